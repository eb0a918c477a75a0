// Where a command's output goes when it is given a file to write (export -o OUT).
#pragma once

#include <span>
#include <string>

#include "fs/Status.h"

// Writes `bytes` to `output`, never onto `data_file`:
//  - "-", /dev/stdout, /dev/fd/N and the other names of this process's open descriptors
//    (/proc/self/fd/N, /proc/thread-self/fd/N, /proc/PID/fd/N; also through symlinks) write to
//    that descriptor itself, so that a shell's >> appends and a pipe gets the bytes; standard
//    output or error that was closed at start is refused as closed;
//  - an existing output that is not a regular file (a terminal, a FIFO, a device) is opened and
//    written in place; a FIFO that no program reads from is an error, not a wait;
//  - a regular file, or a path where nothing is, is replaced whole through ReplaceFile: an
//    existing file keeps its owner, group and mode, a new one gets 0666 less the umask, as a
//    shell's > makes it; a directory fsync that fails after the rename is an error too;
//  - in a sticky, world-writable folder, a FIFO or a regular file of another user who is not the
//    folder's owner is refused, as MayWriteInto says.
// Symlinks are followed as ResolveSymlinks says. An output that is the data file itself (the
// same device and inode, however it is named) is refused and left untouched.
Status WriteOutput(const std::string& output, std::span<const unsigned char> bytes,
                   const std::string& data_file);
