// The real program on an 80 x 25 pseudo-terminal, checked as a user sees it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ProgramTest.h"

namespace {

using namespace programtest;  // NOLINT(google-build-using-namespace): the tests' own vocabulary
using ScreenTest = ProgramTest;

// Runs the built program on a pseudo-terminal, types at it as a user would, and compares the
// screen, the exit status and the data file with what is expected. Screen positions count from 1;
// expected rows are built from pairs of column and text, while cursor and text checks take the
// column first, then the row. Lines with Enter go through TypeLine, single keys at a key wait
// through PressKey. The tests share the fixture's session and a data file under its root, so a
// test puts the file in place before the screen that reads it is opened. Many end by reading the
// file back, since a right screen does not prove a right save.
TEST_F(ScreenTest, MainMenuLayout) {
    PtySession& s = Start();
    const std::vector<std::pair<int, std::string>> rows = {
        {4, std::string(kTitle)},
        {5, kMenuRule},
        {6, "1. Add Student Scoredex"},
        {7, "2. Edit Student Scoredex"},
        {8, "3. View Student Scoredex"},
        {9, "4. Delete Student Scoredex"},
        {10, "5. Exit"},
        {11, kMenuRule},
        {13, std::string(kPrompt)},
    };
    for (const auto& [row, text] : rows) EXPECT_TRUE(RowIs(s, row, Line({{10, text}})));
    // Blank rows are checked too, so text that strays outside the menu fails the test.
    for (const int empty : {1, 2, 3, 12, 14, 25}) EXPECT_TRUE(RowIs(s, empty, Line({})));
    EXPECT_TRUE(CursorAt(s, 32, 13));
}

TEST_F(ScreenTest, EverySelectionButOneToFourEndsTheProgram) {
    // Some entries need care: "010" reads as octal 8, and 65541 is 65536 + 5, so it is outside 1
    // to 4 even if cut to 16 bits. "abc" is no number and ends the program like the rest.
    for (const char* selection : {"5", "0", "6", "99", "-2", "010", "65541", "abc"}) {
        SCOPED_TRACE(selection);
        PtySession& s = Start();
        TypeLine(selection);
        EXPECT_TRUE(EndsWithStatus(0));
        EXPECT_TRUE(ScreenHas(s, 32, 13, selection)) << "the menu stays with the selection typed";
        EXPECT_TRUE(ScreenHas(s, 10, 4, kTitle));
    }
}

TEST_F(ScreenTest, EnterAloneKeepsTheMenuWaiting) {
    PtySession& s = Start();
    TypeLine("");
    // The blank line is skipped as white space while the selection is read. Its echo moves the
    // cursor from the prompt on row 13 to the start of row 14.
    EXPECT_TRUE(CursorAt(s, 1, 14));
    // Sent without Enter, so that the echo can be checked before the program gets the line and
    // draws over it.
    s.Send("0x3");  // hexadecimal 3: the list
    EXPECT_TRUE(ScreenHas(s, 1, 14, "0x3")) << "the next line is typed from the row's start";
    s.Send("\r");
    EXPECT_TRUE(ScreenHas(s, 10, 10, "Press any key to return to Main Manu: "));
}

// Keys typed after the selection that ends the program are left to the terminal, unremarked.
TEST_F(ScreenTest, KeysTypedPastTheEndAreLeftAsTheyAre) {
    PtySession& s = Start();
    // Sent in one piece, so the extra keys are already waiting when the program ends.
    s.Send("5\rmore keys");
    EXPECT_TRUE(EndsWithStatus(0));
    EXPECT_EQ(s.RawOutput().find("scoredex:"), std::string::npos) << s.Dump();
}

TEST_F(ScreenTest, ListOfNoRecordsAndOfOne) {
    PtySession& s = Start();
    TypeLine("3");
    EXPECT_TRUE(RowIs(s, 4, Line({{10, std::string(kTitle)}})));
    EXPECT_TRUE(RowIs(s, 5, Line({{10, kListRule}})));
    EXPECT_TRUE(RowIs(
        s, 6, Line({{10, "SNo Student Name       Sub1   Sub2   Sub3   Sub4   Sub5   Total"}})));
    EXPECT_TRUE(RowIs(s, 7, Line({{10, kListRule}})));
    // Records start at row 8. With none, the closing rule takes that row, directly below the
    // heading's rule, and the prompt follows at row 10; n records push both down by n.
    EXPECT_TRUE(RowIs(s, 8, Line({{10, kListRule}})));
    EXPECT_TRUE(RowIs(s, 9, Line({})));
    EXPECT_TRUE(RowIs(s, 10, Line({{10, "Press any key to return to Main Manu: "}})));
    // The prompt is 38 characters long from column 10, so the cursor rests at column 48.
    EXPECT_TRUE(CursorAt(s, 48, 10));
    ASSERT_TRUE(PressKey("x"));
    ASSERT_TRUE(MenuShown());

    // The list reads the data file again each time it is shown.
    const Record ann{"Ann", {100, 90, 80, 70, 60}};
    WriteData({ann});
    TypeLine("3");
    EXPECT_TRUE(RowIs(s, 8, ListLine(1, ann)));
    EXPECT_TRUE(RowIs(s, 9, Line({{10, kListRule}})));
    EXPECT_TRUE(CursorAt(s, 48, 11));
}

TEST_F(ScreenTest, FileOptionNamesTheDataFileOfTheScreens) {
    // A name outside the default location, so that a program ignoring -f would show an empty list
    // and write the wrong file.
    const fs::path class_file = root_ / "class-7b.bin";
    const Record ann{"Ann", {100, 90, 80, 70, 60}};
    {
        const Bytes bytes = Encode({ann});
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the program starts and reads the file.
        std::ofstream(class_file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    PtySession& s = Start({}, {}, {"-f", class_file.string()});
    TypeLine("3");
    EXPECT_TRUE(RowIs(s, 8, ListLine(1, ann)));
    ASSERT_TRUE(PressKey("x"));
    ASSERT_TRUE(MenuShown());
    TypeLine("1");
    TypeLine("Ben 1 2 3 4 5");
    ASSERT_TRUE(PressKey("n"));
    ASSERT_TRUE(MenuShown());
    TypeLine("5");
    EXPECT_TRUE(EndsWithStatus(0));

    // Read only after the program has ended. The old record must come first and the new one after
    // it, so the add has to extend the named file, not replace it.
    std::ifstream in(class_file, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}),
              Encode({ann, {"Ben", {1, 2, 3, 4, 5}}}));
    EXPECT_FALSE(fs::exists(DataFile())) << "the default data file is not used";
}

TEST_F(ScreenTest, ListFieldsStandAtTheirColumns) {
    const std::vector<Record> records = {
        {"Alexandria-Catherine-Smith", {1, 22, 333, 4444, 5555}},  // runs under the marks
        {"Neg", {-32768, -1, 0, 32767, 2}},                        // total wraps
    };
    WriteData(records);
    PtySession& s = Start();
    TypeLine("3");
    EXPECT_TRUE(RowIs(s, 8, ListLine(1, records[0])));
    // The name has 26 characters from column 14 and reaches column 39. The first mark, at column
    // 33, overwrites its 20th character, the "e" before "-Smith"; the second mark starts at column
    // 40, right behind the name.
    EXPECT_TRUE(ScreenHas(s, 14, 8, "Alexandria-Catherin1-Smith22"));
    EXPECT_TRUE(RowIs(s, 9, ListLine(2, records[1])));
    // Added in order, the marks pass -32769 after the second one, just below the 16-bit range, and
    // still come to 0 at the end.
    EXPECT_TRUE(ScreenHas(s, 33, 9, "-32768 -1     0      32767  2      0"));
}

// One list length and where it leaves the screen. The prompt would stand at row 10 + records, so
// on 25 rows 15 records just fit, and each further record scrolls one more row away.
struct TallList {
    int records;
    int first_record_row;  // where record 1 ends up
    int scrolled;          // rows that went into the scrollback
};

TEST_F(ScreenTest, ListsThatFitStayPutAndTallerOnesScroll) {
    // With 100 records the prompt would be at row 110, so 85 rows scroll off and record 1 ends up
    // at row 8 - 85 = -77, far above the screen.
    const TallList cases[] = {
        {15, 8, 0}, {16, 7, 1}, {17, 6, 2}, {20, 3, 5}, {100, 8 - 85, 85},
    };
    for (const TallList& c : cases) {
        SCOPED_TRACE(c.records);
        const std::vector<Record> records = Numbered(c.records);
        WriteData(records);
        PtySession& s = Start();
        TypeLine("3");
        // Gives 25, the last row, in every case here: 10 + 15 - 0 for the list that just fits, 10
        // + 100 - 85 for the longest.
        const int prompt_row = 10 + c.records - c.scrolled;
        ASSERT_TRUE(ScreenHas(s, 10, prompt_row, "Press any key to return to Main Manu: "));
        EXPECT_TRUE(CursorAt(s, 48, prompt_row));
        EXPECT_TRUE(RowIs(s, prompt_row - 2, Line({{10, kListRule}})));
        EXPECT_TRUE(RowIs(s, prompt_row - 1, Line({})));
        for (int k = 1; k <= c.records; ++k) {
            const int row = c.first_record_row + k - 1;
            // Rows below 1 have scrolled off and cannot be compared. Of 100 records, number 79 is
            // the first still visible, at row 1, and number 100 stands at row 22.
            if (row >= 1) {
                EXPECT_TRUE(RowIs(s, row, ListLine(k, records[static_cast<std::size_t>(k - 1)])));
            }
        }
        // Catches rows lost or scrolled twice, which the visible part alone would not show.
        EXPECT_EQ(s.Scrollback().size(), static_cast<std::size_t>(c.scrolled)) << s.Dump();
        ASSERT_TRUE(PressKey("q"));
        ASSERT_TRUE(MenuShown());
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
    }
}

// With the screens written to a file, the terminal typed at gives the size they are laid out
// for: a list taller than its 12 rows scrolls at its last row.
TEST_F(ScreenTest, ScreensWrittenElsewhereTakeTheSizeOfTheTerminalTypedAt) {
    // Six records put the prompt at row 16 on a tall screen, past the 12 rows of this terminal, so
    // the list has to scroll.
    WriteData(Numbered(6));
    const fs::path written = root_ / "screens.out";
    screentest::LaunchOptions options;
    options.rows = 12;
    options.env = testsupport::ClassHome(root_);
    // The shell takes the two arguments after the command text as $0 and $1: the program and the
    // output file. Only standard output is redirected, so keys still come from the terminal, and
    // exec makes the exit status the program's own.
    options.args = {"-c", "exec \"$0\" >\"$1\"", SCOREDEX_BINARY, written.string()};
    std::string error;
    const std::unique_ptr<PtySession> s = PtySession::Launch("/bin/sh", options, &error);
    ASSERT_NE(s, nullptr) << error;
    // The screens go to the file and not to the terminal, so progress is followed there. The file
    // is read afresh on each call, and the number of menu prompts tells how often the menu has
    // been drawn.
    const auto prompts = [&] {
        std::ifstream in(written, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        std::size_t count = 0;
        for (std::size_t at = text.find(kPrompt); at != std::string::npos;
             at = text.find(kPrompt, at + 1)) {
            ++count;
        }
        return std::pair(count, text);
    };
    ASSERT_TRUE(s->WaitUntil([&] { return prompts().first == 1; })) << prompts().second;
    TypeLine(*s, "3");
    ASSERT_TRUE(s->WaitUntil([&] {
        return prompts().second.find("Press any key") != std::string::npos;
    })) << prompts().second;
    s->Send("q");
    // A second prompt means that the key was taken and the menu drawn again; only then is the next
    // selection typed.
    ASSERT_TRUE(s->WaitUntil([&] { return prompts().first == 2; })) << prompts().second;
    TypeLine(*s, "5");
    EXPECT_EQ(s->WaitForExit(), 0) << s->Dump();
    // This sequence moves the cursor to row 12, column 1, the last row of the terminal typed at.
    EXPECT_NE(prompts().second.find("\x1b[12;1H"), std::string::npos)
        << testing::PrintToString(prompts().second);
}

TEST_F(ScreenTest, MovesPastANarrowTerminalsEdgeAreLeftOut) {
    WriteData({{"Ann", {1, 2, 3, 4, 5}}});
    // The fourth argument is the width. The session is stored in the fixture because the TypeLine
    // call below names none.
    session_ = Launch({}, {}, {}, 60);  // Sub5 at column 61 and Total at 68 lie past the edge
    PtySession& s = *session_;
    TypeLine("3");
    // Their moves are not made: each follows straight on from the field before it.
    EXPECT_TRUE(ScreenHas(s, 54, 8, "4515 "));
}

TEST_F(ScreenTest, AddFormLayoutAndOneRecord) {
    PtySession& s = Start();
    TypeLine("1");
    EXPECT_TRUE(RowIs(s, 4, Line({{10, std::string(kTitle)}})));
    EXPECT_TRUE(RowIs(s, 5, Line({{10, kFormRule}})));
    EXPECT_TRUE(RowIs(s, 6, Line({{10, "Student Name:"}})));
    for (int i = 1; i <= 5; ++i) {
        EXPECT_TRUE(RowIs(s, 6 + i, Line({{10, "Sub" + std::to_string(i) + " Mark:"}})));
    }
    EXPECT_TRUE(RowIs(s, 12, Line({{10, kFormRule}})));
    // "Student Name:" is 13 characters from column 10, so input starts at column 23, and the mark
    // fields use the same column.
    EXPECT_TRUE(CursorAt(s, 23, 6));

    TypeLine("Ann");
    EXPECT_TRUE(ScreenHas(s, 10, 6, "Student Name:Ann"));  // echoed on the blank after the colon
    EXPECT_TRUE(CursorAt(s, 23, 7));
    int row = 7;
    for (const char* mark : {"100", "90", "010", "70", "60"}) {
        // Waits for the cursor to reach the field before typing; a value sent sooner could be read
        // ahead and leave no echo to check.
        ASSERT_TRUE(CursorAt(s, 23, row++));
        TypeLine(mark);
    }
    // The screen keeps the text as typed, while the file further down holds 8: a leading zero
    // makes the mark octal.
    EXPECT_TRUE(RowIs(s, 9, Line({{10, "Sub3 Mark:"}, {23, "010"}})));
    EXPECT_TRUE(RowIs(s, 14, Line({{10, "Do you want to add another record (Y/N)? "}})));
    EXPECT_TRUE(CursorAt(s, 51, 14));
    ASSERT_TRUE(PressKey("n"));
    ASSERT_TRUE(MenuShown());
    EXPECT_EQ(ReadData(), Encode({{"Ann", {100, 90, 8, 70, 60}}}));
}

TEST_F(ScreenTest, YesAddsAnotherAndTypedAheadValuesFillTheForm) {
    PtySession& s = Start();
    TypeLine("1 Bob");  // the name waits on the menu's line
    ASSERT_TRUE(CursorAt(s, 23, 7));
    EXPECT_TRUE(RowIs(s, 6, Line({{10, "Student Name:"}})));
    TypeLine("1 2 3 4 5");
    ASSERT_TRUE(ScreenHas(s, 10, 14, "Do you want to add another record (Y/N)? "));
    EXPECT_TRUE(RowIs(s, 8, Line({{10, "Sub2 Mark:"}})));  // values read ahead show no echo
    ASSERT_TRUE(PressKey("Y"));
    EXPECT_TRUE(CursorAt(s, 23, 6));
    EXPECT_TRUE(RowIs(s, 7, Line({{10, "Sub1 Mark:"}})));
    // The question is gone along with the old values, so the form was drawn on a cleared screen.
    EXPECT_TRUE(RowIs(s, 14, Line({})));
    TypeLine("Cy -1 -1 -1 -1 -1");
    ASSERT_TRUE(PressKey("\x1b"));  // Escape leaves
    ASSERT_TRUE(MenuShown());
    EXPECT_EQ(ReadData(), Encode({{"Bob", {1, 2, 3, 4, 5}}, {"Cy", {-1, -1, -1, -1, -1}}}));
}

struct KeyAnswerCase {
    std::string_view answer;  // sent at once
    bool cr_to_lf;            // the terminal turns CR into LF (ICRNL), as it does by default
};

// A key typed ahead with its line end (a pasted "y" and Enter, in any of its forms) is one
// answer: the line end goes with it, and the next form waits for a name.
TEST_F(ScreenTest, AKeyAnswerTypedWithItsLineEndIsOneAnswer) {
    // The first two cases deliver the carriage return unchanged, the first with a newline behind
    // it. With ICRNL the third reaches the program as "y\n", the same bytes as the fourth.
    constexpr KeyAnswerCase kCases[] = {
        {"y\r\n", false}, {"y\r", false}, {"y\r", true}, {"y\n", true}};
    for (const KeyAnswerCase& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.answer)) +
                     (c.cr_to_lf ? " with ICRNL" : " without ICRNL"));
        std::error_code ignored;
        // Each case expects exactly two records, so the file saved by the case before must go
        // first.
        fs::remove(DataFile(), ignored);
        PtySession& s = Start();
        termios modes{};
        ASSERT_EQ(::tcgetattr(s.master_fd(), &modes), 0);
        if (c.cr_to_lf) {
            modes.c_iflag |= ICRNL;
        } else {
            modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
        }
        // The modes are set through the master side but belong to the terminal the program reads
        // from. This is done before anything is typed.
        ASSERT_EQ(::tcsetattr(s.master_fd(), TCSANOW, &modes), 0);
        TypeLine("1");
        TypeLine("Ann 1 2 3 4 5");
        ASSERT_TRUE(PressKey(c.answer));
        EXPECT_TRUE(CursorAt(s, 23, 6));
        EXPECT_TRUE(RowIs(s, 7, Line({{10, "Sub1 Mark:"}})));
        TypeLine("Ben 2 3 4 5 6");
        ASSERT_TRUE(PressKey("n"));
        ASSERT_TRUE(MenuShown());
        EXPECT_EQ(ReadData(), Encode({{"Ann", {1, 2, 3, 4, 5}}, {"Ben", {2, 3, 4, 5, 6}}}));
    }
}

