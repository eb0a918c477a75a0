#include "cli/Report.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>

#include "base/Decimal.h"
#include "cli/Commands.h"
#include "console/Collation.h"
#include "console/SafeText.h"
#include "console/Utf8.h"
#include "store/Students.h"

namespace cli {

namespace {

// Today's date; or, as reproducible builds have it, the UTC day of SOURCE_DATE_EPOCH (seconds
// since 1970) when that is set to a number, so that a report can be made again byte for byte.
std::string Today() {
    std::time_t now = std::time(nullptr);
    bool utc = false;
    if (const std::optional<std::int64_t> epoch = SourceDateEpoch()) {
        now = static_cast<std::time_t>(*epoch);
        utc = true;
    }
    std::array<char, 16> date{};
    std::tm parts{};
    const std::tm* local = utc ? ::gmtime_r(&now, &parts) : ::localtime_r(&now, &parts);
    if (local == nullptr || std::strftime(date.data(), date.size(), "%Y-%m-%d", local) == 0) {
        return "unknown";
    }
    return date.data();
}

// The last word of a name and the words before it: "Mary Jane Watts" is "Watts" and "Mary
// Jane". A name of one word is its own surname.
std::pair<std::string_view, std::string_view> SurnameAndRest(std::string_view name) {
    const std::size_t end = name.find_last_not_of(' ');
    if (end == std::string_view::npos) return {name, {}};
    name = name.substr(0, end + 1);
    const std::size_t space = name.find_last_of(' ');
    if (space == std::string_view::npos) return {name, {}};
    const std::string_view rest = name.substr(0, space);
    return {name.substr(space + 1), rest.substr(0, rest.find_last_not_of(' ') + 1)};
}

// The keys a name is ordered by, first to last: by name, the name as the locale collates it;
// by surname, the surname and then the rest. The exact name follows, then the serial number.
std::vector<std::string> NameKeys(const console::Collation& collation, std::string_view name,
                                  SortOrder order) {
    if (order == SortOrder::kSurname) {
        const auto [surname, rest] = SurnameAndRest(name);
        return {collation.Key(surname), collation.Key(rest), std::string(name)};
    }
    return {collation.Key(name), std::string(name)};
}

std::vector<ReportEntry> Entries(SortOrder order) {
    std::vector<ReportEntry> entries;
    for (int16_t i = 0; i < theStudents.m_nMaxStudents; ++i) {
        const CStudent& student = theStudents.m_studList[static_cast<std::size_t>(i)];
        ReportEntry entry;
        entry.serial = static_cast<std::size_t>(i) + 1;
        entry.name = console::TerminalSafe(NameOf(student));
        entry.student = &student;
        entries.push_back(std::move(entry));
    }
    for (ReportEntry& entry : entries) {
        entry.rank = 1 + static_cast<std::size_t>(std::count_if(
                             entries.begin(), entries.end(), [&](const ReportEntry& other) {
                                 return other.student->total > entry.student->total;
                             }));
        for (std::size_t m = 0; m < kSubjectCount; ++m) {
            entry.subject_ranks[m] =
                1 + static_cast<std::size_t>(std::count_if(
                        entries.begin(), entries.end(), [&](const ReportEntry& other) {
                            return other.student->marks[m] > entry.student->marks[m];
                        }));
        }
    }
    // Stable sorts over the serial order, so equal keys stay in serial order.
    if (order == SortOrder::kTotal) {
        std::stable_sort(
            entries.begin(), entries.end(),
            [](const ReportEntry& a, const ReportEntry& b) { return a.rank < b.rank; });
    } else if (order == SortOrder::kName || order == SortOrder::kSurname) {
        const console::Collation collation = console::Collation::FromEnvironment();
        std::vector<std::pair<std::vector<std::string>, ReportEntry>> keyed;
        keyed.reserve(entries.size());
        for (ReportEntry& entry : entries) {
            keyed.emplace_back(NameKeys(collation, entry.name, order), std::move(entry));
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].second);
    }
    return entries;
}

// The median of `marks` in tenths: the middle one, or the mean of the two middle ones.
int64_t MedianTenths(std::vector<int16_t> marks) {
    std::sort(marks.begin(), marks.end());
    const std::size_t middle = marks.size() / 2;
    if (marks.size() % 2 == 1) return int64_t{marks[middle]} * 10;
    return (int64_t{marks[middle - 1]} + marks[middle]) * 5;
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
    const int64_t rounded = (std::llabs(numerator) * 20 + n) / (2 * n);  // half away from zero
    return numerator < 0 ? -rounded : rounded;
}

std::string Tenths(int64_t tenths) {
    return (tenths < 0 ? "-" : "") + std::to_string(std::llabs(tenths) / 10) + "." +
           std::to_string(std::llabs(tenths) % 10);
}

std::string GradeOf(const ReportFigures& figures, const ReportEntry& entry) {
    return entry.grade ? figures.grades[*entry.grade].label : "-";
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
    figures.titled = !line.title.empty();
    figures.title =
        console::TerminalSafe(line.title.empty() ? DefaultTitle(data_file) : line.title);
    figures.school = console::TerminalSafe(line.school);
    figures.teacher = console::TerminalSafe(line.teacher);
    figures.date = Today();
    figures.data_file = console::TerminalSafe(data_file);
    figures.entries = Entries(line.sort);
    figures.students = figures.entries.size();
    figures.pass_mark = line.pass_mark;
    figures.width = line.width;
    const MarkRange range = line.range.value_or(MarkRange{});
    figures.range_lowest = range.low;
    figures.range_highest = range.high;
    for (const Grade& grade : line.grades) figures.grades.push_back({grade.label, grade.bound, 0});
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        figures.subjects[m].name = line.subjects ? console::TerminalSafe((*line.subjects)[m])
                                                 : "Sub" + std::to_string(m + 1);
    }
    if (figures.entries.empty()) return figures;

