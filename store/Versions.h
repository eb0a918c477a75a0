// The data file as it was before each change, kept in a folder beside it, so that any change can
// be taken back: `undo`, `redo` and `restore N`.
//
// For the data file marks.bin the folder is marks.bin.versions/. Version N holds the file as it
// was before change N, and its name says which kind of change that was: "000042-delete",
// "000043-undo-000042" (change 43 undid change 42), "000044-redo-000043" (change 44 took back the
// undo 43), "000045-restore-000007". Nothing else is stored: which records a change touched
// follows from comparing its version with the next one (the data file itself after the newest),
// and when it happened from the next one's modification time. A change whose version could not
// be kept leaves an empty entry in its place, "000046-import-not-kept", so that its number is
// never taken by another and history never shows two changes as one.
//
// Two parts: the names, plans and words below are plain code, with no system call; the keeper
// at the end holds the folder (fs/Folder.h) and makes the calls.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/Folder.h"
#include "fs/Status.h"

enum class ChangeKind : std::uint8_t { kAdd, kEdit, kDelete, kImport, kRestore, kUndo, kRedo };

// What a version's file name says.
struct VersionName {
    std::uint32_t number = 0;  // from 1, in the order of the changes
    ChangeKind kind = ChangeKind::kAdd;
    // restore: the version put back; undo: the change taken back; redo: the undo taken back.
    // 0 for the other kinds.
    std::uint32_t ref = 0;
    bool kept = true;  // false: the entry of a change whose version could not be kept
    bool operator==(const VersionName&) const = default;
};

inline constexpr std::uint32_t kMaxVersionNumber = 999'999'999;
// The versions kept: the oldest beyond these go, save the ones an undo or a redo needs next.
inline constexpr std::size_t kMaxVersions = 100;

// The file name of a version: its number in at least six digits, so that a listing sorts them,
// the kind, and for restore, undo and redo the number they refer to.
std::string FormatVersionName(const VersionName& name);
// The inverse of FormatVersionName; nullopt for any other text, so that one version has one name.
std::optional<VersionName> ParseVersionName(std::string_view text);
// A copy of a version is written under its name with this behind it, and renamed to its name
// only when whole and synced; one left by a killed copy is removed under the lock.
inline constexpr std::string_view kPartialSuffix = ".tmp";
// Whether `text` is such a partial copy's name.
bool IsPartialVersion(std::string_view text);
// The empty version of a change that makes the file (there was none before it) is made under
// its name with this behind it, and renamed to its name once the new file is in place: until
// then nothing tells it from the version of a file removed since.
inline constexpr std::string_view kPendingSuffix = ".new";
// The version that `text` names as pending, or nullopt.
std::optional<VersionName> PendingVersion(std::string_view text);

// The folder that keeps the versions of `target`, the data file with its symlinks followed.
std::string VersionsFolderOf(const std::string& target);
// The folder's mode for a data file of `file_mode`: its read and write bits, with search added
// where reading is allowed (0600 gives 0700, 0660 gives 0770).
mode_t VersionsFolderMode(mode_t file_mode);

// Who may write the data file, for the trust put in its versions folder.
struct DataFileOwner {
    uid_t owner = 0;  // the data file's owner; without a data file, its folder's owner
    gid_t group = 0;  // the data file's group
    mode_t mode = 0;  // its permission bits; 0 without a data file
    uid_t user = 0;   // the user this program runs as
};
// Why a versions folder (or a version in it), as `info` describes it, may not be trusted: its
// owner is neither root, the data file's owner nor the running user, and its group is not the
// data file's group with the data file group-writable; or others may write in it who may not
// write the data file. Empty when it may be trusted.
std::string TrustProblem(const struct stat& info, const DataFileOwner& data,
                         const std::string& what);

// What a file is, as far as telling a version from the data file goes.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::size_t size = 0;
    timespec modified{};
};
// Whether the newest version belongs to a change that did not complete: the change is killed
// between keeping its version and renaming its new file into place. Then the version is still
// the data file itself (the same file, linked), or a copy of it with its size and time (then
// only its bytes can tell: kCompareBytes), or of its size and a later time, where the folder
// did not keep the copy's time (SMB). A change that completed always replaced the file with a
// newer one. (A change that makes the file leaves its version pending until then: see
// kPendingSuffix.)
enum class Newest : std::uint8_t { kFinished, kUnfinished, kCompareBytes };
Newest NewestVersion(const FileStamp& version, const FileStamp& data_file);

// What an undo or a redo puts back: the version `from`, and the change it is about.
struct TakeBackPlan {
    std::uint32_t from = 0;     // the version whose bytes become the data file
    std::uint32_t subject = 0;  // the change undone or redone, for its description
    bool operator==(const TakeBackPlan&) const = default;
};
// The plan of the next undo over `names`, sorted by number: the newest change not yet undone.
// A plan whose `from` is an entry not kept cannot be carried out: see NotKeptReason.
std::optional<TakeBackPlan> NextUndo(std::span<const VersionName> names);
// The plan of the next redo: the newest undo, while no other change has been made since.
std::optional<TakeBackPlan> NextRedo(std::span<const VersionName> names);

// A change of `kind` in words, from the data file's bytes before and after it: "added Ann",
// "edited 2 Ben (was Benn)", "deleted 3 Chloe", "imported 30 records", "restored version 7".
// Names are given as they are: whoever shows them makes them safe. Undo and redo are described
// by the change they are about: see DescribeTakeBack.
std::string DescribeChange(ChangeKind kind, std::uint32_t ref,
                           std::span<const unsigned char> before,
                           std::span<const unsigned char> after);
