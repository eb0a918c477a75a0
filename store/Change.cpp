#include "store/Change.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "fs/OpenFile.h"
#include "fs/Owner.h"
#include "fs/Paths.h"

namespace {

// Long enough for any other copy's save; short enough that a stuck one is reported soon.
constexpr std::chrono::milliseconds kLockTimeout{2000};

}  // namespace

Status NoDataDirectory(std::string path) {
    return Status::Refused({}, std::move(path),
                           "no data directory: neither XDG_DATA_HOME nor HOME is an absolute path");
}

Status LocateDataFile(std::string_view name, DataLocation& location, std::string& file) {
    std::optional<DataLocation> mapped = MapDataPath(name);
    if (!mapped) return NoDataDirectory(std::string(name));
    location = std::move(*mapped);
    return ResolveSymlinks(location.path, file);
}

Status Change::Locate() {
    DataLocation location;
    // Followed again at every change: a link pointed elsewhere meanwhile sends the change to
    // the file it names now, and the lock goes with it.
    Status located = LocateDataFile(name_, location, file_);
    path_ = location.path;
    drive_dir_ = location.drive_dir;
    if (!located.ok()) return located;
    if (!lock_ || lock_->path() != file_ + ".lock") lock_.emplace(file_);
    if (!versions_ || versions_->target() != file_) {
        versions_.emplace(file_);
        known_.reset();
    }
    return Status::Ok();
}

Status Change::Lock() {
    Status locked = lock_->Acquire(kLockTimeout);
    // The data directory is made by the first change, when it is missing.
    if (!locked.ok() && locked.error_number() == ENOENT && !drive_dir_.empty() &&
        DirectoryOf(file_) == drive_dir_) {
        if (Status made = MakeDirectories(drive_dir_); !made.ok()) return made;
        locked = lock_->Acquire(kLockTimeout);
    }
    if (!locked.ok() && locked.error_number() == EACCES && locked.call() == "open") {
        // A class shared with a group after its lock file was made: whoever owns it can let
        // the group in.
        return Status::Refused(
            "open", locked.path(),
            locked.reason() + "; its owner can let the group in: chmod g+rw " + locked.path());
    }
    if (!locked.ok()) return locked;
    hold_ = LockHold(*lock_);
    return Status::Ok();
}

namespace {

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

bool Same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether `info` describes the file that `known` holds.
bool StillKnown(const KnownFile& known, const struct stat& info) {
    const FileStamp stamp = StampOf(info);
    return S_ISREG(info.st_mode) && stamp.device == known.stamp.device &&
           stamp.inode == known.stamp.inode && stamp.size == known.stamp.size &&
           Same(stamp.modified, known.stamp.modified) &&
           (info.st_mode & kPermissionBits) == known.existing.mode &&
           info.st_uid == known.existing.owner && info.st_gid == known.existing.group &&
           stamp.links == known.stamp.links;
}

}  // namespace

Status Change::Read() {
    unchanged_ = false;
    struct stat info {};
    // Not on a network folder, whose client may show a file's old stat for a while after
    // another computer replaced it (sshfs keeps one up to 20 seconds): read there every time.
    if (known_ && lock_->file_system().kind == FileSystemKind::kLocal &&
        StatPath(file_, info).ok() && StillKnown(*known_, info)) {
        // The file this copy read or wrote, with the mode that let it be written; known again
        // once the change has replaced it (or left it as it is).
        current_ = std::move(known_->image);
        existing_ = known_->existing;
        stamp_ = known_->stamp;
        known_.reset();
        unchanged_ = true;
        return Status::Ok();
    }
    known_.reset();
    OpenedFile opened;
    Status read = ReadImage(file_, true, opened, lock_->file_system().ask_length_of_server);
    if (read.IsNotFound()) return Status::Ok();  // no file yet: the change makes it
    if (!read.ok()) return read;
    if (Status checked = CheckDataFile(path_, opened.image.length); !checked.ok()) return checked;
    // The lock is taken by whoever may change the file, as its mode says now.
    if (Status followed = lock_->FollowMode(opened.existing->mode); !followed.ok()) {
        return followed;
    }
    current_ = std::move(opened.image);
    existing_ = opened.existing;
    stamp_ = opened.stamp;
    write_error_ = opened.write_error;
    // Known from the end of the change on: by what it wrote, or as it was (Abort).
    knowable_ = write_error_ == 0 && current_->head.size() == current_->length;
    return Status::Ok();
}

Status Change::Look(std::optional<ExistingFile>& existing) const {
    existing.reset();
    UniqueFd fd;
    struct stat info {};
    Status opened = OpenRegularFile(file_, O_RDONLY, fd, info);
    if (opened.IsNotFound()) return Status::Ok();
    if (!opened.ok()) return opened;
    existing = ExistingFileOf(info);
    return Status::Ok();
}

FileBefore Change::Before() const {
    FileBefore before;
    if (!current_) return before;  // no file: the change makes it
    before.exists = true;
    before.stamp = stamp_;
    before.bytes = current_->head;
    before.whole = current_->head.size() == current_->length;
    if (existing_) {
        before.mode = existing_->mode;
        before.owner = existing_->owner;
        before.group = existing_->group;
        before.modified = existing_->modified;
    }
    return before;
}

Status Change::Writable() const {
    if (write_error_ != 0) return Status::IoError("open", file_, write_error_);
    return Status::Ok();
}

