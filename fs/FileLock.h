// An exclusive lock beside a data file, taken by one copy of the program for each change.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "fs/FileSystem.h"
#include "fs/Status.h"
#include "fs/UniqueFd.h"

// The lock file stays open between changes, so that a change costs only its lock, its check and
// its unlock.
//
// On a file system whose flock may not reach the copies on other computers (SMB, FUSE mounts
// such as sshfs and smbnetfs, NFS before version 4, and any the program does not know), the
// flock is only this computer's; a second lock, decided by the server, is taken under it: the
// folder `file` + ".lock.d", holding a file that says who took it (process, host, time). It is
// made whole under a name of its own and renamed into place, which the server refuses while
// another stands there (a folder with something in it is never replaced), so a kill leaves
// either no lock or one that names its holder. It is removed when the change ends. A local
// disk keeps the flock alone, at no cost of a call.
class FileLock {
  public:
    // The lock of the data file `file` (its symlinks followed): `file` + ".lock".
    explicit FileLock(std::string file)
        : file_(std::move(file)), path_(file_ + ".lock"), server_path_(path_ + ".d") {}

    // The lock file's path.
    const std::string& path() const { return path_; }
    // The folder the lock file is in, open from the lock file's opening on, for the fsync of a
    // rename beside it; -1 before. While the lock is held it is the folder that the lock's path
    // goes through: a lock file that its path no longer names is opened anew, and the folder
    // with it.
    int folder() const { return folder_.get(); }

    // The file system the lock file is on, as the first Acquire since its opening found it.
    const FileSystemLook& file_system() const { return look_; }
    // The server's lock: `file` + ".lock.d".
    const std::string& server_path() const { return server_path_; }

    // Opens the lock file on first use and takes an exclusive flock on it, waiting up to
    // `timeout` for another holder to let go; then, where the flock may not reach other
    // computers, the server's lock, waiting for it within the same `timeout`. A server's lock
    // still held then is refused with its holder: "held by scoredex 4711 on staffroom-pc since
    // 10:42"; one held on another computer with the command that clears it once no copy runs
    // there. One whose holder was a process of this computer that is gone is taken over. A lock
    // file that is missing is made, never removed: with the data file's owner and group where the
    // system allows, and with its read and write bits (0600 without a data file), so that whoever
    // may change the file may lock it. Once locked, the path must still name the file locked: a
    // lock file removed or replaced meanwhile is opened and locked anew, or two copies would each
    // hold a lock of their own.
    Status Acquire(std::chrono::milliseconds timeout);
    // Lets the lock go (the server's first); the file stays open for the next change.
    void Release();
    // While the lock is held: the lock file's read and write bits follow the data file's
    // `data_mode` (narrowed or widened), so that a class shared with a group after its lock
    // file was made, or made private again, is locked by whoever may change it. Only the lock
    // file's owner or root changes them; for anyone else they stay as they are. No call is made
    // while they match: the lock file's mode is the one Acquire found.
    Status FollowMode(mode_t data_mode);

  private:
    // Opens the lock file, making it when it is missing, and then its folder.
    Status Open();
    Status OpenLockFile();
    // The server's lock, taken by `deadline`.
    Status TakeServerLock(std::chrono::steady_clock::time_point deadline,
                          std::chrono::milliseconds timeout);
    // Moves the server's lock of a holder that is gone out of the way and removes it.
    void ClearServerLock(const std::string& holder_pid);
    // Removes the folder `name` beside the lock file, and its holder file.
    void RemoveLockFolder(const std::string& name);
    // The server's lock's name in its folder.
    std::string ServerName() const { return server_path_.substr(server_path_.rfind('/') + 1); }

    std::string file_;          // the data file
    std::string path_;          // the lock file
    std::string server_path_;   // the server's lock, where one is taken
    UniqueFd fd_;               // open once the first change has made it
    UniqueFd folder_;           // the lock file's folder, opened with it
    mode_t mode_ = 0;           // the lock file's permission bits, as the last Acquire found them
    uid_t owner_ = 0;           // the lock file's owner, as the last Acquire found it
    FileSystemLook look_;       // the lock file's file system, as its first lock found it
    bool looked_ = false;       // look_ is the open lock file's
    bool server_held_ = false;  // the server's lock is this copy's
};

// Holds a FileLock from a successful Acquire until it goes.
class LockHold {
  public:
    LockHold() = default;
    explicit LockHold(FileLock& lock) : lock_(&lock) {}
    LockHold(LockHold&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    LockHold& operator=(LockHold&& other) noexcept {
        if (this != &other) {
            Reset();
            lock_ = other.lock_;
            other.lock_ = nullptr;
        }
        return *this;
    }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;
    ~LockHold() { Reset(); }

  private:
    void Reset() {
        if (lock_ != nullptr) lock_->Release();
        lock_ = nullptr;
    }
    FileLock* lock_ = nullptr;  // held, or nullptr
};
