/*
 * Puts a change into words by comparing the file's bytes before and after it, record by record.
 * WordsOfChange looks a number up among the versions, fetches bytes through the caller's callback
 * and hands both sides to DescribeChange; an undo or redo is first led back to the change it is
 * about, whose words DescribeTakeBack quotes. Version n holds the file as it stood before change
 * n, so the bytes after it come from version n + 1 or from the data file itself. Where the bytes
 * do not fit the kind, or the later side is missing, the wording gets plainer.
 */
#include "store/ChangeWords.h"

#include <algorithm>
#include <vector>

#include "store/DataImage.h"
#include "store/Student.h"

namespace {

std::string Records(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

// The division drops an incomplete record at the end: with 76-byte records, 200 bytes count as 2
// and the last 48 are ignored.
std::size_t RecordCount(std::span<const unsigned char> bytes) {
    return bytes.size() / kRecordSize;
}

// Nothing is checked here: `index` must be below RecordCount(bytes), or the copy reads past the
// span.
CStudent RecordAt(std::span<const unsigned char> bytes, std::size_t index) {
    RecordImage image{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(index * kRecordSize), kRecordSize,
                image.begin());
    return DecodeRecord(image);
}

// The name is copied into a string of its own, because the decoded record is gone once this
// returns.
std::string NameAt(std::span<const unsigned char> bytes, std::size_t index) {
    return std::string(NameOf(RecordAt(bytes, index)));
}

// The positions of the records of `before` that a delete took out, leaving `after`: the rest
// kept in order. Empty when `after` is no such file.
std::vector<std::size_t> Removed(std::span<const unsigned char> before,
                                 std::span<const unsigned char> after) {
    const std::size_t was = RecordCount(before);
    const std::size_t now = RecordCount(after);
    std::vector<std::size_t> removed;
    std::size_t kept = 0;
    // One pass with two positions: `kept` moves on only when the record matches. From A B C D to A
    // C, A and C match while B and D do not, which gives {1, 3}. Of two identical neighbours with
    // one deleted, the later is reported, as the bytes cannot tell which one went.
    for (std::size_t i = 0; i < was; ++i) {
        const auto record = before.subspan(i * kRecordSize, kRecordSize);
        if (kept < now &&
            std::equal(record.begin(), record.end(),
                       after.begin() + static_cast<std::ptrdiff_t>(kept * kRecordSize))) {
            ++kept;
        } else {
            removed.push_back(i);
        }
    }
    // A record of `after` that found no match in order means that something other than a delete
    // happened; nothing removed means the files hold the same records.
    if (kept != now || removed.empty()) return {};
    return removed;
}

// The first position where the two files' records differ, up to the shorter one's end.
std::size_t FirstDifference(std::span<const unsigned char> before,
                            std::span<const unsigned char> after) {
    const std::size_t common = std::min(RecordCount(before), RecordCount(after));
    for (std::size_t i = 0; i < common; ++i) {
        const auto a = before.subspan(i * kRecordSize, kRecordSize);
        const auto b = after.subspan(i * kRecordSize, kRecordSize);
        if (!std::equal(a.begin(), a.end(), b.begin())) return i;
    }
    // No difference found: the result is then a count, not a position that both files have, and
    // must be tested before it is used as an index.
    return common;
}

}  // namespace

std::string DescribeChange(ChangeKind kind, std::uint32_t ref,
                           std::span<const unsigned char> before,
                           std::span<const unsigned char> after,
                           const std::optional<SubjectNames>& subjects) {
    const std::size_t was = RecordCount(before);
    const std::size_t now = RecordCount(after);
    const std::size_t at = FirstDifference(before, after);
    switch (kind) {
        case ChangeKind::kAdd:
            // The test also ensures that `after` has a last record to name. The records before it
            // are not compared.
            if (now == was + 1) return "added " + NameAt(after, now - 1);
            return "added a record";
        case ChangeKind::kEdit: {
            // With equal counts, `at == now` means that no record differs, two empty files
            // included; past this line `at` is a valid index in both.
            if (now != was || at == now) return "edited a record";
            const CStudent was_record = RecordAt(before, at);
            const CStudent now_record = RecordAt(after, at);
            const std::string name(NameOf(now_record));
            const std::string old_name(NameOf(was_record));
            // Positions are shown from 1, so index 1 reads as "edited 2". Only the first differing
            // record is told. If its bytes differ in neither name nor marks, the text ends after
            // the name.
            std::string text = "edited " + std::to_string(at + 1) + " " + name;
            if (old_name != name) text += " (was " + old_name + ")";
            // Each mark that changed, as "Maths 78 -> 8", the subject as the class calls it.
            std::string marks;
            for (std::size_t m = 0; m < kSubjectCount; ++m) {
                if (was_record.marks[m] == now_record.marks[m]) continue;
                marks += (marks.empty() ? ": " : ", ") + SubjectName(subjects, m) + " " +
                         std::to_string(was_record.marks[m]) + " -> " +
                         std::to_string(now_record.marks[m]);
            }
            return text + marks;
        }
        case ChangeKind::kDelete: {
            // Each record taken out, as "deleted 3 Chloe, 5 Eve".
            const std::vector<std::size_t> removed = Removed(before, after);
            if (removed.empty()) return "deleted a record";
            std::string text = "deleted";
            for (const std::size_t i : removed) {
                text += (i == removed.front() ? " " : ", ") + std::to_string(i + 1) + " " +
                        NameAt(before, i);
            }
            return text;
        }
        case ChangeKind::kImport: {
            // Rows behind the records, the records brought up to date by name (import
            // --update), or a class made anew (import --replace).
            bool same_names = now >= was;
            std::size_t updated = 0;
            // A file that got shorter never enters the loop, so index i exists in `after` too. The
            // first name that differs at its position ends it, and the partial `updated` count is
            // then not used.
            for (std::size_t i = 0; same_names && i < was; ++i) {
                const CStudent was_record = RecordAt(before, i);
                const CStudent now_record = RecordAt(after, i);
                same_names = NameOf(was_record) == NameOf(now_record);
                if (was_record.marks != now_record.marks) ++updated;
            }
            if (!same_names) return "replaced " + Records(was) + " with " + std::to_string(now);
            // From here `now >= was` holds, so the unsigned subtractions cannot wrap. Filling an
            // empty class also ends here, since there were no names to differ.
            if (updated == 0) return "imported " + Records(now - was);
            // With 25 records before, 26 after and 3 whose marks differ, this gives 3 updated, 26
            // - 25 = 1 added and 25 - 3 = 22 unchanged.
            return "updated " + Records(updated) + ", added " + std::to_string(now - was) + ", " +
                   std::to_string(was - updated) + " unchanged";
        }
        case ChangeKind::kRestore:
        case ChangeKind::kUndo:
        case ChangeKind::kRedo:
            break;
    }
    return DescribeKind(kind, ref);
}

std::string DescribeTakeBack(ChangeKind kind, std::uint32_t subject,
                             const std::optional<std::string>& subject_description) {
    // Every kind but kRedo comes out as "undid", so callers must have sorted out the other kinds
    // first.
    const std::string verb = kind == ChangeKind::kRedo ? "redid" : "undid";
    if (subject_description) return verb + " \"" + *subject_description + "\"";
    return verb + " change " + std::to_string(subject);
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
    return DescribeTakeBack(kind, ref, std::nullopt);
}

namespace {

// Compares numbers instead of indexing, since the numbers may have gaps. The pointer leads into
// the caller's span and is good only as long as that is.
const VersionName* Named(std::span<const VersionName> names, std::uint32_t number) {
    const auto found = std::find_if(names.begin(), names.end(),
                                    [&](const VersionName& n) { return n.number == number; });
    return found == names.end() ? nullptr : &*found;
}

bool IsTakeBack(ChangeKind kind) {
    return kind == ChangeKind::kUndo || kind == ChangeKind::kRedo;
}

// The words of a change that is no undo or redo, as an undo or a redo quotes them.
std::optional<std::string> WordsOfPlain(std::span<const VersionName> names, std::uint32_t number,
                                        const VersionBytes& bytes_of,
                                        std::optional<std::span<const unsigned char>> current,
                                        const std::optional<SubjectNames>& subjects) {
    const VersionName* name = Named(names, number);
    // A take-back is not quoted inside another one: nullopt makes DescribeTakeBack give the bare
    // number instead.
    if (name == nullptr || IsTakeBack(name->kind)) return std::nullopt;
    if (!name->kept) return DescribeKind(name->kind, name->ref);  // nothing to compare it with
    // `before` is still read after the second bytes_of call below, so the callback must keep these
    // bytes in place while it hands out the next version's.
    const std::vector<unsigned char>* before = bytes_of(number);
    if (before == nullptr) return std::nullopt;
    // With versions 5, 6 and 8, change 5 is compared with version 6, change 6 is told by its kind
    // because 7 is missing, and change 8 is compared with `current`. The last case relies on
    // `names` being in ascending order.
    const VersionName* next = Named(names, number + 1);
    if (next != nullptr) {
        // Only the very next version holds the file this change made.
        const std::vector<unsigned char>* after = next->kept ? bytes_of(number + 1) : nullptr;
        if (after != nullptr) {
            return DescribeChange(name->kind, name->ref, *before, *after, subjects);
        }
    } else if (current && number == names.back().number) {
        return DescribeChange(name->kind, name->ref, *before, *current, subjects);
    }
    return DescribeKind(name->kind, name->ref);
}

}  // namespace

std::optional<std::string> WordsOfChange(std::span<const VersionName> names, std::uint32_t number,
                                         const VersionBytes& bytes_of,
                                         std::optional<std::span<const unsigned char>> current,
                                         const std::optional<SubjectNames>& subjects) {
    const VersionName* name = Named(names, number);
    if (name == nullptr) return std::nullopt;
    switch (name->kind) {
        case ChangeKind::kUndo:
            return DescribeTakeBack(name->kind, name->ref,
                                    WordsOfPlain(names, name->ref, bytes_of, current, subjects));
        case ChangeKind::kRedo: {
            // The undo taken back names the change it was about.
            const VersionName* undo = Named(names, name->ref);
            // Without the undo the original change is unknown, so the text gives the undo's own
            // number.
            if (undo == nullptr || undo->kind != ChangeKind::kUndo) {
                return DescribeTakeBack(name->kind, name->ref, std::nullopt);
            }
            // If change 3 was a delete, undo 4 refers to 3 and redo 5 to 4, then change 5 goes
            // through 4 and quotes the words of 3.
            return DescribeTakeBack(name->kind, undo->ref,
                                    WordsOfPlain(names, undo->ref, bytes_of, current, subjects));
        }
        default:
            return WordsOfPlain(names, number, bytes_of, current, subjects);
    }
}
