// Opening files and looking at them. Every open of the program goes through the system's seam
// (sys/System.h), and every one but the /dev/null that takes a closed standard descriptor's
// place (fs/Descriptors.h) through OpenFile or OpenFileAt, so that a descriptor it keeps is
// never 0, 1 or 2, and ENOENT is NotFound.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "fs/Status.h"
#include "fs/UniqueFd.h"

// The flags of an open that neither follows a symlink at the end, nor waits on a FIFO or a
// device, nor takes a terminal, nor passes to a program run later.
inline constexpr int kNoWaitFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

// Opens `path` with `flags` (and `mode`, when they make a file) into `fd`; a failure is said as
// `call` ("create" for a file made). Should the system hand out 0, 1 or 2 (one of them closed),
// the file moves above them. `flags` hold O_CLOEXEC: the program's files pass to no other.
Status OpenFile(const std::string& path, int flags, UniqueFd& fd, mode_t mode = 0,
                std::string_view call = "open");
// As OpenFile, for the name `name` in the folder open at `dir` (AT_FDCWD: a path as OpenFile
// takes it); a failure says `path`.
Status OpenFileAt(int dir, const std::string& name, const std::string& path, int flags,
                  UniqueFd& fd, mode_t mode = 0, std::string_view call = "open");

// Another descriptor `copy` of the file open at `fd` (said as `path`), above the standard three
// and closed on exec; it shares the open file's offset and flock.
Status DuplicateFile(int fd, const std::string& path, UniqueFd& copy);

// Opens the file at `path` with `flags` (kNoWaitFlags are added) and looks at it: `info` gets
// its fstat. Anything but a regular file (a FIFO, a device, a folder) is refused without being
// read or waited on.
Status OpenRegularFile(const std::string& path, int flags, UniqueFd& fd, struct stat& info);

// fstat of the open `fd`, said as `path`.
Status StatFile(int fd, const std::string& path, struct stat& info);
// stat of `path`, its symlinks followed.
Status StatPath(const std::string& path, struct stat& info);
// Asks the server for what it holds at `path` now, so that the next open and fstat see the file
// another computer put there, not the one this computer's client remembers (a FUSE client keeps
// a file's size for a while). Nothing there is no failure.
Status RefreshFromServer(const std::string& path);

// Whether two looks saw one file: the same device and inode.
inline bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
