#include "store/Versions.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fs/OpenFile.h"
#include "fs/SaveFile.h"
#include "store/Change.h"
#include "store/DataPath.h"
#include "store/Student.h"
#include "store/Students.h"

namespace {

constexpr std::size_t kNumberDigits = 6;  // at least; more once a number needs them
// Nine digits reach 999999999, which fits in 32 bits, so the sum in TakeNumber cannot overflow.
constexpr std::size_t kMaxNumberDigits = 9;
// Stands in for the data file's mode while there is none; VersionsFolderMode makes 0700 of it for
// the folder.
constexpr mode_t kNewFileMode = 0600;
constexpr std::string_view kNotKeptSuffix = "-not-kept";
// 100 records of 76 bytes, 7600 in all: the limit given to the reads of a version.
constexpr std::size_t kMaxFileBytes = static_cast<std::size_t>(kMaxRecords) * kRecordSize;
// Numbers tried past ones that a copy not under the lock took meanwhile.
constexpr int kMaxNumberTries = 8;

struct KindWord {
    ChangeKind kind;
    std::string_view word;
    bool has_ref;  // the name goes on with the number the change refers to
};
// The words are part of the file names on disk. Changing one would make ParseVersionName reject
// the versions already kept under it.
constexpr std::array<KindWord, 7> kKindWords = {{
    {ChangeKind::kAdd, "add", false},
    {ChangeKind::kEdit, "edit", false},
    {ChangeKind::kDelete, "delete", false},
    {ChangeKind::kImport, "import", false},
    {ChangeKind::kRestore, "restore", true},
    {ChangeKind::kUndo, "undo", true},
    {ChangeKind::kRedo, "redo", true},
}};

// A kind without a row would be named "add", so a new ChangeKind needs its row in the table above.
const KindWord& WordOf(ChangeKind kind) {
    for (const KindWord& word : kKindWords) {
        if (word.kind == kind) return word;
    }
    return kKindWords[0];
}

// Whether a link that failed with `error` was refused by the folder, where a copy may still be
// kept; not for a name that is there, a folder gone, or what stops a copy as well.
bool LinkRefused(int error) {
    switch (error) {
        case EEXIST:
        case ENOENT:
        case ENOSPC:
        case EDQUOT:
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case EIO:
        case EROFS:
            return false;
        default:
            return true;
    }
}

bool HasRef(ChangeKind kind) {
    return WordOf(kind).has_ref;
}

std::string Number(std::uint32_t number) {
    // A 32-bit number has at most 10 digits, so it fits with its terminator. 42 becomes "000042";
    // 1234567 keeps its seven digits.
    std::array<char, 16> text{};
    (void)std::snprintf(text.data(), text.size(), "%06u", number);
    return text.data();
}

// Takes a number of 6 to 9 digits off the front of `text`; 0 is none.
std::optional<std::uint32_t> TakeNumber(std::string_view& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // A run of digits that is too long is refused whole, not cut. From "000012-add" the number 12
    // is taken and "-add" is left in `text`.
    if (digits < kNumberDigits || digits > kMaxNumberDigits) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    text.remove_prefix(digits);
    // Versions are numbered from 1, and a ref of 0 stands for no reference, so a written zero is
    // no number.
    if (value == 0) return std::nullopt;
    return value;
}

std::string Records(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

std::size_t RecordCount(std::span<const unsigned char> bytes) {
    return bytes.size() / kRecordSize;
}

CStudent RecordAt(std::span<const unsigned char> bytes, std::size_t index) {
    RecordImage image{};
    // `index` must be below RecordCount(bytes); nothing here checks it.
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(index * kRecordSize), kRecordSize,
                image.begin());
    return DecodeRecord(image);
}

std::string NameAt(std::span<const unsigned char> bytes, std::size_t index) {
    return std::string(NameOf(RecordAt(bytes, index)));
}

// The first position where the two files' records differ, up to the shorter one's end.
std::size_t FirstDifference(std::span<const unsigned char> before,
                            std::span<const unsigned char> after) {
    // When one file is the start of the other, the result is the shorter one's count. Deleting B
    // from A B C leaves A C, which differs at index 1; deleting C differs nowhere in common and
    // gives 2. Both are the deleted record's place in the longer file.
    const std::size_t common = std::min(RecordCount(before), RecordCount(after));
    for (std::size_t i = 0; i < common; ++i) {
        const auto a = before.subspan(i * kRecordSize, kRecordSize);
        const auto b = after.subspan(i * kRecordSize, kRecordSize);
        // Compares the raw bytes, so a difference behind a name's terminator counts as well.
        if (!std::equal(a.begin(), a.end(), b.begin())) return i;
    }
    return common;
}

// The undo and redo stacks that the changes in `names` leave. A done entry is a change that
// an undo may take back; an undone entry an undo that a redo may take back.
struct Stacks {
    std::vector<TakeBackPlan> done;
    std::vector<TakeBackPlan> undone;
};

// Expects the names in number order. Add 1 and edit 2 put two entries on `done`. Undo 3 with ref 2
// takes edit 2 off and puts {from 3, subject 2} on `undone`. Redo 4 with ref 3 finds that entry,
// removes it and puts {from 4, subject 2} on `done`, so the next undo puts back version 4 and is
// still about change 2.
Stacks Replay(std::span<const VersionName> names) {
    Stacks stacks;
    for (const VersionName& name : names) {
        switch (name.kind) {
            case ChangeKind::kUndo: {
                // The change undone is the newest one done; a version pruned or lost may leave
                // it out, and then there is nothing to take off.
                const auto undone =
                    std::find_if(stacks.done.rbegin(), stacks.done.rend(),
                                 [&](const TakeBackPlan& p) { return p.subject == name.ref; });
                // The search runs backwards to find the newest match. A reverse iterator's base
                // points one element further on, so next() is needed to erase the element that was
                // found.
                if (undone != stacks.done.rend()) stacks.done.erase(std::next(undone).base());
                // Version N holds the file before the undo: the change undone, as it was made.
                stacks.undone.push_back({name.number, name.ref});
                break;
            }
            case ChangeKind::kRedo: {
                const auto redone =
                    std::find_if(stacks.undone.rbegin(), stacks.undone.rend(),
                                 [&](const TakeBackPlan& p) { return p.from == name.ref; });
                // If the undo it refers to is no longer listed, the redo stands as a change of its
                // own.
                std::uint32_t subject = name.number;
                if (redone != stacks.undone.rend()) {
                    subject = redone->subject;
                    stacks.undone.erase(std::next(redone).base());
                }
                // Undoing the redo puts back the file before it, which the undo had made.
                stacks.done.push_back({name.number, subject});
                break;
            }
            default:
                // Any other change starts a new line of changes: nothing is left to redo.
                stacks.done.push_back({name.number, name.number});
                stacks.undone.clear();
                break;
        }
    }
    return stacks;
}

}  // namespace

