#include "fs/Owner.h"

#include <sys/stat.h>

#include <cerrno>

#include "fs/OpenFile.h"
#include "sys/System.h"

namespace {

constexpr auto kLeft = static_cast<uid_t>(-1);

// The system will not give the file away (or the group is none of the caller's): the file
// stays the caller's, as the mode still lets the owner and the group use it. An SFTP server
// (sshfs) refuses it with EACCES.
bool IsRefusal(int error) {
    return error == EPERM || error == EACCES || error == EINVAL;
}

}  // namespace

Status KeepOwnerAndMode(int fd, const std::string& path, const FileOwner& wanted,
                        OwnerPolicy policy) {
    struct stat made {};
    if (Status looked = StatFile(fd, path, made); !looked.ok()) return looked;
    const bool owner_differs = wanted.owner != kLeft && made.st_uid != wanted.owner;
    const bool group_differs =
        wanted.group != static_cast<gid_t>(kLeft) && made.st_gid != wanted.group;
    if (owner_differs || group_differs) {
        if (sys::Calls().fchown(fd, wanted.owner, wanted.group) != 0) {
            if (policy == OwnerPolicy::kStrict && !IsRefusal(errno)) {
                return Status::IoError("chown", path, errno);
            }
            if (group_differs && sys::Calls().fchown(fd, kLeft, wanted.group) != 0 &&
                policy == OwnerPolicy::kStrict && !IsRefusal(errno)) {
                return Status::IoError("chown", path, errno);
            }
        }
        made.st_mode = 0;  // a change of owner may have cleared bits
    }
    if ((made.st_mode & kPermissionBits) != wanted.mode &&
        sys::Calls().fchmod(fd, wanted.mode) != 0) {
        return Status::IoError("chmod", path, errno);
    }
    return Status::Ok();
}
