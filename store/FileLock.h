// An exclusive lock beside a data file, taken by one copy of the program for each change.
#pragma once

#include <chrono>
#include <string>

#include "store/UniqueFd.h"

// The lock file stays open between changes, so that a change costs only its lock and unlock.
class FileLock {
  public:
    explicit FileLock(std::string lock_path) : path_(std::move(lock_path)) {}

    // Opens the lock file on first use (made with mode 0600, never removed) and takes an
    // exclusive flock on it, waiting up to `timeout` for another holder to let go. False when
    // it is not held; `error` then says which call failed, on which path and why, and errno is
    // the call's.
    bool Acquire(std::chrono::milliseconds timeout, std::string& error);
    // Lets the lock go; the file stays open for the next change.
    void Release();

  private:
    std::string path_;  // the lock file
    UniqueFd fd_;       // open once the first change has made it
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