std::string FormatVersionName(const VersionName& name) {
    const KindWord& word = WordOf(name.kind);
    std::string text = Number(name.number);
    text += '-';
    text += word.word;
    // Gives names such as "000012-add" and "000013-undo-000012". ParseVersionName formats what it
    // has read and compares, so a change of format here also changes which names are accepted.
    if (word.has_ref) {
        text += '-';
        text += Number(name.ref);
    }
    if (!name.kept) text += kNotKeptSuffix;
    return text;
}

std::optional<VersionName> ParseVersionName(std::string_view text) {
    // Kept for the comparison at the end: "0000012-add" reads as number 12 but would be written
    // "000012-add", so it is refused.
    const std::string_view whole = text;
    VersionName name;
    // The suffix has to go first, because a word without a reference must end exactly where the
    // text ends.
    if (text.ends_with(kNotKeptSuffix)) {
        name.kept = false;
        text.remove_suffix(kNotKeptSuffix.size());
    }
    const std::optional<std::uint32_t> number = TakeNumber(text);
    if (!number || text.empty() || text.front() != '-') return std::nullopt;
    text.remove_prefix(1);
    name.number = *number;
    const auto word = std::find_if(kKindWords.begin(), kKindWords.end(), [&](const KindWord& w) {
        if (!text.starts_with(w.word)) return false;
        // A kind that refers to a number goes on with "-" and the number; the others end.
        if (!w.has_ref) return text.size() == w.word.size();
        return text.size() > w.word.size() && text[w.word.size()] == '-';
    });
    // Requiring the end or a "-" right after the word refuses names such as "000012-added" and
    // "000012-undo".
    if (word == kKindWords.end()) return std::nullopt;
    name.kind = word->kind;
    text.remove_prefix(word->word.size());
    if (word->has_ref) {
        text.remove_prefix(1);
        const std::optional<std::uint32_t> ref = TakeNumber(text);
        if (!ref || !text.empty()) return std::nullopt;
        name.ref = *ref;
    }
    // One name for one version: no extra leading zeros, nothing behind.
    if (FormatVersionName(name) != whole) return std::nullopt;
    return name;
}

bool IsPartialVersion(std::string_view text) {
    if (!text.ends_with(kPartialSuffix)) return false;
    text.remove_suffix(kPartialSuffix.size());
    const std::optional<VersionName> name = ParseVersionName(text);
    // Copy writes partial files for versions being kept; an entry marked as not kept is written
    // straight under its own name and has no partial form.
    return name && name->kept;
}

std::optional<VersionName> PendingVersion(std::string_view text) {
    if (!text.ends_with(kPendingSuffix)) return std::nullopt;
    text.remove_suffix(kPendingSuffix.size());
    std::optional<VersionName> name = ParseVersionName(text);
    // Keep gives this suffix to the version of a file that did not exist before the change. The
    // result is the name without it, ready for the rename.
    if (!name || !name->kept) return std::nullopt;
    return name;
}

std::string VersionsFolderOf(const std::string& target) {
    // `target` should be the path with its symlinks followed, so that links to one data file lead
    // to one folder.
    return target + ".versions";
}

mode_t VersionsFolderMode(mode_t file_mode) {
    // A directory needs search permission where a file needs read, so each read bit brings its
    // execute bit along: 0640 becomes 0750 and 0600 becomes 0700.
    const mode_t read_write = file_mode & 0666;
    return read_write | ((read_write & 0444) >> 2);
}

std::string TrustProblem(const struct stat& info, const DataFileOwner& data,
                         const std::string& what) {
    // A group match counts only when the group may write the data file itself. The caller may
    // leave data.user unset until the other owners fail to match.
    const bool owner_trusted = info.st_uid == 0 || info.st_uid == data.owner ||
                               info.st_uid == data.user ||
                               (info.st_gid == data.group && (data.mode & S_IWGRP) != 0);
    if (!owner_trusted) return what + " belongs to another user";
    // A folder or version that anyone may write is accepted only where the data file has the same
    // permission. An empty result means that no problem was found.
    if ((info.st_mode & S_IWOTH) != 0 && (data.mode & S_IWOTH) == 0) {
        return what + " may be written by any user";
    }
    return {};
}

