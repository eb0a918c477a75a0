/*
 * Reads a named file or standard input to its end through a fixed buffer, turning a failed system
 * call into a result that names the call and the path. The missing-file test works apart from
 * this: it maps the path first, then asks the system whether anything is there.
 */
#include "store/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "store/DataPath.h"
#include "store/SystemError.h"
#include "store/UniqueFd.h"

namespace {

FileReadResult Failure(std::string_view what, const std::string& path, int error) {
    return FileReadResult{false, {}, SystemError(what, path, error)};
}

}  // namespace

FileReadResult ReadWholeFile(const std::string& path) {
    const bool from_stdin = (path == "-");
    const std::string name = from_stdin ? "standard input" : path;
    UniqueFd owned;
    int fd = STDIN_FILENO;
    if (!from_stdin) {
        owned = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!owned.valid()) return Failure("open", name, errno);
        fd = owned.get();
    }
    FileReadResult result{true, {}, {}};
    std::array<char, 8192> buf{};
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failure("read", name, errno);
        }
        result.bytes.append(buf.data(), static_cast<std::size_t>(n));
        // Checked after each append, so exactly 1048576 bytes pass, and an endless stream stops at
        // most one buffer later.
        if (result.bytes.size() > kMaxReadSize) return Failure("read", name, EFBIG);
    }
    if (owned.valid() && !owned.Close()) return Failure("close", name, errno);
    return result;
}

bool DataFileMissing(const char* data_path) {
    const std::optional<DataLocation> location = MapDataPath(data_path);
    // A path that maps to no file is not reported as missing.
    if (!location) return false;
    struct stat info {};
    return ::stat(location->path.c_str(), &info) != 0 && errno == ENOENT;
}
