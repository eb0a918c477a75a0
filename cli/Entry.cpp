// add, edit and delete: marks typed at the shell, each command one change of the data file,
// checked as an import checks its rows; and the records they name.
#include "cli/Entry.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Decimal.h"
#include "cli/Commands.h"
#include "console/SafeText.h"
#include "console/Utf8.h"
#include "formats/ClassList.h"
#include "store/Names.h"
#include "store/Outcome.h"
#include "store/Settings.h"
#include "store/Students.h"

namespace cli {

namespace {

std::string Records(int16_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

const CStudent& RecordAt(int16_t pos) {
    return theStudents.m_studList[static_cast<std::size_t>(pos)];
}

// "Maths 64, English 83, Science 52, History 51, Art 61".
std::string MarksOf(const CStudent& record, const std::array<std::string, kSubjectCount>& names) {
    std::string text;
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        text += (m > 0 ? ", " : "") + console::TerminalSafe(names[m]) + " " +
                std::to_string(record.marks[m]);
    }
    return text;
}

// A name typed at the shell as the store keeps it, blanks at either end taken off; nullopt, the
// problem said, when import would refuse it.
std::optional<std::string> TypedName(std::string_view typed, std::string_view refused) {
    std::string problem;
    std::optional<std::string> name =
        formats::StoredName(console::TrimUnicodeBlanks(typed), problem);
    if (!name) Complain(problem + "; " + std::string(refused));
    return name;
}

// `text` as a mark of `subject` (as the class calls it) within the class's range; nullopt, the
// problem said with `refused` behind it, when import would refuse it.
std::optional<int16_t> TypedMark(std::string_view text, const ClassMarks& marks,
                                 std::size_t subject, std::string_view refused) {
    const std::string name = console::TerminalSafe(marks.subjects[subject]);
    std::string problem;
    std::optional<int16_t> mark = formats::ReadMark(text, name, problem);
    if (mark && !marks.range.Holds(*mark)) {
        problem = formats::OutOfRange(name, *mark, marks.range);
        mark.reset();
    }
    if (!mark) Complain(problem + "; " + std::string(refused));
    return mark;
}

// One SUBJECT=MARK of an edit.
struct MarkChange {
    std::size_t subject = 0;
    int16_t mark = 0;
};

// What stands in the way of a change, said as the screens' exit says it.
int Refused(const Status& status) {
    Complain(NotMadeLine(theStudents.DataPath(), status));
    return kExitFailure;
}

// An edit or a delete worked out by `plan` on the data file's records as they are under its
// lock, as one change of `kind`: whatever another copy changed since the load, WHO is matched and
// the words said from the file as the change finds it. Both name records that must be there:
// where the file held none when loaded (no file, or an empty one), `plan` is given none, and
// refuses, without the lock, which would make a lock file and drive C's folder for a class that
// is not there.
Status PlannedChange(ChangeKind kind, const CStudents::TablePlan& plan) {
    if (theStudents.m_nMaxStudents > 0) return theStudents.ReplaceRecords(kind, plan);
    std::vector<CStudent> next;
    (void)plan({}, next);
    return Status::Refused({}, theStudents.DataPath(), "it holds no records");
}

// The result on standard output; a save that stands but may not survive a crash is said too.
int Done(const std::string& result) {
    const bool written = WriteStandardOutput(result + "\n");
    return SayFailedSaves() || !written ? kExitFailure : 0;
}

// "'scoredex -f 9c.bin undo' takes this back", the command as it is typed for this data file; a
// path quoted for the shell is not quoted again.
std::string TakesItBack(const CommandLine& line) {
    const std::string undo = CommandFor(line) + " undo";
    if (undo.find('\'') != std::string::npos) return "this takes it back: " + undo;
    return "'" + undo + "' takes this back";
}

}  // namespace

bool ReadClassMarks(ClassMarks& marks) {
    ClassSettings kept;
    if (!ReadKeptSettings(kept)) return false;
    for (std::size_t m = 0; m < kSubjectCount; ++m)
        marks.subjects[m] = SubjectName(kept.subjects, m);
    marks.range = RangeOf(kept);
    return true;
}

std::vector<int16_t> RecordsNamed(std::span<const CStudent> records, std::string_view who,
                                  std::string& problem) {
    const auto count = static_cast<int16_t>(records.size());
    const std::string_view typed = console::TrimUnicodeBlanks(who);
    if (const Decimal serial = ParseDecimal(typed, 1, kMaxRecords, false);
        serial.form != DecimalForm::kNotANumber) {
        if (serial.form == DecimalForm::kNumber && serial.value <= count) {
            return {static_cast<int16_t>(serial.value - 1)};
        }
        problem = "there is no record " + console::TerminalSafe(typed) + ": the table holds " +
                  Records(count);
        return {};
    }
    const NameMatch match = MatchName(records, typed);
    std::vector<int16_t> named;
    for (const std::size_t serial : match.serials)
        named.push_back(static_cast<int16_t>(serial - 1));
    if (named.empty()) problem = "no record is named '" + console::TerminalSafe(typed) + "'";
    return named;
}

std::optional<int16_t> RecordNamed(std::span<const CStudent> records, std::string_view who,
                                   std::string& problem) {
    const std::vector<int16_t> named = RecordsNamed(records, who, problem);
    if (named.empty()) return std::nullopt;
    if (named.size() == 1) return named.front();
    problem = std::to_string(named.size()) + " records are named '" +
              console::TerminalSafe(console::TrimUnicodeBlanks(who)) + "': ";
    for (std::size_t i = 0; i < named.size(); ++i) {
        problem += (i == 0                  ? ""
                    : i + 1 == named.size() ? " and "
                                            : ", ") +
                   std::to_string(named[i] + 1);
    }
    problem += "; give the serial number of the one meant";
    return std::nullopt;
}

std::string Described(int16_t pos, const CStudent& record) {
    return std::to_string(pos + 1) + " " + console::TerminalSafe(NameOf(record));
}

int RunAdd(const CommandLine& line) {
    ClassMarks marks;
    if (!ReadClassMarks(marks)) return kExitFailure;
    const SubjectNames& subjects = marks.subjects;
    constexpr std::string_view kNothing = "nothing was added";
    const std::optional<std::string> name = TypedName(line.arguments[0], kNothing);
    CStudent record{};
    bool marks_read = true;
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        const std::optional<int16_t> mark = TypedMark(line.arguments[1 + m], marks, m, kNothing);
        marks_read = marks_read && mark.has_value();
        record.marks[m] = mark.value_or(0);
    }
    if (!name || !marks_read) return kExitFailure;
    if (LoadDataFile(DataUse::kChange) != Loaded::kAll) return kExitFailure;
    if (const Status added = theStudents.AddRecord(name->c_str(), record.marks); !added.ok()) {
        return Refused(added);
    }
    const int16_t pos = static_cast<int16_t>(theStudents.m_nMaxStudents - 1);
    const CStudent& stored = RecordAt(pos);
    return Done("added " + Described(pos, stored) + " (" + MarksOf(stored, subjects) + ", total " +
                std::to_string(stored.total) + "); the table now holds " +
                Records(theStudents.m_nMaxStudents));
}

