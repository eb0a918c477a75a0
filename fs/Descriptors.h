// Standard input, output and error as the program found them, and the names of its own open
// descriptors.
#pragma once

#include <optional>
#include <string>

#include "fs/Status.h"

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, before the program opens
// anything else, so that no file it opens becomes one of them: a lock file opened as descriptor
// 1 would get the screens. Which were closed is remembered for StandardDescriptorWasClosed. The
// first thing main does; false when /dev/null cannot be opened.
bool OpenClosedStandardDescriptors();
// Whether `fd` (0, 1 or 2) was closed when the program started: standard output then still
// counts as closed, for a command whose product goes there.
bool StandardDescriptorWasClosed(int fd);

// The open descriptor of this process that `path` names by itself, without a symlink read:
// /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N, /proc/PID/fd/N with this process's id, or
// a path ending in digits whose folder is /proc/self/fd reached another way. /dev/stdout,
// /dev/stderr and /dev/stdin are symlinks to such paths. Such a link is never read: what it
// reads as is no file to rename over (a pipe reads as "pipe:[1234]", and the file behind a >> is
// to be appended to, not replaced).
std::optional<int> DescriptorNamed(const std::string& path);
