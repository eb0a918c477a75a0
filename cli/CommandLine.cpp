/*
 * Turns argv into a CommandLine value that records the command, its options and its arguments, or
 * the first error found. A first getopt_long scan reads the global options and stops at the
 * command word; a second scan then starts afresh on the command's own part of argv, with an option
 * table chosen by the command. Both scans share getopt's process-wide state (optind, optarg,
 * optopt), so the order of calls matters and two parses must not overlap. A non-empty error ends
 * the parse, so fields filled before it may describe only half of a line. What the arguments refer
 * to, such as a student or a subject, is left to the code that runs the command.
 */
#include "cli/CommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Decimal.h"
#include "console/SafeText.h"
#include "store/DataPath.h"
#include "store/Settings.h"
#include "store/Students.h"

namespace cli {

namespace {

constexpr std::string_view kShortUsage =
    "Usage: scoredex [-f PATH] [COMMAND [ARGS]]\n"
    "Try 'scoredex --help' for more information.\n";

// Adjacent literals join into one string, so each line needs its own \n. The limits in the text,
// such as 20 to 1000 lines or 80 to 1000 columns, are typed by hand, while the parser checks
// against constants like kMinPageLength and kMaxWidth; a change to one has to be made in the other
// as well.
constexpr std::string_view kHelp =
    "Usage: scoredex [OPTION]... [COMMAND [ARGS]]\n"
    "Keep the marks of up to 100 students in one data file.\n"
    "Without a command the full-screen program starts.\n"
    "\n"
    "Options:\n"
    "  -f, --file=PATH    use PATH as the data file, for the screens and every command\n"
    "                     (default: $XDG_DATA_HOME/scoredex/scoredex.bin)\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Commands:\n"
    "  add NAME MARK MARK MARK MARK MARK\n"
    "                     add a student: NAME is one argument of any words, checked\n"
    "                     as import checks a name; the marks whole numbers within\n"
    "                     the class's range\n"
    "  edit WHO [--name=NEW] [SUBJECT=MARK]...\n"
    "                     change what is given of one student: the name, or the\n"
    "                     mark of SUBJECT (the class's name for it, or Sub1 to Sub5,\n"
    "                     in any case); WHO is a serial number as list shows it,\n"
    "                     or a name that names one record\n"
    "  delete WHO...      remove the students named, as one change\n"
    "  list [--sort=total|name|serial] [WHO]\n"
    "                     print the table, or WHO's rows, in serial order unless\n"
    "                     --sort says otherwise; nothing is ever cut\n"
    "  export [-o OUT] [--format=csv|xlsx] [--subjects=A,B,C,D,E]\n"
    "                     write the records as CSV (the default) or as an .xlsx\n"
    "                     workbook to standard output, or to OUT; --subjects names\n"
    "                     the mark columns of the header\n"
    "  import [--update|--replace] [--sheet=NAME] [--subjects=A,B,C,D,E] FILE\n"
    "                     add the rows of a CSV file, or of an .xlsx or .ods\n"
    "                     workbook's first sheet with a name column (--sheet: the\n"
    "                     sheet NAME), behind the records (- reads standard input);\n"
    "                     all of them or, on any error, none; a formula cell counts\n"
    "                     by its value. --update sets the marks of each record a\n"
    "                     row names and adds the others; --replace makes the class\n"
    "                     the rows; each is one change for undo. The header is the\n"
    "                     first of the first ten rows with a name column (Name,\n"
    "                     Student, Pupil, Student name, Full name, or Surname and\n"
    "                     First name); the rows above it are skipped. The class's\n"
    "                     subjects are read by name in any order (--subjects: what\n"
    "                     this file calls them, in the class's order), any other\n"
    "                     column set aside; without kept subjects, Sub1 to Sub5 in\n"
    "                     any order, or five other columns in order, once Average,\n"
    "                     Grade, Rank, Comments, Notes, Email, Percentage are set\n"
    "                     aside (SNo and Total may be there too). Every mark is\n"
    "                     there and within the class's range (settings --range).\n"
    "                     CSV is UTF-8, or Windows-1252 when it holds no UTF-8,\n"
    "                     fields separated by ',' ';' or tab; empty rows skipped\n"
    "  report [OPTION]... write a report of the class: ranks, averages, grades,\n"
    "                     subject figures and a histogram of the totals, as text\n"
    "                     for a printer or HTML; or a card for each student\n"
    "  settings [--title=TEXT] [--school=TEXT] [--teacher=TEXT]\n"
    "           [--subjects=A,B,C,D,E] [--range=LOW-HIGH] [--pass=MARK]\n"
    "           [--grades=A:80,B:65,...]\n"
    "                     show the class's settings, or set them (an empty value\n"
    "                     clears one); kept in PATH.settings beside the data file,\n"
    "                     import, report and export use them unless their options\n"
    "                     say otherwise; an import whose first row names five\n"
    "                     subjects keeps those names while the class has none;\n"
    "                     no subject may be named as another column (SNo, Name,\n"
    "                     Total, another's SubN ...); --range: the marks import\n"
    "                     takes (default 0-100), the pass mark within it;\n"
    "                     --grades: each grade's label and the lowest average\n"
    "                     that earns it, highest first, within the range\n"
    "  history            list the kept versions, newest first: what each change did\n"
    "  undo               take back the newest change not yet undone\n"
    "  redo               take back the newest undo, while no change followed it\n"
    "  restore N          put back the file as it was before change N\n"
    "\n"
    "Report options:\n"
    "  --sort=total|name|surname|serial\n"
    "                            the order of the students (default: total); names\n"
    "                            in the order of the locale's collation\n"
    "  --title=TEXT              the title (default: the data file's name)\n"
    "  --school=TEXT, --teacher=TEXT\n"
    "                            the school and the teacher the heading names\n"
    "  --subjects=A,B,C,D,E      five subject names in place of Sub1 to Sub5\n"
    "  --pass=MARK               count, per student and subject, who has at least\n"
    "                            MARK, and who has it in all five\n"
    "  --page-length=N           pages of N lines (20 to 1000), form feeds between\n"
    "  --width=N                 text lines of up to N columns (80 to 1000; default\n"
    "                            80), room for the subjects' whole names\n"
    "  --format=text|html        plain text (the default) or a web page\n"
    "  --cards                   a page for each student, form feeds between\n"
    "  --student=WHO             with --cards, only the card of WHO, a serial number\n"
    "                            or a name; may be given more than once\n"
    "  -o, --output=OUT          write to OUT instead of standard output\n"
    "\n"
    "Each change (add, edit, delete, import, undo, redo, restore) is kept as a\n"
    "version that history lists and undo takes back; a refused one changes nothing.\n"
    "\n"
    "Exit status: 0 when all went well, 1 when a command failed, 2 for a wrong\n"
    "command line.\n";

// getopt_long finds the end of a table by its all-zero entry, so that entry has to stay last in
// this table and in those below. --help and --version are known only here, before the command:
// "list --help" is refused as an unknown option.
constexpr option kGlobalOptions[] = {{"file", required_argument, nullptr, 'f'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {"version", no_argument, nullptr, 'V'},
                                     {nullptr, 0, nullptr, 0}};
// Long options without a short one return these.
enum : int {
    // Starting at 256 keeps these values above every character code, so none can be mistaken for a
    // short option's letter or for the '?' and ':' that getopt_long returns on errors.
    kSubjectsOption = 256,
    kTitleOption,
    kPassOption,
    kPageLengthOption,
    kFormatOption,
    kSheetOption,
    kRangeOption,
    kSchoolOption,
    kTeacherOption,
    kGradesOption,
    kWidthOption,
    kCardsOption,
    kStudentOption,
    kUpdateOption,
    kReplaceOption,
    kNameOption,
};

// The tables decide which options a command accepts, while ReadCommandOptions has one switch for
// all of them. An option added to a table needs a case there, or it ends up in the default branch
// as an error.
constexpr option kExportOptions[] = {{"file", required_argument, nullptr, 'f'},
                                     {"output", required_argument, nullptr, 'o'},
                                     {"subjects", required_argument, nullptr, kSubjectsOption},
                                     {"format", required_argument, nullptr, kFormatOption},
                                     {nullptr, 0, nullptr, 0}};
constexpr option kImportOptions[] = {{"file", required_argument, nullptr, 'f'},
                                     {"subjects", required_argument, nullptr, kSubjectsOption},
                                     {"sheet", required_argument, nullptr, kSheetOption},
                                     {"update", no_argument, nullptr, kUpdateOption},
                                     {"replace", no_argument, nullptr, kReplaceOption},
                                     {nullptr, 0, nullptr, 0}};
// --range and --grades appear in this table alone, which is why their cases take an empty value as
// "clear" without asking which command is being read.
constexpr option kSettingsOptions[] = {{"file", required_argument, nullptr, 'f'},
                                       {"title", required_argument, nullptr, kTitleOption},
                                       {"school", required_argument, nullptr, kSchoolOption},
                                       {"teacher", required_argument, nullptr, kTeacherOption},
                                       {"subjects", required_argument, nullptr, kSubjectsOption},
                                       {"pass", required_argument, nullptr, kPassOption},
                                       {"range", required_argument, nullptr, kRangeOption},
                                       {"grades", required_argument, nullptr, kGradesOption},
                                       {nullptr, 0, nullptr, 0}};
// SUBJECT=MARK is not an option: it stays among the arguments, where ReadEntryCommand checks it
// for its '='.
constexpr option kEditOptions[] = {{"file", required_argument, nullptr, 'f'},
                                   {"name", required_argument, nullptr, kNameOption},
                                   {nullptr, 0, nullptr, 0}};
constexpr option kListOptions[] = {{"file", required_argument, nullptr, 'f'},
                                   {"sort", required_argument, nullptr, 's'},
                                   {nullptr, 0, nullptr, 0}};
// Shared by add, delete, history, undo, redo and restore, which take no option of their own beyond
// the data file.
constexpr option kFileOnlyOptions[] = {{"file", required_argument, nullptr, 'f'},
                                       {nullptr, 0, nullptr, 0}};
// "sort" returns the letter 's', but no short option string lists an s, so --sort has no short
// form and -s is refused.
constexpr option kReportOptions[] = {{"file", required_argument, nullptr, 'f'},
                                     {"sort", required_argument, nullptr, 's'},
                                     {"output", required_argument, nullptr, 'o'},
                                     {"subjects", required_argument, nullptr, kSubjectsOption},
                                     {"title", required_argument, nullptr, kTitleOption},
                                     {"school", required_argument, nullptr, kSchoolOption},
                                     {"teacher", required_argument, nullptr, kTeacherOption},
                                     {"pass", required_argument, nullptr, kPassOption},
                                     {"page-length", required_argument, nullptr, kPageLengthOption},
                                     {"width", required_argument, nullptr, kWidthOption},
                                     {"format", required_argument, nullptr, kFormatOption},
                                     {"cards", no_argument, nullptr, kCardsOption},
                                     {"student", required_argument, nullptr, kStudentOption},
                                     {nullptr, 0, nullptr, 0}};

// Stores the path only when it passes every check; otherwise line.error is set and the earlier
// data_file stays. Since -f is accepted both before and after the command, the later one wins.
void SetDataFile(CommandLine& line, std::string_view path) {
    if (path.empty()) {
        line.error = "the data file path is empty";
        return;
    }
    // The store takes "c:..." for the drive the default data file lives on; a path given here
    // is always a plain file, relative to the working directory when not absolute.
    std::string file = HasDriveLetter(path) ? "./" : "";
    // "c:marks.bin" becomes "./c:marks.bin", which no longer begins with a drive letter and names
    // the same file in the working directory.
    file += path;
    // The length is measured after the "./" is added, and a path of exactly kPathSize bytes is
    // already refused: the longest one accepted has kPathSize - 1, the number the message gives.
    if (file.size() >= kPathSize) {
        line.error =
            "the data file path is longer than " + std::to_string(kPathSize - 1) + " bytes";
        return;
    }
    line.data_file = std::move(file);
}

// A whole decimal number from `lowest` to `highest`, an optional sign in front; nullopt for
// anything else.
std::optional<int64_t> WholeNumber(std::string_view text, int64_t lowest, int64_t highest) {
    // Text that is no number and a number out of range both end as nullopt, so callers word one
    // message that covers the two.
    const Decimal number = ParseDecimal(text, lowest, highest);
    if (number.form != DecimalForm::kNumber) return std::nullopt;
    return number.value;
}

// --subjects A,B,C,D,E: five names, none of them empty.
void SetSubjects(CommandLine& line, std::string_view list) {
    std::array<std::string, kSubjectCount> names;
    // The count can be larger than the array, for it is also how too many names are noticed; the
    // loop below therefore stops at whichever of the two is smaller.
    const std::size_t count = SplitSubjects(list, names);
    for (std::size_t m = 0; m < std::min(count, kSubjectCount); ++m) {
        if (names[m].empty()) {
            line.error = "--subjects: subject " + std::to_string(m + 1) + " has no name";
            return;
        }
    }
    // Checked after the empty names, so that a list with a gap is told which subject lacks a name
    // instead of just a wrong count.
    if (count != kSubjectCount) {
        line.error =
            "--subjects takes five names separated by commas, not " + std::to_string(count);
        return;
    }
    // Compares each name with those before it: for "A,B,C,A,E" the search at m = 3 covers the
    // first three names and stops at names[0], so 'A' is reported. The comparison is exact, so
    // "Art" and "art" count as two names here.
    for (std::size_t m = 1; m < kSubjectCount; ++m) {
        if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(m), names[m]) !=
            names.begin() + static_cast<std::ptrdiff_t>(m)) {
            line.error = "--subjects names '" + console::TerminalSafe(names[m]) + "' twice";
            return;
        }
    }
    // Reached only by a complete list. The caller has reset line.subjects beforehand, so a refused
    // list leaves no names behind.
    line.subjects = std::move(names);
}

// The option that getopt_long just refused, as it was typed.
std::string RefusedOption(int result, char** argv) {
    const std::string_view element = argv[optind - 1];
    const bool long_option = element.starts_with("--");
    // A missing argument. For a long option the text has to come from argv, because optopt holds
    // the table's value, which may be 256 or more and so no character at all.
    if (result == ':') return long_option ? std::string(element) : std::string{'-', char(optopt)};
    // glibc sets optopt to 0 for a long option it does not know. A known one given a value it does
    // not take keeps its table value in optopt, but has an '=' in its text. Both are cut before
    // the '=', so "--cards=yes" is reported as "--cards"; without an '=' the whole text is kept.
    if (optopt == 0 || (long_option && element.find('=') != std::string_view::npos)) {
        return std::string(element.substr(0, element.find('=')));
    }
    return std::string{'-', static_cast<char>(optopt)};
}

// Words the three ways getopt_long can refuse an option: its argument is missing (':'), it was
// given an argument it does not take, or it is unknown.
std::string OptionError(int result, char** argv) {
    const std::string option = RefusedOption(result, argv);
    if (result == ':') return "option '" + option + "' needs an argument";
    const std::string_view element = argv[optind - 1];
    // A nonzero optopt tells a known option from an unknown one: "--cards=yes" on report gives
    // "takes no argument", while "--colour=yes" has optopt 0 and falls through to "unknown
    // option".
    if (optopt != 0 && element.starts_with("--") && element.find('=') != std::string_view::npos) {
        return "option '" + option + "' takes no argument";
    }
    return "unknown option '" + option + "'";
}

// Reads the options of one command; its arguments are left from optind on. Returns false when
// the line is wrong.
bool ReadCommandOptions(int argc, char** argv, const char* short_options, const option* options,
                        CommandLine& line) {
    optind = 0;  // glibc starts a new scan, forgetting the last one's state
    for (;;) {
        // Scanning begins at argv[1], so argv[0] must be the command's name. The short options
        // begin with ':' and not '+', so getopt_long moves arguments behind the options as it
        // goes, and "import FILE --update" reads like "import --update FILE".
        const int result = ::getopt_long(argc, argv, short_options, options, nullptr);
        if (result == -1) return true;
        switch (result) {
            case 'f':
                SetDataFile(line, optarg);
                break;
            case 'o':
                line.output = optarg;
                if (line.output.empty()) line.error = "the output path is empty";
                break;
            case kSubjectsOption:
                // The sets_ flags tell an option given with an empty value from one not given at
                // all; for settings the first clears the kept value and the second leaves it
                // alone.
                line.sets_subjects = true;
                // Dropping the names of an earlier --subjects first means that the last one given
                // counts, and that an empty value leaves none.
                line.subjects.reset();
                // settings --subjects= clears the kept names.
                if (line.command != Command::kSettings || *optarg != '\0')
                    SetSubjects(line, optarg);
                break;
            case kTitleOption:
                line.sets_title = true;
                line.title = optarg;
                // An empty title is a request to clear it in settings, but a mistake in the other
                // command that has the option, report.
                if (line.title.empty() && line.command != Command::kSettings) {
                    line.error = "the title is empty";
                }
                break;
            case kSchoolOption:
            case kTeacherOption: {
                // The two options differ only in the fields they fill and the message they give,
                // so one flag selects between them.
                const bool school = result == kSchoolOption;
                (school ? line.sets_school : line.sets_teacher) = true;
                (school ? line.school : line.teacher) = optarg;
                if (*optarg == '\0' && line.command != Command::kSettings) {
                    line.error = school ? "the school is empty" : "the teacher is empty";
                }
                break;
            }
            case kGradesOption:
                line.sets_grades = true;
                // Emptied first, so that an empty value leaves no grades and a second --grades
                // does not start from the first one's.
                line.grades.clear();
                if (*optarg == '\0') break;  // cleared
                if (std::string problem = ParseGrades(optarg, line.grades); !problem.empty()) {
                    line.error = "--grades: " + problem;
                }
                break;
            case kWidthOption:
                if (const auto columns = WholeNumber(optarg, kMinWidth, kMaxWidth)) {
                    line.width = static_cast<std::size_t>(*columns);
                } else {
                    line.error = "--width takes a number of columns from " +
                                 std::to_string(kMinWidth) + " to " + std::to_string(kMaxWidth);
                }
                break;
            case kCardsOption:
                line.cards = true;
                break;
            case kStudentOption:
                // Repeated options add up here, unlike those that replace the value before. The
                // new entry is checked after it is stored, so on an error the list ends with an
                // empty name; the error stops the command line from being used.
                line.students.emplace_back(optarg);
                if (line.students.back().empty()) line.error = "--student names no student";
                break;
            case kPassOption:
                line.sets_pass = true;
                // Together with sets_pass this gives three states: not given, given and cleared,
                // given with a mark.
                line.pass_mark.reset();
                if (line.command == Command::kSettings && *optarg == '\0') break;  // cleared
                // The bounds are those of int16_t, which makes the narrowing cast below lossless.
                // Whether the mark fits the class's range is a separate question, not asked here.
                if (const auto mark = WholeNumber(optarg, INT16_MIN, INT16_MAX)) {
                    line.pass_mark = static_cast<int16_t>(*mark);
                } else {
                    line.error = "--pass takes a mark, a whole number from -32768 to 32767";
                }
                break;
            case kRangeOption:
                line.sets_range = true;
                line.range.reset();
                if (*optarg == '\0') break;  // cleared: 0 to 100
                // ParseRange gives no value for text it cannot take, and that is an error; the
                // empty value has already left the switch above, so clearing is not confused with
                // a bad range.
                line.range = ParseRange(optarg);
                if (!line.range) {
                    line.error =
                        "--range takes LOW-HIGH, two marks from -32768 to 32767 with LOW at most "
                        "HIGH, as in 0-100";
                }
                break;
            case kPageLengthOption:
                if (const auto lines = WholeNumber(optarg, kMinPageLength, kMaxPageLength)) {
                    // A page_length of 0 stands for "not given" in ReadCommand's checks, which
                    // works as long as kMinPageLength is above 0.
                    line.page_length = static_cast<std::size_t>(*lines);
                } else {
                    line.error = "--page-length takes a number of lines from " +
                                 std::to_string(kMinPageLength) + " to " +
                                 std::to_string(kMaxPageLength);
                }
                break;
            case kUpdateOption:
            case kReplaceOption: {
                const ImportMode mode =
                    result == kUpdateOption ? ImportMode::kUpdate : ImportMode::kReplace;
                // kAdd serves as "neither given so far". Repeating the same option is accepted;
                // only the two different ones together are refused, in whichever order they come.
                if (line.import_mode != ImportMode::kAdd && line.import_mode != mode) {
                    line.error = "--update and --replace cannot go together";
                }
                line.import_mode = mode;
                break;
            }
            case kNameOption:
                // An empty NEW is not refused here: it still counts as a change asked for when
                // edit's arguments are checked.
                line.new_name = optarg;
                break;
            case kSheetOption:
                line.sheet = optarg;
                if (line.sheet->empty()) line.error = "the sheet name is empty";
                break;
            case kFormatOption: {
                const std::string_view format = optarg;
                // One option value serves two commands with different formats, so the command, set
                // before the options are read, decides which list applies. Only export and report
                // have --format in their tables, so the other branches are report's.
                if (line.command == Command::kExport) {
                    if (format == "csv") {
                        line.export_format = ExportFormat::kCsv;
                    } else if (format == "xlsx") {
                        line.export_format = ExportFormat::kXlsx;
                    } else {
                        line.error = "unknown export format '" + console::TerminalSafe(format) +
                                     "' (csv or xlsx)";
                    }
                } else if (format == "text") {
                    line.format = ReportFormat::kText;
                } else if (format == "html") {
                    line.format = ReportFormat::kHtml;
                } else {
                    line.error = "unknown report format '" + console::TerminalSafe(format) +
                                 "' (text or html)";
                }
                break;
            }
            case 's': {
                const std::string_view order = optarg;
                if (order == "total") {
                    line.sort = SortOrder::kTotal;
                } else if (order == "name") {
                    line.sort = SortOrder::kName;
                } else if (order == "surname") {
                    line.sort = SortOrder::kSurname;
                } else if (order == "serial") {
                    line.sort = SortOrder::kSerial;
                } else {
                    line.error = "unknown sort order '" + std::string(order) +
                                 "' (total, name, surname or serial)";
                }
                break;
            }
            // Both of getopt_long's error results, '?' and ':', arrive here.
            default:
                line.error = OptionError(result, argv);
                break;
        }
        // Stopping after the first error keeps a later option from overwriting its message, and
        // lets callers rely on line.error being set whenever false is returned.
        if (!line.error.empty()) return false;
    }
}

// A version number: 1 to 999999999 in decimal digits, leading zeros allowed as the version
// files' names have them.
bool ReadVersionNumber(std::string_view text, std::uint32_t& number) {
    // "007" is read as 7, while "0" and anything ParseDigits refuses give false and leave number
    // as it was. The limit of nine digits fits 32 bits, so the cast below loses nothing.
    const std::optional<std::uint64_t> value = ParseDigits(text, kMaxVersionNumber);
    if (!value || *value == 0) return false;
    number = static_cast<std::uint32_t>(*value);
    return true;
}

// A negative mark typed as an argument ("-5", "-0"), which getopt would take for options.
bool LooksNegative(std::string_view argument) {
    // Only the first character after the '-' is looked at, so "-5x" counts as well and reaches the
    // later checks as an argument. A lone "-" and options such as "-f" do not count.
    return argument.size() > 1 && argument[0] == '-' && argument[1] >= '0' && argument[1] <= '9';
}

// "5 marks", "1 mark".
std::string Marks(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " mark" : " marks");
}

