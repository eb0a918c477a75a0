// report: the class on paper, at most --width columns wide, or as a web page; or a card for
// each student.
#include "cli/Report.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Decimal.h"
#include "cli/Commands.h"
#include "console/SafeText.h"
#include "store/Names.h"
#include "store/Students.h"

namespace cli {

namespace {

// The record that `who` names, a serial number or a name as MatchName matches it; nullopt, the
// reason said, when it names none or more than one.
std::optional<std::size_t> ChosenSerial(const std::string& who) {
    const auto count = static_cast<std::size_t>(theStudents.m_nMaxStudents);
    if (who.find_first_not_of("0123456789") == std::string::npos) {
        const std::optional<std::uint64_t> serial = ParseDigits(who, kMaxRecords);
        if (serial && *serial >= 1 && *serial <= count) return static_cast<std::size_t>(*serial);
        Complain("--student=" + who + ": no student has that serial number; the class has " +
                 std::to_string(count));
        return std::nullopt;
    }
    const NameMatch match =
        MatchName(std::span<const CStudent>(theStudents.m_studList.data(), count), who);
    if (match.position) return *match.position + 1;
    const std::string quoted = "--student='" + console::TerminalSafe(who) + "': ";
    if (match.serials.empty()) {
        Complain(quoted + "no student has that name");
    } else {
        std::string serials;
        for (const std::size_t serial : match.serials) {
            serials += (serials.empty() ? "" : ", ") + std::to_string(serial);
        }
        Complain(quoted + std::to_string(match.serials.size()) +
                 " students have that name, serial numbers " + serials + "; give one of them");
    }
    return std::nullopt;
}

}  // namespace

bool KeepChosenStudents(const std::vector<std::string>& students,
                        std::vector<ReportEntry>& entries) {
    std::vector<std::size_t> chosen;
    bool all = true;
    for (const std::string& who : students) {
        const std::optional<std::size_t> serial = ChosenSerial(who);
        all = all && serial.has_value();
        if (serial) chosen.push_back(*serial);
    }
    if (!all) return false;
    std::erase_if(entries, [&](const ReportEntry& entry) {
        return std::find(chosen.begin(), chosen.end(), entry.serial) == chosen.end();
    });
    return true;
}

int RunReport(const CommandLine& line) {
    const Loaded loaded = LoadDataFile(DataUse::kRead);
    if (loaded == Loaded::kNothing) return kExitFailure;
    // A file that is no data file is reported as far as it goes, and the command fails.
    const int done = loaded == Loaded::kPart ? kExitFailure : 0;
    // The class's title, subjects and pass mark, where this run's options leave them out.
    CommandLine run = line;
    if (!WithKeptSettings(run)) return kExitFailure;
    ReportFigures figures = WorkOutFigures(run);
    if (!run.students.empty() && !KeepChosenStudents(run.students, figures.entries)) {
        return kExitFailure;
    }
    const bool html = run.format == ReportFormat::kHtml;
    const std::string report = run.cards ? (html ? CardsHtml(figures) : CardsText(figures))
                               : html    ? ReportHtml(figures)
                                         : ReportText(figures, run.page_length);
    return WriteCommandOutput(run.output, report) ? done : kExitFailure;
}

}  // namespace cli
