// A class's settings file read and written in-process: what it takes, and each thing it refuses
// with its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/Settings.h"
#include "tests/support/SystemFaults.h"
#include "tests/support/TestFiles.h"

namespace {

using Subjects = std::array<std::string, kSubjectCount>;

const Subjects kSubjects = {"Maths", "English", "Science", "History", "Art"};

// Settings with a title, subjects, a pass mark and a range, and nothing else kept.
ClassSettings Kept(std::string title, std::optional<Subjects> subjects,
                   std::optional<int16_t> pass_mark, std::optional<MarkRange> range) {
    // School, teacher and grades are not among the parameters and stay at their defaults, so a
    // comparison with the result also checks that a parse left those three empty. A test that
    // needs them sets them on the result.
    ClassSettings settings;
    settings.title = std::move(title);
    settings.subjects = std::move(subjects);
    settings.pass_mark = pass_mark;
    settings.range = range;
    return settings;
}

// A text that has to parse, with the complete settings it has to give; a field the text does not
// mention is expected at its default.
struct ReadCase {
    const char* what;
    std::string text;
    ClassSettings settings;
};

TEST(Settings, ReadsWhatTheFileKeeps) {
    // In range=-32768-100 the first hyphen is the sign of LOW and the next one separates the
    // marks. The CR LF case ends in a commented-out pass without a line end: were that line read
    // as a setting, the file would be refused for having pass twice.
    const ReadCase cases[] = {
        {"nothing", "", {}},
        {"what the program writes",
         "# a comment\ntitle=Class 7B\nsubjects=Maths,English,Science,History,Art\npass=40\n",
         Kept("Class 7B", kSubjects, 40, {})},
        {"any order, CR LF, empty lines, no last line end",
         "\r\npass=-32768\r\n\r\ntitle= Class 7B = the best \r\nrange=-32768-100\r\n# pass=1",
         Kept(" Class 7B = the best ", std::nullopt, -32768, MarkRange{-32768, 100})},
        {"names as they are, blanks and all",
         "subjects= Maths,English ,Sci ence,H\xC3\xA9,\xE2\x82\xAC\n",
         Kept("", Subjects{" Maths", "English ", "Sci ence", "H\xC3\xA9", "\xE2\x82\xAC"}, {}, {})},
        {"an empty value keeps nothing", "title=\nsubjects=\npass=\n", {}},
        {"the school, the teacher and grades highest first",
         "grades=A*:90,b+:65,C:-5,2:-32768\nteacher=Ms Reed\nschool=Hill Street School\n"
         "range=-32768-100\n",
         [] {
             // Kept has no parameter for school, teacher or grades, so a lambda called on the spot
             // fills them in and keeps the case inside the table.
             ClassSettings settings = Kept("", std::nullopt, std::nullopt, MarkRange{-32768, 100});
             settings.school = "Hill Street School";
             settings.teacher = "Ms Reed";
             settings.grades = {{"A*", 90}, {"b+", 65}, {"C", -5}, {"2", -32768}};
             return settings;
         }()},
        {"grade labels of the letters' and the digits' first and last", "grades=AZ0:90,az9:80\n",
         [] {
             ClassSettings settings;
             // The labels put A, Z, a, z, 0 and 9 to the test, the edges of the three ranges of
             // characters, where a comparison off by one would refuse a valid label.
             settings.grades = {{"AZ0", 90}, {"az9", 80}};
             return settings;
         }()},
        {"a sign in front of the mark", "pass=+32767\nrange=0-32767\n",
         Kept("", std::nullopt, 32767, MarkRange{0, 32767})},
        {"a range of one mark, the pass mark on it", "range=50-50\npass=50\n",
         Kept("", std::nullopt, 50, MarkRange{50, 50})},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so nothing a former case read can make this one pass.
        ClassSettings settings;
        // ParseSettings returns the problem it met, so nullopt means that the text was accepted.
        EXPECT_EQ(ParseSettings(c.text, settings), std::nullopt);
        EXPECT_EQ(settings, c.settings);
        // What is read is written back the same.
        ClassSettings again;
        // The written text need not equal the one read, as comments, empty lines and the order of
        // the settings are not kept in ClassSettings. What has to hold is that parsing it again
        // gives equal settings. This also covers values that are easily lost on the way, such as
        // the blanks around a title or a negative LOW.
        EXPECT_EQ(ParseSettings(FormatSettings(settings), again), std::nullopt);
        EXPECT_EQ(again, settings);
    }
}

// The problem is compared as a whole, line number included, so a change to the wording of a
// message has to be made here too.
struct RefusedCase {
    std::string text;
    std::string problem;
};

const std::string kNotRange =
    "range is not LOW-HIGH, two marks from -32768 to 32767, LOW at most HIGH";

TEST(Settings, RefusesWhatItCannotReadWithTheLine) {
    const RefusedCase cases[] = {
        {"title=a\ncolour=red\n",
         "line 2: unknown setting 'colour' (title, school, teacher, subjects, range, pass or "
         "grades)"},
        {"Title=a\n",
         "line 1: unknown setting 'Title' (title, school, teacher, subjects, range, pass or "
         "grades)"},
        {std::string(30, 'x') + "=1\n",
         "line 1: unknown setting 'xxxxxxxxxxxxxxxxxxxx...' (title, school, teacher, subjects, "
         "range, pass or grades)"},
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
        {"title=a\x1F\n", "line 1: a control character"},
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
        {"school=a\nschool=b\n", "line 2: school is there twice"},
        {"grades=A80\n", "line 1: grade 1 is no LABEL:BOUND, as A:80"},
        {"grades=A:80,\n", "line 1: grade 2 is no LABEL:BOUND, as A:80"},
        {"grades=A:80,B:80\n",
         "line 1: grade 2's bound 80 is not below 80: the grades go from the highest down"},
        {"grades=A:80,B:65,C:70\n",
         "line 1: grade 3's bound 70 is not below 65: the grades go from the highest down"},
        {"grades=A:80,A:70\n", "line 1: the grades name 'A' twice"},
        {"grades=ABCD:80\n",
         "line 1: grade 1's label is not one to three letters, digits, '+', '-' or '*'"},
        {"grades=:80\n",
         "line 1: grade 1's label is not one to three letters, digits, '+', '-' or '*'"},
        {"grades=A :80\n",
         "line 1: grade 1's label is not one to three letters, digits, '+', '-' or '*'"},
        {"grades=A:8x\n",
         "line 1: grade 1's bound is not a mark, a whole number from -32768 to 32767"},
        {"grades=A:32768\n",
         "line 1: grade 1's bound is not a mark, a whole number from -32768 to 32767"},
        {"grades=A:101,B:50\n",
         "line 1: grade A's bound 101 lies outside the range of marks 0-100"},
        {"grades=A:100,E:-1\n", "line 1: grade E's bound -1 lies outside the range of marks 0-100"},
        {"grades=A:80,B:50\n\nrange=0-60\n",
         "line 3: grade A's bound 80 lies outside the range of marks 0-60"},
        {"range=0-60\ngrades=A:80,B:50\n",
         "line 2: grade A's bound 80 lies outside the range of marks 0-60"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        // Every field that Kept can set starts with a value, so the check below fails if a refused
        // parse leaves the old settings in place instead of emptying them.
        ClassSettings settings = Kept("before", kSubjects, 1, MarkRange{1, 2});
        EXPECT_EQ(ParseSettings(c.text, settings), c.problem);
        EXPECT_EQ(settings, ClassSettings{}) << "nothing of a refused file is taken";
    }
}

struct SizeCase {
    std::size_t size;     // the settings file's bytes: a comment that fills them
    bool cut;             // the file ends early while it is read
    const char* refused;  // nullptr when it is read
};

// A settings file is read up to its bound, and refused one byte past it, or when it ends
// before its size while it is read.
TEST(Settings, ReadsAFileUpToItsBoundAndRefusesOneByteMore) {
    // The bound is 4,096 bytes, so the first three sizes are 4,095, 4,096 and 4,097: both sides of
    // the limit and the limit itself. The cut file is small, so its size cannot be the reason it
    // is refused.
    const SizeCase cases[] = {
        {kMaxSettingsSize - 1, false, nullptr},
        {kMaxSettingsSize, false, nullptr},
        {kMaxSettingsSize + 1, false, "4,097 bytes; a settings file holds at most 4,096"},
        {100, true, "the file changed while it was read"},
    };
    testsupport::TempDir dir("scoredex-settings-size");
    ASSERT_TRUE(dir.ok()) << dir.error();
    // The path of the data file, which is never created here: ReadSettings is given this path and
    // reads the file beside it whose name has .settings added.
    const std::string data = (dir.path() / "7b.bin").string();
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.size);
        // The hash and the line end take two bytes and the filler the rest, so size 100 has 98
        // letters. A size below 2 would wrap around in the unsigned subtraction.
        std::string text = "#" + std::string(c.size - 2, 'x') + "\n";
        std::string error;
        ASSERT_TRUE(testsupport::WriteFile(
            data + ".settings", std::vector<unsigned char>(text.begin(), text.end()), &error))
            << error;
        ClassSettings settings;
        // The files hold nothing but a comment, so a successful read has to clear this title for
        // the settings to equal the defaults.
        settings.title = "left over";
        const bool cut = c.cut;
        // The hook is set after the file is written and stays in place while ReadSettings runs.
        // Its 0 stands for a read that finds the end of the file, though the file on disk still
        // has its 100 bytes; nullopt lets the real read go ahead.
        const auto reads =
            testsupport::FaultAt<&sys::CallTable::read>::Doing([cut](int, void*, std::size_t) {
                return cut ? std::optional<ssize_t>(0) : std::nullopt;
            });
        const Status read = ReadSettings(data, settings);
        if (c.refused == nullptr) {
            EXPECT_TRUE(read.ok()) << read.ToString();
            EXPECT_EQ(settings, ClassSettings{});
            // The message below is for refused files only; with a null refused there would be
            // nothing to append to the string.
            continue;
        }
        // The status names the call and the settings file's path, not the data file's, in front of
        // the reason.
        EXPECT_EQ(read.ToString(), "read " + data + ".settings: " + c.refused);
    }
}

