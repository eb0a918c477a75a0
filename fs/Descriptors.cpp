#include "fs/Descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "base/Decimal.h"
#include "fs/OpenFile.h"
#include "fs/Paths.h"
#include "sys/System.h"

namespace {

constexpr int kStandardDescriptors = 3;
constexpr int kMaxDescriptor = 999'999'999;               // nine digits: fits an int
constexpr const char* kOwnDescriptors = "/proc/self/fd";  // where the kernel lists ours

std::array<bool, kStandardDescriptors> closed_at_start{};

std::optional<int> DescriptorNumber(std::string_view digits) {
    const std::optional<std::uint64_t> number = ParseDigits(digits, kMaxDescriptor);
    if (!number) return std::nullopt;
    return static_cast<int>(*number);
}

}  // namespace

bool OpenClosedStandardDescriptors() {
    for (int fd = 0; fd < kStandardDescriptors; ++fd) {
        if (sys::Calls().fcntl(fd, F_GETFD, 0) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor: this one, as those below it are open. The one open that
        // does not go through OpenFile, which would move it above the standard three.
        const int null =
            sys::Calls().open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        if (null != fd) return false;
        closed_at_start[static_cast<std::size_t>(fd)] = true;
    }
    return true;
}

bool StandardDescriptorWasClosed(int fd) {
    return fd >= 0 && fd < kStandardDescriptors && closed_at_start[static_cast<std::size_t>(fd)];
}

std::optional<int> DescriptorNamed(const std::string& path) {
    const std::string own_pid = "/proc/" + std::to_string(sys::Calls().getpid()) + "/fd/";
    for (const std::string_view directory :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
          std::string_view("/proc/thread-self/fd/"), std::string_view(own_pid)}) {
        if (!path.starts_with(directory)) continue;
        if (const std::optional<int> fd = DescriptorNumber(path.substr(directory.size())))
            return fd;
    }
    // Any other way into /proc/self/fd: the same directory, reached by another path.
    const auto slash = path.rfind('/');
    const std::string_view name =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::optional<int> fd = DescriptorNumber(name);
    if (!fd) return std::nullopt;
    struct stat directory {};
    struct stat own {};
    if (StatPath(DirectoryOf(path), directory).ok() && StatPath(kOwnDescriptors, own).ok() &&
        SameFile(directory, own)) {
        return fd;
    }
    return std::nullopt;
}
