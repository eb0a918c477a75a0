// The keeper of a data file's versions: it holds the versions folder (fs/Folder.h) and makes the
// calls that keep, name, read and prune the versions, under the data file's lock.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fs/Folder.h"
#include "fs/Status.h"
#include "store/DataImage.h"
#include "store/VersionName.h"

// Who may write the data file, for the trust put in its versions folder.
struct DataFileOwner {
    uid_t owner = 0;  // the data file's owner; without a data file, its folder's owner
    gid_t group = 0;  // the data file's group
    mode_t mode = 0;  // its permission bits; 0 without a data file
    uid_t user = 0;   // the user this program runs as
};
// Why a versions folder (or a version in it, or the settings file beside the data file), owned
// by `owner` and `group` with the permission bits `mode`, may not be trusted: its owner is
// neither root, the data file's owner nor the running user, and its group is not the data
// file's group with the data file group-writable; or others may write in it who may not write
// the data file. Empty when it may be trusted.
std::string TrustProblem(uid_t owner, gid_t group, mode_t mode, const DataFileOwner& data,
                         const std::string& what);
// The same, of the file that `info` describes.
std::string TrustProblem(const struct stat& info, const DataFileOwner& data,
                         const std::string& what);
// Who may write the data file `target`, for `user`: the owner, group and mode of `data_file`
// when there is one; without one, the folder that holds it stands in for its owner (`user`
// when even that cannot be looked at).
DataFileOwner OwnerOfClass(const std::optional<ExistingFile>& data_file, const std::string& target,
                           uid_t user);

// The data file as a change found it, for its version.
struct FileBefore {
    bool exists = false;                   // false: the change makes the file
    FileStamp stamp;                       // the file itself
    std::span<const unsigned char> bytes;  // the whole file, as the change read it
    bool whole = false;                    // `bytes` is all of the file
    mode_t mode = 0600;                    // its permission bits
    uid_t owner = static_cast<uid_t>(-1);  // -1: unknown
    gid_t group = static_cast<gid_t>(-1);
    timespec modified{};  // when it was written
};

// Keeps the versions of one data file. Every call runs under the data file's lock. At each
// change it looks at the folder first (Prepare), so that the number a version takes is the next
// after what the folder holds at that moment, whatever other copies did; then keeping the
// version costs one link.
class VersionKeeper {
  public:
    explicit VersionKeeper(std::string target);

    const std::string& target() const { return target_; }
    const std::string& folder() const { return folder_; }

    // Before a change works out its new file: the folder at its path is the one held (else it is
    // opened again), it may be trusted, and its mode follows the data file's where this user
    // owns it (or is root); its names are read, and a newest version whose change did not
    // complete, or a partial copy, is removed. A missing folder is no failure: there are no
    // names, and Keep makes it. A folder that may not be trusted is refused with the reason.
    // `unchanged` says that the data file is as this copy's last change left it: then the names
    // read before still stand, and the folder is read again only when Keep's link finds the
    // next number taken.
    Status Prepare(const FileBefore& before, bool unchanged = false);
    // The versions and entries there, by number, as Prepare read them.
    const std::vector<VersionName>& names() const { return names_; }
    // Reads the version `number` to put it back: `look` gets its owner, group and mode. One
    // that is no data file, or that another user could have put there, is refused.
    Status Read(std::uint32_t number, std::vector<unsigned char>& bytes, FileLook& look);

    // Keeps `before` as the version of a change of `kind` (its ref as VersionName has it): a
    // hard link to `target`, the file that the change's rename replaces, or where the file
    // system refuses the link (EXDEV, EPERM on SMB, ENOTSUP...) a copy of the bytes read, written
    // under a partial name and renamed to its own when whole. No file before gives an empty
    // version: no records. The folder is made when it is missing, owned and with a mode like the
    // data file's.
    Status Keep(ChangeKind kind, std::uint32_t ref, const FileBefore& before, VersionName& kept);
    // After a change that was saved without its version: its number is taken by an empty entry
    // that says so, where the folder allows.
    void NotKept(ChangeKind kind, std::uint32_t ref);
    // Before the rename of a change whose version could not be kept: its entry is made under
    // its pending name (`entry` gets it; nullopt where the folder does not allow), which
    // Publish names after the rename, and Discard removes when the change is not made.
    void NotKeptPending(ChangeKind kind, std::uint32_t ref, const FileBefore& before,
                        std::optional<VersionName>& entry);
    // After the change's new file is in place: a pending version or entry takes its name. When
    // a version cannot, it is not kept, and its number is free for NotKept.
    Status Publish();
    // Removes a version whose change was not saved after all.
    void Discard(const VersionName& kept);
    // Removes the oldest versions beyond kMaxVersions, never the one the next undo or redo
    // needs. Costs nothing while there are no more than that.
    Status Prune();

  private:
    Status Open(const FileBefore& before, bool make);
    // Reads the names in the folder held, as Prepare says.
    Status List(const FileBefore& before);
    Status Look(const FileBefore& before);
    Status Copy(const std::string& name, const FileBefore& before);
    DataFileOwner OwnerOf(const FileBefore& before);
    // The user this program runs as, asked once.
    uid_t User();

    std::string target_;                  // the data file, its symlinks followed
    std::string folder_;                  // target_ + ".versions"
    Folder dir_;                          // the folder, open from the first change on
    DataFileOwner owner_;                 // as the last Prepare found it
    std::vector<VersionName> names_;      // the versions there, by number
    std::uint32_t next_ = 1;              // the number the next version takes
    std::uint32_t made_ = 0;              // the newest version this copy made; 0: none
    bool listed_ = false;                 // names_ are the folder's, as this copy last left it
    std::optional<uid_t> user_;           // the user this program runs as, once asked
    std::optional<VersionName> pending_;  // kept under its pending name until Publish
    std::optional<VersionName> pending_entry_;  // the same, for the entry of a change not kept
};
