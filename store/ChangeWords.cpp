#include "store/ChangeWords.h"

#include <algorithm>

#include "store/DataImage.h"
#include "store/Student.h"

namespace {

std::string Records(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

std::size_t RecordCount(std::span<const unsigned char> bytes) {
    return bytes.size() / kRecordSize;
}

CStudent RecordAt(std::span<const unsigned char> bytes, std::size_t index) {
    RecordImage image{};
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
    const std::size_t common = std::min(RecordCount(before), RecordCount(after));
    for (std::size_t i = 0; i < common; ++i) {
        const auto a = before.subspan(i * kRecordSize, kRecordSize);
        const auto b = after.subspan(i * kRecordSize, kRecordSize);
        if (!std::equal(a.begin(), a.end(), b.begin())) return i;
    }
    return common;
}

}  // namespace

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
            if (now != was || at == now) return "edited a record";
            const CStudent was_record = RecordAt(before, at);
            const CStudent now_record = RecordAt(after, at);
            const std::string name(NameOf(now_record));
            const std::string old_name(NameOf(was_record));
            std::string text = "edited " + std::to_string(at + 1) + " " + name;
            if (old_name != name) text += " (was " + old_name + ")";
            // Each mark that changed, as "Sub1 78 -> 8".
            std::string marks;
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
            return "deleted " + std::to_string(at + 1) + " " + NameAt(before, at);
        case ChangeKind::kImport:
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
                                        std::optional<std::span<const unsigned char>> current) {
    const VersionName* name = Named(names, number);
    if (name == nullptr || IsTakeBack(name->kind)) return std::nullopt;
    if (!name->kept) return DescribeKind(name->kind, name->ref);  // nothing to compare it with
    const std::vector<unsigned char>* before = bytes_of(number);
    if (before == nullptr) return std::nullopt;
    const VersionName* next = Named(names, number + 1);
    if (next != nullptr) {
        // Only the very next version holds the file this change made.
        const std::vector<unsigned char>* after = next->kept ? bytes_of(number + 1) : nullptr;
        if (after != nullptr) return DescribeChange(name->kind, name->ref, *before, *after);
    } else if (current && number == names.back().number) {
        return DescribeChange(name->kind, name->ref, *before, *current);
    }
    return DescribeKind(name->kind, name->ref);
}

}  // namespace

std::optional<std::string> WordsOfChange(std::span<const VersionName> names, std::uint32_t number,
                                         const VersionBytes& bytes_of,
                                         std::optional<std::span<const unsigned char>> current) {
    const VersionName* name = Named(names, number);
    if (name == nullptr) return std::nullopt;
    switch (name->kind) {
        case ChangeKind::kUndo:
            return DescribeTakeBack(name->kind, name->ref,
                                    WordsOfPlain(names, name->ref, bytes_of, current));
        case ChangeKind::kRedo: {
            // The undo taken back names the change it was about.
            const VersionName* undo = Named(names, name->ref);
            if (undo == nullptr || undo->kind != ChangeKind::kUndo) {
                return DescribeTakeBack(name->kind, name->ref, std::nullopt);
            }
            return DescribeTakeBack(name->kind, undo->ref,
                                    WordsOfPlain(names, undo->ref, bytes_of, current));
        }
        default:
            return WordsOfPlain(names, number, bytes_of, current);
    }
}
