// Whole files read in one go: files given on the command line, and whether the data file exists.
#pragma once

#include <cstddef>
#include <string>

struct FileReadResult {
    bool ok;            // `bytes` holds the whole file
    std::string bytes;  // the file's contents
    std::string error;  // what failed, with the path and the system's reason; empty when ok
};

// Files bigger than this are refused: a class list is a few kilobytes.
inline constexpr std::size_t kMaxReadSize = std::size_t{1024} * 1024;

// Reads the whole file at `path`, or standard input when `path` is "-".
FileReadResult ReadWholeFile(const std::string& path);

// Whether the data file that `data_path` names (as CStudents takes it, drive C mapped to the
// data directory) does not exist, so that no records is the right answer rather than an error.
bool DataFileMissing(const char* data_path);
