// The settings file's text, written and read: plain code on strings, no file.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Decimal.h"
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
    const Decimal mark = ParseDecimal(text, INT16_MIN, INT16_MAX);
    if (mark.form != DecimalForm::kNumber) return std::nullopt;
    return static_cast<int16_t>(mark.value);
}

// Five names separated by commas, or what is wrong with them.
std::optional<std::string> Subjects(std::string_view list,
                                    std::array<std::string, kSubjectCount>& names) {
    if (const std::size_t count = SplitSubjects(list, names); count != kSubjectCount) {
        return "five subjects separated by commas, not " + std::to_string(count);
    }
    return std::nullopt;
}

}  // namespace

std::size_t SplitSubjects(std::string_view list, std::array<std::string, kSubjectCount>& names) {
    names = {};
    std::size_t count = 0;
    for (std::size_t start = 0;; ++count) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (count < kSubjectCount) names[count] = list.substr(start, comma - start);
        if (comma == list.size()) break;
        start = comma + 1;
    }
    return count + 1;
}

std::string SettingsProblem(const ClassSettings& settings) {
    if (HasControl(settings.title)) return "the title holds a control character";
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
    if (settings.subjects) {
        text += "subjects=";
        for (std::size_t m = 0; m < kSubjectCount; ++m) {
            text += (m > 0 ? "," : "") + (*settings.subjects)[m];
        }
        text += "\n";
    }
    if (settings.pass_mark) text += "pass=" + std::to_string(*settings.pass_mark) + "\n";
    return text;
}

namespace {

std::optional<std::string> ReadSettingsText(std::string_view text, ClassSettings& settings) {
    bool title_seen = false;
    bool subjects_seen = false;
    bool pass_seen = false;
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
                     : name == "subjects" ? &subjects_seen
                     : name == "pass"     ? &pass_seen
                                          : nullptr;
        if (seen == nullptr) {
            constexpr std::size_t kShown = 20;  // bytes of an unknown name quoted
            return at + "unknown setting '" + std::string(name.substr(0, kShown)) +
                   (name.size() > kShown ? "...'" : "'") + " (title, subjects or pass)";
        }
        if (*seen) return at + std::string(name) + " is there twice";
        *seen = true;
        if (value.empty()) continue;  // an empty value keeps nothing
        if (name == "title") {
            settings.title = value;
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
