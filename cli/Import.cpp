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

// Every record has its name and marks in a record of the table as loaded.
bool AllInTable(const std::vector<CStudent>& records) {
    const auto in_table = [](const CStudent& record) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(theStudents.m_nMaxStudents); ++i) {
            const CStudent& kept = theStudents.m_studList[i];
            if (NameOf(kept) == NameOf(record) && kept.marks == record.marks) return true;
        }
        return false;
    };
    return std::all_of(records.begin(), records.end(), in_table);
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
        KeepImportedSubjects(list.subject_names);
        return 0;
    }
    const bool all_there = AllInTable(list.records);
    const Status added = theStudents.AddRecords(list.records);
    if (added.IsTableFull()) {
        const auto room = static_cast<std::size_t>(kMaxRecords - theStudents.m_nMaxStudents);
        Complain(Where(source,
                       {list.lines[room], console::TerminalSafe(NameOf(list.records[room])),
                        "the table is full from this row on: the data file holds " +
                            Plural(static_cast<std::size_t>(theStudents.m_nMaxStudents), "record") +
                            " of " + std::to_string(kMaxRecords) + ", so " + std::to_string(room) +
                            " of the " + Plural(list.records.size(), "row") + " fit"}));
        return kExitFailure;
    }
    if (!added.ok()) {
        Complain(NotMadeLine(theStudents.DataPath(), added));
        return kExitFailure;
    }
    Complain("imported " + Plural(list.records.size(), "record") + "; the table now holds " +
             std::to_string(theStudents.m_nMaxStudents));
    // The records may truly repeat, so the import stands; but the likelier slip is a list
    // imported twice, and one command takes that back.
    if (all_there) {
        Complain("warning: " +
                 std::string(list.records.size() == 1
                                 ? "the row matches a record"
                                 : "all " + std::to_string(list.records.size()) +
                                       " rows match records") +
                 " already in the table (same name and marks); if the list was imported twice, "
                 "'scoredex undo' takes this import back");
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
