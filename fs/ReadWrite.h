// The one read loop and the one write loop (sys/Transfer.h) as the file layer says their
// outcome: a Status that names the file.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "fs/Status.h"

// Reads from `fd` into `buffer` until it is full or the file ends, as sys::ReadAll does; `got`
// says how much came. A failure says `path`.
Status ReadAll(int fd, std::span<unsigned char> buffer, std::size_t& got, const std::string& path);

// Reads `fd` to its end into `bytes`; more than `limit` bytes is refused with EFBIG.
Status ReadToEnd(int fd, std::size_t limit, std::string& bytes, const std::string& path);

// Writes all of `bytes` to `fd`, as sys::WriteAll does; a failure says `path` as the file
// written.
Status WriteAll(int fd, std::span<const unsigned char> bytes, const std::string& path);
