// The report of a class: its figures, worked out once (ReportFigures.cpp), and the two forms
// they are written in, plain text for a printer (ReportText.cpp) and a web page (ReportHtml.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "store/Student.h"

namespace cli {

inline constexpr std::size_t kHistogramBands = 10;

struct ReportEntry {
    std::size_t serial;  // from 1
    std::string name;    // as the list shows it
    const CStudent* student;
    std::size_t rank;  // by total: 1 + how many have a higher one
};

struct SubjectFigures {
    std::string name;         // as given, made safe to show; Sub1 to Sub5 by default
    int64_t mean_tenths = 0;  // the mean in tenths, rounded half away from zero
    int16_t lowest = 0;
    int16_t highest = 0;
    std::size_t passed = 0;  // marks of at least the pass mark
};

// One tenth of the span from the lowest to the highest total. A total belongs to the band its
// distance from the lowest falls in, the highest to the last band.
struct TotalsBand {
    int64_t lowest = 0;   // the smallest whole total the band can hold
    int64_t highest = 0;  // the largest; below `lowest` when it can hold none
    std::size_t count = 0;
};

struct ReportFigures {
    std::string title;      // made safe to show
    std::string date;       // YYYY-MM-DD, today
    std::string data_file;  // made safe to show
    std::vector<ReportEntry> entries;
    std::array<SubjectFigures, kSubjectCount> subjects;
    int64_t mean_total_tenths = 0;
    std::optional<int16_t> pass_mark;
    std::size_t passed_all = 0;  // students with at least the pass mark in every subject
    int16_t lowest_total = 0;
    int16_t highest_total = 0;
    // kHistogramBands bands; none when there are fewer than two distinct totals.
    std::vector<TotalsBand> bands;
};

// The students of theStudents in `order`, as the report ranks and lists them: by total (equal
// totals share a rank), by name as people sort names, or by serial number; equal keys stay in
// serial order.
std::vector<ReportEntry> StudentsInOrder(SortOrder order);
// The figures of theStudents as the command line asks for them.
ReportFigures WorkOutFigures(const CommandLine& line);

// The text report, lines of at most 80 columns; with `page_length`, pages of that many lines
// with form feeds between them.
std::string ReportText(const ReportFigures& figures, std::size_t page_length);
// The report as one self-contained HTML page.
std::string ReportHtml(const ReportFigures& figures);

// Tenths as a decimal with one digit after the point: 833 is "83.3", -5 is "-0.5".
std::string Tenths(int64_t tenths);
// numerator / denominator in tenths, rounded half away from zero, in integers so that the
// printed figure never depends on floating point.
int64_t RatioInTenths(int64_t numerator, std::size_t denominator);
// The share of `part` in `whole` as a percentage with one decimal: "66.7%".
std::string Percentage(std::size_t part, std::size_t whole);
// The report's default title: the data file's name without its directory and ".bin".
std::string DefaultTitle(std::string_view data_file);

}  // namespace cli
