// The record store: up to 100 student records in memory, saved whole to one data file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/FileLock.h"
#include "store/Student.h"
#include "store/Versions.h"

inline constexpr int16_t kMaxRecords = 100;
inline constexpr std::size_t kPathSize = 1024;

// How a change ended.
enum class ChangeResult {
    kSaved,              // the data file holds the change
    kTableFull,          // the records would not fit in the table; nothing changed
    kFileChanged,        // another program changed the data file since it was last read; nothing
                         // changed, and the table now holds the file as it is
    kSaveFailed,         // the data file could not be saved; m_lastError says why
    kNothingToTakeBack,  // an undo, a redo or a restore found no version to put back; nothing
                         // changed, and m_lastError says why
};

// What an undo, a redo or a restore asks for.
struct TakeBackRequest {
    ChangeKind kind = ChangeKind::kUndo;  // kUndo, kRedo or kRestore
    std::uint32_t version = 0;            // for kRestore: the version to put back
};

class CStudents {
  public:
    std::array<char, kPathSize> m_fileName;        // data file path, NUL-terminated
    int16_t m_nMaxStudents;                        // records in use, 0 to 100
    std::array<CStudent, kMaxRecords> m_studList;  // slots 0..m_nMaxStudents-1 in use
    std::string m_lastError;                       // why the last load or change failed; empty
                                                   // after one that went well
    std::vector<std::string> m_saveFailures;       // every failed or not durable save of this run,
                                                   // and every version not kept, as a line for
                                                   // standard error

    // Takes the data file's path (cut to 1023 bytes); the table starts empty.
    explicit CStudents(const char* filename);

    // Every change runs under an exclusive lock on the data file's lock file and first compares
    // the file with what this copy last read or wrote. A file that cannot be read is no
    // difference: the change applies to the table in memory. Before the save replaces the file,
    // the file is kept as the change's version (see store/Versions.h); a version that cannot be
    // kept never stops the change, and is said in m_saveFailures.

    // Stores a record behind the others and saves. When the file changed, its records are
    // loaded first and the record goes behind them. kTableFull with 100 records.
    ChangeResult AddRecord(const char* name, const Marks& marks);
    // The same for several records, all or nothing: names and marks are taken, totals worked
    // out. kTableFull when they do not all fit behind the file's records.
    ChangeResult AddRecords(std::span<const CStudent> records);
    // Replaces the name and marks of the record at `pos` and saves. kFileChanged when the file
    // no longer holds the records that `pos` was chosen from. A position outside the records
    // in use changes nothing (kSaveFailed).
    ChangeResult EditRecord(int16_t pos, const char* name, const Marks& marks);
    // Removes the record at `pos`, moves the later ones up and saves; results as EditRecord.
    ChangeResult DeleteRecord(int16_t pos);

    // Puts back a kept version, as a change of its own that can be undone in turn: for kUndo
    // the file before the newest change not yet undone, for kRedo the file before the newest
    // undo while no other change followed it, for kRestore the version numbered
    // `request.version`. `what` gets the change undone or redone in words ("deleted 3 Chloe"),
    // or "version 7". kNothingToTakeBack when there is no such version; a version that is no
    // data file of this program is refused (kSaveFailed).
    ChangeResult TakeBack(const TakeBackRequest& request, std::string& what);

    // Replaces the table with the data file's records (at most 100). Returns how many were
    // loaded, or 0, leaving the table as it was, when the file cannot be opened, cannot be read
    // or is no regular file.
    int16_t ReadRecords();
    // Saves the records in use, under the lock and without comparing or keeping a version.
    // Returns their count, or 0 when the save failed.
    int16_t WriteRecords();

    // What the data file held when this copy last read or wrote it.
    struct FileImage {
        std::size_t length = 0;           // the file's length in bytes
        std::vector<unsigned char> head;  // its first bytes: at most 100 records
        bool operator==(const FileImage&) const = default;
    };

  private:
    class Change;

    // Loads the table from `image` and remembers it as what the file holds.
    void Adopt(FileImage image);
    // Saves the table under the lock `change` holds, the file before it kept as the version of
    // a change of `kind` (none for nullopt); on failure puts back `table` and `count`, and
    // removes the version again.
    ChangeResult Save(const Change& change, const std::array<CStudent, kMaxRecords>& table,
                      int16_t count, std::optional<ChangeKind> kind, std::uint32_t ref = 0);
    // AddRecord and AddRecords, kept as a change of `kind`.
    ChangeResult AddRecordsAs(std::span<const CStudent> records, ChangeKind kind);
    // Records that an undo, a redo or a restore found nothing to put back.
    ChangeResult NothingToTakeBack(std::string why);
    // Records a change that could not be saved, and why.
    ChangeResult Failed(const std::string& path, std::string_view error);
    // Loads the file that another program changed, and records that the change was not made.
    ChangeResult ChangedElsewhere(const Change& change);

    std::optional<FileImage> m_seen;  // the file as last read or written; nullopt before that
    std::string m_target;             // the data file with its symlinks followed, once known
    std::optional<FileLock> m_lock;   // the lock beside it, open from the first change on
    std::optional<VersionKeeper> m_versions;  // its versions, from the first change on
};

// The program's one record store, kept in drive C's data file.
extern CStudents theStudents;
