// Any bytes as a workbook to import.
//
// Bytes that start as a zip archive or a flat OpenDocument file does are read as they are, the
// cells' formulas worked out as the sheet's are. Any others are parts of one, made into an
// archive here so that the fuzzer works on the XML rather than on checksums: "@@ NAME" on a line
// of its own starts a part, and what follows up to the next such line is its text.
//
// formats::ReadWorkbook never crashes. A workbook it refuses gives no rows and a reason that is
// safe to show. One it reads gives the sheet it names, rows in order within the sheet's bounds,
// every row as wide as the others; and the class list read from those rows keeps to the rules of a
// list read from CSV.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/SafeText.h"
#include "formats/ClassList.h"
#include "formats/Workbook.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/Workbooks.h"

namespace {

constexpr std::string_view kPartStart = "@@ ";

[[noreturn]] void Broken(const std::string& what, std::string_view input) {
    fuzz::Fail(what + "; input \"" +
               fuzz::Escaped({reinterpret_cast<const unsigned char*>(input.data()), input.size()}) +
               "\"");
}

// The parts that `input` writes out, each "@@ NAME" line and the text after it.
std::vector<testsupport::ZipPart> PartsOf(std::string_view input) {
    std::vector<testsupport::ZipPart> parts;
    while (input.starts_with(kPartStart)) {
        input.remove_prefix(kPartStart.size());
        const std::size_t name_end = std::min(input.find('\n'), input.size());
        testsupport::ZipPart part{std::string(input.substr(0, name_end)), {}};
        input.remove_prefix(std::min(name_end + 1, input.size()));
        std::size_t end = input.find(std::string("\n") + std::string(kPartStart));
        end = end == std::string_view::npos ? input.size() : end;
        part.bytes = input.substr(0, end);
        input.remove_prefix(std::min(end + 1, input.size()));
        if (!part.name.empty()) parts.push_back(std::move(part));
    }
    return parts;
}

void Check(std::string_view workbook, const std::optional<std::string>& sheet,
           std::string_view input) {
    const formats::Workbook book = formats::ReadWorkbook(workbook, sheet);
    if (!book.problem.empty()) {
        if (!book.rows.empty()) Broken("rows beside a problem", input);
        if (console::TerminalSafe(book.problem) != book.problem)
            Broken("a problem that is not safe text", input);
        return;
    }
    if (sheet && book.sheet != *sheet) Broken("another sheet than the one asked for", input);
    if (book.sheets.empty() || book.sheets.size() > formats::kMaxSheets)
        Broken("a sheet read from a list of none, or of too many", input);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < book.rows.size(); ++i) {
        const formats::CsvRow& row = book.rows[i];
        if (row.line == 0 || row.line > formats::kMaxRowNumber)
            Broken("a row out of bounds", input);
        if (i > 0 && row.line <= book.rows[i - 1].line) Broken("rows out of order", input);
        if (row.fields.size() != book.rows.front().fields.size() ||
            row.fields.size() > formats::kMaxColumns) {
            Broken("rows of different widths, or too wide", input);
        }
        bool filled = false;
        for (const std::string& field : row.fields) {
            if (field.size() > formats::kMaxCellBytes) Broken("a cell too long", input);
            filled = filled || !field.empty();
            bytes += field.size();
        }
        if (!filled) Broken("a row that holds nothing", input);
    }
    if (book.rows.size() * (book.rows.empty() ? 0 : book.rows.front().fields.size()) >
        formats::kMaxCells) {
        Broken("more cells in use than the bound", input);
    }
    if (bytes > formats::kMaxSheetBytes) Broken("more text than the bound", input);

    const formats::ClassList list =
        formats::ReadClassListRows(book.rows, formats::CellSource::kSheet);
    if (list.problem_count > 0 && !list.records.empty()) Broken("records beside problems", input);
    for (const formats::ClassListProblem& problem : list.problems) {
        if (console::TerminalSafe(problem.what) != problem.what ||
            console::TerminalSafe(problem.student) != problem.student) {
            Broken("a problem is not safe text", input);
        }
    }
    for (const CStudent& student : list.records) {
        if (NameOf(student).empty() || student.total != WrappingTotal(student.marks))
            Broken("a record the store cannot keep", input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (formats::IsZipArchive(input) || formats::IsFlatOpenDocument(input)) {
        Check(input, std::nullopt, input);
        return 0;
    }
    const std::string workbook = testsupport::Zip(PartsOf(input));
    if (workbook.empty()) return 0;
    Check(workbook, std::nullopt, input);
    Check(workbook, std::string("S"), input);
    return 0;
}
