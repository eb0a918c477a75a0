/*
 * Holds a class's records as a table in memory and carries out the changes to its data file. Each
 * change goes through Apply, which begins a Change, lets the caller's function build the next file
 * image, commits it and then adopts it as the table. m_seen keeps the image last adopted; CatchUp,
 * which the changes other than Save call first, uses it to notice that the file has changed since.
 * Load fills the table on its own, with no Change around it.
 */
#include "store/Students.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string_view>

#include "fs/OpenFile.h"
#include "fs/SaveFile.h"
#include "store/ChangeWords.h"
#include "store/DataPath.h"
#include "store/Outcome.h"
#include "store/Settings.h"
#include "store/TakeBackPlan.h"

// The constructor's body only copies the path; the table stays empty until Load or a change adopts
// an image.
CStudents theStudents("c:\\scoredex.bin");

namespace {

// Marks and total are set together, so a total the caller passed in is never used.
void StoreMarks(CStudent& slot, const Marks& marks) {
    slot.marks = marks;
    slot.total = WrappingTotal(marks);
}

// Keeps `length` equal to the size of `head`, which marks the image as whole; code that alters
// `head` directly has to do the same.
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
        return NoDataFile(location.path);
    }
    // From Load, the other error that gets here is ENOTDIR: a part of the path is no folder, and
    // the read's own status says so.
    if (!read.IsNotFound()) return read;
    struct stat info {};
    Status looked = StatPath(folder, info);
    if (looked.ok()) return NoDataFile(location.path);
    // A folder that cannot be looked at, as for lack of permission, is not called missing; its own
    // error is returned.
    if (!looked.IsNotFound() && looked.error_number() != ENOTDIR) return looked;
    return Status::Refused({}, location.path, "the folder " + folder + " does not exist");
}

// Why there is nothing to redo after the changes in `names`.
std::string NothingToRedo(const std::vector<VersionName>& names) {
    // The empty list has to be ruled out first, since back() needs an element.
    if (names.empty()) return "nothing to redo: no changes are kept";
    if (names.back().kind == ChangeKind::kRedo) {
        return "nothing to redo: every undo since the last other change is redone";
    }
    return "nothing to redo: the newest change is not an undo";
}

}  // namespace

// A path longer than kPathSize - 1 bytes is cut, which leaves room for the terminator.
CStudents::CStudents(const char* filename) : m_fileName{}, m_nMaxStudents(0), m_studList{} {
    const std::size_t length = ::strnlen(filename, kPathSize - 1);
    std::memcpy(m_fileName.data(), filename, length);
    m_fileName[length] = '\0';
}

// A name that cannot be mapped is returned as it was given, so that a message still has a path to
// show.
std::string CStudents::DataPath() const {
    const std::optional<DataLocation> location = MapDataPath(m_fileName.data());
    return location ? location->path : std::string(m_fileName.data());
}

// Runs `compute` between Begin and Commit. The table and m_seen take the new image only once
// Commit returns ok, so a refused change does not show in memory as if it were made. A `compute`
// that called CatchUp may still have moved the table to the file's present content before it
// failed. `version` is null for a change that passes no version on.
template <typename Compute>
Status CStudents::Apply(VersionOf* version, Compute compute) {
    Change change(m_fileName.data(), m_hold);
    if (Status begun = change.Begin(version); !begun.ok()) return begun;
    FileImage next;
    if (Status computed = compute(change, next); !computed.ok()) {
        change.Abort();
        return computed;
    }
    if (Status committed = change.Commit(version, next.head, m_saveFailures); !committed.ok()) {
        return committed;
    }
    Adopt(std::move(next));
    return Status::Ok();
}

// At most 63 bytes of `name` are looked at, so a longer one is cut. The total stays 0 here,
// because AddRecordsAs works it out.
Status CStudents::AddRecord(const char* name, const Marks& marks) {
    CStudent record{};
    StoreName(record, std::string_view(name, ::strnlen(name, kMaxNameLength)));
    record.marks = marks;
    return AddRecordsAs(std::span(&record, 1), ChangeKind::kAdd);
}

Status CStudents::AddRecords(std::span<const CStudent> records) {
    return AddRecordsAs(records, ChangeKind::kImport);
}

