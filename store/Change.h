// One change of the data file, step by step; each step says in a Status whether the change goes
// on. The steps in their order:
//   Locate  where the file is: drive C mapped, the symlinks of its last component followed;
//   Lock    the lock beside that file, held until the Change goes;
//   Read    the file as it is now, refused when it cannot be read whole or is no data file;
//           the caller then compares it with what it last saw, works out the new records and
//           keeps the file as the change's version (store/Versions.h);
//   Save    the new records written beside the file and renamed over it;
//   Sync    the folder fsynced, so that the rename survives a crash; it stays open for the next.
// Until Save's rename, the old file is untouched under its name.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "fs/FileLock.h"
#include "fs/SaveFile.h"
#include "fs/Status.h"
#include "store/Students.h"
#include "store/Versions.h"

class CStudents::Change {
  public:
    explicit Change(CStudents& store) : store_(store) {}
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

    Status Locate();
    Status Lock();
    Status Read();
    // Refused when Read found a file that this user may read but not write: it stays as it is,
    // though its folder would let a new one take its place.
    Status Writable() const;
    Status Save(std::span<const unsigned char> bytes);
    Status Sync() const;
    // After Save: whether the new file has the mode it was given. Read back only where the
    // folder is no local disk (an SMB share gives every file a mode of its own); true elsewhere.
    bool mode_kept() const { return !replacement_ || replacement_->mode_kept(); }

    // The data file, as messages name it (drive C mapped, symlinks not followed).
    const std::string& path() const { return path_; }
    // The file itself, its symlinks followed: what the change replaces.
    const std::string& file() const { return file_; }
    // The file as Read found it; nullopt when there is none yet.
    const std::optional<FileImage>& current() const { return current_; }
    // The file as Read found it, for the change's version.
    FileBefore Before() const;
    // What the versions folder said when the change looked at it (VersionKeeper::Prepare).
    const Status& versions() const { return versions_; }
    void SetVersions(Status versions) { versions_ = std::move(versions); }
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
    CStudents& store_;
    std::string path_;                        // the data file
    std::string drive_dir_;                   // the data directory that a save makes; or empty
    std::string file_;                        // the file itself, its symlinks followed
    LockHold hold_;                           // held until the change is done
    std::optional<FileImage> current_;        // the data file now, when there is one
    std::optional<ExistingFile> existing_;    // what a save keeps of it
    FileStamp stamp_;                         // the file itself
    std::optional<ExistingFile> bring_back_;  // for a file made anew, its owner and mode
    Status versions_;                         // the versions folder, as Prepare found it
    int write_error_ = 0;                     // why it cannot be opened for writing; 0 when it can
    std::optional<Replacement> replacement_;  // the new file, from Save on
};

// How a data file that exists is read, for a load (`for_change` false) or a change.
struct OpenedFile {
    CStudents::FileImage image;            // its length and first 100 records' worth of bytes
    std::optional<ExistingFile> existing;  // its owner, group and mode
    int write_error = 0;                   // for a change: why it cannot be written; 0 when it can
    FileStamp stamp;                       // the file itself, to tell its versions from it
};

// Reads `file`'s length and its first 100 records' worth of bytes, in one read unless the system
// hands over less. A FIFO or a device is not waited on and not read: only a regular file is a
// data file. A symlink at its end is refused (the caller followed them). NotFound when there is
// none.
Status ReadImage(const std::string& file, bool for_change, OpenedFile& opened);

// "5,001": a count with its thousands marked, as a message gives it.
std::string Grouped(std::size_t n);

// Drive C where neither XDG_DATA_HOME nor HOME gives it a folder.
Status NoDataDirectory(std::string path);

// Whether a file of `length` bytes is a data file of this program: a whole number of 76-byte
// records, at most 100 of them. Nothing else is tested: the file has no signature, and a total
// that differs from its marks is a value the file may hold.
Status CheckDataFile(const std::string& path, std::size_t length);
