// history: the kept versions of the data file, newest first, and what each change did.
#include <algorithm>
#include <array>
#include <ctime>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "console/Console.h"
#include "console/SafeText.h"
#include "console/Utf8.h"
#include "store/Students.h"
#include "store/VersionHistory.h"

namespace cli {

namespace {

std::string RightAligned(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// "2026-12-24 09:31:05" in local time, or a dash where the time is not known.
std::string When(const std::optional<timespec>& when) {
    std::array<char, 32> text{};
    std::tm local{};
    if (!when || ::localtime_r(&when->tv_sec, &local) == nullptr ||
        std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local) == 0) {
        return RightAligned("-", 19);
    }
    return text.data();
}

// The line above the versions, naming the columns of Line.
std::string Heading() {
    return RightAligned("N", 5) + "  " + "when" + std::string(15, ' ') + "  " +
           RightAligned("records", 10) + "  change\n";
}

// One version as a line: "   12  2026-12-24 09:31:05    4 ->   5  added Ann". On a terminal
// of `columns`, a longer line is cut to fit and ends in "…"; a file or a pipe keeps it whole.
std::string Line(const HistoryEntry& entry, std::optional<std::size_t> columns) {
    std::string line =
        RightAligned(std::to_string(entry.name.number), 5) + "  " + When(entry.when) + "  " +
        RightAligned(entry.records_before ? std::to_string(*entry.records_before) : "?", 3) +
        " -> " + RightAligned(entry.records_after ? std::to_string(*entry.records_after) : "?", 3) +
        "  ";
    const std::string what = console::TerminalSafe(entry.what);
    constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // one column
    if (columns && line.size() + console::DisplayWidth(what) > *columns) {
        const std::size_t room = *columns - std::min(*columns, line.size() + 1);
        line += console::CutToWidth(what, room);
        line += kEllipsis;
    } else {
        line += what;
    }
    line += '\n';
    return line;
}

}  // namespace

int RunHistory(const CommandLine& /*line*/) {
    History history;
    if (const Status read = ReadHistory(theStudents.DataPath(), history); !read.ok()) {
        Complain(read.ToString());
        return kExitFailure;
    }
    for (const std::string& skipped : history.skipped) {
        Complain(history.folder + ": skipped " + skipped);
    }
    if (history.entries.empty())
        return WriteStandardOutput("no changes kept yet\n") ? 0 : kExitFailure;
    const std::optional<std::size_t> columns = console::StandardOutputColumns();
    std::string out = Heading();
    for (auto entry = history.entries.rbegin(); entry != history.entries.rend(); ++entry) {
        out += Line(*entry, columns);
    }
    return WriteStandardOutput(out) ? 0 : kExitFailure;
}

}  // namespace cli
