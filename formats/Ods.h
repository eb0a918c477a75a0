// OpenDocument spreadsheets (.ods) read: the type, and the rows of the table wanted in
// content.xml.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/Workbook.h"
#include "formats/Zip.h"

namespace formats {

// Reads the table named `wanted`, or the first, of the .ods workbook in `archive` into `book`;
// book.problem says why it could not.
void ReadOds(ZipArchive& archive, const std::optional<std::string>& wanted, Workbook& book);

// The same of a flat OpenDocument spreadsheet (.fods): its one XML file, without a zip, read
// through the same reader and within the same bounds as content.xml.
void ReadFlatOds(std::string_view bytes, const std::optional<std::string>& wanted, Workbook& book);

}  // namespace formats