int RunEdit(const CommandLine& line) {
    ClassMarks class_marks;
    if (!ReadClassMarks(class_marks)) return kExitFailure;
    const SubjectNames& subjects = class_marks.subjects;
    constexpr std::string_view kNothing = "nothing was changed";
    // Which subjects the command line names: the class's names or Sub1 to Sub5, in any case.
    std::vector<MarkChange> changes;
    bool marks_read = true;
    for (std::size_t i = 1; i < line.arguments.size(); ++i) {
        const std::string& argument = line.arguments[i];
        const std::string_view subject =
            console::TrimUnicodeBlanks(std::string_view(argument).substr(0, argument.find('=')));
        std::size_t m = 0;
        const std::string key = HeadingKey(subject);
        while (m < kSubjectCount && key != HeadingKey(subjects[m]) &&
               key != HeadingKey(SubjectName(std::nullopt, m))) {
            ++m;
        }
        if (m == kSubjectCount) {
            // The class's own names, when it keeps them, and Sub1 to Sub5 always.
            std::string known;
            for (std::size_t k = 0; k < kSubjectCount; ++k) {
                if (subjects[k] == SubjectName(std::nullopt, k)) continue;
                known += (k == 0 ? "" : k + 1 == kSubjectCount ? " or " : ", ") + subjects[k];
            }
            Complain("edit: the class has no subject '" + std::string(subject) + "' (" +
                     (known.empty() ? "" : known + ", or ") + "Sub1 to Sub5)");
            return kExitUsage;
        }
        if (std::any_of(changes.begin(), changes.end(),
                        [&](const MarkChange& c) { return c.subject == m; })) {
            Complain("edit: " + subjects[m] + " is given twice");
            return kExitUsage;
        }
        const std::optional<int16_t> mark = TypedMark(
            std::string_view(argument).substr(argument.find('=') + 1), class_marks, m, kNothing);
        marks_read = marks_read && mark.has_value();
        changes.push_back({m, mark.value_or(0)});
    }
    std::optional<std::string> new_name;
    if (line.new_name) {
        new_name = TypedName(*line.new_name, kNothing);
        if (!new_name) return kExitFailure;
    }
    if (!marks_read) return kExitFailure;
    if (LoadDataFile(DataUse::kChange) != Loaded::kAll) return kExitFailure;
    std::string problem;  // why WHO names no one record
    int16_t pos = 0;
    CStudent before{};
    bool unchanged = false;
    const Status edited = PlannedChange(
        ChangeKind::kEdit, [&](std::span<const CStudent> now, std::vector<CStudent>& next) {
            const std::optional<int16_t> named = RecordNamed(now, line.arguments[0], problem);
            if (!named) return false;
            pos = *named;
            before = now[static_cast<std::size_t>(pos)];
            CStudent record = before;  // what the record holds behind its name stays
            for (const MarkChange& change : changes) record.marks[change.subject] = change.mark;
            if (new_name) StoreName(record, *new_name);
            unchanged = NameOf(record) == NameOf(before) && record.marks == before.marks;
            if (unchanged) return false;
            next.assign(now.begin(), now.end());
            next[static_cast<std::size_t>(pos)] = record;
            return true;
        });
    if (!problem.empty()) {
        Complain(problem + "; " + std::string(kNothing));
        return kExitFailure;
    }
    if (unchanged) {
        return Done("nothing to change: " + Described(pos, before) + " holds that already");
    }
    if (!edited.ok()) return Refused(edited);
    // Old and new: the name, and each mark that changed.
    const CStudent& after = RecordAt(pos);
    std::string result = "edited " + Described(pos, after);
    if (new_name && *new_name != NameOf(before)) {
        result += " (was " + console::TerminalSafe(NameOf(before)) + ")";
    }
    std::string marks_changed;
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        if (after.marks[m] == before.marks[m]) continue;
        marks_changed += (marks_changed.empty() ? ": " : ", ") +
                         console::TerminalSafe(subjects[m]) + " " +
                         std::to_string(before.marks[m]) + " -> " + std::to_string(after.marks[m]);
    }
    return Done(result + marks_changed);
}

