#include "store/SaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "store/SystemError.h"
#include "store/UniqueFd.h"

namespace {

constexpr int kMaxSymlinkHops = 32;
constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kNewDirMode = 0700;

SaveResult Failure(std::string_view what, const std::string& path, int error) {
    return SaveResult{false, SystemError(what, path, error)};
}

SaveResult NotDurable(std::string_view what, const std::string& path, int error) {
    SaveResult result = Failure(what, path, error);
    result.ok = true;
    result.durable = false;
    return result;
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Removes the temporary file unless the save got as far as renaming it.
class TempFileGuard {
  public:
    explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    ~TempFileGuard() {
        if (armed_) ::unlink(path_.c_str());
    }
    void Disarm() { armed_ = false; }

  private:
    std::string path_;   // the temporary file
    bool armed_ = true;  // still ours to remove
};

SaveResult WriteAll(int fd, std::span<const unsigned char> bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failure("write", path, errno);
        }
        if (n == 0) return Failure("write", path, EIO);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return SaveResult{true, {}};
}

}  // namespace

std::string FollowSymlinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
        std::array<char, 4096> target{};
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
        if (n <= 0) return current;  // not a symlink (or not there): this is the file
        std::string next(target.data(), static_cast<std::size_t>(n));
        if (next.front() != '/') next = DirectoryOf(current).append("/").append(next);
        current = next;
    }
    return current;
}

SaveResult MakeDirectories(const std::string& dir) {
    if (::mkdir(dir.c_str(), kNewDirMode) == 0 || errno == EEXIST) return SaveResult{true, {}};
    if (errno != ENOENT) return Failure("mkdir", dir, errno);
    // A parent is missing: it goes first.
    const std::string parent = DirectoryOf(dir);
    if (parent == dir) return Failure("mkdir", dir, ENOENT);
    if (SaveResult made = MakeDirectories(parent); !made.ok) return made;
    if (::mkdir(dir.c_str(), kNewDirMode) != 0 && errno != EEXIST) {
        return Failure("mkdir", dir, errno);
    }
    return SaveResult{true, {}};
}

SaveResult InspectTarget(const std::string& target, std::optional<ExistingFile>& existing) {
    existing.reset();
    const UniqueFd fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        if (errno == ENOENT) return SaveResult{true, {}};
        return Failure("open", target, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return Failure("fstat", target, errno);
    if (!S_ISREG(info.st_mode)) return Failure("open", target, EINVAL);
    existing = ExistingFile{info.st_mode & 07777, info.st_uid, info.st_gid, info.st_mtim};
    return SaveResult{true, {}};
}

SaveResult ReplaceTarget(const std::string& target, const std::optional<ExistingFile>& existing,
                         std::span<const unsigned char> bytes) {
    const std::string temp = target + ".tmp";
    const mode_t mode = existing ? existing->mode : kNewFileMode;
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
    UniqueFd out(::open(temp.c_str(), kCreate, mode));
    if (!out.valid() && errno == EEXIST) {
        // Left by a copy that was killed in the middle of a save; the lock says none is running.
        if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return Failure("unlink", temp, errno);
        out = UniqueFd(::open(temp.c_str(), kCreate, mode));
    }
    if (!out.valid()) return Failure("create", temp, errno);
    TempFileGuard guard(temp);

    // Root saving a user's file must leave it theirs; where the system refuses the owner (a
    // user whose file has another group, say), the save goes on. Then the mode: the creation
    // mode is filtered by the umask, and a change of owner may clear bits, so it goes last.
    if (existing) {
        if (::fchown(out.get(), existing->owner, existing->group) != 0 && errno != EPERM &&
            errno != EINVAL) {
            return Failure("chown", temp, errno);
        }
        if (::fchmod(out.get(), mode) != 0) return Failure("chmod", temp, errno);
    }
    if (SaveResult written = WriteAll(out.get(), bytes, temp); !written.ok) return written;
    if (::fsync(out.get()) != 0) return Failure("fsync", temp, errno);
    if (!out.Close()) return Failure("close", temp, errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return Failure("rename", temp, errno);
    guard.Disarm();

    // The new contents are in place from here on: a failure now only leaves the rename less
    // durable, and must not be taken for a failed save.
    const std::string directory = DirectoryOf(target);
    const UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return NotDurable("open", directory, errno);
    if (::fsync(dir.get()) != 0) return NotDurable("fsync", directory, errno);
    return SaveResult{true, {}};
}

SaveResult ReplaceFile(const std::string& path, std::span<const unsigned char> bytes) {
    const std::string target = FollowSymlinks(path);
    std::optional<ExistingFile> existing;
    if (SaveResult inspected = InspectTarget(target, existing); !inspected.ok) return inspected;
    return ReplaceTarget(target, existing, bytes);
}
