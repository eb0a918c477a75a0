// What the program and its workbook helper (formats/WorkbookHelper.cpp) say to each other over
// the helper's standard input and output: a workbook to read and the rows read from it, and the
// records to export and the workbook made of them. Plain code on bytes. Each message is a run of
// items, each its length in decimal, a colon and its bytes; what the program reads back is held
// to the workbook's own bounds, whatever the helper sent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Workbook.h"
#include "store/Student.h"

namespace formats {

// The five subjects' names, when the export names its mark columns by them.
using ExportSubjects = std::optional<std::array<std::string, kSubjectCount>>;

// The helper's commands: its first argument. `read` takes the sheet's name as its second, when
// one is asked for, and the workbook's bytes as they are on its standard input; `write` takes a
// write request there.
inline constexpr std::string_view kReadCommand = "read";
inline constexpr std::string_view kWriteCommand = "write";

struct WriteRequest {
    std::vector<CStudent> records;
    ExportSubjects subjects;
    std::string sheet;
    std::int64_t created = 0;  // the workbook's times, as ExportedXlsx takes them
};

// A workbook made, or why not.
struct WriteReply {
    std::string problem;  // empty when `workbook` holds it
    std::string workbook;
};

std::string EncodeWorkbook(const Workbook& book);
// nullopt when `bytes` are no workbook as EncodeWorkbook gives it, or one past the bounds.
std::optional<Workbook> DecodeWorkbook(std::string_view bytes);

std::string EncodeWriteRequest(std::span<const CStudent> records, const ExportSubjects& subjects,
                               const std::string& sheet, std::int64_t created);
std::optional<WriteRequest> DecodeWriteRequest(std::string_view bytes);
std::string EncodeWriteReply(const WriteReply& reply);
std::optional<WriteReply> DecodeWriteReply(std::string_view bytes);

}  // namespace formats
