#include "store/VersionKeeper.h"

#include <algorithm>
#include <cerrno>

#include "fs/OpenFile.h"
#include "fs/Owner.h"
#include "fs/Paths.h"
#include "store/Outcome.h"
#include "store/TakeBackPlan.h"

namespace {

constexpr mode_t kNewFileMode = 0600;
// Numbers tried past ones that a copy not under the lock took meanwhile.
constexpr int kMaxNumberTries = 8;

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

}  // namespace

std::string TrustProblem(uid_t owner, gid_t group, mode_t mode, const DataFileOwner& data,
                         const std::string& what) {
    const bool owner_trusted = owner == 0 || owner == data.owner || owner == data.user ||
                               (group == data.group && (data.mode & S_IWGRP) != 0);
    if (!owner_trusted) return what + " belongs to another user";
    if ((mode & S_IWOTH) != 0 && (data.mode & S_IWOTH) == 0) {
        return what + " may be written by any user";
    }
    return {};
}

std::string TrustProblem(const struct stat& info, const DataFileOwner& data,
                         const std::string& what) {
    return TrustProblem(info.st_uid, info.st_gid, info.st_mode, data, what);
}

DataFileOwner OwnerOfClass(const std::optional<ExistingFile>& data_file, const std::string& target,
                           uid_t user) {
    DataFileOwner owner;
    owner.user = user;
    if (data_file) {
        owner.owner = data_file->owner;
        owner.group = data_file->group;
        owner.mode = data_file->mode;
        return owner;
    }
    // Without a data file, the folder that holds it stands in for its owner.
    struct stat parent {};
    owner.owner = user;
    if (StatPath(DirectoryOf(target), parent).ok()) {
        owner.owner = parent.st_uid;
        owner.group = parent.st_gid;
    }
    return owner;
}

VersionKeeper::VersionKeeper(std::string target)
    : target_(std::move(target)), folder_(VersionsFolderOf(target_)) {}

uid_t VersionKeeper::User() {
    if (!user_) user_ = EffectiveUser();
    return *user_;
}

DataFileOwner VersionKeeper::OwnerOf(const FileBefore& before) {
    std::optional<ExistingFile> data_file;
    if (before.exists) data_file = ExistingFile{before.mode, before.owner, before.group, {}};
    DataFileOwner owner = OwnerOfClass(data_file, target_, before.exists ? 0 : User());
    owner.user = static_cast<uid_t>(-1);  // asked of the system only where it counts
    return owner;
}

Status VersionKeeper::Open(const FileBefore& before, bool make) {
    const mode_t mode = VersionsFolderMode(before.exists ? before.mode : kNewFileMode);
    Status opened = Folder::Open(folder_, dir_);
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
    return Look(before);
}

// The folder held: trusted, with the mode that follows the data file's.
Status VersionKeeper::Look(const FileBefore& before) {
    owner_ = OwnerOf(before);
    const struct stat& info = dir_.info();
    if (info.st_uid != 0 && info.st_uid != owner_.owner) owner_.user = User();
    const mode_t mode = VersionsFolderMode(before.exists ? before.mode : kNewFileMode);
    if (before.exists && (info.st_mode & kPermissionBits) != mode &&
        (User() == 0 || User() == info.st_uid)) {
        if (Status changed = dir_.ChangeMode(mode); !changed.ok()) return changed;
    }
    if (std::string problem = TrustProblem(dir_.info(), owner_, "the versions folder " + folder_);
        !problem.empty()) {
        return NoVersion(folder_, std::move(problem));
    }
    return Status::Ok();
}

