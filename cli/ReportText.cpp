// The report as plain text for a printer: at most --width columns (80 by default), and pages of
// a given length when asked, each with the title, the table's column headings where the table
// goes on, and its number at the foot; and the cards, one student to a page.
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Report.h"
#include "console/Utf8.h"

namespace cli {

namespace {

constexpr std::size_t kLeastMarkColumns = 3;  // "100", and room for a short subject name
constexpr std::size_t kLeastNameColumns = 4;  // "Name"
// A subject's column widens to its whole name only while the students' names keep this many.
constexpr std::size_t kNameColumnsKept = 20;
constexpr std::size_t kBarColumns = 40;   // the longest bar of the histogram
constexpr std::size_t kFootLines = 2;     // a blank line and the page number
constexpr std::size_t kCommentLines = 4;  // on a card, for the teacher's comment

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

// `text` in lines of at most `width` columns, each line after the first indented by `indent`.
Lines Wrapped(std::string_view text, std::size_t width, std::size_t indent) {
    Lines lines;
    std::string rest(text);
    for (;;) {
        const std::string prefix(lines.empty() ? 0 : indent, ' ');
        std::string line = console::CutToWidth(rest, width - prefix.size());
        // A character wider than the whole line goes on a line of its own.
        if (line.empty()) line = console::CutToWidth(rest, console::DisplayWidth(rest));
        rest.erase(0, line.size());
        // Between words where the line has a space to break at, past the first line's label.
        if (const std::size_t space = line.rfind(' '); !rest.empty() && rest.front() != ' ' &&
                                                       space != std::string::npos &&
                                                       space > (lines.empty() ? indent : 0)) {
            rest.insert(0, line.substr(space + 1));
            line.resize(space);
        }
        if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        lines.push_back(prefix + line);
        if (rest.empty()) return lines;
    }
}

// "4 of 5": the subjects passed.
std::string PassedOf(std::size_t passed) {
    return std::to_string(passed) + " of " + std::to_string(kSubjectCount);
}

// The widths of the table's columns, and the heading over each subject: its whole name where the
// page is wide enough, else a short one that the key above the table spells out.
struct Layout {
    std::size_t name_columns = kLeastNameColumns;
    std::array<std::size_t, kSubjectCount> subject_columns{};
    std::array<std::string, kSubjectCount> headings;
    std::size_t total_columns = 0;
    std::size_t average_columns = 0;
    Lines key;  // "Sci = Science", each short heading's whole name
};

std::size_t WidestNumber(const ReportFigures& figures, std::size_t least,
                         const std::function<std::string(const ReportEntry&)>& shown) {
    std::size_t widest = least;
    for (const ReportEntry& entry : figures.entries) {
        widest = std::max(widest, console::DisplayWidth(shown(entry)));
    }
    return widest;
}

Layout TableLayout(const ReportFigures& figures) {
    Layout layout;
    layout.total_columns = WidestNumber(
        figures, 5, [](const ReportEntry& entry) { return std::to_string(entry.student->total); });
    layout.average_columns = WidestNumber(
        figures, 7, [](const ReportEntry& entry) { return Tenths(entry.average_tenths); });
    std::size_t used = 4 + 1 + 3 + 1 + 1 + layout.total_columns + 1 + layout.average_columns;
    if (figures.pass_mark) used += 1 + PassedOf(kSubjectCount).size();
    if (!figures.grades.empty()) used += 1 + std::string_view("Grade").size();
    std::array<std::size_t, kSubjectCount> whole{};
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        layout.subject_columns[m] = WidestNumber(
            figures, kLeastMarkColumns,
            [m](const ReportEntry& entry) { return std::to_string(entry.student->marks[m]); });
        whole[m] = console::DisplayWidth(figures.subjects[m].name);
        used += 1 + layout.subject_columns[m];
    }
    std::size_t longest_name = kLeastNameColumns;
    for (const ReportEntry& entry : figures.entries) {
        longest_name = std::max(longest_name, console::DisplayWidth(entry.name));
    }
    const std::size_t kept = std::min(kNameColumnsKept, longest_name);
    // The subjects that need the fewest more columns widen first, while the names keep theirs.
    std::array<std::size_t, kSubjectCount> order{};
    for (std::size_t m = 0; m < kSubjectCount; ++m) order[m] = m;
    const auto more = [&](std::size_t m) {
        return whole[m] > layout.subject_columns[m] ? whole[m] - layout.subject_columns[m] : 0;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return more(a) < more(b); });
    for (const std::size_t m : order) {
        if (used + more(m) + kept > figures.width) break;
        used += more(m);
        layout.subject_columns[m] += more(m);
    }
    layout.name_columns = std::min(figures.width - std::min(figures.width, used), longest_name);
    layout.name_columns = std::max(layout.name_columns, kLeastNameColumns);
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        layout.headings[m] =
            console::CutToWidth(figures.subjects[m].name, layout.subject_columns[m]);
    }
    // A short heading that another subject's would be mistaken for is its number.
    std::array<bool, kSubjectCount> alike{};
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        if (layout.headings[m] == figures.subjects[m].name) continue;
        alike[m] =
            layout.headings[m].empty() ||
            std::count(layout.headings.begin(), layout.headings.end(), layout.headings[m]) > 1 ||
            std::any_of(
                figures.subjects.begin(), figures.subjects.end(),
                [&](const SubjectFigures& subject) { return subject.name == layout.headings[m]; });
    }
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        if (alike[m]) layout.headings[m] = "S" + std::to_string(m + 1);
    }
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        if (layout.headings[m] == figures.subjects[m].name) continue;
        const std::string line = layout.headings[m] + " = " + figures.subjects[m].name;
        const Lines wrapped = Wrapped(line, figures.width, layout.headings[m].size() + 3);
        layout.key.insert(layout.key.end(), wrapped.begin(), wrapped.end());
    }
    return layout;
}