// Reading the fifth mark stops at the blank, so a newline is still waiting when the question
// appears. Taken for the key, it would count as an answer other than Y, and the form would not
// open again.
TEST_F(ScreenTest, TheKeyWaitLeavesTheLineEndAfterTheMarks) {
    PtySession& s = Start();
    TypeLine("1");
    TypeLine("Ann 1 2 3 4 5 ");  // a blank before Enter: the line end is still unread
    ASSERT_TRUE(ScreenHas(s, 10, 14, "Do you want to add another record (Y/N)? "));
    ASSERT_TRUE(PressKey("Y"));
    EXPECT_TRUE(CursorAt(s, 23, 6)) << "Y must open the form again";
    EXPECT_TRUE(RowIs(s, 14, Line({})));
    TypeLine("Ben 2 3 4 5 6");
    ASSERT_TRUE(PressKey("n"));
    ASSERT_TRUE(MenuShown());
    EXPECT_EQ(ReadData(), Encode({{"Ann", {1, 2, 3, 4, 5}}, {"Ben", {2, 3, 4, 5, 6}}}));
}

TEST_F(ScreenTest, MarkThatIsNoNumberIsAskedAgain) {
    PtySession& s = Start();
    TypeLine("1");
    ASSERT_TRUE(CursorAt(s, 23, 6));
    TypeLine("Ann");
    ASSERT_TRUE(CursorAt(s, 23, 7));
    // The screen looks the same before and after a refused mark, so a plain check could pass
    // before the program has read the line. That is why this call waits for the program's answer.
    TypeLineAndWaitForAnswer("abc def");
    EXPECT_TRUE(RowIs(s, 7, Line({{10, "Sub1 Mark:"}})));
    EXPECT_TRUE(CursorAt(s, 23, 7));
    // The 5 becomes Sub1. The "x" is then tried as Sub2, refused and dropped, which leaves the
    // cursor at Sub2 with an empty field.
    TypeLineAndWaitForAnswer("5 x");  // the rest of a line after a good mark feeds the next mark
    EXPECT_TRUE(CursorAt(s, 23, 8));
    EXPECT_TRUE(RowIs(s, 8, Line({{10, "Sub2 Mark:"}})));
    TypeLine("6 7 8 9");
    ASSERT_TRUE(ScreenHas(s, 10, 14, "Do you want to add another record (Y/N)? "));
    ASSERT_TRUE(PressKey("n"));
    ASSERT_TRUE(MenuShown());
    EXPECT_EQ(ReadData(), Encode({{"Ann", {5, 6, 7, 8, 9}}}));
}

