#include "fs/Folder.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <string_view>

#include "fs/HeldDescriptors.h"
#include "fs/OpenFile.h"
#include "fs/Owner.h"
#include "fs/ReadWrite.h"
#include "sys/System.h"

namespace {

// A FIFO where the folder goes is refused, not waited on.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
// How long a file busy on another computer is waited for, and how often it is tried again.
constexpr std::chrono::milliseconds kBusyWait{1000};
constexpr long kBusyRetryNanoseconds = 10'000'000;
// Names of up to 255 bytes, a hundred of them and more in one call.
constexpr std::size_t kNamesBuffer = std::size_t{16} * 1024;

// One entry as getdents64 gives it.
struct LinuxDirent {
    ino64_t inode;
    off64_t next;
    // Bytes from the start of this record to the next, padding included; List steps by it.
    unsigned short length;
    unsigned char type;
    // The first byte of a NUL-ended name that runs on past the struct, so sizeof does not give a
    // record's size.
    char name[1];
};

// Removes the file unless it is done.
class HalfMade {
  public:
    HalfMade(int dir, const std::string& name) : dir_(dir), name_(name) {}
    HalfMade(const HalfMade&) = delete;
    HalfMade& operator=(const HalfMade&) = delete;
    ~HalfMade() {
        if (armed_) (void)sys::Calls().unlinkat(dir_, name_.c_str(), 0);
    }
    void Done() { armed_ = false; }

  private:
    int dir_;
    // A reference, not a copy: the string must outlive this object.
    const std::string& name_;
    bool armed_ = true;
};

// Opens `name` in the folder `dir` to be read; `path` names it in messages. A symlink is no
// regular file.
Status OpenToRead(int dir, const std::string& name, const std::string& path, UniqueFd& fd) {
    Status opened = OpenFileAt(dir, name, path, kReadFlags, fd);
    if (opened.error_number() == ELOOP) return Status::Refused("open", path, "not a regular file");
    return opened;
}

// Looks at the file open at `fd` and reads it whole when it is a regular file of at most
// `max_size` bytes: one fstat, and one read of the size it gives.
Status ReadOpened(int fd, const std::string& path, std::size_t max_size,
                  std::vector<unsigned char>& bytes, struct stat& info) {
    if (Status looked = StatFile(fd, path, info); !looked.ok()) return looked;
    if (!S_ISREG(info.st_mode)) return Status::Refused("open", path, "not a regular file");
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > max_size) return Status::Ok();
    bytes.resize(size);
    std::size_t got = 0;
    if (Status read = ReadAll(fd, bytes, got, path); !read.ok()) return read;
    if (got != size) return Status::Refused("read", path, "the file was cut short");
    return Status::Ok();
}

// Reads the regular file `name` in the folder `dir` whole; `path` names it in messages.
Status ReadAt(int dir, const std::string& name, const std::string& path, std::size_t max_size,
              std::vector<unsigned char>& bytes, struct stat& info) {
    bytes.clear();
    UniqueFd fd;
    if (Status opened = OpenToRead(dir, name, path, fd); !opened.ok()) return opened;
    return ReadOpened(fd.get(), path, max_size, bytes, info);
}

}  // namespace

Status Folder::Open(const std::string& path, Folder& folder) {
    folder.Close();
    folder.path_ = path;
    UniqueFd fd;
    if (Status opened = OpenFile(path, kFolderFlags, fd); !opened.ok()) {
        const int error = opened.error_number();
        if (error == ENOTDIR || error == ELOOP)
            return Status::Refused("open", path, "not a folder");
        return opened;
    }
    if (Status looked = StatFile(fd.get(), path, folder.info_); !looked.ok()) return looked;
    folder.fd_ = std::move(fd);
    folder.read_ = false;
    return Status::Ok();
}

Status Folder::Make(const std::string& path, mode_t mode, Folder& folder) {
    if (sys::Calls().mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        folder.Close();
        folder.path_ = path;
        return Status::IoError("mkdir", path, errno);
    }
    return Open(path, folder);
}

Status Folder::StillAt(bool& same) {
    same = false;
    struct stat now {};
    if (sys::Calls().lstat(path_.c_str(), &now) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Status::Ok();
        return Status::IoError("stat", path_, errno);
    }
    same = valid() && S_ISDIR(now.st_mode) && SameFile(now, info_);
    if (same) info_ = now;
    return Status::Ok();
}

Status Folder::List(std::vector<std::string>& names) const {
    names.clear();
    // The held descriptor is read from its start each time; nothing else reads it.
    if (read_ && sys::Calls().lseek(fd_.get(), 0, SEEK_SET) != 0)
        return Status::IoError("lseek", path_, errno);
    read_ = true;
    std::array<char, kNamesBuffer> buffer{};  // on the stack: a read costs no allocation
    for (;;) {
        const ssize_t n = sys::Calls().getdents64(fd_.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::IoError("getdents", path_, errno);
        }
        if (n == 0) return Status::Ok();
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent*>(buffer.data() + at);
            const std::string_view name(static_cast<const char*>(entry->name));
            if (name != "." && name != "..") names.emplace_back(name);
            at += entry->length;
        }
    }
}

