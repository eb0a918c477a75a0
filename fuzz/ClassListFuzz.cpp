// Any bytes as a class list to import.
//
// formats::ParseClassList never crashes. A file with problems gives no records, and at most
// kMaxProblems problems, each made safe to show. A file without gives records the store can
// keep (a name of 1 to 63 bytes, the total the sum of the marks), each with the line it starts
// on; and what export writes of those records reads back as the same records. The warning of
// names a spreadsheet spoilt is safe text, and there is none without records.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/SafeText.h"
#include "formats/ClassList.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::span<const unsigned char> BytesOf(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

[[noreturn]] void Broken(const std::string& what, std::string_view input) {
    fuzz::Fail(what + "; input \"" + fuzz::Escaped(BytesOf(input)) + "\"");
}

bool SameRecords(const std::vector<CStudent>& a, const std::vector<CStudent>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (EncodeRecord(a[i]) != EncodeRecord(b[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const formats::ClassList list = formats::ParseClassList(input);
    if (list.problem_count > 0) {
        if (!list.records.empty() || !list.lines.empty()) Broken("records beside problems", input);
        if (list.problems.size() != std::min(list.problem_count, formats::kMaxProblems))
            Broken("problems kept and counted differ", input);
        for (const formats::ClassListProblem& problem : list.problems) {
            for (const std::string& text : {problem.student, problem.what}) {
                if (console::TerminalSafe(text) != text)
                    Broken("a problem is not safe text", input);
            }
        }
        return 0;
    }
    if (list.records.size() != list.lines.size()) Broken("a record without its line", input);
    const std::string warning = formats::LostLettersWarning(list);
    if (console::TerminalSafe(warning) != warning) Broken("the warning is not safe text", input);
    if (list.records.empty() && !warning.empty()) Broken("a warning without records", input);
    for (std::size_t i = 0; i < list.records.size(); ++i) {
        const CStudent& student = list.records[i];
        const std::string_view name = NameOf(student);
        if (name.empty() || name.size() > kMaxNameLength)
            Broken("a name the store cannot keep", input);
        if (student.total != WrappingTotal(student.marks)) Broken("a total that is no sum", input);
        if (i > 0 && list.lines[i] <= list.lines[i - 1]) Broken("lines out of order", input);
    }
    const std::string csv = formats::ExportedCsv(list.records);
    const formats::ClassList again = formats::ParseClassList(csv);
    if (again.problem_count > 0) {
        Broken("export of the records does not import: " + again.problems.front().what +
                   " at line " + std::to_string(again.problems.front().line),
               input);
    }
    if (!SameRecords(list.records, again.records))
        Broken("export then import changed a record", input);
    return 0;
}
