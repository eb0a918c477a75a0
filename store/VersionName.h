// The names of the data file's versions, kept in a folder beside it so that any change can be
// taken back: `undo`, `redo` and `restore N`. Plain code, with no system call.
//
// For the data file marks.bin the folder is marks.bin.versions/. Version N holds the file as it
// was before change N, and its name says which kind of change that was: "000042-delete",
// "000043-undo-000042" (change 43 undid change 42), "000044-redo-000043" (change 44 took back the
// undo 43), "000045-restore-000007". Nothing else is stored: which records a change touched
// follows from comparing its version with the next one (the data file itself after the newest),
// and when it happened from the next one's modification time. A change whose version could not
// be kept leaves an empty entry in its place, "000046-import-not-kept", so that its number is
// never taken by another and history never shows two changes as one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/DataImage.h"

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

// Whether a change of `kind` refers to another's number (restore, undo and redo).
bool HasRef(ChangeKind kind);
// The file name of a version: its number in at least six digits, so that a listing sorts them,
// the kind, and for restore, undo and redo the number they refer to.
std::string FormatVersionName(const VersionName& name);
// The inverse of FormatVersionName; nullopt for any other text, so that one version has one name.
std::optional<VersionName> ParseVersionName(std::string_view text);
// A copy of a version is written under its name with this behind it, and renamed to its name
// only when whole and synced; one left by a killed copy is removed under the lock.
inline constexpr std::string_view kPartialSuffix = ".tmp";
// Whether `text` is such a partial copy's name, or that of a pending entry not yet whole.
bool IsPartialVersion(std::string_view text);
// The empty version of a change that makes the file (there was none before it) is made under
// its name with this behind it, and renamed to its name once the new file is in place: until
// then nothing tells it from the version of a file removed since. So is the entry of a change
// whose version could not be kept, before the change's rename, so that a change killed after
// its rename still takes its number.
inline constexpr std::string_view kPendingSuffix = ".new";
// The version or entry that `text` names as pending, or nullopt.
std::optional<VersionName> PendingVersion(std::string_view text);
// A pending entry of a change not kept carries the data file's modification time before the
// change, or this one when there was no file.
inline constexpr timespec kNoFileBefore{0, 0};
// Whether the change of the pending `name` happened, its entry's modification time being
// `entry_time` and the data file now `data_file`: a change that makes the file happened when the
// file is there; one that replaces it, when the file there has another time than it had.
bool PendingHappened(const VersionName& name, const timespec& entry_time,
                     const FileStamp& data_file);
// The name of `name`'s entry while it is pending.
std::string PendingName(const VersionName& name);

// The folder that keeps the versions of `target`, the data file with its symlinks followed.
std::string VersionsFolderOf(const std::string& target);
// The folder's mode for a data file of `file_mode`: its read and write bits, with search added
// where reading is allowed (0600 gives 0700, 0660 gives 0770).
mode_t VersionsFolderMode(mode_t file_mode);

// Whether the newest version belongs to a change that did not complete: the change is killed
// between keeping its version and renaming its new file into place. Then the version is still
// the data file itself (the same file, linked), or a copy of it with its size and time (then
// only its bytes can tell: kCompareBytes), or of its size and a later time, where the folder
// did not keep the copy's time (SMB). A change that completed always replaced the file with a
// newer one. (A change that makes the file leaves its version pending until then: see
// kPendingSuffix.)
enum class Newest : std::uint8_t { kFinished, kUnfinished, kCompareBytes };
Newest NewestVersion(const FileStamp& version, const FileStamp& data_file);
// NewestVersion's verdict carried through: where only the bytes can tell, `read_version` gets the
// version's bytes (false: they cannot be read) to compare with `data_bytes`, the data file's
// whole bytes (nullopt: not read whole, so no copy of it can be told from it). True for a
// version whose change did not complete.
bool NewestUnfinished(const FileStamp& version, const FileStamp& data_file,
                      std::optional<std::span<const unsigned char>> data_bytes,
                      const std::function<bool(std::vector<unsigned char>&)>& read_version);
