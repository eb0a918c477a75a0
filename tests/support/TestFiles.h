// What the tests, the fuzz targets, the benchmark and the tools share: records made up and
// written as data files, and private temporary directories.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fs/UniqueFd.h"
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

// Marks all equal to the record's number, so a row of the list shows which record it is.
inline Marks NumberAsMarks(int number) {
    const auto m = static_cast<int16_t>(number);
    return {m, m, m, m, m};
}

// Marks spread over 40 to 100 as a class's would be, different in each subject.
inline Marks SpreadMarks(int number) {
    Marks marks{};
    for (std::size_t m = 0; m < marks.size(); ++m) {
        marks[m] = static_cast<int16_t>(40 + (number * 7 + static_cast<int>(m) * 13) % 61);
    }
    return marks;
}

// `count` records named Pupil1, Pupil2, ..., their marks made by `marks_of` from the number.
inline std::vector<Record> Numbered(int count, Marks (*marks_of)(int) = NumberAsMarks) {
    std::vector<Record> records;
    for (int i = 1; i <= count; ++i) records.push_back({"Pupil" + std::to_string(i), marks_of(i)});
    return records;
}

// Names a spreadsheet or a CSV reader could take for something else: formulas, signs, an at,
// quotes and a comma, the longest name.
inline std::vector<Record> TrickyRecords() {
    return {
        {"Mary Jane", {90, 80, 70, 60, 50}},
        {"=1+2", {1, 2, 3, 4, 5}},
        {"-5", {-5, -5, -5, -5, -5}},
        {"+x", {0, 0, 0, 0, 0}},
        {"@home", {32767, 1, 0, 0, 0}},  // the total wraps
        {"O'Brien, \"Pat\"", {-32768, -1, 0, 0, 0}},
        {"'Tis", {2, 2, 2, 2, 2}},
        {std::string(63, 'n'), {9, 9, 9, 9, 9}},
    };
}

// Writes `bytes` to `path` (mode 0600), making its directory first. False, with *error set, on
// failure.
inline bool WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes,
                      std::string* error) {
    std::error_code made;
    std::filesystem::create_directories(path.parent_path(), made);
    if (made) {
        *error = "mkdir " + path.parent_path().string() + ": " + made.message();
        return false;
    }
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        *error = "create " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = "write " + path.string() + ": " + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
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
