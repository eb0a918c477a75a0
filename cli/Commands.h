// The commands, and what they share: the data file loaded, standard output written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"
#include "store/Settings.h"

namespace cli {

// Runs what the command line asks for. nullopt: run the screens, with the data file that -f
// named (set in theStudents); otherwise the exit status.
std::optional<int> RunCommandLine(int argc, char** argv);

int RunExport(const CommandLine& line);
int RunImport(const CommandLine& line);
int RunReport(const CommandLine& line);
int RunSettings(const CommandLine& line);
int RunHistory(const CommandLine& line);
// undo, redo and restore N.
int RunTakeBack(const CommandLine& line);
// add NAME MARK..., edit WHO, delete WHO...: one change each, checked as an import checks.
int RunAdd(const CommandLine& line);
int RunEdit(const CommandLine& line);
int RunDelete(const CommandLine& line);
// list [WHO]: the table for a person to read.
int RunList(const CommandLine& line);

// What the program means to do with the data file it loads.
enum class DataUse : std::uint8_t {
    kRead,    // show it: export, report
    kChange,  // change it: the screens, import
};

// What a load left to work with.
enum class Loaded : std::uint8_t {
    kAll,      // the table holds the whole file, or the file is missing and a change makes it
    kPart,     // only the whole records of a file that is no data file; what the table leaves out
               // has been said, and the command ends with exit status 1
    kNothing,  // nothing to go on; the reason has been said
};

// Loads theStudents from its data file, the one load policy of the screens and the commands:
// a missing file in a folder that is there (or is the data directory a save makes) is a new
// class to change, and no such data file to show; a missing folder, a file that cannot be read
// or is no regular file, and for a change a file that is no data file, are kNothing.
Loaded LoadDataFile(DataUse use);
// Writes all of `bytes` to standard output, waiting while a non-blocking pipe is full; false
// (the reason said) when that failed, or when standard output was closed at start.
bool WriteStandardOutput(std::string_view bytes);
// Writes `bytes` to the file `output` names, which is replaced only once it is whole, or to
// standard output when `output` is empty; false (the reason said) when that failed. export -o
// and report -o both write through it.
bool WriteCommandOutput(const std::string& output, std::string_view bytes);
// The line with the kept settings of the data file filled in where it leaves them out: the
// subjects and the title (a workbook's sheet) for export, and the pass mark too for report. False,
// the reason said, when the settings file cannot be read.
bool WithKeptSettings(CommandLine& line);
// Reads the kept settings of the data file into `kept`; false, the reason said, when the
// settings file cannot be read.
bool ReadKeptSettings(ClassSettings& kept);
// After an import whose header named the five subjects `names`: keeps them as the class's
// subjects when it has none yet, and says so.
void KeepImportedSubjects(const std::vector<std::string>& names);
// The time SOURCE_DATE_EPOCH sets (seconds since 1970), as reproducible builds have it, when it
// is set to a number: the report's date and the workbook's times are then that.
std::optional<std::int64_t> SourceDateEpoch();
// Says each save of this run that may not survive a crash on standard error; true when there was
// one.
bool SayFailedSaves();
// The command as a user types it for the data file at hand: "scoredex", or with -f given
// "scoredex -f PATH", PATH quoted for the shell where it needs to be.
std::string CommandFor(const CommandLine& line);
// Says `message` on standard error, prefixed with the program's name, with controls and format
// characters shown as "?" as on the screens, and every character beyond ASCII as "?" on a
// terminal whose character set is not UTF-8: every line of the commands and of the screens'
// exit goes through here (console/Terminal.cpp says a failed terminal mode itself).
void Complain(std::string_view message);

}  // namespace cli