// add, edit, delete and list: their options, then their arguments checked for their number and
// form; what they name is looked up when the command runs.
void ReadEntryCommand(int argc, char** argv, CommandLine& line) {
    // ReadCommand passes on just the four names handled here, so the last branch below can take
    // list for granted.
    const std::string_view name = argv[0];
    line.command = name == "add"      ? Command::kAdd
                   : name == "edit"   ? Command::kEdit
                   : name == "delete" ? Command::kDelete
                                      : Command::kList;
    // Set before the options are read, so that --sort can still override it.
    if (line.command == Command::kList) line.sort = SortOrder::kSerial;
    // getopt sees a negative mark through a stand-in that starts with no '-', which it leaves
    // among the arguments; the arguments are then read back through the stand-ins.
    std::vector<char*> args(argv, argv + argc);
    // A deque keeps its elements in place when it grows at the end, so the pointers taken to
    // earlier strings stay valid. In a vector, growth would move the strings, and short ones hold
    // their characters inside themselves.
    std::deque<std::string> stand_ins;
    std::vector<std::pair<const char*, char*>> stood_for;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--") break;
        // The argument of an option that takes one stays as it is.
        const std::string_view before = argv[i - 1];
        // In "--name -5" the -5 is the new name itself; replaced, it would reach
        // ReadCommandOptions as "0". The form "--name=-5" needs no such care, since it does not
        // look negative.
        if (before == "-f" || before == "--file" || before == "--name" || before == "--sort")
            continue;
        if (!LooksNegative(argv[i])) continue;
        stand_ins.emplace_back("0");
        stood_for.emplace_back(stand_ins.back().data(), argv[i]);
        args[static_cast<std::size_t>(i)] = stand_ins.back().data();
    }
    const option* options = line.command == Command::kEdit   ? kEditOptions
                            : line.command == Command::kList ? kListOptions
                                                             : kFileOnlyOptions;
    // getopt reorders args and leaves argv as it was, so the arguments must be read from args
    // afterwards. For "add Bob -5 60 70 80 90" it sees "add Bob 0 60 70 80 90".
    if (!ReadCommandOptions(argc, args.data(), ":f:", options, line)) return;
    for (int i = optind; i < argc; ++i) {
        const char* argument = args[static_cast<std::size_t>(i)];
        for (const auto& [stand_in, original] : stood_for) {
            if (stand_in == argument) argument = original;
        }
        line.arguments.emplace_back(argument);
    }
    const std::size_t count = line.arguments.size();
    switch (line.command) {
        case Command::kAdd:
            if (count == 0) {
                line.error = "add needs a NAME and five marks";
            } else if (count != 1 + kSubjectCount) {
                line.error = "add takes a NAME and five marks, not " + Marks(count - 1);
                // The likeliest slip: a name of several words typed as several arguments.
                if (count > 1 + kSubjectCount) {
                    // "add Mary Ann 50 60 70 80 90" has seven arguments, so the message says "not
                    // 6 marks" and adds this hint. With too few arguments the hint would not help,
                    // and it is left out.
                    line.error += "; a name of several words is one argument: 'Mary Ann'";
                }
            }
            break;
        case Command::kEdit:
            if (count == 0) {
                line.error = "edit needs WHO, a serial number or a name, and what to change";
                break;
            }
            // Starts at 1 because the first argument is WHO, which may hold anything. Only the '='
            // is checked; the subject and the mark are looked at when the command runs.
            for (std::size_t i = 1; i < count; ++i) {
                if (line.arguments[i].find('=') == std::string::npos) {
                    line.error =
                        "edit takes SUBJECT=MARK after WHO; '" + line.arguments[i] + "' is none";
                    return;
                }
            }
            // WHO alone is enough when --name was given, since the new name is then the change.
            if (count == 1 && !line.new_name) {
                line.error = "edit needs what to change: --name=NEW or SUBJECT=MARK";
            }
            break;
        case Command::kDelete:
            if (count == 0) line.error = "delete needs WHO, a serial number or a name";
            break;
        default:
            if (count > 1) {
                line.error =
                    "list takes one WHO at most; '" + line.arguments[1] + "' is one too many";
            }
            break;
    }
}

