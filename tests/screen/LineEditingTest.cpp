// The typed line is the program's own: it shows each line where the read that takes it stands,
// typed then or ahead, edits it key by key as it shows it, and draws it again with the screen.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "ProgramTest.h"

namespace {

using namespace programtest;  // NOLINT(google-build-using-namespace): the tests' own vocabulary

class LineEditingTest : public ProgramTest {};

constexpr std::string_view kQuestion = "Do you want to add another record (Y/N)? ";
constexpr std::string_view kPressAnyKey = "Press any key to return to Main Manu: ";

// The form's rows 6 to 11 with these texts in the name's and the marks' fields.
std::vector<std::string> FormRows(const std::vector<std::string>& fields) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string label = i == 0 ? "Student Name: " : "Sub" + std::to_string(i) + " Mark: ";
        rows.push_back(i < fields.size() ? Line({{10, label}, {23, fields[i]}})
                                         : Line({{10, label}}));
    }
    return rows;
}

struct TypedAheadCase {
    const char* what;
    std::vector<std::string> lines;   // typed first, each once its read waits
    std::string sent;                 // then all at once, before the program draws
    std::vector<std::string> fields;  // what the form's fields then show
    int question_row;                 // where the question stands, 0 for none
    std::vector<Record> stored;       // once the question is answered with n
};

// Lines typed ahead or pasted are each shown once, in the field of the read that takes them;
// what a read takes from the rest of a line already shown is not shown again.
TEST_F(LineEditingTest, LinesTypedAheadShowInTheirFields) {
    const TypedAheadCase cases[] = {
        {"a selection, a name and five marks, typed before the form is drawn",
         {},
         "1\rAnn\r1\r2\r3\r4\r5\r",
         {"Ann", "1", "2", "3", "4", "5"},
         14,
         {{"Ann", {1, 2, 3, 4, 5}}}},
        {"a column of marks pasted after the name",
         {"1", "Ann"},
         "90\r80\r70\r60\r50\r",
         {"Ann", "90", "80", "70", "60", "50"},
         14,
         {{"Ann", {90, 80, 70, 60, 50}}}},
        {"a name with its marks on one line: the marks show no echo",
         {},
         "1\rAnn 1 2 3\r4\r5\r",
         {"Ann 1 2 3", "", "", "", "4", "5"},
         14,
         {{"Ann", {1, 2, 3, 4, 5}}}},
        {"y, a line end and the next record pasted at the question",
         {"1", "Ann 1 2 3 4 5"},
         "y\rBob 6 7 8 9 10\r",
         {"Bob 6 7 8 9 10"},
         14,
         {{"Ann", {1, 2, 3, 4, 5}}, {"Bob", {6, 7, 8, 9, 10}}}},
    };
    for (const TypedAheadCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(DataDir());
        PtySession& s = Start();
        for (const std::string& line : c.lines) TypeLineAndWaitForAnswer(line);
        if (!c.lines.empty() && c.stored.size() > 1) {
            ASSERT_TRUE(ScreenHas(s, 10, 14, kQuestion));
        }
        s.Send(c.sent);
        ASSERT_TRUE(ScreenHas(s, 10, c.question_row, kQuestion));
        const std::vector<std::string> rows = FormRows(c.fields);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_TRUE(RowIs(s, 6 + static_cast<int>(i), rows[i]));
        }
        EXPECT_TRUE(RowIs(s, 12, Line({{10, kFormRule}})));
        ASSERT_TRUE(PressKey("n"));
        ASSERT_TRUE(MenuShown());
        EXPECT_EQ(ReadData(), Encode(c.stored));
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
    }
}

struct EditCase {
    const char* what;
    std::string typed;   // into the name's field, no Enter
    std::string shown;   // what the field then shows
    int cursor;          // and the cursor's column
    std::string stored;  // the name, once Enter ends the line
    std::vector<std::pair<std::string, std::string>> env = {};
    std::string stty = {};  // editing characters set before the program starts
};

