// The record store: up to 100 student records in memory, saved whole to one data file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fs/FileLock.h"
#include "fs/Status.h"
#include "store/Change.h"
#include "store/DataImage.h"
#include "store/Outcome.h"
#include "store/Student.h"
#include "store/VersionKeeper.h"
#include "store/VersionName.h"

inline constexpr std::size_t kPathSize = 1024;

// What an undo, a redo or a restore asks for.
struct TakeBackRequest {
    ChangeKind kind = ChangeKind::kUndo;  // kUndo, kRedo or kRestore
    std::uint32_t version = 0;            // for kRestore: the version to put back
    std::string command = "scoredex";     // how a message names the command, `-f PATH` and all
};

// Every operation that touches the data file says what happened in a Status: ok, the file not
// found, no data file, changed by another program, the table full, or which call failed on which
// path and why. ReadRecords and WriteRecords keep their counts for the callers that want only
// those; they are Load and Save with the Status dropped.
class CStudents {
  public:
    std::array<char, kPathSize> m_fileName;        // data file path, NUL-terminated
    int16_t m_nMaxStudents;                        // records in use, 0 to 100
    std::array<CStudent, kMaxRecords> m_studList;  // slots 0..m_nMaxStudents-1 in use
    std::vector<std::string> m_saveFailures;       // every save of this run that stands but may not
                                                   // survive a crash or cannot be undone, as a
                                                   // line for standard error

    // Takes the data file's path (cut to 1023 bytes); the table starts empty.
    explicit CStudents(const char* filename);

    // The data file's path as it is opened (drive C mapped), for messages.
    std::string DataPath() const;
    // What the data file's folder cannot do (keep file modes, keep versions), each said once in
    // a run: lines for standard error that fail nothing.
    const std::vector<std::string>& SaveNotices() const { return m_hold.told.notices; }
    // Whether the last change's version was kept, so that an undo can take it back.
    bool LastChangeUndoable() const { return m_hold.undoable; }

    // Every change is one Change: it follows the data file's symlinks, takes the lock beside the
    // file they end at, reads that file and compares it with what this copy last read or wrote,
    // works out the new records, saves them, and only then makes them the table. A file that
    // cannot be read, or is no data file, is never replaced: the change is refused with the
    // reason, and the table stays as it was. Before the new file takes its place, the file is
    // kept as the change's version (store/VersionKeeper.h); a version that cannot be kept never
    // stops the change, and is said in m_saveFailures.

    // Stores a record behind the others and saves. When the file changed, its records are
    // loaded first and the record goes behind them. TableFull with 100 records.
    Status AddRecord(const char* name, const Marks& marks);
    // The same for several records, all or nothing: names and marks are taken, totals worked
    // out. TableFull when they do not all fit behind the file's records.
    Status AddRecords(std::span<const CStudent> records);
    // Works out the whole table anew from the file's records as they are, under the lock, as
    // one change kept as `kind` (kImport, kEdit or kDelete), which one undo takes back: `plan`
    // gets the records and fills `next` with the table to be. A record of `next` that is, byte
    // for byte, one of `records` is saved as it is, its total and its name's field as the file
    // holds them; any other is taken whole but for its total, which is worked out (a record
    // copied from `records` keeps what it held behind its name). `plan` returning false refuses
    // the change, and the file stays as it is; TableFull when `next` holds more than 100
    // records. import --update and --replace, and edit and delete at the shell, are made of it.
    using TablePlan =
        std::function<bool(std::span<const CStudent> records, std::vector<CStudent>& next)>;
    Status ReplaceRecords(ChangeKind kind, const TablePlan& plan);
    // Replaces the name and marks of the record at `pos` and saves. ChangedElsewhere when the
    // file no longer holds the records that `pos` was chosen from; the table then holds the file
    // as it is. A position outside the records in use changes nothing (an error).
    Status EditRecord(int16_t pos, const char* name, const Marks& marks);
    // Removes the record at `pos`, moves the later ones up and saves; results as EditRecord.
    Status DeleteRecord(int16_t pos);
    // The same for the records at `positions`, in any order, as one change: a position given
    // twice is one record, and one outside the records in use changes nothing (an error).
    Status DeleteRecords(std::span<const int16_t> positions);

    // Puts back a kept version, as a change of its own that can be undone in turn: for kUndo
    // the file before the newest change not yet undone, for kRedo the file before the newest
    // undo while no other change followed it, for kRestore the version numbered
    // `request.version`. `what` gets the change undone, redone or gone back before, in words
    // ("deleted 3 Chloe"). NoVersion when there is no such version, or the one needed is an
    // entry of a change whose version was not kept; a version that is no data file of this
    // program is refused as NotDataFile, with its own path; a versions folder or a version that
    // another user could have written is refused with the reason.
    Status TakeBack(const TakeBackRequest& request, std::string& what);

    // Replaces the table with the data file's records. NotFound when there is no file but its
    // folder is there, or is the data directory that the first save makes; an error saying so
    // when the folder is missing. NotDataFile when its size is not a whole number of records or
    // more than 100 of them: the table then holds the whole records it starts with, at most 100.
    // On any other failure the table stays as it was.
    Status Load();
    // Load's count: the records now in the table, or 0 when none could be loaded.
    int16_t ReadRecords();
    // Saves the records in use as they are, under the lock, without comparing or keeping a
    // version.
    Status Save();
    // Save's count: the records saved, or 0 when the save failed.
    int16_t WriteRecords();

    // What the table leaves out of the file as it was last loaded, when that is no data file:
    // "records 101 to 120" or "the last 61 bytes"; empty when nothing.
    std::string LeftOut() const;

    // What the data file held when this copy last read or wrote it (store/DataImage.h).
    using FileImage = ::FileImage;

  private:
    // Runs one change (store/Change.h), begun, committed or aborted: `compute` works out the new
    // file from the table, which then holds the file as it is now; a compute that is not ok refuses
    // the change. The file before it is kept as `version`, unless that is nullptr.
    template <typename Compute>
    Status Apply(VersionOf* version, Compute compute);
    // AddRecord and AddRecords, kept as a change of `kind`.
    Status AddRecordsAs(std::span<const CStudent> records, ChangeKind kind);
    // Loads the table from the whole records of `image` and remembers it as what the file holds.
    void Adopt(FileImage image);
    // Adopts the file as `change` found it when another program changed it since this copy read
    // or wrote it; says whether it did. A change that works on records by their place refuses
    // then, since the places may now hold other records.
    bool CatchUp(const Change& change);
    // The file image of the first `count` records of the table.
    FileImage Image(int16_t count) const;

    std::optional<FileImage> m_seen;  // the file as last read or written; nullopt before that
    ChangeHold m_hold;  // the lock, the versions and the file as known, from the first change on
};

// The program's one record store, kept in drive C's data file.
extern CStudents theStudents;
