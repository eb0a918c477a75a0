#include "cli/Report.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "base/Decimal.h"
#include "cli/Commands.h"
#include "console/SafeText.h"
#include "console/Utf8.h"
#include "store/Students.h"

namespace cli {

namespace {

// The latest SOURCE_DATE_EPOCH taken: far beyond any year a date can show.
constexpr std::int64_t kLatestEpoch = 99'999'999'999'999'999;

// Today's date; or, as reproducible builds have it, the UTC day of SOURCE_DATE_EPOCH (seconds
// since 1970) when that is set to a number, so that a report can be made again byte for byte.
std::string Today() {
    std::time_t now = std::time(nullptr);
    bool utc = false;
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr) {
        if (const std::optional<std::uint64_t> seconds = ParseDigits(epoch, kLatestEpoch)) {
            now = static_cast<std::time_t>(*seconds);
            utc = true;
        }
    }
    std::array<char, 16> date{};
    std::tm parts{};
    const std::tm* local = utc ? ::gmtime_r(&now, &parts) : ::localtime_r(&now, &parts);
    if (local == nullptr || std::strftime(date.data(), date.size(), "%Y-%m-%d", local) == 0) {
        return "unknown";
    }
    return date.data();
}

// As people order names: case and accents set aside ("ann, Bob, Émile"), then the exact name;
// the stable sort keeps equal names in serial order.
bool NameOrder(const ReportEntry& a, const ReportEntry& b) {
    const std::string key_a = console::SortKey(a.name);
    const std::string key_b = console::SortKey(b.name);
    if (key_a != key_b) return key_a < key_b;
    return a.name < b.name;
}

std::vector<ReportEntry> Entries(SortOrder order) {
    std::vector<ReportEntry> entries;
    for (int16_t i = 0; i < theStudents.m_nMaxStudents; ++i) {
        const CStudent& student = theStudents.m_studList[static_cast<std::size_t>(i)];
        entries.push_back(
            {static_cast<std::size_t>(i) + 1, console::TerminalSafe(NameOf(student)), &student, 1});
    }
    for (ReportEntry& entry : entries) {
        entry.rank = 1 + static_cast<std::size_t>(std::count_if(
                             entries.begin(), entries.end(), [&](const ReportEntry& other) {
                                 return other.student->total > entry.student->total;
                             }));
    }
    // Stable sorts over the serial order, so equal keys stay in serial order.
    if (order == SortOrder::kTotal) {
        std::stable_sort(
            entries.begin(), entries.end(),
            [](const ReportEntry& a, const ReportEntry& b) { return a.rank < b.rank; });
    } else if (order == SortOrder::kName) {
        std::stable_sort(entries.begin(), entries.end(), NameOrder);
    }
    return entries;
}

// Ten bands of equal width from the lowest to the highest total; with fewer than two distinct
// totals, none. Worked in integers: band i holds the totals t with
// floor((t - lowest) * 10 / span) == i, the highest total in the last band.
std::vector<TotalsBand> Bands(const std::vector<ReportEntry>& entries, int16_t lowest,
                              int16_t highest) {
    const int64_t span = int64_t{highest} - lowest;
    if (span <= 0) return {};
    const auto bands = static_cast<int64_t>(kHistogramBands);
    std::vector<TotalsBand> result(kHistogramBands);
    for (int64_t i = 0; i < bands; ++i) {
        TotalsBand& band = result[static_cast<std::size_t>(i)];
        band.lowest = lowest + (i * span + bands - 1) / bands;
        band.highest = i + 1 == bands ? highest : lowest + ((i + 1) * span + bands - 1) / bands - 1;
    }
    for (const ReportEntry& entry : entries) {
        const int64_t i =
            std::min((entry.student->total - int64_t{lowest}) * bands / span, bands - 1);
        ++result[static_cast<std::size_t>(i)].count;
    }
    return result;
}

}  // namespace

int64_t RatioInTenths(int64_t numerator, std::size_t denominator) {
    const auto n = static_cast<int64_t>(denominator);
    return (std::llabs(numerator) * 20 + n) / (2 * n) * (numerator < 0 ? -1 : 1);
}

std::string Tenths(int64_t tenths) {
    return (tenths < 0 ? "-" : "") + std::to_string(std::llabs(tenths) / 10) + "." +
           std::to_string(std::llabs(tenths) % 10);
}

std::string Percentage(std::size_t part, std::size_t whole) {
    return Tenths(RatioInTenths(static_cast<int64_t>(part) * 100, whole)) + "%";
}

std::string DefaultTitle(std::string_view data_file) {
    std::string_view name = data_file.substr(data_file.find_last_of('/') + 1);
    if (name.size() > 4 && name.ends_with(".bin")) name.remove_suffix(4);
    return std::string(name);
}

std::vector<ReportEntry> StudentsInOrder(SortOrder order) {
    return Entries(order);
}

ReportFigures WorkOutFigures(const CommandLine& line) {
    ReportFigures figures;
    const std::string data_file = theStudents.DataPath();
    figures.title =
        console::TerminalSafe(line.title.empty() ? DefaultTitle(data_file) : line.title);
    figures.date = Today();
    figures.data_file = console::TerminalSafe(data_file);
    figures.entries = Entries(line.sort);
    figures.pass_mark = line.pass_mark;
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        figures.subjects[m].name = line.subjects ? console::TerminalSafe((*line.subjects)[m])
                                                 : "Sub" + std::to_string(m + 1);
    }
    if (figures.entries.empty()) return figures;

    const std::size_t count = figures.entries.size();
    int64_t totals = 0;
    figures.lowest_total = INT16_MAX;
    figures.highest_total = INT16_MIN;
    for (const ReportEntry& entry : figures.entries) {
        const int16_t total = entry.student->total;
        totals += total;
        figures.lowest_total = std::min(figures.lowest_total, total);
        figures.highest_total = std::max(figures.highest_total, total);
        bool passed_all = true;
        for (std::size_t m = 0; m < kSubjectCount; ++m) {
            const bool passed = line.pass_mark && entry.student->marks[m] >= *line.pass_mark;
            figures.subjects[m].passed += passed ? 1 : 0;
            passed_all = passed_all && passed;
        }
        figures.passed_all += passed_all ? 1 : 0;
    }
    figures.mean_total_tenths = RatioInTenths(totals, count);
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        SubjectFigures& subject = figures.subjects[m];
        int64_t sum = 0;
        subject.lowest = INT16_MAX;
        subject.highest = INT16_MIN;
        for (const ReportEntry& entry : figures.entries) {
            const int16_t mark = entry.student->marks[m];
            sum += mark;
            subject.lowest = std::min(subject.lowest, mark);
            subject.highest = std::max(subject.highest, mark);
        }
        subject.mean_tenths = RatioInTenths(sum, count);
    }
    figures.bands = Bands(figures.entries, figures.lowest_total, figures.highest_total);
    return figures;
}

}  // namespace cli
