#include "fs/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "fs/OpenFile.h"
#include "fs/Owner.h"
#include "fs/Paths.h"
#include "sys/System.h"

namespace {

constexpr mode_t kLockFileMode = 0600;  // without a data file to take the bits from
constexpr mode_t kReadWriteBits = 0666;
constexpr long kRetryNanoseconds = 10'000'000;  // how often a held lock is tried again
constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

}  // namespace

Status FileLock::Open() {
    if (Status opened = OpenLockFile(); !opened.ok()) return opened;
    // After the lock file: a folder renamed in between leaves the lock file's path naming
    // another file, which Acquire finds and opens anew, the folder with it.
    return OpenFile(DirectoryOf(path_), O_RDONLY | O_DIRECTORY | O_CLOEXEC, folder_);
}

Status FileLock::OpenLockFile() {
    for (;;) {
        Status opened = OpenFile(path_, kFlags, fd_);
        if (opened.ok() || !opened.IsNotFound()) return opened;

        // Made as the data file is: its owner and group, its read and write bits.
        struct stat data {};
        const bool data_there = StatPath(file_, data).ok();
        const mode_t mode = data_there ? (data.st_mode & kReadWriteBits) : kLockFileMode;
        if (Status made = OpenFile(path_, kFlags | O_CREAT | O_EXCL, fd_, mode); !made.ok()) {
            if (made.error_number() == EEXIST) continue;  // another copy made it first: use theirs
            return made;
        }
        if (!data_there) return Status::Ok();
        // Where the owner is refused, the group alone; where that is refused too, the lock
        // stays this user's, as the mode lets the group use it all the same.
        return KeepOwnerAndMode(fd_.get(), path_, FileOwner{data.st_uid, data.st_gid, mode},
                                OwnerPolicy::kStrict);
    }
}

Status FileLock::Acquire(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!fd_.valid()) {
            if (Status opened = Open(); !opened.ok()) return opened;
        }
        // LOCK_NB never waits, so no signal can interrupt it.
        if (sys::Calls().flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
            // The lock counts only while the path names the file locked.
            struct stat locked {};
            struct stat named {};
            if (Status looked = StatFile(fd_.get(), path_, locked); !looked.ok()) return looked;
            if (Status named_now = StatPath(path_, named); named_now.ok()) {
                if (SameFile(named, locked)) {
                    mode_ = locked.st_mode & kPermissionBits;
                    owner_ = locked.st_uid;
                    return Status::Ok();
                }
            } else if (!named_now.IsNotFound()) {
                return named_now;
            }
            fd_.Reset();  // lets its lock go: nobody else can find that file
        } else if (errno != EWOULDBLOCK) {
            return Status::IoError("flock", path_, errno);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Status::Refused(
                "flock", path_,
                "still held by another program after " + std::to_string(timeout.count()) + " ms");
        }
        if (fd_.valid()) {
            const timespec pause{0, kRetryNanoseconds};
            (void)sys::Calls().nanosleep(&pause, nullptr);
        }
    }
}

Status FileLock::FollowMode(mode_t data_mode) {
    const mode_t mode = (mode_ & ~kReadWriteBits) | (data_mode & kReadWriteBits);
    if (mode == mode_) return Status::Ok();
    // Asked only here, where the bits differ, so that a steady change costs no call for it.
    if (const uid_t user = sys::Calls().geteuid(); user != 0 && user != owner_) return Status::Ok();
    if (sys::Calls().fchmod(fd_.get(), mode) != 0) return Status::IoError("chmod", path_, errno);
    mode_ = mode;
    return Status::Ok();
}

void FileLock::Release() {
    // Unlocking an open lock file cannot fail; closing it would cost a reopen at the next change.
    (void)sys::Calls().flock(fd_.get(), LOCK_UN);
}
