// An exclusive lock beside a data file, taken by one copy of the program for each change.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "fs/Status.h"
#include "fs/UniqueFd.h"

// The lock file stays open between changes, so that a change costs only its lock, its check and
// its unlock.
class FileLock {
  public:
    // The lock of the data file `file` (its symlinks followed): `file` + ".lock".
    explicit FileLock(std::string file) : file_(std::move(file)), path_(file_ + ".lock") {}

    // The lock file's path.
    const std::string& path() const { return path_; }
    // The folder the lock file is in, open from the lock file's opening on, for the fsync of a
    // rename beside it; -1 before. While the lock is held it is the folder that the lock's path
    // goes through: a lock file that its path no longer names is opened anew, and the folder
    // with it.
    int folder() const { return folder_.get(); }

    // Opens the lock file on first use and takes an exclusive flock on it, waiting up to
    // `timeout` for another holder to let go. A lock file that is missing is made, never
    // removed: with the data file's owner and group where the system allows, and with its read
    // and write bits (0600 without a data file), so that whoever may change the file may lock
    // it. Once locked, the path must still name the file locked: a lock file removed or replaced
    // meanwhile is opened and locked anew, or two copies would each hold a lock of their own.
    Status Acquire(std::chrono::milliseconds timeout);
    // Lets the lock go; the file stays open for the next change.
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

    std::string file_;  // the data file
    std::string path_;  // the lock file
    UniqueFd fd_;       // open once the first change has made it
    UniqueFd folder_;   // the lock file's folder, opened with it
    mode_t mode_ = 0;   // the lock file's permission bits, as the last Acquire found them
    uid_t owner_ = 0;   // the lock file's owner, as the last Acquire found it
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