Newest NewestVersion(const FileStamp& version, const FileStamp& data_file) {
    if (!data_file.exists) return Newest::kFinished;
    if (version.device == data_file.device && version.inode == data_file.inode) {
        return Newest::kUnfinished;
    }
    // A copy carries the time of the file it was made of; the file a change writes has a time
    // of its own, so that only a change within the same tick of the clock that wrote the same
    // bytes could look like one that did not complete.
    if (version.size != data_file.size) return Newest::kFinished;
    if (version.modified.tv_sec == data_file.modified.tv_sec &&
        version.modified.tv_nsec == data_file.modified.tv_nsec) {
        return Newest::kCompareBytes;
    }
    // A folder that does not keep the time a copy is given (SMB gives a file the time of its
    // rename) leaves the copy newer than the file it was made of; the file that a change
    // completes is always newer than the change's version.
    const bool newer = version.modified.tv_sec != data_file.modified.tv_sec
                           ? version.modified.tv_sec > data_file.modified.tv_sec
                           : version.modified.tv_nsec > data_file.modified.tv_nsec;
    if (newer) return Newest::kCompareBytes;
    return Newest::kFinished;
}

std::optional<TakeBackPlan> NextUndo(std::span<const VersionName> names) {
    const Stacks stacks = Replay(names);
    if (stacks.done.empty()) return std::nullopt;
    // After add 1, edit 2 and undo 3 of edit 2, the top entry is {1, 1}, so a second undo goes on
    // to the add and does not undo the undo.
    return stacks.done.back();
}

std::optional<TakeBackPlan> NextRedo(std::span<const VersionName> names) {
    const Stacks stacks = Replay(names);
    if (stacks.undone.empty()) return std::nullopt;
    // The newest undo is redone first. An ordinary change after it has emptied this stack in
    // Replay, which leaves nothing to redo.
    return stacks.undone.back();
}

// Tells a change by comparing the file before and after it. When the record counts do not fit the
// kind, general words are used, so that no wrong record is named.
std::string DescribeChange(ChangeKind kind, std::uint32_t ref,
                           std::span<const unsigned char> before,
                           std::span<const unsigned char> after) {
    const std::size_t was = RecordCount(before);
    const std::size_t now = RecordCount(after);
    const std::size_t at = FirstDifference(before, after);
    switch (kind) {
        case ChangeKind::kAdd:
            if (now == was + 1) return "added " + NameAt(after, now - 1);
            return "added a record";
        case ChangeKind::kEdit: {
            // `at` equals `now` when no record differs. The test also keeps RecordAt below from
            // reading past the last record.
            if (now != was || at == now) return "edited a record";
            const CStudent was_record = RecordAt(before, at);
            const CStudent now_record = RecordAt(after, at);
            const std::string name(NameOf(now_record));
            const std::string old_name(NameOf(was_record));
            // Positions are shown counting from 1. Just the first record that differs is
            // described, which suits an edit of one record.
            std::string text = "edited " + std::to_string(at + 1) + " " + name;
            if (old_name != name) text += " (was " + old_name + ")";
            // Each mark that changed, as "Sub1 78 -> 8".
            std::string marks;
            // The total is left out, as it follows from the marks. With two marks changed the text
            // ends in ": Sub1 78 -> 8, Sub4 50 -> 60".
            for (std::size_t m = 0; m < kSubjectCount; ++m) {
                if (was_record.marks[m] == now_record.marks[m]) continue;
                marks += (marks.empty() ? ": Sub" : ", Sub") + std::to_string(m + 1) + " " +
                         std::to_string(was_record.marks[m]) + " -> " +
                         std::to_string(now_record.marks[m]);
            }
            return text + marks;
        }
        case ChangeKind::kDelete:
            if (now + 1 != was) return "deleted a record";
            // The name comes from the file before, since the one after no longer has the record.
            return "deleted " + std::to_string(at + 1) + " " + NameAt(before, at);
        case ChangeKind::kImport:
            // The counts are unsigned: without this test a smaller `now` would turn the difference
            // into a huge number.
            if (now < was) return "imported records";
            return "imported " + Records(now - was);
        case ChangeKind::kRestore:
        case ChangeKind::kUndo:
        case ChangeKind::kRedo:
            break;
    }
    return DescribeKind(kind, ref);
}

std::string DescribeTakeBack(ChangeKind kind, std::uint32_t subject,
                             const std::optional<std::string>& subject_description) {
    const std::string verb = kind == ChangeKind::kRedo ? "redid" : "undid";
    if (subject_description) return verb + " \"" + *subject_description + "\"";
    return verb + " change " + std::to_string(subject);
}

std::string NotKeptReason(std::span<const VersionName> names, std::uint32_t from,
                          const std::string& command) {
    std::string reason = "change " + std::to_string(from) +
                         " was saved without its version, so it "
                         "cannot be undone";
    // Searches backwards for the nearest kept version below `from`. If 7 and 6 were not kept but 5
    // was, the advice is to restore 5, which takes changes 5 and 6 back along with 7. With none
    // kept, the advice is left out.
    const auto before = std::find_if(names.rbegin(), names.rend(), [&](const VersionName& n) {
        return n.number < from && n.kept;
    });
    if (before != names.rend()) {
        const std::string number = std::to_string(before->number);
        reason += "; this puts back the file as it was before change " + number + ": " + command +
                  " restore " + number;
    }
    return reason;
}

