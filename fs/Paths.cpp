#include "fs/Paths.h"

#include <array>
#include <cerrno>

#include "fs/OpenFile.h"
#include "fs/UniqueFd.h"
#include "sys/System.h"

namespace {

constexpr int kMaxSymlinkHops = 32;
constexpr mode_t kNewDirMode = 0700;

// A folder where anyone may make files, but only remove their own: /tmp and its kind.
bool IsStickyAndWorldWritable(const struct stat& dir) {
    return (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
}

// Whether the kernel, keeping fs.protected_symlinks, would follow the symlink `link`: anywhere
// but in a sticky, world-writable folder, and there only a link of this user or of the folder's
// owner.
Status MayFollow(const std::string& link) {
    const std::string folder = DirectoryOf(link);
    struct stat dir {};
    if (Status looked = StatPath(folder, dir); !looked.ok()) return looked;
    if (!IsStickyAndWorldWritable(dir)) return Status::Ok();
    struct stat info {};
    if (sys::Calls().lstat(link.c_str(), &info) != 0) return Status::IoError("lstat", link, errno);
    if (info.st_uid == sys::Calls().geteuid() || info.st_uid == dir.st_uid) return Status::Ok();
    return Status::Refused("follow", link,
                           "a symlink in a sticky, world-writable folder that belongs neither to "
                           "you nor to the folder's owner");
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Status ResolveSymlinks(const std::string& path, std::string& file,
                       const std::function<bool(const std::string&)>& stop) {
    std::string current = path;
    for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
        if (stop && stop(current)) {
            file = std::move(current);
            return Status::Ok();
        }
        std::array<char, 4096> target{};
        const ssize_t n = sys::Calls().readlink(current.c_str(), target.data(), target.size());
        if (n <= 0) {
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

Status MayWriteInto(const std::string& file, const struct stat& info, const std::string& shown) {
    const bool fifo = S_ISFIFO(info.st_mode);
    if ((!fifo && !S_ISREG(info.st_mode)) || info.st_uid == sys::Calls().geteuid())
        return Status::Ok();
    struct stat dir {};
    if (Status looked = StatPath(DirectoryOf(file), dir); !looked.ok()) return looked;
    if (!IsStickyAndWorldWritable(dir) || info.st_uid == dir.st_uid) return Status::Ok();
    return Status::Refused("open", shown,
                           std::string(fifo ? "a FIFO" : "a file") +
                               " in a sticky, world-writable folder that belongs neither to "
                               "you nor to the folder's owner");
}

Status MakeDirectories(const std::string& dir) {
    if (sys::Calls().mkdir(dir.c_str(), kNewDirMode) == 0 || errno == EEXIST) return Status::Ok();
    if (errno != ENOENT) return Status::IoError("mkdir", dir, errno);
    // A parent is missing: it goes first.
    const std::string parent = DirectoryOf(dir);
    if (parent == dir) return Status::IoError("mkdir", dir, ENOENT);
    if (Status made = MakeDirectories(parent); !made.ok()) return made;
    if (sys::Calls().mkdir(dir.c_str(), kNewDirMode) != 0 && errno != EEXIST) {
        return Status::IoError("mkdir", dir, errno);
    }
    return Status::Ok();
}

Status SyncDirectory(const std::string& directory, int fd) {
    UniqueFd opened;
    if (fd < 0) {
        if (Status made = OpenFile(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, opened);
            !made.ok()) {
            return made;
        }
        fd = opened.get();
    }
    if (sys::Calls().fsync(fd) != 0) return Status::IoError("fsync", directory, errno);
    return Status::Ok();
}