Status VersionKeeper::Prepare(const FileBefore& before, bool unchanged) {
    bool same = false;
    if (dir_.valid()) {
        if (Status looked = dir_.StillAt(same); !looked.ok()) return looked;
    }
    if (!same) {
        names_.clear();
        next_ = 1;
        listed_ = false;
        made_ = 0;
        if (Status opened = Open(before, false); !opened.ok()) {
            dir_.Close();
            return opened.IsNotFound() ? Status::Ok() : opened;
        }
    } else if (Status looked = Look(before); !looked.ok()) {
        dir_.Close();  // nothing more goes into it, not even the entry of a change not kept
        listed_ = false;
        return looked;
    }
    // No other change completed since this copy's last: each renames a new file in. A version
    // that a killed one left takes the next number, and Keep's link finds it.
    if (same && unchanged && listed_) return Status::Ok();
    return List(before);
}

Status VersionKeeper::List(const FileBefore& before) {
    names_.clear();
    next_ = 1;
    listed_ = false;
    std::vector<std::string> files;
    if (Status read = dir_.List(files); !read.ok()) return read;
    for (const std::string& file : files) {
        if (IsPartialVersion(file)) {
            (void)dir_.Remove(file);  // a copy that a killed change left half made
            continue;
        }
        if (const std::optional<VersionName> pending = PendingVersion(file)) {
            // Left by a change killed before it named its version or entry: it takes its name
            // when the change happened, or goes.
            struct stat info {};
            const bool happened = before.exists && (pending->kept || dir_.Stat(file, info).ok()) &&
                                  PendingHappened(*pending, info.st_mtim, before.stamp);
            if (happened && dir_.Rename(file, FormatVersionName(*pending)).ok()) {
                names_.push_back(*pending);
            } else {
                (void)dir_.Remove(file);
            }
            continue;
        }
        if (const std::optional<VersionName> name = ParseVersionName(file)) names_.push_back(*name);
    }
    std::sort(names_.begin(), names_.end(),
              [](const VersionName& a, const VersionName& b) { return a.number < b.number; });
    // A newest version that this copy did not make may be one of a change that was killed
    // before its new file took the old one's place: it goes, and its number is free again.
    if (!names_.empty() && names_.back().kept && names_.back().number != made_) {
        const std::string file = FormatVersionName(names_.back());
        struct stat info {};
        std::optional<std::span<const unsigned char>> data_bytes;
        if (before.whole) data_bytes = before.bytes;
        if (dir_.Stat(file, info).ok() && S_ISREG(info.st_mode) &&
            NewestUnfinished(StampOf(info), before.stamp, data_bytes,
                             [&](std::vector<unsigned char>& bytes) {
                                 struct stat read {};
                                 return dir_.Read(file, kMaxFileBytes, bytes, read).ok();
                             }) &&
            dir_.Remove(file).ok()) {
            names_.pop_back();
        }
    }
    next_ = names_.empty() ? 1 : names_.back().number + 1;
    listed_ = true;
    return Status::Ok();
}

Status VersionKeeper::Read(std::uint32_t number, std::vector<unsigned char>& bytes,
                           FileLook& look) {
    const auto name = std::find_if(names_.begin(), names_.end(),
                                   [&](const VersionName& n) { return n.number == number; });
    if (name == names_.end()) {
        return NoVersion(target_, "version " + std::to_string(number) + " is not kept");
    }
    const std::string file = FormatVersionName(*name);
    const std::string path = folder_ + "/" + file;
    struct stat info {};
    if (Status read = dir_.Read(file, kMaxFileBytes, bytes, info); !read.ok()) {
        if (read.IsNotFound()) {
            return NoVersion(target_, "version " + std::to_string(number) + " is not kept");
        }
        return read;
    }
    if (Status checked = CheckDataFile(path, static_cast<std::size_t>(info.st_size));
        !checked.ok()) {
        bytes.clear();
        return checked;
    }
    DataFileOwner owner = owner_;
    if (info.st_uid != 0 && info.st_uid != owner.owner) owner.user = User();
    if (std::string problem = TrustProblem(info, owner, "the version " + path); !problem.empty()) {
        bytes.clear();
        return NoVersion(path, std::move(problem));
    }
    look.owner = info.st_uid;
    look.group = info.st_gid;
    look.mode = info.st_mode & kPermissionBits;
    return Status::Ok();
}

