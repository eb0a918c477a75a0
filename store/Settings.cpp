// The settings file's text, written and read: plain code on strings, no file.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/Settings.h"

namespace {

constexpr std::string_view kComment =
    "# The settings of a class, as 'scoredex settings' shows and changes them.\n";

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// A mark: a decimal integer from -32768 to 32767, a sign allowed in front.
std::optional<int16_t> Mark(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (text.starts_with('-') || text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    int32_t value = 0;
    for (const char digit : text) value = value * 10 + (digit - '0');
    if (negative) value = -value;
    if (value < INT16_MIN || value > INT16_MAX) return std::nullopt;
    return static_cast<int16_t>(value);
}

// Five names separated by commas, or what is wrong with them.
std::optional<std::string> Subjects(std::string_view list,
                                    std::array<std::string, kSubjectCount>& names) {
    std::size_t count = 0;
    for (std::size_t start = 0;; ++count) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (count < kSubjectCount) names[count] = list.substr(start, comma - start);
        if (comma == list.size()) break;
        start = comma + 1;
    }
    if (++count != kSubjectCount) {
        return "five subjects separated by commas, not " + std::to_string(count);
    }
    return std::nullopt;
}

// A grade's label: one to three letters, digits, '+', '-' or '*', as "A", "B+" or "A*".
bool IsGradeLabel(std::string_view label) {
    constexpr std::size_t kLongest = 3;
    return !label.empty() && label.size() <= kLongest &&
           std::all_of(label.begin(), label.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '+' || c == '-' || c == '*';
           });
}

}  // namespace

std::string ParseGrades(std::string_view list, std::vector<Grade>& grades) {
    std::vector<Grade> read;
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
            if (before.label == label) return "the grades name '" + std::string(label) + "' twice";
        }
        if (!read.empty() && *bound >= read.back().bound) {
            return grade + "'s bound " + std::to_string(*bound) + " is not below " +
                   std::to_string(read.back().bound) + ": the grades go from the highest down";
        }
        read.push_back({std::string(label), *bound});
    }
    grades = std::move(read);
    return {};
}

std::string FormatGrades(const std::vector<Grade>& grades) {
    std::string text;
    for (const Grade& grade : grades) {
        text += (text.empty() ? "" : ",") + grade.label + ":" + std::to_string(grade.bound);
    }
    return text;
}

std::string SettingsProblem(const ClassSettings& settings) {
    if (HasControl(settings.title)) return "the title holds a control character";
    if (HasControl(settings.school)) return "the school holds a control character";
    if (HasControl(settings.teacher)) return "the teacher holds a control character";
    if (!settings.grades.empty()) {
        std::vector<Grade> grades;
        if (std::string problem = ParseGrades(FormatGrades(settings.grades), grades);
            !problem.empty()) {
            return problem;
        }
    }
    if (!settings.subjects) return {};
    const auto& names = *settings.subjects;
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        const std::string subject = "subject " + std::to_string(m + 1);
        if (names[m].empty()) return subject + " has no name";
        if (names[m].find(',') != std::string::npos) return subject + " holds a comma";
        if (HasControl(names[m])) return subject + " holds a control character";
        if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(m), names[m]) !=
            names.begin() + static_cast<std::ptrdiff_t>(m)) {
            return subject + " has the name of another";
        }
    }
    return {};
}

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
    if (settings.pass_mark) text += "pass=" + std::to_string(*settings.pass_mark) + "\n";
    if (!settings.grades.empty()) text += "grades=" + FormatGrades(settings.grades) + "\n";
    return text;
}

namespace {

std::optional<std::string> ReadSettingsText(std::string_view text, ClassSettings& settings) {
    bool title_seen = false;
    bool school_seen = false;
    bool teacher_seen = false;
    bool subjects_seen = false;
    bool pass_seen = false;
    bool grades_seen = false;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);  // a file saved on Windows
        const std::string at = "line " + std::to_string(number) + ": ";
        if (line.empty() || line.starts_with('#')) continue;
        if (HasControl(line)) return at + "a control character";
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return at + "no '=' between a setting and its value";
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        bool* seen = name == "title"      ? &title_seen
                     : name == "school"   ? &school_seen
                     : name == "teacher"  ? &teacher_seen
                     : name == "subjects" ? &subjects_seen
                     : name == "pass"     ? &pass_seen
                     : name == "grades"   ? &grades_seen
                                          : nullptr;
        if (seen == nullptr) {
            constexpr std::size_t kShown = 20;  // bytes of an unknown name quoted
            return at + "unknown setting '" + std::string(name.substr(0, kShown)) +
                   (name.size() > kShown ? "...'" : "'") +
                   " (title, school, teacher, subjects, pass or grades)";
        }
        if (*seen) return at + std::string(name) + " is there twice";
        *seen = true;
        if (value.empty()) continue;  // an empty value keeps nothing
        if (name == "title") {
            settings.title = value;
        } else if (name == "school") {
            settings.school = value;
        } else if (name == "teacher") {
            settings.teacher = value;
        } else if (name == "grades") {
            if (std::string problem = ParseGrades(value, settings.grades); !problem.empty()) {
                return at + problem;
            }
        } else if (name == "pass") {
            settings.pass_mark = Mark(value);
            if (!settings.pass_mark) {
                return at + "pass is not a mark, a whole number from -32768 to 32767";
            }
        } else {
            std::array<std::string, kSubjectCount> names;
            if (std::optional<std::string> problem = Subjects(value, names)) return at + *problem;
            settings.subjects = std::move(names);
            if (std::string problem = SettingsProblem(settings); !problem.empty()) {
                return at + problem;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ParseSettings(std::string_view text, ClassSettings& settings) {
    ClassSettings read;
    std::optional<std::string> problem = ReadSettingsText(text, read);
    settings = problem ? ClassSettings{} : std::move(read);
    return problem;
}