// The program's own editing: Backspace takes the last character as it is shown, whatever its
// bytes and columns; Escape is dropped and the key after it taken as typed; the editing keys
// move and delete within the line, other keys are ignored; nothing of a key is echoed.
TEST_F(LineEditingTest, TheLineIsEditedAsItIsShown) {
    const EditCase cases[] = {
        {"Backspace after a character of two bytes",
         "Zo\xC3\xAB\x7f"
         "e",
         "Zoe", 26, "Zoe"},
        {"Backspace after a combining accent", "Jose\xCC\x81\x7f\xC3\xA9", "Jos\xC3\xA9", 27,
         "Jos\xC3\xA9"},
        {"Backspace after a wide character", "\xE6\x97\xA5\xE6\x9C\xAC\x7f", "\xE6\x97\xA5", 25,
         "\xE6\x97\xA5"},
        {"Ctrl-U erases the line",
         "Bob\x15"
         "Ann",
         "Ann", 26, "Ann"},
        {"Ctrl-W erases the last word",
         "Ann Bob\x17"
         "Cy",
         "Ann Cy", 29, "Ann"},
        {"Escape, then a name",
         "\x1b"
         "Ann",
         "Ann", 26, "Ann"},
        {"Escape, then digits",
         "\x1b"
         "90",
         "90", 25, "90"},
        {"Alt and a letter types the letter", "An\x1bn", "Ann", 26, "Ann"},
        {"Left, and a letter put in", "Ana\x1b[Dn", "Anna", 26, "Anna"},
        {"Home and Delete", "xAnn\x1b[H\x1b[3~", "Ann", 23, "Ann"},
        {"Right and End", "Ann\x1b[D\x1b[D\x1b[C\x1b[Fe", "Anne", 27, "Anne"},
        {"Up, Down and F1 are ignored", "A\x1b[An\x1b[B\x1bOPn", "Ann", 26, "Ann"},
        {"Ctrl-L in a line is no blank", "An\x0cn", "Ann", 26, "Ann"},
        {"Backspace in the C locale",
         "Zo\xC3\xAB\x7f"
         "e",
         "Zoe",
         26,
         "Zoe",
         {{"LC_ALL", "C"}}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(DataDir());
        PtySession& s = c.stty.empty()
                            ? Start({}, c.env)
                            : Start({"/bin/sh", "-c", "stty " + c.stty + "; exec \"$0\""}, c.env);
        TypeLine("1");
        ASSERT_TRUE(CursorAt(s, 23, 6));
        s.Send(c.typed);
        EXPECT_TRUE(ScreenHas(s, 10, 6, "Student Name:" + c.shown + std::string(40, ' ')));
        EXPECT_TRUE(CursorAt(s, c.cursor, 6));
        EXPECT_TRUE(RowIs(s, 7, Line({{10, "Sub1 Mark: "}})));
        TypeLine("");
        TypeLine("1 2 3 4 5");
        ASSERT_TRUE(ScreenHas(s, 10, 14, kQuestion));
        ASSERT_TRUE(PressKey("n"));
        ASSERT_TRUE(MenuShown());
        EXPECT_EQ(ReadData(), Encode({{c.stored, {1, 2, 3, 4, 5}}}));
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
    }
}

enum class Redraw { kResize, kWinch, kCtrlL, kStop };

struct RedrawCase {
    const char* what;
    Redraw how;
};

// A screen drawn again, after a resize, a stop and `fg`, or Ctrl-L, shows the line typed so
// far where it was, and the record stores what is shown.
TEST_F(LineEditingTest, AScreenDrawnAgainShowsTheLineTypedSoFar) {
    const RedrawCase cases[] = {
        {"resized", Redraw::kResize},
        {"sent SIGWINCH", Redraw::kWinch},
        {"Ctrl-L", Redraw::kCtrlL},
        {"stopped and continued", Redraw::kStop},
    };
    for (const RedrawCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(DataDir());
        PtySession& s = c.how == Redraw::kStop ? Start({JOB_CONTROL_SHELL}) : Start();
        const pid_t program = c.how == Redraw::kStop ? ChildOf(s.pid()) : s.pid();
        TypeLine("1");
        ASSERT_TRUE(CursorAt(s, 23, 6));
        s.Send("Ann");
        ASSERT_TRUE(ScreenHas(s, 23, 6, "Ann"));
        ASSERT_TRUE(CursorAt(s, 26, 6));
        if (c.how == Redraw::kStop) {
            s.Send("\x1a");
            ASSERT_TRUE(s.WaitUntil([&] { return ProcessState(program) == 'T'; })) << s.Dump();
        }
        ASSERT_TRUE(s.WriteFromProgramSide("\x1b[2J\x1b[Hnoise"));
        ASSERT_TRUE(ScreenHas(s, 1, 1, "noise"));
        switch (c.how) {
            case Redraw::kResize:
                ASSERT_TRUE(s.Resize(90, 30)) << s.LastError();
                break;
            case Redraw::kWinch:
                ASSERT_EQ(::kill(program, SIGWINCH), 0);
                break;
            case Redraw::kCtrlL:
                s.Send("\x0c");
                break;
            case Redraw::kStop:
                ASSERT_EQ(::kill(program, SIGCONT), 0);
                break;
        }
        ASSERT_TRUE(ScreenHas(s, 10, 4, kTitle));
        EXPECT_TRUE(ScreenHas(s, 1, 1, std::string(80, ' ')));
        EXPECT_TRUE(ScreenHas(s, 10, 6, "Student Name:Ann "));
        EXPECT_TRUE(CursorAt(s, 26, 6));
        TypeLine("e");
        EXPECT_TRUE(ScreenHas(s, 10, 6, "Student Name:Anne "));
        TypeLine("1 2 3 4 5");
        ASSERT_TRUE(ScreenHas(s, 10, 14, kQuestion));
        ASSERT_TRUE(PressKey("n"));
        ASSERT_TRUE(MenuShown());
        EXPECT_EQ(ReadData(), Encode({{"Anne", {1, 2, 3, 4, 5}}}));
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
    }
}

// A screen that is a message alone (the full table's) is sent again as it was.
TEST_F(LineEditingTest, AMessageScreenIsSentAgainAsItWas) {
    WriteData(Numbered(100));
    PtySession& s = Start();
    TypeLine("1");
    const std::string message =
        "The table is full (100 records). Press any key to return to Main Menu";
    ASSERT_TRUE(ScreenHas(s, 10, 14, message));
    ASSERT_TRUE(s.WriteFromProgramSide("\x1b[2J\x1b[Hnoise"));
    ASSERT_TRUE(ScreenHas(s, 1, 1, "noise"));
    ASSERT_TRUE(s.Resize(90, 30)) << s.LastError();
    ASSERT_TRUE(ScreenHas(s, 10, 14, message));
    EXPECT_TRUE(ScreenHas(s, 1, 1, std::string(90, ' ')));
    EXPECT_TRUE(CursorAt(s, 79, 14));
    ASSERT_TRUE(PressKey("x"));
    ASSERT_TRUE(MenuShown());
    TypeLine("5");
    EXPECT_TRUE(EndsWithStatus(1));  // the add at the full table was not made
}

// Ctrl-L at a key wait draws the screen again, and the wait goes on for its key.
TEST_F(LineEditingTest, CtrlLAtAKeyWaitDrawsTheScreenAgain) {
    WriteData(Numbered(3));
    PtySession& s = Start();
    TypeLine("3");
    ASSERT_TRUE(ScreenHas(s, 10, 13, kPressAnyKey));
    ASSERT_TRUE(s.WriteFromProgramSide("\x1b[2J\x1b[Hnoise"));
    ASSERT_TRUE(ScreenHas(s, 1, 1, "noise"));
    s.Send("\x0c");
    ASSERT_TRUE(ScreenHas(s, 10, 13, kPressAnyKey));
    EXPECT_TRUE(RowIs(s, 1, Line({})));
    EXPECT_TRUE(RowIs(s, 8, ListLine(1, Numbered(3)[0])));
    EXPECT_TRUE(CursorAt(s, 48, 13));
    ASSERT_TRUE(PressKey("x"));
    ASSERT_TRUE(MenuShown());
    TypeLine("5");
    EXPECT_TRUE(EndsWithStatus(0));
}

struct NewSizeCase {
    int cols;
    int rows;
    int first_record_row;  // where record 1 ends up
    int prompt_row;
};

// The list is laid out again for the size the terminal has once it is resized at its key wait.
TEST_F(LineEditingTest, TheListIsLaidOutAgainForANewSize) {
    const std::vector<Record> records = Numbered(32);
    const NewSizeCase cases[] = {
        {80, 40, 6, 40},  // two rows short: the list scrolls by two
        {100, 50, 8, 42},
    };
    WriteData(records);
    for (const NewSizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
        PtySession& s = Start();
        TypeLine("3");
        ASSERT_TRUE(CursorAt(s, 48, 25));
        ASSERT_TRUE(s.Resize(c.cols, c.rows)) << s.LastError();
        ASSERT_TRUE(CursorAt(s, 48, c.prompt_row));
        for (int k = 1; k <= 32; ++k) {
            EXPECT_EQ(s.Text(1, c.first_record_row + k - 1, 80),
                      ListLine(k, records[static_cast<std::size_t>(k - 1)]))
                << s.Dump();
        }
        EXPECT_EQ(s.Text(1, c.prompt_row - 2, 80), Line({{10, kListRule}}));
        EXPECT_EQ(s.Text(1, c.prompt_row, 80), Line({{10, std::string(kPressAnyKey)}}));
        ASSERT_TRUE(PressKey("x"));
        ASSERT_TRUE(s.WaitUntil([&] { return s.CursorCol() == 32 && s.CursorRow() == 13; }));
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
    }
}

struct BackgroundCase {
    const char* what;
    const char* shell_option;
};

// Started in the background (`scoredex &`), the program stops when it needs the terminal; `fg`
// gives it the terminal, and its screen is drawn whole, whatever the shell wrote meanwhile.
TEST_F(LineEditingTest, FgAfterABackgroundStopDrawsTheScreen) {
    const BackgroundCase cases[] = {
        {"stopped as it takes the terminal", "--background"},
        {"stopped at its first read", "--background-ttou-ignored"},
    };
    for (const BackgroundCase& c : cases) {
        SCOPED_TRACE(c.what);
        session_ = Launch({JOB_CONTROL_SHELL, c.shell_option}, {}, {}, 80, false);
        PtySession& s = *session_;
        ASSERT_TRUE(s.WaitUntil([&] {
            return testsupport::RowWith(s, "Stopped") != 0 || testsupport::RowWith(s, "5. Exit");
        })) << s.Dump();
        s.Send("\r");  // Enter at the shell's prompt
        ASSERT_TRUE(s.WaitUntil([&] { return ProcessState(ChildOf(s.pid())) == 'T'; })) << s.Dump();
        ASSERT_TRUE(s.WaitUntil([&] { return testsupport::RowWith(s, "Stopped") != 0; }));
        s.Send("fg\r");
        ASSERT_TRUE(MenuShown());
        EXPECT_EQ(testsupport::RowWith(s, "Stopped"), 0) << s.Dump();
        EXPECT_EQ(testsupport::RowWith(s, "fg"), 0) << s.Dump();
        EXPECT_TRUE(RowIs(s, 10, Line({{10, "5. Exit"}})));
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
    }
}

struct WidthCase {
    const char* what;
    std::string character;  // one the terminal (libvterm's table) counts otherwise than ours
};

// Where the terminal counts a character's width otherwise than the program's table, the cursor
// is still placed by absolute column: the label is never written over, the field shows what is
// stored, and Home goes to the field's start.
TEST_F(LineEditingTest, WidthsTheTerminalCountsOtherwiseWriteOverNothing) {
    const WidthCase cases[] = {
        {"U+1FA77, two columns to the program, one to the terminal", "\xF0\x9F\xA9\xB7"},
        {"U+4DC0, one column to the program, two to the terminal", "\xE4\xB7\x80"},
    };
    std::vector<Record> stored;
    PtySession& s = Start();
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.what);
        TypeLine("1");
        ASSERT_TRUE(CursorAt(s, 23, 6));
        s.Send("Ann");
        ASSERT_TRUE(ScreenHas(s, 10, 6, "Student Name:Ann "));
        s.Send(c.character);
        s.Send("a");
        ASSERT_TRUE(ScreenHas(s, 10, 6, "Student Name:Ann" + c.character + "a"));
        s.Send("\x1b[H");  // Home
        EXPECT_TRUE(CursorAt(s, 23, 6));
        s.Send("X");
        ASSERT_TRUE(ScreenHas(s, 10, 6, "Student Name:XAnn" + c.character + "a "));
        EXPECT_TRUE(CursorAt(s, 24, 6));
        s.Send("\x1b[F");  // End, then a letter: it follows the character as the terminal drew it
        s.Send("z");
        ASSERT_TRUE(ScreenHas(s, 10, 6, "Student Name:XAnn" + c.character + "az "));
        TypeLine("");
        ASSERT_TRUE(CursorAt(s, 23, 7));
        EXPECT_TRUE(ScreenHas(s, 10, 6, "Student Name:XAnn" + c.character + "az "));
        TypeLine("1 2 3 4 5");
        ASSERT_TRUE(PressKey("n"));
        ASSERT_TRUE(MenuShown());
        stored.push_back({"XAnn" + c.character + "az", {1, 2, 3, 4, 5}});
        EXPECT_EQ(ReadData(), Encode(stored));
    }
    TypeLine("5");
    EXPECT_TRUE(EndsWithStatus(0));
}

