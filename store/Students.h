// The record store: up to 100 student records in memory, saved whole to one data file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "store/Student.h"

inline constexpr int16_t kMaxRecords = 100;
inline constexpr std::size_t kPathSize = 1024;

// What a change that may meet another copy's changes came to.
enum class ChangeResult { kSaved, kTableFull, kFileChanged, kSaveFailed };

class CStudents {
  public:
    std::array<char, kPathSize> m_fileName;        // data file path, NUL-terminated
    int16_t m_nMaxStudents;                        // records in use, 0 to 100
    std::array<CStudent, kMaxRecords> m_studList;  // slots 0..m_nMaxStudents-1 in use
    std::string m_lastError;                       // why the last load or save failed

    // Takes the data file's path (cut to 1023 bytes); the table starts empty.
    explicit CStudents(const char* filename);

    // Stores a record behind the others and saves. With 100 records nothing is stored. Returns
    // whether the data file now holds the change; when it does not, memory is left as before.
    bool AddRecord(const char* name, const Marks& marks);
    // Replaces the name and marks of the record at `pos` and saves; same result as AddRecord.
    // A position outside the records in use changes nothing.
    bool EditRecord(int16_t pos, const char* name, const Marks& marks);
    // Removes the record at `pos`, moves the later ones up and saves; same result as AddRecord.
    bool DeleteRecord(int16_t pos);
    // Stores all the records behind the others in one save, or none of them: kTableFull when
    // they do not all fit. The name and marks of each are taken; the total is worked out again.
    ChangeResult AddRecords(std::span<const CStudent> records);

    // Replaces the table with the data file's records (at most 100). Returns how many were
    // loaded, or 0, leaving the table as it was, when the file cannot be opened.
    int16_t ReadRecords();
    // Saves the records in use. Returns their count, or 0 when the save failed.
    int16_t WriteRecords();

  private:
    // Saves the table atomically; false (with m_lastError set) when any step failed.
    bool Save();
    // Saves; when that fails puts back the table and count captured before the change.
    bool SaveOrRollBack(const std::array<CStudent, kMaxRecords>& table, int16_t count);
};

// The program's one record store, kept in drive C's data file.
extern CStudents theStudents;
