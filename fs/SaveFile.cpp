#include "fs/SaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "fs/OpenFile.h"
#include "fs/Owner.h"
#include "fs/UniqueFd.h"
#include "sys/System.h"

namespace {

// How long a file open on another computer is waited for before a save says so.
constexpr std::chrono::milliseconds kOpenElsewhereWait{1000};
constexpr long kRetryNanoseconds = 10'000'000;  // how often the rename is tried again

}  // namespace

Status InspectTarget(const std::string& file, std::optional<ExistingFile>& existing) {
    existing.reset();
    UniqueFd fd;
    struct stat info {};
    if (Status opened = OpenRegularFile(file, O_WRONLY, fd, info); !opened.ok()) {
        return opened.IsNotFound() ? Status::Ok() : opened;
    }
    existing = ExistingFile{info.st_mode & kPermissionBits, info.st_uid, info.st_gid, info.st_mtim};
    return Status::Ok();
}

Replacement::Replacement(std::string file) : file_(std::move(file)), temp_(file_ + ".tmp") {}

Replacement::~Replacement() {
    if (armed_) (void)sys::Calls().unlink(temp_.c_str());
}

Status Replacement::Write(const std::optional<ExistingFile>& existing,
                          std::span<const unsigned char> bytes, mode_t new_file_mode,
                          bool read_back_mode) {
    const mode_t mode = existing ? existing->mode : new_file_mode;
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
    UniqueFd out;
    Status made = OpenFile(temp_, kCreate, out, mode, "create");
    struct stat there {};
    // Through sshfs a create that finds the file there fails with EPERM, elsewhere EACCES.
    if (!made.ok() && (made.error_number() == EEXIST ||
                       ((made.error_number() == EPERM || made.error_number() == EACCES) &&
                        StatPath(temp_, there).ok()))) {
        // Left by a copy that was killed in the middle of a save; the lock says none is running.
        if (sys::Calls().unlink(temp_.c_str()) != 0 && errno != ENOENT) {
            return Status::IoError("unlink", temp_, errno);
        }
        made = OpenFile(temp_, kCreate, out, mode, "create");
    }
    if (!made.ok()) {
        armed_ = false;  // not made: nothing of ours to remove
        return made;
    }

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
    Replacement replacement(file);
    if (Status written = replacement.Write(existing, bytes, new_file_mode); !written.ok()) {
        return written;
    }
    if (Status moved = replacement.RenameOver(); !moved.ok()) return moved;
    if (renamed != nullptr) *renamed = true;
    return replacement.SyncFolder();
}
