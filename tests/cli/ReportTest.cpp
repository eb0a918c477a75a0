// report as a teacher prints it: the title, the subjects' names, the pass counts, the histogram
// of the totals and the pages; and the subjects' names through export and import.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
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

// Splits at line feeds, which are dropped, while other control characters stay in the lines: a
// form feed that opens a page is still the first character of that page's first line. A line feed
// at the end adds no empty line, so "a\n\nb\n" gives "a", "" and "b", and an empty text gives no
// lines. Callers lean on this when they compare whole reports or count the lines of a page.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    // std::istringstream takes a std::string, so the view is copied first; the stream then holds
    // its own text whatever becomes of the caller's.
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of `report` from the one that starts with `first` up to a blank line.
std::vector<std::string> Block(std::string_view report, std::string_view first) {
    // Stays empty until the first match, and so tells the loop whether the block has begun. If no
    // line starts with `first`, an empty vector comes back, which is why callers that index the
    // result check its size beforehand.
    std::vector<std::string> block;
    for (const std::string& line : SplitLines(report)) {
        // The prefix is asked for only while the block is still empty. Once it has begun, lines
        // are taken whatever they start with, up to the blank line.
        if (block.empty() && !line.starts_with(first)) continue;
        // The blank line that ends the block is left out of it, and later blocks are not looked
        // at, even one that starts the same way. The size of the result is thus the count of the
        // block's own lines: 12 for a histogram, its title, its column headings and ten bands.
        if (!block.empty() && line.empty()) break;
        block.push_back(line);
    }
    return block;
}

// A class whose student i (from 0) has the total `totals[i]`, all of it in the first mark.
std::vector<Record> ClassWithTotals(const std::vector<int16_t>& totals) {
    // With the other four marks at 0, the total equals the first mark and cannot overflow, so a
    // test can set any int16_t as a total, -32768 and 32767 included. The order of `totals` is the
    // order of the serial numbers, and the names count from 1 as those do: totals[0] belongs to
    // "Student 1".
    std::vector<Record> records;
    for (std::size_t i = 0; i < totals.size(); ++i) {
        records.push_back({"Student " + std::to_string(i + 1), {totals[i], 0, 0, 0, 0}});
    }
    return records;
}

// GoogleTest makes a new fixture object for each test, so each one starts in a temporary folder of
// its own. Within a test the folder is shared by the runs: Report replaces 7a.bin, but a settings
// file or an output written earlier stays until the test removes it.
class ReportTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test's body, so no test goes on
    // to write files without its folder.
    void SetUp() override { ASSERT_TRUE(dir_.ok()) << dir_.error(); }

    // Runs the program with the test's folder as its working directory, so relative names such as
    // "7a.bin" or "term/notes" mean files in there. The exit status is left to the caller, since
    // many tests expect a failure; what holds for every run is that it ends within its time.
    RunResult Run(const std::vector<std::string>& args, const std::string& input = {},
                  const std::string& source_date_epoch = {}) const {
        testsupport::RunOptions options;
        options.args = args;
        options.input = input;
        options.env = testsupport::ClassHome(root_);
        // An empty string stands for "do not add the variable", which leaves the report dated by
        // the day of the run. Tests that compare the date line exactly pass a number of seconds
        // instead.
        if (!source_date_epoch.empty())
            options.env.emplace_back("SOURCE_DATE_EPOCH", source_date_epoch);
        options.directory = root_;
        RunResult result = testsupport::RunProgram(SCOREDEX_BINARY, options);
        // The ASSERT_ macros return from the function without a value and so cannot be used in one
        // that returns a RunResult. The run is marked as failed here, and the result still goes
        // back to the caller.
        EXPECT_FALSE(result.timed_out) << "stderr: " << result.err;
        return result;
    }
    // The report of `records`, kept in 7a.bin, with `options` after "report".
    RunResult Report(const std::vector<Record>& records, std::vector<std::string> options) const {
        // The file is written afresh on each call, cut to nothing first, so a shorter class leaves
        // no bytes of a longer one behind. The stream is a temporary that closes at the end of its
        // statement; the program started below therefore finds the complete file. 7a.bin stays in
        // place, and tests go on to use it through Run.
        const std::vector<unsigned char> bytes = Encode(records);
        std::ofstream(root_ / "7a.bin", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        // `options` is the function's own copy, so putting the command before it does not alter a
        // list the caller uses again. The caller's options end up after "report", as the command's
        // own.
        options.insert(options.begin(), {"-f", "7a.bin", "report"});
        return Run(options);
    }
    // Reads through istreambuf_iterator in binary mode, so spaces and carriage returns come back
    // exactly as stored, which the comparison of CSV files with "\r\n" needs. A file that cannot
    // be opened reads as an empty string.
    std::string Read(const fs::path& path) const {
        std::ifstream in(root_ / path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Members are initialised in the order they are declared, and root_ is bound by a call on
    // dir_, so dir_ must stay above it.
    testsupport::TempDir dir_{"scoredex-report"};
    const fs::path& root_ = dir_.path();
};

// Compares the whole report as one string, so a change of spacing, of order or of a blank line
// anywhere in it fails here. The later steps then go through the title and the date that the
// program picks when it is not told.
TEST_F(ReportTest, ShowsTitleSubjectsPassCountsAndHistogram) {
    // The totals are 350, 395, 395 and 276. Ben and Mary tie, so both have rank 1 and Ann comes
    // next with rank 3, not 2. The sum of 1416 over four students gives the class mean of 354.0.
    // "Zo\xC3\xAB" takes four bytes but three columns, which shows that the name column is padded
    // by columns shown and not by bytes.
    const std::vector<Record> records = {
        {"Ann Lee", {90, 80, 70, 60, 50}},
        {"Ben Okafor", {72, 65, 88, 91, 79}},
        {"Mary Jane Watts", {88, 92, 75, 80, 60}},
        {"Zo\xC3\xAB", {40, 100, 55, 20, 61}},
    };
    // A pass is a mark of at least 60, so the 60s of Ann and Mary count: Art has 50, 79, 60 and
    // 61, which is three of four. With "Mathematics" written whole, the table would be 84 columns
    // wide, more than the page's 80. It is headed "Mat" instead, which makes 76, and a key line
    // above the table gives the full name.
    const RunResult r = Report(records, {"--title=Class 7a, autumn term", "--pass", "60",
                                         "--subjects=Mathematics,English,Science,History,Art"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The bands divide the span from 276 to 395 into tenths of 11.9. The second band begins at
    // 287.9, so its first whole total is 288, and Ann's 350 lies between 347.4 and 359.3, in the
    // band shown as 348 to 359. The fullest band, with 2, has 40 columns, and a count of 1 has
    // half of them. Means round to a tenth: English's 84.25 is shown as 84.3.
    const std::string expected =
        "Class 7a, autumn term\n"
        "Student Scoredex Report\n"
        "Date: DATE\n"
        "Students: 4\n"
        "\n"
        "Mat = Mathematics\n"
        "Rank SNo Name            Mat English Science History Art Total Average Passed\n"
        "---- --- --------------- --- ------- ------- ------- --- ----- ------- ------\n"
        "   1   2 Ben Okafor       72      65      88      91  79   395    79.0 5 of 5\n"
        "   1   3 Mary Jane Watts  88      92      75      80  60   395    79.0 5 of 5\n"
        "   3   1 Ann Lee          90      80      70      60  50   350    70.0 4 of 5\n"
        "   4   4 Zo\xC3\xAB              40     100      55      20  61   276    55.2 2 of 5\n"
        "\n"
        "passed all five: 2 of 4\n"
        "\n"
        "Subject            Mean  Median  Lowest  Highest        At least 60\n"
        "Mathematics        72.5    80.0      40       90          3   75.0%\n"
        "English            84.3    86.0      65      100          4  100.0%\n"
        "Science            72.0    72.5      55       88          3   75.0%\n"
        "History            62.8    70.0      20       91          3   75.0%\n"
        "Art                62.5    60.5      50       79          3   75.0%\n"
        "All five                                                  2   50.0%\n"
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
    // This run is dated by the current day, so the date is checked for its form and then replaced
    // by the word DATE before the comparison. The pattern takes in the line feeds on both sides,
    // and the replacement must put both back for the text to match.
    const std::regex date_line("\nDate: [0-9]{4}-[0-9]{2}-[0-9]{2}\n");
    EXPECT_TRUE(std::regex_search(r.out, date_line)) << r.out;
    EXPECT_EQ(std::regex_replace(r.out, date_line, "\nDate: DATE\n"), expected);
    EXPECT_EQ(r.out.find('\f'), std::string::npos) << "no form feed unless asked";

    // By default the title is the data file's name without its directory and ".bin".
    EXPECT_TRUE(Report(records, {}).out.starts_with("7a\nStudent Scoredex Report\n"));
    // These copies are of the 7a.bin that the Report call just above wrote. One ".bin" is taken
    // off and no more: "class.bin.bin" gives "class.bin". A name without that ending stays whole,
    // and so does ".bin" itself, which would leave an empty title.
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
    // The first number is midnight UTC at the start of day 20809 after 1970-01-01, and the second
    // is 86399 seconds later, the last second of the same day. Both must give one date; a report
    // dated by a local time zone could put one of them on a neighbouring day. Zero is a valid
    // time, not a sign that nothing was set.
    for (const auto& [epoch, day] : epochs) {
        const RunResult dated = Run({"-f", "7a.bin", "report"}, {}, epoch);
        EXPECT_NE(dated.out.find("\nDate: " + day + "\n"), std::string::npos) << epoch;
    }
    // Values that are not plain numbers of seconds leave the report with a date of the usual form.
    // The second check rules out a half-read value: "soon" taken as 0, or "12x" taken as 12, would
    // both give 1970-01-01.
    for (const std::string epoch : {"soon", "-5", "12x"}) {
        const RunResult today = Run({"-f", "7a.bin", "report"}, {}, epoch);
        EXPECT_TRUE(std::regex_search(today.out, date_line)) << epoch;
        EXPECT_EQ(today.out.find("\nDate: 1970-01-01\n"), std::string::npos) << epoch;
    }
}

// One case of OutsideTextIsMadeSafeAndCutToItsColumns: the options for one run of the same class,
// and consecutive lines its output must hold. `what` goes into SCOPED_TRACE, so that a failure
// inside the loop names its case.
struct TextCase {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> lines;  // the lines expected, from the first one's start on
};

// Runs an empty class twice, without pages and on a page of 20 lines. The date is fixed by
// SOURCE_DATE_EPOCH, so every line can be compared as it stands.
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
        // The file is written here and not by Report, because Report has no parameter for the
        // epoch that fixes the date. A class without students still gets a data file, made by
        // encoding an empty list.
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
            // The comparison is of all the output, so nothing may follow "No records.": no table,
            // no figures and no histogram.
            EXPECT_EQ(out, lines);
            continue;
        }
        // A page is filled up to its full length: the 7 lines of text, 12 blank ones and the foot
        // make 20. The size is asserted first because the ranges below count from both ends of the
        // vector.
        ASSERT_EQ(out.size(), 20U) << r.out;
        EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 7), lines);
        EXPECT_EQ(std::vector<std::string>(out.begin() + 7, out.end() - 1),
                  std::vector<std::string>(12, ""));
        // The foot is centred on 80 columns. "Page 1 of 1" has 11 characters, and (80 - 11) / 2 is
        // 34 in whole numbers, so 34 spaces stand before it.
        EXPECT_EQ(out.back(), std::string(34, ' ') + "Page 1 of 1");
    }
}

