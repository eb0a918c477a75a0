#include "fs/SaveFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>

#include "fs/OpenFile.h"
#include "fs/Owner.h"
#include "fs/UniqueFd.h"
#include "sys/System.h"

ExistingFile ExistingFileOf(const struct stat& info) {
    return {info.st_mode & kPermissionBits, info.st_uid, info.st_gid, info.st_mtim};
}

Status InspectTarget(const std::string& file, std::optional<ExistingFile>& existing) {
    existing.reset();
    UniqueFd fd;
    struct stat info {};
    if (Status opened = OpenRegularFile(file, O_WRONLY, fd, info); !opened.ok()) {
        return opened.IsNotFound() ? Status::Ok() : opened;
    }
    existing = ExistingFileOf(info);
    return Status::Ok();
}

Replacement::Replacement(std::string file, Writers writers)
    : file_(std::move(file)), temp_(file_ + ".tmp"), writers_(writers) {}

Replacement::~Replacement() {
    // Removed while its lock is held, so that no other copy takes the name meanwhile.
    if (armed_) (void)sys::Calls().unlink(temp_.c_str());
}

namespace {

constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
// The names a replacement without the lock tries: file.tmp, then file.tmp-2 and on, one for each
// copy writing the file at once.
constexpr int kTempNames = 64;
// How often one name is made again after another copy took it from under this one.
constexpr int kTriesOfOneName = 8;
// How long a file open on another computer is waited for before a save says so: a server may
// take a second or more to let go of a file that a copy elsewhere has just closed.
constexpr std::chrono::milliseconds kOpenElsewhereWait{5000};
constexpr long kRetryNanoseconds = 10'000'000;  // how often the rename is tried again

// Whether an exclusive create of `name` that failed with `error` found the file there: EEXIST,
// or through sshfs EPERM, elsewhere EACCES, where the file is there.
bool FoundThere(int error, const std::string& name) {
    if (error == EEXIST) return true;
    if (error != EPERM && error != EACCES) return false;
    struct stat there {};
    return sys::Calls().lstat(name.c_str(), &there) == 0;
}

std::string TempName(const std::string& file, int number) {
    return number == 1 ? file + ".tmp" : file + ".tmp-" + std::to_string(number);
}

// Whether the file `opened` looked at is still what `name` names.
Status StillNamed(const struct stat& opened, const std::string& name, bool& named) {
    struct stat now {};
    if (sys::Calls().lstat(name.c_str(), &now) != 0) {
        if (errno != ENOENT) return Status::IoError("lstat", name, errno);
        named = false;
        return Status::Ok();
    }
    named = SameFile(opened, now);
    return Status::Ok();
}

// Takes the lock of a temporary file without waiting: false when another holds it.
Status TryLock(int fd, const std::string& name, bool& locked) {
    locked = sys::Calls().flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno != EWOULDBLOCK) return Status::IoError("flock", name, errno);
    return Status::Ok();
}

// The temporary file `name` that is there already: removed when it is a regular file whose
// writer is gone, which its lock, free, says; `removed` tells whether the name is free again.
// Anything else there (a live copy's file, a symlink, a file that cannot be opened or removed)
// is left alone.
Status RemoveIfWriterGone(const std::string& name, bool& removed) {
    removed = false;
    UniqueFd found;
    struct stat info {};
    if (Status opened = OpenRegularFile(name, O_RDONLY, found, info); !opened.ok()) {
        removed = opened.IsNotFound();  // gone already
        return Status::Ok();
    }
    bool locked = false;
    if (Status tried = TryLock(found.get(), name, locked); !tried.ok() || !locked) return tried;
    // The lock is held until the name is removed: a writer that made the file meanwhile finds
    // its lock taken or its name gone, and makes another.
    bool named = false;
    if (Status still = StillNamed(info, name, named); !still.ok()) return still;
    removed = !named || sys::Calls().unlink(name.c_str()) == 0 || errno == ENOENT;
    return Status::Ok();
}

}  // namespace