std::string DescribeKind(ChangeKind kind, std::uint32_t ref) {
    switch (kind) {
        case ChangeKind::kAdd:
            return "added a record";
        case ChangeKind::kEdit:
            return "edited a record";
        case ChangeKind::kDelete:
            return "deleted a record";
        case ChangeKind::kImport:
            return "imported records";
        case ChangeKind::kRestore:
            return "restored version " + std::to_string(ref);
        case ChangeKind::kUndo:
        case ChangeKind::kRedo:
            break;
    }
    // An undo or a redo is told by its reference number alone, as there are no contents here to
    // describe it with.
    return DescribeTakeBack(kind, ref, std::nullopt);
}

Status DescribeHistory(const VersionListing& listing, const CurrentFile& current,
                       std::vector<HistoryEntry>& history) {
    history.clear();
    // `usable` and `contents` run in parallel: index i in one belongs to index i in the other. An
    // entry without a kept version gets empty bytes so that the two stay aligned.
    std::vector<const VersionFile*> usable;
    std::vector<std::vector<unsigned char>> contents;
    for (const VersionFile& version : listing.versions) {
        // ReadHistory has already put these into its skipped list, so they are passed over
        // silently.
        if (!version.problem.empty()) continue;
        std::vector<unsigned char> bytes;
        if (version.name.kept) {
            if (Status read = ReadVersion(version, bytes); !read.ok()) {
                // Changed or removed (by a prune, say) since the folder was read.
                if (read.IsNotDataFile() || read.IsNotFound()) continue;
                return read;
            }
        }
        usable.push_back(&version);
        contents.push_back(std::move(bytes));
    }
    // The words of each change that an undo or a redo may be about, and what each undo undid.
    std::vector<std::pair<std::uint32_t, std::string>> said;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> undid;
    const auto said_of = [&](std::uint32_t number) -> std::optional<std::string> {
        for (const auto& [n, what] : said) {
            if (n == number) return what;
        }
        return std::nullopt;
    };
    // The entries come in number order, so the words of a change are stored before an undo or a
    // redo asks for them.
    for (std::size_t i = 0; i < usable.size(); ++i) {
        const VersionName& name = usable[i]->name;
        HistoryEntry entry;
        entry.name = name;
        if (name.kept) entry.records_before = RecordCount(contents[i]);
        std::optional<std::span<const unsigned char>> after;
        if (i + 1 < usable.size()) {
            // Only the very next version holds the file this change made.
            if (usable[i + 1]->name.number == name.number + 1) {
                // A kept version carries the time its contents were written, so the time of
                // version N + 1 is the time of change N.
                entry.when = usable[i + 1]->modified;
                if (usable[i + 1]->name.kept) {
                    // A view into `contents`, which no longer grows in this loop, so it stays
                    // valid.
                    after = contents[i + 1];
                    entry.records_after = RecordCount(contents[i + 1]);
                }
            }
        } else if (current.exists && name.number == listing.versions.back().name.number) {
            // Reached only for the newest version in the listing. If that one could not be used,
            // the last usable entry is an older change, and the current file is not what it made.
            after = current.bytes;
            entry.records_after = RecordCount(current.bytes);
            entry.when = current.modified;
        }
        if (!name.kept) after.reset();  // nothing to compare it with
        switch (name.kind) {
            case ChangeKind::kUndo:
                entry.what = DescribeTakeBack(name.kind, name.ref, said_of(name.ref));
                undid.emplace_back(name.number, name.ref);
                break;
            case ChangeKind::kRedo: {
                // A redo refers to the undo and the undo to the change, so two steps lead to the
                // words: redo 4 finds undo 3, which finds change 2.
                const auto undo = std::find_if(undid.begin(), undid.end(),
                                               [&](const auto& u) { return u.first == name.ref; });
                if (undo == undid.end()) {
                    entry.what = DescribeTakeBack(name.kind, name.ref, std::nullopt);
                } else {
                    entry.what = DescribeTakeBack(name.kind, undo->second, said_of(undo->second));
                }
                break;
            }
            default:
                entry.what = after ? DescribeChange(name.kind, name.ref, contents[i], *after)
                                   : DescribeKind(name.kind, name.ref);
                said.emplace_back(name.number, entry.what);
                break;
        }
        if (!name.kept) entry.what += " (" + std::string(kNotKeptWords) + ")";
        history.push_back(std::move(entry));
    }
    return Status::Ok();
}

std::vector<VersionName> VersionListing::Names() const {
    std::vector<VersionName> names;
    names.reserve(versions.size());
    for (const VersionFile& version : versions) names.push_back(version.name);
    return names;
}

const VersionFile* VersionListing::Find(std::uint32_t number) const {
    const auto found = std::find_if(versions.begin(), versions.end(),
                                    [&](const VersionFile& v) { return v.name.number == number; });
    // The pointer leads into `versions` and is good until that vector changes.
    return found == versions.end() ? nullptr : &*found;
}

std::string DataFileSizeProblem(std::size_t size) {
    // An accepted size has an empty reason, which the callers take to mean no problem.
    return CheckDataFile({}, size).reason();
}

