#include "store/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <ctime>

#include "store/SystemError.h"

namespace {

constexpr mode_t kLockFileMode = 0600;
constexpr long kRetryNanoseconds = 10'000'000;  // how often a held lock is tried again

}  // namespace

bool FileLock::Acquire(std::chrono::milliseconds timeout, std::string& error) {
    if (!fd_.valid()) {
        fd_ = UniqueFd(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                              kLockFileMode));
        if (!fd_.valid()) {
            const int saved = errno;
            error = SystemError("open", path_, saved);
            errno = saved;
            return false;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // LOCK_NB never waits, so no signal can interrupt it.
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK) {
            const int saved = errno;
            error = SystemError("flock", path_, saved);
            errno = saved;
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error = "flock " + path_ + ": still held by another program after " +
                    std::to_string(timeout.count()) + " ms";
            errno = EWOULDBLOCK;
            return false;
        }
        const timespec pause{0, kRetryNanoseconds};
        (void)::nanosleep(&pause, nullptr);
    }
}

void FileLock::Release() {
    // Unlocking an open lock file cannot fail; closing it would cost a reopen at the next change.
    (void)::flock(fd_.get(), LOCK_UN);
}