// Appending depends on no position, so records added elsewhere are simply taken up and the new
// ones go behind them, where an edit or a deletion would be refused.
Status CStudents::AddRecordsAs(std::span<const CStudent> records, ChangeKind kind) {
    VersionOf version{kind};
    return Apply(&version, [&](const Change& change, FileImage& next) {
        CatchUp(change);
        // Checked after CatchUp, against the count that now holds, and before anything is
        // appended: a batch that does not fit is refused whole.
        if (records.size() > static_cast<std::size_t>(kMaxRecords - m_nMaxStudents)) {
            return TableFull(change.path(), kMaxRecords);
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

// The plan sees the present records and fills an empty list with the complete new table, so a
// record it does not put there is gone. The span it gets points into m_studList, which Adopt later
// overwrites, so the plan must not keep it.
Status CStudents::ReplaceRecords(ChangeKind kind, const TablePlan& plan) {
    VersionOf version{kind};
    return Apply(&version, [&](const Change& change, FileImage& next) {
        CatchUp(change);
        std::vector<CStudent> records;
        const std::span<const CStudent> now(m_studList.data(),
                                            static_cast<std::size_t>(m_nMaxStudents));
        if (!plan(now, records)) return Status::Refused({}, change.path(), "the plan refused it");
        if (records.size() > static_cast<std::size_t>(kMaxRecords)) {
            return TableFull(change.path(), kMaxRecords);
        }
        // A record the plan left as the file holds it stays so: a total that differs from its
        // marks, or a name that fills its field, as another program wrote them, is no change.
        std::vector<RecordImage> held;
        held.reserve(now.size());
        for (const CStudent& record : now) held.push_back(EncodeRecord(record));
        next = Image(0);
        for (const CStudent& record : records) {
            // All 76 bytes are compared with every held record, so one that only moved still
            // counts as untouched. With marks 10, 20, 30, 40, 50 and a total of 0 in the file, an
            // untouched record keeps the 0; if the plan changes its name, the total becomes 150.
            if (std::find(held.begin(), held.end(), EncodeRecord(record)) != held.end()) {
                Append(next, record);
                continue;
            }
            CStudent stored = record;  // what the record holds behind its name stays
            StoreName(stored, NameOf(record));
            StoreMarks(stored, record.marks);
            Append(next, stored);
        }
        return Status::Ok();
    });
}

Status CStudents::EditRecord(int16_t pos, const char* name, const Marks& marks) {
    // This check stays good inside the function below: if CatchUp replaces the table there, the
    // edit stops before `pos` is used.
    if (pos < 0 || pos >= m_nMaxStudents) {
        return Status::Refused({}, DataPath(), "no record at that position");
    }
    VersionOf version{ChangeKind::kEdit};
    return Apply(&version, [&](const Change& change, FileImage& next) {
        // After a change elsewhere the position may name another student. The table has already
        // been brought up to date by then, so the caller has to choose the record again.
        if (CatchUp(change)) return ChangedElsewhere(change.path());
        const auto at = static_cast<std::size_t>(pos);
        next = Image(m_nMaxStudents);
        CStudent edited = m_studList[at];
        StoreName(edited, std::string_view(name, ::strnlen(name, kMaxNameLength)));
        StoreMarks(edited, marks);
        const RecordImage bytes = EncodeRecord(edited);
        // Overwrites just this record's bytes: position 2 covers bytes 152 to 227.
        std::copy(bytes.begin(), bytes.end(),
                  next.head.begin() + static_cast<long>(at * kRecordSize));
        return Status::Ok();
    });
}

Status CStudents::DeleteRecord(int16_t pos) {
    return DeleteRecords(std::span(&pos, 1));
}

Status CStudents::DeleteRecords(std::span<const int16_t> positions) {
    std::vector<int16_t> doomed(positions.begin(), positions.end());
    std::sort(doomed.begin(), doomed.end());
    // Duplicates have to go, or the second erase would take the neighbour that moved up: 3, 1, 3
    // becomes 1, 3. Sorted, the first and last positions are enough to check the range of them
    // all.
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    if (doomed.empty() || doomed.front() < 0 || doomed.back() >= m_nMaxStudents) {
        return Status::Refused({}, DataPath(), "no record at that position");
    }
    VersionOf version{ChangeKind::kDelete};
    return Apply(&version, [&](const Change& change, FileImage& next) {
        if (CatchUp(change)) return ChangedElsewhere(change.path());
        // The later records move up; the slots behind the new last one keep their old bytes.
        // From the last one back, so that each position still names its record.
        next = Image(m_nMaxStudents);
        for (auto pos = doomed.rbegin(); pos != doomed.rend(); ++pos) {
            const auto from =
                next.head.begin() + static_cast<long>(*pos) * static_cast<long>(kRecordSize);
            next.head.erase(from, from + static_cast<long>(kRecordSize));
        }
        // The erasing shortened `head` only; `length` still has the old size, and LeftOut later
        // counts records by it.
        next.length = next.head.size();
        return Status::Ok();
    });
}

// A failure before Adopt leaves the table and m_seen as they were. The image is adopted even when
// CheckDataFile objects, so the records that were read can be shown along with the complaint.
Status CStudents::Load() {
    DataLocation location;
    std::string file;
    if (Status located = LocateDataFile(m_fileName.data(), location, file); !located.ok()) {
        return located;
    }
    OpenedFile opened;
    Status read = ReadImage(file, false, opened);
    if (read.IsNotFound() || read.error_number() == ENOTDIR) return Missing(location, read);
    if (!read.ok()) return read;
    Status checked = CheckDataFile(location.path, opened.image.length);
    Adopt(std::move(opened.image));
    return checked;
}

// A file that fails the check still gives its count, since Load has adopted its records. 0 can
// mean an empty class or a failed read; Load tells them apart.
int16_t CStudents::ReadRecords() {
    const Status loaded = Load();
    return loaded.ok() || IsNotDataFile(loaded) ? m_nMaxStudents : int16_t{0};
}

// Writes the table as memory holds it: it does not call CatchUp, and it passes no version to Begin
// or Commit.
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
    // `ref` starts at 0 and is filled in by the function below, which runs before Commit gets the
    // version.
    VersionOf version{request.kind, 0, true};
    return Apply(&version, [&](Change& change, FileImage& next) {
        if (CatchUp(change)) return ChangedElsewhere(change.path());
        // Has to come before m_hold.versions is used on the next line.
        if (!change.versions().ok()) return change.versions();
        const std::vector<VersionName>& names = m_hold.versions->names();
        std::optional<TakeBackPlan> plan;
        // `from` is the version whose bytes are put back, `subject` the change that the words
        // describe. Undo and redo work both out from the history; any other kind uses the
        // requested version for both.
        switch (request.kind) {
            case ChangeKind::kUndo:
                plan = NextUndo(names);
                if (!plan) return NoVersion(change.path(), "nothing to undo");
                version.ref = plan->subject;
                break;
            case ChangeKind::kRedo:
                plan = NextRedo(names);
                if (!plan) return NoVersion(change.path(), NothingToRedo(names));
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
                return NoVersion(change.path(),
                                 "version " + std::to_string(request.version) + " is not kept");
            }
            return NoVersion(change.path(), "version " + std::to_string(plan->from) +
                                                ", which it needs, is missing");
        }
        if (!from->kept) {
            return NoVersion(change.path(), NotKeptReason(names, plan->from, request.command));
        }
        // Only the versions this take-back needs are read, each once: the one it puts back,
        // and the two around the change it is about.
        std::deque<std::pair<std::uint32_t, std::vector<unsigned char>>> read;  // stays put
        // The pointers returned here must survive later reads. Adding at the end of a deque leaves
        // its elements in place, where a vector could move them. Null means that the version could
        // not be read.
        const auto bytes_of = [&](std::uint32_t number) -> const std::vector<unsigned char>* {
            for (const auto& [n, bytes] : read) {
                if (n == number) return &bytes;
            }
            std::vector<unsigned char> bytes;
            FileLook look;
            if (!m_hold.versions->Read(number, bytes, look).ok()) return nullptr;
            read.emplace_back(number, std::move(bytes));
            return &read.back().second;
        };
        FileLook look;
        // Failing to read this version ends the take-back, while a failure in bytes_of only gives
        // a null to the wording. The copy put into `read` saves reading it again and leaves
        // next.head for Commit.
        if (Status got = m_hold.versions->Read(plan->from, next.head, look); !got.ok()) return got;
        next.length = next.head.size();
        read.emplace_back(plan->from, next.head);
        // A file brought back where none stands is the version's, as it was.
        if (!change.current()) change.BringBackAs(look);

        // The change undone, redone or gone back before, in the words history gives it.
        std::optional<std::span<const unsigned char>> now;
        if (change.current()) now = change.current()->head;
        // Marks are named as the class calls its subjects, as history names them.
        ClassSettings settings;
        // Settings that cannot be read do not stop the take-back; the words are then made without
        // kept subject names.
        if (!ReadSettings(DataPath(), settings).ok()) settings = ClassSettings{};
        // Without words for the change, the caller gets its number, as in "change 12". `what` is
        // set before Commit, so it can be filled even when the take-back fails.
        what = WordsOfChange(names, plan->subject, bytes_of, now, settings.subjects)
                   .value_or("change " + std::to_string(plan->subject));
        return Status::Ok();
    });
}

// Describes the part of the adopted file that the table has no place for. A file of 765 bytes is
// ten records and a rest of 5, so if ten fit the table the answer is "the last 5 bytes". Empty
// when nothing was adopted yet or nothing is left over.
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

// Returns true when the table was replaced, which callers that work by position take as a reason
// to stop. It relies on current() holding an image whenever ChangedSince says yes.
bool CStudents::CatchUp(const Change& change) {
    if (!change.ChangedSince(m_seen)) return false;
    Adopt(*change.current());
    return true;
}

// `head` must hold no more whole records than m_studList has slots. Bytes after the last whole
// record are not decoded. Slots past the new count keep their old content, which AddRecordsAs
// carries along behind an added name.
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
    // One record more than `count` is reserved, so a single added record needs no new allocation.
    image.head.reserve(static_cast<std::size_t>(count + 1) * kRecordSize);
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) Append(image, m_studList[i]);
    return image;
}
