/*
 * Turns what the sys transfer loops report into a Status with the failed call, the path and the
 * error number; ReadToEnd repeats ReadAll to grow a string chunk by chunk.
 */
#include "fs/ReadWrite.h"

#include <cerrno>

#include "sys/Transfer.h"

namespace {

constexpr std::size_t kChunk = 8192;

}  // namespace

Status ReadAll(int fd, std::span<unsigned char> buffer, std::size_t& got, const std::string& path) {
    const sys::Transfer read = sys::ReadAll(fd, buffer, got);
    if (!read.ok()) return Status::IoError(read.call, path, read.error);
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
        // Cut back before the status is looked at, so that the unread part of the chunk goes on
        // failure too.
        bytes.resize(start + got);
        if (!read.ok()) return read;
        // Checked after each chunk, so `bytes` can pass `limit` by up to one chunk before the
        // refusal, and keeps what was read.
        if (bytes.size() > limit) return Status::IoError("read", path, EFBIG);
        // A file of exactly 8192 bytes takes a second round, which gets 0.
        if (got < kChunk) return Status::Ok();  // the end
    }
}

Status WriteAll(int fd, std::span<const unsigned char> bytes, const std::string& path) {
    std::size_t written = 0;
    const sys::Transfer write = sys::WriteAll(fd, bytes, written);
    if (!write.ok()) return Status::IoError(write.call, path, write.error);
    return Status::Ok();
}
