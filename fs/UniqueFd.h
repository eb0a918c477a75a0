// One owned file descriptor, closed when its owner goes.
#pragma once

#include "sys/System.h"

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.Release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now; false (errno set) when close failed. Linux frees the descriptor even then, so
    // it is never closed twice.
    bool Close() {
        const int fd = Release();
        return fd < 0 || sys::Calls().close(fd) == 0;
    }
    // Closes now, for owners with nobody to tell about a failed close.
    void Reset() { (void)Close(); }

  private:
    int fd_ = -1;  // the owned descriptor, or -1
};