    const std::size_t count = figures.entries.size();
    int64_t totals = 0;
    figures.lowest_total = INT16_MAX;
    figures.highest_total = INT16_MIN;
    for (ReportEntry& entry : figures.entries) {
        const int16_t total = entry.student->total;
        totals += total;
        figures.lowest_total = std::min(figures.lowest_total, total);
        figures.highest_total = std::max(figures.highest_total, total);
        int64_t sum = 0;  // of the five marks, which the stored total may have wrapped
        for (std::size_t m = 0; m < kSubjectCount; ++m) {
            const int16_t mark = entry.student->marks[m];
            sum += mark;
            const bool passed = line.pass_mark && mark >= *line.pass_mark;
            figures.subjects[m].passed += passed ? 1 : 0;
            entry.passed += passed ? 1 : 0;
        }
        if (line.pass_mark && entry.passed == kSubjectCount) ++figures.passed_all;
        entry.average_tenths = RatioInTenths(sum, kSubjectCount);
        for (std::size_t g = 0; g < figures.grades.size(); ++g) {
            if (entry.average_tenths >= int64_t{figures.grades[g].bound} * 10) {
                entry.grade = g;
                ++figures.grades[g].count;
                break;
            }
        }
        if (!figures.grades.empty() && !entry.grade) ++figures.ungraded;
    }
    figures.mean_total_tenths = RatioInTenths(totals, count);
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        SubjectFigures& subject = figures.subjects[m];
        int64_t sum = 0;
        subject.lowest = INT16_MAX;
        subject.highest = INT16_MIN;
        std::vector<int16_t> marks;
        for (const ReportEntry& entry : figures.entries) {
            const int16_t mark = entry.student->marks[m];
            sum += mark;
            marks.push_back(mark);
            subject.lowest = std::min(subject.lowest, mark);
            subject.highest = std::max(subject.highest, mark);
        }
        subject.mean_tenths = RatioInTenths(sum, count);
        subject.median_tenths = MedianTenths(std::move(marks));
    }
    figures.bands = Bands(figures.entries, figures.lowest_total, figures.highest_total);
    return figures;
}

}  // namespace cli
