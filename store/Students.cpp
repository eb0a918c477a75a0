#include "store/Students.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "store/DataPath.h"
#include "store/FileLock.h"
#include "store/SaveFile.h"
#include "store/SystemError.h"
#include "store/UniqueFd.h"

CStudents theStudents("c:\\scoredex.bin");

namespace {

constexpr std::size_t kMaxFileBytes = static_cast<std::size_t>(kMaxRecords) * kRecordSize;
// Long enough for any other copy's save; short enough that a stuck one is reported soon.
constexpr std::chrono::milliseconds kLockTimeout{2000};
constexpr std::string_view kNoDataDirectory =
    "no data directory: neither XDG_DATA_HOME nor HOME is an absolute path";

// Copies a name and its terminator into a record's field; the bytes behind the terminator
// stay as the slot held them. A longer name is cut so that it always fits.
void StoreName(CStudent& slot, std::string_view name) {
    const std::size_t length = std::min(name.size(), kMaxNameLength);
    std::memcpy(slot.name.data(), name.data(), length);
    slot.name[length] = '\0';
}

void StoreMarks(CStudent& slot, const Marks& marks) {
    slot.marks = marks;
    slot.total = WrappingTotal(marks);
}

// Reads the file's length and its first 100 records' worth of bytes, in one read unless the
// system hands over less. A FIFO or a device is not waited on and not read: only a regular file
// is a data file. With `existing`, the file is opened for writing too where it can be, and then
// `existing` gets what a save must keep of it. On failure errno is the failed call's.
bool ReadImage(const std::string& path, CStudents::FileImage& image, std::string& error,
               std::optional<ExistingFile>* existing = nullptr) {
    constexpr int kFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    UniqueFd fd;
    if (existing != nullptr) {
        existing->reset();
        fd = UniqueFd(::open(path.c_str(), O_RDWR | kFlags));
    }
    const bool writable = fd.valid();
    if (!writable && (existing == nullptr || errno != ENOENT)) {
        fd = UniqueFd(::open(path.c_str(), O_RDONLY | kFlags));
    }
    const auto fail = [&](std::string_view call, int error_number) {
        error = SystemError(call, path, error_number);
        errno = error_number;
        return false;
    };
    if (!fd.valid()) return fail("open", errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail("fstat", errno);
    if (!S_ISREG(info.st_mode)) {
        error = "open " + path + ": not a regular file";
        errno = EINVAL;
        return false;
    }
    const std::size_t wanted = std::min(static_cast<std::size_t>(info.st_size), kMaxFileBytes);
    std::vector<unsigned char> head(wanted);
    std::size_t got = 0;
    while (got < wanted) {
        const ssize_t n = ::read(fd.get(), head.data() + got, wanted - got);
        if (n == 0) break;  // cut short since the fstat
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("read", errno);
        }
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    image.length = static_cast<std::size_t>(info.st_size);
    image.head = std::move(head);
    if (writable) {
        *existing = ExistingFile{info.st_mode & 07777, info.st_uid, info.st_gid, info.st_mtim};
    }
    return true;
}

}  // namespace

// One change in progress: where the data file is, its lock held, and the file as it is now.
class CStudents::Change {
  public:
    explicit Change(CStudents& store) {
        const std::optional<DataLocation> location = MapDataPath(store.m_fileName.data());
        if (!location) {
            path_ = store.m_fileName.data();
            error_ = kNoDataDirectory;
            return;
        }
        path_ = location->path;
        if (!store.m_lock) {
            // Resolved once: the lock and the temporary file go beside the file itself.
            store.m_target = FollowSymlinks(path_);
            store.m_lock.emplace(store.m_target + ".lock");
            store.m_versions.emplace(store.m_target);
        }
        target_ = store.m_target;
        if (!store.m_lock->Acquire(kLockTimeout, error_)) {
            // The data directory is made by the first change, when it is missing.
            if (errno != ENOENT || location->drive_dir.empty()) return;
            if (SaveResult made = MakeDirectories(location->drive_dir); !made.ok) {
                error_ = std::move(made.error);
                return;
            }
            error_.clear();
            if (!store.m_lock->Acquire(kLockTimeout, error_)) return;
        }
        hold_ = LockHold(*store.m_lock);
        FileImage image;
        std::string unreadable;
        if (ReadImage(path_, image, unreadable, &existing_)) {
            current_ = std::move(image);
            inspected_ = existing_.has_value();
        } else {
            inspected_ = (errno == ENOENT);  // no file: a new one is made
        }
    }

