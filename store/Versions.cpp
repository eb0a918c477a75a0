#include "store/Versions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fs/SaveFile.h"
#include "store/Change.h"
#include "store/Student.h"
#include "store/Students.h"

namespace {

constexpr std::size_t kNumberDigits = 6;  // at least; more once a number needs them
constexpr std::size_t kMaxNumberDigits = 9;
constexpr mode_t kNewFileMode = 0600;
// A FIFO where the folder goes is refused, not waited on.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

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

bool HasRef(ChangeKind kind) {
    return WordOf(kind).has_ref;
}

std::string Number(std::uint32_t number) {
    std::array<char, 16> text{};
    (void)std::snprintf(text.data(), text.size(), "%06u", number);
    return text.data();
}

// Takes a number of 6 to 9 digits off the front of `text`; 0 is none.
std::optional<std::uint32_t> TakeNumber(std::string_view& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits < kNumberDigits || digits > kMaxNumberDigits) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    text.remove_prefix(digits);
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

// The undo and redo stacks that the changes in `names` leave. A done entry is a change that
// an undo may take back; an undone entry an undo that a redo may take back.
struct Stacks {
    std::vector<TakeBackPlan> done;
    std::vector<TakeBackPlan> undone;
};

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
                if (undone != stacks.done.rend()) stacks.done.erase(std::next(undone).base());
                // Version N holds the file before the undo: the change undone, as it was made.
                stacks.undone.push_back({name.number, name.ref});
                break;
            }
            case ChangeKind::kRedo: {
                const auto redone =
                    std::find_if(stacks.undone.rbegin(), stacks.undone.rend(),
                                 [&](const TakeBackPlan& p) { return p.from == name.ref; });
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

Status Failure(std::string_view call, const std::string& path, int error_number) {
    return Status::IoError(call, path, error_number);
}

// An open that meets a symlink or another file where a folder belongs says so.
Status NoFolder(const std::string& folder, int error_number) {
    if (error_number == ENOTDIR || error_number == ELOOP) {
        return Status::Refused("open", folder, std::string("not a folder"));
    }
    return Failure("open", folder, error_number);
}

// The names in the folder open at `dir`, read through a descriptor of their own so that each
// reading starts at the beginning.
Status ReadNames(int dir, const std::string& folder, std::vector<std::string>& names) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Failure("open", folder, errno);
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        const int saved = errno;
        ::close(fd);
        return Failure("opendir", folder, saved);
    }
    Status status;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno != 0) status = Failure("readdir", folder, errno);
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (::closedir(stream) != 0 && status.ok()) status = Failure("closedir", folder, errno);
    return status;
}

// Removes the file unless the copy is done.
class PartialCopy {
  public:
    PartialCopy(int dir, std::string name) : dir_(dir), name_(std::move(name)) {}
    PartialCopy(const PartialCopy&) = delete;
    PartialCopy& operator=(const PartialCopy&) = delete;
    ~PartialCopy() {
        if (armed_) (void)::unlinkat(dir_, name_.c_str(), 0);
    }
    void Keep() { armed_ = false; }

  private:
    int dir_;
    std::string name_;
    bool armed_ = true;
};

// Gives `fd` the data file's owner and group; where the system refuses the owner, still the
// group. False when it refuses that too: then the file stays the caller's, which is no fault.
bool TakeOwner(int fd, const FileBefore& before) {
    if (before.owner == static_cast<uid_t>(-1)) return true;
    return ::fchown(fd, before.owner, before.group) == 0 ||
           ::fchown(fd, static_cast<uid_t>(-1), before.group) == 0;
}

}  // namespace

std::string FormatVersionName(const VersionName& name) {
    const KindWord& word = WordOf(name.kind);
    std::string text = Number(name.number);
    text += '-';
    text += word.word;
    if (word.has_ref) {
        text += '-';
        text += Number(name.ref);
    }
    return text;
}