Status ListVersions(const std::string& folder, VersionListing& listing) {
    listing = VersionListing{};
    Folder dir;
    if (Status opened = Folder::Open(folder, dir); !opened.ok()) {
        return opened.IsNotFound() ? Status::Ok() : opened;
    }
    listing.exists = true;
    std::vector<std::string> names;
    if (Status read = dir.List(names); !read.ok()) return read;
    std::sort(names.begin(), names.end());
    for (const std::string& file : names) {
        const std::string path = std::string(folder).append("/").append(file);
        if (IsPartialVersion(file)) continue;  // a copy being made, or left by a killed one
        const std::optional<VersionName> pending = PendingVersion(file);
        const std::optional<VersionName> name = pending ? pending : ParseVersionName(file);
        if (!name) {
            listing.skipped.push_back("'" + file + "' is no version of this program");
            continue;
        }
        struct stat info {};
        if (Status looked = dir.Stat(file, info); !looked.ok()) {
            if (looked.IsNotFound()) continue;  // removed while the folder was read
            return looked;
        }
        if (!S_ISREG(info.st_mode)) {
            listing.skipped.push_back("'" + file + "' is not a regular file");
            continue;
        }
        VersionFile version;
        version.name = *name;
        version.path = path;
        version.size = static_cast<std::size_t>(info.st_size);
        version.modified = info.st_mtim;
        version.stamp = {true, info.st_dev, info.st_ino, version.size, info.st_mtim};
        version.pending = pending.has_value();
        version.problem = name->kept ? DataFileSizeProblem(version.size) : std::string();
        listing.versions.push_back(std::move(version));
    }
    std::stable_sort(
        listing.versions.begin(), listing.versions.end(),
        [](const VersionFile& a, const VersionFile& b) { return a.name.number < b.name.number; });
    // Two names with one number: the first in name order stands.
    const auto twin = [](const VersionFile& a, const VersionFile& b) {
        return a.name.number == b.name.number;
    };
    for (auto it = std::adjacent_find(listing.versions.begin(), listing.versions.end(), twin);
         it != listing.versions.end(); it = std::adjacent_find(it, listing.versions.end(), twin)) {
        // Named by their files, which differ where their names do not: a pending version
        // and the one it became.
        const auto file_of = [](const VersionFile& v) {
            return v.path.substr(v.path.rfind('/') + 1);
        };
        listing.skipped.push_back("'" + file_of(*std::next(it)) + "' has the number of '" +
                                  file_of(*it) + "'");
        listing.versions.erase(std::next(it));
    }
    for (std::size_t i = 1; i < listing.versions.size(); ++i) {
        const std::uint32_t from = listing.versions[i - 1].name.number + 1;
        const std::uint32_t to = listing.versions[i].name.number - 1;
        if (from == to)
            listing.skipped.push_back("version " + std::to_string(from) + " is missing");
        if (from < to) {
            listing.skipped.push_back("versions " + std::to_string(from) + " to " +
                                      std::to_string(to) + " are missing");
        }
    }
    return Status::Ok();
}

Status ReadVersion(const VersionFile& version, std::vector<unsigned char>& bytes) {
    struct stat info {};
    if (Status read = ReadFileAt(version.path, kMaxFileBytes, bytes, info); !read.ok()) return read;
    // Judged by the size the system reports, because the read is given a limit of 7600 bytes and
    // `bytes` alone could hide a longer file. The file may also have changed since it was listed.
    const auto size = static_cast<std::size_t>(info.st_size);
    if (std::string problem = DataFileSizeProblem(size); !problem.empty()) {
        bytes.clear();
        return Status::NotDataFile(version.path, std::move(problem));
    }
    return Status::Ok();
}

Status FindHistory(const std::string& data_file) {
    std::string target;
    if (Status resolved = ResolveSymlinks(data_file, target); !resolved.ok()) return resolved;
    struct stat info {};
    // The versions folder counts by itself: a data file that is gone can still have a history to
    // restore from.
    for (const std::string& path : {target, VersionsFolderOf(target)}) {
        const Status there = StatPath(path, info);
        if (!there.IsNotFound()) return Status::Ok();  // there, or said by what follows
    }
    return Status::NotFound(data_file);
}

Status ReadHistory(const std::string& data_file, History& history) {
    history = History{};
    std::string target;
    if (Status resolved = ResolveSymlinks(data_file, target); !resolved.ok()) return resolved;
    history.folder = VersionsFolderOf(target);
    CurrentFile current;
    // Two separate facts: `file_there` says that something stands at the path, current.exists that
    // its records can be compared with a version.
    bool file_there = false;
    OpenedFile opened;
    if (Status read = ReadImage(target, false, opened); read.ok()) {
        file_there = true;
        // Set for a file of the wrong size as well, since telling an unfinished change by its
        // inode does not depend on the contents.
        current.stamp = opened.stamp;
        current.modified = opened.stamp.modified;
        // Only the records a change would keep are compared; a file that is no data file
        // leaves the newest change told by its kind.
        if (DataFileSizeProblem(opened.image.length).empty()) {
            current.exists = true;
            current.bytes = std::move(opened.image.head);
        }
    } else if (!read.IsNotFound()) {
        // Something that is no regular file stands there: the versions are still listed.
        if (!read.IsRefused() || read.call() != "open") return read;
        file_there = true;
    }
    VersionListing listing;
    if (Status listed = ListVersions(history.folder, listing); !listed.ok()) return listed;
    // Not found needs both to be missing; versions without a data file still make a history.
    if (!listing.exists && !file_there) return Status::NotFound(data_file);
    // A change that did not complete, or that another copy is making now, is none yet: one
    // that makes the file, until the file is there.
    if (!file_there) {
        std::erase_if(listing.versions, [](const VersionFile& v) { return v.pending; });
    }
    if (!listing.versions.empty() && listing.versions.back().name.kept &&
        !listing.versions.back().pending) {
        const VersionFile& newest = listing.versions.back();
        Newest verdict = NewestVersion(newest.stamp, current.stamp);
        if (verdict == Newest::kCompareBytes) {
            std::vector<unsigned char> bytes;
            // A version that cannot be read counts as finished, so it stays in the listing.
            verdict = ReadVersion(newest, bytes).ok() && bytes == current.bytes
                          ? Newest::kUnfinished
                          : Newest::kFinished;
        }
        // Goes from the listing alone. The file stays on disk, and the next change's Prepare
        // decides about it under the lock.
        if (verdict == Newest::kUnfinished) listing.versions.pop_back();
    }
    history.skipped = listing.skipped;
    for (const VersionFile& version : listing.versions) {
        if (!version.problem.empty()) {
            history.skipped.push_back("'" + FormatVersionName(version.name) +
                                      "': " + version.problem);
        }
    }
    return DescribeHistory(listing, current, history.entries);
}

