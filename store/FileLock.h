// An exclusive lock on a data file, held by one copy of the program for one change.
#pragma once

#include <chrono>
#include <string>

#include "store/UniqueFd.h"

class FileLock {
  public:
    // Takes an exclusive flock on `lock_path` (made with mode 0600 on first use, never removed),
    // waiting up to `timeout` for another holder to let go. locked() tells whether it is held.
    FileLock(const std::string& lock_path, std::chrono::milliseconds timeout);

    bool locked() const { return fd_.valid(); }
    // Why the lock is not held: the call, the path and the reason.
    const std::string& error() const { return error_; }

  private:
    UniqueFd fd_;        // the lock file; closing it lets the lock go
    std::string error_;  // empty while locked
};
