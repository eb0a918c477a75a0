// The least a load or a save of the data file's bytes can do, as the baselines of the benchmark.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/UniqueFd.h"

namespace bench {

inline std::string SystemError(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Opens the file, reads its bytes into `buffer` (sized to them) and closes it.
inline std::string BareRead(const std::filesystem::path& path, std::vector<unsigned char>& buffer) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return SystemError("open", path);
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SystemError("read", path);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return {};
}

// A durable replacement of `target` by `bytes`: a temporary file written and fsynced, renamed
// over the target, and the directory fsynced so that the rename survives a crash.
inline std::string DurableSave(const std::filesystem::path& temp,
                               const std::filesystem::path& target,
                               const std::vector<unsigned char>& bytes) {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid()) return SystemError("create", temp);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return SystemError("write", temp);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return SystemError("fsync", temp);
    if (!fd.Close()) return SystemError("close", temp);
    if (::rename(temp.c_str(), target.c_str()) != 0) return SystemError("rename", temp);
    const std::filesystem::path directory = target.parent_path();
    const UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return SystemError("open", directory);
    if (::fsync(dir.get()) != 0) return SystemError("fsync", directory);
    return {};
}

}  // namespace bench
