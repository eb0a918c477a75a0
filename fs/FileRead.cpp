#include "fs/FileRead.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "fs/UniqueFd.h"

Status ReadWholeFile(const std::string& path, std::string& bytes) {
    const bool from_stdin = (path == "-");
    const std::string name = from_stdin ? "standard input" : path;
    UniqueFd owned;
    int fd = STDIN_FILENO;
    if (!from_stdin) {
        owned = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!owned.valid()) return Status::IoError("open", name, errno);
        fd = owned.get();
    }
    bytes.clear();
    std::array<char, 8192> buf{};
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::IoError("read", name, errno);
        }
        bytes.append(buf.data(), static_cast<std::size_t>(n));
        if (bytes.size() > kMaxReadSize) return Status::IoError("read", name, EFBIG);
    }
    if (owned.valid() && !owned.Close()) return Status::IoError("close", name, errno);
    return Status::Ok();
}
