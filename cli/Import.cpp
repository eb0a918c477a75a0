// import: rows of a CSV file or of a workbook's sheet added behind the records, all of them or
// none.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "cli/WorkbookHelper.h"
#include "console/SafeText.h"
#include "formats/ClassList.h"
#include "formats/Workbook.h"
#include "fs/FileRead.h"
#include "store/Names.h"
#include "store/Outcome.h"
#include "store/Settings.h"
#include "store/Students.h"

namespace cli {

using formats::CellSource;
using formats::ClassList;
using formats::ClassListEncoding;
using formats::ClassListProblem;
using formats::IsZipArchive;
using formats::ListRules;
using formats::LostLettersWarning;
using formats::NamesTheStudents;
using formats::ParseClassList;
using formats::ReadClassListRows;
using formats::Workbook;

namespace {

std::string Plural(std::size_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// How many of the records name a student of the table as loaded, as names are matched.
std::size_t NamedInTable(const std::vector<CStudent>& records) {
    const std::span<const CStudent> table(theStudents.m_studList.data(),
                                          static_cast<std::size_t>(theStudents.m_nMaxStudents));
    return static_cast<std::size_t>(std::count_if(
        records.begin(), records.end(),
        [&](const CStudent& record) { return !MatchName(table, NameOf(record)).serials.empty(); }));
}

// How many of the records have their name and marks in a record of the table as loaded.
std::size_t InTable(const std::vector<CStudent>& records) {
    const auto in_table = [](const CStudent& record) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(theStudents.m_nMaxStudents); ++i) {
            const CStudent& kept = theStudents.m_studList[i];
            if (NameOf(kept) == NameOf(record) && kept.marks == record.marks) return true;
        }
        return false;
    };
    return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), in_table));
}

// A list imported again, even after a few of its students were edited, still matches most of
// the table: at least four rows in five.
constexpr std::size_t kRepeatShareOf5 = 4;

// "all 9 rows match records", "9 of 10 rows match records", "the row matches a record".
std::string Matching(std::size_t matching, std::size_t rows) {
    if (rows == 1) return "the row matches a record";
    if (matching == rows) return "all " + std::to_string(rows) + " rows match records";
    return std::to_string(matching) + " of " + std::to_string(rows) + " rows match records";
}

// "all 9 rows name students", "9 of 10 rows name students", "the row names a student".
std::string Naming(std::size_t named, std::size_t rows) {
    if (rows == 1) return "the row names a student";
    if (named == rows) return "all " + std::to_string(rows) + " rows name students";
    return std::to_string(named) + " of " + std::to_string(rows) + " rows name students";
}

// What the list was read from: a CSV file, or a sheet of a workbook.
struct ListSource {
    std::string name;  // "FILE", or "FILE, sheet NAME"
    bool sheet = false;
};

// "FILE:LINE (STUDENT): WHAT", or "FILE, sheet NAME, row N (STUDENT): WHAT", the line and the
// student left out when there are none.
std::string Where(const ListSource& source, const ClassListProblem& problem) {
    std::string where = source.name;
    if (problem.line > 0) where += (source.sheet ? ", row " : ":") + std::to_string(problem.line);
    if (!problem.student.empty()) where += " (" + problem.student + ")";
    return where + ": " + problem.what;
}

// Says how the file was read where it was not the plain way: the encoding, the separator, the
// subject columns.
void SayHowRead(const std::string& source, const ClassList& list) {
    if (list.encoding == ClassListEncoding::kWindows1252) {
        Complain(source + " is not UTF-8; read as Windows-1252");
    }
    if (list.separator == ';') Complain(source + ": columns separated by semicolons");
    if (list.separator == '\t') Complain(source + ": columns separated by tabs");
    if (!list.skipped.empty()) {
        std::string skipped = source + ": skipping " + std::to_string(list.skipped.size()) +
                              (list.skipped.size() == 1 ? " row" : " rows") + " above the header: ";
        for (std::size_t i = 0; i < list.skipped.size(); ++i)
            skipped += (i > 0 ? ", " : "") + list.skipped[i];
        Complain(skipped);
    }
    if (!list.ignored.empty()) {
        std::string ignoring = source + ": ignoring the column";
        ignoring += list.ignored.size() == 1 ? " " : "s ";
        for (std::size_t i = 0; i < list.ignored.size(); ++i)
            ignoring += (i > 0 ? ", " : "") + list.ignored[i];
        Complain(ignoring);
    }
    if (!list.subjects.empty()) {
        std::string mapping = source + ": taking ";
        for (std::size_t m = 0; m < list.subjects.size(); ++m) {
            mapping += (m > 0 ? ", " : "") + list.subjects[m] + " as Sub" + std::to_string(m + 1);
        }
        Complain(mapping);
    }
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    text.remove_prefix(text.size() - end.size());
    return std::equal(text.begin(), text.end(), end.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
    });
}

