// Spreadsheet workbooks as LibreOffice, Gnumeric and Excel save them: Office Open XML (.xlsx)
// and OpenDocument (.ods), read from their bytes into rows of cells, and the records written as
// an .xlsx workbook. Reading is plain code on bytes, fed files from anyone: every size is
// bounded, and a workbook past a bound is refused with the reason.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Csv.h"
#include "fs/Status.h"
#include "store/Student.h"

namespace formats {

// What a workbook may hold. A class list fills a small part of each.
inline constexpr std::size_t kMaxWorkbookFileBytes = std::size_t{64} << 20;  // the file itself
inline constexpr std::size_t kMaxPartBytes = std::size_t{8} << 20;           // one part unpacked
inline constexpr std::size_t kMaxUnpackedBytes = std::size_t{16} << 20;      // all parts unpacked
inline constexpr std::size_t kMaxSharedStrings = 100000;
inline constexpr std::size_t kMaxCellBytes = 65536;                   // the text of one cell
inline constexpr std::size_t kMaxSheetBytes = std::size_t{16} << 20;  // the text of all cells
inline constexpr std::size_t kMaxCells = 100000;  // rows that hold something times columns in use
inline constexpr std::size_t kMaxColumns = 1024;  // the last column that holds something
inline constexpr std::size_t kMaxRowNumber = std::size_t{1} << 24;
inline constexpr std::size_t kMaxSheets = 1000;
inline constexpr std::size_t kMaxElementDepth = 64;  // elements open at once in an XML part

enum class WorkbookFormat { kXlsx, kOds };

struct Workbook {
    std::string problem;  // why the workbook cannot be read; empty when it was
    WorkbookFormat format = WorkbookFormat::kXlsx;
    std::string sheet;                // the sheet read, as the workbook names it
    std::vector<std::string> sheets;  // every sheet's name, in order
    std::vector<bool> hidden;         // of each of them: a spreadsheet does not show it
    // The rows that hold something, in order, each with its number in the sheet as `line` and
    // one field per column from A to the last column that holds something in any row: the
    // cells as the spreadsheet shows them, a formula by its last value, a whole number without
    // a fraction.
    std::vector<CsvRow> rows;
    // Said once when the workbook was read: formulas whose stored values their formulas
    // contradict, and whose worked-out values were taken; empty when none.
    std::string note;
};

// The bytes of a zip archive (a workbook, or some other zip).
inline bool IsZipArchive(std::string_view bytes) {
    return bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06");
}

// A flat OpenDocument file (.fods): one XML file that declares the OpenDocument office
// namespace near its start.
inline bool IsFlatOpenDocument(std::string_view bytes) {
    constexpr std::size_t kLookedAt = 4096;
    std::string_view start = bytes.substr(0, kLookedAt);
    if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);  // a byte order mark
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && start[first] == '<' &&
           start.find("urn:oasis:names:tc:opendocument:xmlns:office:1.0") != std::string_view::npos;
}

// The workbook in `bytes`, an .xlsx or .ods file known by its parts, or a flat OpenDocument
// file: the sheet named `sheet`, or the first.
Workbook ReadWorkbook(std::string_view bytes, const std::optional<std::string>& sheet);

// The same of the zip archive in the file open on `fd`, read from the file as its parts are
// needed, never all of it into memory; the workbook owns `fd` once it is open as a zip.
Workbook ReadWorkbookFile(int fd, const std::optional<std::string>& sheet);

// The records as an .xlsx workbook of one sheet named `sheet`: a header row (the mark columns
// named by `subjects` when given), then one row per record with its serial number, its name
// as text and its marks and total as numbers. libxlsxwriter writes to a path only, so the
// workbook is made in a private temporary folder and read back.
// The workbook's times (its properties', its parts' in the zip) are `created`, in seconds since
// 1970, so that the same records made at another time give the same bytes; 0 is now.
Status ExportedXlsx(std::span<const CStudent> records,
                    const std::optional<std::array<std::string, kSubjectCount>>& subjects,
                    const std::string& sheet, std::int64_t created, std::string& bytes);

}  // namespace formats
