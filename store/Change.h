// One change of the data file or of a file kept beside it, step by step; each step says in a
// Status whether the change goes on. The steps in their order:
//   Locate  where the data file is: drive C mapped, the symlinks of its last component followed;
//   Lock    the lock beside that file, held until the Change goes;
//   Read    the data file as it is now, refused when it cannot be read whole or is no data file
//           (or Look, for a file kept beside it: only the data file's owner and mode);
//   Replace the new bytes written beside the file they replace and renamed over it;
//   Sync    the folder fsynced, so that the rename survives a crash.
// Until Replace's rename, the old file is untouched under its name.
//
// A change of the records runs them as Begin, Commit and Abort, which keep the data file as it
// was as the change's version (store/VersionKeeper.h): Begin locates, locks, reads and looks at
// the versions folder; the caller compares the file with what it last saw and works out the new
// records; Commit keeps the version, replaces the file, names the version and syncs; Abort lets
// the change go with nothing changed. The settings' write (store/SettingsFile.cpp) runs the
// steps for the settings file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/FileLock.h"
#include "fs/SaveFile.h"
#include "fs/Status.h"
#include "store/DataImage.h"
#include "store/DataPath.h"
#include "store/VersionKeeper.h"
#include "store/VersionName.h"

// What a change's version is kept as.
struct VersionOf {
    ChangeKind kind = ChangeKind::kEdit;
    std::uint32_t ref = 0;  // as VersionName has it; the change's computation may set it
    // The change reads the versions (an undo, a redo, a restore): the folder's names are read
    // anew, whatever this copy knows of them.
    bool reads_versions = false;
};

// The data file as this copy last read or replaced it, with the stat that tells it: while the
// file's identity, size, time, owner, mode and links stay the same, it holds these bytes, and no
// other change has begun on it. Every other copy's change renames a new file in or links the
// file into the versions folder first, and a change by hand alters the file's time.
struct KnownFile {
    FileStamp stamp;
    FileImage image;
    ExistingFile existing;
};

// What the data file's folder cannot do, said once in a run.
struct FolderNotices {
    std::vector<std::string> notices;  // each a line for standard error that fails nothing
    bool modes = false;                // the folder keeps no file modes: said
    bool no_versions = false;          // it keeps no versions: said
};

// What a store holds from one change of its data file to the next.
struct ChangeHold {
    std::optional<FileLock> lock;           // beside the file, open from the first change on
    std::optional<VersionKeeper> versions;  // its versions, from the first change on
    std::optional<KnownFile> known;         // the file as the last change saw it
    FolderNotices told;                     // what the folder cannot do, as said so far
    bool undoable = false;                  // the last change's version was kept
};

// Drive C where neither XDG_DATA_HOME nor HOME gives it a folder.
Status NoDataDirectory(std::string path);

// Where the data file that `name` names (as CStudents takes it) is: `location` gets the path as
// it is opened, `file` the file itself, its symlinks followed.
Status LocateDataFile(std::string_view name, DataLocation& location, std::string& file);

class Change {
  public:
    // A change of the data file `name`; `hold` keeps its lock, its keeper and what it knows of
    // the file from one change to the next: Locate makes them anew when the file's path is not
    // theirs.
    Change(std::string name, ChangeHold& hold)
        : name_(std::move(name)),
          lock_(hold.lock),
          versions_(hold.versions),
          known_(hold.known),
          told_(hold.told),
          undoable_(hold.undoable) {}
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    ~Change() { Abort(); }

