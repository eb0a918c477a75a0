// Any bytes as the data file. The loader keeps min(size / 76, 100) whole records exactly as the
// file holds them, and says it is no data file exactly when its size is not a whole number of
// records or more than 100 of them; saving what was loaded writes those bytes back, and loading the
// saved file gives the same records again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "store/Outcome.h"
#include "store/Students.h"

namespace {

const std::string& WorkDir() {
    static const testsupport::TempDir dir("scoredex-fuzz-datafile");
    static const std::string path = fuzz::PathOf(dir);
    return path;
}

// The records in use, encoded as the data file holds them.
fuzz::Bytes Images(const CStudents& students) {
    fuzz::Bytes bytes;
    for (std::size_t i = 0; i < static_cast<std::size_t>(students.m_nMaxStudents); ++i) {
        const RecordImage image = EncodeRecord(students.m_studList[i]);
        bytes.insert(bytes.end(), image.begin(), image.end());
    }
    return bytes;
}

bool SameRecord(const CStudent& a, const CStudent& b) {
    return a.name == b.name && a.marks == b.marks && a.total == b.total;
}

// Loads `path` into `students` and checks that it took the expected records, and said whether
// the file is a data file as `data_file` says.
void Load(CStudents& students, const std::string& path, int16_t expected,
          std::span<const unsigned char> expected_bytes, bool data_file) {
    const Status loaded = students.Load();
    if (!(loaded.ok() || IsNotDataFile(loaded)) || students.m_nMaxStudents != expected) {
        fuzz::Fail("loading " + path + " gave " + std::to_string(students.m_nMaxStudents) +
                   " records, expected " + std::to_string(expected) + "; " + loaded.ToString());
    }
    if (loaded.ok() != data_file) {
        fuzz::Fail("loading " + path + ": " +
                   (data_file ? loaded.ToString() : "taken as a data file"));
    }
    const fuzz::Bytes images = Images(students);
    if (!std::equal(images.begin(), images.end(), expected_bytes.begin(), expected_bytes.end())) {
        fuzz::Fail("records loaded from " + path + " differ from the file's bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> input(data, size);
    const std::string input_path = WorkDir() + "/input.bin";
    const std::string saved_path = WorkDir() + "/saved.bin";
    fuzz::WriteFile(input_path, input);

    const std::size_t whole = std::min(size / kRecordSize, static_cast<std::size_t>(kMaxRecords));
    const auto expected = static_cast<int16_t>(whole);
    const std::span<const unsigned char> kept = input.first(whole * kRecordSize);

    // The table starts full of other records, so a load must replace it, not add to it.
    CStudent other{};
    other.name.fill('\x5A');
    other.marks.fill(-1);
    other.total = 7;
    CStudents first(input_path.c_str());
    first.m_studList.fill(other);
    first.m_nMaxStudents = kMaxRecords;
    const bool data_file = size % kRecordSize == 0 && whole * kRecordSize == size;
    Load(first, input_path, expected, kept, data_file);

    CStudents saver(saved_path.c_str());
    saver.m_studList = first.m_studList;
    saver.m_nMaxStudents = first.m_nMaxStudents;
    if (const Status saved = saver.Save(); !saved.ok() || saver.m_nMaxStudents != expected) {
        fuzz::Fail("saving " + std::to_string(expected) + " records failed: " + saved.ToString());
    }
    const std::optional<fuzz::Bytes> saved = fuzz::ReadFile(saved_path);
    if (!saved || !std::equal(saved->begin(), saved->end(), kept.begin(), kept.end())) {
        fuzz::Fail("the saved file is not the first " + std::to_string(kept.size()) +
                   " bytes of the loaded one");
    }

    CStudents again(saved_path.c_str());
    Load(again, saved_path, expected, kept, true);
    for (std::size_t i = 0; i < whole; ++i) {
        if (!SameRecord(first.m_studList[i], again.m_studList[i])) {
            fuzz::Fail("record " + std::to_string(i) + " changed through a save and a load");
        }
    }
    return 0;
}
