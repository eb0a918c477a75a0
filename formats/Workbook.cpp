// Workbooks read from their bytes: the zip archive opened (formats/Zip.cpp), an .xlsx or an
// .ods known by its parts and read (formats/Xlsx.cpp, formats/Ods.cpp, through the XML reader of
// formats/Xml.cpp), and the sheet given back as rows of cells of one width.
#include "formats/Workbook.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/Ods.h"
#include "formats/Xlsx.h"
#include "formats/Zip.h"

namespace formats {

namespace {

// The workbook in `archive`, opened: an .xlsx or an .ods known by its parts.
void ReadArchive(ZipArchive& archive, const std::optional<std::string>& sheet, Workbook& book) {
    if (archive.Has("[Content_Types].xml")) {
        ReadXlsx(archive, sheet, book);
    } else if (archive.Has("mimetype") || archive.Has("content.xml")) {
        ReadOds(archive, sheet, book);
    } else {
        book.problem =
            "a zip archive, but no workbook: it has neither the parts of an .xlsx file nor those "
            "of an .ods file";
    }
}

// Every row as wide as the widest, as a sheet saved as CSV has them; no rows beside a problem.
Workbook Finished(Workbook book) {
    if (!book.problem.empty()) {
        book.rows.clear();
        return book;
    }
    std::size_t width = 0;
    for (const CsvRow& row : book.rows) width = std::max(width, row.fields.size());
    for (CsvRow& row : book.rows) row.fields.resize(width);
    return book;
}

}  // namespace

Workbook ReadWorkbook(std::string_view bytes, const std::optional<std::string>& sheet) {
    Workbook book;
    ZipArchive archive;
    if (!IsZipArchive(bytes) && IsFlatOpenDocument(bytes)) {
        ReadFlatOds(bytes, sheet, book);
    } else if (archive.Open(bytes, book.problem)) {
        ReadArchive(archive, sheet, book);
    }
    return Finished(std::move(book));
}

Workbook ReadWorkbookFile(int fd, const std::optional<std::string>& sheet) {
    Workbook book;
    ZipArchive archive;
    if (archive.OpenFile(fd, book.problem)) ReadArchive(archive, sheet, book);
    return Finished(std::move(book));
}

}  // namespace formats
