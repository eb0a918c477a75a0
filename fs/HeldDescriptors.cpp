#include "fs/HeldDescriptors.h"

#include <algorithm>
#include <cerrno>

#include "sys/System.h"

void HeldDescriptors::Hold(UniqueFd fd) {
    if (fd.valid()) fds_.push_back(fd.Release());
}

Status HeldDescriptors::CloseAll() {
    // In order of their numbers, whatever the order they were opened in: a hole below that the
    // opens filled makes two runs, never one close each.
    std::sort(fds_.begin(), fds_.end());
    Status closed;
    for (std::size_t start = 0; start < fds_.size();) {
        std::size_t end = start + 1;
        while (end < fds_.size() && fds_[end] == fds_[end - 1] + 1) ++end;
        const int first = fds_[start];
        const int last = fds_[end - 1];
        start = end;
        Status run;
        if (first == last || no_close_range_) {
            run = CloseOneByOne(first, last);
        } else if (sys::Calls().close_range(static_cast<unsigned int>(first),
                                            static_cast<unsigned int>(last), 0) != 0) {
            // A failed close_range closed nothing: each is closed by itself.
            const int error = errno;
            no_close_range_ = error == ENOSYS || error == EPERM;
            run = no_close_range_ ? Status::Ok() : Status::IoError("close_range", path_, error);
            if (Status each = CloseOneByOne(first, last); run.ok()) run = each;
        }
        if (closed.ok()) closed = run;
    }
    fds_.clear();
    return closed;
}

Status HeldDescriptors::CloseOneByOne(int first, int last) {
    Status closed;
    for (int fd = first; fd <= last; ++fd) {
        // Linux frees the descriptor even when close fails: it is never closed twice.
        if (sys::Calls().close(fd) != 0 && closed.ok())
            closed = Status::IoError("close", path_, errno);
    }
    return closed;
}
