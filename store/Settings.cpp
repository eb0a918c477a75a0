// The settings file's text, written and read: plain code on strings, no file.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Decimal.h"
#include "store/Names.h"
#include "store/Settings.h"

namespace {

// The leading '#' makes ReadSettingsText skip this when the file is read back, and the newline at
// its end keeps the first setting off the comment's line.
constexpr std::string_view kComment =
    "# The settings of a class, as 'scoredex settings' shows and changes them.\n";

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, the bytes of a letter such as "é" are negative and would pass for
        // control characters below 0x20; the cast prevents that. A tab and a newline do count as
        // control characters.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// A mark: a decimal integer from -32768 to 32767, a sign allowed in front.
std::optional<int16_t> Mark(std::string_view text) {
    // The limits are those of int16_t, so the cast below loses nothing.
    const Decimal mark = ParseDecimal(text, INT16_MIN, INT16_MAX);
    if (mark.form != DecimalForm::kNumber) return std::nullopt;
    return static_cast<int16_t>(mark.value);
}

// Five names separated by commas, or what is wrong with them.
std::optional<std::string> Subjects(std::string_view list,
                                    std::array<std::string, kSubjectCount>& names) {
    // `names` is filled even when the count is wrong, so it is of use only when nullopt comes
    // back.
    if (const std::size_t count = SplitSubjects(list, names); count != kSubjectCount) {
        return "five subjects separated by commas, not " + std::to_string(count);
    }
    return std::nullopt;
}

// The columns of a class list that are no subject's, by the headings they go by.
constexpr std::array<std::string_view, 2> kOtherColumns = {"SNo", "Total"};

// Why `name` would name a column of a class list other than subject `m`'s; empty when it
// would not.
std::string OtherColumnProblem(std::string_view name, std::size_t m) {
    for (std::size_t other = 0; other < kSubjectCount; ++other) {
        // A subject may bear its own default name but not another's: "Sub3" is fine for subject 3
        // and refused for subject 1, where a class list's column Sub3 could mean either.
        if (other != m && HeadingKey(name) == HeadingKey(SubjectName(std::nullopt, other))) {
            return "is the name of column Sub" + std::to_string(other + 1);
        }
    }
    for (const std::span<const std::string_view> headings :
         {std::span<const std::string_view>(kOtherColumns),
          std::span<const std::string_view>(kNameHeadings),
          std::span<const std::string_view>(kSurnameHeadings),
          std::span<const std::string_view>(kFirstNameHeadings),
          std::span<const std::string_view>(kIgnoredHeadings)}) {
        if (IsHeading(name, headings)) return "is the name of a column that is no subject's";
    }
    return {};
}

// A grade's label: one to three letters, digits, '+', '-' or '*', as "A", "B+" or "A*".
bool IsGradeLabel(std::string_view label) {
    constexpr std::size_t kLongest = 3;
    return !label.empty() && label.size() <= kLongest &&
           std::all_of(label.begin(), label.end(), [](char c) {
               // The ranges are spelled out, so the locale has no say, and they leave out ',' and
               // ':', which separate the grades and their parts in the file.
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '+' || c == '-' || c == '*';
           });
}

}  // namespace

std::size_t SplitSubjects(std::string_view list, std::array<std::string, kSubjectCount>& names) {
    // Old names are cleared first, so a short list leaves empty strings in the places it does not
    // reach.
    names = {};
    std::size_t count = 0;
    for (std::size_t start = 0;; ++count) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        // Names past the last place are counted but not stored, which lets the caller say how many
        // were given. Blanks around a name are kept.
        if (count < kSubjectCount) names[count] = list.substr(start, comma - start);
        if (comma == list.size()) break;
        start = comma + 1;
    }
    // The loop leaves before counting its last item, hence the 1: "a,b" gives 2, "a," gives 2 with
    // an empty second name, and an empty list gives 1.
    return count + 1;
}

std::string RangeText(const MarkRange& range) {
    return std::to_string(range.low) + "-" + std::to_string(range.high);
}

