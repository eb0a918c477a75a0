// Office Open XML (.xlsx) workbooks read: the package's relationships, the workbook's sheets,
// the shared strings, and the rows of the sheet wanted.
#pragma once

#include <optional>
#include <string>

#include "formats/Workbook.h"
#include "formats/Zip.h"

namespace formats {

// Reads the sheet named `wanted`, or the first, of the .xlsx workbook in `archive` into `book`;
// book.problem says why it could not.
void ReadXlsx(ZipArchive& archive, const std::optional<std::string>& wanted, Workbook& book);

}  // namespace formats