std::optional<VersionName> ParseVersionName(std::string_view text) {
    const std::string_view whole = text;
    VersionName name;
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

std::string VersionsFolderOf(const std::string& target) {
    return target + ".versions";
}

mode_t VersionsFolderMode(mode_t file_mode) {
    const mode_t read_write = file_mode & 0666;
    return read_write | ((read_write & 0444) >> 2);
}

std::optional<TakeBackPlan> NextUndo(std::span<const VersionName> names) {
    const Stacks stacks = Replay(names);
    if (stacks.done.empty()) return std::nullopt;
    return stacks.done.back();
}

std::optional<TakeBackPlan> NextRedo(std::span<const VersionName> names) {
    const Stacks stacks = Replay(names);
    if (stacks.undone.empty()) return std::nullopt;
    return stacks.undone.back();
}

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
            const std::string name = NameAt(after, at);
            const std::string old_name = NameAt(before, at);
            std::string text = "edited " + std::to_string(at + 1) + " " + name;
            if (old_name != name) text += " (was " + old_name + ")";
            return text;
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

Status DescribeHistory(const VersionListing& listing, const CurrentFile& current,
                       std::vector<HistoryEntry>& history) {
    history.clear();
    std::vector<const VersionFile*> usable;
    std::vector<std::vector<unsigned char>> contents;
    for (const VersionFile& version : listing.versions) {
        if (!version.problem.empty()) continue;
        std::vector<unsigned char> bytes;
        if (Status read = ReadVersion(version, bytes); !read.ok()) {
            // Changed or removed (by a prune, say) since the folder was read.
            if (read.IsNotDataFile() || read.error_number() == ENOENT) continue;
            return read;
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
    for (std::size_t i = 0; i < usable.size(); ++i) {
        const VersionName& name = usable[i]->name;
        HistoryEntry entry;
        entry.name = name;
        entry.records_before = RecordCount(contents[i]);
        std::optional<std::span<const unsigned char>> after;
        if (i + 1 < usable.size()) {
            // Only the very next version holds the file this change made.
            if (usable[i + 1]->name.number == name.number + 1) {
                after = contents[i + 1];
                entry.records_after = RecordCount(contents[i + 1]);
                entry.when = usable[i + 1]->modified;
            }
        } else if (current.exists && name.number == listing.versions.back().name.number) {
            after = current.bytes;
            entry.records_after = RecordCount(current.bytes);
            entry.when = current.modified;
        }
        switch (name.kind) {
            case ChangeKind::kUndo:
                entry.what = DescribeTakeBack(name.kind, name.ref, said_of(name.ref));
                undid.emplace_back(name.number, name.ref);
                break;
            case ChangeKind::kRedo: {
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
    return found == versions.end() ? nullptr : &*found;
}

std::string DataFileSizeProblem(std::size_t size) {
    return CheckDataFile({}, size).reason();
}

Status ListVersions(const std::string& folder, VersionListing& listing) {
    listing = VersionListing{};
    const UniqueFd dir(::open(folder.c_str(), kFolderFlags));
    if (!dir.valid()) {
        if (errno == ENOENT) return Status::Ok();
        return NoFolder(folder, errno);
    }
    listing.exists = true;
    std::vector<std::string> names;
    if (Status read = ReadNames(dir.get(), folder, names); !read.ok()) return read;
    std::sort(names.begin(), names.end());
    for (const std::string& file : names) {
        const std::string path = std::string(folder).append("/").append(file);
        const std::optional<VersionName> name = ParseVersionName(file);
        if (!name) {
            listing.skipped.push_back("'" + file + "' is no version of this program");
            continue;
        }
        struct stat info {};
        if (::fstatat(dir.get(), file.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // removed while the folder was read
            return Failure("stat", path, errno);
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
        version.problem = DataFileSizeProblem(version.size);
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
        listing.skipped.push_back("'" + FormatVersionName(std::next(it)->name) +
                                  "' has the number of '" + FormatVersionName(it->name) + "'");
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
    bytes.clear();
    const UniqueFd fd(
        ::open(version.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return Failure("open", version.path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return Failure("fstat", version.path, errno);
    if (!S_ISREG(info.st_mode)) {
        return Status::Refused("open", version.path, std::string("not a regular file"));
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    if (std::string problem = DataFileSizeProblem(size); !problem.empty()) {
        return Status::NotDataFile(version.path, std::move(problem));
    }
    bytes.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failure("read", version.path, errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != size) {
        return Status::Refused("read", version.path, std::string("the file was cut short"));
    }
    return Status::Ok();
}

Status ReadHistory(const std::string& data_file, History& history) {
    history = History{};
    std::string target;
    if (Status resolved = ResolveSymlinks(data_file, target); !resolved.ok()) return resolved;
    history.folder = VersionsFolderOf(target);
    CurrentFile current;
    bool file_there = false;
    {
        const UniqueFd fd(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!fd.valid() && errno != ENOENT) return Failure("open", target, errno);
        if (fd.valid()) {
            file_there = true;
            struct stat info {};
            if (::fstat(fd.get(), &info) != 0) return Failure("fstat", target, errno);
            current.exists = true;
            current.modified = info.st_mtim;
            // Only the records a change would keep are compared; a file that is no data file
            // leaves the newest change told by its kind.
            const auto size = static_cast<std::size_t>(info.st_size);
            if (S_ISREG(info.st_mode) && DataFileSizeProblem(size).empty()) {
                current.bytes.resize(size);
                std::size_t got = 0;
                while (got < size) {
                    const ssize_t n = ::read(fd.get(), current.bytes.data() + got, size - got);
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0) return Failure("read", target, errno);
                    if (n == 0) break;
                    got += static_cast<std::size_t>(n);
                }
                current.bytes.resize(got - got % kRecordSize);
            } else {
                current.exists = false;
            }
        }
    }
    VersionListing listing;
    if (Status listed = ListVersions(history.folder, listing); !listed.ok()) return listed;
    if (!listing.exists && !file_there) return Status::NotFound(data_file);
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

Status VersionKeeper::Open(const FileBefore& before) {
    dir_ = UniqueFd(::open(folder_.c_str(), kFolderFlags));
    if (!dir_.valid() && errno == ENOENT) {
        if (Status made = MakeFolder(before); !made.ok()) return made;
    }
    if (!dir_.valid()) return NoFolder(folder_, errno);
    return Scan();
}

Status VersionKeeper::MakeFolder(const FileBefore& before) {
    const mode_t mode = VersionsFolderMode(before.exists ? before.mode : kNewFileMode);
    if (::mkdir(folder_.c_str(), mode) != 0 && errno != EEXIST) {
        return Failure("mkdir", folder_, errno);
    }
    dir_ = UniqueFd(::open(folder_.c_str(), kFolderFlags));
    if (!dir_.valid()) return NoFolder(folder_, errno);
    // Owned like the data file, so that a class shared by a group keeps its versions shared;
    // the mode goes last, as the umask filtered it and a change of owner may clear bits.
    (void)TakeOwner(dir_.get(), before);
    if (::fchmod(dir_.get(), mode) != 0) return Failure("chmod", folder_, errno);
    return Status::Ok();
}

Status VersionKeeper::Scan() {
    std::vector<std::string> files;
    if (Status read = ReadNames(dir_.get(), folder_, files); !read.ok()) return read;
    names_.clear();
    for (const std::string& file : files) {
        if (const std::optional<VersionName> name = ParseVersionName(file)) names_.push_back(*name);
    }
    std::sort(names_.begin(), names_.end(),
              [](const VersionName& a, const VersionName& b) { return a.number < b.number; });
    next_ = names_.empty() ? 1 : names_.back().number + 1;
    stale_ = false;
    return Status::Ok();
}

Status VersionKeeper::Copy(const std::string& name, const FileBefore& before) {
    const std::string path = folder_ + "/" + name;
    if (!before.whole) {
        return Status::Refused("link", path, std::string("the data file was not read whole"));
    }
    UniqueFd out(::openat(dir_.get(), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
    if (!out.valid()) return Failure("create", path, errno);
    PartialCopy partial(dir_.get(), name);
    (void)TakeOwner(out.get(), before);
    if (::fchmod(out.get(), before.mode & 07777) != 0) return Failure("chmod", path, errno);
    if (Status written = WriteAll(out.get(), before.bytes, path); !written.ok()) return written;
    // The copy carries the time its contents were written, as a link would.
    const std::array<timespec, 2> times = {timespec{0, UTIME_OMIT}, before.modified};
    if (::futimens(out.get(), times.data()) != 0) return Failure("utimens", path, errno);
    if (::fsync(out.get()) != 0) return Failure("fsync", path, errno);
    if (!out.Close()) return Failure("close", path, errno);
    partial.Keep();
    return Status::Ok();
}

Status VersionKeeper::Keep(ChangeKind kind, std::uint32_t ref, const FileBefore& before,
                           VersionName& kept) {
    if (!dir_.valid()) {
        if (Status opened = Open(before); !opened.ok()) {
            dir_.Reset();
            return opened;
        }
    }
    bool reopened = false;
    for (;;) {
        if (next_ > kMaxVersionNumber) {
            return Status::Refused("link", folder_, std::string("no version numbers are left"));
        }
        const VersionName name{next_, kind, HasRef(kind) ? ref : 0};
        const std::string file = FormatVersionName(name);
        const std::string path = folder_ + "/" + file;
        Status status;
        if (!before.exists) {
            // No file before the change: its version is an empty file, no records.
            UniqueFd empty(::openat(dir_.get(), file.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                    kNewFileMode));
            if (!empty.valid()) {
                status = Failure("create", path, errno);
            } else if (!empty.Close()) {
                status = Failure("close", path, errno);
                (void)::unlinkat(dir_.get(), file.c_str(), 0);
            }
        } else if (::linkat(AT_FDCWD, target_.c_str(), dir_.get(), file.c_str(), 0) != 0) {
            const int error = errno;
            if (error == EPERM || error == EXDEV || error == EMLINK || error == EOPNOTSUPP) {
                status = Copy(file, before);
            } else {
                status = Failure("link", path, error);
            }
        }
        if (status.ok()) {
            names_.push_back(name);
            ++next_;
            kept = name;
            return status;
        }
        if (status.error_number() == EEXIST) {
            // Another copy took this number since the folder was read.
            stale_ = true;
            ++next_;
            continue;
        }
        if (status.error_number() == ENOENT && !reopened) {
            // The folder went since this copy opened it: it is made again.
            reopened = true;
            dir_.Reset();
            if (Status opened = Open(before); !opened.ok()) {
                dir_.Reset();
                return opened;
            }
            continue;
        }
        return status;
    }
}

void VersionKeeper::Discard(const VersionName& kept) {
    if (!dir_.valid()) return;
    (void)::unlinkat(dir_.get(), FormatVersionName(kept).c_str(), 0);
    std::erase(names_, kept);
    if (kept.number + 1 == next_) next_ = kept.number;
}

Status VersionKeeper::Prune() {
    if (!dir_.valid() || names_.size() <= kMaxVersions) return Status::Ok();
    if (stale_) {
        if (Status scanned = Scan(); !scanned.ok()) return scanned;
        if (names_.size() <= kMaxVersions) return Status::Ok();
    }
    std::vector<std::uint32_t> needed;
    if (const auto undo = NextUndo(names_)) needed.push_back(undo->from);
    if (const auto redo = NextRedo(names_)) needed.push_back(redo->from);
    std::size_t excess = names_.size() - kMaxVersions;
    std::vector<VersionName> kept;
    kept.reserve(names_.size());
    Status status;
    for (const VersionName& name : names_) {
        const bool is_needed = std::find(needed.begin(), needed.end(), name.number) != needed.end();
        if (excess == 0 || is_needed || !status.ok()) {
            kept.push_back(name);
            continue;
        }
        const std::string file = FormatVersionName(name);
        if (::unlinkat(dir_.get(), file.c_str(), 0) != 0 && errno != ENOENT) {
            status = Failure("unlink", folder_ + "/" + file, errno);
            kept.push_back(name);
            continue;
        }
        --excess;
    }
    names_ = std::move(kept);
    return status;
}
