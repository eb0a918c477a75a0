// The records as an .xlsx workbook, written by libxlsxwriter into a private temporary folder
// and read back. The library says what went wrong on standard error, in its own words; those go
// to a file in the folder, and the last of them becomes the reason the program gives.
#include <xlsxwriter.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/SafeText.h"
#include "formats/Workbook.h"
#include "fs/FileRead.h"
#include "fs/TempFolder.h"

namespace formats {

namespace {

constexpr double kNameColumnWidth = 30;  // characters: a long name fits
constexpr std::array<const char*, 8> kHeader = {"SNo",  "Name", "Sub1", "Sub2",
                                                "Sub3", "Sub4", "Sub5", "Total"};
constexpr lxw_col_t kNameColumn = 1;
constexpr lxw_col_t kFirstMarkColumn = 2;
constexpr lxw_col_t kTotalColumn = 7;

Status WorkbookError(std::string_view call, const std::string& path, lxw_error error) {
    return Status::Refused(call, path, lxw_strerror(error));
}

// Writes the workbook to `path`.
Status WriteXlsx(const std::string& path, const std::string& folder,
                 std::span<const CStudent> records,
                 const std::optional<std::array<std::string, kSubjectCount>>& subjects,
                 const std::string& sheet, std::int64_t created) {
    // Its own scratch files go into the private folder too, not into the shared /tmp.
    std::string tmpdir = folder;
    lxw_workbook_options options{};
    options.tmpdir = tmpdir.data();
    lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
    if (workbook == nullptr) return Status::Refused("workbook_new", path, "out of memory");
    lxw_error failed = LXW_NO_ERROR;
    const auto check = [&](lxw_error error) {
        if (failed == LXW_NO_ERROR) failed = error;
    };
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook, sheet.c_str());
    if (worksheet == nullptr) worksheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* bold = workbook_add_format(workbook);
    if (worksheet == nullptr || bold == nullptr) {
        (void)workbook_close(workbook);
        return Status::Refused("workbook_add_worksheet", path, "out of memory");
    }
    format_set_bold(bold);
    lxw_doc_properties properties{};
    properties.created = static_cast<time_t>(created);
    check(workbook_set_properties(workbook, &properties));
    for (std::size_t column = 0; column < kHeader.size(); ++column) {
        const bool subject = column >= kFirstMarkColumn && column < kTotalColumn;
        const std::string name = subjects && subject
                                     ? console::TerminalSafe((*subjects)[column - kFirstMarkColumn])
                                     : std::string(kHeader[column]);
        check(worksheet_write_string(worksheet, 0, static_cast<lxw_col_t>(column), name.c_str(),
                                     bold));
    }
    check(worksheet_set_column(worksheet, kNameColumn, kNameColumn, kNameColumnWidth, nullptr));
    worksheet_freeze_panes(worksheet, 1, 0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CStudent& student = records[i];
        const auto row = static_cast<lxw_row_t>(i + 1);
        check(worksheet_write_number(worksheet, row, 0, static_cast<double>(i + 1), nullptr));
        // Text, never a formula, whatever it starts with.
        const std::string name = console::TerminalSafe(NameOf(student));
        check(worksheet_write_string(worksheet, row, kNameColumn, name.c_str(), nullptr));
        for (std::size_t m = 0; m < kSubjectCount; ++m) {
            check(worksheet_write_number(worksheet, row,
                                         static_cast<lxw_col_t>(kFirstMarkColumn + m),
                                         student.marks[m], nullptr));
        }
        // The total as a formula over the row's marks, its value stored, so that a mark changed
        // in the spreadsheet changes it; a total that wraps is no sum a spreadsheet makes, and
        // stays a number.
        int sum = 0;
        for (const int16_t mark : student.marks) sum += mark;
        if (sum == student.total) {
            const std::string formula =
                "=SUM(C" + std::to_string(row + 1) + ":G" + std::to_string(row + 1) + ")";
            check(worksheet_write_formula_num(worksheet, row, kTotalColumn, formula.c_str(),
                                              nullptr, student.total));
        } else {
            check(worksheet_write_number(worksheet, row, kTotalColumn, student.total, nullptr));
        }
    }
    const lxw_error closed = workbook_close(workbook);
    if (failed != LXW_NO_ERROR) return WorkbookError("worksheet_write", path, failed);
    if (closed != LXW_NO_ERROR) return WorkbookError("workbook_close", path, closed);
    return Status::Ok();
}

// The cells the sheet shows, row by row, as WriteXlsx writes them and a reader reads them back.
std::vector<std::vector<std::string>> SheetCells(
    std::span<const CStudent> records,
    const std::optional<std::array<std::string, kSubjectCount>>& subjects) {
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string>& header = cells.emplace_back();
    for (std::size_t column = 0; column < kHeader.size(); ++column) {
        const bool subject = column >= kFirstMarkColumn && column < kTotalColumn;
        header.push_back(subjects && subject
                             ? console::TerminalSafe((*subjects)[column - kFirstMarkColumn])
                             : std::string(kHeader[column]));
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::vector<std::string>& row = cells.emplace_back();
        row.push_back(std::to_string(i + 1));
        row.push_back(console::TerminalSafe(NameOf(records[i])));
        for (const int16_t mark : records[i].marks) row.push_back(std::to_string(mark));
        row.push_back(std::to_string(records[i].total));
    }
    return cells;
}

// The workbook in `bytes` read back by the program's own reader: its sheet must hold `cells`,
// every one of them. The library copies its scratch files into the zip as far as they got, with
// valid checksums, when a file size limit or a full disk cut them short.
Status CheckReadBack(const std::string& bytes, const std::string& sheet,
                     const std::vector<std::vector<std::string>>& cells) {
    const Workbook book = ReadWorkbook(bytes, std::nullopt);
    std::string problem = book.problem;
    if (problem.empty() && book.sheet != sheet && !sheet.empty())
        problem = "its sheet is named " + console::TerminalSafe(book.sheet);
    for (std::size_t i = 0; problem.empty() && i < cells.size(); ++i) {
        if (i >= book.rows.size()) {
            problem = "it holds " + std::to_string(book.rows.size()) + " of the " +
                      std::to_string(cells.size()) + " rows";
        } else if (book.rows[i].line != i + 1 || book.rows[i].fields != cells[i]) {
            problem = "row " + std::to_string(i + 1) + " differs from what was written";
        }
    }
    if (problem.empty() && book.rows.size() > cells.size()) problem = "it holds more rows";
    if (problem.empty()) return Status::Ok();
    return Status::Refused("", "",
                           "the workbook made does not read back whole (" + problem +
                               "): is the disk full, or the file size limit reached?");
}

// `failed` with the library's last message as its reason, when it left one in `messages`: its
// "[ERROR] " or "[ERROR][FILE:LINE]: " tag taken off.
Status WithLibraryReason(const Status& failed, const std::string& messages) {
    std::string said;
    if (!ReadWholeFile(messages, said).ok()) return failed;
    std::string_view last = said;
    while (last.ends_with('\n')) last.remove_suffix(1);
    if (const std::size_t newline = last.rfind('\n'); newline != std::string_view::npos)
        last.remove_prefix(newline + 1);
    if (last.starts_with('[')) {
        const std::size_t tag = last.find("] ");
        const std::size_t place = last.find("]: ");
        last.remove_prefix(place != std::string_view::npos && place < tag ? place + 3
                           : tag != std::string_view::npos                ? tag + 2
                                                                          : 0);
    }
    if (last.empty()) return failed;
    return Status::Refused(failed.call(), failed.path(), std::string(last));
}

}  // namespace

Status ExportedXlsx(std::span<const CStudent> records,
                    const std::optional<std::array<std::string, kSubjectCount>>& subjects,
                    const std::string& sheet, std::int64_t created, std::string& bytes) {
    TempFolder folder;
    if (Status made = folder.Make(); !made.ok()) return made;
    const std::string path = folder.path() + "/export.xlsx";
    const std::string messages = folder.path() + "/messages";
    StandardErrorCapture capture;
    if (Status started = capture.Start(messages); !started.ok()) return started;
    const Status written = WriteXlsx(path, folder.path(), records, subjects, sheet, created);
    if (Status stopped = capture.Stop(); !stopped.ok()) return stopped;
    if (!written.ok()) return WithLibraryReason(written, messages);
    if (Status read = ReadWholeFile(path, bytes); !read.ok()) return read;
    if (Status whole = CheckReadBack(bytes, sheet, SheetCells(records, subjects)); !whole.ok()) {
        bytes.clear();
        return whole;
    }
    return folder.Remove();
}

}  // namespace formats