TEST_F(ScreenTest, LongNameIsCutTo63BytesAndTheRestDropped) {
    PtySession& s = Start();
    TypeLine("1");
    // Seven of the 70 letters are surplus. If they stayed in the input, they would be read as the
    // first mark and refused.
    TypeLine(std::string(70, 'z') + " 1 2 3 4 5");
    ASSERT_TRUE(ScreenHas(s, 10, 14, "Do you want to add another record (Y/N)? "));
    ASSERT_TRUE(PressKey("n"));
    ASSERT_TRUE(MenuShown());
    EXPECT_EQ(ReadData(), Encode({{std::string(63, 'z'), {1, 2, 3, 4, 5}}}));
}

TEST_F(ScreenTest, FullTableRefusesTheAdd) {
    WriteData(Numbered(100));
    PtySession& s = Start();
    TypeLine("1");
    EXPECT_TRUE(RowIs(
        s, 14,
        Line({{10, "The table is full (100 records). Press any key to return to Main Menu"}})));
    EXPECT_TRUE(RowIs(s, 6, Line({})));
    // After a saved record "y" would open another form; here it must lead to the menu like any
    // other key.
    ASSERT_TRUE(PressKey("y"));
    ASSERT_TRUE(MenuShown());
    EXPECT_EQ(ReadData(), Encode(Numbered(100)));
}