// Expects argv to begin at the command's name, with argc counted from there. Each branch sets
// line.command before its options are read, because several options depend on it.
void ReadCommand(int argc, char** argv, CommandLine& line) {
    const std::string_view name = argv[0];
    // The command's own options may come in any order with its arguments.
    if (name == "export") {
        line.command = Command::kExport;
        if (!ReadCommandOptions(argc, argv, ":f:o:", kExportOptions, line)) return;
    } else if (name == "import") {
        line.command = Command::kImport;
        if (!ReadCommandOptions(argc, argv, ":f:", kImportOptions, line)) return;
    } else if (name == "report") {
        line.command = Command::kReport;
        if (!ReadCommandOptions(argc, argv, ":f:o:", kReportOptions, line)) return;
        // Such combinations are checked after the whole scan, so the order in which the options
        // were typed makes no difference.
        if (line.format == ReportFormat::kHtml && line.page_length != 0) {
            line.error = "--page-length is for the text report; a browser makes its own pages";
            return;
        }
        if (line.cards && line.page_length != 0) {
            line.error = "--page-length is for the class's report; each card is a page of its own";
            return;
        }
        if (!line.students.empty() && !line.cards) {
            line.error = "--student chooses the cards to write; it needs --cards";
            return;
        }
    } else if (name == "settings") {
        line.command = Command::kSettings;
        if (!ReadCommandOptions(argc, argv, ":f:", kSettingsOptions, line)) return;
        // What the settings file could not keep is refused here, before anything is changed;
        // a pass mark or grades without a range are held to the kept range when they meet.
        const std::string problem = SettingsProblem(
            {line.title, line.subjects, line.sets_range ? line.pass_mark : std::nullopt, line.range,
             line.school, line.teacher, line.sets_range ? line.grades : std::vector<Grade>{}});
        if (!problem.empty()) {
            line.error = "settings: " + problem;
            return;
        }
    } else if (name == "history" || name == "undo" || name == "redo" || name == "restore") {
        line.command = name == "history" ? Command::kHistory
                       : name == "undo"  ? Command::kUndo
                       : name == "redo"  ? Command::kRedo
                                         : Command::kRestore;
        if (!ReadCommandOptions(argc, argv, ":f:", kFileOnlyOptions, line)) return;
    } else if (name == "add" || name == "edit" || name == "delete" || name == "list") {
        ReadEntryCommand(argc, argv, line);
        return;
    } else {
        line.error = "unknown command '" + std::string(name) + "'";
        return;
    }
    // optind now points at the first argument behind the options, relative to this command's argv,
    // so the difference is the number of arguments left.
    const int arguments = argc - optind;
    if (line.command == Command::kImport) {
        if (arguments == 0) {
            line.error = "import needs a FILE to read (- for standard input)";
            return;
        }
        // A lone "-" is an argument to getopt, not an option, and is stored as it stands.
        line.input = argv[optind];
        if (arguments > 1) {
            line.error =
                "import takes one FILE; '" + std::string(argv[optind + 1]) + "' is one too many";
        }
        return;
    }
    if (line.command == Command::kRestore) {
        if (arguments == 0) {
            line.error = "restore needs the number N of a version, as history shows it";
            return;
        }
        // The number is stored before the check for extra arguments, so line.version may be set on
        // a line that is refused; line.error has to be looked at first.
        if (!ReadVersionNumber(argv[optind], line.version)) {
            line.error = "restore needs a version number as history shows it; '" +
                         std::string(argv[optind]) + "' is none";
            return;
        }
        if (arguments > 1) {
            line.error =
                "restore takes one N; '" + std::string(argv[optind + 1]) + "' is one too many";
        }
        return;
    }
    // The commands left here are export, report, settings, history, undo and redo; none takes an
    // argument, and the first stray one is named.
    if (arguments > 0) {
        line.error = std::string(name) + " takes no arguments; '" + argv[optind] + "' is one";
    }
}

}  // namespace

