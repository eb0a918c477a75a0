// A class list read in-process: what spreadsheets save, and each problem with its line and
// its student.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formats/ClassList.h"
#include "tests/support/TestFiles.h"

namespace {

using formats::ClassList;
using formats::ParseClassList;

constexpr std::string_view kHeader = "SNo,Name,Sub1,Sub2,Sub3,Sub4,Sub5,Total\r\n";

// The problems as import says them after the file's name: "LINE (STUDENT): WHAT".
std::vector<std::string> Said(const ClassList& list) {
    // The strings keep the order of list.problems, so the tables check the order in which problems
    // are reported as well as their wording.
    std::vector<std::string> said;
    for (const formats::ClassListProblem& p : list.problems) {
        std::string line = p.line > 0 ? std::to_string(p.line) : std::string("-");
        // The student is left out when the parser has no name to show, for instance when the row
        // ends before the name or the name is blank. The message then reads "2: the name is empty"
        // without parentheses.
        if (!p.student.empty()) line += " (" + p.student + ")";
        said.push_back(line + ": " + p.what);
    }
    return said;
}

// The records' bytes, as the data file would hold them.
std::vector<unsigned char> ImageOf(const std::vector<CStudent>& records) {
    // The images follow one another with nothing between them, so comparing two such vectors
    // checks the number of records, their order and each stored byte at once.
    std::vector<unsigned char> bytes;
    for (const CStudent& student : records) {
        const RecordImage image = EncodeRecord(student);
        bytes.insert(bytes.end(), image.begin(), image.end());
    }
    return bytes;
}

// Repeats the text exactly as given and adds no line end. Callers that want rows put the line end
// in `row`; one case leaves it out and builds a 32-letter name instead. A count of 0 gives an
// empty string.
std::string Rows(std::size_t count, const std::string& row) {
    std::string rows;
    for (std::size_t i = 0; i < count; ++i) rows += row;
    return rows;
}

// One file that must be refused. `what` serves only to name the case when a check fails.
struct BadFileCase {
    const char* what;
    // A std::string, because cases join it from pieces and the UTF-16 case holds zero bytes. That
    // case passes its length of 10 explicitly, since a bare literal would end at the first zero.
    std::string csv;
    std::vector<std::string> starts;  // how each problem starts, all of them, in order
};

// Runs each bad file through the parser and compares the start of each problem with the table. A
// case must list every problem its file causes, because the counts are compared too.
TEST(ClassList, EachProblemSaysItsLineAndStudent) {
    const std::string h(kHeader);
    // A row with nothing wrong: 1+2+3+4+5 is 15, as its Total says. Put before a bad row it moves
    // that row one line down, which shows that lines are counted and not just the faulty rows.
    const std::string good = "1,Ann,1,2,3,4,5,15\r\n";
    // The end of the messages about a wrong header. Only two cases spell it out; the others stop
    // at "the header has", so a change to this wording touches few of them.
    const std::string columns_needed =
        "; it needs Name and Sub1 to Sub5 in any order, or Name and exactly five other columns, "
        "taken as Sub1 to Sub5 in order (SNo and Total may be there too)";
    const BadFileCase cases[] = {
        {"empty file", "", {"1: the file is empty; its first row must name the columns"}},
        {"only empty rows", ",,,\r\n\r\n", {"1: the file is empty"}},
        {"header with Sub1 to Sub4",
         "Name,Sub1,Sub2,Sub3,Sub4\nAnn,1,2,3,4\n",
         {"1: Sub5 missing; the header has 'Name', 'Sub1', 'Sub2', 'Sub3', 'Sub4'" +
          columns_needed}},
        {"some of Sub1 to Sub5 and other names",
         "Name,Sub1,Maths,Sub3,Art,Music\n",
         {"1: Sub2, Sub4 and Sub5 missing; unknown column 'Maths'; unknown column 'Art'; "
          "unknown column 'Music'; the header has"}},
        {"Sub1 alone among other names",
         "Name,Sub1,Maths,English,Art,Music\n",
         {"1: Sub2, Sub3, Sub4 and Sub5 missing; unknown column 'Maths'; unknown column "
          "'English'; unknown column 'Art'; unknown column 'Music'; the header has"}},
        {"Sub5 alone among other names",
         "Name,Maths,English,Art,Music,Sub5\n",
         {"1: Sub1, Sub2, Sub3 and Sub4 missing; unknown column 'Maths'; unknown column "
          "'English'; unknown column 'Art'; unknown column 'Music'; the header has"}},
        {"unknown column",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5,Age\nAnn,1,2,3,4,5,9\n",
         {"1: unknown column 'Age'; the header has 'Name', 'Sub1', 'Sub2', 'Sub3', 'Sub4', "
          "'Sub5', 'Age'" +
          columns_needed}},
        {"six subjects by other names",
         "Name,Maths,English,Art,Music,Science,Sport\n",
         {"1: 6 columns besides Name, SNo and Total, not 5; the header has"}},
        {"no Name column", "Ann,1,2,3,4,5\n", {"1: there is no Name column; the header has"}},
        {"one column",
         "Name|Sub1|Sub2|Sub3|Sub4|Sub5\n",
         {"1: there is no Name column; the header is one column, 'Name|Sub1|Sub2|Sub3|': "
          "separate the columns with commas, semicolons or tabs"}},
        {"column twice",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5,sub1\n",
         {"1: column Sub1 is there twice; the header has"}},
        {"mark out of range",
         h + good + "2,Ben,1,32768,0,0,0,1\r\n3,Cy,-32769,-327680,0,0,0,0\r\n",
         {"3 (Ben): Sub2 is out of range (-32768 to 32767): '32768'",
          "4 (Cy): Sub1 is out of range (-32768 to 32767): '-32769'",
          "4 (Cy): Sub2 is out of range (-32768 to 32767): '-327680'"}},
        {"not a number",
         h + "1,Ann,1,2,x3,4,1.5,15\r\n",
         {"2 (Ann): Sub3 is not a whole number: 'x3'",
          "2 (Ann): Sub5 is not a whole number: '1.5'"}},
        {"empty mark",
         h + "1,Ann,1,2,,4,5,15\r\n",
         {"2 (Ann): Sub3 is empty; type the mark, or 0"}},
        {"64-byte name",
         h + "1," + std::string(64, 'n') + ",1,2,3,4,5,15\r\n",
         {"2 (" + std::string(30, 'n') + "): the name is 64 bytes long; at most 63 fit"}},
        {"64-byte name with a character code page 437 lacks",
         h + "1," + std::string(62, 'n') + "\xC5\x81,1,2,3,4,5,15\r\n",  // Ł
         {"2 (" + std::string(30, 'n') + "): the name is 64 bytes long"}},
        {"empty name", h + "1,  ,1,2,3,4,5,15\r\n", {"2: the name is empty"}},
        {"name of blanks only",
         h + "1,\xC2\xA0\xE3\x80\x80,1,2,3,4,5,15\r\n",  // no-break and ideographic space
         {"2: the name is empty"}},
        {"quote only", h + "1,',1,2,3,4,5,15\r\n", {"2 ('): the name is empty"}},
        {"Hangul filler",
         h + "1,\xE3\x85\xA4,1,2,3,4,5,15\r\n",
         {"2 (\xE3\x85\xA4): the name shows nothing visible"}},
        {"combining mark only",
         h + "1,\xCC\x81,1,2,3,4,5,15\r\n",
         {"2 (\xCC\x81): the name shows nothing visible"}},
        {"zero-width space",
         h + "1,\xE2\x80\x8B,1,2,3,4,5,15\r\n",
         {"2 (?): the name holds a control or format character"}},
        {"control character",
         h + good + good + "3,\"Ann\tLee\",1,2,3,4,5,15\r\n",
         {"4 (Ann?Lee): the name holds a control or format character"}},
        {"wrong Total",
         h + "1,Ann,1,2,3,4,5,16\r\n",
         {"2 (Ann): Total is 16 but the marks add up to 15"}},
        {"wrong Total beside a bad name",
         h + "1,\"A\x01\",1,2,3,4,5,16\r\n",
         {"2 (A?): the name holds a control or format character"}},
        {"unterminated quote",
         h + good + "2,\"Ben,1,2,3,4,5,15\r\n3,Cy,1,1,1,1,1,5\r\n",
         {"3: a quoted field is never closed"}},
        {"text after a quote",
         h + "1,\"Ann\"x,1,2,3,4,5,15\r\n",
         {"2: text after the closing quote of a field"}},
        {"broken header", "\"Name\"x,Sub1\r\n" + good, {"1: text after the closing quote"}},
        {"wrong number of fields", h + "1,Ann,1,2,3\r\n", {"2 (Ann): expected 8 fields, found 5"}},
        {"wrong number of fields before the name", h + "1\r\n", {"2: expected 8 fields, found 1"}},
        {"several bad rows",
         h + "1,Ann,1,2,3,4,5,0\r\n" + good + "3,,1,2,3,4,5,15\r\n",
         {"2 (Ann): Total is 0", "4: the name is empty"}},
        {"UTF-16",
         std::string("\xFF\xFEN\0a\0m\0e\0", 10),
         {"-: the file is UTF-16 (a spreadsheet's \"Unicode"}},
        {"UTF-8 and a byte that is not",
         h + "1,Jos\xC3\xA9,1,2,3,4,5,15\r\n2,\"Two\r\nlines\",1,1,1,1,1,5\r\n3,Ren\xE9,1,2,3,4,5,"
             "15",
         {"5: a byte that is not UTF-8, in a file that holds UTF-8 elsewhere; save the sheet as "
          "\"CSV UTF-8\""}},
        {"a byte that is not UTF-8 below a blank line",
         "\n" + h + "1,Jos\xC3\xA9,1,2,3,4,5,15\r\n2,Ren\xE9,1,2,3,4,5,15\r\n",
         {"4: a byte that is not UTF-8"}},
        {"a byte that is not UTF-8 below a line that a CR ends",
         "\r" + h + "1,Ren\xE9,1,2,3,4,5,15\r\n2,Jos\xC3\xA9,1,2,3,4,5,15\r\n",
         {"3: a byte that is not UTF-8"}},
    };
    for (const BadFileCase& c : cases) {
        // The loop goes on to the next case after a failed EXPECT, so the trace is what tells
        // which case a failure belongs to.
        SCOPED_TRACE(c.what);
        const ClassList list = ParseClassList(c.csv);
        // One bad row empties the whole result: the out-of-range case has a good first row, and
        // still no record may come back. This keeps a faulty list from being taken in part.
        EXPECT_TRUE(list.records.empty());
        EXPECT_TRUE(list.lines.empty());
        // problem_count and the size of the problem list agree here only because each case stays
        // below kMaxProblems; past that the two differ, as the next test shows.
        EXPECT_EQ(list.problem_count, c.starts.size());
        const std::vector<std::string> said = Said(list);
        // ASSERT rather than EXPECT, because the loop below indexes c.starts with positions from
        // `said` and would read past its end if the sizes differed. It also ends the test, so
        // later cases do not run.
        ASSERT_EQ(said.size(), c.starts.size()) << testing::PrintToString(said);
        for (std::size_t i = 0; i < said.size(); ++i) {
            // Only the beginning is compared, so a case may stop before the advice at the end of a
            // message. An expected text that is too short would therefore hide a change in the
            // rest.
            EXPECT_TRUE(said[i].starts_with(c.starts[i])) << said[i] << "\nnot: " << c.starts[i];
        }
    }
}

TEST(ClassList, KeepsTwentyProblemsAndCountsTheRest) {
    const ClassList list = ParseClassList(std::string(kHeader) + Rows(25, "1,Ann,1,2,3,4,5,0\r\n"));
    EXPECT_EQ(list.problem_count, 25U);
    // Must hold before back() is called below, which is undefined on an empty vector.
    ASSERT_EQ(list.problems.size(), formats::kMaxProblems);
    EXPECT_EQ(list.problems.back().line, 21U);
}

// A file that is accepted but whose names may have lost letters. This shows up as a warning built
// from the parsed list, not as a problem.
struct LostLettersCase {
    const char* what;
    std::string csv;      // the whole file
    std::string warning;  // how the warning starts, up to the names' end; "" for none
};

TEST(ClassList, NamesThatASpreadsheetSpoiltAreWarnedOf) {
    // Without SNo and Total, so a row is just a name and five marks and no sum is checked.
    const std::string h = "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n";
    // Names go in without quotes, so one that holds a comma or a line break would change the row's
    // fields. The marks are valid and equal, which leaves the names as the only thing under test.
    const auto rows = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) text += name + ",1,1,1,1,1\n";
        return text;
    };
    // The letter é is the bytes C3 A9 in UTF-8. Read as Windows-1252 these are the two letters Ã
    // and ©, and saved as UTF-8 again they become C3 83 C2 A9.
    const std::string misread =
        "UTF-8 that was read as Windows-1252 (\xC3\x83\xC2\xA9 for \xC3\xA9)";
    // The warning counts the affected names, lists the first five and gives the rest as a number:
    // seven affected names out of eight end in "and 2 more names". A '?' in parentheses, as in
    // "Ann (?)", is not counted, nor is an Ã that belongs to the name, as in JOÃO. Some literals
    // are split after a hex escape because a following letter such as 'e', 'a' or 'B' would be
    // read as another hex digit.
    const LostLettersCase cases[] = {
        {"LibreOffice's Windows-1252: letters it lacks become '?'",
         h + rows({"?ukasz", "Nguy?n", "???",
                   "Ren\xE9"
                   "e"}),
         "3 names hold '?' where a letter stood: ?ukasz, Nguy?n, ???;"},
        {"the letters at the ends of the alphabet", h + rows({"Kaz?", "Z?", "?a", "A?"}),
         "4 names hold '?' where a letter stood: Kaz?, Z?, ?a, A?;"},
        {"all of it ASCII but the '?'", h + rows({"Ann ?", "Ben"}),
         "1 name holds '?' where a letter stood: Ann ?;"},
        {"UTF-8 read as Windows-1252 once",
         h + rows({"Jos\xC3\x83\xC2\xA9", "Zo\xC3\x83\xC2\xAB",
                   "O\xC3\xA2\xE2\x82\xAC\xE2\x84\xA2"
                   "Brien"}),
         "3 names hold " + misread +
             ": Jos\xC3\x83\xC2\xA9, Zo\xC3\x83\xC2\xAB, O\xC3\xA2\xE2\x82\xAC\xE2\x84\xA2"
             "Brien;"},
        {"both, and more than five: a count",
         h + rows({"?ukasz", "Jos\xC3\x83\xC2\xA9", "A?", "B?", "C?", "D?", "E?", "Fine"}),
         "7 names hold '?' where a letter stood, or " + misread +
             ": ?ukasz, Jos\xC3\x83\xC2\xA9, A?, B?, C? and 2 more names;"},
        {"six: one more", h + rows({"A?", "B?", "C?", "D?", "E?", "F?"}),
         "6 names hold '?' where a letter stood: A?, B?, C?, D?, E? and 1 more name;"},
        {"names as they should be",
         h + rows({"Jos\xC3\xA9", "Zo\xC3\xAB", "JO\xC3\x83O", "\xC5\x81ukasz", "Nguy\xE1\xBB\x85n",
                   "\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA4\x80", "Ann (?)", "D'Arcy", "M\xC3\xBCller",
                   // Ã© beside a ü that Windows-1252 would have made Ã¼: no misreading.
                   "Jos\xC3\x83\xC2\xA9 M\xC3\xBCller"}),
         ""},
        {"Windows-1252 as it should be", h + rows({"Jos\xE9", "M\xFCller"}), ""},
    };
    for (const LostLettersCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ClassList list = ParseClassList(c.csv);
        // Spoilt letters must not stop the import by themselves. If the file were refused there
        // would be no records to warn about, so the case ends here.
        ASSERT_EQ(list.problem_count, 0U) << testing::PrintToString(Said(list));
        const std::string warning = formats::LostLettersWarning(list);
        // An empty expectation needs its own exact check, since each string begins with the empty
        // one and the prefix comparison below would pass for whatever warning came back. The
        // `continue` also skips the check of the closing advice, which an absent warning lacks.
        if (c.warning.empty()) {
            EXPECT_EQ(warning, "");
            continue;
        }
        // Comparing the cut text with EXPECT_EQ prints both strings on failure. The expected part
        // ends at the ';' after the names, so a name too many in the list fails as well.
        EXPECT_EQ(warning.substr(0, c.warning.size()), c.warning) << warning;
        // The closing advice is the same whichever kind of damage was found, so it is checked once
        // here instead of in each case.
        EXPECT_TRUE(warning.ends_with(
            " save the sheet as \"CSV UTF-8\" (in LibreOffice: Text CSV, character set Unicode "
            "(UTF-8)), or import the .xlsx or .ods file itself; 'scoredex undo' takes this "
            "import back"))
            << warning;
    }
}