TEST_F(ScreenTest, FailedAddIsReportedAndNotKept) {
    // A regular file where the data directory should be: no save can succeed, even for root.
    fs::create_directories(root_ / "data");
    { std::ofstream(DataDir()) << "in the way"; }
    PtySession& s = Start();
    TypeLine("1");
    TypeLine("Ann 1 2 3 4 5");
    EXPECT_TRUE(RowIs(s, 14, Line({{10, std::string(kSaveFailed)}})));
    ASSERT_TRUE(PressKey("y"));  // no second record after a failed save
    ASSERT_TRUE(MenuShown());
    // Opening the list shows what the program now holds: the closing rule at row 8 means no
    // records.
    TypeLine("3");
    EXPECT_TRUE(RowIs(s, 8, Line({{10, kListRule}})))
        << "the failed record must not stay in memory";
}

TEST_F(ScreenTest, EditReplacesTheChosenRecord) {
    const std::vector<Record> records = Numbered(3);
    WriteData(records);
    PtySession& s = Start();
    TypeLine("2");
    ASSERT_TRUE(RowIs(s, 10, ListLine(3, records[2])));
    EXPECT_TRUE(RowIs(s, 13, Line({{10, "Enter the serial number you want to edit: "}})));
    EXPECT_TRUE(CursorAt(s, 52, 13));
    TypeLine("02");
    EXPECT_TRUE(CursorAt(s, 23, 6));
    EXPECT_TRUE(RowIs(s, 6, Line({{10, "Student Name:"}})));
    TypeLine("Zed");
    TypeLine("10 20 30 40 50");
    // The message is written over the form's lower rule. Its 52 characters cover columns 10 to 61,
    // and the rule's last six underscores remain from column 62.
    EXPECT_TRUE(RowIs(
        s, 12,
        Line({{10, "Record updated. Press any key to return to Main Menu"}, {62, "______"}})));
    ASSERT_TRUE(PressKey("k"));
    ASSERT_TRUE(MenuShown());
    // The index counts from 0, so serial number 2 is record 1 here.
    EXPECT_EQ(ReadData(), Replaced(Encode(records), 1, "Zed", {10, 20, 30, 40, 50}));
}

