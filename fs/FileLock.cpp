#include "fs/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/Folder.h"
#include "fs/OpenFile.h"
#include "fs/Owner.h"
#include "fs/Paths.h"
#include "fs/ReadWrite.h"
#include "sys/System.h"

namespace {

constexpr mode_t kLockFileMode = 0600;  // without a data file to take the bits from
constexpr mode_t kReadWriteBits = 0666;
constexpr long kRetryNanoseconds = 10'000'000;  // how often a held lock is tried again
constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
// The file in the server's lock that says who holds it, and the most of it that is read.
constexpr std::string_view kHolderName = "holder";
constexpr std::size_t kMaxHolderBytes = 1024;
// The server's lock is waited for this many times the flock's timeout more: a change through a
// network folder takes longer, and may wait in its turn for a file that the other computer's
// client still holds open.
constexpr int kServerWaitMore = 2;
// How long the server's lock is tried again while it is busy there.
constexpr std::chrono::milliseconds kBusyWait{1000};

// Whether an exclusive create that failed with `error` lost a race to another copy: EEXIST, or
// on a network folder (sshfs gives EPERM, others EACCES) a refusal where the file now exists.
bool LostCreateRace(int error, const std::string& path) {
    if (error == EEXIST) return true;
    if (error != EPERM && error != EACCES) return false;
    struct stat there {};
    return StatPath(path, there).ok();
}

// Who holds a server's lock, as its holder file says: "PID HOST SECONDS\n".
struct Holder {
    std::string pid;
    std::string host;
    std::time_t since = 0;
    bool known = false;  // the file was there and said all three
};

Holder ParseHolder(std::string_view text) {
    Holder holder;
    const std::size_t first = text.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : text.find(' ', first + 1);
    if (second == std::string_view::npos) return holder;
    holder.pid = std::string(text.substr(0, first));
    holder.host = std::string(text.substr(first + 1, second - first - 1));
    std::string_view seconds = text.substr(second + 1);
    // Whole only with its newline: a client that remembers the size of an earlier holder's file
    // may hand over the start of this one.
    if (!seconds.ends_with('\n')) return holder;
    seconds.remove_suffix(1);
    std::time_t since = 0;
    for (const char c : seconds) {
        if (c < '0' || c > '9') return holder;
        since = since * 10 + (c - '0');
    }
    if (holder.pid.empty() || holder.host.empty() || seconds.empty()) return holder;
    for (const char c : holder.pid) {
        if (c < '0' || c > '9') return holder;
    }
    holder.since = since;
    holder.known = true;
    return holder;
}

// This computer's name, as gethostname gives it; "localhost" when it gives none.
std::string HostName() {
    std::array<char, 256> name{};
    if (sys::Calls().gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name.data();
}

// Whether the process `pid` of this computer is gone.
bool ProcessGone(const std::string& pid) {
    const long number = std::strtol(pid.c_str(), nullptr, 10);
    if (number <= 0) return false;
    return sys::Calls().kill(static_cast<pid_t>(number), 0) != 0 && errno == ESRCH;
}

// "10:42", the local time of `when`; with the date when it is not today.
std::string ClockTime(std::time_t when) {
    std::tm then{};
    std::tm today{};
    const std::time_t now = sys::Calls().time(nullptr);
    if (sys::Calls().localtime_r(&when, &then) == nullptr ||
        sys::Calls().localtime_r(&now, &today) == nullptr) {
        return "an unknown time";
    }
    std::array<char, 80> text{};
    if (then.tm_year == today.tm_year && then.tm_yday == today.tm_yday) {
        (void)std::snprintf(text.data(), text.size(), "%02d:%02d", then.tm_hour, then.tm_min);
    } else {
        (void)std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d",
                            then.tm_year + 1900, then.tm_mon + 1, then.tm_mday, then.tm_hour,
                            then.tm_min);
    }
    return text.data();
}

// 'PATH', as a shell takes it whatever PATH holds.
std::string ShellQuoted(const std::string& path) {
    std::string quoted = "'";
    for (const char c : path) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

Status FileLock::Open() {
    if (Status opened = OpenLockFile(); !opened.ok()) return opened;
    // After the lock file: a folder renamed in between leaves the lock file's path naming
    // another file, which Acquire finds and opens anew, the folder with it.
    if (Status opened = OpenFile(DirectoryOf(path_), O_RDONLY | O_DIRECTORY | O_CLOEXEC, folder_);
        !opened.ok()) {
        return opened;
    }
    looked_ = false;
    return Status::Ok();
}

Status FileLock::OpenLockFile() {
    for (;;) {
        Status opened = OpenFile(path_, kFlags, fd_);
        if (opened.ok() || !opened.IsNotFound()) return opened;

        // Made as the data file is: its owner and group, its read and write bits.
        struct stat data {};
        const bool data_there = StatPath(file_, data).ok();
        const mode_t mode = data_there ? (data.st_mode & kReadWriteBits) : kLockFileMode;
        if (Status made = OpenFile(path_, kFlags | O_CREAT | O_EXCL, fd_, mode); !made.ok()) {
            // Another copy made it first: theirs is used.
            if (LostCreateRace(made.error_number(), path_)) continue;
            return made;
        }
        if (!data_there) return Status::Ok();
        // Where the owner is refused, the group alone; where that is refused too, the lock
        // stays this user's, as the mode lets the group use it all the same.
        return KeepOwnerAndMode(fd_.get(), path_, FileOwner{data.st_uid, data.st_gid, mode},
                                OwnerPolicy::kStrict);
    }
}

Status FileLock::Acquire(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!fd_.valid()) {
            if (Status opened = Open(); !opened.ok()) return opened;
        }
        // LOCK_NB never waits, so no signal can interrupt it.
        if (sys::Calls().flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
            // The lock counts only while the path names the file locked.
            struct stat locked {};
            struct stat named {};
            if (Status looked = StatFile(fd_.get(), path_, locked); !looked.ok()) return looked;
            if (Status named_now = StatPath(path_, named); named_now.ok()) {
                if (SameFile(named, locked)) {
                    mode_ = locked.st_mode & kPermissionBits;
                    owner_ = locked.st_uid;
                    if (!looked_) {
                        if (Status looked_at = LookAtFileSystem(fd_.get(), locked, path_, look_);
                            !looked_at.ok()) {
                            (void)sys::Calls().flock(fd_.get(), LOCK_UN);
                            return looked_at;
                        }
                        looked_ = true;
                    }
                    if (look_.flock_reaches_others) return Status::Ok();
                    Status taken = TakeServerLock(deadline + kServerWaitMore * timeout,
                                                  (1 + kServerWaitMore) * timeout);
                    if (!taken.ok()) (void)sys::Calls().flock(fd_.get(), LOCK_UN);
                    return taken;
                }
            } else if (!named_now.IsNotFound()) {
                return named_now;
            }
            fd_.Reset();  // lets its lock go: nobody else can find that file
        } else if (errno != EWOULDBLOCK) {
            return Status::IoError("flock", path_, errno);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Status::Refused(
                "flock", path_,
                "still held by another program after " + std::to_string(timeout.count()) + " ms");
        }
        if (fd_.valid()) {
            const timespec pause{0, kRetryNanoseconds};
            (void)sys::Calls().nanosleep(&pause, nullptr);
        }
    }
}

