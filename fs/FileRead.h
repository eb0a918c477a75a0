// Whole files read in one go: the files given on the command line.
#pragma once

#include <cstddef>
#include <string>

#include "fs/Status.h"

// Files bigger than this are refused: a class list is a few kilobytes.
inline constexpr std::size_t kMaxReadSize = std::size_t{1024} * 1024;

// Reads the whole file at `path`, or standard input when `path` is "-", into `bytes`.
Status ReadWholeFile(const std::string& path, std::string& bytes);