struct InvalidEntry {
    const char* typed;
    int records;
};

TEST_F(ScreenTest, EditRejectsSerialNumbersOutsideTheList) {
    // Covers both sides of the range 1 to 2, text that is no number, and an empty list. 65537 is
    // 65536 + 1, so cut to 16 bits it would be 1, which an empty list does not have either.
    const InvalidEntry cases[] = {{"0", 2},     {"-1", 2},  {"3", 2},
                                  {"65537", 0}, {"abc", 2}, {"1", 0}};
    for (const InvalidEntry& c : cases) {
        SCOPED_TRACE(c.typed);
        WriteData(Numbered(c.records));
        PtySession& s = Start();
        TypeLine("2");
        ASSERT_TRUE(ScreenHas(s, 10, 10 + c.records, "Enter the serial number you want to edit: "));
        ASSERT_TRUE(CursorAt(s, 52, 10 + c.records));
        TypeLine(c.typed);
        // The message has a fixed row: with two records it lands on the prompt's own row 12, with
        // none it stands two rows below the prompt.
        EXPECT_TRUE(ScreenHas(s, 10, 12, kInvalid));
        ASSERT_TRUE(PressKey(" "));
        ASSERT_TRUE(MenuShown()) << "an entry that is no number must not end the program";
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
        EXPECT_EQ(ReadData(), Encode(Numbered(c.records)));
    }
}

