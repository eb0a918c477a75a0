// The one read loop and the one write loop, with one rule for short, interrupted and would-block
// transfers: every file, pipe and terminal that the program reads whole or writes goes through
// them, fs/ giving their outcome as a Status (fs/ReadWrite.h) and console/ as it tells its own.
#pragma once

#include <cstddef>
#include <span>

namespace sys {

// What a loop did: ok, or the call that failed ("read", "write", "poll") and its error number.
struct [[nodiscard]] Transfer {
    const char* call = nullptr;
    int error = 0;

    bool ok() const { return error == 0; }
};

// Reads from `fd` into `buffer` until it is full or the file ends; `got` says how much came. A
// short or interrupted read goes on from where it stopped, and a descriptor left non-blocking by
// another program is waited on, as a blocking one would be.
Transfer ReadAll(int fd, std::span<unsigned char> buffer, std::size_t& got);

// Writes all of `bytes` to `fd`, going on after a short or interrupted write, and waiting while a
// descriptor left non-blocking (a pipe, a terminal) is full; `written` says how much went. A
// write that takes nothing is EIO.
Transfer WriteAll(int fd, std::span<const unsigned char> bytes, std::size_t& written);

}  // namespace sys
