// Whole-file replacement that never leaves a half-written data file behind, and the symlink rule
// that every path the store follows keeps.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <optional>
#include <span>
#include <string>

#include "fs/Status.h"

// The file that `path` ends at, its symlinks followed by hand: `file` gets it. Only the last
// component's links are read, one readlink each. A link in a sticky, world-writable folder (as
// /tmp) is followed only when it belongs to this user or to the folder's owner, the rule the
// kernel keeps with fs.protected_symlinks, whatever that setting says here: otherwise another
// user's link could send a save onto a victim's file. A path where nothing is ends there.
Status ResolveSymlinks(const std::string& path, std::string& file);

// What a replacement keeps of the file it replaces.
struct ExistingFile {
    mode_t mode;  // permission bits
    uid_t owner;
    gid_t group;
    timespec modified;  // when it was last written, which its version keeps
};

// Looks at the file that `file` names (its symlinks already followed): `existing` is left empty
// when there is none. A file that cannot be opened for writing, or is no regular file, is
// refused.
Status InspectTarget(const std::string& file, std::optional<ExistingFile>& existing);

// The new contents of a file, written beside it (`file` + ".tmp") and then renamed over it. The
// caller holds the file's lock, so no other copy uses the temporary file meanwhile. Until the
// rename the old file is untouched under its name, and the temporary file goes with this object.
class Replacement {
  public:
    explicit Replacement(std::string file);
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement();

    // Makes the temporary file (after removing one that a killed process left), gives it the
    // owner, group and permission bits of `existing` (0600 for a new file) and writes, fsyncs and
    // closes it. The owner is kept only where the system allows; the group is kept then still.
    // Owner and mode are set only where they differ.
    Status Write(const std::optional<ExistingFile>& existing, std::span<const unsigned char> bytes);
    // Renames the written file over the old one: from here on the new contents stand.
    Status RenameOver();
    // Fsyncs the folder, so that the rename survives a crash. A failure leaves the new contents
    // in place, only not durable.
    Status SyncFolder() const;

  private:
    std::string file_;   // the file replaced
    std::string temp_;   // the temporary file beside it
    bool armed_ = true;  // the temporary file is still ours to remove
};

// Replaces the file at `path` with `bytes`: its symlinks followed as ResolveSymlinks says, looked
// at as InspectTarget says, then written and renamed as Replacement does. An existing file keeps
// its owner, group and permission bits; a new one gets 0600. A failing folder fsync is returned
// too, though the new contents are then in place.
Status ReplaceFile(const std::string& path, std::span<const unsigned char> bytes);

// Writes all of `bytes` to `fd`, going on after a short or interrupted write; a failure says
// `path` as the file written.
Status WriteAll(int fd, std::span<const unsigned char> bytes, const std::string& path);

// Makes `dir` and any missing parents with mode 0700. Something that is no directory in the way
// is left for the first file made in it to report.
Status MakeDirectories(const std::string& dir);

// The folder part of `path`: "." when it has none.
std::string DirectoryOf(const std::string& path);
