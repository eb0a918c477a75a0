/*
 * Reads a data file into an OpenedFile and, as a separate step, judges whether a length can be a
 * data file's. ReadImage does not apply that rule itself, so its caller has to pass the length to
 * CheckDataFile; the bytes kept stop at 7,600 however long the file is.
 */
#include "store/DataImage.h"

#include <fcntl.h>

#include <algorithm>

#include "fs/OpenFile.h"
#include "fs/ReadWrite.h"
#include "store/Outcome.h"

FileStamp StampOf(const struct stat& info) {
    return {true,         info.st_dev,  info.st_ino, static_cast<std::size_t>(info.st_size),
            info.st_mtim, info.st_nlink};
}

Status ReadImage(const std::string& file, bool for_change, OpenedFile& opened, bool ask_server) {
    opened = OpenedFile{};
    UniqueFd fd;
    struct stat info {};
    Status status = NoDataFile(file);
    if (ask_server) {
        if (Status refreshed = RefreshFromServer(file); !refreshed.ok()) return refreshed;
    }
    if (for_change) {
        status = OpenRegularFile(file, O_RDWR, fd, info);
        if (status.IsNotFound()) return status;
        if (status.IsIoError()) opened.write_error = status.error_number();
    }
    // Reached for a load, or when opening for writing failed: a file that can only be read still
    // gives its image, with the reason kept in write_error.
    if (!fd.valid()) status = OpenRegularFile(file, O_RDONLY, fd, info);
    if (!status.ok()) return status;
    const auto size = static_cast<std::size_t>(info.st_size);
    // To the end: one byte beyond the most a data file holds tells a file too long.
    const std::size_t wanted = ask_server ? kMaxFileBytes + 1 : std::min(size, kMaxFileBytes);
    std::vector<unsigned char> head(wanted);
    std::size_t got = 0;  // less when the file was cut short since the fstat
    if (Status read = ReadAll(fd.get(), head, got, file); !read.ok()) return read;
    head.resize(std::min(got, kMaxFileBytes));
    // Read to the end, the file is as long as what was read (or longer than a data file is).
    if (ask_server) {
        // Reading 7,601 bytes proves the file too long without telling its length; either value
        // chosen is above the limit, so CheckDataFile refuses it.
        info.st_size = static_cast<off_t>(got > kMaxFileBytes ? std::max(size, got) : got);
    }
    opened.image.length = static_cast<std::size_t>(info.st_size);
    opened.image.head = std::move(head);
    opened.existing = ExistingFileOf(info);
    opened.stamp = StampOf(info);
    return Status::Ok();
}

Status CheckDataFile(const std::string& path, std::size_t length) {
    // A length of 0 passes both tests as a file without records. 7,676 bytes pass this one and
    // fail the next, as 101 records.
    if (length % kRecordSize != 0) {
        return NotDataFile(path, Grouped(length) + (length == 1 ? " byte" : " bytes") +
                                     " is not a whole number of " + std::to_string(kRecordSize) +
                                     "-byte records");
    }
    if (length > kMaxFileBytes) {
        return NotDataFile(path, "it holds " + Grouped(length / kRecordSize) +
                                     " records; this program keeps at most " +
                                     std::to_string(kMaxRecords));
    }
    return Status::Ok();
}

std::string DataFileSizeProblem(std::size_t size) {
    return CheckDataFile({}, size).reason();
}

std::string Grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    // Signed, because "42" starts at -1; "100" starts at 0 and gets no leading comma.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return digits;
}
