// export: the records as CSV for a spreadsheet.
#include <array>
#include <string>

#include "cli/Commands.h"
#include "cli/Csv.h"
#include "console/SafeText.h"
#include "store/Students.h"

namespace cli {

namespace {

// Text as the list shows it. A spreadsheet runs a cell that starts with one of these as a
// formula; a leading quote makes it text, and import takes the quote off again.
std::string ExportedText(std::string_view text) {
    std::string name = console::TerminalSafe(text);
    if (!name.empty() && std::string_view("=+-@\t\r").find(name.front()) != std::string::npos) {
        name.insert(name.begin(), '\'');
    }
    return name;
}

}  // namespace

int RunExport(const CommandLine& line) {
    const Loaded loaded = LoadDataFile(DataUse::kRead);
    if (loaded == Loaded::kNothing) return kExitFailure;
    const int done = loaded == Loaded::kPart ? kExitFailure : 0;
    std::string csv;
    std::array<std::string, 8> header = {"SNo",  "Name", "Sub1", "Sub2",
                                         "Sub3", "Sub4", "Sub5", "Total"};
    // The subjects' names, as given, for the mark columns: import --subjects reads them back.
    if (line.subjects) {
        for (std::size_t m = 0; m < kSubjectCount; ++m)
            header[2 + m] = ExportedText((*line.subjects)[m]);
    }
    AppendCsvRow(csv, header);
    for (int16_t i = 0; i < theStudents.m_nMaxStudents; ++i) {
        const CStudent& student = theStudents.m_studList[static_cast<std::size_t>(i)];
        std::array<std::string, 8> row;
        row[0] = std::to_string(i + 1);
        row[1] = ExportedText(NameOf(student));
        for (std::size_t m = 0; m < kSubjectCount; ++m)
            row[2 + m] = std::to_string(student.marks[m]);
        row[7] = std::to_string(student.total);
        AppendCsvRow(csv, row);
    }
    return WriteCommandOutput(line.output, csv) ? done : kExitFailure;
}

}  // namespace cli