// The names the header gives the subjects, as it has them, for the class to keep.
TEST(ClassList, KeepsTheHeadersSubjectNamesAsTheyAre) {
    const std::string longer = "Mathematics and Statistics";  // wider than a message shows
    const ClassList list =
        ParseClassList("Name," + longer + ",English,Science,History,Art\nAnn,1,2,3,4,5\n");
    // The full heading of 26 characters is kept, although the messages use a shorter one. Storing
    // the shortened form would lose part of the subject's name for good.
    EXPECT_EQ(list.subject_names,
              (std::vector<std::string>{longer, "English", "Science", "History", "Art"}));
    // `subjects` holds the form for messages, cut here to 20 characters.
    EXPECT_EQ(list.subjects.front(), "Mathematics and Stat");
    // Sub1 to Sub5 are the standard headings and not names of subjects, so there is nothing for
    // the class to keep.
    EXPECT_TRUE(
        ParseClassList("Name,Sub1,Sub2,Sub3,Sub4,Sub5\nAnn,1,2,3,4,5\n").subject_names.empty());
    // Four columns besides Name make the header unusable, and a refused header must not leave
    // subject names behind.
    EXPECT_TRUE(ParseClassList("Name,A,B,C,D\nAnn,1,2,3,4\n").subject_names.empty());
}

