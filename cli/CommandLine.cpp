#include "cli/CommandLine.h"

#include <getopt.h>

#include <cstdio>
#include <string_view>

#include "cli/Commands.h"
#include "store/DataPath.h"
#include "store/Students.h"

namespace cli {

namespace {

constexpr std::string_view kShortUsage =
    "Usage: scoredex [-f PATH] [COMMAND [ARGS]]\n"
    "Try 'scoredex --help' for more information.\n";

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
    "  export [-o OUT]    write the records as CSV to standard output, or to OUT\n"
    "  import FILE        add the rows of a CSV file behind the records (- reads\n"
    "                     standard input); all of them or, on any error, none.\n"
    "                     UTF-8, or Windows-1252 when it holds no UTF-8; fields\n"
    "                     separated by ',' ';' or tab, as the first row has them;\n"
    "                     the first row names Name and Sub1 to Sub5, or Name and\n"
    "                     five other columns taken in order as Sub1 to Sub5\n"
    "                     (SNo and Total may be there too); empty rows skipped\n"
    "  report [--sort=total|name|serial]\n"
    "                     write a plain-text report of the class for a printer\n"
    "\n"
    "Exit status: 0 when all went well, 1 when a command failed, 2 for a wrong\n"
    "command line.\n";

constexpr option kGlobalOptions[] = {{"file", required_argument, nullptr, 'f'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {"version", no_argument, nullptr, 'V'},
                                     {nullptr, 0, nullptr, 0}};
constexpr option kExportOptions[] = {{"file", required_argument, nullptr, 'f'},
                                     {"output", required_argument, nullptr, 'o'},
                                     {nullptr, 0, nullptr, 0}};
constexpr option kImportOptions[] = {{"file", required_argument, nullptr, 'f'},
                                     {nullptr, 0, nullptr, 0}};
constexpr option kReportOptions[] = {{"file", required_argument, nullptr, 'f'},
                                     {"sort", required_argument, nullptr, 's'},
                                     {nullptr, 0, nullptr, 0}};

void SetDataFile(CommandLine& line, std::string_view path) {
    if (path.empty()) {
        line.error = "the data file path is empty";
        return;
    }
    // The store takes "c:..." for the drive the default data file lives on; a path given here
    // is always a plain file, relative to the working directory when not absolute.
    std::string file = HasDriveLetter(path) ? "./" : "";
    file += path;
    if (file.size() >= kPathSize) {
        line.error =
            "the data file path is longer than " + std::to_string(kPathSize - 1) + " bytes";
        return;
    }
    line.data_file = std::move(file);
}

// The option that getopt_long just refused, as it was typed.
std::string RefusedOption(int result, char** argv) {
    const std::string_view element = argv[optind - 1];
    const bool long_option = element.starts_with("--");
    if (result == ':') return long_option ? std::string(element) : std::string{'-', char(optopt)};
    if (optopt == 0 || (long_option && element.find('=') != std::string_view::npos)) {
        return std::string(element.substr(0, element.find('=')));
    }
    return std::string{'-', static_cast<char>(optopt)};
}

std::string OptionError(int result, char** argv) {
    const std::string option = RefusedOption(result, argv);
    if (result == ':') return "option '" + option + "' needs an argument";
    const std::string_view element = argv[optind - 1];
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
            case 's': {
                const std::string_view order = optarg;
                if (order == "total") {
                    line.sort = SortOrder::kTotal;
                } else if (order == "name") {
                    line.sort = SortOrder::kName;
                } else if (order == "serial") {
                    line.sort = SortOrder::kSerial;
                } else {
                    line.error =
                        "unknown sort order '" + std::string(order) + "' (total, name or serial)";
                }
                break;
            }
            default:
                line.error = OptionError(result, argv);
                break;
        }
        if (!line.error.empty()) return false;
    }
}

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
        if (!ReadCommandOptions(argc, argv, ":f:", kReportOptions, line)) return;
    } else {
        line.error = "unknown command '" + std::string(name) + "'";
        return;
    }
    const int arguments = argc - optind;
    if (line.command == Command::kImport) {
        if (arguments == 0) {
            line.error = "import needs a FILE to read (- for standard input)";
            return;
        }
        line.input = argv[optind];
        if (arguments > 1) {
            line.error =
                "import takes one FILE; '" + std::string(argv[optind + 1]) + "' is one too many";
        }
        return;
    }
    if (arguments > 0) {
        line.error = std::string(name) + " takes no arguments; '" + argv[optind] + "' is one";
    }
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    opterr = 0;  // the messages are ours, with the program's own name
    optind = 0;
    // "+": stop at the command, whose options are its own.
    for (;;) {
        const int result = ::getopt_long(argc, argv, "+:f:hV", kGlobalOptions, nullptr);
        if (result == -1) break;
        switch (result) {
            case 'f':
                SetDataFile(line, optarg);
                break;
            case 'h':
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
    if (optind < argc) ReadCommand(argc - optind, argv + optind, line);
    return line;
}

std::optional<int> RunCommandLine(int argc, char** argv) {
    if (argc <= 1) return std::nullopt;
    const CommandLine line = ParseCommandLine(argc, argv);
    if (!line.error.empty()) {
        Complain(line.error);
        (void)std::fputs(std::string(kShortUsage).c_str(), stderr);
        return kExitUsage;
    }
    if (!line.data_file.empty()) theStudents = CStudents(line.data_file.c_str());
    switch (line.command) {
        case Command::kScreens:
            return std::nullopt;
        case Command::kHelp:
            return WriteStandardOutput(kHelp) ? 0 : kExitFailure;
        case Command::kVersion:
            return WriteStandardOutput("scoredex " SCOREDEX_VERSION "\n") ? 0 : kExitFailure;
        case Command::kExport:
            return RunExport(line);
        case Command::kImport:
            return RunImport(line);
        case Command::kReport:
            return RunReport(line);
    }
    return kExitUsage;
}

}  // namespace cli