TEST_F(ScreenTest, FailedEditIsReportedAndTheFileKept) {
    const std::vector<Record> records = Numbered(2);
    WriteData(records);
    // A record takes 76 bytes, so with a limit of 50 bytes no file holding a record can be written
    // in full.
    PtySession& s = StartWithFileSizeLimit(50);
    TypeLine("2");
    TypeLine("1");
    TypeLine("Zed 1 1 1 1 1");
    EXPECT_TRUE(RowIs(s, 12, Line({{10, std::string(kSaveFailed)}})));
    ASSERT_TRUE(PressKey("k"));
    ASSERT_TRUE(MenuShown());
    EXPECT_EQ(ReadData(), Encode(records));
    // The save goes to this temporary name first, which is why the data file survives a failure.
    // The partial copy must be removed as well.
    EXPECT_FALSE(fs::exists(DataFile().string() + ".tmp"));
}

TEST_F(ScreenTest, DeleteRemovesTheChosenRecord) {
    const std::vector<Record> records = Numbered(3);
    WriteData(records);
    PtySession& s = Start();
    TypeLine("4");
    EXPECT_TRUE(RowIs(s, 13, Line({{10, "Enter the serial number you want to delete: "}})));
    EXPECT_TRUE(CursorAt(s, 54, 13));
    TypeLine("1");
    // Enter moved the cursor to the start of the row below the prompt, and the message is written
    // there, at column 1.
    EXPECT_TRUE(RowIs(s, 14, Line({{1, "Record deleted. Press any key to return to Main Menu"}})));
    EXPECT_TRUE(RowIs(s, 8, ListLine(1, records[0]))) << "the list is not drawn again";
    ASSERT_TRUE(PressKey("k"));
    ASSERT_TRUE(MenuShown());
    EXPECT_EQ(ReadData(), Encode({records[1], records[2]}));

    TypeLine("4 2");  // typed ahead: no echo, the message follows the prompt
    // Only two records are left, so the prompt is at row 12. Without an echoed Enter the cursor
    // stays behind the prompt, and the message continues on the same row.
    EXPECT_TRUE(
        ScreenHas(s, 10, 12, "Enter the serial number you want to delete: Record deleted."));
    ASSERT_TRUE(PressKey("k"));
    ASSERT_TRUE(MenuShown());
    EXPECT_EQ(ReadData(), Encode({records[1]}));
}

