// report: the class on paper, at most 80 columns wide, or as a web page.
#include "cli/Report.h"

#include "cli/Commands.h"

namespace cli {

int RunReport(const CommandLine& line) {
    const Loaded loaded = LoadDataFile(DataUse::kRead);
    if (loaded == Loaded::kNothing) return kExitFailure;
    // A file that is no data file is reported as far as it goes, and the command fails.
    const int done = loaded == Loaded::kPart ? kExitFailure : 0;
    // The class's title, subjects and pass mark, where this run's options leave them out.
    CommandLine run = line;
    if (!WithKeptSettings(run)) return kExitFailure;
    const ReportFigures figures = WorkOutFigures(run);
    const std::string report = run.format == ReportFormat::kHtml
                                   ? ReportHtml(figures)
                                   : ReportText(figures, run.page_length);
    return WriteCommandOutput(run.output, report) ? done : kExitFailure;
}

}  // namespace cli
