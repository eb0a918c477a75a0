// report: the class on paper, at most 80 columns wide, or as a web page.
#include "cli/Report.h"

#include "cli/Commands.h"

namespace cli {

int RunReport(const CommandLine& line) {
    const Loaded loaded = LoadDataFile(DataUse::kRead);
    if (loaded == Loaded::kNothing) return kExitFailure;
    // A file that is no data file is reported as far as it goes, and the command fails.
    const int done = loaded == Loaded::kPart ? kExitFailure : 0;
    const ReportFigures figures = WorkOutFigures(line);
    const std::string report = line.format == ReportFormat::kHtml
                                   ? ReportHtml(figures)
                                   : ReportText(figures, line.page_length);
    return WriteCommandOutput(line.output, report) ? done : kExitFailure;
}

}  // namespace cli