VersionKeeper::VersionKeeper(std::string target)
    : target_(std::move(target)), folder_(VersionsFolderOf(target_)) {}

uid_t VersionKeeper::User() {
    // Asked once and remembered for later calls.
    if (!user_) user_ = EffectiveUser();
    return *user_;
}

DataFileOwner VersionKeeper::OwnerOf(const FileBefore& before) {
    DataFileOwner owner;
    owner.user = static_cast<uid_t>(-1);  // asked of the system only where it counts
    if (before.exists) {
        owner.owner = before.owner;
        owner.group = before.group;
        owner.mode = before.mode;
        return owner;
    }
    // Without a data file, the folder that holds it stands in for its owner.
    struct stat parent {};
    // Holds as the owner when the parent folder cannot be looked at either.
    owner.owner = User();
    if (StatPath(DirectoryOf(target_), parent).ok()) {
        owner.owner = parent.st_uid;
        owner.group = parent.st_gid;
    }
    return owner;
}

Status VersionKeeper::Open(const FileBefore& before, bool make) {
    const mode_t mode = VersionsFolderMode(before.exists ? before.mode : kNewFileMode);
    Status opened = Folder::Open(folder_, dir_);
    // Prepare passes false, because a change that is refused later should leave no folder behind;
    // Keep passes true once a version is really to be stored.
    if (opened.IsNotFound() && make) {
        opened = Folder::Make(folder_, mode, dir_);
        if (!opened.ok()) return opened;
        // Owned like the data file, so that a class shared by a group keeps its versions
        // shared; the mode is set by Look, as the umask filtered it.
        if (before.exists && before.owner != static_cast<uid_t>(-1)) {
            FileLook look;
            look.owner = before.owner;
            look.group = before.group;
            dir_.ChangeOwner(look);
        }
    }
    if (!opened.ok()) return opened;
    // A folder just made goes through the same checks as one that was there.
    return Look(before);
}

// The folder held: trusted, with the mode that follows the data file's.
Status VersionKeeper::Look(const FileBefore& before) {
    // Read keeps using this owner for the single versions, so it has to be set before one is read.
    owner_ = OwnerOf(before);
    const struct stat& info = dir_.info();
    // The user is filled in only when neither root nor the data file's owner matches, as the other
    // cases are settled without it.
    if (info.st_uid != 0 && info.st_uid != owner_.owner) owner_.user = User();
    const mode_t mode = VersionsFolderMode(before.exists ? before.mode : kNewFileMode);
    // Only root or the folder's owner may change its mode, so another user leaves it as it is.
    // This is how a later chmod of the data file reaches the folder: 0640 there gives 0750 here.
    if (before.exists && (info.st_mode & 07777) != mode && (User() == 0 || User() == info.st_uid)) {
        if (Status changed = dir_.ChangeMode(mode); !changed.ok()) return changed;
    }
    if (std::string problem = TrustProblem(dir_.info(), owner_, "the versions folder " + folder_);
        !problem.empty()) {
        return Status::NoVersion(folder_, std::move(problem));
    }
    return Status::Ok();
}

