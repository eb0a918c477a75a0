/*
 * Repeats read or write from the offset already reached, sleeping in poll when the descriptor
 * would block. The count goes out by reference, so it is right even when the result is a failure.
 */
#include "sys/Transfer.h"

#include <poll.h>

#include <cerrno>

#include "sys/System.h"

namespace sys {
namespace {

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Waits until `fd` is ready for `events`; a signal in between is no failure, as the transfer is
// tried again.
Transfer WaitReady(int fd, short events) {
    pollfd ready{fd, events, 0};
    // No timeout, and revents is not looked at: an error or hang-up also ends the wait, and the
    // retried call meets it.
    if (Calls().poll(&ready, 1, -1) >= 0 || errno == EINTR) return {};
    return {"poll", errno};
}

}  // namespace

Transfer ReadAll(int fd, std::span<unsigned char> buffer, std::size_t& got) {
    got = 0;
    while (got < buffer.size()) {
        const ssize_t n = Calls().read(fd, buffer.data() + got, buffer.size() - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        // End of file is ok too; only `got` below the buffer's size shows it.
        if (n == 0) break;
        const int error = errno;
        if (error == EINTR) continue;
        if (!WouldBlock(error)) return {"read", error};
        if (Transfer waited = WaitReady(fd, POLLIN); !waited.ok()) return waited;
    }
    return {};
}

Transfer WriteAll(int fd, std::span<const unsigned char> bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t n = Calls().write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            if (!WouldBlock(error)) return {"write", error};
            if (Transfer waited = WaitReady(fd, POLLOUT); !waited.ok()) return waited;
            continue;
        }
        // Zero sets no errno and leaves `written` unmoved, so going on could loop for ever.
        if (n == 0) return {"write", EIO};
        written += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace sys