// The heading of the report and of each card: the title, the school, the teacher and the date;
// the data file's name where it is the title.
Lines HeadingLines(const ReportFigures& figures, bool cards) {
    const std::size_t width = figures.width;
    Lines lines = {console::CutToWidth(figures.title, width)};
    if (!cards) lines.emplace_back("Student Scoredex Report");
    const auto labelled = [&](const std::string& label, const std::string& text) {
        const Lines wrapped = Wrapped(label + text, width, label.size());
        lines.insert(lines.end(), wrapped.begin(), wrapped.end());
    };
    if (!figures.school.empty()) labelled("School: ", figures.school);
    if (!figures.teacher.empty()) labelled("Teacher: ", figures.teacher);
    lines.push_back("Date: " + figures.date);
    if (!figures.titled) {
        const std::string file_label = "Data file: ";
        lines.push_back(file_label +
                        console::CutToWidth(figures.data_file, width - file_label.size()));
    }
    return lines;
}

Lines FrontLines(const ReportFigures& figures) {
    Lines lines = HeadingLines(figures, false);
    lines.push_back("Students: " + std::to_string(figures.entries.size()));
    lines.emplace_back();
    return lines;
}

Lines ColumnHeadings(const ReportFigures& figures, const Layout& layout) {
    std::string names = "Rank SNo " + LeftAligned("Name", layout.name_columns);
    std::string rule = "---- --- " + std::string(layout.name_columns, '-');
    const auto column = [&](std::string_view heading, std::size_t width) {
        names += " " + RightAligned(heading, width);
        rule += " " + std::string(width, '-');
    };
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        column(layout.headings[m], layout.subject_columns[m]);
    }
    column("Total", layout.total_columns);
    column("Average", layout.average_columns);
    if (figures.pass_mark) column("Passed", PassedOf(kSubjectCount).size());
    if (!figures.grades.empty()) column("Grade", std::string_view("Grade").size());
    Lines lines = layout.key;
    lines.push_back(names);
    lines.push_back(rule);
    return lines;
}

