// A class list as spreadsheets save it, read into records, and the records written as the CSV
// that export gives. Reading is plain code on bytes: no file, no terminal, no data file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Csv.h"
#include "store/Settings.h"
#include "store/Student.h"

namespace formats {

// Problems kept one by one; the rest are only counted.
inline constexpr std::size_t kMaxProblems = 20;

struct ClassListProblem {
    std::size_t line = 0;  // from 1 (a sheet's row number); 0 for the file as a whole
    std::string student;   // the row's name, made safe to show; empty when the row has none
    std::string what;
};

enum class ClassListEncoding { kUtf8, kWindows1252 };

struct ClassList {
    std::vector<CStudent> records;
    std::vector<std::size_t> lines;          // the line each record starts on
    std::vector<ClassListProblem> problems;  // the first kMaxProblems problems
    std::size_t problem_count = 0;           // all problems found; none means every row is read
    ClassListEncoding encoding = ClassListEncoding::kUtf8;
    char separator = ',';               // what the header line separates its columns with
    std::vector<std::string> subjects;  // header names taken as Sub1 to Sub5, made safe to show;
                                        // empty when the header names Sub1 to Sub5 itself
    std::vector<std::string> subject_names;  // the same names as the header has them
    std::vector<std::string> skipped;  // the rows above the header, quoted and made safe to show
    std::vector<std::string> ignored;  // the headings of the columns set aside, the same way
};

// What a class asks of the lists it imports.
struct ListRules {
    // The headings of the five mark columns in the class's order: what --subjects says this
    // file calls them, else the class's kept subjects; nullopt for neither.
    std::optional<SubjectNames> columns;
    // The class's kept subjects, by which messages name the marks (Sub1 to Sub5 without).
    std::optional<SubjectNames> subjects;
    MarkRange range;  // the marks the class gives; a mark outside them is a problem of its row
};

// Reads a CSV class list: UTF-8 (a byte order mark is dropped) or, when it holds no UTF-8
// character of more than one byte, Windows-1252; columns separated by ',', ';' or tab, as the
// header line has them; rows whose fields are all empty skipped. The header is the first of the
// first ten rows that are not empty to name the students' column (store/Names.h: Name, Student,
// Pupil ..., or a surname and a first name, joined first name first); the rows above it are
// skipped. Headings match in any case, blanks around them and Unicode normalisation aside.
// Without `rules.columns`, the header names Sub1 to Sub5 in any order, or exactly five other
// columns, taken as Sub1 to Sub5 in order, once the columns import passes over (Average, Grade
// ...) are set aside. With `rules.columns`, the columns of those names (or named Sub1 to Sub5)
// are the subjects' mark columns, every other column is set aside, and a subject missing is a
// problem. SNo (ignored) and Total (checked, when not empty) may be there too. Every mark is
// there and lies within `rules.range`; messages name the subjects as `rules.subjects` does.
ClassList ParseClassList(std::string_view bytes, const ListRules& rules = {});

// A warning for the names of `list` that lost letters before the file was saved: '?' where a
// letter stood, or UTF-8 that was once read as Windows-1252 ("JosÃ©"). It names the first five
// students (made safe to show), counts the rest, and says how to save the list so that the
// letters survive; empty when no name looks so.
std::string LostLettersWarning(const ClassList& list);

// A name as import stores it, from text whose blanks at either end are taken off: UTF-8 with no
// control or format character, something visible in it, at most 63 bytes (a legacy name that
// fits them only in code page 437 is kept so). nullopt, `problem` saying why, for any other.
std::optional<std::string> StoredName(std::string_view name, std::string& problem);
// A mark as import reads it: a whole decimal number, blanks around it allowed, leading zeros
// taken (`07` is 7), a sign in front; nullopt, `problem` saying why under the name `subject`,
// for anything else.
std::optional<int16_t> ReadMark(std::string_view text, std::string_view subject,
                                std::string& problem);

// Why `mark` cannot be a mark of `subject` in a class of `range`: "Maths is 150, outside the
// class's range of marks 0-100", with how to set another.
std::string OutOfRange(std::string_view subject, int16_t mark, const MarkRange& range);

// Where rows of cells come from. A CSV file's cells are bare text, so a leading quote that
// export puts before some names is taken off again; a sheet's cells are typed, and their text is
// what it is.
enum class CellSource { kCsv, kSheet };

// Reads a class list from its rows, by the rules of ParseClassList, the rows that hold only
// blanks skipped; each row's `line` is where a problem is said to be.
ClassList ReadClassListRows(std::span<const CsvRow> rows, CellSource source,
                            const ListRules& rules = {});

// Whether the rows name the students' column as a class list's header does: one of the first
// ten rows that are not empty has a Name column (or a surname and a first name). Import reads
// the first sheet of a workbook that does.
bool NamesTheStudents(std::span<const CsvRow> rows, CellSource source);

// The records as export writes them: a header row (the mark columns named by `subjects` when
// given), then one row per record with its serial number, its name as the list shows it
// (guarded against being run as a formula) and its marks.
std::string ExportedCsv(
    std::span<const CStudent> records,
    const std::optional<std::array<std::string, kSubjectCount>>& subjects = std::nullopt);

}  // namespace formats
