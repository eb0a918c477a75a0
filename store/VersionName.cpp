#include "store/VersionName.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/Decimal.h"

namespace {

constexpr std::size_t kNumberDigits = 6;  // at least; more once a number needs them
constexpr std::size_t kMaxNumberDigits = 9;
constexpr std::string_view kNotKeptSuffix = "-not-kept";

struct KindWord {
    ChangeKind kind;
    std::string_view word;
    bool has_ref;  // the name goes on with the number the change refers to
};
constexpr std::array<KindWord, 7> kKindWords = {{
    {ChangeKind::kAdd, "add", false},
    {ChangeKind::kEdit, "edit", false},
    {ChangeKind::kDelete, "delete", false},
    {ChangeKind::kImport, "import", false},
    {ChangeKind::kRestore, "restore", true},
    {ChangeKind::kUndo, "undo", true},
    {ChangeKind::kRedo, "redo", true},
}};

const KindWord& WordOf(ChangeKind kind) {
    for (const KindWord& word : kKindWords) {
        if (word.kind == kind) return word;
    }
    return kKindWords[0];
}

std::string Number(std::uint32_t number) {
    std::array<char, 16> text{};
    (void)std::snprintf(text.data(), text.size(), "%06u", number);
    return text.data();
}

// Takes a number of 6 to 9 digits off the front of `text`; 0 is none.
std::optional<std::uint32_t> TakeNumber(std::string_view& text) {
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    if (digits < kNumberDigits || digits > kMaxNumberDigits) return std::nullopt;
    const std::optional<std::uint64_t> value =
        ParseDigits(text.substr(0, digits), kMaxVersionNumber);
    if (!value || *value == 0) return std::nullopt;
    text.remove_prefix(digits);
    return static_cast<std::uint32_t>(*value);
}

}  // namespace

bool HasRef(ChangeKind kind) {
    return WordOf(kind).has_ref;
}

std::string FormatVersionName(const VersionName& name) {
    const KindWord& word = WordOf(name.kind);
    std::string text = Number(name.number);
    text += '-';
    text += word.word;
    if (word.has_ref) {
        text += '-';
        text += Number(name.ref);
    }
    if (!name.kept) text += kNotKeptSuffix;
    return text;
}

std::optional<VersionName> ParseVersionName(std::string_view text) {
    const std::string_view whole = text;
    VersionName name;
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
    if (PendingVersion(text)) return true;  // an entry on its way to its pending name
    const std::optional<VersionName> name = ParseVersionName(text);
    return name && name->kept;
}

std::optional<VersionName> PendingVersion(std::string_view text) {
    if (!text.ends_with(kPendingSuffix)) return std::nullopt;
    text.remove_suffix(kPendingSuffix.size());
    return ParseVersionName(text);
}

bool PendingHappened(const VersionName& name, const timespec& entry_time,
                     const FileStamp& data_file) {
    if (!data_file.exists) return false;
    if (name.kept) return true;
    const bool no_file_before =
        entry_time.tv_sec == kNoFileBefore.tv_sec && entry_time.tv_nsec == kNoFileBefore.tv_nsec;
    return no_file_before || entry_time.tv_sec != data_file.modified.tv_sec ||
           entry_time.tv_nsec != data_file.modified.tv_nsec;
}

std::string PendingName(const VersionName& name) {
    return FormatVersionName(name) + std::string(kPendingSuffix);
}

std::string VersionsFolderOf(const std::string& target) {
    return target + ".versions";
}

mode_t VersionsFolderMode(mode_t file_mode) {
    const mode_t read_write = file_mode & 0666;
    return read_write | ((read_write & 0444) >> 2);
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
    return newer ? Newest::kCompareBytes : Newest::kFinished;
}

bool NewestUnfinished(const FileStamp& version, const FileStamp& data_file,
                      std::optional<std::span<const unsigned char>> data_bytes,
                      const std::function<bool(std::vector<unsigned char>&)>& read_version) {
    const Newest verdict = NewestVersion(version, data_file);
    if (verdict != Newest::kCompareBytes) return verdict == Newest::kUnfinished;
    if (!data_bytes) return false;
    std::vector<unsigned char> bytes;
    return read_version(bytes) &&
           std::equal(bytes.begin(), bytes.end(), data_bytes->begin(), data_bytes->end());
}