// Each case has exactly five columns for marks, some without a heading. The files are accepted,
// and only the way the subjects are named is compared.
struct BlankHeadingCase {
    const char* what;
    std::string csv;
    std::vector<std::string> subjects;  // as the messages name them
};

// A two-row header leaves the headings of some mark columns blank: the messages name those by
// their columns' letters, never as an empty name.
TEST(ClassList, BlankHeadingsAreNamedByTheirColumnsLetters) {
    // The letters count each column of the sheet, not just those with marks. With SNo in A and
    // Name in B, "Marks" is C and the four blanks are D to G; with Name in A and Maths in B, the
    // first blank is C.
    const BlankHeadingCase cases[] = {
        {"after SNo and Name",
         "SNo,Name,Marks,,,,\n1,Ann,1,2,3,4,5\n",
         {"Marks", "column D", "column E", "column F", "column G"}},
        {"between named ones",
         "Name,Maths,,Science,,Art\nAnn,1,2,3,4,5\n",
         {"Maths", "column C", "Science", "column E", "Art"}},
    };
    for (const BlankHeadingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ClassList list = ParseClassList(c.csv);
        EXPECT_EQ(list.problem_count, 0U);
        EXPECT_EQ(list.subjects, c.subjects);
    }
}

// One file that must be read without a problem, with what the parser should find in it. The last
// three members default to the common result, so a case gives them only where its file differs.
struct GoodFileCase {
    const char* what;
    std::string csv;
    std::vector<testsupport::Record> records;
    // The line on which each record begins, in the order of `records`; the two vectors have the
    // same length.
    std::vector<std::size_t> lines;
    formats::ClassListEncoding encoding = formats::ClassListEncoding::kUtf8;
    char separator = ',';
    // Stays empty for files headed Sub1 to Sub5; only headings with other names are expected here.
    std::vector<std::string> subjects = {};
};

