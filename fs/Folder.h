// A folder held open by its descriptor, and the calls made on the names in it. Holding the
// folder keeps every name's meaning fixed while it is used: a rename of the folder's path, or a
// symlink put in its place, does not send one call here and the next elsewhere; and `StillAt`
// says when the path names another folder now.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fs/Status.h"
#include "fs/UniqueFd.h"

// One file of a batch read (Folder::ReadEach): what its read came to, as Read says it, its bytes
// and its fstat.
struct FolderFile {
    Status status;
    std::vector<unsigned char> bytes;
    struct stat info {};
};

// What a file made in a folder is given: its owner and group where the system allows (the
// group still where it refuses the owner), its permission bits, and its modification time.
struct FileLook {
    uid_t owner = static_cast<uid_t>(-1);  // -1: left as made
    gid_t group = static_cast<gid_t>(-1);
    mode_t mode = 0600;
    std::optional<timespec> modified;  // nullopt: the time of the write
};

class Folder {
  public:
    Folder() = default;

    // Opens the folder at `path`, never through a symlink, never waiting on a FIFO: NotFound when
    // nothing is there, "not a folder" for a symlink or another file.
    static Status Open(const std::string& path, Folder& folder);
    // Makes the folder at `path` with `mode` (as the umask filters it) and opens it; one that is
    // there already is opened as it is.
    static Status Make(const std::string& path, mode_t mode, Folder& folder);

    bool valid() const { return fd_.valid(); }
    const std::string& path() const { return path_; }
    // The folder as it was when opened, or as `Refresh` or `StillAt` last found it.
    const struct stat& info() const { return info_; }
    // Lets the folder go; `valid` is false until the next Open.
    void Close() {
        fd_.Reset();
        info_ = {};
    }

    // Whether the path still names this folder, by a stat of the path beside the descriptor's
    // identity; when it does, `info` is brought up to date. Nothing there is no failure: false.
    Status StillAt(bool& same);

    // Every name in the folder but "." and "..", in the order the system gives them.
    Status List(std::vector<std::string>& names) const;
    // lstat of a name in the folder: NotFound when it is not there.
    Status Stat(const std::string& name, struct stat& info) const;
    // Reads the regular file `name` whole, not through a symlink; `info` gets its fstat. A file
    // bigger than `max_size` is not read: `bytes` stays empty and `info` says its size.
    Status Read(const std::string& name, std::size_t max_size, std::vector<unsigned char>& bytes,
                struct stat& info) const;
    // Reads each of `names` as Read does, into `files`, one a name and in their order. The files
    // are let go together at the end rather than one by one (fs/HeldDescriptors.h): each costs
    // its open, its fstat and its read. An open that finds the process's or the system's table
    // of descriptors full (EMFILE, ENFILE) lets go of those held and is tried once more, so that
    // a low limit of open files reads every name all the same. Ok, or a close that failed.
    Status ReadEach(const std::vector<std::string>& names, std::size_t max_size,
                    std::vector<FolderFile>& files) const;
    // Makes `name` (which must not be there) with `bytes`, given `look`, and syncs it to disk.
    // A file left half-made is removed again.
    Status Write(const std::string& name, std::span<const unsigned char> bytes,
                 const FileLook& look) const;
    // A hard link named `name` here to the file at `from` (a path as open takes it).
    Status Link(const std::string& from, const std::string& name) const;
    // Renames `from` to `to` in this folder, never over a name that is there (EEXIST).
    Status Rename(const std::string& from, const std::string& to) const;
    // Removes the file `name`; one that is not there is no failure. One busy on another
    // computer (SMB) is tried again for up to a second.
    Status Remove(const std::string& name) const;
    // Gives the folder itself `look`'s owner and group, where the system allows, as Write does.
    void ChangeOwner(const FileLook& look);
    // Gives the folder itself these permission bits.
    Status ChangeMode(mode_t mode);

  private:
    std::string Where(const std::string& name) const { return path_ + "/" + name; }

    std::string path_;
    UniqueFd fd_;
    struct stat info_ {};
    mutable bool read_ = false;  // the descriptor has been read: List goes back to its start
};

// The user this process runs as, as the file system sees it.
uid_t EffectiveUser();

// Reads the regular file at `path` whole, as Folder::Read does a name in a folder.
Status ReadFileAt(const std::string& path, std::size_t max_size, std::vector<unsigned char>& bytes,
                  struct stat& info);