// The class list in `file`, a workbook known by its bytes or CSV, read into `list`; false, the
// problem said, when it is no list that can be read.
bool ReadList(const CommandLine& line, const std::string& file, const ListRules& rules,
              ListSource& source, ClassList& list) {
    // What an old Excel file (.xls) and a workbook with a password start with: an OLE2 file.
    constexpr std::string_view kOle2Signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    if (IsZipArchive(file) || formats::IsFlatOpenDocument(file)) {
        Workbook book = ReadWorkbookApart(file, line.sheet);
        if (!book.problem.empty()) {
            Complain(source.name + ": " + book.problem + "; nothing was imported");
            return false;
        }
        // Without --sheet, the first sheet whose header names the students: the marks may
        // be on a sheet behind notes or a cover.
        if (!line.sheet && book.sheets.size() > 1 &&
            !NamesTheStudents(book.rows, CellSource::kSheet)) {
            bool found = false;
            for (std::size_t i = 1; i < book.sheets.size() && !found; ++i) {
                // Hidden sheets are passed over, as a spreadsheet shows the workbook.
                if (i < book.hidden.size() && book.hidden[i]) continue;
                Workbook other = ReadWorkbookApart(file, book.sheets[i]);
                if (!other.problem.empty() || !NamesTheStudents(other.rows, CellSource::kSheet))
                    continue;
                Complain(source.name + ": reading the sheet '" +
                         console::TerminalSafe(other.sheet) +
                         "', the first whose header has a name column");
                book = std::move(other);
                found = true;
            }
            if (!found) {
                std::string sheets;
                for (std::size_t i = 0; i < book.sheets.size(); ++i) {
                    sheets += (i > 0 ? ", '" : "'") + console::TerminalSafe(book.sheets[i]) + "'";
                }
                Complain(source.name +
                         ": no sheet has a header with a name column (Name, Student, Pupil, "
                         "Student name, Full name, or Surname and First name) in its first ten "
                         "rows; the sheets are " +
                         sheets + "; --sheet=NAME reads one of them; nothing was imported");
                return false;
            }
        }
        source = {source.name + ", sheet " + book.sheet, true};
        if (!book.note.empty()) Complain(source.name + ": " + book.note);
        list = ReadClassListRows(book.rows, CellSource::kSheet, rules);
        return true;
    }
    if (std::string_view(file).starts_with(kOle2Signature)) {
        Complain(source.name +
                 ": an Excel 97-2003 workbook (.xls) or one locked with a password, which cannot "
                 "be read; save it as .xlsx or .ods without a password and import that");
        return false;
    }
    if (EndsWithIgnoringCase(line.input, ".xlsx") || EndsWithIgnoringCase(line.input, ".ods")) {
        Complain(source.name +
                 ": named as a workbook, but it is none: .xlsx and .ods files are zip archives");
        return false;
    }
    if (line.sheet) {
        Complain("--sheet is for a workbook (.xlsx or .ods); " + source.name + " is CSV");
        return false;
    }
    list = ParseClassList(file, rules);
    return true;
}

// The table that import --update makes of the records `now` and the rows of `list`: each row
// that names one record sets its marks, a row that names none is added at the end. A name that
// matches two records, or two rows that name one student, are problems, and the plan has none
// of its records then.
struct UpdatePlan {
    std::vector<CStudent> next;
    std::size_t updated = 0;  // records whose marks the rows change
    std::size_t added = 0;
    std::vector<ClassListProblem> problems;
};