// The means of -5 and 0 and of -1 and 0 are -2.5 and -0.5. The second is the telling one: its
// whole part is 0, which has no sign of its own, so the minus has to come from the value itself.
// Without a pass mark the block ends after the fifth subject.
TEST_F(ReportTest, NegativeMeansKeepTheirSign) {
    const RunResult r = Report({{"Ann", {-5, -1, 0, 1, 5}}, {"Ben", {0, 0, 0, 0, 0}}}, {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Block(r.out, "Subject "),
              (std::vector<std::string>{"Subject            Mean  Median  Lowest  Highest",
                                        "Sub1               -2.5    -2.5      -5        0",
                                        "Sub2               -0.5    -0.5      -1        0",
                                        "Sub3                0.0     0.0       0        0",
                                        "Sub4                0.5     0.5       0        1",
                                        "Sub5                2.5     2.5       0        5"}));

    // A pass in all five is the five marks', whatever their total wraps to.
    const RunResult wrapped = Report({{"Big", {20000, 20000, 20000, 20000, 20000}}}, {"--pass=50"});
    // The sum of the five marks is 100000, which a 16-bit total holds as 100000 - 2 * 65536 =
    // -31072. The report is expected to show that stored total, while the average of 20000.0 and
    // the 5 passes come from the marks, where nothing has wrapped.
    EXPECT_NE(wrapped.out.find("   1   1 Big "), std::string::npos);
    EXPECT_NE(wrapped.out.find(" -31072 20000.0 5 of 5\n"), std::string::npos)
        << "the total as stored, the average of the five marks";
    const std::vector<std::string> figures = Block(wrapped.out, "Subject ");
    // The heading, five subjects and the line for all five make 7 lines. The assertion must come
    // before figures[6] is read.
    ASSERT_EQ(figures.size(), 7U) << wrapped.out;
    EXPECT_TRUE(figures[6].starts_with("All five ")) << figures[6];
    EXPECT_TRUE(figures[6].ends_with(" 1  100.0%")) << figures[6];
}

// Titles, subject names and paths come from outside the program. The cases check that control
// characters are replaced by question marks, and that a text longer than its room is either cut or
// given a wider column, depending on where it stands.
TEST_F(ReportTest, OutsideTextIsMadeSafeAndCutToItsColumns) {
    const std::vector<Record> records = {{"Ann", {1, 2, 3, 4, 5}}};
    // Four 2-column characters, eight columns: three fit.
    const std::string wide = "\xE6\x95\xB0\xE5\xAD\xA6\xE5\x92\x8C\xE6\x96\x87";
    // A \x escape in a C++ literal runs on for as long as hex digits follow, so the characters
    // after each one here, such as "]", a space or a comma, end it. Only the control byte itself
    // becomes a question mark; the printable rest of a terminal sequence stays, as in "Term?]0;x?
    // one". The wide name is 12 bytes but 8 columns.
    const TextCase cases[] = {
        {"a control character in the title shows as ?",
         {"--title=Term\x1B]0;x\x07 one"},
         {"Term?]0;x? one"}},
        {"a title is cut at 80 columns",
         {"--title=" + std::string(90, 'T')},
         {std::string(80, 'T')}},
        {"a wide subject name stands whole, right-aligned in its column",
         {"--subjects=" + wide + ",B,C,D,E"},
         {"Rank SNo Name " + wide + "   B   C   D   E Total Average"}},
        {"a subject's name stands whole in its figures",
         {"--subjects=Applied Mathematics,B\x7F,C,D,E"},
         {"Applied Mathematics       1.0     1.0       1        1",
          "B?                        2.0     2.0       2        2"}},
        {"one student: a single line says there are no bands",
         {},
         {"Totals in ten bands: none, as every total is 15."}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = Report(records, c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = SplitLines(r.out);
        // Looks for a whole line equal to the first one expected, then compares as many lines as
        // the case lists. The two assertions after it keep the range inside the vector: a line not
        // found, or found too near the end, would otherwise be read past the end.
        const auto first = std::find(lines.begin(), lines.end(), c.lines.front());
        ASSERT_NE(first, lines.end()) << r.out;
        ASSERT_GE(static_cast<std::size_t>(lines.end() - first), c.lines.size()) << r.out;
        EXPECT_EQ(
            std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(c.lines.size())),
            c.lines);
    }

    // A data file's path is cut to the 69 columns beside its label.
    const std::string folder(75, 'f');
    // The label "Data file: " takes 11 of the 80 columns and leaves 69. The folder's name alone is
    // 75 characters, so the cut falls inside it and nothing of "/7a.bin" is shown.
    fs::create_directory(root_ / folder);
    fs::copy_file(root_ / "7a.bin", root_ / folder / "7a.bin");
    const RunResult deep = Run({"-f", folder + "/7a.bin", "report"});
    ASSERT_EQ(deep.status, 0) << deep.err;
    const std::vector<std::string> lines = SplitLines(deep.out);
    // The path stands on the fourth line, after the title, the report's name and the date. Classes
    // without a title show that line, which is why this run gives none.
    ASSERT_GE(lines.size(), 4U) << deep.out;
    EXPECT_EQ(lines[3], "Data file: " + folder.substr(0, 69));
}

// One class, given by its totals alone, and the histogram expected of it. The number of entries in
// `bands` also picks the check: one entry is compared with the complete block, ten with the lines
// below the block's two headings.
struct HistogramCase {
    const char* what;
    std::vector<int16_t> totals;
    std::vector<std::string> bands;  // the ten band lines, or the one line that says there are none
};

// Band k of ten, from 0, holds the whole totals from lowest + k * span / 10 up to, but not
// including, the start of the next band; the last also takes the highest total. The range shown is
// the smallest and largest whole total a band can hold, and not its exact edges.
TEST_F(ReportTest, HistogramHasTenEqualBandsBetweenTheLowestAndHighestTotal) {
    // Two classes for the length of the bar. In `hundred` a count of 1 beside 99 comes to 0.4 of a
    // column, which would round to nothing. In `twelve` a count of 5 beside 7 comes to 28.57
    // columns of 40.
    std::vector<int16_t> hundred(100, 0);
    hundred.back() = 10;  // 99 in the first band, 1 in the last
    std::vector<int16_t> twelve(12, 0);
    std::fill(twelve.begin() + 7, twelve.end(), int16_t{10});  // 7 in the first band, 5 in the last
    // For totals from -2 to 2 a band is 0.4 wide: the second runs from -1.6 to -1.2 and holds no
    // whole number, while the third, from -1.2 to -0.8, holds -1. For the widest span a band is
    // 6553.5 wide, so the first ends at -26214.5 and is shown up to -26215. That span, 65535, does
    // not fit in an int16_t although both of its ends do.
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
        {"a bar rounded to the nearest column: 5 of 7 is 28.6 columns, so 29",
         twelve,
         {"     0       0      7  " + std::string(40, '#'), "     1       1      0",
          "     2       2      0", "     3       3      0", "     4       4      0",
          "     5       5      0", "     6       6      0", "     7       7      0",
          "     8       8      0", "     9      10      5  " + std::string(29, '#')}},
    };
    for (const HistogramCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = Report(ClassWithTotals(c.totals), {});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> block = Block(r.out, "Totals in ten bands");
        // When the totals are all equal there is no span to divide, and a single sentence takes
        // the place of the headings and the bands. The `continue` skips the checks that need
        // twelve lines.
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
    // The marks fall from 100 for the first pupil to 1 for the last, so the totals run from 500
    // down to 5 in steps of 5 with no two alike. Several tests count on the figures that follow:
    // 51 pupils reach a mark of 50, and the mean total is 5 * 50.5 = 252.5.
    std::vector<Record> records;
    for (int i = 0; i < 100; ++i) {
        // 100 - i is an int, and a braced list does not accept a narrowing conversion to int16_t,
        // so the cast is needed for the record below to compile.
        const auto mark = static_cast<int16_t>(100 - i);
        records.push_back({"Pupil " + std::to_string(i + 1), {mark, mark, mark, mark, mark}});
    }
    return records;
}

// Takes a report of a hundred students apart page by page and checks the rules a printed page must
// keep: its exact length, the title at its head, the number at its foot, the headings above its
// rows, and blocks that are not split between pages.
TEST_F(ReportTest, PagesHaveTheirLengthTitleHeadingsAndNumber) {
    const std::vector<Record> records = HundredStudents();
    const std::string headings = "Rank SNo Name      Sub1 Sub2 Sub3 Sub4 Sub5 Total Average Passed";
    // 20 and 1000 are the shortest and longest pages that --page-length takes, and 66 lies between
    // them. On the shortest the figures and the histogram cannot share a page; on the longest the
    // complete report is one page.
    for (const std::size_t length : {20U, 66U, 1000U}) {
        SCOPED_TRACE("--page-length " + std::to_string(length));
        const RunResult r =
            Report(records, {"--title=7a", "--page-length", std::to_string(length), "--pass=50"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(r.out.ends_with("\n")) << "no form feed after the last page";
        std::vector<std::string> pages;
        // Form feeds stand between pages and not after the last one, which the assertion above has
        // just checked. find gives npos on the last page, and std::min turns that into the end of
        // the text; `start` then goes one past the end and the loop stops.
        for (std::size_t start = 0; start < r.out.size();) {
            const std::size_t feed = std::min(r.out.find('\f', start), r.out.size());
            pages.push_back(r.out.substr(start, feed - start));
            start = feed + 1;
        }
        // Counts across the pages, not anew on each. A pupil is looked for only after the one
        // before has been found, so a row left out or out of order stops the count, and the check
        // for 101 after the loop fails.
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
            // The foot is centred in whole columns, and an odd space left over goes to the right:
            // "Page 1 of 10" has 12 characters and 34 spaces before it, the same as "Page 1 of 1"
            // with 11.
            EXPECT_EQ(lines.back(), std::string((80 - number.size()) / 2, ' ') + number);
            bool rows = false;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                EXPECT_LE(console::DisplayWidth(lines[i]), 80U) << lines[i];
                // The space after the number keeps "Pupil 1" from matching "Pupil 10" or "Pupil
                // 100".
                const std::string pupil = "Pupil " + std::to_string(next_pupil) + " ";
                if (lines[i].find(pupil) != std::string::npos) {
                    // The headings stand above the first row of every page the table is on.
                    if (!rows) {
                        // The headings are two lines above the row, as the line of dashes stands
                        // between them. `rows` is reset on each page, so this is asked once for
                        // each page that has rows.
                        EXPECT_EQ(lines[i - 2], headings);
                    }
                    rows = true;
                    ++next_pupil;
                }
                if (lines[i].starts_with("Subject ") || lines[i] == "Totals in ten bands") {
                    // One blank line above a block, whether a row or the page's title is
                    // above it.
                    ASSERT_GE(i, 2U);
                    // Together the two checks ask for exactly one blank line: the line above is
                    // blank and the one above that is not. The assertion on i comes first because
                    // i is unsigned, and i - 2 would wrap round near the top of a page.
                    EXPECT_EQ(lines[i - 1], "");
                    EXPECT_NE(lines[i - 2], "");
                }
                if (lines[i].starts_with("Subject ")) {
                    saw_figures = true;
                    // The block reaches from its heading at i to the class mean at i + 8: five
                    // subjects, the line for all five at i + 6 and a blank line lie between. The
                    // page's last two lines are the blank above the foot and the foot itself, so i
                    // + 8 must stay below size - 2.
                    ASSERT_LT(i + 8, lines.size() - 2) << "the figures are not split";
                    EXPECT_TRUE(lines[i + 6].starts_with("All five ")) << lines[i + 6];
                    EXPECT_TRUE(lines[i + 6].ends_with(" 51   51.0%")) << lines[i + 6];
                    EXPECT_EQ(lines[i + 8], "Class mean total: 252.5");
                }
                if (lines[i] == "Totals in ten bands") {
                    saw_histogram = true;
                    // The tenth band is at i + 11, after the title, the column headings and nine
                    // bands. The totals from 5 to 500 give bands 49.5 wide, so the last starts at
                    // 450.5 and is shown as 451. It holds the totals 455, 460 and so on to 500,
                    // which are ten.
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
            // Pages after the first have 18 lines above the blank line and the foot. The table
            // ends on the eighth page. Figures and histogram need 2 + 9 + 1 + 12 = 24 lines
            // together with the page's title, so they take the ninth and tenth pages separately.
            EXPECT_EQ(pages.size(), 10U) << "10 rows on the first page, 14 on others";
        } else if (length == 1000) {
            EXPECT_EQ(pages.size(), 1U);
        }
    }
}

// A class size and a page length chosen so that a block either just fits or misses by one line,
// with the pages on which the two blocks must then start.
struct BlockPageCase {
    std::size_t students;
    std::size_t page_length;
    std::size_t figures_page;    // the page the subject figures start on, from 1
    std::size_t histogram_page;  // and the histogram
};

// After the table, a block stays on its page when it fits there with the blank line above it.
TEST_F(ReportTest, ABlockThatFitsBelowItsBlankLineStaysOnThePage) {
    // A page of 30 holds 28 lines above its foot: the front (6), the headings (2) and the rows,
    // then a blank line and the line of who passed all five, a blank line and the figures' 9
    // lines with a pass mark; the histogram is 12.
    const BlockPageCase cases[] = {
        {8, 30, 1, 2},  // 6 + 2 + 8 + 2 + 1 + 9 = 28: the figures fit exactly
        {9, 30, 2, 2},  // one line short: the figures start the next page
        {2, 37, 1, 1},  // 6 + 2 + 2 + 2 + 1 + 9 + 1 + 12 = 35 in 35: so does the histogram
        {2, 36, 1, 2},
    };
    // The cases take the first students of this one class. They give no title, so the front has
    // the data file's line and is 6 lines long; with a title it would be 5 and the sums would no
    // longer hold. In the last case the same 35 lines meet a page with room for 34, so the
    // histogram moves to the second page while the figures stay.
    const std::vector<Record> hundred = HundredStudents();
    for (const BlockPageCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.students) + " students, pages of " +
                     std::to_string(c.page_length));
        const RunResult r = Report(
            std::vector<Record>(hundred.begin(), hundred.begin() + static_cast<long>(c.students)),
            {"--pass=50", "--page-length=" + std::to_string(c.page_length)});
        ASSERT_EQ(r.status, 0) << r.err;
        // A form feed has no line feed after it, so it is the first character of the next page's
        // first line, and counting lines that begin with one gives the page. The two pages found
        // start at 0, which no case expects, so a block missing from the report fails the test.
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

// An option the program cannot use must end the run with status 2, an empty standard output and a
// message that names the option. The class itself is a valid one, so nothing else can be the
// cause.
TEST_F(ReportTest, WrongReportOptionsAreUsageErrors) {
    const std::vector<Record> records = {{"Ann", {1, 2, 3, 4, 5}}};
    // The messages are compared by their start, so a case may give just the beginning of a long
    // one. Two of the numbers are there for overflow: 18446744073709551646 is 2^64 + 30 and
    // 18446744073709551666 is 2^64 + 50, which in 64 bits would wrap to an acceptable 30 and 50.
    // "8O" ends in the letter O, not a zero, and so is no number.
    const std::pair<std::vector<std::string>, std::string_view> cases[] = {
        {{"--subjects=A,B,C,D"},
         "scoredex: --subjects takes five names separated by commas, not 4\n"},
        {{"--subjects=A,B,C,D,E,F"},
         "scoredex: --subjects takes five names separated by commas, not 6\n"},
        {{"--subjects="}, "scoredex: --subjects: subject 1 has no name\n"},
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
        {{"--width=79"}, "scoredex: --width takes a number of columns from 80 to 1000\n"},
        {{"--width=1001"}, "scoredex: --width takes a number of columns"},
        {{"--width=8O"}, "scoredex: --width takes a number of columns"},
        {{"--cards", "--page-length=30"},
         "scoredex: --page-length is for the class's report; each card is a page of its own\n"},
        {{"--school="}, "scoredex: the school is empty\n"},
        {{"--teacher="}, "scoredex: the teacher is empty\n"},
        {{"--grades=A:50"}, "scoredex: unknown option '--grades'\n"},
        {{"--cards=yes"}, "scoredex: option '--cards' takes no argument\n"},
        {{"--sort=first"},
         "scoredex: unknown sort order 'first' (total, name, surname or serial)\n"},
    };
    for (const auto& [options, err] : cases) {
        SCOPED_TRACE(testing::PrintToString(options));
        const RunResult r = Report(records, options);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(err)) << r.err;
    }
    // export and import take --subjects too and hold it to the same five names. x.csv is not
    // created here, so status 2 shows the option being refused without regard to the file.
    EXPECT_EQ(Run({"export", "--subjects=A,B"}).status, 2);
    EXPECT_EQ(Run({"import", "--subjects=A,B", "x.csv"}).status, 2);
    // Only settings takes an empty list, that keeps no names; the others need five.
    EXPECT_EQ(Run({"export", "--subjects="}).status, 2);
    EXPECT_EQ(Run({"import", "--subjects=", "x.csv"}).status, 2);
    EXPECT_EQ(Run({"export", "--pass=5"}).status, 2) << "--pass is the report's alone";
}

// A class small enough to work out by hand: Ann's average is exactly the bound of A and Ben's
// a tenth below it; Cy and Dee tie in every mark, 49 failing a pass mark of 50 and 50 passing
// it; Eve and Fay reach no grade; six students make every median the mean of two marks.
const std::vector<Record> kWorkedClass = {
    {"Ann Lee", {80, 80, 80, 80, 80}},  {"Ben Okafor", {90, 70, 79, 80, 80}},
    {"Cy Ng", {50, 49, 50, 100, 50}},   {"Dee Ray", {50, 49, 50, 100, 50}},
    {"Eve Moss", {10, 20, 30, 40, 49}}, {"Fay Hu", {0, 100, 0, 0, 0}},
};

// One run of the report on a class worked out by hand. `blocks` holds what must be there, each
// compared in full up to its blank line, and `absent` what must not be, such as the column or
// count of a feature the class does not use.
struct FiguresCase {
    const char* what;
    std::vector<Record> records;
    std::string settings;  // the class's settings file; empty: none
    std::vector<std::string> options;
    // Blocks of lines the report holds, each from its first line to the blank line after it.
    std::vector<std::vector<std::string>> blocks;
    std::vector<std::string> absent;  // starts of lines the report does not hold
};

// Each expected number can be checked by hand from the marks in the case. The cases take the pass
// mark and the grades in turn, together and apart, to show that each adds its own columns and
// blocks and leaves the rest of the report alone.
TEST_F(ReportTest, FiguresMatchAClassWorkedOutByHand) {
    // Shared by the two cases without a pass mark. Sub2 shows the working: the marks 80, 70, 49,
    // 49, 20 and 100 sum to 368, and 368 / 6 is 61.3; sorted, the middle two are 49 and 70, whose
    // mean is 59.5.
    const std::vector<std::string> subjects_without_pass = {
        "Subject            Mean  Median  Lowest  Highest",
        "Sub1               46.7    50.0       0       90",
        "Sub2               61.3    59.5      20      100",
        "Sub3               48.2    50.0       0       80",
        "Sub4               66.7    80.0       0      100",
        "Sub5               51.5    50.0       0       80"};
    // A grade goes by the average: Ben's 399 / 5 = 79.8 misses the bound of 80 and gets B. An
    // average below the lowest bound gets "-", and with F:0 in the list nobody is left without a
    // grade. In the second case the name is cut to 20 columns and Sub5 headed "Sub", which makes
    // exactly 80 columns; with the heading whole it would be 81.
    const FiguresCase cases[] = {
        {"a pass mark and grades",
         kWorkedClass,
         "grades=A:80,B:65,C:50\n",
         {"--pass=50"},
         {{"Rank SNo Name       Sub1 Sub2 Sub3 Sub4 Sub5 Total Average Passed Grade",
           "---- --- ---------- ---- ---- ---- ---- ---- ----- ------- ------ -----",
           "   1   1 Ann Lee      80   80   80   80   80   400    80.0 5 of 5     A",
           "   2   2 Ben Okafor   90   70   79   80   80   399    79.8 5 of 5     B",
           "   3   3 Cy Ng        50   49   50  100   50   299    59.8 4 of 5     C",
           "   3   4 Dee Ray      50   49   50  100   50   299    59.8 4 of 5     C",
           "   5   5 Eve Moss     10   20   30   40   49   149    29.8 0 of 5     -",
           "   6   6 Fay Hu        0  100    0    0    0   100    20.0 1 of 5     -"},
          {"passed all five: 2 of 6"},
          {"Subject            Mean  Median  Lowest  Highest        At least 50",
           "Sub1               46.7    50.0       0       90          4   66.7%",
           "Sub2               61.3    59.5      20      100          3   50.0%",
           "Sub3               48.2    50.0       0       80          4   66.7%",
           "Sub4               66.7    80.0       0      100          4   66.7%",
           "Sub5               51.5    50.0       0       80          4   66.7%",
           "All five                                                  2   33.3%"},
          {"Grades by average", "Grade     From  Students", "A           80         1",
           "B           65         1", "C           50         2", "-                      2"}},
         {}},
        {"a pass mark and grades beside a long name: the table fills 80 columns, no more",
         {{"Wolfeschlegelsteinhausen Hubert", {80, 80, 80, 80, 80}},
          {"Ben Okafor", {90, 70, 79, 80, 80}}},
         "grades=A:80,B:65,C:50\n",
         {"--pass=50"},
         {{"Sub = Sub5",
           "Rank SNo Name                 Sub1 Sub2 Sub3 Sub4 Sub Total Average Passed Grade",
           "---- --- -------------------- ---- ---- ---- ---- --- ----- ------- ------ -----",
           "   1   1 Wolfeschlegelsteinha   80   80   80   80  80   400    80.0 5 of 5     A",
           "   2   2 Ben Okafor             90   70   79   80  80   399    79.8 5 of 5     B"}},
         {}},
        {"no pass mark: no subjects passed, no line of who passed all five",
         kWorkedClass,
         "grades=A:80,B:65,C:50,F:0\n",
         {},
         {{"Rank SNo Name       Sub1 Sub2 Sub3 Sub4 Sub5 Total Average Grade",
           "---- --- ---------- ---- ---- ---- ---- ---- ----- ------- -----",
           "   1   1 Ann Lee      80   80   80   80   80   400    80.0     A",
           "   2   2 Ben Okafor   90   70   79   80   80   399    79.8     B",
           "   3   3 Cy Ng        50   49   50  100   50   299    59.8     C",
           "   3   4 Dee Ray      50   49   50  100   50   299    59.8     C",
           "   5   5 Eve Moss     10   20   30   40   49   149    29.8     F",
           "   6   6 Fay Hu        0  100    0    0    0   100    20.0     F"},
          subjects_without_pass,
          {"Grades by average", "Grade     From  Students", "A           80         1",
           "B           65         1", "C           50         2", "F            0         2"}},
         {"passed all five", "All five", "-    "}},
        {"no grades: no grade column and no count of grades",
         kWorkedClass,
         "",
         {},
         {{"Rank SNo Name       Sub1 Sub2 Sub3 Sub4 Sub5 Total Average",
           "---- --- ---------- ---- ---- ---- ---- ---- ----- -------",
           "   1   1 Ann Lee      80   80   80   80   80   400    80.0",
           "   2   2 Ben Okafor   90   70   79   80   80   399    79.8",
           "   3   3 Cy Ng        50   49   50  100   50   299    59.8",
           "   3   4 Dee Ray      50   49   50  100   50   299    59.8",
           "   5   5 Eve Moss     10   20   30   40   49   149    29.8",
           "   6   6 Fay Hu        0  100    0    0    0   100    20.0"},
          subjects_without_pass},
         {"Grades by average"}},
        {"an odd count: the median is the middle mark; averages round half away from zero",
         {{"Gil", {1, -1, 7, 0, 0}}, {"Hal", {2, -2, 3, 0, 0}}, {"Ida", {9, -3, 5, 0, 1}}},
         "range=-10-10\ngrades=P:1,N:-1\n",
         {},
         {{"Rank SNo Name Sub1 Sub2 Sub3 Sub4 Sub5 Total Average Grade",
           "---- --- ---- ---- ---- ---- ---- ---- ----- ------- -----",
           "   1   3 Ida     9   -3    5    0    1    12     2.4     P",
           "   2   1 Gil     1   -1    7    0    0     7     1.4     P",
           "   3   2 Hal     2   -2    3    0    0     3     0.6     N"},
          {"Subject            Mean  Median  Lowest  Highest",
           "Sub1                4.0     2.0       1        9",
           "Sub2               -2.0    -2.0      -3       -1",
           "Sub3                5.0     5.0       3        7",
           "Sub4                0.0     0.0       0        0",
           "Sub5                0.3     0.0       0        1"}},
         {}},
    };
    for (const FiguresCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings file belongs to the folder and outlives a case, and Report does not touch
        // it, so the one from the case before must go first. fs::remove does not mind if there is
        // none. The new file must be in place before Report runs the program, which reads the
        // grades and the range from it.
        fs::remove(root_ / "7a.bin.settings");
        if (!c.settings.empty()) std::ofstream(root_ / "7a.bin.settings") << c.settings;
        const RunResult r = Report(c.records, c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::vector<std::string>& block : c.blocks) {
            // The block is looked up by its own first line, so a wrong heading shows up as an
            // empty block in the failure. The complete report is printed with it.
            EXPECT_EQ(Block(r.out, block.front()), block) << r.out;
        }
        // Lines are compared by their start. The entry "-    ", a dash and four spaces, means the
        // row that counts students without a grade; the dashes under the table's headings begin
        // with four dashes in a row and do not match it.
        for (const std::string& start : c.absent) {
            for (const std::string& line : SplitLines(r.out)) {
                EXPECT_FALSE(line.starts_with(start)) << line;
            }
        }
    }
}

// One combination of kept settings and options for the run, with the lines expected at the head of
// the report. `front` ends with the blank line that closes the heading, so a line too many is
// noticed as well as one too few.
struct HeadingCase {
    const char* what;
    std::string settings;
    std::vector<std::string> options;
    std::vector<std::string> front;  // the lines above the table
};

// Checks which lines stand at the head of the report and in what order. The data file is named
// when the class has no title of its own, and a school or teacher given as an option takes the
// place of the one in the settings.
TEST_F(ReportTest, TheHeadingNamesTheClassSchoolTeacherAndDate) {
    // The label "School: " is 8 columns, which leaves 72 on the first line; what follows is set
    // under the text with 8 spaces. A word of 75 letters has no space to break at, so it is cut
    // after 72 and its last 3 go on below. With 72 letters the break falls on the space, which is
    // dropped, and the next line starts with "Academy".
    const HeadingCase cases[] = {
        {"nothing kept: the data file's name is the title, and the file is named",
         "",
         {},
         {"7a", "Student Scoredex Report", "Date: 2026-12-22", "Data file: 7a.bin", "Students: 1",
          ""}},
        {"a title, a school and a teacher kept: no data file",
         "title=Class 7a\nschool=Hill Street School\nteacher=Ms Reed\n",
         {},
         {"Class 7a", "Student Scoredex Report", "School: Hill Street School", "Teacher: Ms Reed",
          "Date: 2026-12-22", "Students: 1", ""}},
        {"the run's own school and teacher, without a title",
         "school=Hill Street School\n",
         {"--school=Low Road", "--teacher=Mr O\x1B[2J"},
         {"7a", "Student Scoredex Report", "School: Low Road", "Teacher: Mr O?[2J",
          "Date: 2026-12-22", "Data file: 7a.bin", "Students: 1", ""}},
        {"a school too long for the line goes on under its label",
         "title=7a\n",
         {"--school=" + std::string(75, 's') + " Academy"},
         {"7a", "Student Scoredex Report", "School: " + std::string(72, 's'), "        sss Academy",
          "Date: 2026-12-22", "Students: 1", ""}},
        {"a school that fills the line up to a space goes on at the word after it",
         "title=7a\n",
         {"--school=" + std::string(72, 's') + " Academy"},
         {"7a", "Student Scoredex Report", "School: " + std::string(72, 's'), "        Academy",
          "Date: 2026-12-22", "Students: 1", ""}},
    };
    for (const HeadingCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root_ / "7a.bin.settings");
        if (!c.settings.empty()) std::ofstream(root_ / "7a.bin.settings") << c.settings;
        // Called for the 7a.bin it writes; its result is not used, as Report cannot fix the date.
        // The run that is checked follows, on the same file and with SOURCE_DATE_EPOCH set.
        Report({{"Ann", {1, 2, 3, 4, 5}}}, {});
        std::vector<std::string> args = {"-f", "7a.bin", "report"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = Run(args, {}, "1797897600");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = SplitLines(r.out);
        ASSERT_GE(lines.size(), c.front.size()) << r.out;
        EXPECT_EQ(std::vector<std::string>(lines.begin(),
                                           lines.begin() + static_cast<long>(c.front.size())),
                  c.front);
    }
}

// A list of subjects, and the lines between the front of the report and its first row: the key
// lines, if there are any, the headings and, where the case gives it, the line of dashes.
// `subjects` is kept apart from `options` because the test also splits it into names.
struct SubjectNameCase {
    const char* what;
    std::string subjects;
    std::vector<std::string> options;
    std::vector<std::string> lines;  // from the first line above the table to its rule
};

// Long subject names compete for the width of the page. A name that fits stays whole as the
// column's heading; one that does not gets a short heading and a key line above the table. In the
// subjects' figures the names are looked for in full, whichever way the table went.
TEST_F(ReportTest, SubjectNamesStandWholeOnThePageOrInAKeyAboveTheTable) {
    const std::vector<Record> records = {{"Ann Lee", {100, 90, 80, 70, 60}},
                                         {"Ben Okafor", {50, 40, 30, 20, 10}}};
    const std::string long_name =
        "The History of the Mediterranean World from Antiquity to the "
        "Early Modern Period";  // 81 columns
    // In the second case "Mathematics" whole makes a table of 75 columns. "English Literature"
    // would add 15 and "Art and Design" 11, both more than the page has left; whole they need 101,
    // which fits in 110. In the fourth, one whole "Chemistry" name makes 71 columns and a second
    // would make 81. Shortened, the other two would both be "Che", so they are headed S2 and S3.
    const SubjectNameCase cases[] = {
        {"names that fit stand whole",
         "Maths,English,Science,History,Art",
         {"--pass=50"},
         {"Rank SNo Name       Maths English Science History Art Total Average Passed",
          "---- --- ---------- ----- ------- ------- ------- --- ----- ------- ------"}},
        {"the names that fit widen first, the others keep a short heading and a key",
         "Mathematics,English Literature,Science,History,Art and Design",
         {"--pass=50"},
         {"Eng = English Literature", "Art = Art and Design",
          "Rank SNo Name       Mathematics Eng Science History Art Total Average Passed",
          "---- --- ---------- ----------- --- ------- ------- --- ----- ------- ------"}},
        {"a wider page holds them all",
         "Mathematics,English Literature,Science,History,Art and Design",
         {"--pass=50", "--width=110"},
         {"Rank SNo Name       Mathematics English Literature Science History Art and Design "
          "Total Average Passed",
          "---- --- ---------- ----------- ------------------ ------- ------- -------------- "
          "----- ------- ------"}},
        {"short headings that would be alike are the subjects' numbers",
         "Chemistry One,Chemistry Two,Chemistry Three,Biology,Physics",
         {},
         {"S2 = Chemistry Two", "S3 = Chemistry Three",
          "Rank SNo Name       Chemistry One  S2  S3 Biology Physics Total Average",
          "---- --- ---------- ------------- --- --- ------- ------- ----- -------"}},
        {"a name longer than the page goes on in the key",
         long_name + ",B,C,D,E",
         {},
         {"The = The History of the Mediterranean World from Antiquity to the Early Modern",
          "      Period", "Rank SNo Name       The   B   C   D   E Total Average"}},
    };
    for (const SubjectNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options = c.options;
        options.push_back("--subjects=" + c.subjects);
        const RunResult r = Report(records, options);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = SplitLines(r.out);
        // The front without a title is 6 lines long, its blank line included. The size is asserted
        // before the iterators are moved, so the range compared below stays within the report.
        ASSERT_GE(lines.size(), 6 + c.lines.size()) << r.out;
        // Below the front, which ends in a blank line.
        const auto first = std::find(lines.begin(), lines.end(), "") + 1;
        EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(c.lines.size())),
                  c.lines)
            << r.out;
        // The page is 80 columns wide unless the case asks for 110. Every line is held to that
        // limit, and measured by display width, since bytes are not columns.
        const bool wide =
            std::find(c.options.begin(), c.options.end(), "--width=110") != c.options.end();
        for (const std::string& line : lines) {
            EXPECT_LE(console::DisplayWidth(line), wide ? 110U : 80U) << line;
        }
        // In the subjects' figures every name stands whole.
        const std::string subjects = "," + c.subjects + ",";
        // A comma on both ends lets every name be found the same way, as the text between two
        // commas; `at` stands on a comma at each turn, and the loop ends when it is on the last.
        // The names are sought at the start of a line and by their first 60 characters, so one
        // that goes on over a line break further along still matches.
        for (std::size_t at = 0; at + 1 < subjects.size();) {
            const std::size_t next = subjects.find(',', at + 1);
            const std::string name = subjects.substr(at + 1, next - at - 1);
            EXPECT_NE(r.out.find("\n" + name.substr(0, 60)), std::string::npos) << name;
            at = next;
        }
    }
}

// en_US.UTF-8 and pl_PL.UTF-8 made by localedef from the system's locale sources (the locales
// package) into a folder of the tests' own, which LOCPATH then names. Made once; an empty path,
// and `error` the reason, on failure.
const fs::path& CollatingLocales(std::string* error) {
    // Function-local statics are initialised on the first call and in this order, so the folder
    // and the reason exist before `made` is worked out from them. The folder lasts until the
    // program ends, and the path returned by reference stays valid with it. A failure is kept just
    // as a success is: later calls give the same empty path and do not try again.
    static testsupport::TempDir folder("scoredex-collation");
    static std::string why;
    static const fs::path made = [] {
        if (!folder.ok()) {
            why = folder.error();
            return fs::path();
        }
        for (const char* name : {"en_US", "pl_PL"}) {
            testsupport::RunOptions options;
            // -i names the locale source and -f the character map; the last argument is where the
            // result goes. Because it contains a slash, localedef writes a folder there and leaves
            // the system's locale archive alone. The folder must be called by the name the tests
            // later give in LC_ALL, LC_COLLATE or LANG, as that is looked up under LOCPATH.
            options.args = {"-i", name, "-f", "UTF-8",
                            (folder.path() / (std::string(name) + ".UTF-8")).string()};
            options.timeout = std::chrono::seconds(60);
            const RunResult result = testsupport::RunProgram("/usr/bin/localedef", options);
            // One locale that cannot be made fails the set, and the message says which it was. The
            // caller finds the path empty and stops the test with this reason.
            if (result.status != 0) {
                why = std::string("localedef ") + name + ": " + result.err;
                return fs::path();
            }
        }
        return folder.path();
    }();
    *error = why;
    return made;
}

// The serial numbers of the table's rows, in the order the report lists them.
std::vector<std::size_t> SerialsInOrder(const std::string& report) {
    // A row starts with the rank, right-aligned in four columns, then the serial number, which is
    // the part captured. The expression is static so that it is compiled once.
    static const std::regex row("^ {0,3}[0-9]+ +([0-9]+) ");
    std::vector<std::size_t> serials;
    for (const std::string& line : SplitLines(report)) {
        // The search must stop before the histogram, whose bands can look like rows: "   276
        // 287      1" has three spaces, a number, spaces and a number as well, and 287 would be
        // taken for a serial number.
        if (line.starts_with("Subject ")) break;
        std::smatch found;
        if (std::regex_search(line, found, row)) serials.push_back(std::stoul(found[1].str()));
    }
    return serials;
}

// The environment, the sort order asked for and the serial numbers expected from top to bottom.
// `env` holds the locale variables alone, as the rest is the same for every case.
struct CollationCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;  // beside LOCPATH
    std::string sort;
    std::vector<std::size_t> serials;
};

