// The command line: options and commands that run without the screens.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/Settings.h"
#include "store/Student.h"

namespace cli {

inline constexpr int kExitFailure = 1;  // a command could not do its job
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

enum class Command {
    kScreens,
    kHelp,
    kVersion,
    kExport,
    kImport,
    kReport,
    kSettings,
    kHistory,
    kUndo,
    kRedo,
    kRestore,
    kAdd,
    kEdit,
    kDelete,
    kList,
};
enum class SortOrder { kTotal, kName, kSurname, kSerial };
enum class ReportFormat { kText, kHtml };
enum class ExportFormat { kCsv, kXlsx };
// What import does with the rows: adds them behind the records, brings the records they name up
// to date (--update), or makes the class exactly the rows (--replace).
enum class ImportMode { kAdd, kUpdate, kReplace };

inline constexpr std::size_t kMinPageLength = 20;    // lines: the headings, a few rows, the foot
inline constexpr std::size_t kMaxPageLength = 1000;  // lines: far beyond any paper
inline constexpr std::size_t kMinWidth = 80;         // columns: the text report's least width
inline constexpr std::size_t kMaxWidth = 1000;       // columns: far beyond any paper

struct CommandLine {
    Command command = Command::kScreens;
    std::string data_file;             // -f PATH, ready for CStudents; empty: the default data file
    std::string output;                // export or report -o OUT; empty: standard output
    std::string input;                 // import FILE; "-" is standard input
    std::optional<std::string> sheet;  // import --sheet NAME; nullopt: a workbook's first sheet
    ImportMode import_mode = ImportMode::kAdd;  // import --update or --replace
    ExportFormat export_format = ExportFormat::kCsv;
    SortOrder sort = SortOrder::kTotal;
    std::uint32_t version = 0;  // restore N
    // add NAME MARK..., edit WHO SUBJECT=MARK..., delete WHO..., list [WHO]: the command's
    // arguments in their order, as typed.
    std::vector<std::string> arguments;
    std::optional<std::string> new_name;  // edit --name NEW
    // --subjects A,B,C,D,E: the five subjects' names, as given, in place of Sub1 to Sub5.
    std::optional<std::array<std::string, kSubjectCount>> subjects;
    std::string title;                 // report --title; empty: the data file's name
    std::optional<int16_t> pass_mark;  // report --pass MARK
    std::optional<MarkRange> range;    // settings --range LOW-HIGH
    std::string school;                // --school; empty: none
    std::string teacher;               // --teacher; empty: none
    std::vector<Grade> grades;         // settings --grades; empty: none
    // settings: which of the kept settings the command line sets; an empty value clears one.
    bool sets_title = false;
    bool sets_subjects = false;
    bool sets_pass = false;
    bool sets_range = false;
    bool sets_school = false;
    bool sets_teacher = false;
    bool sets_grades = false;
    std::size_t page_length = 0;        // report --page-length N; 0: one long page
    std::size_t width = kMinWidth;      // report --width N: the text report's widest line
    bool cards = false;                 // report --cards: a page for each student
    std::vector<std::string> students;  // report --student WHO, each a serial number or a name
    ReportFormat format = ReportFormat::kText;
    std::string error;  // what is wrong with the command line; when set, nothing else counts
};

// Reads the options and the command as getopt_long does, GNU style: -f may come before the
// command or among its own options.
CommandLine ParseCommandLine(int argc, char** argv);

// The text of --help, and the lines said after a wrong command line.
std::string_view HelpText();
std::string_view ShortUsage();

}  // namespace cli
