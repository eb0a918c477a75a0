// The data file's image as the store reads it, and its rules: how big a data file may be, what
// makes a file one, and the stamp that tells one file from another. Below the table, its change
// and its versions, which all read and check the data file this one way.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "fs/SaveFile.h"
#include "fs/Status.h"
#include "store/Student.h"

inline constexpr int16_t kMaxRecords = 100;
// The most a data file holds: 100 records.
inline constexpr std::size_t kMaxFileBytes = static_cast<std::size_t>(kMaxRecords) * kRecordSize;

// What the data file held when a copy last read or wrote it.
struct FileImage {
    std::size_t length = 0;           // the file's length in bytes
    std::vector<unsigned char> head;  // its first bytes: at most 100 records
    bool operator==(const FileImage&) const = default;
};

// What a file is, as far as telling a version from the data file goes.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::size_t size = 0;
    timespec modified{};
    nlink_t links = 0;  // its hard links: a version linked to it is one more
};
// The stamp of the file that `info` describes.
FileStamp StampOf(const struct stat& info);

// How a data file that exists is read, for a load (`for_change` false) or a change.
struct OpenedFile {
    FileImage image;                       // its length and first 100 records' worth of bytes
    std::optional<ExistingFile> existing;  // its owner, group and mode
    int write_error = 0;                   // for a change: why it cannot be written; 0 when it can
    FileStamp stamp;                       // the file itself, to tell its versions from it
};

// Reads `file`'s length and its first 100 records' worth of bytes, in one read unless the system
// hands over less. A FIFO or a device is not waited on and not read: only a regular file is a
// data file. A symlink at its end is refused (the caller followed them). NotFound when there is
// none. With `ask_server` the file's length is first asked of the server (a forced stat), and the
// file is read until it ends rather than for the length its stat gives: a network folder's client
// may give the old length of a file that another computer has just replaced, and a change that
// trusted it would write the file back without its last records.
Status ReadImage(const std::string& file, bool for_change, OpenedFile& opened,
                 bool ask_server = false);

// Whether a file of `length` bytes is a data file of this program: a whole number of 76-byte
// records, at most 100 of them; NotDataFile with the reason when it is not. Nothing else is
// tested: the file has no signature, and a total that differs from its marks is a value the file
// may hold.
Status CheckDataFile(const std::string& path, std::size_t length);
// CheckDataFile's reason alone: why `size` bytes are no data file, or empty when they are one.
std::string DataFileSizeProblem(std::size_t size);

// "5,001": a count with its thousands marked, as a message gives it.
std::string Grouped(std::size_t n);
