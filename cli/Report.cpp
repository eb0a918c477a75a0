// report: the class on paper, at most --width columns wide, or as a web page; or a card for
// each student.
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
    const bool html = run.format == ReportFormat::kHtml;
    const std::string report = run.cards ? (html ? CardsHtml(figures) : CardsText(figures))
                               : html    ? ReportHtml(figures)
                                         : ReportText(figures, run.page_length);
    return WriteCommandOutput(run.output, report) ? done : kExitFailure;
}

}  // namespace cli
