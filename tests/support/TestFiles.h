// What the tests, the fuzz targets' neighbours and the benchmarks share: records written as data
// files, and private temporary directories.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "store/Student.h"

namespace testsupport {

struct Record {
    std::string name;  // up to 64 bytes; a 64-byte name gets no terminator
    Marks marks;       // the total is worked out from them
};

// The data file's bytes for `records`, with zeros behind every name.
inline std::vector<unsigned char> Encode(const std::vector<Record>& records) {
    std::vector<unsigned char> bytes;
    for (const Record& record : records) {
        CStudent student{};
        std::memcpy(student.name.data(), record.name.data(),
                    std::min(record.name.size(), kNameSize));
        student.marks = record.marks;
        student.total = WrappingTotal(record.marks);
        const RecordImage image = EncodeRecord(student);
        bytes.insert(bytes.end(), image.begin(), image.end());
    }
    return bytes;
}

// A new directory under `parent`, named from `prefix`, removed with all it holds when this goes.
class TempDir {
  public:
    TempDir(const std::filesystem::path& parent, std::string_view prefix) {
        std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error_ = "mkdtemp " + pattern + ": " + std::strerror(errno);
            return;
        }
        path_ = pattern;
    }
    explicit TempDir(std::string_view prefix)
        : TempDir(std::filesystem::temp_directory_path(), prefix) {}
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir(TempDir&&) = delete;
    TempDir& operator=(TempDir&&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    const std::string& error() const { return error_; }

  private:
    std::filesystem::path path_;  // empty when it could not be made
    std::string error_;           // why it could not be made
};

}  // namespace testsupport
