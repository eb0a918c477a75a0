// report as a teacher prints it: the title, the subjects' names, the pass counts, the histogram
// of the totals and the pages; and the subjects' names through export and import.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/Utf8.h"
#include "store/Student.h"
#include "tests/support/ClassHome.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Encode;
using testsupport::Record;
using testsupport::RunResult;

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of `report` from the one that starts with `first` up to a blank line.
std::vector<std::string> Block(std::string_view report, std::string_view first) {
    std::vector<std::string> block;
    for (const std::string& line : SplitLines(report)) {
        if (block.empty() && !line.starts_with(first)) continue;
        if (!block.empty() && line.empty()) break;
        block.push_back(line);
    }
    return block;
}

// A class whose student i (from 0) has the total `totals[i]`, all of it in the first mark.
std::vector<Record> ClassWithTotals(const std::vector<int16_t>& totals) {
    std::vector<Record> records;
    for (std::size_t i = 0; i < totals.size(); ++i) {
        records.push_back({"Student " + std::to_string(i + 1), {totals[i], 0, 0, 0, 0}});
    }
    return records;
}

class ReportTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()) << dir_.error(); }

    RunResult Run(const std::vector<std::string>& args, const std::string& input = {},
                  const std::string& source_date_epoch = {}) const {
        testsupport::RunOptions options;
        options.args = args;
        options.input = input;
        options.env = testsupport::ClassHome(root_);
        if (!source_date_epoch.empty())
            options.env.emplace_back("SOURCE_DATE_EPOCH", source_date_epoch);
        options.directory = root_;
        RunResult result = testsupport::RunProgram(SCOREDEX_BINARY, options);
        EXPECT_FALSE(result.timed_out) << "stderr: " << result.err;
        return result;
    }
    // The report of `records`, kept in 7a.bin, with `options` after "report".
    RunResult Report(const std::vector<Record>& records, std::vector<std::string> options) const {
        const std::vector<unsigned char> bytes = Encode(records);
        std::ofstream(root_ / "7a.bin", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        options.insert(options.begin(), {"-f", "7a.bin", "report"});
        return Run(options);
    }
    std::string Read(const fs::path& path) const {
        std::ifstream in(root_ / path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    testsupport::TempDir dir_{"scoredex-report"};
    const fs::path& root_ = dir_.path();
};

TEST_F(ReportTest, ShowsTitleSubjectsPassCountsAndHistogram) {
    const std::vector<Record> records = {
        {"Ann Lee", {90, 80, 70, 60, 50}},
        {"Ben Okafor", {72, 65, 88, 91, 79}},
        {"Mary Jane Watts", {88, 92, 75, 80, 60}},
        {"Zo\xC3\xAB", {40, 100, 55, 20, 61}},
    };
    const RunResult r = Report(records, {"--title=Class 7a, autumn term", "--pass", "60",
                                         "--subjects=Mathematics,English,Science,History,Art"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string expected =
        "Class 7a, autumn term\n"
        "Student Scoredex Report\n"
        "Date: DATE\n"
        "Data file: 7a.bin\n"
        "Students: 4\n"
        "\n"
        "Rank SNo Name                          Mathem Englis Scienc Histor    Art  Total\n"
        "---- --- ----------------------------- ------ ------ ------ ------ ------ ------\n"
        "   1   2 Ben Okafor                        72     65     88     91     79    395\n"
        "   1   3 Mary Jane Watts                   88     92     75     80     60    395\n"
        "   3   1 Ann Lee                           90     80     70     60     50    350\n"
        "   4   4 Zo\xC3\xAB                               40    100     55     20     61    276\n"
        "\n"
        "Subject            Mean  Lowest  Highest        At least 60\n"
        "Mathematics        72.5      40       90          3   75.0%\n"
        "English            84.3      65      100          4  100.0%\n"
        "Science            72.0      55       88          3   75.0%\n"
        "History            62.8      20       91          3   75.0%\n"
        "Art                62.5      50       79          3   75.0%\n"
        "All five                                          2   50.0%\n"
        "\n"
        "Class mean total: 354.0\n"
        "\n"
        "Totals in ten bands\n"
        "  From      To  Count\n"
        "   276     287      1  ####################\n"
        "   288     299      0\n"
        "   300     311      0\n"
        "   312     323      0\n"
        "   324     335      0\n"
        "   336     347      0\n"
        "   348     359      1  ####################\n"
        "   360     371      0\n"
        "   372     383      0\n"
        "   384     395      2  ########################################\n";
    const std::regex date_line("\nDate: [0-9]{4}-[0-9]{2}-[0-9]{2}\n");
    EXPECT_TRUE(std::regex_search(r.out, date_line)) << r.out;
    EXPECT_EQ(std::regex_replace(r.out, date_line, "\nDate: DATE\n"), expected);
    EXPECT_EQ(r.out.find('\f'), std::string::npos) << "no form feed unless asked";

    // By default the title is the data file's name without its directory and ".bin".
    EXPECT_TRUE(Report(records, {}).out.starts_with("7a\nStudent Scoredex Report\n"));
    fs::create_directory(root_ / "term");
    fs::copy_file(root_ / "7a.bin", root_ / "term" / "class.bin.bin");
    EXPECT_TRUE(Run({"-f", "term/class.bin.bin", "report"}).out.starts_with("class.bin\n"));
    fs::copy_file(root_ / "7a.bin", root_ / "term" / "notes");
    EXPECT_TRUE(Run({"-f", "term/notes", "report"}).out.starts_with("notes\n"));
    fs::copy_file(root_ / "7a.bin", root_ / "term" / ".bin");
    EXPECT_TRUE(Run({"-f", "term/.bin", "report"}).out.starts_with(".bin\n"));

    // SOURCE_DATE_EPOCH, when it is a number of seconds, dates the report by its UTC day.
    const std::pair<std::string, std::string> epochs[] = {
        {"1797897600", "2026-12-22"}, {"1797983999", "2026-12-22"}, {"0", "1970-01-01"}};
    for (const auto& [epoch, day] : epochs) {
        const RunResult dated = Run({"-f", "7a.bin", "report"}, {}, epoch);
        EXPECT_NE(dated.out.find("\nDate: " + day + "\n"), std::string::npos) << epoch;
    }
    for (const std::string epoch : {"soon", "-5", "12x"}) {
        const RunResult today = Run({"-f", "7a.bin", "report"}, {}, epoch);
        EXPECT_TRUE(std::regex_search(today.out, date_line)) << epoch;
        EXPECT_EQ(today.out.find("\nDate: 1970-01-01\n"), std::string::npos) << epoch;
    }
}

struct TextCase {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> lines;  // the lines expected, from the first one's start on
};

TEST_F(ReportTest, AClassWithNoStudentsSaysSo) {
    const std::vector<std::string> lines = {"7a",
                                            "Student Scoredex Report",
                                            "Date: 2026-12-22",
                                            "Data file: 7a.bin",
                                            "Students: 0",
                                            "",
                                            "No records."};
    // Without pages, those lines alone; on a page of 20, those lines and the page's number.
    for (const std::string page_length : {"", "20"}) {
        SCOPED_TRACE("page length " + page_length);
        const std::vector<unsigned char> bytes = Encode({});
        std::ofstream(root_ / "7a.bin", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::vector<std::string> args = {"-f", "7a.bin", "report"};
        if (!page_length.empty()) args.push_back("--page-length=" + page_length);
        const RunResult r = Run(args, {}, "1797897600");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> out = SplitLines(r.out);
        if (page_length.empty()) {
            EXPECT_EQ(out, lines);
            continue;
        }
        ASSERT_EQ(out.size(), 20U) << r.out;
        EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 7), lines);
        EXPECT_EQ(std::vector<std::string>(out.begin() + 7, out.end() - 1),
                  std::vector<std::string>(12, ""));
        EXPECT_EQ(out.back(), std::string(34, ' ') + "Page 1 of 1");
    }
}

TEST_F(ReportTest, NegativeMeansKeepTheirSign) {
    const RunResult r = Report({{"Ann", {-5, -1, 0, 1, 5}}, {"Ben", {0, 0, 0, 0, 0}}}, {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        Block(r.out, "Subject "),
        (std::vector<std::string>{
            "Subject            Mean  Lowest  Highest", "Sub1               -2.5      -5        0",
            "Sub2               -0.5      -1        0", "Sub3                0.0       0        0",
            "Sub4                0.5       0        1",
            "Sub5                2.5       0        5"}));

    // A pass in all five is the five marks', whatever their total wraps to.
    const RunResult wrapped = Report({{"Big", {20000, 20000, 20000, 20000, 20000}}}, {"--pass=50"});
    EXPECT_NE(wrapped.out.find("   1   1 Big "), std::string::npos);
    EXPECT_NE(wrapped.out.find(" -31072\n"), std::string::npos) << "the total as stored";
    const std::vector<std::string> figures = Block(wrapped.out, "Subject ");
    ASSERT_EQ(figures.size(), 7U) << wrapped.out;
    EXPECT_TRUE(figures[6].starts_with("All five ")) << figures[6];
    EXPECT_TRUE(figures[6].ends_with(" 1  100.0%")) << figures[6];
}

TEST_F(ReportTest, OutsideTextIsMadeSafeAndCutToItsColumns) {
    const std::vector<Record> records = {{"Ann", {1, 2, 3, 4, 5}}};
    // Four 2-column characters, eight columns: three fit.
    const std::string wide = "\xE6\x95\xB0\xE5\xAD\xA6\xE5\x92\x8C\xE6\x96\x87";
    const TextCase cases[] = {
        {"a control character in the title shows as ?",
         {"--title=Term\x1B]0;x\x07 one"},
         {"Term?]0;x? one"}},
        {"a title is cut at 80 columns",
         {"--title=" + std::string(90, 'T')},
         {std::string(80, 'T')}},
        {"a wide subject name is cut between characters, right-aligned in its column",
         {"--subjects=" + wide + ",B,C,D,E"},
         {"Rank SNo Name                          " + wide.substr(0, 9) +
          "      B      C      D      E  Total"}},
        {"subject names are cut to 15 columns in their figures",
         {"--subjects=Applied Mathematics,B\x7F,C,D,E"},
         {"Applied Mathema     1.0       1        1", "B?                  2.0       2        2"}},
        {"one student: a single line says there are no bands",
         {},
         {"Totals in ten bands: none, as every total is 15."}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = Report(records, c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = SplitLines(r.out);
        const auto first = std::find(lines.begin(), lines.end(), c.lines.front());
        ASSERT_NE(first, lines.end()) << r.out;
        ASSERT_GE(static_cast<std::size_t>(lines.end() - first), c.lines.size()) << r.out;
        EXPECT_EQ(
            std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(c.lines.size())),
            c.lines);
    }

    // A data file's path is cut to the 69 columns beside its label.
    const std::string folder(75, 'f');
    fs::create_directory(root_ / folder);
    fs::copy_file(root_ / "7a.bin", root_ / folder / "7a.bin");
    const RunResult deep = Run({"-f", folder + "/7a.bin", "report"});
    ASSERT_EQ(deep.status, 0) << deep.err;
    const std::vector<std::string> lines = SplitLines(deep.out);
    ASSERT_GE(lines.size(), 4U) << deep.out;
    EXPECT_EQ(lines[3], "Data file: " + folder.substr(0, 69));
}

struct HistogramCase {
    const char* what;
    std::vector<int16_t> totals;
    std::vector<std::string> bands;  // the ten band lines, or the one line that says there are none
};

TEST_F(ReportTest, HistogramHasTenEqualBandsBetweenTheLowestAndHighestTotal) {
    std::vector<int16_t> hundred(100, 0);
    hundred.back() = 10;  // 99 in the first band, 1 in the last
    const HistogramCase cases[] = {
        {"all totals equal", {50, 50, 50}, {"Totals in ten bands: none, as every total is 50."}},
        {"a span of ten: one whole total a band, the highest in the last",
         {0, 1, 1, 5, 9, 10},
         {"     0       0      1  ####################",
          "     1       1      2  ########################################",
          "     2       2      0", "     3       3      0", "     4       4      0",
          "     5       5      1  ####################", "     6       6      0",
          "     7       7      0", "     8       8      0",
          "     9      10      2  ########################################"}},
        {"a span of one: the lowest total in the first band, the highest in the last",
         {8, 7, 8},
         {"     7       7      1  ####################", "     -       -      0",
          "     -       -      0", "     -       -      0", "     -       -      0",
          "     -       -      0", "     -       -      0", "     -       -      0",
          "     -       -      0",
          "     8       8      2  ########################################"}},
        {"a span of four: bands that hold no whole total have no range",
         {-2, 0, 2},
         {"    -2      -2      1  ########################################",
          "     -       -      0", "    -1      -1      0", "     -       -      0",
          "     -       -      0",
          "     0       0      1  ########################################",
          "     -       -      0", "     1       1      0", "     -       -      0",
          "     2       2      1  ########################################"}},
        {"the widest span there is",
         {-32768, 32767},
         {"-32768  -26215      1  ########################################",
          "-26214  -19662      0", "-19661  -13108      0", "-13107   -6555      0",
          " -6554      -1      0", "     0    6552      0", "  6553   13106      0",
          " 13107   19659      0", " 19660   26213      0",
          " 26214   32767      1  ########################################"}},
        {"a band of one beside one of 99 keeps a bar of one column",
         hundred,
         {"     0       0     99  ########################################",
          "     1       1      0", "     2       2      0", "     3       3      0",
          "     4       4      0", "     5       5      0", "     6       6      0",
          "     7       7      0", "     8       8      0", "     9      10      1  #"}},
    };
    for (const HistogramCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = Report(ClassWithTotals(c.totals), {});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> block = Block(r.out, "Totals in ten bands");
        if (c.bands.size() == 1) {
            EXPECT_EQ(block, c.bands);
            continue;
        }
        ASSERT_EQ(block.size(), 12U) << r.out;
        EXPECT_EQ(block[1], "  From      To  Count");
        EXPECT_EQ(std::vector<std::string>(block.begin() + 2, block.end()), c.bands);
        // It comes after the subject figures.
        EXPECT_LT(r.out.find("Class mean total: "), r.out.find("Totals in ten bands"));
    }
}

// A class of 100, each name its own and the ranks in serial order.
std::vector<Record> HundredStudents() {
    std::vector<Record> records;
    for (int i = 0; i < 100; ++i) {
        const auto mark = static_cast<int16_t>(100 - i);
        records.push_back({"Pupil " + std::to_string(i + 1), {mark, mark, mark, mark, mark}});
    }
    return records;
}

TEST_F(ReportTest, PagesHaveTheirLengthTitleHeadingsAndNumber) {
    const std::vector<Record> records = HundredStudents();
    const std::string headings =
        "Rank SNo Name                            Sub1   Sub2   Sub3   Sub4   Sub5  Total";
    for (const std::size_t length : {20U, 66U, 1000U}) {
        SCOPED_TRACE("--page-length " + std::to_string(length));
        const RunResult r =
            Report(records, {"--title=7a", "--page-length", std::to_string(length), "--pass=50"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(r.out.ends_with("\n")) << "no form feed after the last page";
        std::vector<std::string> pages;
        for (std::size_t start = 0; start < r.out.size();) {
            const std::size_t feed = std::min(r.out.find('\f', start), r.out.size());
            pages.push_back(r.out.substr(start, feed - start));
            start = feed + 1;
        }
        std::size_t next_pupil = 1;
        bool saw_figures = false;
        bool saw_histogram = false;
        for (std::size_t k = 0; k < pages.size(); ++k) {
            SCOPED_TRACE("page " + std::to_string(k + 1));
            const std::vector<std::string> lines = SplitLines(pages[k]);
            ASSERT_EQ(lines.size(), length) << pages[k];
            EXPECT_EQ(lines.front(), "7a");
            const std::string number =
                "Page " + std::to_string(k + 1) + " of " + std::to_string(pages.size());
            EXPECT_EQ(lines.back(), std::string((80 - number.size()) / 2, ' ') + number);
            bool rows = false;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                EXPECT_LE(console::DisplayWidth(lines[i]), 80U) << lines[i];
                const std::string pupil = "Pupil " + std::to_string(next_pupil) + " ";
                if (lines[i].find(pupil) != std::string::npos) {
                    // The headings stand above the first row of every page the table is on.
                    if (!rows) {
                        EXPECT_EQ(lines[i - 2], headings);
                    }
                    rows = true;
                    ++next_pupil;
                }
                if (lines[i].starts_with("Subject ") || lines[i] == "Totals in ten bands") {
                    // One blank line above a block, whether a row or the page's title is
                    // above it.
                    ASSERT_GE(i, 2U);
                    EXPECT_EQ(lines[i - 1], "");
                    EXPECT_NE(lines[i - 2], "");
                }
                if (lines[i].starts_with("Subject ")) {
                    saw_figures = true;
                    ASSERT_LT(i + 8, lines.size() - 2) << "the figures are not split";
                    EXPECT_TRUE(lines[i + 6].starts_with("All five ")) << lines[i + 6];
                    EXPECT_TRUE(lines[i + 6].ends_with(" 51   51.0%")) << lines[i + 6];
                    EXPECT_EQ(lines[i + 8], "Class mean total: 252.5");
                }
                if (lines[i] == "Totals in ten bands") {
                    saw_histogram = true;
                    ASSERT_LT(i + 11, lines.size() - 2) << "the histogram is not split";
                    EXPECT_TRUE(lines[i + 11].starts_with("   451     500     10  ###"))
                        << lines[i + 11];
                }
            }
        }
        EXPECT_EQ(next_pupil, 101U) << "every student once, in rank order";
        EXPECT_TRUE(saw_figures);
        EXPECT_TRUE(saw_histogram);
        if (length == 20) {
            EXPECT_EQ(pages.size(), 10U) << "10 rows on the first page, 14 on others";
        } else if (length == 1000) {
            EXPECT_EQ(pages.size(), 1U);
        }
    }
}

struct BlockPageCase {
    std::size_t students;
    std::size_t page_length;
    std::size_t figures_page;    // the page the subject figures start on, from 1
    std::size_t histogram_page;  // and the histogram
};

// After the table, a block stays on its page when it fits there with the blank line above it.
TEST_F(ReportTest, ABlockThatFitsBelowItsBlankLineStaysOnThePage) {
    // A page of 30 holds 28 lines above its foot: the front (6), the headings (2) and the rows,
    // then a blank line and the figures' 9 lines with a pass mark; the histogram is 12.
    const BlockPageCase cases[] = {
        {10, 30, 1, 2},  // 6 + 2 + 10 + 1 + 9 = 28: the figures fit exactly
        {11, 30, 2, 2},  // one line short: the figures start the next page
        {2, 35, 1, 1},   // 6 + 2 + 2 + 1 + 9 + 1 + 12 = 33 in 33: so does the histogram
        {2, 34, 1, 2},
    };
    const std::vector<Record> hundred = HundredStudents();
    for (const BlockPageCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.students) + " students, pages of " +
                     std::to_string(c.page_length));
        const RunResult r = Report(
            std::vector<Record>(hundred.begin(), hundred.begin() + static_cast<long>(c.students)),
            {"--pass=50", "--page-length=" + std::to_string(c.page_length)});
        ASSERT_EQ(r.status, 0) << r.err;
        std::size_t page = 1;
        std::size_t figures_page = 0;
        std::size_t histogram_page = 0;
        for (const std::string& line : SplitLines(r.out)) {
            if (line.starts_with('\f')) ++page;
            if (line.starts_with("Subject ")) figures_page = page;
            if (line == "Totals in ten bands") histogram_page = page;
        }
        EXPECT_EQ(figures_page, c.figures_page) << r.out;
        EXPECT_EQ(histogram_page, c.histogram_page) << r.out;
    }
}

TEST_F(ReportTest, WrongReportOptionsAreUsageErrors) {
    const std::vector<Record> records = {{"Ann", {1, 2, 3, 4, 5}}};
    const std::pair<std::vector<std::string>, std::string_view> cases[] = {
        {{"--subjects=A,B,C,D"},
         "scoredex: --subjects takes five names separated by commas, not 4\n"},
        {{"--subjects=A,B,C,D,E,F"},
         "scoredex: --subjects takes five names separated by commas, not 6\n"},
        {{"--subjects=A,,C,D,E"}, "scoredex: --subjects: subject 2 has no name\n"},
        {{"--subjects=A,B,C,D,"}, "scoredex: --subjects: subject 5 has no name\n"},
        {{"--subjects=A,B,A,D,E"}, "scoredex: --subjects names 'A' twice\n"},
        {{"--pass=x"}, "scoredex: --pass takes a mark, a whole number from -32768 to 32767\n"},
        {{"--pass=32768"}, "scoredex: --pass takes a mark"},
        {{"--pass="}, "scoredex: --pass takes a mark"},
        {{"--pass=-"}, "scoredex: --pass takes a mark"},
        {{"--pass=+"}, "scoredex: --pass takes a mark"},
        {{"--pass=--5"}, "scoredex: --pass takes a mark"},
        {{"--pass=-32769"}, "scoredex: --pass takes a mark"},
        {{"--page-length=19"}, "scoredex: --page-length takes a number of lines from 20 to 1000\n"},
        {{"--page-length=1001"}, "scoredex: --page-length takes a number"},
        {{"--page-length=99999999999999999999"}, "scoredex: --page-length takes a number"},
        {{"--page-length=18446744073709551646"}, "scoredex: --page-length takes a number"},
        {{"--pass=18446744073709551666"}, "scoredex: --pass takes a mark"},
        {{"--page-length=-20"}, "scoredex: --page-length takes a number"},
        {{"--format=pdf"}, "scoredex: unknown report format 'pdf' (text or html)\n"},
        {{"--format=\x1B[2J"}, "scoredex: unknown report format '?[2J' (text or html)\n"},
        {{"--format=html", "--page-length=30"}, "scoredex: --page-length is for the text report"},
        {{"--title="}, "scoredex: the title is empty\n"},
        {{"-o"}, "scoredex: option '-o' needs an argument\n"},
    };
    for (const auto& [options, err] : cases) {
        SCOPED_TRACE(testing::PrintToString(options));
        const RunResult r = Report(records, options);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(err)) << r.err;
    }
    EXPECT_EQ(Run({"export", "--subjects=A,B"}).status, 2);
    EXPECT_EQ(Run({"import", "--subjects=A,B", "x.csv"}).status, 2);
    EXPECT_EQ(Run({"export", "--pass=5"}).status, 2) << "--pass is the report's alone";
}

TEST_F(ReportTest, PassMarkIsAWholeNumberWithASign) {
    const std::vector<Record> records = {{"Ann", {-12, 7, 0, 32767, -32768}}};
    const std::pair<std::string, std::string> cases[] = {
        {"--pass=-12", "At least -12"},     {"--pass=+7", "At least 7"},
        {"--pass=007", "At least 7"},       {"--pass=-0", "At least 0"},
        {"--pass=32767", "At least 32767"}, {"--pass=-32768", "At least -32768"},
    };
    for (const auto& [option, heading] : cases) {
        SCOPED_TRACE(option);
        const RunResult r = Report(records, {option});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> figures = Block(r.out, "Subject ");
        ASSERT_FALSE(figures.empty()) << r.out;
        EXPECT_TRUE(figures[0].ends_with("  " + heading)) << figures[0];
    }
}

TEST_F(ReportTest, OutputOptionWritesTheReportToAFile) {
    const std::vector<Record> records = {{"Ann", {1, 2, 3, 4, 5}}};
    const RunResult to_stdout = Report(records, {});
    const RunResult to_file = Report(records, {"-o", "report.txt"});
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(to_file.err, "");
    EXPECT_EQ(Read("report.txt"), to_stdout.out);
    EXPECT_FALSE(fs::exists(root_ / "report.txt.tmp"));

    const RunResult into_directory = Report(records, {"--output=."});
    EXPECT_EQ(into_directory.status, 1);
    EXPECT_EQ(into_directory.out, "");
    EXPECT_EQ(into_directory.err, "scoredex: open .: Is a directory\n");
}

TEST_F(ReportTest, ExportNamesTheSubjectsAndImportReadsThemBack) {
    const std::vector<Record> records = {{"Ann", {90, 80, 70, 60, 50}}, {"Ben", {1, 2, 3, 4, 5}}};
    const std::vector<unsigned char> bytes = Encode(records);
    std::ofstream(root_ / "7a.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const std::string subjects = "--subjects=Maths,English,=Science,History,Art \"Craft\"";
    const RunResult exported = Run({"-f", "7a.bin", "export", subjects, "-o", "7a.csv"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(Read("7a.csv"),
              "SNo,Name,Maths,English,'=Science,History,\"Art \"\"Craft\"\"\",Total\r\n"
              "1,Ann,90,80,70,60,50,350\r\n2,Ben,1,2,3,4,5,15\r\n");

    // Read back in another order of columns, the names in any case.
    const std::string csv =
        "Name,english,MATHS,History,=Science,\"art \"\"craft\"\"\"\nCy,2,1,4,3,5\n";
    std::ofstream(root_ / "8b.csv", std::ios::binary) << csv;
    const RunResult imported = Run({"-f", "8b.bin", "import", subjects, "8b.csv"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const RunResult back = Run({"-f", "8b.bin", "export"});
    EXPECT_EQ(back.out, "SNo,Name,Sub1,Sub2,Sub3,Sub4,Sub5,Total\r\n1,Cy,1,2,3,4,5,15\r\n");
    const RunResult round_trip = Run({"-f", "9c.bin", "import", subjects, "7a.csv"});
    EXPECT_EQ(round_trip.status, 0) << round_trip.err;
    EXPECT_EQ(Run({"-f", "9c.bin", "export"}).out.substr(40),
              Run({"-f", "7a.bin", "export"}).out.substr(40));

    // Without --subjects those five columns are taken in their order, and import says so.
    const RunResult in_order = Run({"-f", "8b.bin", "import", "8b.csv"});
    EXPECT_EQ(in_order.status, 0);
    EXPECT_NE(in_order.err.find("taking english as Sub1, MATHS as Sub2, History as Sub3, "
                                "=Science as Sub4, art \"craft\" as Sub5"),
              std::string::npos)
        << in_order.err;
}

// How often `needle` occurs in `text`.
std::size_t Occurrences(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

TEST_F(ReportTest, WebPageEscapesEveryOutsideTextAndNeedsNothingElse) {
    const std::vector<Record> records = {
        {"<img src=x onerror=alert(1)>", {90, 80, 70, 60, 50}},
        {"Tom \"Tiny\" O'Neil & Co", {72, 65, 88, 91, 79}},
        {"Bell\x07", {1, 2, 3, 4, 5}},
    };
    const RunResult r = Report(records, {"--format=html", "--title=<b>7a</b>", "--pass=50",
                                         "--subjects=<i>M</i>,E&,S\",H',A>"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string& page = r.out;
    EXPECT_TRUE(
        page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
                         "<meta charset=\"utf-8\">\n"));
    EXPECT_TRUE(page.ends_with("</html>\n"));
    EXPECT_NE(page.find("<title>&lt;b&gt;7a&lt;/b&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>&lt;b&gt;7a&lt;/b&gt;</h1>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"name\">&lt;img src=x onerror=alert(1)&gt;</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"name\">Tom &quot;Tiny&quot; O&#39;Neil &amp; Co</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"name\">Bell?</td>"), std::string::npos);
    // Sub1's marks 90, 72 and 1 on the scale from 0 (at 24) to 100 (at 216).
    for (const std::string_view x : {"196.8", "162.2", "25.9"}) {
        EXPECT_NE(page.find("<line class=\"mark\" x1=\"" + std::string(x) + "\""),
                  std::string::npos)
            << x;
    }
    EXPECT_NE(page.find("<th>&lt;i&gt;M&lt;/i&gt;</th><th>E&amp;</th><th>S&quot;</th>"
                        "<th>H&#39;</th><th>A&gt;</th>"),
              std::string::npos);
    for (const std::string_view raw : {"<img", "<b>", "<i>", "O'Neil", "\"Tiny", "& Co", "\x07"}) {
        EXPECT_EQ(page.find(raw), std::string::npos) << raw;
    }
    // The subjects' names stand before the marks on a narrow screen's cards, escaped as well.
    EXPECT_NE(page.find("<td data-label=\"&lt;i&gt;M&lt;/i&gt;\">90</td><td data-label=\"E&amp;\">"
                        "80</td><td data-label=\"S&quot;\">70</td><td data-label=\"H&#39;\">60</td>"
                        "<td data-label=\"A&gt;\">50</td>"),
              std::string::npos);
    for (const std::string_view fetch :
         {"<script", "src=\"", "href=", "url(", "@import", "<link"}) {
        EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
    }
    // The table, the subject figures with the pass counts, the strips and the chart.
    EXPECT_EQ(Occurrences(page, "<td class=\"name\">"), 3U);
    EXPECT_NE(page.find("<th>At least 50</th>"), std::string::npos);
    EXPECT_NE(page.find("<th scope=\"row\">All five</th><td></td><td></td><td></td>"
                        "<td class=\"passed\" data-label=\"At least 50\">2 (66.7%)</td>"),
              std::string::npos);
    EXPECT_EQ(Occurrences(page, "<svg class=\"strip\""), 5U);
    // A line for each mark and each mean, and one of each in the legend.
    EXPECT_EQ(Occurrences(page, "<line class=\"mark\""), 15U + 1);
    EXPECT_EQ(Occurrences(page, "<line class=\"mean\""), 5U + 1);
    EXPECT_NE(page.find("Class mean total: 253.3"), std::string::npos);
}

TEST_F(ReportTest, WebPageChartAndStripsStandWhereTheFiguresPutThem) {
    // Totals 0, 10, 10, 40 and 100: bands 10 wide, counts 1, 2, 0, 0, 1, 0 ... 0, 1.
    const std::vector<Record> records = ClassWithTotals({0, 10, 10, 40, 100});
    const RunResult r = Report(records, {"--format=html"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each band's range, its count and a bar as long as its share of the largest count.
    const std::pair<int, std::string_view> bands[] = {
        {0, "<td>0</td><td>9</td><td class=\"count\">1</td><td class=\"bar\">"},
        {0,
         "<rect class=\"bar\" width=\"50.0%\" height=\"100%\" data-count=\"1\">"
         "<title>0 to 9: 1</title>"},
        {1,
         "<rect class=\"bar\" width=\"100.0%\" height=\"100%\" data-count=\"2\">"
         "<title>10 to 19: 2</title>"},
        {2, "<td>20</td><td>29</td><td class=\"count\">0</td>"},
        {2,
         "<rect class=\"bar\" width=\"0.0%\" height=\"100%\" data-count=\"0\">"
         "<title>20 to 29: 0</title>"},
        {4,
         "<rect class=\"bar\" width=\"50.0%\" height=\"100%\" data-count=\"1\">"
         "<title>40 to 49: 1</title>"},
        {9, "<td>90</td><td>100</td><td class=\"count\">1</td>"},
    };
    for (const auto& [band, cells] : bands) {
        EXPECT_NE(r.out.find(cells), std::string::npos) << "band " << band;
    }
    EXPECT_EQ(Occurrences(r.out, "<rect class=\"bar\""), 10U);
    EXPECT_EQ(r.out.find("class=\"passed\""), std::string::npos) << "no pass counts unless asked";
    EXPECT_EQ(r.out.find("At least"), std::string::npos);
    // Bands that hold no whole total have no range.
    const RunResult narrow = Report(ClassWithTotals({-2, 0, 2}), {"--format=html"});
    EXPECT_NE(narrow.out.find("<td>-2</td><td>-2</td><td class=\"count\">1</td>"),
              std::string::npos);
    EXPECT_NE(narrow.out.find("<td>-</td><td>-</td><td class=\"count\">0</td>"), std::string::npos);
    EXPECT_NE(narrow.out.find("<title>none: 0</title>"), std::string::npos);
    // Sub1's strip, 36 high: marks from 0 to 100 across 24 to 216 on the line at 12, the mean
    // 32.0 at 85.4 across them, the ticks of the scale under the line and their labels under
    // the ticks.
    EXPECT_NE(r.out.find("<svg class=\"strip\" width=\"240\" height=\"36\" viewBox=\"0 0 240 36\""),
              std::string::npos);
    EXPECT_NE(r.out.find("<line class=\"line\" x1=\"24.0\" y1=\"12\" x2=\"216.0\" y2=\"12\"/>"),
              std::string::npos);
    EXPECT_NE(r.out.find("<line class=\"mark\" x1=\"24.0\" y1=\"5\" x2=\"24.0\" y2=\"19\"/>"),
              std::string::npos);
    EXPECT_NE(r.out.find("<line class=\"mark\" x1=\"216.0\" y1=\"5\" x2=\"216.0\" y2=\"19\"/>"),
              std::string::npos);
    EXPECT_NE(r.out.find("<line class=\"mean\" x1=\"85.4\" y1=\"1\" x2=\"85.4\" y2=\"23\"/>"),
              std::string::npos);
    EXPECT_NE(r.out.find("<line class=\"tick\" x1=\"120.0\" y1=\"19\" x2=\"120.0\" y2=\"22\"/>"),
              std::string::npos);
    EXPECT_EQ(Occurrences(r.out, "<text class=\"scale\" x="), 15U);
    EXPECT_EQ(Occurrences(r.out, "\" y=\"32\" text-anchor=\"middle\">"), 15U);
    // Sub2 to Sub5 hold only 0: their marks and means stand at 0 on the same scale.
    EXPECT_EQ(Occurrences(r.out, "<line class=\"mean\" x1=\"24.0\""), 4U);

    // One total: no chart, a line that says why.
    const RunResult one = Report({{"Ann", {1, 2, 3, 4, 5}}}, {"--format=html"});
    EXPECT_EQ(Occurrences(one.out, "<rect"), 0U);
    EXPECT_NE(one.out.find("<p>None, as every total is 15.</p>"), std::string::npos);
    // No students: no table.
    const RunResult none = Report({}, {"--format=html"});
    EXPECT_NE(none.out.find("<p>No records.</p>"), std::string::npos);
    EXPECT_EQ(none.out.find("<table"), std::string::npos);
}

// The parts of each strip in `page` that draw its scale: the ticks' x and the labels, in order.
std::vector<std::string> StripScales(const std::string& page) {
    static const std::regex part(
        "<line class=\"tick\" x1=\"([-0-9.]+)\"|<text class=\"scale\" x=\"([-0-9.]+)\"[^>]*>"
        "([^<]*)</text>");
    std::vector<std::string> scales;
    for (std::size_t at = page.find("<svg class=\"strip\""); at != std::string::npos;
         at = page.find("<svg class=\"strip\"", at + 1)) {
        const std::string strip = page.substr(at, page.find("</svg>", at) - at);
        std::string scale;
        for (auto it = std::sregex_iterator(strip.begin(), strip.end(), part);
             it != std::sregex_iterator(); ++it) {
            scale += (*it)[1].matched ? "|" + (*it)[1].str()
                                      : " " + (*it)[3].str() + "@" + (*it)[2].str();
        }
        scales.push_back(scale);
    }
    return scales;
}

struct ScaleCase {
    const char* what;
    std::vector<Record> records;
    std::string scale;   // ticks as |x, labels as " text@x", in the order drawn
    std::string legend;  // the scale as the legend names it
};

TEST_F(ReportTest, WebPageStripsShareOneScaleWithTicksAt0And50And100) {
    const ScaleCase cases[] = {
        {"marks from 0 to 100: the scale is 0 to 100",
         {{"Ann", {0, 40, 60, 70, 80}}, {"Ben", {100, 45, 65, 75, 85}}},
         "|24.0 0@24.0|216.0 100@216.0|120.0 50@120.0",
         "0 to 100"},
        {"marks in a narrow band keep the whole scale",
         {{"Ann", {50, 51, 52, 53, 54}}, {"Ben", {55, 56, 57, 58, 59}}},
         "|24.0 0@24.0|216.0 100@216.0|120.0 50@120.0",
         "0 to 100"},
        {"a mark above 100 widens every strip to the next 50",
         {{"Ann", {10, 20, 30, 40, 101}}},
         "|24.0 0@24.0|152.0 100@152.0|88.0 50@88.0|216.0 150@216.0",
         "0 to 150"},
        {"a mark below 0 widens every strip to the 50 below",
         {{"Ann", {-1, 20, 30, 40, 100}}},
         "|88.0 0@88.0|216.0 100@216.0|152.0 50@152.0|24.0 -50@24.0",
         "-50 to 100"},
        {"a scale to 550: the label 100, 34.9 from 0, and 50 are left out, their ticks kept",
         {{"Ann", {0, 520, 0, 0, 0}}},
         "|24.0 0@24.0|58.9|41.4|216.0 550@216.0",
         "0 to 550"},
        {"a scale from -150 to 650: the label -150 stands 36.0 from 0, just far enough",
         {{"Ann", {-120, 0, 0, 0, 640}}},
         "|60.0 0@60.0|84.0|72.0|24.0 -150@24.0|216.0 650@216.0",
         "-150 to 650"},
        {"the widest marks: labels that would touch one before them are left out",
         {{"Ann", {-32768, 0, 0, 0, 0}}, {"Ben", {32767, 0, 0, 0, 0}}},
         "|120.0 0@120.0|120.2|120.1|24.0 -32800@24.0|216.0 32800@216.0",
         "-32800 to 32800"},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = Report(c.records, {"--format=html"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> scales = StripScales(r.out);
        ASSERT_EQ(scales.size(), kSubjectCount);
        for (const std::string& scale : scales) EXPECT_EQ(scale, c.scale);
        EXPECT_NE(r.out.find("one scale for every subject, " + c.legend + "</span>"),
                  std::string::npos);
        EXPECT_NE(r.out.find(", on a scale from " + c.legend + "\">"), std::string::npos);
    }
    // The legend shows the mean's line and a mark's as the strips draw them.
    const RunResult r = Report(cases[0].records, {"--format=html"});
    const std::size_t legend = r.out.find("<p class=\"legend\">");
    ASSERT_NE(legend, std::string::npos);
    EXPECT_LT(legend, r.out.find("<svg class=\"strip\""));
    const std::string keys = r.out.substr(legend, r.out.find("</p>", legend) - legend);
    EXPECT_NE(keys.find("<svg class=\"key\" width=\"12\" height=\"22\" viewBox=\"0 0 12 22\" "
                        "aria-hidden=\"true\"><line class=\"mean\" x1=\"6\" y1=\"0\" x2=\"6\" "
                        "y2=\"22\"/></svg>"),
              std::string::npos)
        << keys;
    EXPECT_NE(keys.find("the subject&#39;s mean"), std::string::npos) << keys;
    EXPECT_NE(keys.find("<line class=\"mark\""), std::string::npos) << keys;
}

TEST_F(ReportTest, WebPageStartsAPrintedPageAfter30RowsThenEvery36) {
    const RunResult r = Report(HundredStudents(), {"--format=html"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> starts;
    std::size_t row = 0;
    for (const std::string& line : SplitLines(r.out)) {
        if (!line.starts_with("<tr") || line.find("<td class=\"name\">") == std::string::npos) {
            continue;
        }
        ++row;
        if (line.starts_with("<tr class=\"new-page\">")) starts.push_back(std::to_string(row));
    }
    EXPECT_EQ(row, 100U);
    EXPECT_EQ(starts, (std::vector<std::string>{"31", "67"}));
    EXPECT_NE(r.out.find(".new-page { break-before: page; }"), std::string::npos);
    EXPECT_NE(r.out.find("thead { display: table-header-group; }"), std::string::npos);
}

// The subject figures and the bands follow the table on its last printed page when 20 rows'
// room is left there (the first page holds 30 rows, each after it 36), else they start a page.
TEST_F(ReportTest, WebPagePrintsTheFiguresBesideTheTableWhenThereIsRoom) {
    const std::pair<std::size_t, bool> cases[] = {
        {1, false}, {10, false}, {11, true},  {30, true},  {31, false}, {46, false},
        {47, true}, {66, true},  {67, false}, {82, false}, {83, true},  {100, true},
    };
    const std::vector<Record> hundred = HundredStudents();
    for (const auto& [students, own_page] : cases) {
        SCOPED_TRACE(std::to_string(students) + " students");
        const RunResult r = Report(
            std::vector<Record>(hundred.begin(), hundred.begin() + static_cast<long>(students)),
            {"--format=html"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Occurrences(r.out, "<section class=\"figures\">"), own_page ? 0U : 1U);
        EXPECT_EQ(Occurrences(r.out, "<section class=\"figures new-page\">"), own_page ? 1U : 0U);
    }
}

}  // namespace
