#include "store/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

constexpr mode_t kLockFileMode = 0600;
constexpr long kRetryNanoseconds = 10'000'000;  // how often a held lock is tried again

}  // namespace

FileLock::FileLock(const std::string& lock_path, std::chrono::milliseconds timeout) {
    UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                       kLockFileMode));
    if (!fd.valid()) {
        error_ = "open " + lock_path + ": " + std::strerror(errno);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error_ = "flock " + lock_path + ": " + std::strerror(errno);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error_ = "flock " + lock_path + ": still held by another program after " +
                     std::to_string(timeout.count()) + " ms";
            return;
        }
        const timespec pause{0, kRetryNanoseconds};
        (void)::nanosleep(&pause, nullptr);
    }
    fd_ = std::move(fd);
}
