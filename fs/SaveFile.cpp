#include "fs/SaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "fs/UniqueFd.h"

namespace {

constexpr int kMaxSymlinkHops = 32;
constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kNewDirMode = 0700;

// Whether the kernel, keeping fs.protected_symlinks, would follow the symlink `link`: anywhere
// but in a sticky, world-writable folder, and there only a link of this user or of the folder's
// owner.
Status MayFollow(const std::string& link) {
    const std::string folder = DirectoryOf(link);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return Status::IoError("stat", folder, errno);
    if ((dir.st_mode & S_ISVTX) == 0 || (dir.st_mode & S_IWOTH) == 0) return Status::Ok();
    struct stat info {};
    if (::lstat(link.c_str(), &info) != 0) return Status::IoError("lstat", link, errno);
    if (info.st_uid == ::geteuid() || info.st_uid == dir.st_uid) return Status::Ok();
    return Status::IoError("follow", link,
                           "a symlink in a sticky, world-writable folder that belongs neither to "
                           "you nor to the folder's owner");
}

}  // namespace

Status WriteAll(int fd, std::span<const unsigned char> bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::IoError("write", path, errno);
        }
        if (n == 0) return Status::IoError("write", path, EIO);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return Status::Ok();
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Status ResolveSymlinks(const std::string& path, std::string& file) {
    std::string current = path;
    for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
        std::array<char, 4096> target{};
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) {
            // No symlink, or nothing there (a new file goes there): this is the file. A folder
            // on the way that cannot be searched or is missing is said by the open that follows.
            file = std::move(current);
            return Status::Ok();
        }
        if (static_cast<std::size_t>(n) == target.size()) {
            return Status::IoError("readlink", current, ENAMETOOLONG);
        }
        if (Status may = MayFollow(current); !may.ok()) return may;
        std::string next(target.data(), static_cast<std::size_t>(n));
        if (next.front() != '/') next = DirectoryOf(current).append("/").append(next);
        current = std::move(next);
    }
    return Status::IoError("readlink", path, ELOOP);
}

Status MakeDirectories(const std::string& dir) {
    if (::mkdir(dir.c_str(), kNewDirMode) == 0 || errno == EEXIST) return Status::Ok();
    if (errno != ENOENT) return Status::IoError("mkdir", dir, errno);
    // A parent is missing: it goes first.
    const std::string parent = DirectoryOf(dir);
    if (parent == dir) return Status::IoError("mkdir", dir, ENOENT);
    if (Status made = MakeDirectories(parent); !made.ok()) return made;
    if (::mkdir(dir.c_str(), kNewDirMode) != 0 && errno != EEXIST) {
        return Status::IoError("mkdir", dir, errno);
    }
    return Status::Ok();
}

Status InspectTarget(const std::string& file, std::optional<ExistingFile>& existing) {
    existing.reset();
    const UniqueFd fd(
        ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (!fd.valid()) {
        if (errno == ENOENT) return Status::Ok();
        return Status::IoError("open", file, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return Status::IoError("fstat", file, errno);
    if (!S_ISREG(info.st_mode)) return Status::IoError("open", file, "not a regular file");
    existing = ExistingFile{info.st_mode & 07777, info.st_uid, info.st_gid, info.st_mtim};
    return Status::Ok();
}

Replacement::Replacement(std::string file) : file_(std::move(file)), temp_(file_ + ".tmp") {}

Replacement::~Replacement() {
    if (armed_) ::unlink(temp_.c_str());
}

Status Replacement::Write(const std::optional<ExistingFile>& existing,
                          std::span<const unsigned char> bytes) {
    const mode_t mode = existing ? existing->mode : kNewFileMode;
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
    UniqueFd out(::open(temp_.c_str(), kCreate, mode));
    if (!out.valid() && errno == EEXIST) {
        // Left by a copy that was killed in the middle of a save; the lock says none is running.
        if (::unlink(temp_.c_str()) != 0 && errno != ENOENT) {
            return Status::IoError("unlink", temp_, errno);
        }
        out = UniqueFd(::open(temp_.c_str(), kCreate, mode));
    }
    if (!out.valid()) {
        armed_ = false;  // not made: nothing of ours to remove
        return Status::IoError("create", temp_, errno);
    }

    // Root saving a user's file must leave it theirs; where the system refuses the owner (a
    // member of the file's group saving it), the group at least stays, so that its owner can
    // still write it. Then the mode: the creation mode is filtered by the umask, and a change
    // of owner may clear bits, so it goes last. Each only where it differs.
    if (existing) {
        struct stat made {};
        if (::fstat(out.get(), &made) != 0) return Status::IoError("fstat", temp_, errno);
        if (made.st_uid != existing->owner || made.st_gid != existing->group) {
            if (::fchown(out.get(), existing->owner, existing->group) != 0) {
                if (errno != EPERM && errno != EINVAL)
                    return Status::IoError("chown", temp_, errno);
                if (made.st_gid != existing->group &&
                    ::fchown(out.get(), static_cast<uid_t>(-1), existing->group) != 0 &&
                    errno != EPERM && errno != EINVAL) {
                    return Status::IoError("chown", temp_, errno);
                }
            }
            made.st_mode = 0;  // a change of owner may have cleared bits
        }
        if ((made.st_mode & 07777) != mode && ::fchmod(out.get(), mode) != 0) {
            return Status::IoError("chmod", temp_, errno);
        }
    }
    if (Status written = WriteAll(out.get(), bytes, temp_); !written.ok()) return written;
    if (::fsync(out.get()) != 0) return Status::IoError("fsync", temp_, errno);
    if (!out.Close()) return Status::IoError("close", temp_, errno);
    return Status::Ok();
}

Status Replacement::RenameOver() {
    if (::rename(temp_.c_str(), file_.c_str()) != 0) return Status::IoError("rename", temp_, errno);
    armed_ = false;
    return Status::Ok();
}

Status Replacement::SyncFolder() const {
    const std::string directory = DirectoryOf(file_);
    const UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return Status::IoError("open", directory, errno);
    if (::fsync(dir.get()) != 0) return Status::IoError("fsync", directory, errno);
    return Status::Ok();
}

Status ReplaceFile(const std::string& path, std::span<const unsigned char> bytes) {
    std::string file;
    if (Status resolved = ResolveSymlinks(path, file); !resolved.ok()) return resolved;
    std::optional<ExistingFile> existing;
    if (Status inspected = InspectTarget(file, existing); !inspected.ok()) return inspected;
    Replacement replacement(file);
    if (Status written = replacement.Write(existing, bytes); !written.ok()) return written;
    if (Status renamed = replacement.RenameOver(); !renamed.ok()) return renamed;
    return replacement.SyncFolder();
}
