#include "store/Change.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <vector>

#include "fs/OpenFile.h"
#include "fs/ReadWrite.h"
#include "store/DataPath.h"

namespace {

constexpr std::size_t kMaxFileBytes = static_cast<std::size_t>(kMaxRecords) * kRecordSize;
// Long enough for any other copy's save; short enough that a stuck one is reported soon.
constexpr std::chrono::milliseconds kLockTimeout{2000};

}  // namespace

std::string Grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return digits;
}

Status NoDataDirectory(std::string path) {
    return Status::Refused({}, std::move(path),
                           "no data directory: neither XDG_DATA_HOME nor HOME is an absolute path");
}

Status ReadImage(const std::string& file, bool for_change, OpenedFile& opened) {
    opened = OpenedFile{};
    UniqueFd fd;
    struct stat info {};
    Status status = Status::NotFound(file);
    if (for_change) {
        status = OpenRegularFile(file, O_RDWR, fd, info);
        if (status.IsNotFound()) return status;
        if (status.IsIoError()) opened.write_error = status.error_number();
    }
    if (!fd.valid()) status = OpenRegularFile(file, O_RDONLY, fd, info);
    if (!status.ok()) return status;
    const std::size_t wanted = std::min(static_cast<std::size_t>(info.st_size), kMaxFileBytes);
    std::vector<unsigned char> head(wanted);
    std::size_t got = 0;  // less when the file was cut short since the fstat
    if (Status read = ReadAll(fd.get(), head, got, file); !read.ok()) return read;
    head.resize(got);
    opened.image.length = static_cast<std::size_t>(info.st_size);
    opened.image.head = std::move(head);
    opened.existing = ExistingFile{info.st_mode & 07777, info.st_uid, info.st_gid, info.st_mtim};
    opened.stamp = {true, info.st_dev, info.st_ino, static_cast<std::size_t>(info.st_size),
                    info.st_mtim};
    return Status::Ok();
}

Status CheckDataFile(const std::string& path, std::size_t length) {
    if (length % kRecordSize != 0) {
        return Status::NotDataFile(path, Grouped(length) + (length == 1 ? " byte" : " bytes") +
                                             " is not a whole number of " +
                                             std::to_string(kRecordSize) + "-byte records");
    }
    if (length > kMaxFileBytes) {
        return Status::NotDataFile(path, "it holds " + Grouped(length / kRecordSize) +
                                             " records; this program keeps at most " +
                                             std::to_string(kMaxRecords));
    }
    return Status::Ok();
}

Status CStudents::Change::Locate() {
    const std::optional<DataLocation> location = MapDataPath(store_.m_fileName.data());
    if (!location) return NoDataDirectory(store_.m_fileName.data());
    path_ = location->path;
    drive_dir_ = location->drive_dir;
    // Followed again at every change: a link pointed elsewhere meanwhile sends the change to
    // the file it names now, and the lock goes with it.
    if (Status resolved = ResolveSymlinks(path_, file_); !resolved.ok()) return resolved;
    if (!store_.m_lock || store_.m_lock->path() != file_ + ".lock") store_.m_lock.emplace(file_);
    if (!store_.m_versions || store_.m_versions->target() != file_) {
        store_.m_versions.emplace(file_);
    }
    return Status::Ok();
}

Status CStudents::Change::Lock() {
    Status locked = store_.m_lock->Acquire(kLockTimeout);
    // The data directory is made by the first change, when it is missing.
    if (!locked.ok() && locked.error_number() == ENOENT && !drive_dir_.empty() &&
        DirectoryOf(file_) == drive_dir_) {
        if (Status made = MakeDirectories(drive_dir_); !made.ok()) return made;
        locked = store_.m_lock->Acquire(kLockTimeout);
    }
    if (!locked.ok() && locked.error_number() == EACCES && locked.call() == "open") {
        // A class shared with a group after its lock file was made: whoever owns it can let
        // the group in.
        return Status::Refused(
            "open", locked.path(),
            locked.reason() + "; its owner can let the group in: chmod g+rw " + locked.path());
    }
    if (!locked.ok()) return locked;
    hold_ = LockHold(*store_.m_lock);
    return Status::Ok();
}

Status CStudents::Change::Read() {
    OpenedFile opened;
    Status read = ReadImage(file_, true, opened);
    if (read.IsNotFound()) return Status::Ok();  // no file yet: the change makes it
    if (!read.ok()) return read;
    if (Status checked = CheckDataFile(path_, opened.image.length); !checked.ok()) return checked;
    // The lock is taken by whoever may change the file, as its mode says now.
    if (Status followed = store_.m_lock->FollowMode(opened.existing->mode); !followed.ok()) {
        return followed;
    }
    current_ = std::move(opened.image);
    existing_ = opened.existing;
    stamp_ = opened.stamp;
    write_error_ = opened.write_error;
    return Status::Ok();
}

FileBefore CStudents::Change::Before() const {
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

Status CStudents::Change::Writable() const {
    if (write_error_ != 0) return Status::IoError("open", file_, write_error_);
    return Status::Ok();
}

Status CStudents::Change::Save(std::span<const unsigned char> bytes) {
    if (Status writable = Writable(); !writable.ok()) return writable;
    replacement_.emplace(file_);
    const std::optional<ExistingFile>& like = existing_ ? existing_ : bring_back_;
    const bool read_back = store_.m_lock->file_system().kind != FileSystemKind::kLocal;
    if (Status written = replacement_->Write(like, bytes, kPrivateFileMode, read_back);
        !written.ok()) {
        return written;
    }
    // Here the new file is complete beside the old one, which is still whole under its name.
    return replacement_->RenameOver();
}

Status CStudents::Change::Sync() const {
    return replacement_->SyncFolder(store_.m_lock->folder());
}
