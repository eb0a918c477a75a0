/*
 * Moves whole buffers through a descriptor by repeating read or write until the count is met, the
 * input ends or a call fails. Interrupted calls are tried again at once, would-block ones after a
 * poll. ReadToEnd grows its string by one ReadAll at a time.
 */
#include "fs/ReadWrite.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr std::size_t kChunk = 8192;

// Waits until `fd` is ready for `events`; false (errno set) when poll itself failed.
bool WaitReady(int fd, short events) {
    pollfd ready{fd, events, 0};
    // A signal during the wait counts as ready: the caller's loop tries its transfer again and
    // comes back here if that still would block.
    return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

Status ReadAll(int fd, std::span<unsigned char> buffer, std::size_t& got, const std::string& path) {
    got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (WouldBlock(errno) && WaitReady(fd, POLLIN)) continue;
            return Status::IoError("read", path, errno);
        }
        got += static_cast<std::size_t>(n);
    }
    return Status::Ok();
}

Status ReadToEnd(int fd, std::size_t limit, std::string& bytes, const std::string& path) {
    bytes.clear();
    for (;;) {
        const std::size_t start = bytes.size();
        bytes.resize(start + kChunk);
        std::size_t got = 0;
        Status read =
            ReadAll(fd, std::span(reinterpret_cast<unsigned char*>(bytes.data()) + start, kChunk),
                    got, path);
        bytes.resize(start + got);
        if (!read.ok()) return read;
        if (bytes.size() > limit) return Status::IoError("read", path, EFBIG);
        // ReadAll succeeds with less than a full chunk only at the end, so an input of exactly
        // 8192 bytes takes a second pass that gets 0.
        if (got < kChunk) return Status::Ok();  // the end
    }
}

Status WriteAll(int fd, std::span<const unsigned char> bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (WouldBlock(errno) && WaitReady(fd, POLLOUT)) continue;
            return Status::IoError("write", path, errno);
        }
        // Zero bytes without an error would leave the span as it was and the loop endless.
        if (n == 0) return Status::IoError("write", path, EIO);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return Status::Ok();
}