    // The steps.
    Status Locate();
    Status Lock();
    Status Read();
    // For a file kept beside the data file: the data file's owner, group and mode (`existing`
    // is empty without a data file), with no read of its bytes. One that is there but no
    // regular file is refused: it is no class to keep anything for.
    Status Look(std::optional<ExistingFile>& existing) const;
    // Refused when Read found a file that this user may read but not write: it stays as it is,
    // though its folder would let a new one take its place.
    Status Writable() const;
    // Writes `bytes` beside `file` and renames them over it, with `like`'s owner, group and mode
    // (for a new file, its own bits less the umask).
    Status Replace(const std::string& file, const std::optional<ExistingFile>& like,
                   std::span<const unsigned char> bytes);
    Status Sync() const;
    // After Save: whether the new file has the mode it was given. Read back only where the
    // folder is no local disk (an SMB share gives every file a mode of its own); true elsewhere.
    bool mode_kept() const { return !replacement_ || replacement_->mode_kept(); }

    // A change of the records: Locate, Lock and Read, then the versions folder looked at for
    // `version` unless that is nullptr (its verdict in versions()).
    Status Begin(const VersionOf* version);
    // Replaces the data file with `bytes`, kept first as `version` unless that is nullptr. Not
    // ok when the file was not replaced; once it is, what did not go well (the folder's fsync,
    // the version, the prune) is a line for standard error in `failures`, and what the folder
    // cannot do (keep modes, keep versions) a notice, said once in a run.
    Status Commit(const VersionOf* version, std::span<const unsigned char> bytes,
                  std::vector<std::string>& failures);
    // Lets the change go: the lock, and a version kept for it.
    void Abort();

    // The data file, as messages name it (drive C mapped, symlinks not followed).
    const std::string& path() const { return path_; }
    // The file itself, its symlinks followed: what the change replaces.
    const std::string& file() const { return file_; }
    // The data file as Read found it; nullopt when there is none yet.
    const std::optional<FileImage>& current() const { return current_; }
    // The data file as Read found it, for the change's version.
    FileBefore Before() const;
    // What the versions folder said when Begin looked at it (VersionKeeper::Prepare).
    const Status& versions() const { return versions_status_; }
    // Where the change makes the file anew (an undo or a restore where none stands), the owner,
    // group and mode it takes.
    void BringBackAs(const FileLook& look) {
        bring_back_ = ExistingFile{look.mode, look.owner, look.group, {}};
    }
    // The file is there and differs from what `seen` says it held.
    bool ChangedSince(const std::optional<FileImage>& seen) const {
        return current_ && (!seen || *seen != *current_);
    }

  private:
    // After the rename: the file now there, stat'ed, is known to hold `bytes` when it has the
    // owner and mode of `like`, the file it replaced.
    void Remember(const std::optional<ExistingFile>& like, std::span<const unsigned char> bytes);

    std::string name_;                        // the data file as CStudents takes it
    std::optional<FileLock>& lock_;           // beside the file
    std::optional<VersionKeeper>& versions_;  // its versions, from the first change on
    std::optional<KnownFile>& known_;         // the file as the last change saw it
    FolderNotices& told_;                     // what the folder cannot do, said once
    bool& undoable_;                          // the last change's version was kept
    bool unchanged_ = false;                  // Read found the file as known_ says
    bool replaced_ = false;                   // Commit renamed the new file in
    bool knowable_ = false;                   // Read read the file whole, and may write it
    std::string path_;                        // the data file
    std::string drive_dir_;                   // the data directory that a save makes; or empty
    std::string file_;                        // the file itself, its symlinks followed
    LockHold hold_;                           // held until the change is done
    std::optional<FileImage> current_;        // the data file now, when there is one
    std::optional<ExistingFile> existing_;    // what a save keeps of it
    FileStamp stamp_;                         // the file itself
    std::optional<ExistingFile> bring_back_;  // for a file made anew, its owner and mode
    Status versions_status_;                  // the versions folder, as Prepare found it
    int write_error_ = 0;                     // why it cannot be opened for writing; 0 when it can
    std::optional<Replacement> replacement_;  // the new file, from Replace on
    std::optional<VersionName> kept_;         // the version kept for the change, until it stands
    std::optional<VersionName> entry_;        // the entry of a change not kept, until it stands
};
