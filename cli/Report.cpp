// report: the class on paper, at most 80 columns wide, or as a web page.
#include "cli/Report.h"

#include "cli/Commands.h"

namespace cli {

int RunReport(const CommandLine& line) {
    if (!LoadDataFile()) return kExitFailure;
    const ReportFigures figures = WorkOutFigures(line);
    const std::string report = line.format == ReportFormat::kHtml
                                   ? ReportHtml(figures)
                                   : ReportText(figures, line.page_length);
    return WriteCommandOutput(line.output, report) ? 0 : kExitFailure;
}

}  // namespace cli
