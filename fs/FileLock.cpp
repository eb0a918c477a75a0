#include "fs/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

namespace {

constexpr mode_t kLockFileMode = 0600;  // without a data file to take the bits from
constexpr mode_t kReadWriteBits = 0666;
constexpr long kRetryNanoseconds = 10'000'000;  // how often a held lock is tried again
constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

}  // namespace

Status FileLock::Open() {
    for (;;) {
        fd_ = UniqueFd(::open(path_.c_str(), kFlags));
        if (fd_.valid()) return Status::Ok();
        if (errno != ENOENT) return Status::IoError("open", path_, errno);

        // Made as the data file is: its owner and group, its read and write bits.
        struct stat data {};
        const bool data_there = ::stat(file_.c_str(), &data) == 0;
        const mode_t mode = data_there ? (data.st_mode & kReadWriteBits) : kLockFileMode;
        fd_ = UniqueFd(::open(path_.c_str(), kFlags | O_CREAT | O_EXCL, mode));
        if (!fd_.valid()) {
            if (errno == EEXIST) continue;  // another copy made it first: use theirs
            return Status::IoError("open", path_, errno);
        }
        if (!data_there) return Status::Ok();
        struct stat made {};
        if (::fstat(fd_.get(), &made) != 0) return Status::IoError("fstat", path_, errno);
        if (made.st_uid != data.st_uid || made.st_gid != data.st_gid) {
            // Where the owner is refused, the group alone; where that is refused too, the lock
            // stays this user's, as the mode lets the group use it all the same.
            if (::fchown(fd_.get(), data.st_uid, data.st_gid) != 0 &&
                ::fchown(fd_.get(), static_cast<uid_t>(-1), data.st_gid) != 0 && errno != EPERM &&
                errno != EINVAL) {
                return Status::IoError("chown", path_, errno);
            }
            made.st_mode = 0;  // a change of owner may have cleared bits
        }
        if ((made.st_mode & 07777) != mode && ::fchmod(fd_.get(), mode) != 0) {
            return Status::IoError("chmod", path_, errno);
        }
        return Status::Ok();
    }
}

Status FileLock::Acquire(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!fd_.valid()) {
            if (Status opened = Open(); !opened.ok()) return opened;
        }
        // LOCK_NB never waits, so no signal can interrupt it.
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
            // The lock counts only while the path names the file locked.
            struct stat locked {};
            struct stat named {};
            if (::fstat(fd_.get(), &locked) != 0) return Status::IoError("fstat", path_, errno);
            if (::stat(path_.c_str(), &named) == 0) {
                if (named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
                    return Status::Ok();
                }
            } else if (errno != ENOENT) {
                return Status::IoError("stat", path_, errno);
            }
            fd_.Reset();  // lets its lock go: nobody else can find that file
        } else if (errno != EWOULDBLOCK) {
            return Status::IoError("flock", path_, errno);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Status::IoError(
                "flock", path_,
                "still held by another program after " + std::to_string(timeout.count()) + " ms");
        }
        if (fd_.valid()) {
            const timespec pause{0, kRetryNanoseconds};
            (void)::nanosleep(&pause, nullptr);
        }
    }
}

void FileLock::Release() {
    // Unlocking an open lock file cannot fail; closing it would cost a reopen at the next change.
    (void)::flock(fd_.get(), LOCK_UN);
}