Status Folder::Stat(const std::string& name, struct stat& info) const {
    if (sys::Calls().fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return Status::Ok();
    return Status::IoError("stat", Where(name), errno);
}

Status Folder::Read(const std::string& name, std::size_t max_size,
                    std::vector<unsigned char>& bytes, struct stat& info) const {
    return ReadAt(fd_.get(), name, Where(name), max_size, bytes, info);
}

Status Folder::ReadEach(const std::vector<std::string>& names, std::size_t max_size,
                        std::vector<FolderFile>& files) const {
    files.clear();
    files.resize(names.size());
    HeldDescriptors held(path_);
    Status closed;
    const auto close_held = [&] {
        if (Status each = held.CloseAll(); closed.ok()) closed = each;
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        FolderFile& file = files[i];
        const std::string path = Where(names[i]);
        UniqueFd fd;
        file.status = OpenToRead(fd_.get(), names[i], path, fd);
        const int error = file.status.error_number();
        if ((error == EMFILE || error == ENFILE) && held.size() > 0) {
            // The descriptors held are what fills the table: let them go, and try once more.
            close_held();
            file.status = OpenToRead(fd_.get(), names[i], path, fd);
        }
        if (!file.status.ok()) continue;
        file.status = ReadOpened(fd.get(), path, max_size, file.bytes, file.info);
        held.Hold(std::move(fd));
    }
    close_held();
    return closed;
}

Status Folder::Write(const std::string& name, std::span<const unsigned char> bytes,
                     const FileLook& look) const {
    const std::string path = Where(name);
    UniqueFd out;
    if (Status made =
            OpenFileAt(fd_.get(), name, path, kCreateFlags, out, look.mode & 0777, "create");
        !made.ok()) {
        return made;
    }
    HalfMade half(fd_.get(), name);
    // Where the system refuses the owner, the group still; where it refuses that too, the file
    // stays the caller's, which is no fault.
    const FileOwner owner{look.owner, look.group, look.mode & kPermissionBits};
    if (Status kept = KeepOwnerAndMode(out.get(), path, owner, OwnerPolicy::kBestEffort);
        !kept.ok()) {
        return kept;
    }
    if (Status written = WriteAll(out.get(), bytes, path); !written.ok()) return written;
    if (look.modified) {
        // The time goes on once the bytes are on the server: a network folder that sends them
        // late (SMB) would give the file the time of their arrival.
        if (sys::Calls().fsync(out.get()) != 0) return Status::IoError("fsync", path, errno);
        // Both times: smbnetfs drops a change that leaves one as it is.
        const std::array<timespec, 2> times = {*look.modified, *look.modified};
        if (sys::Calls().futimens(out.get(), times.data()) != 0)
            return Status::IoError("utimens", path, errno);
    }
    if (sys::Calls().fsync(out.get()) != 0) return Status::IoError("fsync", path, errno);
    if (!out.Close()) return Status::IoError("close", path, errno);
    half.Done();
    return Status::Ok();
}

Status Folder::Link(const std::string& from, const std::string& name) const {
    if (sys::Calls().linkat(AT_FDCWD, from.c_str(), fd_.get(), name.c_str(), 0) != 0) {
        return Status::IoError("link", Where(name), errno);
    }
    return Status::Ok();
}

Status Folder::Rename(const std::string& from, const std::string& to) const {
    if (sys::Calls().renameat2(fd_.get(), from.c_str(), fd_.get(), to.c_str(), RENAME_NOREPLACE) ==
        0) {
        return Status::Ok();
    }
    if (errno != EINVAL && errno != ENOSYS) return Status::IoError("rename", Where(from), errno);
    // A file system without the flag: a link fails on a name that is there, as the flag would.
    if (sys::Calls().linkat(fd_.get(), from.c_str(), fd_.get(), to.c_str(), 0) == 0) {
        return Remove(from);
    }
    if (errno == EEXIST || errno == ENOENT) return Status::IoError("link", Where(to), errno);
    // Nor links (SMB): a plain rename, once the name is seen free. The caller holds the lock,
    // under which no other copy names a file here.
    struct stat there {};
    if (sys::Calls().fstatat(fd_.get(), to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        return Status::IoError("rename", Where(to), EEXIST);
    }
    if (errno != ENOENT) return Status::IoError("stat", Where(to), errno);
    if (sys::Calls().renameat2(fd_.get(), from.c_str(), fd_.get(), to.c_str(), 0) != 0) {
        return Status::IoError("rename", Where(from), errno);
    }
    return Status::Ok();
}

Status Folder::Remove(const std::string& name) const {
    // A file open on another computer cannot be removed on SMB (EBUSY) until it is closed: a
    // copy there that has just read it lets it go soon.
    const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
    while (sys::Calls().unlinkat(fd_.get(), name.c_str(), 0) != 0) {
        if (errno == ENOENT) break;
        if (errno != EBUSY || std::chrono::steady_clock::now() >= deadline) {
            return Status::IoError("unlink", Where(name), errno);
        }
        const timespec pause{0, kBusyRetryNanoseconds};
        (void)sys::Calls().nanosleep(&pause, nullptr);
    }
    return Status::Ok();
}

void Folder::ChangeOwner(const FileLook& look) {
    // As Write gives a file its owner: where the system refuses, the folder stays the caller's.
    // Its mode stays as it was, put back should the change of owner clear bits.
    const FileOwner owner{look.owner, look.group, info_.st_mode & kPermissionBits};
    (void)KeepOwnerAndMode(fd_.get(), path_, owner, OwnerPolicy::kBestEffort);
    (void)StatFile(fd_.get(), path_, info_);
}

Status Folder::ChangeMode(mode_t mode) {
    if (sys::Calls().fchmod(fd_.get(), mode) != 0) return Status::IoError("chmod", path_, errno);
    info_.st_mode = (info_.st_mode & ~kPermissionBits) | (mode & kPermissionBits);
    return Status::Ok();
}

uid_t EffectiveUser() {
    return sys::Calls().geteuid();
}

Status ReadFileAt(const std::string& path, std::size_t max_size, std::vector<unsigned char>& bytes,
                  struct stat& info) {
    // AT_FDCWD makes openat resolve the path as open would, so ReadAt's size and file type rules
    // hold here too.
    return ReadAt(AT_FDCWD, path, path, max_size, bytes, info);
}