// `undid "deleted 3 Chloe"` or `redid "deleted 3 Chloe"`, from the description of the change
// undone or redone; `undid change 42` when that is not known.
std::string DescribeTakeBack(ChangeKind kind, std::uint32_t subject,
                             const std::optional<std::string>& subject_description);
// A change told by its kind alone, when the files around it cannot be compared.
std::string DescribeKind(ChangeKind kind, std::uint32_t ref);
// What history says of a change whose version was not kept.
inline constexpr std::string_view kNotKeptWords = "not kept: cannot be undone";
// Why a take-back whose version `from` is an entry not kept cannot be done, naming the restore
// that goes further back: the newest kept version before it, in `names`.
std::string NotKeptReason(std::span<const VersionName> names, std::uint32_t from,
                          const std::string& command);

// One entry of the versions folder that is a version.
struct VersionFile {
    VersionName name;
    std::string path;      // in the folder
    std::size_t size = 0;  // bytes
    timespec modified{};   // when the file it holds was written
    FileStamp stamp;       // the file itself
    bool pending = false;  // under its pending name: a version only once the data file is there
    std::string problem;   // why it cannot be put back ("5,001 bytes is not ..."); empty: ok
};

// What the versions folder holds.
struct VersionListing {
    bool exists = false;                // there is a versions folder
    std::vector<VersionFile> versions;  // by number, oldest first
    std::vector<std::string> skipped;   // what is there but is no version, said for people
    // The names of the versions, for NextUndo and NextRedo.
    std::vector<VersionName> Names() const;
    // The version numbered `number`, or nullptr.
    const VersionFile* Find(std::uint32_t number) const;
};

// Reads the folder's names and looks at each version. A folder that is not there is an empty
// listing; one that is no folder (a file, a symlink, a FIFO) is refused with its reason.
Status ListVersions(const std::string& folder, VersionListing& listing);

// One line of `history`: a version, and the change that followed it.
struct HistoryEntry {
    VersionName name;
    std::optional<std::size_t> records_before;  // unknown for a change whose version is not kept
    std::optional<std::size_t> records_after;   // unknown when the data file is gone
    std::optional<timespec> when;               // when the change was made; unknown the same way
    std::string what;                           // the change in words, as DescribeChange gives it
};

// The data file now, as history and a take-back compare the newest version with it.
struct CurrentFile {
    bool exists = false;
    std::vector<unsigned char> bytes;
    timespec modified{};
    FileStamp stamp;  // for telling the newest version from it
};

// Describes every usable version of `listing` (those without a problem), oldest first: each is
// compared with the next usable one, the newest with `current`. A change whose next file cannot
// be read is told by its kind alone ("edited a record").
Status DescribeHistory(const VersionListing& listing, const CurrentFile& current,
                       std::vector<HistoryEntry>& history);

// What `history` shows of a data file.
struct History {
    std::string folder;                 // the versions folder
    std::vector<HistoryEntry> entries;  // oldest first
    std::vector<std::string> skipped;   // what the folder holds that is no usable version
};

// Reads the history of `data_file` (a path as it is opened, its symlinks not yet followed).
// NotFound when there is neither the data file nor its versions folder; a data file alone has
// an empty history. A newest version whose change did not complete is left out; the next
// change removes it.
Status ReadHistory(const std::string& data_file, History& history);

// Whether there is anything to take back from: NotFound when there is neither the data file
// nor its versions folder. Two calls, whatever the folder holds.
Status FindHistory(const std::string& data_file);

// Reads a version whole; one that is no data file of this program (not a whole number of
// records, or more than 100) is refused as such.
Status ReadVersion(const VersionFile& version, std::vector<unsigned char>& bytes);

// Why `size` bytes are no data file of this program, or empty when they are one.
std::string DataFileSizeProblem(std::size_t size);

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
    Status Prepare(const FileBefore& before);
    // The versions and entries there, by number, as Prepare read them.
    const std::vector<VersionName>& names() const { return names_; }
    // Reads the version `number` to put it back: `look` gets its owner, group and mode. One
    // that is no data file, or that another user could have put there, is refused.
    Status Read(std::uint32_t number, std::vector<unsigned char>& bytes, FileLook& look);

    // Keeps `before` as the version of a change of `kind` (its ref as VersionName has it): a
    // hard link to `target`, the file that the change's rename replaces, or where the file
    // system gives no link (for any reason: EXDEV, EPERM on SMB, ENOTSUP) a copy of the bytes read,
    // written under a partial name and renamed to its own when whole. No file before gives an empty
    // version: no records. The folder is made when it is missing, owned and with a mode like the
    // data file's.
    Status Keep(ChangeKind kind, std::uint32_t ref, const FileBefore& before, VersionName& kept);
    // After a change that was saved without its version: its number is taken by an empty entry
    // that says so, where the folder allows.
    void NotKept(ChangeKind kind, std::uint32_t ref);
    // After the change's new file is in place: a pending version takes its name. When it
    // cannot, the version is not kept, and its number is free for NotKept.
    Status Publish();
    // Removes a version whose change was not saved after all.
    void Discard(const VersionName& kept);
    // Removes the oldest versions beyond kMaxVersions, never the one the next undo or redo
    // needs. Costs nothing while there are no more than that.
    Status Prune();

  private:
    Status Open(const FileBefore& before, bool make);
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
    std::optional<uid_t> user_;           // the user this program runs as, once asked
    std::optional<VersionName> pending_;  // kept under its pending name until Publish
};
