// A class's settings file read and written in-process: what it takes, and each thing it refuses
// with its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/Settings.h"

namespace {

using Subjects = std::array<std::string, kSubjectCount>;

const Subjects kSubjects = {"Maths", "English", "Science", "History", "Art"};

struct ReadCase {
    const char* what;
    std::string text;
    ClassSettings settings;
};

TEST(Settings, ReadsWhatTheFileKeeps) {
    const ReadCase cases[] = {
        {"nothing", "", {}},
        {"what the program writes",
         "# a comment\ntitle=Class 7B\nsubjects=Maths,English,Science,History,Art\npass=40\n",
         {"Class 7B", kSubjects, 40, {}}},
        {"any order, CR LF, empty lines, no last line end",
         "\r\npass=-32768\r\n\r\ntitle= Class 7B = the best \r\nrange=-32768-100\r\n# pass=1",
         {" Class 7B = the best ", std::nullopt, int16_t{-32768}, MarkRange{-32768, 100}}},
        {"names as they are, blanks and all",
         "subjects= Maths,English ,Sci ence,H\xC3\xA9,\xE2\x82\xAC\n",
         {"", Subjects{" Maths", "English ", "Sci ence", "H\xC3\xA9", "\xE2\x82\xAC"}, {}, {}}},
        {"an empty value keeps nothing", "title=\nsubjects=\npass=\n", {}},
        {"a sign in front of the mark",
         "pass=+32767\nrange=0-32767\n",
         {"", std::nullopt, int16_t{32767}, MarkRange{0, 32767}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClassSettings settings;
        EXPECT_EQ(ParseSettings(c.text, settings), std::nullopt);
        EXPECT_EQ(settings, c.settings);
        // What is read is written back the same.
        ClassSettings again;
        EXPECT_EQ(ParseSettings(FormatSettings(settings), again), std::nullopt);
        EXPECT_EQ(again, settings);
    }
}

struct RefusedCase {
    std::string text;
    std::string problem;
};

const std::string kNotRange =
    "range is not LOW-HIGH, two marks from -32768 to 32767, LOW at most HIGH";

TEST(Settings, RefusesWhatItCannotReadWithTheLine) {
    const RefusedCase cases[] = {
        {"title=a\ncolour=red\n",
         "line 2: unknown setting 'colour' (title, subjects, range or pass)"},
        {"Title=a\n", "line 1: unknown setting 'Title' (title, subjects, range or pass)"},
        {std::string(30, 'x') + "=1\n",
         "line 1: unknown setting 'xxxxxxxxxxxxxxxxxxxx...' (title, subjects, range or pass)"},
        {"\n\n# x\ntitle\n", "line 4: no '=' between a setting and its value"},
        {"title=a\ntitle=b\n", "line 2: title is there twice"},
        {"pass=\npass=4\n", "line 2: pass is there twice"},
        {"pass=40.5\n", "line 1: pass is not a mark, a whole number from -32768 to 32767"},
        {"pass=32768\n", "line 1: pass is not a mark, a whole number from -32768 to 32767"},
        {"pass=-\n", "line 1: pass is not a mark, a whole number from -32768 to 32767"},
        {"pass= 4\n", "line 1: pass is not a mark, a whole number from -32768 to 32767"},
        {"subjects=a,b,c,d\n", "line 1: five subjects separated by commas, not 4"},
        {"subjects=a,b,c,d,e,f\n", "line 1: five subjects separated by commas, not 6"},
        {"subjects=a,,c,d,e\n", "line 1: subject 2 has no name"},
        {"subjects=a,b,c,d,a\n", "line 1: subject 5 has the name of another"},
        {"title=a\tb\n", "line 1: a control character"},
        {std::string("title=a\0b\n", 10), "line 1: a control character"},
        {"title=a\rb\n", "line 1: a control character"},
        {"title=a\x7F\n", "line 1: a control character"},
        {"range=100-0\n", "line 1: " + kNotRange},
        {"range=0\n", "line 1: " + kNotRange},
        {"range=0--5\n", "line 1: " + kNotRange},
        {"range=0-+5\n", "line 1: " + kNotRange},
        {"range=-\n", "line 1: " + kNotRange},
        {"range=0-32768\n", "line 1: " + kNotRange},
        {"range=0-100\nrange=0-120\n", "line 2: range is there twice"},
        {"pass=101\n", "line 1: the pass mark 101 lies outside the range of marks 0-100"},
        {"pass=110\nrange=0-100\n",
         "line 2: the pass mark 110 lies outside the range of marks 0-100"},
        {"subjects=Sub2,Sub1,Sub3,Sub4,Sub5\n",
         "line 1: subject 1, 'Sub2', is the name of column Sub2"},
        {"subjects=Maths,maths,c,d,e\n", "line 1: subject 2 has the name of another"},
        {"range=0-120\n\npass=121\n# x\n",
         "line 3: the pass mark 121 lies outside the range of marks 0-120"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        ClassSettings settings{"before", kSubjects, 1, MarkRange{1, 2}};
        EXPECT_EQ(ParseSettings(c.text, settings), c.problem);
        EXPECT_EQ(settings, ClassSettings{}) << "nothing of a refused file is taken";
    }
}

struct ProblemCase {
    ClassSettings settings;
    std::string problem;  // empty: it can be kept
};

TEST(Settings, KeepsOnlyWhatItsFileCanHold) {
    const ProblemCase cases[] = {
        {{"Class 7B", kSubjects, 40, {}}, ""},
        {{}, ""},
        {{"a\nb", std::nullopt, std::nullopt, {}}, "the title holds a control character"},
        {{"", Subjects{"a", "b", "c,d", "e", "f"}, std::nullopt, {}}, "subject 3 holds a comma"},
        {{"", Subjects{"a", "b", "c", "d\te", "f"}, std::nullopt, {}},
         "subject 4 holds a control character"},
        {{"", Subjects{"a", "", "c", "d", "f"}, std::nullopt, {}}, "subject 2 has no name"},
        {{"", Subjects{"a", "b", "b", "d", "f"}, std::nullopt, {}},
         "subject 3 has the name of another"},
        // No subject names another column of a class list, as import matches headings.
        {{"", Subjects{"Sub1", "Sub2", "Sub3", "Sub4", "Sub5"}, std::nullopt, {}}, ""},
        {{"", Subjects{"Maths", "sub1", "c", "d", "e"}, std::nullopt, {}},
         "subject 2, 'sub1', is the name of column Sub1"},
        {{"", Subjects{"Maths", "English", "SNO", "d", "e"}, std::nullopt, {}},
         "subject 3, 'SNO', is the name of a column that is no subject's"},
        {{"", Subjects{"Maths", "English", "c", " Total", "e"}, std::nullopt, {}},
         "subject 4, ' Total', is the name of a column that is no subject's"},
        {{"", Subjects{"a", "b", "c", "d", "NAME"}, std::nullopt, {}},
         "subject 5, 'NAME', is the name of a column that is no subject's"},
        {{"", Subjects{"Student", "b", "c", "d", "e"}, std::nullopt, {}},
         "subject 1, 'Student', is the name of a column that is no subject's"},
        {{"", Subjects{"Surname", "b", "c", "d", "e"}, std::nullopt, {}},
         "subject 1, 'Surname', is the name of a column that is no subject's"},
        {{"", Subjects{"a", "Average", "c", "d", "e"}, std::nullopt, {}},
         "subject 2, 'Average', is the name of a column that is no subject's"},
        {{"", Subjects{"\xC3\x89tude", "E\xCC\x81TUDE", "c", "d", "e"}, std::nullopt, {}},
         "subject 2 has the name of another"},
        {{"", kSubjects, 100, MarkRange{0, 100}}, ""},
        {{"", kSubjects, -1, MarkRange{0, 100}},
         "the pass mark -1 lies outside the range of marks 0-100"},
        {{"", kSubjects, 110, MarkRange{0, 120}}, ""},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.problem);
        EXPECT_EQ(SettingsProblem(c.settings), c.problem);
    }
    EXPECT_EQ(FormatSettings({"Class 7B", kSubjects, 40, MarkRange{0, 120}}),
              "# The settings of a class, as 'scoredex settings' shows and changes them.\n"
              "title=Class 7B\nsubjects=Maths,English,Science,History,Art\nrange=0-120\npass=40\n");
}

}  // namespace