// Checks the records together with what the parser worked out by itself: the encoding, the
// separator and the subjects.
TEST(ClassList, ReadsWhatSpreadsheetsSave) {
    using formats::ClassListEncoding;
    const std::string maths = "Name,Maths,English,Science,History,Art\n";
    // The separator is judged by the header line and outside quotes: the heading "a;b;c;d;e;f;g"
    // has six semicolons against five commas, yet the comma wins. Marks go by heading, so under
    // sub5, NAME, Sub1, SUB2, sub3, Sub4 the row 5, Mary Jane, 08, +7, -0, 1 becomes 8, 7, 0, 1,
    // 5. Thirty-two é are 64 bytes in UTF-8, over the limit of 63, but fit because each is stored
    // as a single byte of code page 437.
    const GoodFileCase cases[] = {
        {"export's own form",
         std::string(kHeader) + "1,Ann,1,2,3,4,5,15\r\n",
         {{"Ann", {1, 2, 3, 4, 5}}},
         {2}},
        {"Windows-1252, as LibreOffice and Excel save CSV on many systems",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5\r\nJos\xE9 M\xFCller,1,2,3,4,5\r\n\x80uro "
         "\x9C,1,1,1,1,1\r\n",
         {{"Jos\xC3\xA9 M\xC3\xBCller", {1, 2, 3, 4, 5}},
          {"\xE2\x82\xACuro \xC5\x93", {1, 1, 1, 1, 1}}},
         {2, 3},
         ClassListEncoding::kWindows1252},
        {"Windows-1252 from the first byte on",
         "\xA0Name,Sub1,Sub2,Sub3,Sub4,Sub5\nAnn,1,2,3,4,5\n",  // a no-break space first
         {{"Ann", {1, 2, 3, 4, 5}}},
         {2},
         ClassListEncoding::kWindows1252},
        {"semicolons, where the decimal mark is a comma",
         "SNo;Name;Sub1;Sub2;Sub3;Sub4;Sub5\n1;\"Smith; John\";1;2;3;4;5\n2;O'Brien, "
         "Pat;5;5;5;5;5\n",
         {{"Smith; John", {1, 2, 3, 4, 5}}, {"O'Brien, Pat", {5, 5, 5, 5, 5}}},
         {2, 3},
         ClassListEncoding::kUtf8,
         ';'},
        {"lines ended by CR alone: only the first one counts separators",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5\rA;;;;;;;;;;;,1,2,3,4,5\r",
         {{"A;;;;;;;;;;;", {1, 2, 3, 4, 5}}},
         {2}},
        {"tabs",
         "Name\tSub1\tSub2\tSub3\tSub4\tSub5\nAnn Lee\t1\t2\t3\t4\t5\n",
         {{"Ann Lee", {1, 2, 3, 4, 5}}},
         {2},
         ClassListEncoding::kUtf8,
         '\t'},
        {"a quoted separator in the header does not count",
         "Name,\"a;b;c;d;e;f;g\",English,Science,History,Art\nAnn,1,2,3,4,5\n",
         {{"Ann", {1, 2, 3, 4, 5}}},
         {2},
         ClassListEncoding::kUtf8,
         ',',
         {"a;b;c;d;e;f;g", "English", "Science", "History", "Art"}},
        {"empty rows anywhere",
         "\r\n,,,,,\r\nName,Sub1,Sub2,Sub3,Sub4,Sub5\r\n,,,,,\r\nAnn,1,2,3,4,5\r\n\r\n ,\t, "
         "\r\nBen,"
         "5,4,3,2,1\r\n,,,,,\r\n",
         {{"Ann", {1, 2, 3, 4, 5}}, {"Ben", {5, 4, 3, 2, 1}}},
         {5, 8}},
        {"subjects by their own names",
         maths + "Beatrix,90,80,70,60,50\n",
         {{"Beatrix", {90, 80, 70, 60, 50}}},
         {2},
         ClassListEncoding::kUtf8,
         ',',
         {"Maths", "English", "Science", "History", "Art"}},
        {"own names beside SNo and Total",
         "Total,SNo,Maths,Name,English,Science,History,Art\n15,1,1,Ann,2,3,4,5\n",
         {{"Ann", {1, 2, 3, 4, 5}}},
         {2},
         ClassListEncoding::kUtf8,
         ',',
         {"Maths", "English", "Science", "History", "Art"}},
        {"Sub1 to Sub5 in any order and case",
         "\xEF\xBB\xBFsub5,NAME,Sub1,SUB2,sub3,Sub4\n5,  Mary Jane  ,08,+7,-0,1\r\n",
         {{"Mary Jane", {8, 7, 0, 1, 5}}},
         {2}},
        {"Unicode blanks around names and marks",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n\xE3\x80\x80"
         "Ann\xC2\xA0,\xC2\xA0"
         "1,2,3,4,5\n",
         {{"Ann", {1, 2, 3, 4, 5}}},
         {2}},
        {"one quote comes off",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n'=SUM(A1),1,1,1,1,1\n''=x,2,2,2,2,2\n'Tis,3,3,3,3,3\n",
         {{"=SUM(A1)", {1, 1, 1, 1, 1}}, {"'=x", {2, 2, 2, 2, 2}}, {"Tis", {3, 3, 3, 3, 3}}},
         {2, 3, 4}},
        {"a long name whose characters code page 437 has, stored there",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n" + Rows(32, "\xC3\xA9") + ",1,1,1,1,1\n",  // 32 é
         {{std::string(32, '\x82'), {1, 1, 1, 1, 1}}},
         {2}},
    };
    for (const GoodFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ClassList list = ParseClassList(c.csv);
        // EXPECT is enough here, as the checks below compare whole values and index nothing. One
        // failure then still shows the others for the same file.
        EXPECT_EQ(list.problem_count, 0U) << testing::PrintToString(Said(list));
        // Both sides are compared in their stored form, so a name kept in the wrong character set
        // fails even if it would look right on a screen.
        EXPECT_EQ(ImageOf(list.records), testsupport::Encode(c.records));
        EXPECT_EQ(list.lines, c.lines);
        EXPECT_EQ(list.encoding, c.encoding);
        EXPECT_EQ(list.separator, c.separator);
        EXPECT_EQ(list.subjects, c.subjects);
    }
}

