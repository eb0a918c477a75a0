// Runs the command that the command line names.
#include <cstdio>
#include <optional>
#include <string>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "console/SafeText.h"
#include "fs/FileSystem.h"
#include "fs/Paths.h"
#include "store/Students.h"

namespace cli {

namespace {

// The help's last line: the file system the data file's folder is on, and whom its lock keeps
// out; nothing when the folder cannot be looked at (not made yet).
std::string WhereTheClassLives() {
    const std::string path = theStudents.DataPath();
    std::string file;
    FileSystemLook look;
    // The look goes through the resolved `file`, while the message names `path` as the store gives
    // it. If either step fails, the help is printed without this line.
    if (!ResolveSymlinks(path, file).ok() || !LookAtFolderOf(file, look).ok()) return {};
    return "\nThe data file " + console::TerminalSafe(path) + " is on " +
           DescribeFileSystem(look.kind) + ": " +
           console::TerminalSafe(DescribeLocking(look, file)) + ".\n";
}

}  // namespace

// An empty result means no command ran, with no arguments or with kScreens; a number is the exit
// status.
std::optional<int> RunCommandLine(int argc, char** argv) {
    if (argc <= 1) return std::nullopt;
    const CommandLine line = ParseCommandLine(argc, argv);
    // Checked before the data file is switched, so a bad command line leaves theStudents as it
    // was.
    if (!line.error.empty()) {
        Complain(line.error);
        (void)std::fputs(std::string(ShortUsage()).c_str(), stderr);
        return kExitUsage;
    }
    // This has to come before the switch: the help reads theStudents.DataPath(), and a kScreens
    // return leaves the chosen file in place for the caller.
    if (!line.data_file.empty()) theStudents = CStudents(line.data_file.c_str());
    switch (line.command) {
        case Command::kScreens:
            return std::nullopt;
        case Command::kHelp:
            return WriteStandardOutput(std::string(HelpText()) + WhereTheClassLives())
                       ? 0
                       : kExitFailure;
        case Command::kVersion:
            // The literals are joined at compile time, so SCOREDEX_VERSION must itself be a string
            // literal.
            return WriteStandardOutput("scoredex " SCOREDEX_VERSION "\n") ? 0 : kExitFailure;
        case Command::kExport:
            return RunExport(line);
        case Command::kImport:
            return RunImport(line);
        case Command::kReport:
            return RunReport(line);
        case Command::kSettings:
            return RunSettings(line);
        case Command::kHistory:
            return RunHistory(line);
        case Command::kUndo:
        case Command::kRedo:
        case Command::kRestore:
            // One handler serves all three; `line.command` still tells it which was asked for.
            return RunTakeBack(line);
        case Command::kAdd:
            return RunAdd(line);
        case Command::kEdit:
            return RunEdit(line);
        case Command::kDelete:
            return RunDelete(line);
        case Command::kList:
            return RunList(line);
    }
    // Reached only by a value with no case above. Without a `default`, compilers can warn when a
    // new Command is left out.
    return kExitUsage;
}

}  // namespace cli
