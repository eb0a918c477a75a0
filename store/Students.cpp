#include "store/Students.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string_view>

#include "fs/OpenFile.h"
#include "fs/SaveFile.h"
#include "store/Change.h"
#include "store/DataPath.h"

CStudents theStudents("c:\\scoredex.bin");

namespace {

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

void Append(CStudents::FileImage& image, const CStudent& record) {
    const RecordImage bytes = EncodeRecord(record);
    image.head.insert(image.head.end(), bytes.begin(), bytes.end());
    image.length = image.head.size();
}

std::string Plural(std::size_t n, std::string_view word) {
    return Grouped(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// No data file where `location` points (`read` says why): a new class, unless the folder it
// goes in is missing and no save would make it.
Status Missing(const DataLocation& location, const Status& read) {
    const std::string folder = DirectoryOf(location.path);
    if (!location.drive_dir.empty() && folder == location.drive_dir) {
        // The first save makes the data directory, or says why it cannot.
        return Status::NotFound(location.path);
    }
    if (!read.IsNotFound()) return read;
    struct stat info {};
    Status looked = StatPath(folder, info);
    if (looked.ok()) return Status::NotFound(location.path);
    if (!looked.IsNotFound() && looked.error_number() != ENOTDIR) return looked;
    return Status::Refused({}, location.path, "the folder " + folder + " does not exist");
}

// Why there is nothing to redo after the changes in `names`.
std::string NothingToRedo(const std::vector<VersionName>& names) {
    if (names.empty()) return "nothing to redo: no changes are kept";
    if (names.back().kind == ChangeKind::kRedo) {
        return "nothing to redo: every undo since the last other change is redone";
    }
    return "nothing to redo: the newest change is not an undo";
}

// Whether a version was not kept because the folder can keep none: it refuses links and
// copies alike, as a file system of its own kind does, whoever runs the program.
bool FolderKeepsNoVersions(const Status& not_kept) {
    switch (not_kept.error_number()) {
        case EPERM:
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
        case EXDEV:
        case EMLINK:
            return true;
        default:
            return false;
    }
}

}  // namespace

CStudents::CStudents(const char* filename) : m_fileName{}, m_nMaxStudents(0), m_studList{} {
    const std::size_t length = ::strnlen(filename, kPathSize - 1);
    std::memcpy(m_fileName.data(), filename, length);
    m_fileName[length] = '\0';
}

std::string CStudents::DataPath() const {
    const std::optional<DataLocation> location = MapDataPath(m_fileName.data());
    return location ? location->path : std::string(m_fileName.data());
}

template <typename Compute>
Status CStudents::Apply(VersionOf* version, Compute compute) {
    Change change(*this);
    if (Status located = change.Locate(); !located.ok()) return located;
    if (Status locked = change.Lock(); !locked.ok()) return locked;
    if (Status read = change.Read(); !read.ok()) return read;
    // The versions folder as it is now: its numbers, and whether it may be used at all.
    if (version != nullptr) change.SetVersions(m_versions->Prepare(change.Before()));
    FileImage next;
    if (Status computed = compute(change, next); !computed.ok()) return computed;
    if (Status writable = change.Writable(); !writable.ok()) return writable;
    // The file as it is now becomes the change's version before the rename replaces it.
    std::optional<VersionName> kept;
    Status not_kept = change.versions();
    if (version != nullptr && not_kept.ok()) {
        VersionName name;
        not_kept = m_versions->Keep(version->kind, version->ref, change.Before(), name);
        if (not_kept.ok()) kept = name;
    }
    if (version != nullptr && not_kept.error_number() == EACCES) {
        // One who may change the class but not keep its versions, as a member of a group
        // the class was shared with after its first change: a change that the others could
        // not take back is not made.
        return Status::Refused(not_kept.call(), not_kept.path(),
                               not_kept.reason() +
                                   "; its owner can let the group in: "
                                   "chmod g+rwx " +
                                   m_versions->folder());
    }
    if (Status saved = change.Save(next.head); !saved.ok()) {
        // A version must never stand for a change that did not happen.
        if (kept) m_versions->Discard(*kept);
        return saved;
    }
    Adopt(std::move(next));
    if (kept) {
        if (Status named = m_versions->Publish(); !named.ok()) {
            kept.reset();
            not_kept = named;
        }
    }
    if (Status synced = change.Sync(); !synced.ok()) {
        m_saveFailures.push_back(change.path() +
                                 " was saved, but may not survive a crash: " + synced.ToString());
    }
    if (!change.mode_kept() && !m_toldModes) {
        m_toldModes = true;
        m_saveNotices.push_back("the folder of " + change.path() +
                                " does not keep file modes, so others on its server may read "
                                "the class, whatever its mode says");
    }
    m_lastChangeUndoable = version != nullptr && not_kept.ok();
    if (version != nullptr && !not_kept.ok()) {
        // Its number says that this change was made, so that no other takes it.
        m_versions->NotKept(version->kind, version->ref);
        if (!FolderKeepsNoVersions(not_kept)) {
            m_saveFailures.push_back(
                change.path() + " was saved, but the file before the change " +
                "could not be kept, so this change cannot be undone: " + not_kept.ToString());
        } else if (!m_toldNoVersions) {
            // What the folder cannot do is said once, not at every change.
            m_toldNoVersions = true;
            m_saveNotices.push_back("the folder of " + change.path() +
                                    " keeps no versions: changes here cannot be undone (" +
                                    not_kept.ToString() + ")");
        }
    }
    if (kept) {
        if (const Status pruned = m_versions->Prune(); !pruned.ok()) {
            m_saveFailures.push_back("old versions of " + change.path() +
                                     " could not be removed: " + pruned.ToString());
        }
    }
    return Status::Ok();
}

Status CStudents::AddRecord(const char* name, const Marks& marks) {
    CStudent record{};
    StoreName(record, std::string_view(name, ::strnlen(name, kMaxNameLength)));
    record.marks = marks;
    return AddRecordsAs(std::span(&record, 1), ChangeKind::kAdd);
}

Status CStudents::AddRecords(std::span<const CStudent> records) {
    return AddRecordsAs(records, ChangeKind::kImport);
}

Status CStudents::AddRecordsAs(std::span<const CStudent> records, ChangeKind kind) {
    VersionOf version{kind};
    return Apply(&version, [&](const Change& change, FileImage& next) {
        if (change.ChangedSince(m_seen)) Adopt(*change.current());
        if (records.size() > static_cast<std::size_t>(kMaxRecords - m_nMaxStudents)) {
            return Status::TableFull(change.path(), kMaxRecords);
        }
        next = Image(m_nMaxStudents);
        auto slot = static_cast<std::size_t>(m_nMaxStudents);
        for (const CStudent& record : records) {
            CStudent stored = m_studList[slot++];  // what the slot held behind its name stays
            StoreName(stored, NameOf(record));
            StoreMarks(stored, record.marks);
            Append(next, stored);
        }
        return Status::Ok();
    });
}

Status CStudents::EditRecord(int16_t pos, const char* name, const Marks& marks) {
    if (pos < 0 || pos >= m_nMaxStudents) {
        return Status::Refused({}, DataPath(), "no record at that position");
    }
    VersionOf version{ChangeKind::kEdit};
    return Apply(&version, [&](const Change& change, FileImage& next) {
        if (change.ChangedSince(m_seen)) {
            Adopt(*change.current());
            return Status::ChangedElsewhere(change.path());
        }
        const auto at = static_cast<std::size_t>(pos);
        next = Image(m_nMaxStudents);
        CStudent edited = m_studList[at];
        StoreName(edited, std::string_view(name, ::strnlen(name, kMaxNameLength)));
        StoreMarks(edited, marks);
        const RecordImage bytes = EncodeRecord(edited);
        std::copy(bytes.begin(), bytes.end(),
                  next.head.begin() + static_cast<long>(at * kRecordSize));
        return Status::Ok();
    });
}

Status CStudents::DeleteRecord(int16_t pos) {
    if (pos < 0 || pos >= m_nMaxStudents) {
        return Status::Refused({}, DataPath(), "no record at that position");
    }
    VersionOf version{ChangeKind::kDelete};
    return Apply(&version, [&](const Change& change, FileImage& next) {
        if (change.ChangedSince(m_seen)) {
            Adopt(*change.current());
            return Status::ChangedElsewhere(change.path());
        }
        // The later records move up; the slot behind the new last one keeps its old bytes.
        next = Image(m_nMaxStudents);
        const auto from =
            next.head.begin() + static_cast<long>(pos) * static_cast<long>(kRecordSize);
        next.head.erase(from, from + static_cast<long>(kRecordSize));
        next.length = next.head.size();
        return Status::Ok();
    });
}

Status CStudents::Load() {
    const std::optional<DataLocation> location = MapDataPath(m_fileName.data());
    if (!location) return NoDataDirectory(m_fileName.data());
    std::string file;
    if (Status resolved = ResolveSymlinks(location->path, file); !resolved.ok()) return resolved;
    OpenedFile opened;
    Status read = ReadImage(file, false, opened);
    if (read.IsNotFound() || read.error_number() == ENOTDIR) return Missing(*location, read);
    if (!read.ok()) return read;
    Status checked = CheckDataFile(location->path, opened.image.length);
    Adopt(std::move(opened.image));
    return checked;
}

int16_t CStudents::ReadRecords() {
    const Status loaded = Load();
    return loaded.ok() || loaded.IsNotDataFile() ? m_nMaxStudents : int16_t{0};
}

Status CStudents::Save() {
    return Apply(nullptr, [&](const Change&, FileImage& next) {
        next = Image(m_nMaxStudents);
        return Status::Ok();
    });
}

int16_t CStudents::WriteRecords() {
    return Save().ok() ? m_nMaxStudents : int16_t{0};
}

Status CStudents::TakeBack(const TakeBackRequest& request, std::string& what) {
    what.clear();
    VersionOf version{request.kind};
    return Apply(&version, [&](Change& change, FileImage& next) {
        if (change.ChangedSince(m_seen)) {
            Adopt(*change.current());
            return Status::ChangedElsewhere(change.path());
        }
        if (!change.versions().ok()) return change.versions();
        const std::vector<VersionName>& names = m_versions->names();
        std::optional<TakeBackPlan> plan;
        switch (request.kind) {
            case ChangeKind::kUndo:
                plan = NextUndo(names);
                if (!plan) return Status::NoVersion(change.path(), "nothing to undo");
                version.ref = plan->subject;
                break;
            case ChangeKind::kRedo:
                plan = NextRedo(names);
                if (!plan) return Status::NoVersion(change.path(), NothingToRedo(names));
                version.ref = plan->from;
                break;
            default:
                plan = TakeBackPlan{request.version, request.version};
                version.ref = request.version;
                break;
        }
        const auto named = [&](std::uint32_t number) -> const VersionName* {
            const auto found = std::find_if(names.begin(), names.end(), [&](const VersionName& n) {
                return n.number == number;
            });
            return found == names.end() ? nullptr : &*found;
        };
        const VersionName* from = named(plan->from);
        if (from == nullptr) {
            if (request.kind == ChangeKind::kRestore) {
                return Status::NoVersion(
                    change.path(), "version " + std::to_string(request.version) + " is not kept");
            }
            return Status::NoVersion(change.path(), "version " + std::to_string(plan->from) +
                                                        ", which it needs, is missing");
        }
        if (!from->kept) {
            return Status::NoVersion(change.path(),
                                     NotKeptReason(names, plan->from, request.command));
        }
        // Only the versions this take-back needs are read, each once: the one it puts back,
        // and the two around the change it is about.
        std::deque<std::pair<std::uint32_t, std::vector<unsigned char>>> read;  // stays put
        const auto bytes_of = [&](std::uint32_t number) -> const std::vector<unsigned char>* {
            for (const auto& [n, bytes] : read) {
                if (n == number) return &bytes;
            }
            std::vector<unsigned char> bytes;
            FileLook look;
            if (!m_versions->Read(number, bytes, look).ok()) return nullptr;
            read.emplace_back(number, std::move(bytes));
            return &read.back().second;
        };
        FileLook look;
        if (Status got = m_versions->Read(plan->from, next.head, look); !got.ok()) return got;
        next.length = next.head.size();
        read.emplace_back(plan->from, next.head);
        // A file brought back where none stands is the version's, as it was.
        if (!change.current()) change.BringBackAs(look);

        // The change undone, redone or gone back before, in the words history gives it.
        const auto words = [&](std::uint32_t number) -> std::optional<std::string> {
            const VersionName* name = named(number);
            if (name == nullptr || !name->kept || name->kind == ChangeKind::kUndo ||
                name->kind == ChangeKind::kRedo) {
                return std::nullopt;
            }
            const std::vector<unsigned char>* before = bytes_of(number);
            if (before == nullptr) return std::nullopt;
            const VersionName* after = named(number + 1);
            if (after != nullptr && after->kept) {
                const std::vector<unsigned char>* next_bytes = bytes_of(number + 1);
                if (next_bytes != nullptr) {
                    return DescribeChange(name->kind, name->ref, *before, *next_bytes);
                }
            } else if (after == nullptr && number == names.back().number && change.current()) {
                return DescribeChange(name->kind, name->ref, *before, change.current()->head);
            }
            return DescribeKind(name->kind, name->ref);
        };
        const VersionName* subject = named(plan->subject);
        if (subject != nullptr &&
            (subject->kind == ChangeKind::kUndo || subject->kind == ChangeKind::kRedo)) {
            what = DescribeTakeBack(subject->kind, subject->ref, words(subject->ref));
        } else {
            what = words(plan->subject).value_or("change " + std::to_string(plan->subject));
        }
        return Status::Ok();
    });
}

std::string CStudents::LeftOut() const {
    if (!m_seen) return {};
    const std::size_t records = m_seen->length / kRecordSize;
    const std::size_t rest = m_seen->length % kRecordSize;
    if (records > static_cast<std::size_t>(kMaxRecords)) {
        std::string left = "record " + std::to_string(kMaxRecords + 1);
        if (records > static_cast<std::size_t>(kMaxRecords) + 1) {
            left = "records " + std::to_string(kMaxRecords + 1) + " to " + Grouped(records);
        }
        if (rest != 0) left += " and the " + Plural(rest, "byte") + " after them";
        return left;
    }
    if (rest == 0) return {};
    return "the last " + Plural(rest, "byte");
}

void CStudents::Adopt(FileImage image) {
    const std::size_t records = image.head.size() / kRecordSize;
    for (std::size_t i = 0; i < records; ++i) {
        RecordImage buf{};
        std::memcpy(buf.data(), image.head.data() + i * kRecordSize, kRecordSize);
        m_studList[i] = DecodeRecord(buf);
    }
    m_nMaxStudents = static_cast<int16_t>(records);
    m_seen = std::move(image);
}

CStudents::FileImage CStudents::Image(int16_t count) const {
    FileImage image;
    image.head.reserve(static_cast<std::size_t>(count + 1) * kRecordSize);
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) Append(image, m_studList[i]);
    return image;
}