// In "-5-100" the search starts at 1, past the sign, and finds the dash at 2, for -5 and 100; in
// "0-100" it finds it at 1. As HIGH may have no sign, a range read here never ends below zero.
std::optional<MarkRange> ParseRange(std::string_view text) {
    // The dash between the ends is the first one after LOW's sign.
    const std::size_t dash = text.find('-', text.starts_with('-') ? 1 : 0);
    if (dash == std::string_view::npos) return std::nullopt;
    const std::optional<int16_t> low = Mark(text.substr(0, dash));
    const std::string_view high_text = text.substr(dash + 1);
    // HIGH takes no sign of its own: "0--5" and "0-+5" are typing slips.
    if (high_text.starts_with('-') || high_text.starts_with('+')) return std::nullopt;
    const std::optional<int16_t> high = Mark(high_text);
    // Equal ends are accepted, as a range of a single mark.
    if (!low || !high || *low > *high) return std::nullopt;
    return MarkRange{*low, *high};
}

MarkRange RangeOf(const ClassSettings& settings) {
    return settings.range.value_or(MarkRange{});
}

std::string SubjectName(const std::optional<SubjectNames>& subjects, std::size_t m) {
    // `m` counts from 0 and the default names from 1, so subject 0 is "Sub1". The index is not
    // checked: it must be below kSubjectCount.
    return subjects ? (*subjects)[m] : "Sub" + std::to_string(m + 1);
}

std::string SubjectsProblem(const SubjectNames& names) {
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        const std::string subject = "subject " + std::to_string(m + 1);
        if (names[m].empty()) return subject + " has no name";
        // The settings file joins the subjects with commas, so a comma inside a name would read
        // back as two subjects. Names that come from SplitSubjects cannot hold one; this is for
        // names set in another way.
        if (names[m].find(',') != std::string::npos) return subject + " holds a comma";
        if (HasControl(names[m])) return subject + " holds a control character";
        for (std::size_t before = 0; before < m; ++before) {
            // Names are compared as headings, since a class list's columns are found by them:
            // "Maths" and "MATHS " clash. The later of the two is the one reported.
            if (HeadingKey(names[before]) == HeadingKey(names[m])) {
                return subject + " has the name of another";
            }
        }
        if (const std::string other = OtherColumnProblem(names[m], m); !other.empty()) {
            std::string problem = subject;
            problem.append(", '").append(names[m]).append("', ").append(other);
            return problem;
        }
    }
    return {};
}

// Reads LABEL:BOUND items into a list of its own and returns the first problem, or an empty
// string. An empty list is a problem too, as its one item has no colon, so callers with no grades
// must not ask.
std::string ParseGrades(std::string_view list, std::vector<Grade>& grades) {
    std::vector<Grade> read;
    // `start` may equal the size, so a trailing comma is noticed: "A:80," has an empty second item
    // and fails as grade 2. After the last item `start` is one past the size and the loop ends.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view item = list.substr(start, comma - start);
        start = comma + 1;
        const std::string grade = "grade " + std::to_string(read.size() + 1);
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) return grade + " is no LABEL:BOUND, as A:80";
        const std::string_view label = item.substr(0, colon);
        if (!IsGradeLabel(label)) {
            return grade + "'s label is not one to three letters, digits, '+', '-' or '*'";
        }
        const std::optional<int16_t> bound = Mark(item.substr(colon + 1));
        if (!bound) return grade + "'s bound is not a mark, a whole number from -32768 to 32767";
        for (const Grade& before : read) {
            // Labels are compared byte for byte, so "A" and "a" are two grades.
            if (before.label == label) return "the grades name '" + std::string(label) + "' twice";
        }
        // Equal bounds are refused as well: in "A:80,B:80" the second grade could not be told from
        // the first by its bound.
        if (!read.empty() && *bound >= read.back().bound) {
            return grade + "'s bound " + std::to_string(*bound) + " is not below " +
                   std::to_string(read.back().bound) + ": the grades go from the highest down";
        }
        read.push_back({std::string(label), *bound});
    }
    // The caller's list is replaced only now, so a problem leaves it as it was.
    grades = std::move(read);
    return {};
}

