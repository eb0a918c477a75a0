#include "store/Students.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "store/DataPath.h"
#include "store/SaveFile.h"
#include "store/UniqueFd.h"

CStudents theStudents("c:\\scoredex.bin");

namespace {

// Copies a name and its terminator into a record's field; the bytes behind the terminator
// stay as the slot held them. A longer name is cut so that it always fits.
void StoreName(CStudent& slot, const char* name) {
    const std::size_t length = ::strnlen(name, kMaxNameLength);
    std::memcpy(slot.name.data(), name, length);
    slot.name[length] = '\0';
}

void StoreMarks(CStudent& slot, const Marks& marks) {
    slot.marks = marks;
    slot.total = WrappingTotal(marks);
}

// Reads up to a whole record; fewer bytes mean end of file. -1 is a read error.
ssize_t ReadRecordBytes(int fd, RecordImage& buf) {
    std::size_t got = 0;
    while (got < buf.size()) {
        const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

CStudents::CStudents(const char* filename) : m_fileName{}, m_nMaxStudents(0), m_studList{} {
    const std::size_t length = ::strnlen(filename, kPathSize - 1);
    std::memcpy(m_fileName.data(), filename, length);
    m_fileName[length] = '\0';
}

bool CStudents::AddRecord(const char* name, const Marks& marks) {
    if (m_nMaxStudents < 0 || m_nMaxStudents >= kMaxRecords) {
        m_lastError = "the table is full";
        return false;
    }
    const auto before = m_studList;
    const int16_t count = m_nMaxStudents;
    CStudent& slot = m_studList[static_cast<std::size_t>(count)];
    StoreName(slot, name);
    StoreMarks(slot, marks);
    ++m_nMaxStudents;
    return SaveOrRollBack(before, count);
}

ChangeResult CStudents::AddRecords(std::span<const CStudent> records) {
    if (m_nMaxStudents < 0 ||
        records.size() > static_cast<std::size_t>(kMaxRecords - m_nMaxStudents)) {
        return ChangeResult::kTableFull;
    }
    const auto before = m_studList;
    const int16_t count = m_nMaxStudents;
    for (const CStudent& record : records) {
        CStudent& slot = m_studList[static_cast<std::size_t>(m_nMaxStudents)];
        const std::string name(NameOf(record));
        StoreName(slot, name.c_str());
        StoreMarks(slot, record.marks);
        ++m_nMaxStudents;
    }
    return SaveOrRollBack(before, count) ? ChangeResult::kSaved : ChangeResult::kSaveFailed;
}

bool CStudents::EditRecord(int16_t pos, const char* name, const Marks& marks) {
    if (pos < 0 || pos >= m_nMaxStudents) {
        m_lastError = "no record at that position";
        return false;
    }
    const auto before = m_studList;
    CStudent& slot = m_studList[static_cast<std::size_t>(pos)];
    StoreName(slot, name);
    StoreMarks(slot, marks);
    return SaveOrRollBack(before, m_nMaxStudents);
}

bool CStudents::DeleteRecord(int16_t pos) {
    if (pos < 0 || pos >= m_nMaxStudents) {
        m_lastError = "no record at that position";
        return false;
    }
    const auto before = m_studList;
    const int16_t count = m_nMaxStudents;
    --m_nMaxStudents;
    for (auto i = static_cast<std::size_t>(pos); i < static_cast<std::size_t>(m_nMaxStudents);
         ++i) {
        m_studList[i] = m_studList[i + 1];
    }
    return SaveOrRollBack(before, count);
}

int16_t CStudents::ReadRecords() {
    const std::optional<DataLocation> location = MapDataPath(m_fileName.data());
    if (!location) {
        m_lastError = "no data directory: neither XDG_DATA_HOME nor HOME is an absolute path";
        return 0;
    }
    const UniqueFd fd(::open(location->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        m_lastError = "open " + location->path + ": " + std::strerror(errno);
        return 0;
    }
    // Records are staged, so a read error leaves the table as it was instead of half loaded.
    std::array<CStudent, kMaxRecords> staged{};
    int16_t loaded = 0;
    while (loaded < kMaxRecords) {
        RecordImage buf{};
        const ssize_t got = ReadRecordBytes(fd.get(), buf);
        if (got < 0) {
            m_lastError = "read " + location->path + ": " + std::strerror(errno);
            return 0;
        }
        if (static_cast<std::size_t>(got) < kRecordSize) break;
        staged[static_cast<std::size_t>(loaded)] = DecodeRecord(buf);
        ++loaded;
    }
    std::copy_n(staged.begin(), loaded, m_studList.begin());
    m_nMaxStudents = loaded;
    return loaded;
}

int16_t CStudents::WriteRecords() {
    return Save() ? m_nMaxStudents : int16_t{0};
}

bool CStudents::Save() {
    const std::optional<DataLocation> location = MapDataPath(m_fileName.data());
    if (!location) {
        m_lastError = "no data directory: neither XDG_DATA_HOME nor HOME is an absolute path";
        return false;
    }
    if (!location->drive_dir.empty()) {
        if (SaveResult made = MakeDirectories(location->drive_dir); !made.ok) {
            m_lastError = made.error;
            return false;
        }
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(m_nMaxStudents) * kRecordSize);
    for (std::size_t i = 0; i < static_cast<std::size_t>(m_nMaxStudents); ++i) {
        const RecordImage image = EncodeRecord(m_studList[i]);
        bytes.insert(bytes.end(), image.begin(), image.end());
    }
    SaveResult saved = ReplaceFile(location->path, bytes);
    if (!saved.ok) {
        m_lastError = std::move(saved.error);
        return false;
    }
    m_lastError.clear();
    return true;
}

bool CStudents::SaveOrRollBack(const std::array<CStudent, kMaxRecords>& table, int16_t count) {
    if (Save()) return true;
    m_studList = table;
    m_nMaxStudents = count;
    return false;
}
