// A class's settings: the title, the subjects' names, the range of its marks and the pass mark
// that import, report and export use, kept in a small text file beside the data file (its path +
// ".settings"). The data file's format stays as it is.
//
// The file holds one setting a line, "name=value", in any order; empty lines and lines that
// start with '#' are passed over:
//   title=Class 7B
//   subjects=Maths,English,Science,History,Art
//   range=0-120
//   pass=40
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

struct ClassSettings {
    std::string title;  // empty: none kept
    std::optional<SubjectNames> subjects;
    std::optional<int16_t> pass_mark;
    std::optional<MarkRange> range;  // nullopt: 0 to 100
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

// Why the settings cannot be kept as they are; empty when they can. A value holds no control
// character (it would break its line), the subjects are as SubjectsProblem wants them, and the
// pass mark lies within the range.
std::string SettingsProblem(const ClassSettings& settings);

// The settings as the file keeps them, a comment line first.
std::string FormatSettings(const ClassSettings& settings);

// Reads the settings file's text into `settings`. nullopt when it is all understood; otherwise
// what is wrong, as in "line 3: unknown setting 'colour' (title, subjects, range or pass)", and
// `settings` holds nothing.
std::optional<std::string> ParseSettings(std::string_view text, ClassSettings& settings);

// The settings file of the data file that `data_file` names, as CStudents takes it (drive C
// mapped): its symlinks followed, + ".settings", as the lock and the versions are found.
Status SettingsPath(const std::string& data_file, std::string& path);

// Reads the kept settings of the data file `data_file`: defaults (nothing kept) when there is no
// settings file. A file that is no regular file, is bigger than kMaxSettingsSize, cannot be read
// whole or cannot be parsed is refused with the reason, as a failed read of its path ("read
// PATH: line 3: unknown setting 'colour' (title, subjects, range or pass)").
Status ReadSettings(const std::string& data_file, ClassSettings& settings);

// Changes the kept settings of `data_file` under the data file's lock: reads them as ReadSettings
// does (a file refused there is left as it is), lets `change` change them, and, when it returns
// true, writes them beside the old file and renames them over it, the folder fsynced. The new
// file gets the data file's owner, group and read and write bits (0600 with neither a data file
// nor a settings file to take them from). `change` returning false leaves the file as it is.
Status ChangeSettings(const std::string& data_file,
                      const std::function<bool(ClassSettings&)>& change);
