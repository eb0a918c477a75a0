// The report as plain text for a printer: at most 80 columns, and pages of a given length when
// asked, each with the title, the table's column headings where the table goes on, and its
// number at the foot.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/Report.h"
#include "console/Utf8.h"

namespace cli {

namespace {

constexpr std::size_t kPageWidth = 80;
constexpr std::size_t kNameColumns = 29;     // what is left of 80 beside the numbers
constexpr std::size_t kNumberWidth = 6;      // "-32768"
constexpr std::size_t kSubjectColumns = 15;  // a subject's name in its figures
constexpr std::size_t kBarColumns = 40;      // the longest bar of the histogram
constexpr std::size_t kFootLines = 2;        // a blank line and the page number

using Lines = std::vector<std::string>;

// `text` cut to `width` columns and padded to fill them.
std::string LeftAligned(std::string_view text, std::size_t width) {
    std::string cell = console::CutToWidth(text, width);
    cell.append(width - console::DisplayWidth(cell), ' ');
    return cell;
}

// `text` cut to `width` columns, padded in front to fill them.
std::string RightAligned(std::string_view text, std::size_t width) {
    const std::string cut = console::CutToWidth(text, width);
    return std::string(width - console::DisplayWidth(cut), ' ') + cut;
}

std::string Number(int64_t n, std::size_t width) {
    return RightAligned(std::to_string(n), width);
}

Lines FrontLines(const ReportFigures& figures) {
    const std::string file_label = "Data file: ";
    return {console::CutToWidth(figures.title, kPageWidth),
            "Student Scoredex Report",
            "Date: " + figures.date,
            file_label + console::CutToWidth(figures.data_file, kPageWidth - file_label.size()),
            "Students: " + std::to_string(figures.entries.size()),
            ""};
}

Lines ColumnHeadings(const ReportFigures& figures) {
    std::string names = "Rank SNo " + LeftAligned("Name", kNameColumns);
    std::string rule = "---- --- " + std::string(kNameColumns, '-');
    for (const SubjectFigures& subject : figures.subjects)
        names += " " + RightAligned(subject.name, kNumberWidth);
    names += " " + RightAligned("Total", kNumberWidth);
    for (std::size_t i = 0; i <= kSubjectCount; ++i) rule += " " + std::string(kNumberWidth, '-');
    return {names, rule};
}

std::string Row(const ReportEntry& entry) {
    std::string row = Number(static_cast<int64_t>(entry.rank), 4) + " " +
                      Number(static_cast<int64_t>(entry.serial), 3) + " " +
                      LeftAligned(entry.name, kNameColumns);
    for (const int16_t mark : entry.student->marks) row += " " + Number(mark, kNumberWidth);
    row += " " + Number(entry.student->total, kNumberWidth);
    return row;
}

// Each subject's mean, lowest and highest mark, and with a pass mark who reached it; then the
// class's mean total.
Lines SubjectLines(const ReportFigures& figures) {
    const std::size_t count = figures.entries.size();
    const auto passed = [&](std::size_t n) {
        return "  " + Number(static_cast<int64_t>(n), 9) + RightAligned(Percentage(n, count), 8);
    };
    std::string heading = LeftAligned("Subject", kSubjectColumns) + RightAligned("Mean", 8) +
                          RightAligned("Lowest", 8) + RightAligned("Highest", 9);
    if (figures.pass_mark)
        heading += "  " + RightAligned("At least " + std::to_string(*figures.pass_mark), 17);
    Lines lines = {heading};
    for (const SubjectFigures& subject : figures.subjects) {
        std::string line = LeftAligned(subject.name, kSubjectColumns) +
                           RightAligned(Tenths(subject.mean_tenths), 8) +
                           Number(subject.lowest, 8) + Number(subject.highest, 9);
        if (figures.pass_mark) line += passed(subject.passed);
        lines.push_back(line);
    }
    if (figures.pass_mark) {
        lines.push_back(LeftAligned("All five", kSubjectColumns + 25) + passed(figures.passed_all));
    }
    lines.push_back("");
    lines.push_back("Class mean total: " + Tenths(figures.mean_total_tenths));
    return lines;
}

// The totals in ten bands, each with its range, its count and a bar of up to kBarColumns.
Lines HistogramLines(const ReportFigures& figures) {
    if (figures.bands.empty()) {
        return {"Totals in ten bands: none, as every total is " +
                std::to_string(figures.lowest_total) + "."};
    }
    std::size_t most = 0;
    for (const TotalsBand& band : figures.bands) most = std::max(most, band.count);
    Lines lines = {"Totals in ten bands",
                   RightAligned("From", 6) + RightAligned("To", 8) + RightAligned("Count", 7)};
    for (const TotalsBand& band : figures.bands) {
        // A band that holds no whole total (the totals span fewer than ten) has no range.
        const bool whole = band.lowest <= band.highest;
        std::string line = whole ? Number(band.lowest, 6) + Number(band.highest, 8)
                                 : RightAligned("-", 6) + RightAligned("-", 8);
        line += Number(static_cast<int64_t>(band.count), 7);
        if (band.count > 0) {
            // Rounded, and never so short that a student disappears.
            const std::size_t bar =
                std::max<std::size_t>(1, (band.count * kBarColumns + most / 2) / most);
            line += "  " + std::string(bar, '#');
        }
        lines.push_back(line);
    }
    return lines;
}

std::string Joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The lines in pages of `page_length`: the title (the whole front on the first page), the
// column headings on each page the table goes on to, no figures block split when a page can
// hold it whole, and the page number at the foot.
std::string Paginated(const ReportFigures& figures, const Lines& rows,
                      const std::vector<Lines>& blocks, std::size_t page_length) {
    const Lines front = FrontLines(figures);
    const Lines headings = ColumnHeadings(figures);
    std::vector<Lines> pages;
    std::size_t header_lines = 0;  // of the page being filled: the title or the whole front
    const auto new_page = [&] {
        pages.push_back(pages.empty() ? front : Lines{front[0], ""});
        header_lines = pages.back().size();
    };
    const auto room = [&] { return page_length - kFootLines - pages.back().size(); };
    new_page();
    for (std::size_t next = 0; next < rows.size();) {
        if (room() < headings.size() + 1) new_page();
        pages.back().insert(pages.back().end(), headings.begin(), headings.end());
        while (next < rows.size() && room() > 0) pages.back().push_back(rows[next++]);
        if (next < rows.size()) new_page();
    }
    for (const Lines& block : blocks) {
        // A blank line parts a block from what stands above it on the page.
        std::size_t blank = pages.back().back().empty() ? 0 : 1;
        if (room() < blank + block.size() && pages.back().size() > header_lines) {
            new_page();
            blank = 0;
        }
        if (blank != 0) pages.back().emplace_back();
        for (const std::string& line : block) {
            if (room() == 0) new_page();
            pages.back().push_back(line);
        }
    }
    std::string text;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        Lines& page = pages[k];
        page.resize(page_length - kFootLines);
        const std::string number =
            "Page " + std::to_string(k + 1) + " of " + std::to_string(pages.size());
        page.push_back("");
        page.push_back(std::string((kPageWidth - number.size()) / 2, ' ') + number);
        if (k > 0) text += '\f';
        text += Joined(page);
    }
    return text;
}

}  // namespace

std::string ReportText(const ReportFigures& figures, std::size_t page_length) {
    Lines rows;
    std::vector<Lines> blocks;
    if (figures.entries.empty()) {
        blocks.push_back({"No records."});
    } else {
        for (const ReportEntry& entry : figures.entries) rows.push_back(Row(entry));
        blocks.push_back(SubjectLines(figures));
        blocks.push_back(HistogramLines(figures));
    }
    if (page_length != 0) return Paginated(figures, rows, blocks, page_length);

    Lines lines = FrontLines(figures);
    if (!rows.empty()) {
        const Lines headings = ColumnHeadings(figures);
        lines.insert(lines.end(), headings.begin(), headings.end());
        lines.insert(lines.end(), rows.begin(), rows.end());
        lines.push_back("");
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (b > 0) lines.push_back("");
        lines.insert(lines.end(), blocks[b].begin(), blocks[b].end());
    }
    return Joined(lines);
}

}  // namespace cli
