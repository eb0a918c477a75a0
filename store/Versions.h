// The data file as it was before each change, kept in a folder beside it, so that any change can
// be taken back: `undo`, `redo` and `restore N`.
//
// For the data file marks.bin the folder is marks.bin.versions/. Version N holds the file as it
// was before change N, and its name says which kind of change that was: "000042-delete",
// "000043-undo-000042" (change 43 undid change 42), "000044-redo-000043" (change 44 took back the
// undo 43), "000045-restore-000007". Nothing else is stored: which records a change touched
// follows from comparing its version with the next one (the data file itself after the newest),
// and when it happened from the next one's modification time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/Status.h"
#include "fs/UniqueFd.h"

enum class ChangeKind : std::uint8_t { kAdd, kEdit, kDelete, kImport, kRestore, kUndo, kRedo };

// What a version's file name says.
struct VersionName {
    std::uint32_t number = 0;  // from 1, in the order of the changes
    ChangeKind kind = ChangeKind::kAdd;
    // restore: the version put back; undo: the change taken back; redo: the undo taken back.
    // 0 for the other kinds.
    std::uint32_t ref = 0;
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

// The folder that keeps the versions of `target`, the data file with its symlinks followed.
std::string VersionsFolderOf(const std::string& target);
// The folder's mode for a data file of `file_mode`: its read and write bits, with search added
// where reading is allowed (0600 gives 0700, 0660 gives 0770).
mode_t VersionsFolderMode(mode_t file_mode);

// What an undo or a redo puts back: the version `from`, and the change it is about.
struct TakeBackPlan {
    std::uint32_t from = 0;     // the version whose bytes become the data file
    std::uint32_t subject = 0;  // the change undone or redone, for its description
    bool operator==(const TakeBackPlan&) const = default;
};
// The plan of the next undo over `names`, sorted by number: the newest change not yet undone.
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

// One entry of the versions folder that is a version.
struct VersionFile {
    VersionName name;
    std::string path;      // in the folder
    std::size_t size = 0;  // bytes
    timespec modified{};   // when the file it holds was written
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
    std::size_t records_before = 0;
    std::optional<std::size_t> records_after;  // unknown when the data file is gone
    std::optional<timespec> when;              // when the change was made; unknown the same way
    std::string what;                          // the change in words, as DescribeChange gives it
};

// The data file now, as history and a take-back compare the newest version with it.
struct CurrentFile {
    bool exists = false;
    std::vector<unsigned char> bytes;
    timespec modified{};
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
// an empty history.
Status ReadHistory(const std::string& data_file, History& history);

// Reads a version whole; one that is no data file of this program (not a whole number of
// records, or more than 100) is refused as such.
Status ReadVersion(const VersionFile& version, std::vector<unsigned char>& bytes);

// Why `size` bytes are no data file of this program, or empty when they are one.
std::string DataFileSizeProblem(std::size_t size);

// The data file as a change found it, for its version.
struct FileBefore {
    bool exists = false;                   // false: the change makes the file
    std::span<const unsigned char> bytes;  // the whole file, as the change read it
    bool whole = false;                    // `bytes` is all of the file
    mode_t mode = 0600;                    // its permission bits
    uid_t owner = static_cast<uid_t>(-1);  // -1: unknown
    gid_t group = static_cast<gid_t>(-1);
    timespec modified{};  // when it was written
};

// Keeps the versions of one data file. Made on a copy's first change; from then on it knows the
// next number and the count without reading the folder again, so that keeping a version costs
// one link. Every call runs under the data file's lock.
class VersionKeeper {
  public:
    explicit VersionKeeper(std::string target);

    const std::string& target() const { return target_; }
    const std::string& folder() const { return folder_; }

    // Keeps `before` as the version of a change of `kind` (its ref as VersionName has it): a
    // hard link to `target`, the file that the change's rename replaces, or where the file
    // system allows no link (EPERM, EXDEV) a copy of the bytes read. No file before gives an
    // empty version: no records. A number another copy took meanwhile (EEXIST) gives way to the
    // next. The folder is made when it is missing, owned and with a mode like the data file's.
    Status Keep(ChangeKind kind, std::uint32_t ref, const FileBefore& before, VersionName& kept);
    // Reads the folder again at the next Keep: another copy changed the data file, and may have
    // taken the numbers this one counts on. (A number taken under the same name shows as EEXIST
    // anyway; one taken under another kind would not.)
    void Forget() { dir_.Reset(); }
    // Removes a version whose change was not saved after all.
    void Discard(const VersionName& kept);
    // Removes the oldest versions beyond kMaxVersions, never the one the next undo or redo
    // needs. Costs nothing while there are no more than that.
    Status Prune();

  private:
    // Opens the folder, made when missing, and learns its names.
    Status Open(const FileBefore& before);
    Status MakeFolder(const FileBefore& before);
    Status Scan();
    Status Copy(const std::string& name, const FileBefore& before);

    std::string target_;              // the data file, its symlinks followed
    std::string folder_;              // target_ + ".versions"
    UniqueFd dir_;                    // the folder, open from the first change on
    std::vector<VersionName> names_;  // the versions there, by number
    std::uint32_t next_ = 1;          // the number the next version takes
    bool stale_ = false;              // another copy added versions since the folder was read
};
