#include "cli/WorkbookHelper.h"

#include <csignal>
#include <vector>

#include "fs/Helper.h"

namespace cli {

namespace {

constexpr std::string_view kHelperName = "scoredex-workbook";
// What a reply may hold: a sheet's text within its bound and the items around it, or a workbook.
constexpr std::size_t kMaxReplyBytes = std::size_t{64} << 20;

// "6 (SIGABRT)": the signals that end a program that failed, by name.
std::string SignalName(int signal_number) {
    const char* name = signal_number == SIGABRT   ? "SIGABRT"
                       : signal_number == SIGSEGV ? "SIGSEGV"
                       : signal_number == SIGBUS  ? "SIGBUS"
                       : signal_number == SIGFPE  ? "SIGFPE"
                       : signal_number == SIGILL  ? "SIGILL"
                       : signal_number == SIGKILL ? "SIGKILL"
                                                  : nullptr;
    const std::string number = std::to_string(signal_number);
    return name == nullptr ? number : number + " (" + name + ")";
}

// Runs the helper with `arguments` after its name and `request` on its standard input; its reply,
// or the problem said.
Status Ask(const std::vector<std::string>& arguments, std::string_view request,
           std::string& reply) {
    std::string path;
    if (Status found = FindHelper(kHelperName, SCOREDEX_HELPER_DIR, path); !found.ok())
        return found;
    HelperEnd end;
    std::vector<std::string> args = {std::string(kHelperName)};
    args.insert(args.end(), arguments.begin(), arguments.end());
    if (Status ran = RunHelper(path, args, request, kMaxReplyBytes, reply, end); !ran.ok())
        return ran;
    if (end.signal != 0) {
        return Status::Refused("", path, "ended by signal " + SignalName(end.signal));
    }
    if (end.exit_status != 0)
        return Status::Refused("", path, "ended with status " + std::to_string(end.exit_status));
    return Status::Ok();
}

Status NoReply(const std::string& path) {
    return Status::Refused("", path, "its reply could not be read");
}

}  // namespace

formats::Workbook ReadWorkbookApart(std::string_view bytes,
                                    const std::optional<std::string>& sheet) {
    std::string reply;
    formats::Workbook book;
    // The sheet's name goes as an argument, so that the workbook's bytes are the helper's input
    // as they are, which the zip library reads as a file.
    std::vector<std::string> arguments = {std::string(formats::kReadCommand)};
    if (sheet) arguments.push_back(*sheet);
    const Status asked = Ask(arguments, bytes, reply);
    if (!asked.ok()) {
        book.problem = "the workbook reader failed: " + asked.ToString();
        return book;
    }
    std::optional<formats::Workbook> read = formats::DecodeWorkbook(reply);
    if (!read) {
        book.problem =
            "the workbook reader failed: " + NoReply(std::string(kHelperName)).ToString();
        return book;
    }
    return std::move(*read);
}

Status ExportedXlsxApart(std::span<const CStudent> records, const formats::ExportSubjects& subjects,
                         const std::string& sheet, std::int64_t created, std::string& bytes) {
    std::string reply;
    if (Status asked = Ask({std::string(formats::kWriteCommand)},
                           formats::EncodeWriteRequest(records, subjects, sheet, created), reply);
        !asked.ok()) {
        return asked;
    }
    std::optional<formats::WriteReply> made = formats::DecodeWriteReply(reply);
    if (!made) return NoReply(std::string(kHelperName));
    if (!made->problem.empty()) return Status::Refused("", "", made->problem);
    bytes = std::move(made->workbook);
    return Status::Ok();
}

}  // namespace cli
