// A class's settings: the title, the school, the teacher, the subjects' names, the pass mark and
// the grades that report and export use, kept in a small text file beside the data file (its path +
// ".settings"). The data file's format stays as it is.
//
// The file holds one setting a line, "name=value", in any order; empty lines and lines that
// start with '#' are passed over:
//   title=Class 7B
//   school=Hill Street School
//   teacher=Ms Reed
//   subjects=Maths,English,Science,History,Art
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

// A grade: its label, and the lowest average of five marks that earns it.
struct Grade {
    std::string label;  // one to three letters, digits, '+', '-' or '*'
    int16_t bound = 0;
    bool operator==(const Grade&) const = default;
};

struct ClassSettings {
    std::string title;  // empty: none kept
    std::optional<std::array<std::string, kSubjectCount>> subjects;
    std::optional<int16_t> pass_mark;
    std::string school;   // empty: none kept
    std::string teacher;  // empty: none kept
    // Highest bound first, each bound below the one before; empty: the class has no grades.
    std::vector<Grade> grades;
    bool operator==(const ClassSettings&) const = default;
};

// "A:80,B:65,C:50" read into grades: a label and its bound, highest bound first. Empty when it
// is read, otherwise what is wrong with it, as in "the bound of B is not below the one before".
std::string ParseGrades(std::string_view list, std::vector<Grade>& grades);
// The grades as ParseGrades reads them.
std::string FormatGrades(const std::vector<Grade>& grades);

// Why the settings cannot be kept as they are, as in "subject 2 holds a comma"; empty when they
// can. A value holds no control character (it would break its line), a subject's name no comma,
// the five names are there and differ, and the grades' labels differ and their bounds descend.
std::string SettingsProblem(const ClassSettings& settings);

// The settings as the file keeps them, a comment line first.
std::string FormatSettings(const ClassSettings& settings);

// Reads the settings file's text into `settings`. nullopt when it is all understood; otherwise
// what is wrong, as in "line 3: unknown setting 'colour' (title, school, teacher, subjects, pass or
// grades)", and `settings` holds nothing.
std::optional<std::string> ParseSettings(std::string_view text, ClassSettings& settings);

// The settings file of the data file that `data_file` names, as CStudents takes it (drive C
// mapped): its symlinks followed, + ".settings", as the lock and the versions are found.
Status SettingsPath(const std::string& data_file, std::string& path);

// Reads the kept settings of the data file `data_file`: defaults (nothing kept) when there is no
// settings file. A file that is no regular file, is bigger than kMaxSettingsSize, cannot be read
// whole or cannot be parsed is refused with the reason, as a failed read of its path ("read
// PATH: line 3: unknown setting 'colour' (title, school, teacher, subjects, pass or grades)").
Status ReadSettings(const std::string& data_file, ClassSettings& settings);

// Changes the kept settings of `data_file` under the data file's lock: reads them as ReadSettings
// does (a file refused there is left as it is), lets `change` change them, and, when it returns
// true, writes them beside the old file and renames them over it, the folder fsynced. The new
// file gets the data file's owner, group and read and write bits (0600 with neither a data file
// nor a settings file to take them from). `change` returning false leaves the file as it is.
Status ChangeSettings(const std::string& data_file,
                      const std::function<bool(ClassSettings&)>& change);