// A line entered before the window shrank is drawn again cut to its field at the new width:
// the labels below it stay, and the cursor waits in the field being read.
TEST_F(LineEditingTest, ALineEnteredIsCutToItsFieldWhenTheWindowShrinks) {
    std::string line;  // a name of 90 columns, which fits the field at 120 columns
    for (int i = 0; line.size() < 90; ++i) line += static_cast<char>('a' + i % 26);
    const std::unique_ptr<PtySession> session = Launch({}, {}, {}, 120);
    PtySession& s = *session;
    TypeLine(s, "1");
    ASSERT_TRUE(CursorAt(s, 23, 6));
    TypeLine(s, line);
    ASSERT_TRUE(CursorAt(s, 23, 7));
    ASSERT_TRUE(s.Resize(80, 25)) << s.LastError();
    // The field at 80 columns: column 23 to 79, the last kept free.
    EXPECT_TRUE(RowIs(s, 6, Line({{10, "Student Name: "}, {23, line.substr(0, 57)}})));
    EXPECT_TRUE(RowIs(s, 7, Line({{10, "Sub1 Mark: "}})));
    EXPECT_TRUE(CursorAt(s, 23, 7));
    TypeLine(s, "7");
    ASSERT_TRUE(CursorAt(s, 23, 8));
    EXPECT_TRUE(RowIs(s, 7, Line({{10, "Sub1 Mark: "}, {23, "7"}})));
    TypeLine(s, "8 9 10 11");
    ASSERT_TRUE(PressKey(s, "n"));
    ASSERT_TRUE(MenuShown(s));
    TypeLine(s, "5");
    ASSERT_TRUE(EndsWithStatus(s, 0));
    const std::string name = line.substr(0, 63);  // a name's most bytes
    EXPECT_EQ(ReadData(), Encode({{name, {7, 8, 9, 10, 11}}}));
}

}  // namespace
