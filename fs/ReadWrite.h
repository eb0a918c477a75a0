// The one read loop and the one write loop: every file, pipe and terminal the program reads whole
// or writes goes through them, with one rule for short, interrupted and would-block transfers.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "fs/Status.h"

// Reads from `fd` into `buffer` until it is full or the file ends; `got` says how much came. A
// short or interrupted read goes on from where it stopped, and a descriptor left non-blocking
// by another program is waited on, as a blocking one would be. A failure says `path`.
Status ReadAll(int fd, std::span<unsigned char> buffer, std::size_t& got, const std::string& path);

// Reads `fd` to its end into `bytes`; more than `limit` bytes is refused with EFBIG.
Status ReadToEnd(int fd, std::size_t limit, std::string& bytes, const std::string& path);

// Writes all of `bytes` to `fd`, going on after a short or interrupted write, and waiting while
// a descriptor left non-blocking (a pipe, a terminal) is full; a failure says `path` as the file
// written.
Status WriteAll(int fd, std::span<const unsigned char> bytes, const std::string& path);