Status Change::Replace(const std::string& file, const std::optional<ExistingFile>& like,
                       std::span<const unsigned char> bytes) {
    replacement_.emplace(file);
    const bool read_back = lock_->file_system().kind != FileSystemKind::kLocal;
    if (Status written = replacement_->Write(like, bytes, kPrivateFileMode, read_back);
        !written.ok()) {
        return written;
    }
    // Here the new file is complete beside the old one, which is still whole under its name.
    return replacement_->RenameOver();
}

Status Change::Sync() const {
    return replacement_->SyncFolder(lock_->folder());
}

Status Change::Begin(const VersionOf* version) {
    if (Status located = Locate(); !located.ok()) return located;
    if (Status locked = Lock(); !locked.ok()) return locked;
    if (Status read = Read(); !read.ok()) return read;
    // The versions folder as it is now: its numbers, and whether it may be used at all.
    if (version != nullptr) {
        versions_status_ = versions_->Prepare(Before(), unchanged_ && !version->reads_versions);
    }
    return Status::Ok();
}

Status Change::Commit(const VersionOf* version, std::span<const unsigned char> bytes,
                      std::vector<std::string>& failures) {
    if (Status writable = Writable(); !writable.ok()) return writable;
    // The file as it is now becomes the change's version before the rename replaces it.
    Status not_kept = versions_status_;
    if (version != nullptr && not_kept.ok()) {
        VersionName name;
        not_kept = versions_->Keep(version->kind, version->ref, Before(), name);
        if (not_kept.ok()) kept_ = name;
    }
    if (version != nullptr && not_kept.error_number() == EACCES) {
        // One who may change the class but not keep its versions, as a member of a group the
        // class was shared with after its first change: a change that the others could not
        // take back is not made.
        return Status::Refused(not_kept.call(), not_kept.path(),
                               not_kept.reason() +
                                   "; its owner can let the group in: "
                                   "chmod g+rwx " +
                                   versions_->folder());
    }
    // A change whose version cannot be kept still takes its number, so that history never shows
    // two changes as one: its entry is made under a pending name before the rename, and named
    // after it.
    if (version != nullptr && !not_kept.ok()) {
        versions_->NotKeptPending(version->kind, version->ref, Before(), entry_);
    }
    const std::optional<ExistingFile>& like = existing_ ? existing_ : bring_back_;
    if (Status saved = Replace(file_, like, bytes); !saved.ok()) {
        // A version must never stand for a change that did not happen.
        Abort();
        return saved;
    }
    replaced_ = true;
    Remember(like, bytes);
    std::optional<VersionName> kept = kept_;
    const bool entered = entry_.has_value();
    kept_.reset();
    entry_.reset();
    if (Status named = versions_->Publish(); !named.ok() && kept) {
        kept.reset();
        not_kept = named;
    }
    if (Status synced = Sync(); !synced.ok()) {
        failures.push_back(path_ + " was saved, but may not survive a crash: " + synced.ToString());
    }
    if (!mode_kept() && !told_.modes) {
        told_.modes = true;
        told_.notices.push_back("the folder of " + path_ +
                                " does not keep file modes, so others on its server may read "
                                "the class, whatever its mode says");
    }
    undoable_ = version != nullptr && not_kept.ok();
    if (version != nullptr && !not_kept.ok()) {
        // A version that could not take its name after the rename gives its number to the
        // entry that says so.
        if (!entered) versions_->NotKept(version->kind, version->ref);
        if (!FolderKeepsNoVersions(not_kept)) {
            failures.push_back(
                path_ + " was saved, but the file before the change " +
                "could not be kept, so this change cannot be undone: " + not_kept.ToString());
        } else if (!told_.no_versions) {
            // What the folder cannot do is said once, not at every change.
            told_.no_versions = true;
            told_.notices.push_back("the folder of " + path_ +
                                    " keeps no versions: changes here cannot be undone (" +
                                    not_kept.ToString() + ")");
        }
    }
    if (kept) {
        if (const Status pruned = versions_->Prune(); !pruned.ok()) {
            failures.push_back("old versions of " + path_ +
                               " could not be removed: " + pruned.ToString());
        }
    }
    return Status::Ok();
}

void Change::Remember(const std::optional<ExistingFile>& like,
                      std::span<const unsigned char> bytes) {
    known_.reset();
    struct stat info {};
    // Only a file that kept the owner and mode of one this user could write is known by them.
    if (!existing_ || !StatPath(file_, info).ok()) return;
    // The bytes go into the buffer that held the file before, which the change needs no more.
    FileImage image = current_ ? std::move(*current_) : FileImage{};
    current_.reset();
    image.head.assign(bytes.begin(), bytes.end());
    image.length = bytes.size();
    KnownFile known{StampOf(info), std::move(image), ExistingFileOf(info)};
    if (known.stamp.size != bytes.size() || known.existing.mode != like->mode ||
        known.existing.owner != like->owner || known.existing.group != like->group) {
        return;
    }
    known_ = std::move(known);
}

void Change::Abort() {
    // A change that did not replace the file leaves it as this copy knew it.
    if (!replaced_ && (unchanged_ || knowable_) && current_ && existing_) {
        known_ = KnownFile{stamp_, std::move(*current_), *existing_};
        current_.reset();
    }
    if (kept_) versions_->Discard(*kept_);
    if (entry_) versions_->Discard(*entry_);
    kept_.reset();
    entry_.reset();
    hold_ = LockHold();
}
