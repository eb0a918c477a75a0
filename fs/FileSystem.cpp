#include "fs/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <array>
#include <cerrno>
#include <span>
#include <string_view>

#include "fs/OpenFile.h"
#include "fs/Paths.h"
#include "fs/ReadWrite.h"
#include "fs/UniqueFd.h"
#include "sys/System.h"

namespace {

// f_type of the file systems that statfs names (linux/magic.h, and the file systems' own).
constexpr std::array<unsigned long, 16> kLocalTypes = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // XFS
    0x9123683E,  // Btrfs
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0xF2F52010,  // F2FS
    0x2FC12FC1,  // ZFS
    0x3153464A,  // JFS
    0x52654973,  // ReiserFS
    0x794C7630,  // overlayfs, over local layers in a container
    0x4D44,      // FAT
    0x2011BAB0,  // exFAT
    0x7366746E,  // NTFS (ntfs3)
    0x5346544E,  // NTFS (ntfs-3g's kernel name)
    0x73717368,  // SquashFS, read-only
    0xCA451A4E,  // bcachefs
};
constexpr unsigned long kNfsType = 0x6969;
constexpr std::array<unsigned long, 3> kSmbTypes = {0xFF534D42, 0xFE534D42, 0x517B};
constexpr unsigned long kFuseType = 0x65735546;

bool Among(unsigned long type, std::span<const unsigned long> types) {
    for (const unsigned long t : types) {
        if (t == type) return true;
    }
    return false;
}

// The type of the mount of device `device` ("nfs4", "fuse.sshfs"), by /proc/self/mountinfo: its
// third field is MAJOR:MINOR, and the type follows the " - " separator; empty when not read.
std::string MountType(dev_t device) {
    UniqueFd fd;
    std::string text;
    constexpr std::size_t kMaxMountInfo = std::size_t{4} * 1024 * 1024;
    if (!OpenFile("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC, fd).ok() ||
        !ReadToEnd(fd.get(), kMaxMountInfo, text, "/proc/self/mountinfo").ok()) {
        return {};
    }
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        std::size_t at = line.find(' ');
        if (at == std::string_view::npos) continue;
        at = line.find(' ', at + 1);
        if (at == std::string_view::npos) continue;
        const std::size_t field_end = line.find(' ', at + 1);
        if (field_end == std::string_view::npos ||
            line.substr(at + 1, field_end - at - 1) != wanted) {
            continue;
        }
        const std::size_t separator = line.find(" - ");
        if (separator == std::string_view::npos) return {};
        const std::string_view type = line.substr(separator + 3);
        return std::string(type.substr(0, type.find(' ')));
    }
    return {};
}

}  // namespace

Status LookAtFileSystem(int fd, const struct stat& where, const std::string& path,
                        FileSystemLook& look) {
    look = FileSystemLook{};
    // Network and FUSE file systems have device numbers of their own, with major 0; a FUSE
    // file system on a block device (ntfs-3g) is a local disk as well.
    if (major(where.st_dev) != 0) return Status::Ok();
    struct statfs info {};
    if (sys::Calls().fstatfs(fd, &info) != 0) return Status::IoError("statfs", path, errno);
    const auto type = static_cast<unsigned long>(info.f_type);
    if (Among(type, kLocalTypes)) return Status::Ok();
    if (type == kNfsType) {
        look.kind =
            MountType(where.st_dev) == "nfs4" ? FileSystemKind::kNfs : FileSystemKind::kOldNfs;
        look.flock_reaches_others = look.kind == FileSystemKind::kNfs;
        return Status::Ok();
    }
    look.kind = Among(type, kSmbTypes) ? FileSystemKind::kSmb
                : type == kFuseType    ? FileSystemKind::kFuse
                                       : FileSystemKind::kUnknown;
    look.flock_reaches_others = false;
    // sshfs answers a forced stat from a cache of its own, which may be older than the length the
    // kernel holds; the others are asked (smbnetfs asks the server).
    look.ask_length_of_server =
        look.kind != FileSystemKind::kFuse || MountType(where.st_dev) != "fuse.sshfs";
    return Status::Ok();
}

std::string DescribeFileSystem(FileSystemKind kind) {
    switch (kind) {
        case FileSystemKind::kLocal:
            return "a local disk";
        case FileSystemKind::kNfs:
            return "NFS 4";
        case FileSystemKind::kOldNfs:
            return "NFS before version 4";
        case FileSystemKind::kSmb:
            return "SMB (CIFS)";
        case FileSystemKind::kFuse:
            return "FUSE (sshfs, smbnetfs, GNOME's Files and the like)";
        case FileSystemKind::kUnknown:
            break;
    }
    return "a file system this program does not know";
}

Status LookAtFolderOf(const std::string& file, FileSystemLook& look) {
    const std::string folder = DirectoryOf(file);
    UniqueFd fd;
    if (Status opened = OpenFile(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, fd); !opened.ok()) {
        return opened;
    }
    struct stat info {};
    if (Status looked = StatFile(fd.get(), folder, info); !looked.ok()) return looked;
    return LookAtFileSystem(fd.get(), info, folder, look);
}

std::string DescribeLocking(const FileSystemLook& look, const std::string& file) {
    switch (look.kind) {
        case FileSystemKind::kLocal:
            return "while one copy changes it, the others on this computer wait";
        case FileSystemKind::kNfs:
            return "while one copy changes it, the others wait, on other computers too "
                   "(flock is the server's lock)";
        default:
            break;
    }
    return "while one copy changes it, the others wait, on other computers too, by a lock that "
           "the server decides (" +
           file + ".lock.d)";
}
