// import: rows of a CSV file added behind the records, all of them or none.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/ClassList.h"
#include "cli/Commands.h"
#include "console/SafeText.h"
#include "store/FileRead.h"
#include "store/Students.h"

namespace cli {

namespace {

std::string Plural(std::size_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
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
    // A save that stands but may not survive a crash is said too.
    return SayFailedSaves() ? kExitFailure : 0;
}

}  // namespace cli