Status VersionKeeper::Copy(const std::string& name, const FileBefore& before) {
    const std::string path = folder_ + "/" + name;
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
        // Missing when Prepare looked: its names are none, or the link finds the first taken.
        listed_ = true;
    }
    bool reopened = false;
    bool relisted = false;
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
            status = dir_.Write(PendingName(name), {}, FileLook{});
            if (status.ok()) pending_ = name;
        } else {
            status = dir_.Link(target_, file);
            // A link the folder refuses, for whatever reason it gives (EXDEV, EPERM on SMB,
            // EMLINK, ENOTSUP...), gives a copy; a name that is there, a folder gone, or what a
            // copy would meet too (a full disk, no descriptors) is seen to below.
            if (!status.ok() && LinkRefused(status.error_number())) {
                status = Copy(file, before);
                // Where no link is made, a version a killed copy left shows in no link count:
                // the folder is read at every change.
                listed_ = false;
            }
        }
        if (status.ok()) {
            names_.push_back(name);
            made_ = next_++;
            kept = name;
            return status;
        }
        if (status.error_number() == EEXIST && !relisted) {
            // Taken since this copy last read the folder: it is read again, which also removes
            // a version that a killed change left.
            relisted = true;
            if (Status listed = List(before); !listed.ok()) return listed;
            continue;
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
            listed_ = false;
            if (Status opened = Open(before, true); !opened.ok()) {
                dir_.Close();
                return opened;
            }
            listed_ = true;
            continue;
        }
        return status;
    }
    return Status::IoError("link", folder_, EEXIST);
}

void VersionKeeper::NotKept(ChangeKind kind, std::uint32_t ref) {
    if (!dir_.valid() || next_ > kMaxVersionNumber) return;
    VersionName name{next_, kind, HasRef(kind) ? ref : 0};
    name.kept = false;
    if (dir_.Write(FormatVersionName(name), {}, FileLook{}).ok()) {
        names_.push_back(name);
        made_ = next_++;
    }
}

void VersionKeeper::NotKeptPending(ChangeKind kind, std::uint32_t ref, const FileBefore& before,
                                   std::optional<VersionName>& entry) {
    entry.reset();
    if (!dir_.valid() || next_ > kMaxVersionNumber) return;
    VersionName name{next_, kind, HasRef(kind) ? ref : 0};
    name.kept = false;
    FileLook look;
    look.modified = before.exists ? before.modified : kNoFileBefore;
    // Made under a partial name and given its pending one only with its time: a kill in
    // between leaves nothing that could be taken for a change that happened.
    const std::string partial = PendingName(name) + std::string(kPartialSuffix);
    if (!dir_.Write(partial, {}, look).ok()) return;
    if (!dir_.Rename(partial, PendingName(name)).ok()) {
        (void)dir_.Remove(partial);
        return;
    }
    names_.push_back(name);
    made_ = next_++;
    pending_entry_ = name;
    entry = name;
}

Status VersionKeeper::Publish() {
    if (pending_entry_) {
        // Left under its pending name when this fails: the next change names it, as the data
        // file's time says the change happened.
        const VersionName entry = *pending_entry_;
        pending_entry_.reset();
        (void)dir_.Rename(PendingName(entry), FormatVersionName(entry));
    }
    if (!pending_) return Status::Ok();
    VersionName name = *pending_;
    pending_.reset();
    const std::string pending = PendingName(name);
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
    if (pending_ == kept || pending_entry_ == kept) {
        (void)dir_.Remove(PendingName(kept));
        if (pending_ == kept) pending_.reset();
        if (pending_entry_ == kept) pending_entry_.reset();
    }
    (void)dir_.Remove(FormatVersionName(kept));
    std::erase(names_, kept);
    if (kept.number + 1 == next_) next_ = kept.number;
    if (made_ == kept.number) made_ = 0;
}

Status VersionKeeper::Prune() {
    if (!dir_.valid() || names_.size() <= kMaxVersions) return Status::Ok();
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
