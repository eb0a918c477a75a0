// A class's settings: the title, the subjects' names and the pass mark that report and export
// use, kept in a small text file beside the data file (its path + ".settings"). The data file's
// format stays as it is.
//
// The file holds one setting a line, "name=value", in any order; empty lines and lines that
// start with '#' are passed over:
//   title=Class 7B
//   subjects=Maths,English,Science,History,Art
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

struct ClassSettings {
    std::string title;  // empty: none kept
    std::optional<std::array<std::string, kSubjectCount>> subjects;
    std::optional<int16_t> pass_mark;
    bool operator==(const ClassSettings&) const = default;
};

// Splits a list of subjects' names at its commas, as --subjects and the settings file give it:
// `names` gets the first five (the rest empty), and the count of names in the list is returned,
// 5 for a list of five. "A,,C" holds three names, the second empty.
std::size_t SplitSubjects(std::string_view list, std::array<std::string, kSubjectCount>& names);

// Why the settings cannot be kept as they are, as in "subject 2 holds a comma"; empty when they
// can. A value holds no control character (it would break its line), a subject's name no comma,
// and the five names are there and differ.
std::string SettingsProblem(const ClassSettings& settings);

// The settings as the file keeps them, a comment line first.
std::string FormatSettings(const ClassSettings& settings);

// Reads the settings file's text into `settings`. nullopt when it is all understood; otherwise
// what is wrong, as in "line 3: unknown setting 'colour' (title, subjects or pass)", and
// `settings` holds nothing.
std::optional<std::string> ParseSettings(std::string_view text, ClassSettings& settings);

// The settings file of the data file that `data_file` names, as CStudents takes it (drive C
// mapped): its symlinks followed, + ".settings", as the lock and the versions are found.
Status SettingsPath(const std::string& data_file, std::string& path);

// Reads the kept settings of the data file `data_file`: defaults (nothing kept) when there is no
// settings file. A file that is no regular file, is bigger than kMaxSettingsSize, cannot be read
// whole or cannot be parsed is refused with the reason, as a failed read of its path ("read
// PATH: line 3: unknown setting 'colour' (title, subjects or pass)").
Status ReadSettings(const std::string& data_file, ClassSettings& settings);

// Changes the kept settings of `data_file` under the data file's lock: reads them as ReadSettings
// does (a file refused there is left as it is), lets `change` change them, and, when it returns
// true, writes them beside the old file and renames them over it, the folder fsynced. The new
// file gets the data file's owner, group and read and write bits (0600 with neither a data file
// nor a settings file to take them from). `change` returning false leaves the file as it is.
Status ChangeSettings(const std::string& data_file,
                      const std::function<bool(ClassSettings&)>& change);
