#include "cli/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "fs/SaveFile.h"
#include "fs/UniqueFd.h"

namespace {

constexpr int kMaxSymlinkHops = 32;
constexpr std::string_view kStandardOutputName = "-";
constexpr const char* kOwnDescriptors = "/proc/self/fd";  // where the kernel lists ours

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<int> DescriptorNumber(std::string_view digits) {
    constexpr std::size_t kMaxDigits = 9;  // fits an int
    if (digits.empty() || digits.size() > kMaxDigits ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int number = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return number;
}

// The descriptor that a path in /dev/fd or /proc/self/fd names, found from the name alone.
// /dev/stdout, /dev/stderr and /dev/stdin are symlinks to such paths.
std::optional<int> KnownDescriptorName(std::string_view path) {
    for (const std::string_view directory : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.starts_with(directory)) return DescriptorNumber(path.substr(directory.size()));
    }
    return std::nullopt;
}

// The open descriptor of this process that `output` names, directly or through symlinks; such
// a link is never read, since what it reads as is no file to rename over (a pipe reads as
// "pipe:[1234]", and the file behind a >> is to be appended to, not replaced).
std::optional<int> DescriptorNamed(const std::string& output) {
    if (output == kStandardOutputName) return STDOUT_FILENO;
    std::string current = output;
    for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
        if (const std::optional<int> fd = KnownDescriptorName(current)) return fd;
        // Any other way into /proc/self/fd: the same directory, reached by another path.
        const auto slash = current.rfind('/');
        const std::string_view name =
            std::string_view(current).substr(slash == std::string::npos ? 0 : slash + 1);
        if (const std::optional<int> fd = DescriptorNumber(name)) {
            struct stat directory {};
            struct stat own {};
            if (::stat(DirectoryOf(current).c_str(), &directory) == 0 &&
                ::stat(kOwnDescriptors, &own) == 0 && SameFile(directory, own)) {
                return fd;
            }
        }
        std::array<char, 4096> target{};
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
        if (n <= 0) return std::nullopt;  // not a symlink: a file of its own
        std::string next(target.data(), static_cast<std::size_t>(n));
        if (next.front() != '/') next = DirectoryOf(current).append("/").append(next);
        current = std::move(next);
    }
    return std::nullopt;
}

Status IsTheDataFile(const std::string& shown, const std::string& data_file) {
    return Status::IoError(
        {}, shown,
        "that is the data file " + data_file + "; writing there would destroy its records");
}

// ReplaceFile's steps, so that a folder fsync failing after the rename can say that the output
// is there: a crash may still take the rename back, and a script must learn of it, as it does of
// such a save.
Status Replace(const std::string& output, std::span<const unsigned char> bytes) {
    std::string file;
    if (Status resolved = ResolveSymlinks(output, file); !resolved.ok()) return resolved;
    std::optional<ExistingFile> existing;
    if (Status inspected = InspectTarget(file, existing); !inspected.ok()) return inspected;
    Replacement replacement(file);
    if (Status written = replacement.Write(existing, bytes); !written.ok()) return written;
    if (Status renamed = replacement.RenameOver(); !renamed.ok()) return renamed;
    if (Status synced = replacement.SyncFolder(); !synced.ok()) {
        return Status::IoError({}, output,
                               "written, but it may not survive a crash: " + synced.ToString());
    }
    return Status::Ok();
}

}  // namespace

Status WriteOutput(const std::string& output, std::span<const unsigned char> bytes,
                   const std::string& data_file) {
    struct stat data {};
    const bool data_exists = ::stat(data_file.c_str(), &data) == 0;
    const auto is_data_file = [&](const struct stat& info) {
        return data_exists && SameFile(info, data);
    };

    if (const std::optional<int> fd = DescriptorNamed(output)) {
        const std::string shown = output == kStandardOutputName ? "standard output" : output;
        struct stat info {};
        if (::fstat(*fd, &info) != 0) return Status::IoError("fstat", shown, errno);
        if (is_data_file(info)) return IsTheDataFile(shown, data_file);
        return WriteAll(*fd, bytes, shown);
    }

    // Its symlinks are followed as a save follows them, so that a link another user planted in
    // /tmp sends the output nowhere, whatever it names. Then the file is opened without waiting,
    // so that a FIFO nobody reads is an error instead of a hang; a file that cannot be opened
    // this way cannot be replaced either.
    std::string file;
    if (Status resolved = ResolveSymlinks(output, file); !resolved.ok()) return resolved;
    UniqueFd out(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
    if (!out.valid()) {
        const int error = errno;
        if (error == ENOENT) return Replace(output, bytes);
        struct stat info {};
        if (error == ENXIO && ::stat(file.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
            return Status::IoError("open", output, "no program is reading from this FIFO");
        }
        return Status::IoError("open", output, error);
    }
    struct stat info {};
    if (::fstat(out.get(), &info) != 0) return Status::IoError("fstat", output, errno);
    if (is_data_file(info)) return IsTheDataFile(output, data_file);
    if (S_ISREG(info.st_mode)) {
        out.Reset();
        return Replace(output, bytes);
    }

    // A terminal, a FIFO with its reader, a device: written in place, waiting as writes do.
    const int flags = ::fcntl(out.get(), F_GETFL);
    if (flags < 0 || ::fcntl(out.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return Status::IoError("fcntl", output, errno);
    }
    if (Status written = WriteAll(out.get(), bytes, output); !written.ok()) return written;
    if (!out.Close()) return Status::IoError("close", output, errno);
    return Status::Ok();
}