Status FileLock::FollowMode(mode_t data_mode) {
    const mode_t mode = (mode_ & ~kReadWriteBits) | (data_mode & kReadWriteBits);
    if (mode == mode_) return Status::Ok();
    // Asked only here, where the bits differ, so that a steady change costs no call for it.
    if (const uid_t user = sys::Calls().geteuid(); user != 0 && user != owner_) return Status::Ok();
    if (sys::Calls().fchmod(fd_.get(), mode) != 0) return Status::IoError("chmod", path_, errno);
    mode_ = mode;
    return Status::Ok();
}

Status FileLock::TakeServerLock(std::chrono::steady_clock::time_point deadline,
                                std::chrono::milliseconds timeout) {
    const std::string host = HostName();
    const std::string pid = std::to_string(sys::Calls().getpid());
    const std::string name = ServerName();
    // Made whole beside the lock under a name of this copy's own, so that the lock's name is
    // never seen without its holder.
    const std::string draft = name + "." + host + "." + pid;
    const std::string draft_path = DirectoryOf(path_) + "/" + draft;
    const std::string holder_name = draft + "/" + std::string(kHolderName);
    // Search added where reading is allowed, so that whoever may lock the class may clear it.
    const mode_t mode = (mode_ & 0666) | ((mode_ & 0444) >> 2);
    std::string seen_gone;  // the holder seen gone at the last look: "PID SECONDS"
    for (;;) {
        if (sys::Calls().mkdirat(folder_.get(), draft.c_str(), mode) != 0 && errno != EEXIST) {
            // smbnetfs fails a call now and then with EIO while the server is busy: tried again
            // until the lock's time is up.
            if (errno == EIO && std::chrono::steady_clock::now() < deadline) {
                const timespec pause{0, kRetryNanoseconds};
                (void)sys::Calls().nanosleep(&pause, nullptr);
                continue;
            }
            return Status::IoError("mkdir", draft_path, errno);
        }
        std::string text = pid;
        text += ' ';
        text += host;
        text += ' ';
        text += std::to_string(sys::Calls().time(nullptr));
        text += '\n';
        {
            UniqueFd out;
            if (Status made = OpenFileAt(folder_.get(), holder_name, draft_path + "/holder",
                                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, out,
                                         mode & 0666, "create");
                !made.ok()) {
                return made;
            }
            const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
            if (Status written = WriteAll(out.get(), {bytes, text.size()}, draft_path + "/holder");
                !written.ok()) {
                return written;
            }
        }
        if (sys::Calls().renameat2(folder_.get(), draft.c_str(), folder_.get(), name.c_str(), 0) ==
            0) {
            server_held_ = true;
            return Status::Ok();
        }
        // Refused while a lock stands there, as every server words it: ENOTEMPTY, EEXIST,
        // EINVAL or EIO through smbnetfs. Which it was is said if no holder is found by the end.
        const int error = errno;
        // Held: by whom?
        std::vector<unsigned char> bytes;
        struct stat info {};
        Holder holder;
        if (ReadFileAt(server_path_ + "/" + std::string(kHolderName), kMaxHolderBytes, bytes, info)
                .ok()) {
            holder = ParseHolder(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        // Left by this copy, or by one of this computer that is gone: taken over, once the same
        // holder is seen gone at two looks in a row, so that a look at a lock being let go and
        // taken anew takes over no live one.
        const bool gone =
            holder.known && holder.host == host && (holder.pid == pid || ProcessGone(holder.pid));
        const std::string seen = gone ? holder.pid + " " + std::to_string(holder.since) : "";
        if (gone && seen == seen_gone) {
            seen_gone.clear();
            ClearServerLock(holder.pid);
            continue;
        }
        seen_gone = seen;
        if (std::chrono::steady_clock::now() >= deadline) {
            RemoveLockFolder(draft);
            std::string reason = holder.known
                                     ? "held by scoredex " + holder.pid + " on " + holder.host +
                                           " since " + ClockTime(holder.since)
                                     : "held by a copy that did not say who (rename " + draft_path +
                                           ": " + std::strerror(error) + ")";
            reason += " (waited " + std::to_string(timeout.count()) + " ms)";
            if (!holder.known || holder.host != host) {
                reason += "; once no copy of scoredex runs there, this clears it: rm -r " +
                          ShellQuoted(server_path_);
            }
            return Status::Refused("lock", server_path_, reason);
        }
        const timespec pause{0, kRetryNanoseconds};
        (void)sys::Calls().nanosleep(&pause, nullptr);
    }
}

void FileLock::ClearServerLock(const std::string& holder_pid) {
    const std::string name = ServerName();
    // The lock goes out of its name in one rename, so that two copies taking over one lock do
    // not remove each other's; what is left of it is then removed.
    const std::string gone = name + ".gone." + HostName() + "." + holder_pid;
    if (sys::Calls().renameat2(folder_.get(), name.c_str(), folder_.get(), gone.c_str(), 0) != 0)
        return;
    RemoveLockFolder(gone);
}

void FileLock::RemoveLockFolder(const std::string& name) {
    // The holder file was closed a moment ago; an SMB client may still hold it open on the
    // server (FUSE lets a file go after close returns), which refuses its removal with EBUSY
    // for so long.
    const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
    const std::string holder = name + "/" + std::string(kHolderName);
    for (const auto& [path, flags] : {std::pair{holder, 0}, std::pair{name, AT_REMOVEDIR}}) {
        while (sys::Calls().unlinkat(folder_.get(), path.c_str(), flags) != 0 && errno == EBUSY &&
               std::chrono::steady_clock::now() < deadline) {
            const timespec pause{0, kRetryNanoseconds};
            (void)sys::Calls().nanosleep(&pause, nullptr);
        }
    }
}

void FileLock::Release() {
    if (server_held_) {
        // A lock that cannot be removed names this copy, which takes it over at its next
        // change; another copy of this computer does so once this one is gone.
        RemoveLockFolder(ServerName());
        server_held_ = false;
    }
    // Unlocking an open lock file cannot fail; closing it would cost a reopen at the next change.
    (void)sys::Calls().flock(fd_.get(), LOCK_UN);
}
