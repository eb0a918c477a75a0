// import: rows of a CSV file added behind the records, all of them or none.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ClassList.h"
#include "cli/Commands.h"
#include "console/SafeText.h"
#include "fs/FileRead.h"
#include "store/Students.h"

namespace cli {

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

// "FILE:LINE (STUDENT): WHAT", the line and the student left out when there are none.
std::string Where(const std::string& source, const ClassListProblem& problem) {
    std::string where = source;
    if (problem.line > 0) where += ":" + std::to_string(problem.line);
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

}  // namespace

int RunImport(const CommandLine& line) {
    std::string file;
    if (const Status read = ReadWholeFile(line.input, file); !read.ok()) {
        Complain(read.ToString());
        return kExitFailure;
    }
    const std::string source = (line.input == "-") ? "standard input" : line.input;
    const ClassList list = ParseClassList(file, line.subjects);
    SayHowRead(source, list);
    if (list.problem_count > 0) {
        for (const ClassListProblem& problem : list.problems) Complain(Where(source, problem));
        std::string summary = source + ": nothing was imported";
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
        return 0;
    }
    const std::size_t matching = InTable(list.records);
    const Status added = theStudents.AddRecords(list.records);
    if (added.IsTableFull()) {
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
    // imported twice, and one command, as typed for this data file, takes that back.
    if (matching * 5 >= list.records.size() * kRepeatShareOf5) {
        Complain("warning: " + Matching(matching, list.records.size()) +
                 " already in the table (same name and marks); if the list was imported twice, "
                 "this takes the import back: " +
                 CommandFor(line) + " undo");
    }
    // A save that stands but may not survive a crash is said too.
    return SayFailedSaves() ? kExitFailure : 0;
}

}  // namespace cli
