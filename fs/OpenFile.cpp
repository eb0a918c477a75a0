/*
 * Opens files by path or by name in an open folder, and looks at them by descriptor or path.
 * OpenFile and OpenRegularFile both end in OpenFileAt, which moves a low descriptor up through
 * DuplicateFile. Failures of the system calls become a Status that carries the path and errno.
 */
#include "fs/OpenFile.h"

#include <cerrno>

#include "sys/System.h"

namespace {

constexpr int kFirstFreeDescriptor = 3;  // after standard input, output and error

}  // namespace

Status OpenFile(const std::string& path, int flags, UniqueFd& fd, mode_t mode,
                std::string_view call) {
    return OpenFileAt(AT_FDCWD, path, path, flags, fd, mode, call);
}

Status OpenFileAt(int dir, const std::string& name, const std::string& path, int flags,
                  UniqueFd& fd, mode_t mode, std::string_view call) {
    fd = UniqueFd(sys::Calls().openat(dir, name.c_str(), flags, mode));
    if (!fd.valid()) return Status::IoError(call, path, errno);
    if (fd.get() < kFirstFreeDescriptor) {
        // Written as standard output or error, the file would get what is meant for them. Every
        // file of the program is closed on exec, so its copy is too.
        UniqueFd moved;
        if (Status copied = DuplicateFile(fd.get(), path, moved); !copied.ok()) return copied;
        fd = std::move(moved);
    }
    return Status::Ok();
}

Status DuplicateFile(int fd, const std::string& path, UniqueFd& copy) {
    // The system picks the lowest free number from 3 up: if openat handed out 0 and 3 and 4 are
    // taken, the copy is 5.
    copy = UniqueFd(sys::Calls().fcntl(fd, F_DUPFD_CLOEXEC, kFirstFreeDescriptor));
    if (!copy.valid()) return Status::IoError("fcntl", path, errno);
    return Status::Ok();
}

Status OpenRegularFile(const std::string& path, int flags, UniqueFd& fd, struct stat& info) {
    if (Status opened = OpenFile(path, flags | kNoWaitFlags, fd); !opened.ok()) return opened;
    // The type is taken from the open descriptor, not the path, so a file swapped in at the path
    // afterwards cannot change the answer. After a refusal `fd` and `info` stay filled.
    if (Status looked = StatFile(fd.get(), path, info); !looked.ok()) return looked;
    if (!S_ISREG(info.st_mode)) return Status::Refused("open", path, "not a regular file");
    return Status::Ok();
}

Status StatFile(int fd, const std::string& path, struct stat& info) {
    if (sys::Calls().fstat(fd, &info) != 0) return Status::IoError("fstat", path, errno);
    return Status::Ok();
}

Status RefreshFromServer(const std::string& path) {
    struct statx info {};
    // Only the forced round trip matters: what statx finds is dropped, and errno is looked at only
    // once the call has failed.
    if (sys::Calls().statx(AT_FDCWD, path.c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &info) !=
            0 &&
        errno != ENOENT) {
        return Status::IoError("stat", path, errno);
    }
    return Status::Ok();
}

Status StatPath(const std::string& path, struct stat& info) {
    if (sys::Calls().stat(path.c_str(), &info) != 0) return Status::IoError("stat", path, errno);
    return Status::Ok();
}
