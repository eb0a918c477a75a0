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
    std::size_t serial = 0;  // from 1
    std::string name;        // as the list shows it
    const CStudent* student = nullptr;
    std::size_t rank = 1;        // by total: 1 + how many have a higher one
    int64_t average_tenths = 0;  // the mean of the five marks in tenths, as RatioInTenths rounds
    std::size_t passed = 0;      // subjects with at least the pass mark
    // The grade the average reaches, an index into the figures' grades; none below them all.
    std::optional<std::size_t> grade;
    // In each subject: 1 + how many have a higher mark.
    std::array<std::size_t, kSubjectCount> subject_ranks{};
};

struct SubjectFigures {
    std::string name;           // as given, made safe to show; Sub1 to Sub5 by default
    int64_t mean_tenths = 0;    // the mean in tenths, rounded half away from zero
    int64_t median_tenths = 0;  // the middle mark, or the mean of the two middle ones, in tenths
    int16_t lowest = 0;
    int16_t highest = 0;
    std::size_t passed = 0;  // marks of at least the pass mark
};

// A grade with the number of students whose average reaches it and no grade above it.
struct GradeFigures {
    std::string label;
    int16_t bound = 0;
    std::size_t count = 0;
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
    bool titled = false;    // the title is the class's own, not the data file's name
    std::string school;     // made safe to show; empty: none
    std::string teacher;    // made safe to show; empty: none
    std::string date;       // YYYY-MM-DD, today
    std::string data_file;  // made safe to show
    // Every student in the order asked for; or, for cards, only the students asked for.
    std::vector<ReportEntry> entries;
    std::size_t students = 0;  // in the class
    std::array<SubjectFigures, kSubjectCount> subjects;
    int64_t mean_total_tenths = 0;
    std::optional<int16_t> pass_mark;
    std::size_t passed_all = 0;        // students with at least the pass mark in every subject
    std::vector<GradeFigures> grades;  // highest bound first; empty: the class has none
    std::size_t ungraded = 0;          // students whose average is below every bound
    // The range of marks the class's bars are drawn on.
    int16_t range_lowest = 0;
    int16_t range_highest = 100;
    std::size_t width = 80;  // the text report's widest line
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
// Keeps of `entries` the students that `students` name, each a serial number or a name (exactly
// one record, as store/Names.h matches names), in the order they stand. False, each name that
// chooses none or more than one said with the serial numbers it matches, when one does not.
bool KeepChosenStudents(const std::vector<std::string>& students,
                        std::vector<ReportEntry>& entries);

// The text report, lines of at most figures.width columns; with `page_length`, pages of that
// many lines with form feeds between them.
std::string ReportText(const ReportFigures& figures, std::size_t page_length);
// The report as one self-contained HTML page.
std::string ReportHtml(const ReportFigures& figures);
// A card for each of figures.entries, as text with a form feed between two cards.
std::string CardsText(const ReportFigures& figures);
// The cards as one self-contained HTML page, each card one printed page.
std::string CardsHtml(const ReportFigures& figures);

// Tenths as a decimal with one digit after the point: 833 is "83.3", -5 is "-0.5".
std::string Tenths(int64_t tenths);
// numerator / denominator in tenths, rounded half away from zero, in integers so that the
// printed figure never depends on floating point.
int64_t RatioInTenths(int64_t numerator, std::size_t denominator);
// The grade's label of `entry`, or "-" for none.
std::string GradeOf(const ReportFigures& figures, const ReportEntry& entry);
// The share of `part` in `whole` as a percentage with one decimal: "66.7%".
std::string Percentage(std::size_t part, std::size_t whole);
// The report's default title: the data file's name without its directory and ".bin".
std::string DefaultTitle(std::string_view data_file);

}  // namespace cli