// The order matters: it is the order in which a record holds its marks, whatever order the file's
// columns have.
const SubjectNames kKept = {"Maths", "English", "Science", "History", "Art"};

// One sheet with the rules it is read under. `skipped` holds the rows above the header as quoted
// text, and `ignored` the headings of columns set aside, in the sheet's order.
struct LayoutCase {
    const char* what;
    std::string csv;
    formats::ListRules rules;
    std::vector<testsupport::Record> records;
    std::vector<std::size_t> lines;
    std::vector<std::string> skipped;
    std::vector<std::string> ignored;
};

TEST(ClassList, ReadsTheSheetAsATeacherLaysItOut) {
    // The first list says which headings to look for in this file, the second how the class itself
    // names its subjects. They are the same unless --subjects was given, as in the case that looks
    // for Chem, Bio, Phys, Lat and Gk.
    const formats::ListRules kept{kKept, kKept, {}};
    // A class without subjects of its own: the header alone has to settle which five columns hold
    // marks.
    const formats::ListRules none{};
    const std::string title = "Class 9C \xE2\x80\x93 Autumn term 2026";
    // In the --subjects case the file has Bio 1 and Chem 2, but the list puts Chem first, so the
    // record starts 2, 1. In the case without kept subjects, Average, Grade and Total are taken
    // out first, which leaves exactly five columns; the Total of 15 is then checked against those
    // five and not against the Average. Columns that are understood, such as Total and SNo, do not
    // appear in `ignored`, and neither does one with a blank heading.
    const LayoutCase cases[] = {
        {"the class's subjects by their names, in another order",
         "Name,English,Maths,Science,History,Art\nJos\xC3\xA9 Garc\xC3\xAD"
         "a,70,55,1,2,3\n",
         kept,
         {{"Jos\xC3\xA9 Garc\xC3\xAD"
           "a",
           {55, 70, 1, 2, 3}}},
         {2},
         {},
         {}},
        {"the subjects' names in any case, blanks around them, decomposed",
         "name ,ART, maths,SCIENCE,english,Histo\xCC\x81ry\nAnn,5,1,3,2,4\n",
         {SubjectNames{"Maths", "English", "Science", "Hist\xC3\xB3ry", "Art"}, kKept, {}},
         {{"Ann", {1, 2, 3, 4, 5}}},
         {2},
         {},
         {}},
        {"--subjects names this file's columns, in the class's order",
         "Name,Bio,Chem,Phys,Lat,Gk\nAnn,1,2,3,4,5\n",
         {SubjectNames{"Chem", "Bio", "Phys", "Lat", "Gk"}, kKept, {}},
         {{"Ann", {2, 1, 3, 4, 5}}},
         {2},
         {},
         {}},
        {"a title above the header, its rows numbered as the sheet's",
         title + ",,,,,\n,,,,,\nStudent,Maths,English,Science,History,Art\nAnn,1,2,3,4,5\n",
         kept,
         {{"Ann", {1, 2, 3, 4, 5}}},
         {4},
         {"'" + title + "'"},
         {}},
        {"two rows above the header, their cells between commas",
         "Marks,Autumn\nTeacher,Ms Byrne\nPupil,Sub1,Sub2,Sub3,Sub4,Sub5\nAnn,1,2,3,4,5\n",
         none,
         {{"Ann", {1, 2, 3, 4, 5}}},
         {4},
         {"'Marks, Autumn'", "'Teacher, Ms Byrne'"},
         {}},
        {"a surname and a first name, joined first name first",
         "Surname,First name,Maths,English,Science,History,Art\nGarc\xC3\xAD"
         "a,Jos\xC3\xA9,1,2,3,4,"
         "5\nCher,,5,5,5,5,5\n",
         kept,
         {{"Jos\xC3\xA9 Garc\xC3\xAD"
           "a",
           {1, 2, 3, 4, 5}},
          {"Cher", {5, 5, 5, 5, 5}}},
         {2, 3},
         {},
         {}},
        {"a name as one cell stays as it stands; the surname beside it is set aside",
         "Full name,Last name,Sub1,Sub2,Sub3,Sub4,Sub5\n\"Garc\xC3\xAD"
         "a, Jos\xC3\xA9\",Garc\xC3\xAD"
         "a,1,2,3,4,5\n",
         none,
         {{"Garc\xC3\xAD"
           "a, Jos\xC3\xA9",
           {1, 2, 3, 4, 5}}},
         {2},
         {},
         {"Last name"}},
        {"with kept subjects every other column is set aside",
         "Name,Maths,English,Science,History,Art,Average,Comments,Age,\nAnn,1,2,3,4,5,3,good,9,\n",
         kept,
         {{"Ann", {1, 2, 3, 4, 5}}},
         {2},
         {},
         {"Average", "Comments", "Age"}},
        {"without, the known words are set aside before five subjects are counted",
         "Name,Maths,Average,English,Science,History,Grade,Art,Total\nAnn,1,3,2,3,4,C,5,15\n",
         none,
         {{"Ann", {1, 2, 3, 4, 5}}},
         {2},
         {},
         {"Average", "Grade"}},
        {"an export of a class without subjects, into a class with them",
         "SNo,Name,Sub1,Sub2,Sub3,Sub4,Sub5,Total\n1,Ann,1,2,3,4,5,15\n",
         kept,
         {{"Ann", {1, 2, 3, 4, 5}}},
         {2},
         {},
         {}},
        {"an empty total is no total to check",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5,Total\nAnn,1,2,3,4,5,\n",
         none,
         {{"Ann", {1, 2, 3, 4, 5}}},
         {2},
         {},
         {}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The rules are passed explicitly here; the calls with the text alone rely on the parser's
        // default.
        const ClassList list = ParseClassList(c.csv, c.rules);
        EXPECT_EQ(list.problem_count, 0U) << testing::PrintToString(Said(list));
        EXPECT_EQ(ImageOf(list.records), testsupport::Encode(c.records));
        EXPECT_EQ(list.lines, c.lines);
        // Rows and columns left out must be reported, since otherwise a teacher would not learn
        // that part of the sheet was not imported.
        EXPECT_EQ(list.skipped, c.skipped);
        EXPECT_EQ(list.ignored, c.ignored);
    }
}

// A sheet that must be refused under the given rules. `said` holds the start of each problem, in
// order.
struct RefusedLayoutCase {
    const char* what;
    std::string csv;
    formats::ListRules rules;
    std::vector<std::string> said;
};

TEST(ClassList, RefusesAHeaderThatLacksTheClasssSubjects) {
    const formats::ListRules kept{kKept, kKept, {}};
    // With kept subjects the message asks for them by name, where a class without any is told
    // about Sub1 to Sub5.
    const std::string needs =
        "; it needs Name and 'Maths', 'English', 'Science', 'History' and 'Art' in any order "
        "(SNo and Total may be there too)";
    const RefusedLayoutCase cases[] = {
        {"two subjects missing, other columns instead",
         "Name,Maths,English,Science,Biology,Chemistry\nAnn,1,2,3,4,5\n",
         kept,
         {"1: the subjects 'History' and 'Art' are missing, and the header has 'Biology' and "
          "'Chemistry' instead; --subjects=A,B,C,D,E says which columns hold the class's "
          "subjects, in the class's order; the header has 'Name', 'Maths', 'English', "
          "'Science', 'Biology', 'Chemistry'" +
          needs}},
        {"one missing, nothing instead",
         "Name,Maths,English,Science,History,Average\nAnn,1,2,3,4,5\n",
         kept,
         {"1: the subject 'Art' is missing; --subjects=A,B,C,D,E says which columns hold the "
          "class's subjects, in the class's order; the header has 'Name', 'Maths', 'English', "
          "'Science', 'History', 'Average'" +
          needs}},
        {"no name column in the first ten rows: the first row is the header",
         "Class 9C,Autumn\n" + Rows(9, "x,y\n") + "Name,Sub1,Sub2,Sub3,Sub4,Sub5\nAnn,1,2,3,4,5\n",
         {},
         {"1: there is no Name column; the header has 'Class 9C', 'Autumn'"}},
        {"a surname alone names no student",
         "Surname,Sub1,Sub2,Sub3,Sub4,Sub5\nLee,1,2,3,4,5\n",
         {},
         {"1: there is no Name column; the header has 'Surname'"}},
        {"a surname alone below a title names no student either",
         "Term 1\nSurname,Sub1,Sub2,Sub3,Sub4,Sub5\nLee,1,2,3,4,5\n",
         {},
         {"1: there is no Name column; the header is one column, 'Term 1'"}},
        {"an empty mark, by the class's name of its subject",
         "Name,Maths,English,Science,History,Art\nSiobh\xC3\xA1n N\xC3\xAD Bhriain,1,2, ,4,5\n",
         kept,
         {"2 (Siobh\xC3\xA1n N\xC3\xAD Bhriain): Science is empty; type the mark, or 0"}},
        {"a mark that is no number, by its subject",
         "Name,Art,Maths,English,Science,History\nAnn,1,2,3,7.5,4\n",
         kept,
         {"2 (Ann): Science is not a whole number: '7.5'"}},
        {"a name spoilt by the wrong character set",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5\nJos\xC3\x83\xC2\xA9 Garc\xC3\x83\xC2\xAD"
         "a,1,2,3,4,5\n",
         {},
         {"2 (Jos\xC3\x83\xC2\xA9 Garc\xC3\x83?a): the name looks spoilt by a wrong character "
          "set: it would read 'Jos\xC3\xA9 Garc\xC3\xAD"
          "a'; save the sheet as \"CSV UTF-8\" (in "
          "LibreOffice: Text CSV, character set Unicode (UTF-8)) and import that, or import the "
          ".xlsx or .ods file itself"}},
    };
    for (const RefusedLayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ClassList list = ParseClassList(c.csv, c.rules);
        const std::vector<std::string> said = Said(list);
        // Guards the indexing of c.said below, and prints what was said when the number of
        // problems is wrong.
        ASSERT_EQ(said.size(), c.said.size()) << testing::PrintToString(said);
        for (std::size_t i = 0; i < said.size(); ++i) {
            EXPECT_TRUE(said[i].starts_with(c.said[i])) << said[i] << "\nnot: " << c.said[i];
        }
        // A refused sheet gives no records, including those cases whose header was good and where
        // only a single mark or name was at fault.
        EXPECT_TRUE(list.records.empty());
    }
}

// A workbook's sheet names the students when one of its first ten rows that are not empty is a
// header with a name column.
TEST(ClassList, ASheetNamesTheStudentsInItsFirstTenRows) {
    // Builds `above` filled rows, one empty row and then the heading row, numbered from 1 without
    // gaps. The heading is thus filled row above + 1 but stands on line above + 2.
    const auto rows = [](std::size_t above, std::string heading) {
        std::vector<formats::CsvRow> sheet;
        for (std::size_t i = 0; i < above; ++i)
            sheet.push_back({i + 1, {"Week " + std::to_string(i)}});
        sheet.push_back({above + 1, {"", ""}});  // an empty row is not counted
        sheet.push_back({above + 2, {std::move(heading), "Maths"}});
        return sheet;
    };
    EXPECT_TRUE(formats::NamesTheStudents(rows(0, "Pupil"), formats::CellSource::kSheet));
    // The heading is the tenth filled row but the eleventh of the sheet, so this passes only if
    // the empty row is left out of the count.
    EXPECT_TRUE(formats::NamesTheStudents(rows(9, "Name"), formats::CellSource::kSheet));
    // One more filled row makes the heading the eleventh and puts it out of reach, which fixes the
    // limit from the other side.
    EXPECT_FALSE(formats::NamesTheStudents(rows(10, "Name"), formats::CellSource::kSheet));
    // The position is fine here, but "Week" is no heading for a name column, so being near the top
    // is not enough.
    EXPECT_FALSE(formats::NamesTheStudents(rows(0, "Week"), formats::CellSource::kSheet));
}

}  // namespace