// Settings built in memory rather than parsed, so the problem expected has no line number in
// front.
struct ProblemCase {
    ClassSettings settings;
    std::string problem;  // empty: it can be kept
};

// SettingsProblem has to find what would not survive being written and read back, such as a comma
// inside a subject, which would split it in two, or a line end inside a title.
TEST(Settings, KeepsOnlyWhatItsFileCanHold) {
    // Sub1 to Sub5 are allowed as names only in their own places: all five in order pass, while
    // "sub1" as the second subject is refused. Names are compared without regard to case, outer
    // blanks or the way an accent is composed, so " Total" is taken for the column Total, and the
    // two spellings of the accented word are one name.
    const ProblemCase cases[] = {
        {Kept("Class 7B", kSubjects, 40, {}), ""},
        {{}, ""},
        {Kept("a\nb", std::nullopt, std::nullopt, {}), "the title holds a control character"},
        {Kept("", Subjects{"a", "b", "c,d", "e", "f"}, std::nullopt, {}),
         "subject 3 holds a comma"},
        {Kept("", Subjects{"a", "b", "c", "d\te", "f"}, std::nullopt, {}),
         "subject 4 holds a control character"},
        {Kept("", Subjects{"a", "", "c", "d", "f"}, std::nullopt, {}), "subject 2 has no name"},
        {Kept("", Subjects{"a", "b", "b", "d", "f"}, std::nullopt, {}),
         "subject 3 has the name of another"},
        // No subject names another column of a class list, as import matches headings.
        {Kept("", Subjects{"Sub1", "Sub2", "Sub3", "Sub4", "Sub5"}, std::nullopt, {}), ""},
        {Kept("", Subjects{"Maths", "sub1", "c", "d", "e"}, std::nullopt, {}),
         "subject 2, 'sub1', is the name of column Sub1"},
        {Kept("", Subjects{"Maths", "English", "SNO", "d", "e"}, std::nullopt, {}),
         "subject 3, 'SNO', is the name of a column that is no subject's"},
        {Kept("", Subjects{"Maths", "English", "c", " Total", "e"}, std::nullopt, {}),
         "subject 4, ' Total', is the name of a column that is no subject's"},
        {Kept("", Subjects{"a", "b", "c", "d", "NAME"}, std::nullopt, {}),
         "subject 5, 'NAME', is the name of a column that is no subject's"},
        {Kept("", Subjects{"Student", "b", "c", "d", "e"}, std::nullopt, {}),
         "subject 1, 'Student', is the name of a column that is no subject's"},
        {Kept("", Subjects{"Surname", "b", "c", "d", "e"}, std::nullopt, {}),
         "subject 1, 'Surname', is the name of a column that is no subject's"},
        {Kept("", Subjects{"a", "Average", "c", "d", "e"}, std::nullopt, {}),
         "subject 2, 'Average', is the name of a column that is no subject's"},
        {Kept("", Subjects{"\xC3\x89tude", "E\xCC\x81TUDE", "c", "d", "e"}, std::nullopt, {}),
         "subject 2 has the name of another"},
        {Kept("", kSubjects, 100, MarkRange{0, 100}), ""},
        {Kept("", kSubjects, -1, MarkRange{0, 100}),
         "the pass mark -1 lies outside the range of marks 0-100"},
        {Kept("", kSubjects, 110, MarkRange{0, 120}), ""},
    };
    // The settings from here on use fields that Kept does not set, so each is built by hand and
    // listed in the second table.
    ClassSettings school;
    school.school = "a\x1b";
    ClassSettings teacher;
    teacher.teacher = "\tb";
    ClassSettings descending;
    // The bounds rise from 50 to 60, which is the wrong way round; the problem is reported at the
    // second grade, the first one not below its predecessor.
    descending.grades = {{"A", 50}, {"B", 60}};
    ClassSettings twice;
    // The bounds go down as they should, 50 and then 40, so the repeated label is the only thing
    // wrong.
    twice.grades = {{"A", 50}, {"A", 40}};
    ClassSettings within = Kept("", std::nullopt, std::nullopt, MarkRange{-10, 10});
    // Both ends of the range belong to it: bounds of 10 and -10 fit the range from -10 to 10.
    within.grades = {{"A", 10}, {"B", -10}};
    ClassSettings outside = within;
    // Only LOW moves, by one mark, which leaves B's bound of -10 just outside. In the message,
    // "-9-10" is LOW -9, the separating hyphen and HIGH 10.
    outside.range = MarkRange{-9, 10};
    const ProblemCase more[] = {
        {school, "the school holds a control character"},
        {teacher, "the teacher holds a control character"},
        {descending, "grade 2's bound 60 is not below 50: the grades go from the highest down"},
        {twice, "the grades name 'A' twice"},
        {within, ""},
        {outside, "grade B's bound -10 lies outside the range of marks -9-10"},
    };
    for (const ProblemCase& c : more) {
        // The expected problem serves as the trace, so a case that should pass shows an empty one.
        SCOPED_TRACE(c.problem);
        EXPECT_EQ(SettingsProblem(c.settings), c.problem);
    }
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.problem);
        EXPECT_EQ(SettingsProblem(c.settings), c.problem);
    }
    // The exact text is checked here, which the round trip in ReadsWhatTheFileKeeps cannot do. It
    // fixes the comment line on top and the order title, subjects, range, pass, and shows that
    // school, teacher and grades get no line while they are empty.
    EXPECT_EQ(FormatSettings(Kept("Class 7B", kSubjects, 40, MarkRange{0, 120})),
              "# The settings of a class, as 'scoredex settings' shows and changes them.\n"
              "title=Class 7B\nsubjects=Maths,English,Science,History,Art\nrange=0-120\npass=40\n");
}

}  // namespace
