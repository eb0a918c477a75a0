// What kind of file system a folder is on, and whether a lock taken there reaches the copies of
// the program on other computers.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "fs/Status.h"

enum class FileSystemKind : std::uint8_t {
    kLocal,    // a disk of this computer (ext4, XFS, Btrfs, tmpfs and the like)
    kNfs,      // NFS, version 4: flock is a lock of the server's
    kOldNfs,   // NFS before version 4, whose flock may be this computer's alone
    kSmb,      // SMB or CIFS, mounted by the kernel
    kFuse,     // a FUSE mount: sshfs, smbnetfs, GNOME's Files (gvfs) and others
    kUnknown,  // any other, which the program cannot vouch for
};

struct FileSystemLook {
    FileSystemKind kind = FileSystemKind::kLocal;
    // Whether flock there reaches every computer that mounts it; where it may not, a change also
    // takes a lock that the server decides (see FileLock).
    bool flock_reaches_others = true;
    // Whether a change asks the server for the data file's length before it reads the file: a
    // FUSE client (smbnetfs) may hold, for a second, the old length of a file that another
    // computer has just replaced, and reads stop there, a record or more short.
    bool ask_length_of_server = false;
};

// The kind of the file system that the open descriptor `fd` (opened at `path`, with the fstat
// `where`) is on. A file system on a block device of this computer (a device number whose major
// is not 0: ext4 or XFS on a disk) is a local disk, at no cost of a call; any other (network and
// FUSE mounts, tmpfs, Btrfs) is told by fstatfs's f_type. An NFS mount's version is read from
// /proc/self/mountinfo; one that cannot be read is taken as an old version.
Status LookAtFileSystem(int fd, const struct stat& where, const std::string& path,
                        FileSystemLook& look);

// "a local disk", "NFS 4", "SMB", "FUSE (sshfs, smbnetfs, gvfs)", ..., as --help says it.
std::string DescribeFileSystem(FileSystemKind kind);

// LookAtFileSystem for the folder that holds `file` (its symlinks followed).
Status LookAtFolderOf(const std::string& file, FileSystemLook& look);

// What the lock of the data file `file` in a folder of `look` keeps out, as --help says it.
std::string DescribeLocking(const FileSystemLook& look, const std::string& file);