// Reads the folder afresh for a change and clears up what killed changes left in it. It has to run
// under the data file's lock; otherwise a partial or pending file could be the work of a change
// still going on.
Status VersionKeeper::Prepare(const FileBefore& before) {
    names_.clear();
    next_ = 1;
    bool same = false;
    if (dir_.valid()) {
        // The folder may have been removed or replaced since the last change. The open one is used
        // again only if it is still the one at that path.
        if (Status looked = dir_.StillAt(same); !looked.ok()) return looked;
    }
    if (!same) {
        // The number made last belongs to the former folder and says nothing about the one opened
        // now.
        made_ = 0;
        if (Status opened = Open(before, false); !opened.ok()) {
            dir_.Close();
            // A missing folder is no failure here: the list stays empty, numbering starts at 1 and
            // Keep makes the folder.
            return opened.IsNotFound() ? Status::Ok() : opened;
        }
    } else if (Status looked = Look(before); !looked.ok()) {
        dir_.Close();  // nothing more goes into it, not even the entry of a change not kept
        return looked;
    }
    std::vector<std::string> files;
    if (Status read = dir_.List(files); !read.ok()) return read;
    for (const std::string& file : files) {
        if (IsPartialVersion(file)) {
            (void)dir_.Remove(file);  // a copy that a killed change left half made
            continue;
        }
        if (const std::optional<VersionName> pending = PendingVersion(file)) {
            // Left by a change killed before it named its version: the change happened when
            // the file it made is there.
            if (before.exists && dir_.Rename(file, FormatVersionName(*pending)).ok()) {
                names_.push_back(*pending);
            } else {
                (void)dir_.Remove(file);
            }
            continue;
        }
        if (const std::optional<VersionName> name = ParseVersionName(file)) names_.push_back(*name);
    }
    // Keep, Replay and the test below all take the last entry for the newest, while the folder's
    // listing promises no order.
    std::sort(names_.begin(), names_.end(),
              [](const VersionName& a, const VersionName& b) { return a.number < b.number; });
    // A newest version that this copy did not make may be one of a change that was killed
    // before its new file took the old one's place: it goes, and its number is free again.
    if (!names_.empty() && names_.back().kept && names_.back().number != made_) {
        const std::string file = FormatVersionName(names_.back());
        struct stat info {};
        if (dir_.Stat(file, info).ok() && S_ISREG(info.st_mode)) {
            const FileStamp stamp{true, info.st_dev, info.st_ino,
                                  static_cast<std::size_t>(info.st_size), info.st_mtim};
            Newest verdict = NewestVersion(stamp, before.stamp);
            if (verdict == Newest::kCompareBytes) {
                std::vector<unsigned char> bytes;
                struct stat read {};
                // Equal bytes prove something only when the data file was read whole; without that
                // the version stays.
                verdict = before.whole && dir_.Read(file, kMaxFileBytes, bytes, read).ok() &&
                                  std::equal(bytes.begin(), bytes.end(), before.bytes.begin(),
                                             before.bytes.end())
                              ? Newest::kUnfinished
                              : Newest::kFinished;
            }
            // The name is dropped only if the file is really gone. Otherwise its number stays
            // taken and the next version gets a higher one.
            if (verdict == Newest::kUnfinished && dir_.Remove(file).ok()) names_.pop_back();
        }
    }
    // Entries for versions not kept count too. With 7 as the newest the next is 8; had 7 just been
    // removed as unfinished, 7 would be used again.
    next_ = names_.empty() ? 1 : names_.back().number + 1;
    return Status::Ok();
}

Status VersionKeeper::Read(std::uint32_t number, std::vector<unsigned char>& bytes,
                           FileLook& look) {
    // Looks in the names that Prepare gathered, so Prepare has to come first.
    const auto name = std::find_if(names_.begin(), names_.end(),
                                   [&](const VersionName& n) { return n.number == number; });
    if (name == names_.end()) {
        return Status::NoVersion(target_, "version " + std::to_string(number) + " is not kept");
    }
    const std::string file = FormatVersionName(*name);
    const std::string path = folder_ + "/" + file;
    struct stat info {};
    if (Status read = dir_.Read(file, kMaxFileBytes, bytes, info); !read.ok()) {
        // The file can vanish after the folder was read; the caller then gets the same answer as
        // for a number that was not listed.
        if (read.IsNotFound()) {
            return Status::NoVersion(target_, "version " + std::to_string(number) + " is not kept");
        }
        return read;
    }
    if (std::string problem = DataFileSizeProblem(static_cast<std::size_t>(info.st_size));
        !problem.empty()) {
        bytes.clear();
        return Status::NotDataFile(path, std::move(problem));
    }
    // A copy, so that the user filled in for this one file does not change what the other checks
    // see.
    DataFileOwner owner = owner_;
    if (info.st_uid != 0 && info.st_uid != owner.owner) owner.user = User();
    if (std::string problem = TrustProblem(info, owner, "the version " + path); !problem.empty()) {
        // Emptied on a refusal, so that the contents cannot be used by mistake.
        bytes.clear();
        return Status::NoVersion(path, std::move(problem));
    }
    // Filled only on success. TakeBack hands it on when the data file is gone, so that the file
    // returns with the version's owner, group and mode.
    look.owner = info.st_uid;
    look.group = info.st_gid;
    look.mode = info.st_mode & 07777;
    return Status::Ok();
}

Status VersionKeeper::Copy(const std::string& name, const FileBefore& before) {
    const std::string path = folder_ + "/" + name;
    // The copy is made from the bytes already read under the lock, so a partial read would give a
    // version that lacks records.
    if (!before.whole) {
        return Status::Refused("link", path, std::string("the data file was not read whole"));
    }
    // Written under a name no listing takes for a version, and given its own only when whole
    // and on disk: a kill in between leaves no version of a change that never happened.
    const std::string partial = name + std::string(kPartialSuffix);
    if (Status removed = dir_.Remove(partial); !removed.ok()) return removed;
    FileLook look;
    look.owner = before.owner;
    look.group = before.group;
    look.mode = before.mode;
    look.modified = before.modified;  // the copy carries the time its contents were written
    if (Status written = dir_.Write(partial, before.bytes, look); !written.ok()) return written;
    Status renamed = dir_.Rename(partial, name);
    // After a failed rename the partial file is of no use, and the rename's failure is what gets
    // returned.
    if (!renamed.ok()) (void)dir_.Remove(partial);
    return renamed;
}