TEST_F(ScreenTest, DeleteRejectsSerialNumbersOutsideTheList) {
    const InvalidEntry cases[] = {{"0", 2}, {"3", 2}, {"abc", 2}, {"1", 0}};
    for (const InvalidEntry& c : cases) {
        SCOPED_TRACE(c.typed);
        WriteData(Numbered(c.records));
        PtySession& s = Start();
        TypeLine("4");
        ASSERT_TRUE(CursorAt(s, 54, 10 + c.records));
        TypeLine(c.typed);
        // One row below the prompt, which itself stands at row 10 + records.
        EXPECT_TRUE(ScreenHas(s, 1, 11 + c.records, kInvalid));
        ASSERT_TRUE(PressKey(" "));
        ASSERT_TRUE(MenuShown());
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
        EXPECT_EQ(ReadData(), Encode(Numbered(c.records)));
    }
}

TEST_F(ScreenTest, FailedDeleteIsReportedAndTheFileKept) {
    const std::vector<Record> records = Numbered(2);
    WriteData(records);
    PtySession& s = StartWithFileSizeLimit(50);
    TypeLine("4");
    ASSERT_TRUE(CursorAt(s, 54, 12));
    // Deleting one of two records leaves a file of 76 bytes, still over the limit of 50, so this
    // save fails too.
    TypeLine("2");
    EXPECT_TRUE(ScreenHas(s, 1, 13, kSaveFailed));
    ASSERT_TRUE(PressKey("k"));
    ASSERT_TRUE(MenuShown());
    // The list must still show record 2, and the file must still hold both.
    TypeLine("3");
    EXPECT_TRUE(RowIs(s, 9, ListLine(2, records[1])));
    EXPECT_EQ(ReadData(), Encode(records));
}

struct LongReasonCase {
    const char* what;
    std::vector<std::string_view> lines;  // typed after the menu's choice
    int row;                              // the closing message's row
    int column;                           // its column, where the reason below it starts
};