UpdatePlan PlanUpdate(std::span<const CStudent> now, const ClassList& list) {
    UpdatePlan plan;
    plan.next.assign(now.begin(), now.end());
    std::vector<std::size_t> named_by(now.size(), 0);  // the line of the row that names each
    std::vector<std::pair<std::string, std::size_t>> new_names;  // of the rows added, and lines
    for (std::size_t row = 0; row < list.records.size(); ++row) {
        const CStudent& record = list.records[row];
        const std::size_t line = list.lines[row];
        const std::string student = console::TerminalSafe(NameOf(record));
        const NameMatch match = MatchName(now, NameOf(record));
        if (match.serials.size() > 1) {
            std::vector<std::string> serials;
            for (const std::size_t serial : match.serials)
                serials.push_back(std::to_string(serial));
            std::string which;
            for (std::size_t i = 0; i < serials.size(); ++i) {
                which += (i == 0 ? "" : i + 1 == serials.size() ? " and " : ", ") + serials[i];
            }
            plan.problems.push_back(
                {line, student,
                 "the name matches records " + which +
                     "; give each its own name (on the screens' edit) and import again"});
            continue;
        }
        if (match.position) {
            const std::size_t at = *match.position;
            if (named_by[at] != 0) {
                plan.problems.push_back({line, student,
                                         "names record " + std::to_string(at + 1) +
                                             " as the row on line " + std::to_string(named_by[at]) +
                                             " does"});
                continue;
            }
            named_by[at] = line;
            if (plan.next[at].marks != record.marks) {
                plan.next[at].marks = record.marks;
                plan.next[at].total = WrappingTotal(record.marks);
                ++plan.updated;
            }
            continue;
        }
        const std::string key = NameKey(NameOf(record));
        const auto twice = std::find_if(new_names.begin(), new_names.end(),
                                        [&](const auto& seen) { return seen.first == key; });
        if (twice != new_names.end()) {
            plan.problems.push_back(
                {line, student,
                 "names the same new student as the row on line " + std::to_string(twice->second)});
            continue;
        }
        new_names.emplace_back(key, line);
        plan.next.push_back(record);
        ++plan.added;
    }
    if (!plan.problems.empty()) plan.next.clear();
    return plan;
}

// "updated 3 records, added 1, 22 unchanged".
std::string UpdateWords(const UpdatePlan& plan) {
    return "updated " + Plural(plan.updated, "record") + ", added " + std::to_string(plan.added) +
           ", " + std::to_string(plan.next.size() - plan.updated - plan.added) + " unchanged";
}

// import --update and --replace: the table worked out anew, as one change.
int ReplaceFromList(const CommandLine& line, const ListSource& source, const ClassList& list) {
    const bool update = line.import_mode == ImportMode::kUpdate;
    const std::size_t before = static_cast<std::size_t>(theStudents.m_nMaxStudents);
    if (update) {
        // A list that changes nothing of the class as loaded makes no change to undo.
        const UpdatePlan unchanged =
            PlanUpdate(std::span<const CStudent>(theStudents.m_studList.data(), before), list);
        if (unchanged.problems.empty() && unchanged.updated == 0 && unchanged.added == 0) {
            Complain(
                "nothing to update: every row matches its record, marks and all; the "
                "table holds " +
                Plural(before, "record"));
            return 0;
        }
    }
    UpdatePlan plan;
    const Status replaced = theStudents.ReplaceRecords(
        ChangeKind::kImport, [&](std::span<const CStudent> now, std::vector<CStudent>& next) {
            if (update) {
                plan = PlanUpdate(now, list);
            } else {
                plan.next = list.records;
            }
            next = plan.next;
            return plan.problems.empty() && plan.next.size() <= kMaxRecords;
        });
    if (!plan.problems.empty()) {
        for (const ClassListProblem& problem : plan.problems) Complain(Where(source, problem));
        Complain(source.name + ": nothing was imported");
        return kExitFailure;
    }
    if (IsTableFull(replaced) || plan.next.size() > kMaxRecords) {
        Complain(source.name + ": the class would hold " + Plural(plan.next.size(), "record") +
                 ", more than " + std::to_string(kMaxRecords) + "; nothing was imported");
        return kExitFailure;
    }
    if (!replaced.ok()) {
        Complain(NotMadeLine(theStudents.DataPath(), replaced));
        return kExitFailure;
    }
    Complain(update ? UpdateWords(plan)
                    : "replaced " + Plural(before, "record") + " with " +
                          std::to_string(list.records.size()));
    return 0;
}

}  // namespace

