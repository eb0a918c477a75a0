// A class's settings: the title, the school, the teacher, the subjects' names, the range of its
// marks, the pass mark and the grades that import, report and export use, kept in a small text
// file beside the data file (its path + ".settings"). The data file's format stays as it is.
//
// The file holds one setting a line, "name=value", in any order; empty lines and lines that
// start with '#' are passed over:
//   title=Class 7B
//   school=Hill Street School
//   teacher=Ms Reed
//   subjects=Maths,English,Science,History,Art
//   range=0-120
//   pass=40
//   grades=A:80,B:65,C:50,D:40,E:0
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/Status.h"
#include "store/Student.h"

// A settings file bigger than this is refused: three short lines fit many times over.
inline constexpr std::size_t kMaxSettingsSize = 4096;

using SubjectNames = std::array<std::string, kSubjectCount>;

// The marks a class gives, both ends included. Import refuses a mark outside them; the screens
// take any mark, and a record outside them stays as it is.
struct MarkRange {
    int16_t low = 0;
    int16_t high = 100;
    bool Holds(int16_t mark) const { return mark >= low && mark <= high; }
    bool operator==(const MarkRange&) const = default;
};

// "0-100", as settings --range takes it and messages say it.
std::string RangeText(const MarkRange& range);
// "LOW-HIGH": two marks (whole numbers from -32768 to 32767, LOW signed if need be), LOW at most
// HIGH. nullopt for anything else.
std::optional<MarkRange> ParseRange(std::string_view text);

// A grade: its label, and the lowest average of five marks that earns it.
struct Grade {
    std::string label;  // one to three letters, digits, '+', '-' or '*'
    int16_t bound = 0;
    bool operator==(const Grade&) const = default;
};

struct ClassSettings {
    std::string title;  // empty: none kept
    std::optional<SubjectNames> subjects;
    std::optional<int16_t> pass_mark;
    std::optional<MarkRange> range;  // nullopt: 0 to 100
    std::string school;              // empty: none kept
    std::string teacher;             // empty: none kept
    // Highest bound first, each bound below the one before; empty: the class has no grades.
    std::vector<Grade> grades;
    bool operator==(const ClassSettings&) const = default;
};

// Splits a list of subjects' names at its commas, as --subjects and the settings file give it:
// `names` gets the first five (the rest empty), and the count of names in the list is returned,
// 5 for a list of five. "A,,C" holds three names, the second empty.
std::size_t SplitSubjects(std::string_view list, std::array<std::string, kSubjectCount>& names);

// The class's range of marks: the kept one, or 0 to 100.
MarkRange RangeOf(const ClassSettings& settings);

// Subject `m` (0 to 4) as the class calls it: its kept name, or Sub1 to Sub5. The name is the
// settings file's text; a message makes it safe to show.
std::string SubjectName(const std::optional<SubjectNames>& subjects, std::size_t m);

// Why five names cannot be a class's subjects, as in "subject 2 holds a comma"; empty when they
// can. Each is there, holds no comma and no control character, and names no other column of a
// class list: none is SNo, Total, a heading of the name or of a column import passes over
// (store/Names.h), or Sub1 to Sub5 anywhere but in its own place; and no two are one name as
// a heading is matched (case and Unicode normalisation aside).
std::string SubjectsProblem(const SubjectNames& names);

// "A:80,B:65,C:50" read into grades: a label and its bound, highest bound first. Empty when it
// is read, otherwise what is wrong with it, as in "grade 2's bound 80 is not below 80: ...".
std::string ParseGrades(std::string_view list, std::vector<Grade>& grades);
// The grades as ParseGrades reads them.
std::string FormatGrades(const std::vector<Grade>& grades);
// Why `grades` do not suit the class's range of marks: a bound outside it; empty when they do.
std::string GradesProblem(const std::vector<Grade>& grades, const MarkRange& range);

// Why the settings cannot be kept as they are; empty when they can. A value holds no control
// character (it would break its line), the subjects are as SubjectsProblem wants them, the pass
// mark lies within the range, and the grades' labels differ and their bounds descend within it.
std::string SettingsProblem(const ClassSettings& settings);

// The settings as the file keeps them, a comment line first.
std::string FormatSettings(const ClassSettings& settings);

// Reads the settings file's text into `settings`. nullopt when it is all understood; otherwise
// what is wrong, as in "line 3: unknown setting 'colour' (title, school, teacher, subjects, range,
// pass or grades)", and `settings` holds nothing.
std::optional<std::string> ParseSettings(std::string_view text, ClassSettings& settings);

// The settings file of the data file that `data_file` names, as CStudents takes it (drive C
// mapped): its symlinks followed, + ".settings", as the lock and the versions are found.
Status SettingsPath(const std::string& data_file, std::string& path);

// Reads the kept settings of the data file `data_file`: defaults (nothing kept) when there is no
// settings file. A file that is no regular file, is bigger than kMaxSettingsSize, cannot be read
// whole or cannot be parsed is refused with the reason, as a failed read of its path ("read
// PATH: line 3: unknown setting 'colour' (title, school, teacher, subjects, range, pass or
// grades)"). One that fails the versions folder's trust rule (store/VersionKeeper.h:
// TrustProblem), as another user's file in a sticky, world-writable folder, is not used:
// Untrusted, "the settings file PATH belongs to another user, so it is not used".
Status ReadSettings(const std::string& data_file, ClassSettings& settings);

// Changes the kept settings of `data_file` under the data file's lock: reads them as ReadSettings
// does (a file refused there is left as it is, and one not trusted says that it is not
// replaced), lets `change` change them, and, when it returns
// true, writes them beside the old file and renames them over it, the folder fsynced. The new
// file gets the data file's owner, group and read and write bits (0600 with neither a data file
// nor a settings file to take them from). `change` returning false leaves the file as it is.
// NotDurable when the folder's fsync fails after the rename: the new settings stand, but a
// crash may take them back.
Status ChangeSettings(const std::string& data_file,
                      const std::function<bool(ClassSettings&)>& change);