// The result is usable only when its error is empty. argv's strings are copied or parsed into it,
// but getopt may reorder the argv array itself while a command's options are read.
CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    optind = 0;
    // "+": stop at the command, whose options are its own. ":", here and in every command's
    // options, keeps getopt quiet: the messages are ours, with the program's own name.
    for (;;) {
        const int result = ::getopt_long(argc, argv, "+:f:hV", kGlobalOptions, nullptr);
        if (result == -1) break;
        switch (result) {
            case 'f':
                SetDataFile(line, optarg);
                break;
            case 'h':
                // Help and version return at once, so nothing behind them is read or checked:
                // "scoredex --help nonsense" shows the help without an error.
                line.command = Command::kHelp;
                return line;
            case 'V':
                line.command = Command::kVersion;
                return line;
            default:
                line.error = OptionError(result, argv);
                break;
        }
        if (!line.error.empty()) return line;
    }
    // The command becomes argv[0] of the second scan: for "scoredex -f a.bin list --sort=name"
    // optind is 3, and ReadCommand gets two elements, "list" and its option. With nothing left,
    // line.command keeps its default, and a data file given with -f is still in the result.
    if (optind < argc) ReadCommand(argc - optind, argv + optind, line);
    return line;
}

// The view refers to a string literal, so it stays valid for the whole run.
std::string_view HelpText() {
    return kHelp;
}

std::string_view ShortUsage() {
    return kShortUsage;
}

}  // namespace cli
