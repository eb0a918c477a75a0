// export: the records as CSV for a spreadsheet.
#include <array>
#include <optional>
#include <span>
#include <string>

#include "cli/ClassList.h"
#include "cli/Commands.h"
#include "cli/Csv.h"
#include "console/SafeText.h"
#include "console/Utf8.h"
#include "store/Students.h"

namespace cli {

namespace {

// Text as the list shows it. A spreadsheet runs a cell that starts with = + - or @ as a
// formula; a leading quote makes it text. Import takes one leading quote off and the blanks
// around a cell, so text that starts with a quote or a blank gets a quote too, and reads back
// as it was.
std::string ExportedText(std::string_view text) {
    std::string name = console::TerminalSafe(text);
    if (name.empty()) return name;
    const bool guarded = std::string_view("'=+-@").find(name.front()) != std::string::npos ||
                         console::IsUnicodeBlank(console::DecodeUtf8At(name, 0).code);
    if (guarded) name.insert(name.begin(), '\'');
    return name;
}

}  // namespace

std::string ExportedCsv(std::span<const CStudent> records,
                        const std::optional<std::array<std::string, kSubjectCount>>& subjects) {
    std::string csv;
    std::array<std::string, 8> header = {"SNo",  "Name", "Sub1", "Sub2",
                                         "Sub3", "Sub4", "Sub5", "Total"};
    // The subjects' names, as given, for the mark columns: import --subjects reads them back.
    if (subjects) {
        for (std::size_t m = 0; m < kSubjectCount; ++m)
            header[2 + m] = ExportedText((*subjects)[m]);
    }
    AppendCsvRow(csv, header);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CStudent& student = records[i];
        std::array<std::string, 8> row;
        row[0] = std::to_string(i + 1);
        row[1] = ExportedText(NameOf(student));
        for (std::size_t m = 0; m < kSubjectCount; ++m)
            row[2 + m] = std::to_string(student.marks[m]);
        row[7] = std::to_string(student.total);
        AppendCsvRow(csv, row);
    }
    return csv;
}

int RunExport(const CommandLine& line) {
    const Loaded loaded = LoadDataFile(DataUse::kRead);
    if (loaded == Loaded::kNothing) return kExitFailure;
    const int done = loaded == Loaded::kPart ? kExitFailure : 0;
    CommandLine run = line;  // the class's subjects, unless --subjects names others
    if (!WithKeptSettings(run)) return kExitFailure;
    const std::string csv =
        ExportedCsv(std::span(theStudents.m_studList.data(),
                              static_cast<std::size_t>(theStudents.m_nMaxStudents)),
                    run.subjects);
    return WriteCommandOutput(run.output, csv) ? done : kExitFailure;
}

}  // namespace cli
