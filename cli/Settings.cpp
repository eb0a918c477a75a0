// settings: what a class keeps for its reports and exports, shown and changed; and how the other
// commands use it.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "console/SafeText.h"
#include "store/Outcome.h"
#include "store/Settings.h"
#include "store/Students.h"

namespace cli {

namespace {

// "Maths,English,Science,History,Art", as --subjects takes them.
std::string Joined(const std::array<std::string, kSubjectCount>& subjects) {
    std::string text;
    for (std::size_t m = 0; m < kSubjectCount; ++m) text += (m > 0 ? "," : "") + subjects[m];
    return text;
}

// The settings as the command shows them, one a line, what is not kept said as such. Values
// come from a file, and are shown as the terminal can show them.
std::string Shown(const ClassSettings& settings) {
    std::string text = "title     ";
    text += settings.title.empty() ? "(none: the data file's name)"
                                   : console::TerminalSafe(settings.title);
    text += "\nschool    ";
    text += settings.school.empty() ? "(none)" : console::TerminalSafe(settings.school);
    text += "\nteacher   ";
    text += settings.teacher.empty() ? "(none)" : console::TerminalSafe(settings.teacher);
    text += "\nsubjects  ";
    text += settings.subjects ? console::TerminalSafe(Joined(*settings.subjects))
                              : "(none: Sub1 to Sub5)";
    text += "\nrange     ";
    text += settings.range ? RangeText(*settings.range) : RangeText(MarkRange{}) + " (the default)";
    text += "\npass      ";
    text += settings.pass_mark ? std::to_string(*settings.pass_mark) : "(none)";
    text += "\ngrades    ";
    text += settings.grades.empty() ? "(none)" : FormatGrades(settings.grades);
    return text + "\n";
}

// Says `what` could not be done for `status`, and how to go on from a settings file refused.
void ComplainSettings(std::string_view what, const Status& status) {
    // A file that is there but refused is the user's to mend; the program never replaces it.
    const bool refused = status.call() == "read" && status.path().ends_with(".settings");
    Complain(std::string(what) + ": " + status.ToString() +
             (refused ? "; correct the file or remove it, then 'scoredex settings' sets them anew"
                      : ""));
}

// The settings set, whose folder's fsync failed after the rename.
std::string NotDurableSettings(const Status& status) {
    return "the settings were set, but may not survive a crash: " + status.reason();
}

}  // namespace

int RunSettings(const CommandLine& line) {
    const std::string data_file = theStudents.m_fileName.data();
    ClassSettings settings;
    if (!line.sets_title && !line.sets_subjects && !line.sets_pass && !line.sets_range &&
        !line.sets_school && !line.sets_teacher && !line.sets_grades) {
        if (const Status read = ReadSettings(data_file, settings); !read.ok()) {
            ComplainSettings("cannot read the class's settings", read);
            return kExitFailure;
        }
        return WriteStandardOutput(Shown(settings)) ? 0 : kExitFailure;
    }
    std::string problem;
    const Status changed = ChangeSettings(data_file, [&](ClassSettings& kept) {
        ClassSettings wanted = kept;
        if (line.sets_title) wanted.title = line.title;
        if (line.sets_subjects) wanted.subjects = line.subjects;
        if (line.sets_pass) wanted.pass_mark = line.pass_mark;
        if (line.sets_range) wanted.range = line.range;
        if (line.sets_school) wanted.school = line.school;
        if (line.sets_teacher) wanted.teacher = line.teacher;
        if (line.sets_grades) wanted.grades = line.grades;
        // A pass mark, grades and a range set apart must still agree.
        problem = SettingsProblem(wanted);
        if (!problem.empty()) return false;
        kept = wanted;
        settings = kept;
        return true;
    });
    if (IsNotDurable(changed)) {
        Complain(NotDurableSettings(changed));
        (void)WriteStandardOutput(Shown(settings));
        return kExitFailure;
    }
    if (!changed.ok()) {
        ComplainSettings("could not keep the settings", changed);
        return kExitFailure;
    }
    if (!problem.empty()) {
        Complain("settings: " + problem + "; nothing was changed");
        return kExitFailure;
    }
    return WriteStandardOutput(Shown(settings)) ? 0 : kExitFailure;
}

bool ReadKeptSettings(ClassSettings& kept) {
    if (const Status read = ReadSettings(theStudents.m_fileName.data(), kept); !read.ok()) {
        ComplainSettings("cannot read the class's settings", read);
        return false;
    }
    return true;
}

bool WithKeptSettings(CommandLine& line) {
    ClassSettings kept;
    if (!ReadKeptSettings(kept)) return false;
    if (!line.subjects) line.subjects = kept.subjects;
    if (line.title.empty()) line.title = kept.title;  // export names its sheet after it
    if (line.command == Command::kReport) {
        if (line.school.empty()) line.school = kept.school;
        if (line.teacher.empty()) line.teacher = kept.teacher;
        if (!line.pass_mark) line.pass_mark = kept.pass_mark;
        line.grades = kept.grades;
        line.range = kept.range;
    }
    return true;
}

void KeepImportedSubjects(const std::vector<std::string>& names) {
    if (names.size() != kSubjectCount) return;
    ClassSettings imported;
    imported.subjects.emplace();
    std::copy(names.begin(), names.end(), imported.subjects->begin());
    if (const std::string problem = SettingsProblem(imported); !problem.empty()) {
        Complain("the subjects of the first row are not kept as the class's: " + problem);
        return;
    }
    bool kept = false;
    const Status changed = ChangeSettings(theStudents.m_fileName.data(), [&](ClassSettings& now) {
        if (now.subjects) return false;  // the class has its names already
        now.subjects = imported.subjects;
        kept = true;
        return true;
    });
    if (IsNotDurable(changed)) {
        // Kept, and said with the saves that may not survive a crash, in the exit status too.
        theStudents.m_saveFailures.push_back(NotDurableSettings(changed));
    } else if (!changed.ok()) {
        ComplainSettings("the subjects of the first row are not kept as the class's", changed);
        return;
    }
    if (!kept) return;
    std::string said = "keeping ";
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        said += (m == 0 ? "" : m + 1 == kSubjectCount ? " and " : ", ") + names[m];
    }
    Complain(said +
             " as the class's subjects, for report and export; 'scoredex settings' shows and "
             "changes them");
}

}  // namespace cli
