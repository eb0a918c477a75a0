// Names as the class matches them: a student's name to the records that hold it, a column's
// heading to the column it stands for, and the headings that a class list's columns go by.
// The commands that name students (import --update, the shell, the report's --student) and the
// class list's header all match through here, so that they agree on what is one name.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/Student.h"

// A student's name as it is matched: composed (Unicode NFC), the blanks at either end (tab and
// Unicode's space separators) trimmed; case counts, so "Ann" and "ann" are two students. Text
// that is no valid UTF-8 is only trimmed of its ASCII blanks.
std::string NameKey(std::string_view name);

// A column's heading as it is matched: NameKey's, and case folded, so that "maths", "MATHS "
// and "Maths" are one heading.
std::string HeadingKey(std::string_view heading);

// The records whose names match `name`, as NameKey has both.
struct NameMatch {
    std::optional<std::size_t> position;  // the one record's position; nullopt for none or more
    std::vector<std::size_t> serials;     // the serial number (position + 1) of every match
};
NameMatch MatchName(std::span<const CStudent> records, std::string_view name);

// The headings that a class list's columns go by besides the subjects, matched as HeadingKey
// has them: the name in one column, or a surname and a first name in two; and the columns a
// class keeps no marks in, which import passes over.
inline constexpr std::array<std::string_view, 5> kNameHeadings = {"Name", "Student", "Pupil",
                                                                  "Student name", "Full name"};
inline constexpr std::array<std::string_view, 3> kSurnameHeadings = {"Surname", "Last name",
                                                                     "Family name"};
inline constexpr std::array<std::string_view, 3> kFirstNameHeadings = {"First name", "Given name",
                                                                       "Forename"};
inline constexpr std::array<std::string_view, 7> kIgnoredHeadings = {
    "Average", "Grade", "Rank", "Comments", "Notes", "Email", "Percentage"};

// True when `heading` is one of `headings`, as HeadingKey has them.
bool IsHeading(std::string_view heading, std::span<const std::string_view> headings);
