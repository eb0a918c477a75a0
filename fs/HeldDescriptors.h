// Descriptors kept open to be closed together, once a batch of files has been read: each run of
// consecutive numbers with one close_range, a lone one with a close, so that a file read in the
// batch costs its open, its fstat and its read, and the batch a call or two more.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "fs/Status.h"
#include "fs/UniqueFd.h"

class HeldDescriptors {
  public:
    // `path` (the folder the files are in) is what a failed close names.
    explicit HeldDescriptors(std::string path) : path_(std::move(path)) {}
    HeldDescriptors(const HeldDescriptors&) = delete;
    HeldDescriptors& operator=(const HeldDescriptors&) = delete;
    ~HeldDescriptors() { (void)CloseAll(); }

    // Keeps `fd` open until CloseAll.
    void Hold(UniqueFd fd);
    std::size_t size() const { return fds_.size(); }
    // Closes every descriptor held, whatever the outcome: ok, or the first close_range or close
    // that failed. Where the kernel has no close_range (ENOSYS, or EPERM from a container's
    // filter of calls it does not know), each is closed one by one.
    Status CloseAll();

  private:
    Status CloseOneByOne(int first, int last);

    std::string path_;
    std::vector<int> fds_;
    bool no_close_range_ = false;  // the kernel refused it once: not asked again
};
