// Whole files read in one go: the files given on the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fs/Status.h"

// Files bigger than this are refused: a class list is a few kilobytes.
inline constexpr std::size_t kMaxReadSize = std::size_t{1024} * 1024;

// The time the file at `path` (its symlinks followed) was last changed, in seconds since 1970.
Status ModifiedTime(const std::string& path, std::int64_t& seconds);

// Reads the whole file at `path`, or standard input when `path` is "-", into `bytes`.
// More than `limit` bytes is refused with EFBIG.
Status ReadWholeFile(const std::string& path, std::string& bytes, std::size_t limit = kMaxReadSize);
