// The report as one self-contained HTML5 page: inline CSS and SVG, no script, no file, font or
// request from elsewhere, so that it opens offline and from an email. Every text from the data
// file or the command line is escaped, after the list's own filter has made it safe to show.
#include <algorithm>
#include <string>
#include <string_view>

#include "cli/Report.h"

namespace cli {

namespace {

// Printed, the ranked table holds this many rows on the first page and kPrintedPageRows on each
// page after it; the subject figures and the chart then take a page of their own. Rows have a
// fixed height in print, and these fit A4 and Letter alike with the margins below.
constexpr std::size_t kFirstPrintedPageRows = 30;
constexpr std::size_t kPrintedPageRows = 36;

// The histogram's drawing, in SVG user units.
constexpr int64_t kChartWidth = 600;
constexpr int64_t kChartHeight = 250;
constexpr int64_t kChartLeft = 10;
constexpr int64_t kBaseline = 200;    // the bars stand on it
constexpr int64_t kTallestBar = 160;  // the band with the most students
constexpr int64_t kBandWidth = 58;    // (600 - 2 * 10) / 10
constexpr int64_t kBarWidth = 46;
// A subject's strip of marks.
constexpr int64_t kStripWidth = 200;
constexpr int64_t kStripHeight = 24;
constexpr int64_t kStripMargin = 8;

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
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; }
th, td { padding: .2rem .45rem; border-bottom: 1px solid #c8ccd2; text-align: right;
         white-space: nowrap; }
thead th { background: #e8edf3; border-bottom: 2px solid #6b7786; }
.name, th[scope="row"] { text-align: left; }
td.name { white-space: normal; overflow-wrap: break-word; min-width: 9rem; }
tbody tr:nth-child(even) { background: #f6f8fa; }
svg { display: block; max-width: 100%; height: auto; }
svg.strip { max-width: none; }
svg text { font: 12px "DejaVu Sans", Arial, sans-serif; fill: #1a1a1a; }
.chart { width: 100%; max-width: 40rem; }
.bar { fill: #1f5fa8; }
.axis { stroke: #1a1a1a; stroke-width: 1; }
.strip .line { stroke: #9aa4b1; stroke-width: 1; }
.strip .mark { stroke: #1f5fa8; stroke-width: 2; stroke-opacity: .6; }
.strip .mean { stroke: #b3261e; stroke-width: 3; }
td.strip { padding: .1rem .45rem; }
.mean-total { font-weight: bold; }
@media (max-width: 40rem) {
  body { padding: .5rem; font-size: 13px; }
  th, td { padding: .15rem .3rem; }
  .facts { display: block; }
}
@media print {
  @page { margin: 14mm 12mm; }
  body { max-width: none; padding: 0; font-size: 9pt; line-height: 1.2; }
  h1 { font-size: 16pt; }
  h2 { font-size: 12pt; margin: 0 0 3mm; }
  .scroll { overflow: visible; }
  .ranked table { table-layout: fixed; }
  .ranked th, .ranked td { height: 6mm; padding: 0 1.2mm; }
  .ranked td.name { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  .ranked .col-name { width: 62mm; }
  thead { display: table-header-group; }
  tr { break-inside: avoid; }
  tr.new-page { break-before: page; }
  .figures { break-before: page; }
  .histogram { break-inside: avoid; }
  tbody tr:nth-child(even) { background: #f6f8fa; print-color-adjust: exact; }
  thead th { print-color-adjust: exact; }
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

void AppendHeader(std::string& out, const ReportFigures& figures) {
    out += "<header>\n<h1>" + Escaped(figures.title) + "</h1>\n";
    out += "<p class=\"about\">Student Scoredex Report</p>\n<dl class=\"facts\">";
    out += "<div><dt>Date</dt><dd>" + Escaped(figures.date) + "</dd></div>";
    out += "<div><dt>Data file</dt><dd>" + Escaped(figures.data_file) + "</dd></div>";
    out += "<div><dt>Students</dt><dd class=\"students\">" +
           std::to_string(figures.entries.size()) + "</dd></div></dl>\n</header>\n";
}

void AppendRankedTable(std::string& out, const ReportFigures& figures) {
    out += "<section class=\"ranked\">\n<h2>Students</h2>\n<div class=\"scroll\"><table>\n";
    out += "<thead><tr><th>Rank</th><th>SNo</th><th class=\"name col-name\">Name</th>";
    for (const SubjectFigures& subject : figures.subjects) out += Cell("th", Escaped(subject.name));
    out += "<th>Total</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < figures.entries.size(); ++i) {
        const ReportEntry& entry = figures.entries[i];
        // The rows that start a printed page, so that the page count is known beforehand.
        const bool new_page =
            i >= kFirstPrintedPageRows && (i - kFirstPrintedPageRows) % kPrintedPageRows == 0;
        out += new_page ? "<tr class=\"new-page\">" : "<tr>";
        out += Cell("td", std::to_string(entry.rank)) + Cell("td", std::to_string(entry.serial)) +
               Cell("td", Escaped(entry.name), "class=\"name\"");
        for (const int16_t mark : entry.student->marks) out += Cell("td", std::to_string(mark));
        out += Cell("td", std::to_string(entry.student->total)) + "</tr>\n";
    }
    out += "</tbody>\n</table></div>\n</section>\n";
}

// x in the strip of `subject` for `value` in tenths of a mark, in tenths of a unit.
int64_t StripX(const SubjectFigures& subject, int64_t tenths) {
    const int64_t span = (int64_t{subject.highest} - subject.lowest) * 10;
    if (span == 0) return kStripWidth * 10 / 2;
    return kStripMargin * 10 +
           (tenths - int64_t{subject.lowest} * 10) * (kStripWidth - 2 * kStripMargin) * 10 / span;
}

// Every mark of the subject as a tick between the lowest and the highest, the mean as a red
// line across.
std::string Strip(const ReportFigures& figures, std::size_t m) {
    const SubjectFigures& subject = figures.subjects[m];
    std::string svg = "<svg class=\"strip\" width=\"" + std::to_string(kStripWidth) +
                      "\" height=\"" + std::to_string(kStripHeight) + "\" viewBox=\"0 0 " +
                      std::to_string(kStripWidth) + " " + std::to_string(kStripHeight) +
                      "\" role=\"img\" aria-label=\"" + Escaped(subject.name) + ": marks from " +
                      std::to_string(subject.lowest) + " to " + std::to_string(subject.highest) +
                      ", mean " + Tenths(subject.mean_tenths) + "\">";
    svg += "<line class=\"line\" x1=\"" + std::to_string(kStripMargin) + "\" y1=\"12\" x2=\"" +
           std::to_string(kStripWidth - kStripMargin) + "\" y2=\"12\"/>";
    for (const ReportEntry& entry : figures.entries) {
        const std::string x = Tenths(StripX(subject, int64_t{entry.student->marks[m]} * 10));
        svg.append("<line class=\"mark\" x1=\"").append(x).append("\" y1=\"5\" x2=\"");
        svg.append(x).append("\" y2=\"19\"/>");
    }
    const std::string mean = Tenths(StripX(subject, subject.mean_tenths));
    svg += "<line class=\"mean\" x1=\"" + mean + "\" y1=\"1\" x2=\"" + mean + "\" y2=\"23\"/>";
    return svg + "</svg>";
}

// The subjects' figures, then the class's mean total; the section goes on with the histogram.
void AppendFigures(std::string& out, const ReportFigures& figures) {
    const std::size_t count = figures.entries.size();
    const auto passed = [&](std::size_t n) {
        return Cell("td", std::to_string(n) + " (" + Percentage(n, count) + ")",
                    "class=\"passed\"");
    };
    out += "<section class=\"figures\">\n<h2>Subjects</h2>\n<div class=\"scroll\"><table>\n";
    out += "<thead><tr><th class=\"name\">Subject</th><th>Mean</th><th>Lowest</th><th>Highest</th>";
    if (figures.pass_mark) out += Cell("th", "At least " + std::to_string(*figures.pass_mark));
    out += "<th class=\"name\">Marks</th></tr></thead>\n<tbody>\n";
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        const SubjectFigures& subject = figures.subjects[m];
        out += "<tr>" + Cell("th", Escaped(subject.name), "scope=\"row\"") +
               Cell("td", Tenths(subject.mean_tenths)) +
               Cell("td", std::to_string(subject.lowest)) +
               Cell("td", std::to_string(subject.highest));
        if (figures.pass_mark) out += passed(subject.passed);
        out += Cell("td", Strip(figures, m), "class=\"strip\"") + "</tr>\n";
    }
    if (figures.pass_mark) {
        out += "<tr>" + Cell("th", "All five", "scope=\"row\"") + "<td></td><td></td><td></td>" +
               passed(figures.passed_all) + "<td></td></tr>\n";
    }
    out += "</tbody>\n</table></div>\n";
    out +=
        "<p class=\"mean-total\">Class mean total: " + Tenths(figures.mean_total_tenths) + "</p>\n";
}

// The ten bands as bars on a baseline, the count over each and the range under it.
void AppendHistogram(std::string& out, const ReportFigures& figures) {
    out += "<div class=\"histogram\">\n<h2>Totals in ten bands</h2>\n";
    if (figures.bands.empty()) {
        out += "<p>None, as every total is " + std::to_string(figures.lowest_total) + ".</p>\n";
        out += "</div>\n";
        return;
    }
    std::size_t most = 0;
    for (const TotalsBand& band : figures.bands) most = std::max(most, band.count);
    out += "<svg class=\"chart\" width=\"" + std::to_string(kChartWidth) + "\" height=\"" +
           std::to_string(kChartHeight) + "\" viewBox=\"0 0 " + std::to_string(kChartWidth) + " " +
           std::to_string(kChartHeight) +
           "\" role=\"img\" aria-label=\"Students in ten bands of totals from " +
           std::to_string(figures.lowest_total) + " to " + std::to_string(figures.highest_total) +
           "\">\n";
    for (std::size_t i = 0; i < figures.bands.size(); ++i) {
        const TotalsBand& band = figures.bands[i];
        const int64_t left =
            kChartLeft + static_cast<int64_t>(i) * kBandWidth + (kBandWidth - kBarWidth) / 2;
        const auto middle = left + kBarWidth / 2;
        // Rounded, and never so low that a student disappears.
        const auto count = static_cast<int64_t>(band.count);
        const auto tallest = static_cast<int64_t>(most);
        int64_t height = (count * kTallestBar + tallest / 2) / tallest;
        if (band.count > 0) height = std::max<int64_t>(height, 2);
        const bool whole = band.lowest <= band.highest;
        const std::string range =
            whole ? std::to_string(band.lowest) + " to " + std::to_string(band.highest) : "none";
        out += "<rect class=\"bar\" " + Attribute("x", left) + " " +
               Attribute("y", kBaseline - height) + " " + Attribute("width", kBarWidth) + " " +
               Attribute("height", height) + " " +
               Attribute("data-count", static_cast<int64_t>(band.count)) + "><title>" + range +
               ": " + std::to_string(band.count) + "</title></rect>\n";
        out += "<text class=\"count\" " + Attribute("x", middle) + " " +
               Attribute("y", kBaseline - height - 5) + " text-anchor=\"middle\">" +
               std::to_string(band.count) + "</text>\n";
        out += "<text class=\"range\" " + Attribute("x", middle) + " " +
               Attribute("y", kBaseline + 16) + " text-anchor=\"middle\">" +
               (whole ? std::to_string(band.lowest) : "-") + "</text>\n";
        out += "<text class=\"range\" " + Attribute("x", middle) + " " +
               Attribute("y", kBaseline + 31) + " text-anchor=\"middle\">" +
               (whole ? "to " + std::to_string(band.highest) : "") + "</text>\n";
    }
    out += "<line class=\"axis\" " + Attribute("x1", kChartLeft) + " " +
           Attribute("y1", kBaseline) + " " + Attribute("x2", kChartWidth - kChartLeft) + " " +
           Attribute("y2", kBaseline) + "/>\n</svg>\n</div>\n";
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
        AppendHistogram(out, figures);
        out += "</section>\n";
    }
    return out + "</main>\n</body>\n</html>\n";
}

}  // namespace cli