int RunDelete(const CommandLine& line) {
    if (LoadDataFile(DataUse::kChange) != Loaded::kAll) return kExitFailure;
    std::vector<std::string> problems;  // each WHO that names no one record, why
    std::string deleted;
    const Status removed = PlannedChange(ChangeKind::kDelete, [&](std::span<const CStudent> now,
                                                                  std::vector<CStudent>& next) {
        // Every WHO is looked up before anything is deleted: one that names none refuses all.
        std::vector<int16_t> positions;
        for (const std::string& who : line.arguments) {
            std::string problem;
            const std::optional<int16_t> pos = RecordNamed(now, who, problem);
            if (!pos) {
                problems.push_back(problem);
            } else if (std::find(positions.begin(), positions.end(), *pos) == positions.end()) {
                positions.push_back(*pos);
            }
        }
        if (!problems.empty()) return false;
        std::sort(positions.begin(), positions.end());
        for (const int16_t pos : positions) {
            deleted +=
                (deleted.empty() ? "" : ", ") + Described(pos, now[static_cast<std::size_t>(pos)]);
        }
        for (std::size_t at = 0; at < now.size(); ++at) {
            if (!std::binary_search(positions.begin(), positions.end(), static_cast<int16_t>(at))) {
                next.push_back(now[at]);
            }
        }
        return true;
    });
    for (const std::string& problem : problems) Complain(problem);
    if (!problems.empty()) {
        Complain("nothing was deleted");
        return kExitFailure;
    }
    if (!removed.ok()) return Refused(removed);
    return Done("deleted " + deleted + "; the table now holds " +
                Records(theStudents.m_nMaxStudents) + "; " + TakesItBack(line));
}

}  // namespace cli
