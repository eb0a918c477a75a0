// The workbooks, read and written by the helper program scoredex-workbook
// (formats/WorkbookHelper.cpp): only the commands that read or write a workbook load its
// libraries, and a hostile workbook's parser runs in a process of its own, with its memory
// bounded and nothing of the data file's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/Workbook.h"
#include "formats/WorkbookWire.h"
#include "fs/Status.h"
#include "store/Student.h"

namespace cli {

// formats::ReadWorkbook, in the helper; a helper that cannot be run, or fails, is the problem.
formats::Workbook ReadWorkbookApart(std::string_view bytes,
                                    const std::optional<std::string>& sheet);

// formats::ExportedXlsx, in the helper.
Status ExportedXlsxApart(std::span<const CStudent> records, const formats::ExportSubjects& subjects,
                         const std::string& sheet, std::int64_t created, std::string& bytes);

}  // namespace cli
