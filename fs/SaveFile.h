// Whole-file replacement that never leaves a half-written file behind: the data file's saves and
// the commands' output files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>

#include "fs/Paths.h"
#include "fs/ReadWrite.h"
#include "fs/Status.h"
#include "fs/UniqueFd.h"

// A new data file's permission bits: a class's marks are private until its owner shares them.
inline constexpr mode_t kPrivateFileMode = 0600;
// A new output's, as a shell's > makes a file: the umask takes off what the user keeps to
// themselves.
inline constexpr mode_t kSharedFileMode = 0666;

// What a replacement keeps of the file it replaces.
struct ExistingFile {
    mode_t mode;  // permission bits
    uid_t owner;
    gid_t group;
    timespec modified;  // when it was last written, which its version keeps
};

// What a replacement keeps of the file whose fstat or stat `info` is.
ExistingFile ExistingFileOf(const struct stat& info);

// Looks at the file that `file` names (its symlinks already followed): `existing` is left empty
// when there is none. A file that cannot be opened for writing, or is no regular file, is
// refused.
Status InspectTarget(const std::string& file, std::optional<ExistingFile>& existing);

// Who else may be replacing the file while a replacement is made.
enum class Writers : std::uint8_t {
    // Nobody: the caller holds the file's lock (a data file's save, its settings). The temporary
    // file is `file` + ".tmp", and one found there was left by a copy killed in the middle of a
    // save.
    kLockHeld,
    // Any copy, at the same time (a command's output, which takes no lock). Each writes a
    // temporary file of its own, `file` + ".tmp", or ".tmp-2" and on where another copy is
    // writing that one, and holds a flock on it from its making to its rename or removal; one
    // found without its lock was left by a killed copy, and only such a one is removed.
    kAny,
};

// The new contents of a file, written beside it in a temporary file and then renamed over it.
// Until the rename the old file is untouched under its name, and the temporary file goes with
// this object.
class Replacement {
  public:
    explicit Replacement(std::string file, Writers writers = Writers::kLockHeld);
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement();

    // Makes the temporary file as `writers` says, gives it the owner, group and permission bits
    // of `existing` as KeepOwnerAndMode does (strictly), or for a new file `new_file_mode` less
    // the umask, and writes, fsyncs and closes it. With `read_back_mode`, the mode is read back,
    // for `mode_kept` (a folder that does not keep modes, as an SMB share, gives a file its
    // own); else it costs no call.
    Status Write(const std::optional<ExistingFile>& existing, std::span<const unsigned char> bytes,
                 mode_t new_file_mode = kPrivateFileMode, bool read_back_mode = false);
    // Whether the written file has the mode it was given, as Write read it back; true when it
    // was not read back.
    bool mode_kept() const { return mode_kept_; }
    // Renames the written file over the old one: from here on the new contents stand. A file
    // that is open on another computer and so cannot be replaced (SMB) is refused as such.
    Status RenameOver();
    // Fsyncs the folder, so that the rename survives a crash: through `folder` when it is open
    // on the file's folder (FileLock::folder()), which spares an open and a close. A failure
    // leaves the new contents in place, only not durable.
    Status SyncFolder(int folder = -1) const;

  private:
    // Makes the temporary file, open for writing into `out`.
    Status MakeTemp(mode_t mode, UniqueFd& out);

    std::string file_;       // the file replaced
    std::string temp_;       // the temporary file beside it
    Writers writers_;        // who else may be writing beside it
    UniqueFd lock_;          // with kAny, the temporary file held open for its flock
    bool armed_ = false;     // the temporary file is made, and still ours to remove
    bool mode_kept_ = true;  // as Write read it back
};

// Replaces the file at `path` with `bytes`: its symlinks followed as ResolveSymlinks says, looked
// at as InspectTarget says, then written and renamed as Replacement does with any number of
// copies replacing it at once (Writers::kAny), each renaming a whole file. An existing file keeps
// its owner, group and permission bits; a new one gets `new_file_mode` less the umask. A failing
// folder fsync is returned too, though the new contents are then in place: `renamed`, when
// given, says whether they are.
Status ReplaceFile(const std::string& path, std::span<const unsigned char> bytes,
                   mode_t new_file_mode = kPrivateFileMode, bool* renamed = nullptr);