Status VersionKeeper::Keep(ChangeKind kind, std::uint32_t ref, const FileBefore& before,
                           VersionName& kept) {
    if (!dir_.valid()) {
        if (Status opened = Open(before, true); !opened.ok()) {
            dir_.Close();
            return opened;
        }
    }
    bool reopened = false;
    for (int tries = 0; tries < kMaxNumberTries;) {
        if (next_ > kMaxVersionNumber) {
            return Status::Refused("link", folder_, std::string("no version numbers are left"));
        }
        const VersionName name{next_, kind, HasRef(kind) ? ref : 0};
        const std::string file = FormatVersionName(name);
        Status status;
        if (!before.exists) {
            // No file before the change: its version is an empty file, no records, named once
            // the change has made the file.
            status = dir_.Write(file + std::string(kPendingSuffix), {}, FileLook{});
            if (status.ok()) pending_ = name;
        } else {
            status = dir_.Link(target_, file);
            // A link the folder refuses, for whatever reason it gives (EXDEV, EPERM on SMB,
            // EMLINK, ENOTSUP...), gives a copy; a name that is there, a folder gone, or what a
            // copy would meet too (a full disk, no descriptors) is seen to below.
            if (!status.ok() && LinkRefused(status.error_number())) status = Copy(file, before);
        }
        if (status.ok()) {
            names_.push_back(name);
            made_ = next_++;
            kept = name;
            return status;
        }
        if (status.error_number() == EEXIST) {
            // Made since the folder was read, by something that does not take the lock.
            ++next_;
            ++tries;
            continue;
        }
        if (status.error_number() == ENOENT && !reopened) {
            // The folder went since it was read: it is made again.
            reopened = true;
            dir_.Close();
            names_.clear();
            next_ = 1;
            if (Status opened = Open(before, true); !opened.ok()) {
                dir_.Close();
                return opened;
            }
            continue;
        }
        return status;
    }
    return Status::IoError("link", folder_, EEXIST);
}

void VersionKeeper::NotKept(ChangeKind kind, std::uint32_t ref) {
    // Gives up quietly: the change is already saved, and the caller reports the lost version in
    // any case.
    if (!dir_.valid() || next_ > kMaxVersionNumber) return;
    VersionName name{next_, kind, HasRef(kind) ? ref : 0};
    name.kept = false;
    // An empty file whose name says it all. With it listed, the next undo stops at this change and
    // explains itself, where it would otherwise take back an older change as if it were the
    // newest.
    if (dir_.Write(FormatVersionName(name), {}, FileLook{}).ok()) {
        names_.push_back(name);
        made_ = next_++;
    }
}

Status VersionKeeper::Publish() {
    if (!pending_) return Status::Ok();
    VersionName name = *pending_;
    pending_.reset();
    const std::string pending = FormatVersionName(name) + std::string(kPendingSuffix);
    Status named = dir_.Rename(pending, FormatVersionName(name));
    // Its number taken meanwhile, by a copy on another computer whose folder listing this one
    // saw late (sshfs keeps one for a while): the next free one.
    for (int tries = 1; !named.ok() && named.error_number() == EEXIST && tries < kMaxNumberTries &&
                        name.number < kMaxVersionNumber;
         ++tries) {
        std::erase(names_, name);
        ++name.number;
        names_.push_back(name);
        named = dir_.Rename(pending, FormatVersionName(name));
    }
    if (named.ok()) {
        made_ = name.number;
        next_ = std::max(next_, name.number + 1);
    } else {
        // Not kept after all: its number goes to the entry that says so.
        (void)dir_.Remove(pending);
        std::erase(names_, name);
        next_ = name.number;
        made_ = 0;
    }
    return named;
}

void VersionKeeper::Discard(const VersionName& kept) {
    if (!dir_.valid()) return;
    // A pending version lies on disk under its suffixed name, so the removal of the plain name
    // below would miss it.
    if (pending_ == kept) {
        (void)dir_.Remove(FormatVersionName(kept) + std::string(kPendingSuffix));
        pending_.reset();
    }
    (void)dir_.Remove(FormatVersionName(kept));
    std::erase(names_, kept);
    // Discarding 9 while next_ is 10 makes 9 free again; a number that is not the newest is left
    // alone, as later ones exist.
    if (kept.number + 1 == next_) next_ = kept.number;
    // If the file could not be removed, Prepare then tests it like a version from another copy.
    if (made_ == kept.number) made_ = 0;
}

Status VersionKeeper::Prune() {
    if (!dir_.valid() || names_.size() <= kMaxVersions) return Status::Ok();
    // The versions that the next undo and the next redo would put back stay, however old they are.
    std::vector<std::uint32_t> needed;
    if (const auto undo = NextUndo(names_)) needed.push_back(undo->from);
    if (const auto redo = NextRedo(names_)) needed.push_back(redo->from);
    std::size_t excess = names_.size() - kMaxVersions;
    std::vector<VersionName> kept;
    kept.reserve(names_.size());
    Status status;
    // Goes from the oldest on. With three too many and version 2 needed, versions 1, 3 and 4 go.
    for (const VersionName& name : names_) {
        const bool is_needed = std::find(needed.begin(), needed.end(), name.number) != needed.end();
        // After the first failed removal the rest stay listed, so the names keep matching the
        // folder. The next change that keeps a version tries again.
        if (excess == 0 || is_needed || !status.ok()) {
            kept.push_back(name);
            continue;
        }
        if (Status removed = dir_.Remove(FormatVersionName(name)); !removed.ok()) {
            status = removed;
            kept.push_back(name);
            continue;
        }
        --excess;
    }
    names_ = std::move(kept);
    return status;
}
