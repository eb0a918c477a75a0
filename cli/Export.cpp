// export: the records as CSV or as an .xlsx workbook for a spreadsheet.
#include <array>
#include <optional>
#include <span>
#include <string>

#include "cli/Commands.h"
#include "cli/WorkbookHelper.h"
#include "console/Console.h"
#include "console/SafeText.h"
#include "console/Utf8.h"
#include "formats/ClassList.h"
#include "fs/FileRead.h"
#include "store/Students.h"

namespace cli {

using formats::ExportedCsv;

namespace {

// The sheet's name: the class's title, or without one the data file's name without its folder
// and its extension, as a spreadsheet allows it (at most 31 characters, none of []:*?/\ and no
// quote at either end); "Marks" when nothing of it is left.
std::string SheetName(std::string_view title, std::string_view data_path) {
    constexpr std::size_t kMaxSheetName = 31;  // characters
    std::string_view name = title;
    if (name.empty()) {
        name = data_path.substr(data_path.rfind('/') + 1);
        if (const std::size_t dot = name.rfind('.'); dot != 0 && dot != std::string_view::npos)
            name = name.substr(0, dot);
    }
    std::string sheet;
    std::size_t characters = 0;
    const std::string safe = console::TerminalSafe(name);
    for (std::size_t i = 0; i < safe.size() && characters < kMaxSheetName; ++characters) {
        const console::Utf8Char c = console::DecodeUtf8At(safe, i);
        const std::string_view bytes = std::string_view(safe).substr(i, c.length);
        sheet += std::string_view("[]:*?/\\").find(bytes) == std::string_view::npos ? bytes : "_";
        i += c.length;
    }
    while (sheet.starts_with('\'')) sheet.erase(0, 1);
    while (sheet.ends_with('\'')) sheet.pop_back();
    return sheet.empty() ? "Marks" : sheet;
}

}  // namespace

int RunExport(const CommandLine& line) {
    const Loaded loaded = LoadDataFile(DataUse::kRead);
    if (loaded == Loaded::kNothing) return kExitFailure;
    const int done = loaded == Loaded::kPart ? kExitFailure : 0;
    CommandLine run = line;  // the class's subjects, unless --subjects names others, and title
    if (!WithKeptSettings(run)) return kExitFailure;
    const std::span records(theStudents.m_studList.data(),
                            static_cast<std::size_t>(theStudents.m_nMaxStudents));
    if (run.export_format == ExportFormat::kXlsx) {
        // A zip shown on a terminal is garbage, and may leave it in a state of its own.
        if (run.output.empty() && console::StandardOutputIsTerminal()) {
            Complain("a workbook is not written to a terminal; give -o FILE or redirect");
            return kExitUsage;
        }
        // Its times are the data file's last change, so that an unchanged class exports the same
        // bytes; or SOURCE_DATE_EPOCH.
        std::int64_t created = 0;
        if (const std::optional<std::int64_t> epoch = SourceDateEpoch()) {
            created = *epoch;
        } else if (!ModifiedTime(theStudents.DataPath(), created).ok()) {
            created = 0;
        }
        std::string workbook;
        if (const Status made =
                ExportedXlsxApart(records, run.subjects,
                                  SheetName(run.title, theStudents.DataPath()), created, workbook);
            !made.ok()) {
            Complain("could not make the workbook: " + made.ToString());
            return kExitFailure;
        }
        return WriteCommandOutput(run.output, workbook) ? done : kExitFailure;
    }
    const std::string csv = ExportedCsv(records, run.subjects);
    return WriteCommandOutput(run.output, csv) ? done : kExitFailure;
}

}  // namespace cli