// A failed change's reason, longer than the screen is wide, is cut at the screen's edge on the
// row below the message: nothing of it runs on to the next row.
TEST_F(ScreenTest, AFailedChangesLongReasonIsCutAtTheScreensEdge) {
    const LongReasonCase cases[] = {
        {"add", {"1", "Newcomer 1 2 3 4 5"}, 14, 10},
        {"edit", {"2", "1", "Zed 1 2 3 4 5"}, 12, 10},
        {"delete", {"4", "1"}, 13, 1},
    };
    // The folder's 60 letters alone make the reason longer than a row; the assertion below keeps
    // the test from passing with a reason that fits.
    const fs::path folder = root_ / std::string(60, 'f');
    const std::string file = (folder / "class.bin").string();
    const std::string reason = "write " + file + ".tmp: File too large";
    ASSERT_GT(reason.size(), 80U);
    for (const LongReasonCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(folder);
        {
            const Bytes bytes = Encode(Numbered(2));
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        // A child process inherits its limits at the start, so the limit is lowered just for the
        // launch and then restored for the test's own writes. Only the soft limit changes, which
        // can be raised again without special rights.
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 50;  // no save of a record fits
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        PtySession& s = Start({}, {}, {"-f", file});
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        for (const std::string_view line : c.lines) TypeLine(line);
        EXPECT_TRUE(ScreenHas(s, c.column, c.row, kSaveFailed));
        // The number of columns from the start column to column 80: 71 characters from column 10,
        // 80 from column 1.
        const auto room = static_cast<std::size_t>(81 - c.column);
        EXPECT_TRUE(RowIs(s, c.row + 1, Line({{c.column, reason.substr(0, room)}})));
        EXPECT_TRUE(RowIs(s, c.row + 2, Line({}))) << "the reason ran on";
        ASSERT_TRUE(PressKey("k"));
        ASSERT_TRUE(MenuShown());
        TypeLine("5");
        // The menu is left in the normal way, yet the status is 1, not 0, because a change could
        // not be saved.
        EXPECT_TRUE(EndsWithStatus(1));
    }
}

TEST_F(ScreenTest, NamesReachTheScreenSafely) {
    Bytes file = Encode({{"x", {1, 1, 1, 1, 1}}, {"y", {2, 2, 2, 2, 2}}});
    // Clear screen, bell, C1 CSI in UTF-8, then a lone byte 155 (a C1 CSI on 8-bit terminals).
    const std::string evil =
        "A\x1b[2J\x07\xC2\x9b"
        "1;1HB\x9b";
    // The extra byte copies the terminating zero, which ends the name inside its field. The
    // literal above is in two pieces because a digit right after \x9b would be read as part of the
    // escape.
    std::memcpy(file.data(), evil.data(), evil.size() + 1);
    const std::string cp437 = "Jos\x82";  // é in code page 437, no UTF-8
    // Byte 76 is where the second record, and with it its name, begins.
    std::memcpy(file.data() + 76, cp437.data(), cp437.size() + 1);
    WriteRaw(file);
    PtySession& s = Start();
    TypeLine("3");
    // The title is still there, so the clear-screen sequence in the name was not obeyed.
    EXPECT_TRUE(ScreenHas(s, 10, 4, kTitle));
    // Escape, bell and the two-byte C1 character each become one "?", and the printable characters
    // between them stay.
    EXPECT_TRUE(ScreenHas(s, 14, 8, "A?[2J??1;1HB\xC2\xA2"));  // 155 is ¢ in code page 437
    EXPECT_TRUE(ScreenHas(s, 14, 9, "Jos\xC3\xA9"));
    EXPECT_TRUE(ScreenHas(s, 33, 9, "2"));
}

TEST_F(ScreenTest, AnEscapeSequenceIsOneKey) {
    PtySession& s = Start();
    TypeLine("3");
    // If only the escape byte were taken as the key, "[A" would stay in front of the next
    // selection, which would then be no number and end the program.
    ASSERT_TRUE(PressKey("\x1b[A"));  // arrow up
    ASSERT_TRUE(MenuShown());
    TypeLine("3");  // nothing of the arrow may reach this read
    EXPECT_TRUE(ScreenHas(s, 10, 10, "Press any key to return to Main Manu: "));
}

TEST_F(ScreenTest, EndOfInputInTheFormStoresNothing) {
    PtySession& s = Start();
    TypeLine("1");
    TypeLine("Ann 1 2");
    // The name and two marks have been read and the form waits for Sub3, so the input ends in the
    // middle of a record.
    ASSERT_TRUE(CursorAt(s, 23, 9));
    s.Send("\x04");  // Ctrl-D at the start of a line: end of input
    EXPECT_TRUE(EndsWithStatus(0));
    EXPECT_FALSE(fs::exists(DataFile()));
}

TEST_F(ScreenTest, InterruptAtAKeyWaitRestoresTheTerminal) {
    PtySession& s = Start();
    TypeLine("3");
    ASSERT_TRUE(PressKey("\x03"));  // Ctrl-C
    // SIGINT is 2, so the expected status is 130.
    EXPECT_TRUE(EndsWithStatus(128 + SIGINT));
    termios modes{};
    ASSERT_EQ(::tcgetattr(s.master_fd(), &modes), 0);
    // Line editing and echo must both be on again. The modes are read through the master side,
    // which stays open after the program has ended.
    EXPECT_NE(modes.c_lflag & ICANON, 0U);
    EXPECT_NE(modes.c_lflag & ECHO, 0U);
}

}  // namespace
