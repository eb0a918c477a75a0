// Whole-file replacement that never leaves a half-written data file behind.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <optional>
#include <span>
#include <string>

struct SaveResult {
    bool ok;              // the new contents are in place
    std::string error;    // what failed, with the path and the system's reason; empty when all went
                          // well
    bool durable = true;  // when ok: the directory was synced too, so the rename survives a crash
};

// Replaces the file at `path` with `bytes`: a temporary file beside it (`path` + ".tmp", made
// exclusively, after removing one that a killed process left) is written, fsynced, renamed over
// the file, and the directory is fsynced. The caller holds the file's lock, so no other copy
// uses the temporary file meanwhile. A symlink at `path` stays; its target is replaced. An
// existing file keeps its owner, group and permission bits (the owner only where the system
// allows it); a new one gets 0600. A path that exists but cannot be opened for writing, or is no
// regular file, is refused. On any failure before the rename the old file is untouched and the
// temporary file is removed; once the rename is done the save stands, and a failing directory
// fsync only makes it not durable.
SaveResult ReplaceFile(const std::string& path, std::span<const unsigned char> bytes);

// What a replacement keeps of the file it replaces.
struct ExistingFile {
    mode_t mode;  // permission bits
    uid_t owner;
    gid_t group;
    timespec modified;  // when it was last written, which its version keeps
};

// Looks at the file that `target` names (its symlinks already followed): `existing` is left
// empty when there is none. A file that cannot be opened for writing, or is no regular file,
// is refused.
SaveResult InspectTarget(const std::string& target, std::optional<ExistingFile>& existing);

// ReplaceFile for a target whose symlinks are followed and which has been looked at already.
SaveResult ReplaceTarget(const std::string& target, const std::optional<ExistingFile>& existing,
                         std::span<const unsigned char> bytes);

// Makes `dir` and any missing parents with mode 0700. Something that is no directory in the way
// is left for the first file made in it to report.
SaveResult MakeDirectories(const std::string& dir);

// The file that `path` ends at after following symlinks on its last component.
std::string FollowSymlinks(const std::string& path);
