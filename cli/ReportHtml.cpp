// The report as one self-contained HTML5 page: inline CSS and SVG, no script, no file, font or
// request from elsewhere, so that it opens offline and from an email. Every text from the data
// file or the command line is escaped, after the list's own filter has made it safe to show.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Report.h"

namespace cli {

namespace {

// Printed, the ranked table holds this many rows on the first page and kPrintedPageRows on each
// page after it. Rows have a fixed height in print, and these fit A4 and Letter alike with the
// margins below. The subject figures and the totals' bands take the room of kFiguresRows rows,
// and the grades one more for each and for their heading: they follow the table on its last
// page when that page has the room left, else they take a page of their own, so that a small
// class prints on one page.
constexpr std::size_t kFirstPrintedPageRows = 30;
constexpr std::size_t kPrintedPageRows = 36;
constexpr std::size_t kFiguresRows = 20;
constexpr std::size_t kGradesHeadingRows = 4;

// A subject's strip of marks, in SVG user units, drawn at its own size so that its labels keep
// theirs: the scale runs from kStripMargin to kStripWidth - kStripMargin, the marks stand on the
// line at kStripLine, the labels of the scale under it.
constexpr int64_t kStripWidth = 240;
constexpr int64_t kStripHeight = 36;
constexpr int64_t kStripMargin = 24;  // room for half of a label such as "-32800" at either end
constexpr int64_t kStripLine = 12;
constexpr int64_t kLabelGap = 36;  // between the middles of two labels of the scale
// Every strip's scale covers at least the marks 0 to 100, and widens to a multiple of
// kScaleStep beyond them when a mark lies outside.
constexpr int64_t kScaleStep = 50;

constexpr std::string_view kStyle = R"css(
:root { color-scheme: light; }
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 62rem; padding: 1rem; background: #fff; color: #1a1a1a;
       font: 15px/1.45 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; }
h1 { font-size: 1.7rem; margin: 0 0 .2rem; overflow-wrap: anywhere; }
h2 { font-size: 1.2rem; margin: 1.5rem 0 .5rem; }
.about { margin: 0 0 .6rem; color: #444; }
.facts { display: flex; flex-wrap: wrap; gap: .2rem 1.5rem; margin: 0 0 1rem; padding: 0; }
.facts div { display: flex; gap: .4rem; }
.facts dt { font-weight: bold; }
.facts dd { margin: 0; overflow-wrap: anywhere; }
/* A table wider than the window scrolls, with a shadow at each edge that has more beyond it:
   the white covers scroll with the table and hide the shadows at its ends. */
.scroll { overflow-x: auto;
          background: linear-gradient(to right, #fff 50%, rgb(255 255 255 / 0)) left / 2rem 100%,
                      linear-gradient(to left, #fff 50%, rgb(255 255 255 / 0)) right / 2rem 100%,
                      radial-gradient(farthest-side at 0 50%, rgb(0 0 0 / .3), rgb(0 0 0 / 0))
                        left / .9rem 100%,
                      radial-gradient(farthest-side at 100% 50%, rgb(0 0 0 / .3), rgb(0 0 0 / 0))
                        right / .9rem 100%;
          background-repeat: no-repeat; background-attachment: local, local, scroll, scroll; }
table { border-collapse: collapse; width: 100%; }
th, td { padding: .2rem .45rem; border-bottom: 1px solid #c8ccd2; text-align: right;
         white-space: nowrap; }
thead th { background: rgb(31 95 168 / .1); border-bottom: 2px solid #6b7786;
           white-space: normal; }
.name, th[scope="row"] { text-align: left; }
td.name { white-space: normal; overflow-wrap: break-word; min-width: 9rem; }
tbody tr:nth-child(even) { background: rgb(31 95 168 / .04); }
svg { display: block; }
svg text { font: 12px "DejaVu Sans", Arial, sans-serif; fill: #1a1a1a; }
.strip .line, .strip .tick { stroke: #6b7786; stroke-width: 1; }
.mark { stroke: #1f5fa8; stroke-width: 2; stroke-opacity: .6; }
.mean { stroke: #b3261e; stroke-width: 3; }
td.strip { padding: .1rem .45rem; }
.legend { display: flex; flex-wrap: wrap; gap: .2rem 1.2rem; margin: 0 0 .5rem; }
.legend span { display: flex; align-items: center; gap: .4rem; }
.mean-total { font-weight: bold; }
.bands { max-width: 40rem; }
.grades table { width: auto; min-width: 14rem; }
.bands td.bar { width: 100%; padding: .2rem .45rem; }
.bands svg { width: 100%; }
rect.bar { fill: #1f5fa8; }
/* Out of sight, but read out by a screen reader. */
.hidden { position: absolute; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%);
          white-space: nowrap; }
@media screen and (max-width: 40rem) {
  body { padding: .5rem; font-size: 13px; }
  th, td { padding: .15rem .3rem; }
  .facts { display: block; }
}
/* Below 600 px a student is a card: the rank, the name and the total on its first line, the
   serial number and the five marks under them, each with its column's name. A subject is one
   too, its strip across the card's width. */
@media screen and (max-width: 599.98px) {
  .cards thead { position: absolute; width: 1px; height: 1px; overflow: hidden;
                 clip-path: inset(50%); }
  .cards, .cards table, .cards tbody { display: block; background: none; }
  .cards tbody tr { margin: 0 0 .4rem; padding: .3rem .5rem; border: 1px solid #c8ccd2;
                    border-radius: .3rem; }
  .cards td, .cards th { border: 0; padding: .05rem 0; text-align: left; white-space: normal;
                         min-width: 0; }
  .cards td[data-label]::before { content: attr(data-label) " "; color: #4d5663; }
  .ranked tbody tr { display: grid; grid-template-columns: repeat(6, minmax(0, 1fr));
                     column-gap: .5rem; }
  .ranked td { grid-column: span 2; overflow-wrap: anywhere; }
  .ranked td.rank { grid-row: 1; grid-column: 1; font-weight: bold; }
  .ranked td.rank::after { content: "."; }
  .ranked td.name { grid-row: 1; grid-column: 2 / 5; font-weight: bold; }
  .ranked td.total { grid-row: 1; grid-column: 5 / 7; text-align: right; font-weight: bold; }
  .figures .cards tr { display: flex; flex-wrap: wrap; column-gap: 1rem; }
  .figures .cards th { flex: 0 0 100%; }
  .figures .cards td:empty { display: none; }
  .figures .cards td.strip { flex: 0 0 100%; padding: .2rem 0 0; }
}
@media print {
  @page { margin: 12mm; }
  body { max-width: none; padding: 0; font-size: 9pt; line-height: 1.2; }
  h1 { font-size: 16pt; }
  h2 { font-size: 12pt; margin: 0 0 2mm; }
  .about, .facts { margin-bottom: 2mm; }
  .scroll { overflow: visible; background: none; }
  .ranked table { table-layout: fixed; }
  .ranked th, .ranked td { height: 6mm; padding: 0 1.2mm; }
  .ranked td.name { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  .ranked .name { width: 62mm; }
  .figures th, .figures td { padding: 0 1.2mm; }
  .figures h2 { margin-top: 3mm; }
  .legend, .mean-total { margin: 1mm 0; }
  .bands td { height: 4.5mm; }
  .bands svg { height: 3mm; }
  thead { display: table-header-group; }
  tr { break-inside: avoid; }
  .new-page { break-before: page; }
  .figures { break-inside: avoid; }
  tbody tr:nth-child(even), thead th { print-color-adjust: exact; }
}
)css";

// `text` with the five characters that mean something in HTML written as references.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Cell(std::string_view tag, const std::string& text, std::string_view attributes = {}) {
    std::string cell = "<" + std::string(tag);
    if (!attributes.empty()) cell += " " + std::string(attributes);
    return cell + ">" + text + "</" + std::string(tag) + ">";
}

std::string Attribute(std::string_view name, int64_t value) {
    return std::string(name) + "=\"" + std::to_string(value) + "\"";
}

std::string Fact(std::string_view term, const std::string& text, std::string_view classes = {}) {
    return "<div><dt>" + std::string(term) + "</dt>" +
           Cell("dd", text, classes.empty() ? "" : "class=\"" + std::string(classes) + "\"") +
           "</div>";
}

// The school, the teacher and the date, and the data file's name where it is the title.
std::string HeadingFacts(const ReportFigures& figures) {
    std::string facts;
    if (!figures.school.empty()) facts += Fact("School", Escaped(figures.school), "school");
    if (!figures.teacher.empty()) facts += Fact("Teacher", Escaped(figures.teacher), "teacher");
    facts += Fact("Date", Escaped(figures.date));
    if (!figures.titled) facts += Fact("Data file", Escaped(figures.data_file));
    return facts;
}

void AppendHeader(std::string& out, const ReportFigures& figures) {
    out += "<header>\n<h1>" + Escaped(figures.title) + "</h1>\n";
    out += "<p class=\"about\">Student Scoredex Report</p>\n<dl class=\"facts\">";
    out += HeadingFacts(figures);
    out +=
        Fact("Students", std::to_string(figures.entries.size()), "students") + "</dl>\n</header>\n";
}

// "4 of 5": the subjects passed.
std::string PassedOf(std::size_t passed) {
    return std::to_string(passed) + " of " + std::to_string(kSubjectCount);
}

// A cell that shows the name of its column before it on a card.
std::string LabelledCell(const std::string& text, const std::string& label,
                         std::string_view classes = {}) {
    std::string attributes = "data-label=\"" + label + "\"";
    if (!classes.empty()) attributes = "class=\"" + std::string(classes) + "\" " + attributes;
    return Cell("td", text, attributes);
}

// The rows of the ranked table that start a printed page.
bool StartsAPrintedPage(std::size_t row) {
    return row >= kFirstPrintedPageRows && (row - kFirstPrintedPageRows) % kPrintedPageRows == 0;
}

// Whether the subject figures and the bands follow the table on its last printed page of
// `rows`, there being room left for them there.
bool FiguresShareALastPage(const ReportFigures& figures) {
    const std::size_t rows = figures.entries.size();
    const std::size_t room =
        kFiguresRows + (figures.grades.empty() ? 0
                                               : kGradesHeadingRows + figures.grades.size() +
                                                     (figures.ungraded > 0 ? 1 : 0));
    const std::size_t on_first = std::min(rows, kFirstPrintedPageRows);
    if (rows == on_first) return on_first + room <= kFirstPrintedPageRows;
    const std::size_t after_first = rows - kFirstPrintedPageRows;
    const std::size_t on_last = (after_first - 1) % kPrintedPageRows + 1;
    return on_last + room <= kPrintedPageRows;
}

void AppendRankedTable(std::string& out, const ReportFigures& figures) {
    out += "<section class=\"ranked\">\n<h2>Students</h2>\n<div class=\"scroll cards\"><table>\n";
    out += "<thead><tr><th>Rank</th><th>SNo</th><th class=\"name\">Name</th>";
    for (const SubjectFigures& subject : figures.subjects) out += Cell("th", Escaped(subject.name));
    out += "<th>Total</th><th>Average</th>";
    if (figures.pass_mark) out += "<th>Passed</th>";
    if (!figures.grades.empty()) out += "<th>Grade</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < figures.entries.size(); ++i) {
        const ReportEntry& entry = figures.entries[i];
        // The rows that start a printed page, so that the page count is known beforehand.
        out += StartsAPrintedPage(i) ? "<tr class=\"new-page\">" : "<tr>";
        out += Cell("td", std::to_string(entry.rank), "class=\"rank\"") +
               LabelledCell(std::to_string(entry.serial), "SNo") +
               Cell("td", Escaped(entry.name), "class=\"name\"");
        for (std::size_t m = 0; m < kSubjectCount; ++m) {
            out += LabelledCell(std::to_string(entry.student->marks[m]),
                                Escaped(figures.subjects[m].name));
        }
        out += LabelledCell(std::to_string(entry.student->total), "Total", "total") +
               LabelledCell(Tenths(entry.average_tenths), "Average");
        if (figures.pass_mark) out += LabelledCell(PassedOf(entry.passed), "Passed");
        if (!figures.grades.empty()) out += LabelledCell(GradeOf(figures, entry), "Grade");
        out += "</tr>\n";
    }
    out += "</tbody>\n</table></div>\n</section>\n";
}

// The marks every strip shows: 0 to 100, widened to a multiple of kScaleStep that takes in the
// lowest and the highest mark of any subject.
struct Scale {
    int64_t lowest = 0;
    int64_t highest = 100;
};

Scale StripScale(const ReportFigures& figures) {
    Scale scale;
    for (const SubjectFigures& subject : figures.subjects) {
        scale.lowest = std::min<int64_t>(scale.lowest, subject.lowest);
        scale.highest = std::max<int64_t>(scale.highest, subject.highest);
    }
    // Rounded away from the marks: down for the lowest (never above 0), up for the highest.
    scale.lowest = -((-scale.lowest + kScaleStep - 1) / kScaleStep) * kScaleStep;
    scale.highest = (scale.highest + kScaleStep - 1) / kScaleStep * kScaleStep;
    return scale;
}

// x on a strip for `tenths` of a mark, in tenths of a unit.
int64_t StripX(const Scale& scale, int64_t tenths) {
    const int64_t span = (scale.highest - scale.lowest) * 10;
    return kStripMargin * 10 +
           (tenths - scale.lowest * 10) * (kStripWidth - 2 * kStripMargin) * 10 / span;
}

std::string Line(std::string_view css_class, const std::string& x1, int64_t y1,
                 const std::string& x2, int64_t y2) {
    return "<line class=\"" + std::string(css_class) + "\" x1=\"" + x1 + "\" " +
           Attribute("y1", y1) + " x2=\"" + x2 + "\" " + Attribute("y2", y2) + "/>";
}

// The scale under a strip: a tick at 0, 50 and 100, and at its ends when it is wider; each
// labelled where its label keeps clear of those before it, 0 and 100 first.
std::string ScaleTicks(const Scale& scale) {
    std::vector<int64_t> marks = {0, 100, 50};
    if (scale.lowest != 0) marks.push_back(scale.lowest);
    if (scale.highest != 100) marks.push_back(scale.highest);
    std::string svg;
    std::vector<int64_t> labelled;  // x in tenths
    for (const int64_t mark : marks) {
        const int64_t x = StripX(scale, mark * 10);
        svg += Line("tick", Tenths(x), kStripLine + 7, Tenths(x), kStripLine + 10);
        const bool clear = std::all_of(labelled.begin(), labelled.end(), [&](int64_t other) {
            return std::llabs(other - x) >= kLabelGap * 10;
        });
        if (!clear) continue;
        labelled.push_back(x);
        svg += "<text class=\"scale\" x=\"" + Tenths(x) + "\" " + Attribute("y", kStripHeight - 4) +
               " text-anchor=\"middle\">" + std::to_string(mark) + "</text>";
    }
    return svg;
}

// Every mark of the subject as a tick on the class's one scale, the mean as a red line across.
std::string Strip(const ReportFigures& figures, const Scale& scale, std::size_t m) {
    const SubjectFigures& subject = figures.subjects[m];
    std::string svg = "<svg class=\"strip\" " + Attribute("width", kStripWidth) + " " +
                      Attribute("height", kStripHeight) + " viewBox=\"0 0 " +
                      std::to_string(kStripWidth) + " " + std::to_string(kStripHeight) +
                      "\" role=\"img\" aria-label=\"" + Escaped(subject.name) + ": marks from " +
                      std::to_string(subject.lowest) + " to " + std::to_string(subject.highest) +
                      ", mean " + Tenths(subject.mean_tenths) + ", on a scale from " +
                      std::to_string(scale.lowest) + " to " + std::to_string(scale.highest) + "\">";
    svg += Line("line", Tenths(StripX(scale, scale.lowest * 10)), kStripLine,
                Tenths(StripX(scale, scale.highest * 10)), kStripLine);
    svg += ScaleTicks(scale);
    for (const ReportEntry& entry : figures.entries) {
        const std::string x = Tenths(StripX(scale, int64_t{entry.student->marks[m]} * 10));
        svg += Line("mark", x, kStripLine - 7, x, kStripLine + 7);
    }
    const std::string mean = Tenths(StripX(scale, subject.mean_tenths));
    svg += Line("mean", mean, kStripLine - 11, mean, kStripLine + 11);
    return svg + "</svg>";
}

// What the strips' lines stand for, each beside a piece of strip that shows it, and their scale.
std::string Legend(const Scale& scale) {
    const auto key = [](std::string_view css_class) {
        return "<svg class=\"key\" width=\"12\" height=\"22\" viewBox=\"0 0 12 22\" "
               "aria-hidden=\"true\">" +
               Line(css_class, "6", 0, "6", 22) + "</svg>";
    };
    return "<p class=\"legend\"><span>" + key("mean") + "the subject&#39;s mean</span><span>" +
           key("mark") + "one student&#39;s mark</span><span>one scale for every subject, " +
           std::to_string(scale.lowest) + " to " + std::to_string(scale.highest) + "</span></p>\n";
}

// The subjects' figures, then the class's mean total; the section goes on with the histogram.
void AppendFigures(std::string& out, const ReportFigures& figures) {
    const std::size_t count = figures.entries.size();
    const std::string at_least =
        figures.pass_mark ? "At least " + std::to_string(*figures.pass_mark) : "";
    const auto passed = [&](std::size_t n) {
        return LabelledCell(std::to_string(n) + " (" + Percentage(n, count) + ")", at_least,
                            "passed");
    };
    const Scale scale = StripScale(figures);
    out += FiguresShareALastPage(figures) ? "<section class=\"figures\">\n"
                                          : "<section class=\"figures new-page\">\n";
    if (figures.pass_mark) {
        out += "<p class=\"passed-all\">passed all five: " + std::to_string(figures.passed_all) +
               " of " + std::to_string(count) + "</p>\n";
    }
    out += "<h2>Subjects</h2>\n" + Legend(scale) + "<div class=\"scroll cards\"><table>\n";
    out +=
        "<thead><tr><th class=\"name\">Subject</th><th>Mean</th><th>Median</th><th>Lowest</th>"
        "<th>Highest</th>";
    if (figures.pass_mark) out += Cell("th", at_least);
    out += "<th class=\"name\">Marks</th></tr></thead>\n<tbody>\n";
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        const SubjectFigures& subject = figures.subjects[m];
        out += "<tr>" + Cell("th", Escaped(subject.name), "scope=\"row\"") +
               LabelledCell(Tenths(subject.mean_tenths), "Mean") +
               LabelledCell(Tenths(subject.median_tenths), "Median") +
               LabelledCell(std::to_string(subject.lowest), "Lowest") +
               LabelledCell(std::to_string(subject.highest), "Highest");
        if (figures.pass_mark) out += passed(subject.passed);
        out += Cell("td", Strip(figures, scale, m), "class=\"strip\"") + "</tr>\n";
    }
    if (figures.pass_mark) {
        out += "<tr>" + Cell("th", "All five", "scope=\"row\"") +
               "<td></td><td></td><td></td><td></td>" + passed(figures.passed_all) +
               "<td></td></tr>\n";
    }
    out += "</tbody>\n</table></div>\n";
    out +=
        "<p class=\"mean-total\">Class mean total: " + Tenths(figures.mean_total_tenths) + "</p>\n";
}

// How many students each grade has, the highest first, and how many have none.
void AppendGrades(std::string& out, const ReportFigures& figures) {
    if (figures.grades.empty()) return;
    out +=
        "<div class=\"grades\">\n<h2>Grades by average</h2>\n<table>\n<thead><tr>"
        "<th class=\"name\">Grade</th><th>From</th><th>Students</th></tr></thead>\n<tbody>\n";
    for (const GradeFigures& grade : figures.grades) {
        out += "<tr>" + Cell("th", Escaped(grade.label), "scope=\"row\"") +
               Cell("td", std::to_string(grade.bound)) +
               Cell("td", std::to_string(grade.count), "class=\"count\"") + "</tr>\n";
    }
    if (figures.ungraded > 0) {
        out += "<tr><th scope=\"row\">-</th><td>below " +
               std::to_string(figures.grades.back().bound) + "</td>" +
               Cell("td", std::to_string(figures.ungraded), "class=\"count\"") + "</tr>\n";
    }
    out += "</tbody>\n</table>\n</div>\n";
}

// The ten bands as rows, each with its range, its count and a bar as long as the count, the
// band with the most students across the whole column.
void AppendHistogram(std::string& out, const ReportFigures& figures) {
    out += "<div class=\"histogram\">\n<h2>Totals in ten bands</h2>\n";
    if (figures.bands.empty()) {
        out += "<p>None, as every total is " + std::to_string(figures.lowest_total) + ".</p>\n";
        out += "</div>\n";
        return;
    }
    std::size_t most = 0;
    for (const TotalsBand& band : figures.bands) most = std::max(most, band.count);
    out +=
        "<table class=\"bands\">\n<thead><tr><th>From</th><th>To</th><th>Students</th>"
        "<th class=\"name\"><span class=\"hidden\">Bar</span></th></tr></thead>\n<tbody>\n";
    for (const TotalsBand& band : figures.bands) {
        // A band that holds no whole total (the totals span fewer than ten) has no range.
        const bool whole = band.lowest <= band.highest;
        const std::string range =
            whole ? std::to_string(band.lowest) + " to " + std::to_string(band.highest) : "none";
        // In tenths of a percent of the column: a class holds at most 100 students, so a band
        // of one is never shorter than 1%.
        const int64_t length = RatioInTenths(static_cast<int64_t>(band.count) * 100, most);
        out += "<tr>" + Cell("td", whole ? std::to_string(band.lowest) : "-") +
               Cell("td", whole ? std::to_string(band.highest) : "-") +
               Cell("td", std::to_string(band.count), "class=\"count\"") +
               "<td class=\"bar\"><svg width=\"100%\" height=\"14\" aria-hidden=\"true\">"
               "<rect class=\"bar\" width=\"" +
               Tenths(length) + "%\" height=\"100%\" " +
               Attribute("data-count", static_cast<int64_t>(band.count)) + "><title>" + range +
               ": " + std::to_string(band.count) + "</title></rect></svg></td></tr>\n";
    }
    out += "</tbody>\n</table>\n</div>\n";
}

}  // namespace

std::string ReportHtml(const ReportFigures& figures) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<title>" + Escaped(figures.title) + "</title>\n<style>" + std::string(kStyle) +
           "</style>\n</head>\n<body>\n";
    AppendHeader(out, figures);
    out += "<main>\n";
    if (figures.entries.empty()) {
        out += "<p>No records.</p>\n";
    } else {
        AppendRankedTable(out, figures);
        AppendFigures(out, figures);
        AppendGrades(out, figures);
        AppendHistogram(out, figures);
        out += "</section>\n";
    }
    return out + "</main>\n</body>\n</html>\n";
}

namespace {

// A card's bar, in SVG user units stretched to the card's width: the class's range of marks
// from 0 to kBarWidth, the mark's bar from the range's start and the mean a line across it.
constexpr int64_t kBarWidth = 1000;
constexpr int64_t kBarHeight = 16;

constexpr std::string_view kCardStyle = R"css(
:root { color-scheme: light; }
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 48rem; padding: 1rem; background: #fff; color: #1a1a1a;
       font: 15px/1.45 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; }
.card { margin: 0 0 2rem; padding: 0 0 1rem; border-bottom: 2px solid #6b7786; }
.card:last-child { border-bottom: 0; }
h1 { font-size: 1.4rem; margin: 0 0 .2rem; overflow-wrap: anywhere; }
h2 { font-size: 1.3rem; margin: .8rem 0 .3rem; overflow-wrap: anywhere; }
h3 { font-size: 1rem; margin: 1rem 0 .3rem; }
.facts, .standing { display: flex; flex-wrap: wrap; gap: .2rem 1.5rem; margin: 0 0 .6rem;
                    padding: 0; }
.facts div, .standing div { display: flex; gap: .4rem; min-width: 0; }
dt { font-weight: bold; }
dd { margin: 0; overflow-wrap: anywhere; }
table { border-collapse: collapse; width: 100%; }
th, td { padding: .2rem .45rem; text-align: right; }
thead th { background: rgb(31 95 168 / .1); border-bottom: 2px solid #6b7786; }
th[scope="row"], thead th.name { text-align: left; overflow-wrap: anywhere; }
tbody td { white-space: nowrap; }
tr.bar td { padding: 0 .45rem .35rem; border-bottom: 1px solid #c8ccd2; }
svg { display: block; width: 100%; height: 16px; }
.range { fill: #e3e7ec; }
rect.mark { fill: #1f5fa8; }
.mean { stroke: #b3261e; stroke-width: 3; }
.legend { margin: .4rem 0 0; color: #444; }
.comment { min-height: 8rem; border: 1px solid #c8ccd2; border-radius: .3rem; }
@media screen and (max-width: 40rem) {
  body { padding: .5rem; font-size: 13px; }
  th, td { padding: .15rem .25rem; }
  .facts, .standing { gap: .1rem 1rem; }
}
@media print {
  @page { margin: 15mm; }
  body { max-width: none; padding: 0; font-size: 11pt; }
  .card { margin: 0; padding: 0; border: 0; break-after: page; break-inside: avoid; }
  .card:last-child { break-after: auto; }
  .comment { min-height: 45mm; }
  thead th, svg { print-color-adjust: exact; }
}
)css";

// The student's mark as a bar on the class's range, the class's mean a red line across it.
std::string MarkBar(const ReportFigures& figures, const ReportEntry& entry, std::size_t m) {
    const int64_t lowest = figures.range_lowest;
    const int64_t span = std::max<int64_t>(1, int64_t{figures.range_highest} - lowest);
    // x in tenths of a unit for `tenths` of a mark, held to the range's ends.
    const auto x = [&](int64_t tenths) {
        const int64_t held = std::clamp<int64_t>(tenths, lowest * 10, (lowest + span) * 10);
        return (held - lowest * 10) * kBarWidth / span;
    };
    const SubjectFigures& subject = figures.subjects[m];
    const int16_t mark = entry.student->marks[m];
    const std::string mean = Tenths(x(subject.mean_tenths));
    return "<svg viewBox=\"0 0 " + std::to_string(kBarWidth) + " " + std::to_string(kBarHeight) +
           "\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"" + Escaped(subject.name) +
           ": " + std::to_string(mark) + " on a range from " +
           std::to_string(figures.range_lowest) + " to " + std::to_string(figures.range_highest) +
           ", the class&#39;s mean " + Tenths(subject.mean_tenths) + "\"><rect class=\"range\" " +
           Attribute("width", kBarWidth) + " " + Attribute("height", kBarHeight) +
           "/><rect class=\"mark\" y=\"3\" width=\"" + Tenths(x(int64_t{mark} * 10)) + "\" " +
           Attribute("height", kBarHeight - 6) + "/><line class=\"mean\" x1=\"" + mean +
           "\" y1=\"0\" x2=\"" + mean + "\" " + Attribute("y2", kBarHeight) +
           " vector-effect=\"non-scaling-stroke\"/></svg>";
}

void AppendCard(std::string& out, const ReportFigures& figures, const ReportEntry& entry) {
    const std::string of_class = " of " + std::to_string(figures.students);
    out += "<article class=\"card\">\n<header><h1>" + Escaped(figures.title) + "</h1>\n" +
           "<dl class=\"facts\">" + HeadingFacts(figures) + "</dl></header>\n";
    out += "<h2 class=\"student\">" + Escaped(entry.name) + "</h2>\n<dl class=\"standing\">";
    out += Fact("Rank", std::to_string(entry.rank) + of_class) +
           Fact("Total", std::to_string(entry.student->total)) +
           Fact("Average", Tenths(entry.average_tenths));
    if (!figures.grades.empty()) out += Fact("Grade", Escaped(GradeOf(figures, entry)));
    if (figures.pass_mark) out += Fact("Passed", PassedOf(entry.passed));
    out +=
        "</dl>\n<table>\n<thead><tr><th class=\"name\">Subject</th><th>Mark</th>"
        "<th>Class mean</th><th>Rank</th>";
    if (figures.pass_mark) out += "<th>Result</th>";
    out += "</tr></thead>\n<tbody>\n";
    const std::string columns = figures.pass_mark ? "5" : "4";
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        const int16_t mark = entry.student->marks[m];
        out += "<tr>" + Cell("th", Escaped(figures.subjects[m].name), "scope=\"row\"") +
               Cell("td", std::to_string(mark), "class=\"mark\"") +
               Cell("td", Tenths(figures.subjects[m].mean_tenths)) +
               Cell("td", std::to_string(entry.subject_ranks[m]) + of_class);
        if (figures.pass_mark) out += Cell("td", mark >= *figures.pass_mark ? "pass" : "fail");
        out += "</tr>\n<tr class=\"bar\"><td colspan=\"" + columns + "\">" +
               MarkBar(figures, entry, m) + "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n<p class=\"legend\">Each bar runs from " +
           std::to_string(figures.range_lowest) + " to " + std::to_string(figures.range_highest) +
           "; the red line is the class&#39;s mean.";
    if (figures.pass_mark) out += " Pass mark: " + std::to_string(*figures.pass_mark) + ".";
    out += "</p>\n<h3>Teacher&#39;s comment</h3>\n<div class=\"comment\"></div>\n</article>\n";
}

}  // namespace

std::string CardsHtml(const ReportFigures& figures) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<title>" + Escaped(figures.title) + "</title>\n<style>" + std::string(kCardStyle) +
           "</style>\n</head>\n<body>\n<main>\n";
    if (figures.students == 0) out += "<p>No records.</p>\n";
    for (const ReportEntry& entry : figures.entries) AppendCard(out, figures, entry);
    return out + "</main>\n</body>\n</html>\n";
}

}  // namespace cli