std::string FormatGrades(const std::vector<Grade>& grades) {
    std::string text;
    for (const Grade& grade : grades) {
        // The separator goes in front of all but the first grade, giving "A:80,B:65", the form
        // that ParseGrades reads.
        text += (text.empty() ? "" : ",") + grade.label + ":" + std::to_string(grade.bound);
    }
    return text;
}

std::string GradesProblem(const std::vector<Grade>& grades, const MarkRange& range) {
    for (const Grade& grade : grades) {
        if (!range.Holds(grade.bound)) {
            return "grade " + grade.label + "'s bound " + std::to_string(grade.bound) +
                   " lies outside the range of marks " + RangeText(range);
        }
    }
    return {};
}

std::string SettingsProblem(const ClassSettings& settings) {
    // Each setting is one line of the file: a newline in the title would end it early and start
    // another setting.
    if (HasControl(settings.title)) return "the title holds a control character";
    if (HasControl(settings.school)) return "the school holds a control character";
    if (HasControl(settings.teacher)) return "the teacher holds a control character";
    if (settings.subjects) {
        if (std::string problem = SubjectsProblem(*settings.subjects); !problem.empty()) {
            return problem;
        }
    }
    // Without a range of its own the class is held to MarkRange's default, which RangeOf supplies
    // to the check and the message alike.
    if (settings.pass_mark && !RangeOf(settings).Holds(*settings.pass_mark)) {
        return "the pass mark " + std::to_string(*settings.pass_mark) +
               " lies outside the range of marks " + RangeText(RangeOf(settings));
    }
    if (!settings.grades.empty()) {
        // As the file would hold them: labels that differ, bounds that descend.
        std::vector<Grade> grades;
        // Going through the text applies ParseGrades' rules to grades that were set in another
        // way; the list read back is not used. The test for empty grades above is needed because
        // ParseGrades refuses an empty list.
        if (std::string problem = ParseGrades(FormatGrades(settings.grades), grades);
            !problem.empty()) {
            return problem;
        }
    }
    return GradesProblem(settings.grades, RangeOf(settings));
}

// Settings that are empty or unset get no line, so reading the text back leaves them at their
// defaults. Nothing is checked here; SettingsProblem should have found nothing wrong first, or the
// text may not read back.
std::string FormatSettings(const ClassSettings& settings) {
    std::string text(kComment);
    if (!settings.title.empty()) text += "title=" + settings.title + "\n";
    if (!settings.school.empty()) text += "school=" + settings.school + "\n";
    if (!settings.teacher.empty()) text += "teacher=" + settings.teacher + "\n";
    if (settings.subjects) {
        text += "subjects=";
        for (std::size_t m = 0; m < kSubjectCount; ++m) {
            text += (m > 0 ? "," : "") + (*settings.subjects)[m];
        }
        text += "\n";
    }
    if (settings.range) text += "range=" + RangeText(*settings.range) + "\n";
    if (settings.pass_mark) text += "pass=" + std::to_string(*settings.pass_mark) + "\n";
    if (!settings.grades.empty()) text += "grades=" + FormatGrades(settings.grades) + "\n";
    return text;
}