int RunImport(const CommandLine& line) {
    std::string file;
    // A workbook with pictures in it is far bigger than its class list, which is all that is
    // unpacked of it; a CSV file is the list itself.
    if (const Status read = ReadWholeFile(line.input, file, formats::kMaxWorkbookFileBytes);
        !read.ok()) {
        Complain(read.ToString());
        return kExitFailure;
    }
    if (file.size() > kMaxReadSize && !IsZipArchive(file) && !formats::IsFlatOpenDocument(file)) {
        Complain(Status::IoError("read", line.input == "-" ? "standard input" : line.input, EFBIG)
                     .ToString());
        return kExitFailure;
    }
    // The class's subjects and range say how the list is read: a class whose settings cannot
    // be read takes nothing.
    ClassSettings kept;
    if (!ReadKeptSettings(kept)) return kExitFailure;
    const ListRules rules{line.subjects ? line.subjects : kept.subjects, kept.subjects,
                          RangeOf(kept)};
    ListSource source{(line.input == "-") ? "standard input" : line.input};
    ClassList list;
    if (!ReadList(line, file, rules, source, list)) return kExitFailure;
    SayHowRead(source.name, list);
    if (list.problem_count > 0) {
        for (const ClassListProblem& problem : list.problems) Complain(Where(source, problem));
        std::string summary = source.name + ": nothing was imported";
        if (list.problem_count > list.problems.size()) {
            summary += "; " + std::to_string(list.problem_count - list.problems.size()) +
                       " more problems not shown";
        }
        Complain(summary);
        return kExitFailure;
    }

    if (LoadDataFile(DataUse::kChange) != Loaded::kAll) return kExitFailure;
    if (line.import_mode != ImportMode::kAdd) {
        const int status = ReplaceFromList(line, source, list);
        if (status != 0) return status;
        if (const std::string lost = LostLettersWarning(list); !lost.empty()) {
            Complain("warning: " + lost);
        }
        KeepImportedSubjects(list.subject_names);
        return SayFailedSaves() ? kExitFailure : 0;
    }
    if (list.records.empty()) {
        Complain("imported 0 records; the table now holds " +
                 std::to_string(theStudents.m_nMaxStudents));
        KeepImportedSubjects(list.subject_names);
        return 0;
    }
    const std::size_t matching = InTable(list.records);
    const std::size_t named = NamedInTable(list.records);
    const Status added = theStudents.AddRecords(list.records);
    if (IsTableFull(added)) {
        const auto room = static_cast<std::size_t>(kMaxRecords - theStudents.m_nMaxStudents);
        Complain(Where(
            source,
            {list.lines[room], console::TerminalSafe(NameOf(list.records[room])),
             "the table is full from this row on: the data file holds " +
                 Plural(static_cast<std::size_t>(theStudents.m_nMaxStudents), "record") + " of " +
                 std::to_string(kMaxRecords) + ", so " + std::to_string(room) + " of the " +
                 Plural(list.records.size(), "row") + " fit; nothing was imported"}));
        return kExitFailure;
    }
    if (!added.ok()) {
        Complain(NotMadeLine(theStudents.DataPath(), added));
        return kExitFailure;
    }
    Complain("imported " + Plural(list.records.size(), "record") + "; the table now holds " +
             std::to_string(theStudents.m_nMaxStudents));
    // The records may truly repeat, so the import stands; but the likelier slip is a list
    // imported twice, and one command, as typed for this data file, takes that back, where the
    // import's version was kept: no undo that cannot work is advised.
    // A list exported, corrected in a spreadsheet and imported again names the same students
    // with some marks changed: --update is what brings them up to date.
    const bool undoable = theStudents.LastChangeUndoable();
    const std::string undo = CommandFor(line) + " undo";
    const std::string update =
        "; --update brings the records the list names up to date from it "
        "instead, once the import is taken back: " +
        CommandFor(line) + " import --update FILE";
    if (matching * 5 >= list.records.size() * kRepeatShareOf5) {
        Complain("warning: " + Matching(matching, list.records.size()) +
                 " already in the table (same name and marks)" +
                 (undoable ? "; if the list was imported twice, this takes the import back: " +
                                 undo + update
                           : std::string()));
    } else if (named * 5 >= list.records.size() * kRepeatShareOf5) {
        Complain("warning: " + Naming(named, list.records.size()) + " already in the table" +
                 (undoable ? "; if the list was meant to correct their marks, this takes the "
                             "import back: " +
                                 undo + update
                           : std::string()));
    }
    // The import stands with the names as the file has them; what a spreadsheet spoilt of
    // them on the way is said once, with how to save the list so that its letters survive.
    if (const std::string lost = LostLettersWarning(list); !lost.empty()) {
        Complain("warning: " + lost);
    }
    KeepImportedSubjects(list.subject_names);
    // A save that stands but may not survive a crash is said too.
    return SayFailedSaves() ? kExitFailure : 0;
}

}  // namespace cli