Status Replacement::MakeTemp(mode_t mode, UniqueFd& out) {
    if (writers_ == Writers::kLockHeld) {
        Status made = OpenFile(temp_, kCreate, out, mode, "create");
        if (!made.ok() && FoundThere(made.error_number(), temp_)) {
            // Left by a copy that was killed in the middle of a save; the lock says none is
            // running.
            if (sys::Calls().unlink(temp_.c_str()) != 0 && errno != ENOENT) {
                return Status::IoError("unlink", temp_, errno);
            }
            made = OpenFile(temp_, kCreate, out, mode, "create");
        }
        armed_ = made.ok();
        return made;
    }
    // No lock: each copy writes a temporary file of its own, locked from its making until it is
    // renamed or removed, so that one found unlocked is a killed copy's.
    for (int number = 1, tries = 0; number <= kTempNames;) {
        temp_ = TempName(file_, number);
        Status made = OpenFile(temp_, kCreate, out, mode, "create");
        if (made.ok()) {
            armed_ = true;
            bool locked = false;
            bool named = false;
            if (Status tried = TryLock(out.get(), temp_, locked); !tried.ok()) return tried;
            struct stat made_info {};
            if (locked) {
                if (Status looked = StatFile(out.get(), temp_, made_info); !looked.ok())
                    return looked;
                if (Status still = StillNamed(made_info, temp_, named); !still.ok()) return still;
            }
            // Kept open for the lock until the rename; `out` is closed after its writes.
            if (locked && named) return DuplicateFile(out.get(), temp_, lock_);
            // Taken for a killed copy's and removed, between its making and its lock, by another
            // copy: the name is no longer this file's.
            armed_ = false;
            out.Reset();
        } else {
            if (!FoundThere(made.error_number(), temp_)) return made;
            bool removed = false;
            if (Status looked = RemoveIfWriterGone(temp_, removed); !looked.ok()) return looked;
            if (!removed) {
                ++number;  // a live copy's: the next name
                tries = 0;
                continue;
            }
        }
        if (++tries == kTriesOfOneName) {
            ++number;
            tries = 0;
        }
    }
    return Status::Refused("create", TempName(file_, 1),
                           "every temporary name up to " + TempName(file_, kTempNames) +
                               " is taken by another copy writing it");
}

Status Replacement::Write(const std::optional<ExistingFile>& existing,
                          std::span<const unsigned char> bytes, mode_t new_file_mode,
                          bool read_back_mode) {
    const mode_t mode = existing ? existing->mode : new_file_mode;
    UniqueFd out;
    if (Status made = MakeTemp(mode, out); !made.ok()) return made;

    // Root saving a user's file must leave it theirs; where the system refuses the owner (a
    // member of the file's group saving it), the group at least stays, so that its owner can
    // still write it.
    if (existing) {
        const FileOwner owner{existing->owner, existing->group, existing->mode};
        if (Status kept = KeepOwnerAndMode(out.get(), temp_, owner, OwnerPolicy::kStrict);
            !kept.ok()) {
            return kept;
        }
    }
    if (read_back_mode) {
        // Read back where the folder may not keep modes: a new file may have no bit beyond
        // those asked for, an existing one's must be its own.
        struct stat made_info {};
        if (Status looked = StatFile(out.get(), temp_, made_info); !looked.ok()) return looked;
        const mode_t got = made_info.st_mode & kPermissionBits;
        mode_kept_ = existing ? got == existing->mode : (got & ~mode) == 0;
    }
    if (Status written = WriteAll(out.get(), bytes, temp_); !written.ok()) return written;
    if (sys::Calls().fsync(out.get()) != 0) return Status::IoError("fsync", temp_, errno);
    if (!out.Close()) return Status::IoError("close", temp_, errno);
    return Status::Ok();
}

Status Replacement::RenameOver() {
    // A rename over a file cannot find it there; SMB says so (EEXIST) when the file is open on
    // another computer, whose share mode keeps it in place. That may be a copy that is just
    // letting it go: it is tried again for a while.
    const auto deadline = std::chrono::steady_clock::now() + kOpenElsewhereWait;
    while (sys::Calls().rename(temp_.c_str(), file_.c_str()) != 0) {
        if (errno == EEXIST && std::chrono::steady_clock::now() < deadline) {
            const timespec pause{0, kRetryNanoseconds};
            (void)sys::Calls().nanosleep(&pause, nullptr);
            continue;
        }
        if (errno == EEXIST) {
            return Status::Refused(
                {}, {}, file_ + " is open on another computer; try again once it is closed there");
        }
        return Status::IoError("rename", temp_, errno);
    }
    armed_ = false;
    lock_.Reset();
    return Status::Ok();
}

Status Replacement::SyncFolder(int folder) const {
    return SyncDirectory(DirectoryOf(file_), folder);
}

Status ReplaceFile(const std::string& path, std::span<const unsigned char> bytes,
                   mode_t new_file_mode, bool* renamed) {
    std::string file;
    if (Status resolved = ResolveSymlinks(path, file); !resolved.ok()) return resolved;
    std::optional<ExistingFile> existing;
    if (Status inspected = InspectTarget(file, existing); !inspected.ok()) return inspected;
    Replacement replacement(file, Writers::kAny);
    if (Status written = replacement.Write(existing, bytes, new_file_mode); !written.ok()) {
        return written;
    }
    if (Status moved = replacement.RenameOver(); !moved.ok()) return moved;
    if (renamed != nullptr) *renamed = true;
    return replacement.SyncFolder();
}
