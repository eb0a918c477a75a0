// scoredex-workbook, the program's workbook helper: the only program that loads the workbook
// libraries (libzip, expat, libxlsxwriter). `scoredex-workbook read` reads a ReadRequest on
// standard input and writes the workbook's rows; `scoredex-workbook write` reads a WriteRequest
// and writes the .xlsx workbook made of its records (formats/WorkbookWire.h). It runs with its
// address space bounded, so that no workbook takes more memory than the bound: an allocation that
// fails is a reply saying so, never a signal in the program that asked.
#include <unistd.h>

#include <array>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/Workbook.h"
#include "formats/WorkbookWire.h"
#include "fs/Helper.h"
#include "fs/ReadWrite.h"

namespace {

// The address space a workbook may take, the helper's own code and libraries included.
constexpr std::size_t kMaxAddressSpace = std::size_t{256} << 20;
// A request to write: a class's records.
constexpr std::size_t kMaxRequestBytes = std::size_t{1} << 20;

// What the helper says when memory runs out, made before it can.
std::string out_of_memory;

bool Reply(std::string_view bytes) {
    const std::span data(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return WriteAll(STDOUT_FILENO, data, "standard output").ok();
}

void OutOfMemory() {
    (void)Reply(out_of_memory);
    ExitNow(0);
}

void BoundMemory() {
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr bool kSanitized = true;
#else
    constexpr bool kSanitized = false;
#endif
#else
    constexpr bool kSanitized = false;
#endif
    // AddressSanitizer maps terabytes of shadow memory: a sanitized helper goes unbounded.
    if (!kSanitized) BoundAddressSpace(kMaxAddressSpace);
}

// Reads the workbook on standard input: a zip archive from the file, as its parts are needed; a
// flat OpenDocument file, or anything else, whole within the bound of an XML part.
formats::Workbook ReadInput(const std::optional<std::string>& sheet) {
    std::array<unsigned char, 4096> head{};
    std::size_t got = 0;
    formats::Workbook refused;
    if (Status read = ReadAll(STDIN_FILENO, head, got, "standard input"); !read.ok()) {
        refused.problem = read.ToString();
        return refused;
    }
    std::string bytes(reinterpret_cast<const char*>(head.data()), got);
    if (formats::IsZipArchive(bytes)) return formats::ReadWorkbookFile(STDIN_FILENO, sheet);
    std::string rest;
    if (Status read = ReadToEnd(STDIN_FILENO, formats::kMaxPartBytes + 1, rest, "standard input");
        !read.ok()) {
        refused.problem = read.ToString();
        return refused;
    }
    return formats::ReadWorkbook(bytes + rest, sheet);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string_view command = argv[1];
    constexpr std::string_view kNoMemory =
        "it needs more memory to read than a workbook may take here; it is no class list";
    if (command == formats::kReadCommand && argc <= 3) {
        formats::Workbook refused;
        refused.problem = kNoMemory;
        out_of_memory = formats::EncodeWorkbook(refused);
    } else if (command == formats::kWriteCommand && argc == 2) {
        out_of_memory = formats::EncodeWriteReply({std::string(kNoMemory), {}});
    } else {
        return 2;
    }
    BoundMemory();
    std::set_new_handler(OutOfMemory);

    if (command == formats::kReadCommand) {
        const std::optional<std::string> sheet =
            argc == 3 ? std::optional<std::string>(argv[2]) : std::nullopt;
        return Reply(formats::EncodeWorkbook(ReadInput(sheet))) ? 0 : 1;
    }
    std::string request;
    if (!ReadToEnd(STDIN_FILENO, kMaxRequestBytes, request, "standard input").ok()) return 1;
    const std::optional<formats::WriteRequest> write = formats::DecodeWriteRequest(request);
    if (!write) return 1;
    formats::WriteReply reply;
    if (const Status made = formats::ExportedXlsx(write->records, write->subjects, write->sheet,
                                                  write->created, reply.workbook);
        !made.ok()) {
        reply = {made.ToString(), {}};
    }
    return Reply(formats::EncodeWriteReply(reply)) ? 0 : 1;
}