std::string Row(const ReportFigures& figures, const Layout& layout, const ReportEntry& entry) {
    std::string row = Number(static_cast<int64_t>(entry.rank), 4) + " " +
                      Number(static_cast<int64_t>(entry.serial), 3) + " " +
                      LeftAligned(entry.name, layout.name_columns);
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        row += " " + Number(entry.student->marks[m], layout.subject_columns[m]);
    }
    row += " " + Number(entry.student->total, layout.total_columns);
    row += " " + RightAligned(Tenths(entry.average_tenths), layout.average_columns);
    if (figures.pass_mark) row += " " + PassedOf(entry.passed);
    if (!figures.grades.empty()) {
        row += " " + RightAligned(GradeOf(figures, entry), std::string_view("Grade").size());
    }
    return row;
}

// Lines of a table whose first column names a subject: `name` in `columns` before `rest`, or,
// when it is wider, whole on lines of its own above `rest`.
Lines NamedLine(std::string_view name, std::size_t columns, const std::string& rest,
                std::size_t width) {
    if (console::DisplayWidth(name) <= columns) return {LeftAligned(name, columns) + rest};
    Lines lines = Wrapped(name, width, 2);
    lines.push_back(std::string(columns, ' ') + rest);
    return lines;
}

// The columns the subjects' names take in a table of `width` whose other columns take `rest`:
// as many as the longest name needs, if the page has them.
std::size_t SubjectColumns(const ReportFigures& figures, std::size_t rest, std::size_t least) {
    std::size_t columns = least;
    for (const SubjectFigures& subject : figures.subjects) {
        columns = std::max(columns, console::DisplayWidth(subject.name) + 2);
    }
    return std::min(columns, figures.width - rest);
}

// Each subject's mean, median, lowest and highest mark, and with a pass mark who reached it;
// then the class's mean total.
Lines SubjectLines(const ReportFigures& figures) {
    const std::size_t count = figures.entries.size();
    const auto passed = [&](std::size_t n) {
        return "  " + Number(static_cast<int64_t>(n), 9) + RightAligned(Percentage(n, count), 8);
    };
    const std::size_t numbers = 8 + 8 + 8 + 9 + (figures.pass_mark ? 2 + 17 : 0);
    const std::size_t columns = SubjectColumns(figures, numbers, 15);
    std::string heading = LeftAligned("Subject", columns) + RightAligned("Mean", 8) +
                          RightAligned("Median", 8) + RightAligned("Lowest", 8) +
                          RightAligned("Highest", 9);
    if (figures.pass_mark)
        heading += "  " + RightAligned("At least " + std::to_string(*figures.pass_mark), 17);
    Lines lines = {heading};
    for (const SubjectFigures& subject : figures.subjects) {
        std::string line = RightAligned(Tenths(subject.mean_tenths), 8) +
                           RightAligned(Tenths(subject.median_tenths), 8) +
                           Number(subject.lowest, 8) + Number(subject.highest, 9);
        if (figures.pass_mark) line += passed(subject.passed);
        const Lines named = NamedLine(subject.name, columns, line, figures.width);
        lines.insert(lines.end(), named.begin(), named.end());
    }
    if (figures.pass_mark) {
        lines.push_back(LeftAligned("All five", columns + 33) + passed(figures.passed_all));
    }
    lines.push_back("");
    lines.push_back("Class mean total: " + Tenths(figures.mean_total_tenths));
    return lines;
}

// How many students each grade has, the highest first, and how many have none.
Lines GradeLines(const ReportFigures& figures) {
    Lines lines = {"Grades by average", LeftAligned("Grade", 6) + RightAligned("From", 8) +
                                            RightAligned("Students", 10)};
    for (const GradeFigures& grade : figures.grades) {
        lines.push_back(LeftAligned(grade.label, 6) + Number(grade.bound, 8) +
                        Number(static_cast<int64_t>(grade.count), 10));
    }
    if (figures.ungraded > 0) {
        lines.push_back(LeftAligned("-", 6) + RightAligned("", 8) +
                        Number(static_cast<int64_t>(figures.ungraded), 10));
    }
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
std::string Paginated(const ReportFigures& figures, const Lines& headings, const Lines& rows,
                      const std::vector<Lines>& blocks, std::size_t page_length) {
    const Lines front = FrontLines(figures);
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
        page.push_back(std::string((figures.width - number.size()) / 2, ' ') + number);
        if (k > 0) text += '\f';
        text += Joined(page);
    }
    return text;
}

}  // namespace

