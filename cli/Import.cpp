// import: rows of a CSV file or of a workbook's sheet added behind the records, all of them or
// none.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "console/SafeText.h"
#include "formats/ClassList.h"
#include "formats/Workbook.h"
#include "fs/FileRead.h"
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
using formats::ParseClassList;
using formats::ReadClassListRows;
using formats::ReadWorkbook;
using formats::Workbook;

namespace {

std::string Plural(std::size_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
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
    if (IsZipArchive(file)) {
        const Workbook book = ReadWorkbook(file, line.sheet);
        if (!book.problem.empty()) {
            Complain(source.name + ": " + book.problem + "; nothing was imported");
            return false;
        }
        source = {source.name + ", sheet " + book.sheet, true};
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

}  // namespace

int RunImport(const CommandLine& line) {
    std::string file;
    if (const Status read = ReadWholeFile(line.input, file); !read.ok()) {
        Complain(read.ToString());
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
    if (list.records.empty()) {
        Complain("imported 0 records; the table now holds " +
                 std::to_string(theStudents.m_nMaxStudents));
        KeepImportedSubjects(list.subject_names);
        return 0;
    }
    const std::size_t matching = InTable(list.records);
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
    if (matching * 5 >= list.records.size() * kRepeatShareOf5) {
        Complain("warning: " + Matching(matching, list.records.size()) +
                 " already in the table (same name and marks)" +
                 (theStudents.LastChangeUndoable()
                      ? "; if the list was imported twice, this takes the import back: " +
                            CommandFor(line) + " undo"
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