namespace {

// Returns the first problem with its line number, or nullopt. Settings are stored as their lines
// are read, so a problem leaves `settings` half filled; ParseSettings therefore passes in a copy
// of its own.
std::optional<std::string> ReadSettingsText(std::string_view text, ClassSettings& settings) {
    bool title_seen = false;
    bool school_seen = false;
    bool teacher_seen = false;
    bool subjects_seen = false;
    bool pass_seen = false;
    bool range_seen = false;
    bool grades_seen = false;
    // Where pass, grades and range are set, for a problem of pass or grades with the range.
    std::size_t pass_line = 0;
    // Line numbers start at 1, so 0 stands for a setting that is not given and loses in the max()
    // at the end.
    std::size_t range_line = 0;
    std::size_t grades_line = 0;
    std::size_t number = 0;
    while (!text.empty()) {
        // Blank lines and comments are counted too, so that the number matches what an editor
        // shows.
        ++number;
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline; `end` is then the size, and removing end + 1 bytes
        // would go past the text.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);  // a file saved on Windows
        const std::string at = "line " + std::to_string(number) + ": ";
        if (line.empty() || line.starts_with('#')) continue;
        // This comes after the '\r' is taken off, which would otherwise be refused in each line of
        // a Windows file, and after comments are skipped, which may hold tabs.
        if (HasControl(line)) return at + "a control character";
        // The first '=' divides the line, so a value may hold more of them: "title=a=b" sets the
        // title "a=b". No blanks are trimmed, so "title =x" is an unknown setting.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return at + "no '=' between a setting and its value";
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        // One lookup does two jobs: the pointer leads to the setting's flag, and null means that
        // the name is unknown. A new setting needs an entry here and a branch below, as the last
        // branch takes whatever is left for subjects.
        bool* seen = name == "title"      ? &title_seen
                     : name == "school"   ? &school_seen
                     : name == "teacher"  ? &teacher_seen
                     : name == "subjects" ? &subjects_seen
                     : name == "pass"     ? &pass_seen
                     : name == "range"    ? &range_seen
                     : name == "grades"   ? &grades_seen
                                          : nullptr;
        if (seen == nullptr) {
            constexpr std::size_t kShown = 20;  // bytes of an unknown name quoted
            return at + "unknown setting '" + std::string(name.substr(0, kShown)) +
                   (name.size() > kShown ? "...'" : "'") +
                   " (title, school, teacher, subjects, range, pass or grades)";
        }
        // The flag is set before the value is looked at, so "pass=" followed by "pass=40" is
        // refused as well.
        if (*seen) return at + std::string(name) + " is there twice";
        *seen = true;
        // Leaving here also spares the parsers below an empty value, which ParseGrades and
        // ParseRange would call a mistake.
        if (value.empty()) continue;  // an empty value keeps nothing
        if (name == "title") {
            settings.title = value;
        } else if (name == "school") {
            settings.school = value;
        } else if (name == "teacher") {
            settings.teacher = value;
        } else if (name == "grades") {
            grades_line = number;
            // Only the form, the labels and the order are checked here; the range may stand on a
            // later line, so the bounds are held against it after the loop.
            if (std::string problem = ParseGrades(value, settings.grades); !problem.empty()) {
                return at + problem;
            }
        } else if (name == "pass") {
            pass_line = number;
            settings.pass_mark = Mark(value);
            if (!settings.pass_mark) {
                return at + "pass is not a mark, a whole number from -32768 to 32767";
            }
        } else if (name == "range") {
            range_line = number;
            settings.range = ParseRange(value);
            if (!settings.range) {
                return at +
                       "range is not LOW-HIGH, two marks from -32768 to 32767, LOW at most HIGH";
            }
        } else {
            std::array<std::string, kSubjectCount> names;
            // The count is checked first, so SubjectsProblem sees a full set of names, and the
            // settings receive them after both checks.
            if (std::optional<std::string> problem = Subjects(value, names)) return at + *problem;
            if (std::string problem = SubjectsProblem(names); !problem.empty()) {
                return at + problem;
            }
            settings.subjects = std::move(names);
        }
    }
    // The pass mark, the grades and the range may come in any order; together they must agree,
    // and a pass mark or a grade outside the range is said at the later of their lines.
    if (std::string problem = GradesProblem(settings.grades, RangeOf(settings)); !problem.empty()) {
        return "line " + std::to_string(std::max(grades_line, range_line)) + ": " + problem;
    }
    // The text, the subjects and the grades have passed their checks by now, so what can still
    // fail here is the pass mark against the range, which is why those two lines give the number.
    // Run before the grades' check, this could report a grade at the pass mark's line.
    if (std::string problem = SettingsProblem(settings); !problem.empty()) {
        return "line " + std::to_string(std::max(pass_line, range_line)) + ": " + problem;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ParseSettings(std::string_view text, ClassSettings& settings) {
    ClassSettings read;
    std::optional<std::string> problem = ReadSettingsText(text, read);
    // The caller's old settings are replaced either way: by all that was read, or by the defaults
    // when there is a problem, never by a part of the file.
    settings = problem ? ClassSettings{} : std::move(read);
    return problem;
}
