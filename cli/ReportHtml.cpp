#include "cli/Report.h"

namespace cli {

std::string ReportHtml(const ReportFigures& figures) {
    return figures.title;
}

}  // namespace cli