// The order of names depends on the locale of the run. With C, POSIX, C.UTF-8, no locale or one
// that is not installed, names go by code points with case and accents folded; with an installed
// language they go by its collation. Serial numbers tell the students apart, as two of them have
// the same name.
TEST_F(ReportTest, NamesFollowTheLocalesCollationElseFoldedCodePoints) {
    std::string error;
    const fs::path& locales = CollatingLocales(&error);
    ASSERT_FALSE(locales.empty()) << error;
    // Serial numbers 1 to 11; two Anns alike, whom only their serial numbers part.
    const std::vector<Record> records = {
        {"Zo\xC3\xAB Mendes", {1, 1, 1, 1, 1}},  // Zoë
        {"Maria de Watts", {1, 1, 1, 1, 1}},
        {"\xC5\x81ukasz Nowak", {1, 1, 1, 1, 1}},  // Łukasz
        {"Lena \xC5\x81uk", {1, 1, 1, 1, 1}},      // Łuk
        {"ann Lee", {1, 1, 1, 1, 1}},
        {"Bob Lee", {1, 1, 1, 1, 1}},
        {"edgar", {1, 1, 1, 1, 1}},
        {"\xC3\x89mile Zola", {1, 1, 1, 1, 1}},  // Émile
        {"zoe Mendes", {1, 1, 1, 1, 1}},
        {"Ann Lee", {1, 1, 1, 1, 1}},
        {"Ann Lee", {1, 1, 1, 1, 1}},
    };
    // By code point, case and accents folded: Ł is no L with a mark, and comes after z.
    const std::vector<std::size_t> folded = {10, 11, 5, 6, 7, 8, 4, 2, 1, 9, 3};
    // As people who read Latin script order names: Łukasz between Lena and Maria.
    const std::vector<std::size_t> collated = {5, 10, 11, 6, 7, 8, 4, 3, 2, 9, 1};
    // The two orders also part names that differ only in case or accents: folded puts "Ann Lee"
    // (10, 11) before "ann Lee" (5) and Zoë (1) before zoe (9), and the collation does the
    // reverse. Two cases set two variables that disagree, to show which is asked first: LC_ALL,
    // then LC_COLLATE, then LANG. The surname cases compare first names when the surnames are
    // equal.
    const CollationCase cases[] = {
        {"C", {{"LC_ALL", "C"}}, "name", folded},
        {"POSIX", {{"LC_COLLATE", "POSIX"}}, "name", folded},
        {"C.UTF-8", {{"LANG", "C.UTF-8"}}, "name", folded},
        {"no locale at all", {}, "name", folded},
        {"a locale that is not installed", {{"LC_ALL", "xx_XX.UTF-8"}}, "name", folded},
        {"en_US.UTF-8", {{"LC_COLLATE", "en_US.UTF-8"}}, "name", collated},
        {"pl_PL.UTF-8 by LANG", {{"LANG", "pl_PL.UTF-8"}}, "name", collated},
        {"LC_ALL before LC_COLLATE",
         {{"LC_ALL", "C"}, {"LC_COLLATE", "en_US.UTF-8"}},
         "name",
         folded},
        {"LC_COLLATE before LANG",
         {{"LC_COLLATE", "en_US.UTF-8"}, {"LANG", "C"}},
         "name",
         collated},
        // Surnames, the last word: Lee (ann, Bob, Ann, Ann), Łuk, Mendes (Zoë, zoe), Nowak,
        // Watts (Maria de), Zola; and edgar, whose one word is the surname.
        {"surname, C", {{"LC_ALL", "C"}}, "surname", {7, 10, 11, 5, 6, 1, 9, 3, 2, 8, 4}},
        {"surname, en_US.UTF-8",
         {{"LC_ALL", "en_US.UTF-8"}},
         "surname",
         {7, 5, 10, 11, 6, 4, 9, 1, 3, 2, 8}},
    };
    const std::vector<unsigned char> bytes = Encode(records);
    std::ofstream(root_ / "7a.bin", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    for (const CollationCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::RunOptions options;
        options.args = {"-f", "7a.bin", "report", "--sort=" + c.sort};
        // The environment is built here and not by Run, which can add no variable but the epoch.
        // HOME and LOCPATH are the same for each case, and the locale variables come from the case
        // alone, so the case without any really has none among those passed.
        options.env = {{"HOME", root_.string()}, {"LOCPATH", locales.string()}};
        options.env.insert(options.env.end(), c.env.begin(), c.env.end());
        options.directory = root_;
        const RunResult r = testsupport::RunProgram(SCOREDEX_BINARY, options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(SerialsInOrder(r.out), c.serials) << r.out;
    }
}

// If the last letter of a surname were lost, "Leeb" and "Leea" would be equal and the first names
// would decide, giving 1, 2 and not 2, 1. The pair "Lee" and "Le" checks the same where one
// surname is the beginning of the other.
TEST_F(ReportTest, TheSurnameIsTheWholeLastWord) {
    // Surnames that part only at their last letter, with the first names the other way round.
    const std::pair<std::vector<std::string>, std::vector<std::size_t>> cases[] = {
        {{"Ann Leeb", "Bob Leea"}, {2, 1}},
        {{"Ann Mary Nowakz", "Bob Nowaka", "Cy Nowak"}, {3, 2, 1}},
        {{"Ann Lee", "Bob Le"}, {2, 1}},
    };
    for (const auto& [names, serials] : cases) {
        SCOPED_TRACE(testing::PrintToString(names));
        std::vector<Record> records;
        for (const std::string& name : names) records.push_back({name, {1, 1, 1, 1, 1}});
        const RunResult r = Report(records, {"--sort=surname"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(SerialsInOrder(r.out), serials) << r.out;
    }
}

// The heading of the pass column shows the number as it was understood, so it tells how the option
// was read: a plus sign and leading zeros disappear, and "-0" is 0. Both ends of the int16_t range
// are accepted.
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
        // The two spaces before the heading and the match at the end of the line leave no room for
        // other digits or words around it.
        EXPECT_TRUE(figures[0].ends_with("  " + heading)) << figures[0];
    }
}

// Without a title, the report is titled with the data file's name, less a ".bin" that ends a
// longer name.
TEST_F(ReportTest, TheDataFilesNameTitlesAReportWithoutATitle) {
    const std::vector<unsigned char> bytes = Encode({{"Ann", {1, 2, 3, 4, 5}}});
    fs::create_directory(root_ / "marks");
    // The ending is matched by its exact letters, so "a.BIN" keeps it, and only at the end of the
    // name, so "class.bin.old" keeps its middle. ".bin" has nothing before the ending and stays
    // whole. The folder before a name is not part of the title, which is why "marks" has to exist
    // before the loop writes into it.
    const std::pair<std::string, std::string> cases[] = {
        {"7a.bin", "7a"},
        {"a.bin", "a"},
        {".bin", ".bin"},
        {"a.BIN", "a.BIN"},
        {"class.bin.old", "class.bin.old"},
        {"marks/7b.bin", "7b"},
    };
    for (const auto& [file, title] : cases) {
        SCOPED_TRACE(file);
        std::ofstream(root_ / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        const RunResult r = Run({"-f", file, "report"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), title);
    }
}

// The same report is made twice, once to standard output and once to a file, and the two must be
// equal byte for byte. Nothing may then be printed, and no "report.txt.tmp" may be left beside the
// file.
TEST_F(ReportTest, OutputOptionWritesTheReportToAFile) {
    const std::vector<Record> records = {{"Ann", {1, 2, 3, 4, 5}}};
    const RunResult to_stdout = Report(records, {});
    const RunResult to_file = Report(records, {"-o", "report.txt"});
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(to_file.err, "");
    EXPECT_EQ(Read("report.txt"), to_stdout.out);
    EXPECT_FALSE(fs::exists(root_ / "report.txt.tmp"));

    // A folder cannot be opened as the output. The status is 1, a run that failed, as against the
    // 2 of an option that is wrong in itself, and the message carries the system's reason.
    const RunResult into_directory = Report(records, {"--output=."});
    EXPECT_EQ(into_directory.status, 1);
    EXPECT_EQ(into_directory.out, "");
    EXPECT_EQ(into_directory.err, "scoredex: open .: Is a directory\n");
}

// Takes subject names out to CSV and back in. The names are chosen to be awkward: one begins with
// "=", and one contains double quotes.
TEST_F(ReportTest, ExportNamesTheSubjectsAndImportReadsThemBack) {
    const std::vector<Record> records = {{"Ann", {90, 80, 70, 60, 50}}, {"Ben", {1, 2, 3, 4, 5}}};
    const std::vector<unsigned char> bytes = Encode(records);
    std::ofstream(root_ / "7a.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // In the CSV "=Science" has an apostrophe before it, since a spreadsheet would take a cell
    // that begins with "=" for a formula. Double quotes inside a name are doubled and the field
    // quoted, as CSV needs. On the way back the import has to undo both for the names to match the
    // same --subjects.
    const std::string subjects = "--subjects=Maths,English,=Science,History,Art \"Craft\"";
    const RunResult exported = Run({"-f", "7a.bin", "export", subjects, "-o", "7a.csv"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(Read("7a.csv"),
              "SNo,Name,Maths,English,'=Science,History,\"Art \"\"Craft\"\"\",Total\r\n"
              "1,Ann,90,80,70,60,50,350\r\n2,Ben,1,2,3,4,5,15\r\n");

    // Read back in another order of columns, the names in any case.
    const std::string csv =
        "Name,english,MATHS,History,=Science,\"art \"\"craft\"\"\"\nCy,2,1,4,3,5\n";
    // The columns are matched by name and not by place. The row 2, 1, 4, 3, 5 stands under
    // english, MATHS, History, =Science and art "craft", which in the order of --subjects is 1, 2,
    // 3, 4, 5.
    std::ofstream(root_ / "8b.csv", std::ios::binary) << csv;
    const RunResult imported = Run({"-f", "8b.bin", "import", subjects, "8b.csv"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    // This export is given no --subjects, so the columns have their plain names Sub1 to Sub5: the
    // names passed to the import were used to find the columns and not kept with the class.
    const RunResult back = Run({"-f", "8b.bin", "export"});
    EXPECT_EQ(back.out, "SNo,Name,Sub1,Sub2,Sub3,Sub4,Sub5,Total\r\n1,Cy,1,2,3,4,5,15\r\n");
    const RunResult round_trip = Run({"-f", "9c.bin", "import", subjects, "7a.csv"});
    EXPECT_EQ(round_trip.status, 0) << round_trip.err;
    // The heading line is 41 bytes with its "\r\n", so offset 40 is its line feed, and what is
    // compared is the rows. An output shorter than that would make substr throw, which GoogleTest
    // reports as a failure.
    EXPECT_EQ(Run({"-f", "9c.bin", "export"}).out.substr(40),
              Run({"-f", "7a.bin", "export"}).out.substr(40));

    // Without --subjects those five columns are taken in their order, and import says so.
    const RunResult in_order = Run({"-f", "8b.bin", "import", "8b.csv"});
    // Status 0: taking columns by their order is allowed, but the message on standard error says
    // which column became which subject, so that a wrong order can be noticed. Here english
    // becomes Sub1 although it held the second mark before.
    EXPECT_EQ(in_order.status, 0);
    EXPECT_NE(in_order.err.find("taking english as Sub1, MATHS as Sub2, History as Sub3, "
                                "=Science as Sub4, art \"craft\" as Sub5"),
              std::string::npos)
        << in_order.err;
}

// How often `needle` occurs in `text`.
std::size_t Occurrences(std::string_view text, std::string_view needle) {
    // The search goes on after the end of each match, so matches that overlap are not counted
    // twice. `needle` must not be empty: an empty one is found at every position without moving
    // on, and the loop would not end.
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

// Names, title and subjects here contain the characters that mean something in HTML, <, >, &, and
// both quotes, and a control character. Each must reach the page as text. The page must also stand
// alone, with no script and nothing to load.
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
        // A mark stands at 24 + 192 * mark / 100: 90 gives 196.8, 72 gives 162.24 and 1 gives
        // 25.92, each written with one decimal.
        EXPECT_NE(page.find("<line class=\"mark\" x1=\"" + std::string(x) + "\""),
                  std::string::npos)
            << x;
    }
    EXPECT_NE(page.find("<th>&lt;i&gt;M&lt;/i&gt;</th><th>E&amp;</th><th>S&quot;</th>"
                        "<th>H&#39;</th><th>A&gt;</th>"),
              std::string::npos);
    // The reverse of the checks above: these pieces of the input may not occur anywhere in the
    // page, so an escaped copy in one place does not hide a raw one in another, for instance in an
    // attribute.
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
        // The list has "src=" together with a double quote on purpose. The first student's name
        // contains "src=x", which stays readable in the page as text, and the shorter pattern
        // would find it.
        EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
    }
    // The table, the subject figures with the pass counts, the strips and the chart.
    EXPECT_EQ(Occurrences(page, "<td class=\"name\">"), 3U);
    EXPECT_NE(page.find("<th>At least 50</th>"), std::string::npos);
    // The line for all five has no mean, median, lowest or highest, hence four empty cells before
    // the count. The first two students have no mark under 50 and the third has none that reach
    // it, so the count is 2 of 3.
    EXPECT_NE(page.find("<th scope=\"row\">All five</th><td></td><td></td><td></td><td></td>"
                        "<td class=\"passed\" data-label=\"At least 50\">2 (66.7%)</td>"),
              std::string::npos);
    // One strip for each subject. The legend draws its samples in drawings of another class, so
    // they add to the counts of lines below but not to this one.
    EXPECT_EQ(Occurrences(page, "<svg class=\"strip\""), 5U);
    // A line for each mark and each mean, and one of each in the legend.
    EXPECT_EQ(Occurrences(page, "<line class=\"mark\""), 15U + 1);
    EXPECT_EQ(Occurrences(page, "<line class=\"mean\""), 5U + 1);
    EXPECT_NE(page.find("Class mean total: 253.3"), std::string::npos);
}

// The text between each form feed of `text`.
std::vector<std::string> Pages(const std::string& text) {
    // Unlike the loop in PagesHaveTheirLengthTitleHeadingsAndNumber, this one goes on while start
    // equals the size, so a form feed at the very end gives a last, empty page, and so does an
    // empty text. Cards can thus be counted strictly: one form feed too many shows as one card too
    // many.
    std::vector<std::string> pages;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t feed = std::min(text.find('\f', start), text.size());
        pages.push_back(text.substr(start, feed - start));
        start = feed + 1;
    }
    return pages;
}

// First the cards of a class with title, school, teacher, grades and a pass mark, then those of
// the same class without any of these. In between the settings file is removed, while 7a.bin stays
// as Report wrote it.
TEST_F(ReportTest, CardsGiveEachStudentAPageOfTheirOwn) {
    std::ofstream(root_ / "7a.bin.settings")
        << "title=Class 7a\nschool=Hill Street School\nteacher=Ms Reed\ngrades=A:80,B:65,C:50\n";
    Report(kWorkedClass, {});
    const RunResult r = Run({"-f", "7a.bin", "report", "--cards", "--pass=50"}, {}, "1797897600");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> cards = Pages(r.out);
    ASSERT_EQ(cards.size(), kWorkedClass.size()) << "a form feed between two cards";
    // In rank order, each card naming one student and no other.
    const std::vector<std::string> order = {"Ann Lee", "Ben Okafor", "Cy Ng",
                                            "Dee Ray", "Eve Moss",   "Fay Hu"};
    for (std::size_t k = 0; k < cards.size(); ++k) {
        for (const std::string& name : order) {
            // Compares two truth values for every pair of card and student, so it catches a name
            // on the wrong card as well as one missing from its own.
            EXPECT_EQ(cards[k].find(name) != std::string::npos, name == order[k])
                << name << " on card " << k + 1;
        }
    }
    // A complete card. The ranks within a subject are worked out like those of the totals: in Sub2
    // three students are above Cy's 49 with 100, 80 and 70, so Cy has rank 4, though rank 3 in the
    // class. The result is per subject, with 49 failing and 50 passing. The blank lines at the end
    // leave room to write a comment.
    EXPECT_EQ(SplitLines(cards[2]),
              (std::vector<std::string>{
                  "Class 7a",
                  "School: Hill Street School",
                  "Teacher: Ms Reed",
                  "Date: 2026-12-22",
                  "",
                  "Cy Ng",
                  "Rank 3 of 6   Total 299   Average 59.8   Grade C   Passed 4 of 5",
                  "",
                  "Subject      Mark  Class mean      Rank  Result",
                  "Sub1           50        46.7    3 of 6    pass",
                  "Sub2           49        61.3    4 of 6    fail",
                  "Sub3           50        48.2    3 of 6    pass",
                  "Sub4          100        66.7    1 of 6    pass",
                  "Sub5           50        51.5    3 of 6    pass",
                  "",
                  "Pass mark: 50",
                  "",
                  "Teacher's comment:",
                  "",
                  "",
                  "",
                  ""}));

    // Without a pass mark or grades, a card says nothing of them; in serial order, Fay's first
    // line of marks shows her rank in a subject she leads.
    fs::remove(root_ / "7a.bin.settings");
    const RunResult plain = Run({"-f", "7a.bin", "report", "--cards", "--sort=serial",
                                 "--subjects=Mathematics,English Literature,Sci,Hist,Art"},
                                {}, "1797897600");
    ASSERT_EQ(plain.status, 0) << plain.err;
    // In serial order Fay Hu, the last of the six, has the last card. Without a title the data
    // file is named in the card's heading, and the longest subject name sets the width of the
    // first column.
    const std::vector<std::string> last = SplitLines(Pages(plain.out).back());
    EXPECT_EQ(std::vector<std::string>(last.begin(), last.begin() + 11),
              (std::vector<std::string>{"7a", "Date: 2026-12-22", "Data file: 7a.bin", "", "Fay Hu",
                                        "Rank 6 of 6   Total 100   Average 20.0", "",
                                        "Subject                 Mark  Class mean      Rank",
                                        "Mathematics                0        46.7    6 of 6",
                                        "English Literature       100        61.3    1 of 6",
                                        "Sci                        0        48.2    6 of 6"}));
    EXPECT_EQ(plain.out.find("Pass mark"), std::string::npos);
    EXPECT_EQ(plain.out.find("Grade"), std::string::npos);

    // A class without students has no cards, so the output is the one sentence without the heading
    // that the class's own report gives, and the status is still 0.
    const RunResult none = Report({}, {"--cards"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "No records.\n");
}

// A subject's name longer than a card has room for goes on a line of its own, and the card's
// table fills the page's width exactly, with or without its column of results.
TEST_F(ReportTest, ACardsTableFillsThePagesWidthNoMore) {
    // The first name is 64 columns, too long to share a line with its marks in a card of 80 or of
    // 90. It takes a line to itself, and its marks follow on the next.
    const std::string subjects =
        "--subjects=Applied Mathematics and Statistics for the Sciences Higher Level,English,"
        "Science,History,Art";
    const std::pair<std::vector<std::string>, std::size_t> cases[] = {
        {{"--pass=50"}, 80},
        {{}, 80},
        {{"--pass=50", "--width=90"}, 90},
        {{"--width=90"}, 90},
    };
    for (const auto& [options, width] : cases) {
        SCOPED_TRACE(testing::PrintToString(options));
        std::vector<std::string> args = {"--cards", "--student=1", subjects};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult r =
            Report({{"Ann Lee", {80, 70, 60, 50, 40}}, {"Ben", {30, 1, 2, 3, 4}}}, args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::size_t full = 0;  // lines as wide as the page
        for (const std::string& line : SplitLines(r.out)) {
            EXPECT_LE(console::DisplayWidth(line), width) << line;
            // Six lines must reach the page's full width: the heading and the marks of five
            // subjects. The first subject's name, on its own line of 64, is not among them.
            // Checking both the limit and the count catches a table that is too narrow as well as
            // one that is too wide.
            if (console::DisplayWidth(line) == width) ++full;
            if (line.starts_with("Applied")) {
                EXPECT_EQ(line.size(), 64U) << "on a line of its own";
            }
        }
        EXPECT_EQ(full, 6U) << r.out << "the heading and each subject's marks fill the width";
    }
}

TEST_F(ReportTest, TheSubjectTableFillsThePagesWidthNoMore) {
    // The same long name as in the cards' test, here in the subjects' figures, where it pushes the
    // table out to the limit of the page.
    const std::string subjects =
        "--subjects=Applied Mathematics and Statistics for the Sciences Higher Level,English,"
        "Science,History,Art";
    // The heading, each subject's figures and, with a pass mark, all five's line.
    const std::tuple<std::vector<std::string>, std::size_t, std::size_t> cases[] = {
        {{"--pass=50"}, 80, 7},
        {{}, 80, 6},
        {{"--pass=50", "--width=90"}, 90, 7},
        {{"--width=90"}, 90, 6},
    };
    for (const auto& [options, width, full_lines] : cases) {
        SCOPED_TRACE(testing::PrintToString(options));
        std::vector<std::string> args = {subjects};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult r =
            Report({{"Ann Lee", {80, 70, 60, 50, 40}}, {"Ben", {30, 1, 2, 3, 4}}}, args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Only the block of the figures is measured, so lines of the same width elsewhere in the
        // report do not add to the count. The pass mark brings a seventh line, the one for all
        // five, which must be as wide as the others.
        const std::vector<std::string> table = Block(r.out, "Subject ");
        ASSERT_FALSE(table.empty()) << r.out;
        std::size_t full = 0;  // lines as wide as the page
        for (const std::string& line : table) {
            EXPECT_LE(console::DisplayWidth(line), width) << line;
            if (console::DisplayWidth(line) == width) ++full;
        }
        EXPECT_EQ(full, full_lines) << r.out;
    }
}

// One choice of --student options with the status, the names on the cards and the complete message
// expected. Where the status is 1, no names are listed, as a choice that fails writes no cards at
// all.
struct StudentCase {
    std::vector<std::string> options;
    int status;
    std::vector<std::string> names;  // the names of the cards written, in order
    std::string err;
};

// A value that is a number is a serial number, and another is a name. A name has to fit exactly
// one student, so a name that two share is refused with their serial numbers. One choice that
// fails stops the run even when another, like 2 beside 5, is good.
TEST_F(ReportTest, StudentChoosesCardsBySerialNumberOrByOneName) {
    const std::vector<Record> records = {{"Ann Lee", {80, 80, 80, 80, 80}},
                                         {"Ben Okafor", {90, 70, 79, 80, 80}},
                                         {"Ann Lee", {50, 49, 50, 100, 50}},
                                         {"Zo\xC3\xAB", {10, 20, 30, 40, 49}}};
    const std::string zoe = "Zo\xC3\xAB";
    // "004" is the serial number 4. Choices are answered in the report's order and not in the
    // order given, so Ben comes before Zoë, and a student chosen twice gets one card. An e with a
    // separate combining accent matches the single letter ë, but "ann lee" does not match "Ann
    // Lee": accents are brought to one form, case is not.
    const StudentCase cases[] = {
        {{"--student=2"}, 0, {"Ben Okafor"}, ""},
        {{"--student=004", "--student=Ben Okafor"}, 0, {"Ben Okafor", zoe}, ""},
        {{"--student=3", "--student=3"}, 0, {"Ann Lee"}, ""},
        {{"--student= " + zoe + "\xE2\x80\x83"}, 0, {zoe}, ""},  // blanks trimmed, an em space too
        {{"--student=Zoe\xCC\x88"}, 0, {zoe}, ""},               // its accent apart
        {{"--student=Ann Lee"},
         1,
         {},
         "scoredex: --student='Ann Lee': 2 students have that name, serial numbers 1, 3; give one "
         "of them\n"},
        {{"--student=ann lee"}, 1, {}, "scoredex: --student='ann lee': no student has that name\n"},
        {{"--student=2", "--student=5"},
         1,
         {},
         "scoredex: --student=5: no student has that serial number; the class has 4\n"},
        {{"--student=0"},
         1,
         {},
         "scoredex: --student=0: no student has that serial number; the class has 4\n"},
        {{"--student=No\x1B[2Jbody"},
         1,
         {},
         "scoredex: --student='No?[2Jbody': no student has that name\n"},
    };
    for (const StudentCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> options = c.options;
        options.emplace_back("--cards");
        const RunResult r = Report(records, options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        std::vector<std::string> names;
        // Pages gives one empty page for an empty text, and reading the fifth line of that would
        // go past the end, so runs that failed are left with no names. On a card without title,
        // school or teacher the name is the fifth line, after the title taken from the file, the
        // date, the data file and a blank line.
        if (!r.out.empty()) {
            for (const std::string& card : Pages(r.out)) names.push_back(SplitLines(card)[4]);
        }
        EXPECT_EQ(names, c.names) << r.out;
    }
    // One card is chosen, but Zoë is still 4 of 4: ranks and means are worked out on the full
    // class before the choice is applied.
    const RunResult web = Report(records, {"--cards", "--format=html", "--student=4"});
    ASSERT_EQ(web.status, 0) << web.err;
    EXPECT_EQ(Occurrences(web.out, "<article class=\"card\">"), 1U);
    EXPECT_NE(web.out.find("<h2 class=\"student\">" + zoe + "</h2>"), std::string::npos);
    EXPECT_NE(web.out.find("<dd>4 of 4</dd>"), std::string::npos) << "ranked in the whole class";

    const RunResult table = Report(records, {"--student=2"});
    EXPECT_EQ(table.status, 2);
    EXPECT_TRUE(
        table.err.starts_with("scoredex: --student chooses the cards to write; it needs --cards\n"))
        << table.err;
}

// The web page's table and cards have a grade where the class has grades, and none elsewhere.
TEST_F(ReportTest, WebPageGradesOnlyAClassWithGrades) {
    // One combination of grades in the settings and table or cards in the options, with the counts
    // of grade markup expected.
    struct GradeCase {
        std::string settings;
        std::vector<std::string> options;
        std::size_t headings;  // of the table's grade column
        std::size_t grades;    // the grades given, in cells or on cards
        std::string pattern;   // what each grade is written as
    };
    // A grade is written in a cell of the table or in a list on a card, hence the two patterns.
    // The count is 6 for a class of six, although Eve and Fay reach no grade: their place is
    // written too. The column's heading belongs to the table, so the cards have 0 of it.
    const GradeCase cases[] = {
        {"grades=A:80,B:65,C:50\n", {}, 1, 6, "<td data-label=\"Grade\">"},
        {"", {}, 0, 0, "<td data-label=\"Grade\">"},
        {"grades=A:80,B:65,C:50\n", {"--cards"}, 0, 6, "<dt>Grade</dt>"},
        {"", {"--cards"}, 0, 0, "<dt>Grade</dt>"},
    };
    for (const GradeCase& c : cases) {
        SCOPED_TRACE(c.settings + testing::PrintToString(c.options));
        // The settings of the case before would otherwise give grades to a class that should have
        // none.
        fs::remove(root_ / "7a.bin.settings");
        if (!c.settings.empty()) std::ofstream(root_ / "7a.bin.settings") << c.settings;
        std::vector<std::string> options = {"--format=html"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const RunResult r = Report(kWorkedClass, options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Occurrences(r.out, "<th>Grade</th>"), c.headings);
        EXPECT_EQ(Occurrences(r.out, c.pattern), c.grades);
    }
}

// With a pass mark, the web page says who passed all five and each subject's count; without,
// neither.
TEST_F(ReportTest, WebPageCountsPassesOnlyWithAPassMark) {
    // The second number is how often the sentence and the column heading occur, 1 or 0. It also
    // serves as a factor for the cells: 6 with a pass mark, for five subjects and all five
    // together, and 0 without.
    const std::pair<std::vector<std::string>, std::size_t> cases[] = {
        {{"--format=html", "--pass=50"}, 1},
        {{"--format=html"}, 0},
    };
    for (const auto& [options, with_pass] : cases) {
        SCOPED_TRACE(testing::PrintToString(options));
        const RunResult r = Report(kWorkedClass, options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Occurrences(r.out, "<p class=\"passed-all\">passed all five: 2 of 6</p>"),
                  with_pass);
        EXPECT_EQ(Occurrences(r.out, "<th>At least 50</th>"), with_pass);
        EXPECT_EQ(Occurrences(r.out, "data-label=\"At least 50\""), 6 * with_pass)
            << "each subject and all five";
    }
}

// Cards as a web page: the outside texts escaped, the figures of one student checked in detail,
// the bar of a mark on three different ranges, and the rules that print each card on its own page.
TEST_F(ReportTest, WebCardsDrawTheMarkOnTheClasssRangeAndPrintOneAPage) {
    // kWorkedClass is const and shared with other tests, so the name is changed in a copy. The
    // marks stay the same, and with them the figures worked out by hand.
    std::vector<Record> records = kWorkedClass;
    records[0].name = "<b>Ann</b> & \"Co\"";
    const RunResult r = Report(records, {"--cards", "--format=html", "--pass=50",
                                         "--school=Hill <Street>", "--title=7a's"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& page = r.out;
    EXPECT_EQ(Occurrences(page, "<article class=\"card\">"), records.size());
    EXPECT_EQ(Occurrences(page, "<h2 class=\"student\">"), records.size());
    EXPECT_NE(page.find("<h2 class=\"student\">&lt;b&gt;Ann&lt;/b&gt; &amp; &quot;Co&quot;</h2>"),
              std::string::npos);
    EXPECT_EQ(Occurrences(page, "<h1>7a&#39;s</h1>"), records.size());
    EXPECT_EQ(Occurrences(page, "<dd class=\"school\">Hill &lt;Street&gt;</dd>"), records.size());
    EXPECT_EQ(page.find("Data file"), std::string::npos) << "the class has a title";
    // Cy's card: the standing, and Sub2's mark, the class's mean, the rank and the result.
    const std::size_t cy = page.find("<h2 class=\"student\">Cy Ng</h2>");
    // Asserted before the card is cut out, as substr throws when it is given npos as a start. The
    // piece runs from the student's name to the end of the same article, so the figures checked
    // below cannot be found on a neighbour's card.
    ASSERT_NE(cy, std::string::npos);
    const std::string card = page.substr(cy, page.find("</article>", cy) - cy);
    EXPECT_NE(card.find("<div><dt>Rank</dt><dd>3 of 6</dd></div><div><dt>Total</dt><dd>299</dd>"
                        "</div><div><dt>Average</dt><dd>59.8</dd></div><div><dt>Passed</dt>"
                        "<dd>4 of 5</dd></div>"),
              std::string::npos)
        << card;
    EXPECT_NE(card.find("<tr><th scope=\"row\">Sub2</th><td class=\"mark\">49</td><td>61.3</td>"
                        "<td>4 of 6</td><td>fail</td></tr>"),
              std::string::npos)
        << card;
    EXPECT_EQ(Occurrences(card, "<tr><th scope=\"row\">"), 5U) << "a row for each subject";
    EXPECT_NE(card.find("<tr><th scope=\"row\">Sub1</th><td class=\"mark\">50</td>"),
              std::string::npos)
        << card;
    // On the range 0 to 100 stretched over 1000 units: the mark 49 at 490, the mean 61.3 at 613.
    EXPECT_NE(card.find("<rect class=\"mark\" y=\"3\" width=\"490.0\" height=\"10\"/>"
                        "<line class=\"mean\" x1=\"613.0\" y1=\"0\" x2=\"613.0\" y2=\"16\""),
              std::string::npos)
        << card;
    // The drawing has a label that says in words what the bar shows, for readers who cannot see
    // it. Its apostrophe is escaped like the rest.
    EXPECT_NE(card.find("aria-label=\"Sub2: 49 on a range from 0 to 100, the class&#39;s mean "
                        "61.3\""),
              std::string::npos);
    EXPECT_NE(card.find("Teacher&#39;s comment"), std::string::npos);
    // On the class's own range, 0 to 200: 49 at 245 of 1000, 61.3 at 306.5.
    std::ofstream(root_ / "7a.bin.settings") << "range=0-200\n";
    // The settings are written after the earlier run and apply from this one on. The mean is
    // placed by its value as printed, to a tenth: 61.3 of 200 gives 306.5, whereas the unrounded
    // 368 / 6 would give 306.7.
    const RunResult wide = Run({"-f", "7a.bin", "report", "--cards", "--format=html"});
    ASSERT_EQ(wide.status, 0) << wide.err;
    EXPECT_NE(wide.out.find("<rect class=\"mark\" y=\"3\" width=\"245.0\" height=\"10\"/>"
                            "<line class=\"mean\" x1=\"306.5\""),
              std::string::npos);
    EXPECT_NE(wide.out.find("Each bar runs from 0 to 200;"), std::string::npos);
    // On 20 to 120: 49 at 290, 61.3 at 413.
    std::ofstream(root_ / "7a.bin.settings") << "range=20-120\n";
    // A range that does not start at 0 moves the origin as well as the scale: (49 - 20) / 100 of
    // 1000 units is 290, and (61.3 - 20) / 100 is 413.
    const RunResult shifted = Run({"-f", "7a.bin", "report", "--cards", "--format=html"});
    ASSERT_EQ(shifted.status, 0) << shifted.err;
    EXPECT_NE(shifted.out.find("<rect class=\"mark\" y=\"3\" width=\"290.0\" height=\"10\"/>"
                               "<line class=\"mean\" x1=\"413.0\""),
              std::string::npos);
    // Removed so that the next report is drawn on the range of 0 to 100 again, where -5 and 150
    // lie outside.
    fs::remove(root_ / "7a.bin.settings");
    // A mark beyond the range stays on the bar.
    const RunResult beyond = Report({{"Big", {-5, 150, 0, 100, 50}}}, {"--cards", "--format=html"});
    EXPECT_NE(beyond.out.find("<rect class=\"mark\" y=\"3\" width=\"0.0\""), std::string::npos);
    EXPECT_NE(beyond.out.find("<rect class=\"mark\" y=\"3\" width=\"1000.0\""), std::string::npos);
    // Printed, each card is a page; no script, nothing fetched.
    EXPECT_NE(page.find(".card { margin: 0; padding: 0; border: 0; break-after: page; "
                        "break-inside: avoid; }"),
              std::string::npos);
    // `page` still refers to the first report, the one whose student is named "<b>Ann</b>", so
    // "<b>" is searched for along with the markup that would load something.
    for (const std::string_view fetch :
         {"<script", "src=\"", "href=", "url(", "@import", "<link", "<b>"}) {
        EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
    }
}

// The pass mark itself passes and one below it fails. A pass mark of 0 is a real one: a mark of 0
// then passes, and is not treated as if no pass mark had been given. Without the option the row
// ends after the rank, with no cell for the result.
TEST_F(ReportTest, WebCardsPassAMarkFromThePassMarkUp) {
    // The beginning shared by the expected rows, up to "Sub"; each case adds the subject's number
    // and the cells. With one student the class mean is the mark itself and the rank is 1 of 1.
    const std::string row = "<tr><th scope=\"row\">Sub";
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"--pass=50"},
         {row + "1</th><td class=\"mark\">50</td><td>50.0</td><td>1 of 1</td><td>pass</td></tr>",
          row + "2</th><td class=\"mark\">49</td><td>49.0</td><td>1 of 1</td><td>fail</td></tr>",
          row + "3</th><td class=\"mark\">51</td><td>51.0</td><td>1 of 1</td><td>pass</td></tr>"}},
        {{"--pass=0"},
         {row + "4</th><td class=\"mark\">0</td><td>0.0</td><td>1 of 1</td><td>pass</td></tr>"}},
        {{},
         {row + "1</th><td class=\"mark\">50</td><td>50.0</td><td>1 of 1</td></tr>",
          row + "4</th><td class=\"mark\">0</td><td>0.0</td><td>1 of 1</td></tr>"}},
    };
    for (const auto& [options, rows] : cases) {
        SCOPED_TRACE(testing::PrintToString(options));
        std::vector<std::string> args = {"--cards", "--format=html"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult r = Report({{"Ann", {50, 49, 51, 0, 100}}}, args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string& expected : rows) {
            EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
        }
    }
}

TEST_F(ReportTest, WebPageChartAndStripsStandWhereTheFiguresPutThem) {
    // Totals 0, 10, 10, 40 and 100: bands 10 wide, counts 1, 2, 0, 0, 1, 0 ... 0, 1.
    const std::vector<Record> records = ClassWithTotals({0, 10, 10, 40, 100});
    // No pass mark is given, so the same report also serves to show that the page then has no pass
    // counts.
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
    // A bar's width is the band's count as a share of the largest, here 2: a count of 1 gives
    // 50.0% and a count of 0 gives 0.0%, but the bar is still written. The total of 100 falls in
    // the last band, which is shown as 90 to 100 because it takes its upper end too.
    for (const auto& [band, cells] : bands) {
        EXPECT_NE(r.out.find(cells), std::string::npos) << "band " << band;
    }
    // Ten bars, those of empty bands included.
    EXPECT_EQ(Occurrences(r.out, "<rect class=\"bar\""), 10U);
    EXPECT_EQ(r.out.find("class=\"passed\""), std::string::npos) << "no pass counts unless asked";
    EXPECT_EQ(r.out.find("At least"), std::string::npos);
    // Bands that hold no whole total have no range.
    const RunResult narrow = Report(ClassWithTotals({-2, 0, 2}), {"--format=html"});
    // From -2 to 2 a band is 0.4 wide, so some contain no whole total. These show a dash for both
    // ends in the table and "none" in the bar's title, in place of a range that would run
    // backwards.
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
    // Three labels, 0, 50 and 100, on each of five strips make 15, and all of them are on the same
    // height.
    EXPECT_EQ(Occurrences(r.out, "<text class=\"scale\" x="), 15U);
    EXPECT_EQ(Occurrences(r.out, "\" y=\"32\" text-anchor=\"middle\">"), 15U);
    // Sub2 to Sub5 hold only 0: their marks and means stand at 0 on the same scale.
    EXPECT_EQ(Occurrences(r.out, "<line class=\"mean\" x1=\"24.0\""), 4U);

    // One total: no chart, a line that says why.
    const RunResult one = Report({{"Ann", {1, 2, 3, 4, 5}}}, {"--format=html"});
    // With one total there is no span to divide, so the sentence takes the chart's place and the
    // page has no rectangle at all.
    EXPECT_EQ(Occurrences(one.out, "<rect"), 0U);
    EXPECT_NE(one.out.find("<p>None, as every total is 15.</p>"), std::string::npos);
    // No students: no table.
    const RunResult none = Report({}, {"--format=html"});
    EXPECT_NE(none.out.find("<p>No records.</p>"), std::string::npos);
    EXPECT_EQ(none.out.find("<table"), std::string::npos);
}

// The parts of each strip in `page` that draw its scale: the ticks' x and the labels, in order.
std::vector<std::string> StripScales(const std::string& page) {
    // One expression finds both kinds of part, so that they come out in the order they are drawn.
    // For a tick the first group has matched; for a label it has not, and the second and third
    // hold its place and its text.
    static const std::regex part(
        "<line class=\"tick\" x1=\"([-0-9.]+)\"|<text class=\"scale\" x=\"([-0-9.]+)\"[^>]*>"
        "([^<]*)</text>");
    std::vector<std::string> scales;
    for (std::size_t at = page.find("<svg class=\"strip\""); at != std::string::npos;
         at = page.find("<svg class=\"strip\"", at + 1)) {
        // Cut at the end of this drawing, so that a strip with fewer labels does not borrow those
        // of the next one. The legend's samples are not of the class "strip" and are left out.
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

// Records, and the one scale that all five strips of their report must share, in the short
// notation of StripScales.
struct ScaleCase {
    const char* what;
    std::vector<Record> records;
    std::string scale;   // ticks as |x, labels as " text@x", in the order drawn
    std::string legend;  // the scale as the legend names it
};

// The scale covers 0 to 100 at least and grows by whole fifties to take in marks outside that. One
// mark is enough to widen it for every subject, since strips on different scales could not be
// compared by eye.
TEST_F(ReportTest, WebPageStripsShareOneScaleWithTicksAt0And50And100) {
    // The parts are drawn in the order 0, 100, 50 and then the ends, and a label too close to one
    // before it is left out. On a scale to 550, 100 stands 192 * 100 / 550 = 34.9 from 0 and loses
    // its label, while 36.0 is enough. A lower end of -32768 goes to -32800, as -32750 would not
    // reach it. Places are cut to one decimal: 41.45 is written 41.4.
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
        // One strip for each subject, asserted first: with no strips the loop below would check
        // nothing and pass.
        ASSERT_EQ(scales.size(), kSubjectCount);
        for (const std::string& scale : scales) EXPECT_EQ(scale, c.scale);
        EXPECT_NE(r.out.find("one scale for every subject, " + c.legend + "</span>"),
                  std::string::npos);
        // The strips' own label for readers who cannot see them must name the same ends as the
        // legend.
        EXPECT_NE(r.out.find(", on a scale from " + c.legend + "\">"), std::string::npos);
    }
    // The legend shows the mean's line and a mark's as the strips draw them.
    const RunResult r = Report(cases[0].records, {"--format=html"});
    // The legend must come before the first strip in the page, so that its signs are explained
    // before they are met. Its text is then cut out up to the end of the paragraph, which keeps
    // the lines drawn in the strips from satisfying the checks that follow.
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

// Page 1 takes 30 rows, as the heading needs room, and later pages 36. For a hundred rows the
// breaks fall before row 31 and row 67; the next would be before row 103, which does not exist.
TEST_F(ReportTest, WebPageStartsAPrintedPageAfter30RowsThenEvery36) {
    const RunResult r = Report(HundredStudents(), {"--format=html"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> starts;
    std::size_t row = 0;
    for (const std::string& line : SplitLines(r.out)) {
        // A row of the class table is told by its name cell, since the other tables on the page
        // have rows too. The test counts on each row being written on one line of the page.
        if (!line.starts_with("<tr") || line.find("<td class=\"name\">") == std::string::npos) {
            continue;
        }
        ++row;
        if (line.starts_with("<tr class=\"new-page\">")) starts.push_back(std::to_string(row));
    }
    EXPECT_EQ(row, 100U);
    EXPECT_EQ(starts, (std::vector<std::string>{"31", "67"}));
    // The two style rules that give the marked rows their effect: a row of the class "new-page"
    // begins a printed page, and the table's head is repeated on each page the table reaches.
    EXPECT_NE(r.out.find(".new-page { break-before: page; }"), std::string::npos);
    EXPECT_NE(r.out.find("thead { display: table-header-group; }"), std::string::npos);
}

// The subject figures and the bands follow the table on its last printed page when 20 rows'
// room is left there (the first page holds 30 rows, each after it 36), else they start a page.
TEST_F(ReportTest, WebPagePrintsTheFiguresBesideTheTableWhenThereIsRoom) {
    // The sizes lie on both sides of each change. With 10 students the first page has 30 - 10 = 20
    // rows left, just enough; with 11 it has 19. With 46 the second page holds 16 and again has 36
    // - 16 = 20 left, and with 82 the third does. At 30 and 66 the last page is full, and at 31
    // and 67 the table has just begun a new one.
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
        // The section is written with one of two class attributes, and both counts are checked, so
        // that it occurs once and in the right form.
        EXPECT_EQ(Occurrences(r.out, "<section class=\"figures\">"), own_page ? 0U : 1U);
        EXPECT_EQ(Occurrences(r.out, "<section class=\"figures new-page\">"), own_page ? 1U : 0U);
    }
}

}  // namespace