    // Located and locked; otherwise error() says why.
    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    // The file as it is now, when it can be read.
    const std::optional<FileImage>& current() const { return current_; }
    // The file can be read and differs from what `seen` says it held.
    bool ChangedSince(const std::optional<FileImage>& seen) const {
        return current_ && (!seen || *seen != *current_);
    }
    // Replaces the file with `bytes`. The check has already looked at a writable file, or found
    // none; anything else is looked at again by the save, which says why it refuses it.
    SaveResult Replace(std::span<const unsigned char> bytes) const {
        return inspected_ ? ReplaceTarget(target_, existing_, bytes) : ReplaceFile(target_, bytes);
    }
    // The file as this change found it, for its version.
    FileBefore Before() const {
        FileBefore before;
        // Only a file that is not there at all makes a change without a file before it.
        before.exists = !inspected_ || existing_.has_value();
        if (current_) {
            before.bytes = current_->head;
            before.whole = current_->head.size() == current_->length;
        }
        if (existing_) {
            before.mode = existing_->mode;
            before.owner = existing_->owner;
            before.group = existing_->group;
            before.modified = existing_->modified;
        }
        return before;
    }

  private:
    std::string path_;                      // the data file
    std::string target_;                    // the file itself, its symlinks followed
    std::string error_;                     // why the change cannot go on; empty when it can
    LockHold hold_;                         // held until the change is done
    std::optional<FileImage> current_;      // the data file now, when it can be read
    std::optional<ExistingFile> existing_;  // what a save keeps of it, when it is writable
    bool inspected_ = false;                // existing_ says all a save needs to know
};

CStudents::CStudents(const char* filename) : m_fileName{}, m_nMaxStudents(0), m_studList{} {
    const std::size_t length = ::strnlen(filename, kPathSize - 1);
    std::memcpy(m_fileName.data(), filename, length);
    m_fileName[length] = '\0';
}

ChangeResult CStudents::AddRecord(const char* name, const Marks& marks) {
    CStudent record{};
    StoreName(record, std::string_view(name, ::strnlen(name, kMaxNameLength)));
    record.marks = marks;
    return AddRecordsAs(std::span(&record, 1), ChangeKind::kAdd);
}

ChangeResult CStudents::AddRecords(std::span<const CStudent> records) {
    return AddRecordsAs(records, ChangeKind::kImport);
}

ChangeResult CStudents::AddRecordsAs(std::span<const CStudent> records, ChangeKind kind) {
    Change change(*this);
    if (!change.ready()) return Failed(change.path(), change.error());
    if (change.ChangedSince(m_seen)) Adopt(*change.current());
    if (records.size() > static_cast<std::size_t>(kMaxRecords - m_nMaxStudents)) {
        m_lastError = "the table is full";
        return ChangeResult::kTableFull;
    }
    const auto before = m_studList;
    const int16_t count = m_nMaxStudents;
    for (const CStudent& record : records) {
        CStudent& slot = m_studList[static_cast<std::size_t>(m_nMaxStudents)];
        StoreName(slot, NameOf(record));
        StoreMarks(slot, record.marks);
        ++m_nMaxStudents;
    }
    return Save(change, before, count, kind);
}

ChangeResult CStudents::EditRecord(int16_t pos, const char* name, const Marks& marks) {
    if (pos < 0 || pos >= m_nMaxStudents) {
        m_lastError = "no record at that position";
        return ChangeResult::kSaveFailed;
    }
    Change change(*this);
    if (!change.ready()) return Failed(change.path(), change.error());
    if (change.ChangedSince(m_seen)) return ChangedElsewhere(change);
    const auto before = m_studList;
    CStudent& slot = m_studList[static_cast<std::size_t>(pos)];
    StoreName(slot, std::string_view(name, ::strnlen(name, kMaxNameLength)));
    StoreMarks(slot, marks);
    return Save(change, before, m_nMaxStudents, ChangeKind::kEdit);
}

ChangeResult CStudents::DeleteRecord(int16_t pos) {
    if (pos < 0 || pos >= m_nMaxStudents) {
        m_lastError = "no record at that position";
        return ChangeResult::kSaveFailed;
    }
    Change change(*this);
    if (!change.ready()) return Failed(change.path(), change.error());
    if (change.ChangedSince(m_seen)) return ChangedElsewhere(change);
    const auto before = m_studList;
    const int16_t count = m_nMaxStudents;
    --m_nMaxStudents;
    for (auto i = static_cast<std::size_t>(pos); i < static_cast<std::size_t>(m_nMaxStudents);
         ++i) {
        m_studList[i] = m_studList[i + 1];
    }
    return Save(change, before, count, ChangeKind::kDelete);
}

int16_t CStudents::ReadRecords() {
    const std::optional<DataLocation> location = MapDataPath(m_fileName.data());
    if (!location) {
        m_lastError = kNoDataDirectory;
        return 0;
    }
    FileImage image;
    if (!ReadImage(location->path, image, m_lastError)) return 0;
    Adopt(std::move(image));
    m_lastError.clear();
    return m_nMaxStudents;
}

int16_t CStudents::WriteRecords() {
    Change change(*this);
    if (!change.ready()) {
        (void)Failed(change.path(), change.error());
        return 0;
    }
    return Save(change, m_studList, m_nMaxStudents, std::nullopt) == ChangeResult::kSaved
               ? m_nMaxStudents
               : int16_t{0};
}

void CStudents::Adopt(FileImage image) {
    const std::size_t records = image.head.size() / kRecordSize;
    for (std::size_t i = 0; i < records; ++i) {
        RecordImage buf{};
        std::memcpy(buf.data(), image.head.data() + i * kRecordSize, kRecordSize);
        m_studList[i] = DecodeRecord(buf);
    }
    m_nMaxStudents = static_cast<int16_t>(records);
    // Another program changed the file since this copy last read or wrote it, and may have
    // kept versions of its own: the numbers this copy counts on are read again.
    if (m_versions && m_seen && *m_seen != image) m_versions->Forget();
    m_seen = std::move(image);
}

ChangeResult CStudents::Save(const Change& change, const std::array<CStudent, kMaxRecords>& table,
                             int16_t count, std::optional<ChangeKind> kind, std::uint32_t ref) {
    FileImage saved;
    saved.head.reserve(static_cast<std::size_t>(m_nMaxStudents) * kRecordSize);
    for (std::size_t i = 0; i < static_cast<std::size_t>(m_nMaxStudents); ++i) {
        const RecordImage image = EncodeRecord(m_studList[i]);
        saved.head.insert(saved.head.end(), image.begin(), image.end());
    }
    saved.length = saved.head.size();
    // The file as it is now becomes the change's version before the rename replaces it.
    std::optional<VersionName> kept;
    Status not_kept;
    if (kind) {
        VersionName name;
        not_kept = m_versions->Keep(*kind, ref, change.Before(), name);
        if (not_kept.ok()) kept = name;
    }
    SaveResult result = change.Replace(saved.head);
    if (!result.ok) {
        // A version must never stand for a change that did not happen.
        if (kept) m_versions->Discard(*kept);
        m_studList = table;
        m_nMaxStudents = count;
        return Failed(change.path(), result.error);
    }
    m_seen = std::move(saved);
    m_lastError.clear();
    if (!result.durable) {
        m_saveFailures.push_back(change.path() +
                                 " was saved, but may not survive a crash: " + result.error);
    }
    if (!not_kept.ok()) {
        m_saveFailures.push_back(
            change.path() + " was saved, but the file before the change " +
            "could not be kept, so this change cannot be undone: " + not_kept.ToString());
    }
    if (kept) {
        if (const Status pruned = m_versions->Prune(); !pruned.ok()) {
            m_saveFailures.push_back("old versions of " + change.path() +
                                     " could not be removed: " + pruned.ToString());
        }
    }
    return ChangeResult::kSaved;
}

ChangeResult CStudents::TakeBack(const TakeBackRequest& request, std::string& what) {
    what.clear();
    Change change(*this);
    if (!change.ready()) return Failed(change.path(), change.error());
    if (change.ChangedSince(m_seen)) return ChangedElsewhere(change);
    VersionListing listing;
    if (const Status listed = ListVersions(m_versions->folder(), listing); !listed.ok()) {
        return Failed(change.path(), listed.ToString());
    }
    const std::vector<VersionName> names = listing.Names();
    std::optional<TakeBackPlan> plan;
    std::uint32_t ref = 0;  // what the version of this change refers to
    switch (request.kind) {
        case ChangeKind::kUndo:
            plan = NextUndo(names);
            if (!plan) return NothingToTakeBack("nothing to undo");
            ref = plan->subject;
            break;
        case ChangeKind::kRedo:
            plan = NextRedo(names);
            if (!plan) return NothingToTakeBack("nothing to redo");
            ref = plan->from;
            break;
        default:
            if (listing.Find(request.version) == nullptr) {
                return NothingToTakeBack("version " + std::to_string(request.version) +
                                         " is not kept");
            }
            plan = TakeBackPlan{request.version, request.version};
            ref = request.version;
            break;
    }
    const VersionFile* version = listing.Find(plan->from);
    if (version == nullptr) {
        return NothingToTakeBack("version " + std::to_string(plan->from) +
                                 ", which it needs, is missing");
    }
    std::vector<unsigned char> bytes;
    if (const Status read = ReadVersion(*version, bytes); !read.ok()) {
        return Failed(change.path(), read.ToString());
    }

    if (request.kind == ChangeKind::kRestore) {
        what = "version " + std::to_string(request.version);
    } else {
        // The change undone or redone, in the words history gives it.
        what = "change " + std::to_string(plan->subject);
        CurrentFile current;
        if (change.current()) {
            current.exists = true;
            current.bytes = change.current()->head;
        }
        std::vector<HistoryEntry> history;
        if (DescribeHistory(listing, current, history).ok()) {
            for (const HistoryEntry& entry : history) {
                if (entry.name.number == plan->subject) what = entry.what;
            }
        }
    }

    const auto table = m_studList;
    const int16_t count = m_nMaxStudents;
    const std::size_t records = bytes.size() / kRecordSize;
    for (std::size_t i = 0; i < records; ++i) {
        RecordImage image{};
        std::memcpy(image.data(), bytes.data() + i * kRecordSize, kRecordSize);
        m_studList[i] = DecodeRecord(image);
    }
    m_nMaxStudents = static_cast<int16_t>(records);
    return Save(change, table, count, request.kind, ref);
}

ChangeResult CStudents::NothingToTakeBack(std::string why) {
    m_lastError = std::move(why);
    return ChangeResult::kNothingToTakeBack;
}

ChangeResult CStudents::Failed(const std::string& path, std::string_view error) {
    m_lastError = error;
    m_saveFailures.push_back("could not save " + path + ": " + m_lastError);
    return ChangeResult::kSaveFailed;
}

ChangeResult CStudents::ChangedElsewhere(const Change& change) {
    Adopt(*change.current());
    m_lastError = change.path() + " was changed by another program since it was listed";
    m_saveFailures.push_back("could not save " + change.path() +
                             ": it was changed by another program since it was listed");
    return ChangeResult::kFileChanged;
}