std::string ReportText(const ReportFigures& figures, std::size_t page_length) {
    Lines headings;
    Lines rows;
    std::vector<Lines> blocks;
    if (figures.entries.empty()) {
        blocks.push_back({"No records."});
    } else {
        const Layout layout = TableLayout(figures);
        headings = ColumnHeadings(figures, layout);
        for (const ReportEntry& entry : figures.entries)
            rows.push_back(Row(figures, layout, entry));
        if (figures.pass_mark) {
            blocks.push_back({"passed all five: " + std::to_string(figures.passed_all) + " of " +
                              std::to_string(figures.entries.size())});
        }
        blocks.push_back(SubjectLines(figures));
        if (!figures.grades.empty()) blocks.push_back(GradeLines(figures));
        blocks.push_back(HistogramLines(figures));
    }
    if (page_length != 0) return Paginated(figures, headings, rows, blocks, page_length);

    Lines lines = FrontLines(figures);
    if (!rows.empty()) {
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

namespace {

// One student's card: the heading, the student's standing in the class, each subject's mark
// beside the class's mean and the student's rank in it, and room for the teacher's comment.
Lines Card(const ReportFigures& figures, const ReportEntry& entry) {
    const std::string of_class = " of " + std::to_string(figures.students);
    Lines lines = HeadingLines(figures, true);
    lines.emplace_back();
    const Lines name = Wrapped(entry.name, figures.width, 2);
    lines.insert(lines.end(), name.begin(), name.end());
    std::string standing = "Rank " + std::to_string(entry.rank) + of_class + "   Total " +
                           std::to_string(entry.student->total) + "   Average " +
                           Tenths(entry.average_tenths);
    if (!figures.grades.empty()) standing += "   Grade " + GradeOf(figures, entry);
    if (figures.pass_mark) standing += "   Passed " + PassedOf(entry.passed);
    const Lines wrapped = Wrapped(standing, figures.width, 0);
    lines.insert(lines.end(), wrapped.begin(), wrapped.end());
    lines.emplace_back();

    const std::size_t rank_columns = std::max<std::size_t>(9, 4 + of_class.size() + 1);
    const std::size_t numbers = 8 + 12 + rank_columns + (figures.pass_mark ? 8 : 0);
    const std::size_t columns = SubjectColumns(figures, numbers, 9);
    std::string heading = LeftAligned("Subject", columns) + RightAligned("Mark", 8) +
                          RightAligned("Class mean", 12) + RightAligned("Rank", rank_columns);
    if (figures.pass_mark) heading += RightAligned("Result", 8);
    lines.push_back(heading);
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        const int16_t mark = entry.student->marks[m];
        std::string line =
            Number(mark, 8) + RightAligned(Tenths(figures.subjects[m].mean_tenths), 12) +
            RightAligned(std::to_string(entry.subject_ranks[m]) + of_class, rank_columns);
        if (figures.pass_mark)
            line += RightAligned(mark >= *figures.pass_mark ? "pass" : "fail", 8);
        const Lines named = NamedLine(figures.subjects[m].name, columns, line, figures.width);
        lines.insert(lines.end(), named.begin(), named.end());
    }
    if (figures.pass_mark) {
        lines.emplace_back();
        lines.push_back("Pass mark: " + std::to_string(*figures.pass_mark));
    }
    lines.emplace_back();
    lines.emplace_back("Teacher's comment:");
    lines.insert(lines.end(), kCommentLines, "");
    return lines;
}

}  // namespace

std::string CardsText(const ReportFigures& figures) {
    if (figures.students == 0) return "No records.\n";
    std::string text;
    for (const ReportEntry& entry : figures.entries) {
        if (!text.empty()) text += '\f';
        text += Joined(Card(figures, entry));
    }
    return text;
}

}  // namespace cli
