// Whole-file replacement that never leaves a half-written data file behind.
#pragma once

#include <cstddef>
#include <span>
#include <string>

struct SaveResult {
    bool ok;            // the new contents are in place and on disk
    std::string error;  // what failed, with the path and the system's reason; empty when ok
};

// Replaces the file at `path` with `bytes`: a temporary file beside it (`path` + ".tmp", made
// exclusively, removing one left by a killed process first) is written, fsynced, renamed over
// the file, and the directory is fsynced. A symlink at `path` stays; its target is replaced. An
// existing file keeps its permission bits, a new one gets 0600. A path that exists but cannot be
// opened for writing, or is no regular file, is refused. On any failure the old file is
// untouched and the temporary file is removed.
SaveResult ReplaceFile(const std::string& path, std::span<const unsigned char> bytes);

// Makes `dir` and any missing parents with mode 0700.
SaveResult MakeDirectories(const std::string& dir);

// The file that `path` ends at after following symlinks on its last component.
std::string FollowSymlinks(const std::string& path);
