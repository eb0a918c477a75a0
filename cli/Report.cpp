// report: the class on paper, at most 80 columns wide.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "console/SafeText.h"
#include "console/TextWidth.h"
#include "store/Students.h"

namespace cli {

namespace {

constexpr std::size_t kPageWidth = 80;
constexpr std::size_t kNameColumns = 29;  // what is left of 80 beside the numbers
constexpr std::size_t kNumberWidth = 6;   // "-32768"

struct Entry {
    std::size_t serial;  // from 1
    std::string name;    // as the list shows it
    const CStudent* student;
    std::size_t rank;  // by total: 1 + how many have a higher one
};

std::string RightAligned(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The name cut to its column and padded to fill it.
std::string NameCell(std::string_view name) {
    std::string cell = console::CutToWidth(name, kNameColumns);
    cell.append(kNameColumns - console::DisplayWidth(cell), ' ');
    return cell;
}

// sum / count with one decimal, rounded half away from zero, worked in integers so that the
// printed figure never depends on floating point.
std::string Mean(int64_t sum, std::size_t count) {
    const auto n = static_cast<int64_t>(count);
    const int64_t tenths = (std::llabs(sum) * 20 + n) / (2 * n) * (sum < 0 ? -1 : 1);
    std::string text = (tenths < 0 ? "-" : "") + std::to_string(std::llabs(tenths) / 10) + "." +
                       std::to_string(std::llabs(tenths) % 10);
    return text;
}

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::array<char, 16> date{};
    const std::tm* local = std::localtime(&now);
    if (local == nullptr || std::strftime(date.data(), date.size(), "%Y-%m-%d", local) == 0) {
        return "unknown";
    }
    return date.data();
}

std::vector<Entry> Entries(SortOrder order) {
    std::vector<Entry> entries;
    for (int16_t i = 0; i < theStudents.m_nMaxStudents; ++i) {
        const CStudent& student = theStudents.m_studList[static_cast<std::size_t>(i)];
        entries.push_back(
            {static_cast<std::size_t>(i) + 1, console::TerminalSafe(NameOf(student)), &student, 1});
    }
    for (Entry& entry : entries) {
        entry.rank = 1 + static_cast<std::size_t>(
                             std::count_if(entries.begin(), entries.end(), [&](const Entry& other) {
                                 return other.student->total > entry.student->total;
                             }));
    }
    // Stable sorts over the serial order, so equal keys stay in serial order.
    if (order == SortOrder::kTotal) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.rank < b.rank; });
    } else if (order == SortOrder::kName) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.name < b.name; });
    }
    return entries;
}

std::string MarksCells(const CStudent& student) {
    std::string cells;
    for (const int16_t mark : student.marks)
        cells += " " + RightAligned(std::to_string(mark), kNumberWidth);
    cells += " " + RightAligned(std::to_string(student.total), kNumberWidth);
    return cells;
}

void AppendStatistics(std::string& out, const std::vector<Entry>& entries) {
    out += "Subject " + RightAligned("Mean", 8) + RightAligned("Lowest", 8) +
           RightAligned("Highest", 9) + "\n";
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        int64_t sum = 0;
        int16_t lowest = INT16_MAX;
        int16_t highest = INT16_MIN;
        for (const Entry& entry : entries) {
            const int16_t mark = entry.student->marks[m];
            sum += mark;
            lowest = std::min(lowest, mark);
            highest = std::max(highest, mark);
        }
        out += "Sub" + std::to_string(m + 1) + "    " + RightAligned(Mean(sum, entries.size()), 8) +
               RightAligned(std::to_string(lowest), 8) + RightAligned(std::to_string(highest), 9) +
               "\n";
    }
    int64_t totals = 0;
    for (const Entry& entry : entries) totals += entry.student->total;
    out += "\nClass mean total: " + Mean(totals, entries.size()) + "\n";
}

}  // namespace

int RunReport(const CommandLine& line) {
    const Loaded loaded = LoadDataFile(DataUse::kRead);
    if (loaded == Loaded::kNothing) return kExitFailure;
    const int done = loaded == Loaded::kPart ? kExitFailure : 0;
    const std::vector<Entry> entries = Entries(line.sort);

    std::string out = "Student Scoredex Report\n";
    out += "Date: " + Today() + "\n";
    const std::string file_label = "Data file: ";
    out += file_label +
           console::CutToWidth(console::TerminalSafe(theStudents.DataPath()),
                               kPageWidth - file_label.size()) +
           "\n";
    out += "Students: " + std::to_string(entries.size()) + "\n\n";
    if (entries.empty()) {
        out += "No records.\n";
        return WriteStandardOutput(out) ? done : kExitFailure;
    }

    out += "Rank SNo " + NameCell("Name") + "   Sub1   Sub2   Sub3   Sub4   Sub5  Total\n";
    out += "---- --- " + std::string(kNameColumns, '-');
    for (std::size_t i = 0; i <= kSubjectCount; ++i) out += " " + std::string(kNumberWidth, '-');
    out += "\n";
    for (const Entry& entry : entries) {
        out += RightAligned(std::to_string(entry.rank), 4) + " " +
               RightAligned(std::to_string(entry.serial), 3) + " " + NameCell(entry.name) +
               MarksCells(*entry.student) + "\n";
    }
    out += "\n";
    AppendStatistics(out, entries);
    return WriteStandardOutput(out) ? done : kExitFailure;
}

}  // namespace cli
