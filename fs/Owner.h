// The one keeper of a file's owner, group and mode, for a file or folder the program makes in
// the place of, or beside, one that has them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "fs/Status.h"

// A file's permission bits in its st_mode: read, write and execute, set-user-ID, set-group-ID
// and sticky.
inline constexpr mode_t kPermissionBits = 07777;

// Whose the made file is to be, and its permission bits.
struct FileOwner {
    uid_t owner;  // -1: left as made
    gid_t group;  // -1: left as made
    mode_t mode;  // the permission bits, kPermissionBits at most
};

// What a refused change of owner means.
enum class OwnerPolicy : std::uint8_t {
    // Only the system's refusal to give the owner away (EPERM, EINVAL: a member of the file's
    // group saving it; EACCES through sshfs) is borne, with the group kept then still; any other
    // failure of chown is
    // an error.
    kStrict,
    // Any failure of chown is borne: the file stays the caller's, which is no fault.
    kBestEffort,
};

// Gives the file or folder open at `fd` (made at `path`) the owner and group of `wanted` where
// the system allows, the group alone where it refuses the owner, and then `wanted.mode`: the
// creation mode was filtered by the umask, and a change of owner may clear bits, so the mode
// goes last. Each is set only where it differs from what fstat finds. A failed chmod is always
// an error. Every file and folder the program makes in the place of, or beside, another is
// given its owner here.
Status KeepOwnerAndMode(int fd, const std::string& path, const FileOwner& wanted,
                        OwnerPolicy policy);
