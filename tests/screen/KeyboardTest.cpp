// What is typed at the keyboard, as a user types and pastes it: nothing is lost, read out of
// order or stored as the bytes of a key.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ProgramTest.h"
#include "tests/support/ClassHome.h"
#include "tests/support/RunProgram.h"

namespace {

using namespace programtest;  // NOLINT(google-build-using-namespace): the tests' own vocabulary

class KeyboardTest : public ProgramTest {
  protected:
    void RemoveData() const {
        std::error_code ignored;
        fs::remove_all(DataDir(), ignored);
    }
    // The data file after `script` ran as standard input, the way a script runs the program.
    Bytes DataAfterScript(const std::string& script) const {
        RemoveData();
        testsupport::RunOptions options;
        options.input = script;
        options.env = testsupport::ClassHome(root_);
        const testsupport::RunResult result = testsupport::RunProgram(SCOREDEX_BINARY, options);
        EXPECT_EQ(result.status, 0) << result.err;
        Bytes data = ReadData();
        RemoveData();
        return data;
    }
};

struct PasteCase {
    const char* what;
    bool in_form;        // pasted into the add form's name, else at the main menu
    std::string pasted;  // Enter is "\r", as the terminal sends it
    std::vector<Record> stored;
};

// Pasted text, lines and single keys alike, is taken in order, as the same text from a pipe is.
TEST_F(KeyboardTest, PastedTextIsReadInOrderAsFromAPipe) {
    const Record ann{"Ann", {1, 2, 3, 4, 5}};
    const Record ben{"Ben", {2, 3, 4, 5, 6}};
    const Record cy{"Cy", {3, 4, 5, 6, 7}};
    const PasteCase cases[] = {
        {"three records and their answers, into the form",
         true,
         "Ann 1 2 3 4 5\ry\rBen 2 3 4 5 6\ry\rCy 3 4 5 6 7\rn\r",
         {ann, ben, cy}},
        {"a selection, a record and its answer, at the menu",
         false,
         "1\rAnn 1 2 3 4 5\rn\r",
         {ann}},
        {"the list, its key and then a record, at the menu",
         false,
         "3\rx\r1\rBen 2 3 4 5 6\rn\r",
         {ben}},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveData();
        PtySession& s = Start();
        std::string script = c.pasted;
        if (c.in_form) {
            TypeLine("1");
            ASSERT_TRUE(CursorAt(s, 23, 6));
            script.insert(0, "1\r");
        }
        s.Send(c.pasted);
        ASSERT_TRUE(MenuShown());
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
        const Bytes stored = ReadData();
        EXPECT_EQ(stored, Encode(c.stored));
        for (char& byte : script) byte = byte == '\r' ? '\n' : byte;
        EXPECT_EQ(stored, DataAfterScript(script + "5\n")) << "a pipe reads it otherwise";
    }
}

struct NameCase {
    const char* what;
    std::string typed;  // the name as typed, keys and all
    std::string stored;
};

// Keys that mean nothing in a line are dropped from it; the editing keys edit it.
TEST_F(KeyboardTest, KeysTypedInANameAreNotStored) {
    const NameCase cases[] = {
        {"Left, Backspace, then End", "Anx\x1b[D\x7fn\x1b[F", "Anx"},
        {"Escape alone", "Bea\x1b", "Bea"},
        {"an arrow between letters", "C\x1b[Aid", "Cid"},
        {"F5", "Da\x1b[15~n", "Dan"},
        {"Home and End", "\x1b[HEv\x1b[Fe", "Eve"},
        {"F1 as SS3", "Fa\x1bOPy", "Fay"},
        {"F1 as the Linux console sends it", "Gu\x1b[[As", "Gus"},
        {"Alt and Up, as rxvt sends them", "Ha\x1b\x1b[Al", "Hal"},
        {"Ctrl-A and Ctrl-B",
         "\x01"
         "Id\x02"
         "a",
         "Ida"},
        {"a C1 control",
         "Jo\xC2\x85"
         "e",
         "Joe"},
        {"Left and End as the 8-bit CSI sends them",
         "Ki\xC2\x9B"
         "Dm\xC2\x9B"
         "F",
         "Kmi"},
        // Replies and reports the terminal sends by itself are no text.
        {"a colour reply ended by BEL", "Li\x1b]11;rgb:0000/0000/0000\az", "Liz"},
        {"a colour reply ended by ST", "Ma\x1b]10;rgb:ffff/ffff/ffff\x1b\\x", "Max"},
        {"a DCS reply", "Ne\x1bP1$r0m\x1b\\d", "Ned"},
        {"a mouse click and its release", "O\x1b[M !!l\x1b[M#!!a", "Ola"},
        {"focus out and in", "Pe\x1b[O\x1b[Ig", "Peg"},
        // Escape and a character is Alt and the character: the character is typed.
        {"Escape, then the name", "\x1bQuin", "Quin"},
    };
    PtySession& s = Start();
    TypeLine("1");
    std::vector<Record> stored;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CursorAt(s, 23, 6));
        TypeLine(c.typed + " 1 2 3 4 5");
        ASSERT_TRUE(PressKey("y"));
        stored.push_back({c.stored, {1, 2, 3, 4, 5}});
    }
    ASSERT_TRUE(CursorAt(s, 23, 6));
    s.Send("\x04");  // Ctrl-D: no more records
    ASSERT_TRUE(EndsWithStatus(0));
    const Bytes data = ReadData();
    ASSERT_EQ(data.size(), stored.size() * kRecordSize);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(testing::PrintToString(
                      std::string(reinterpret_cast<const char*>(data.data()) + i * kRecordSize)),
                  testing::PrintToString(stored[i].name));
    }
}

struct EscapeCase {
    const char* what;
    std::vector<std::string> lines;  // typed into the add form, each with its Enter
    Record stored;
};

// Escape and the character after it, however quickly they follow each other, are Alt and the
// character: the character is typed, the Escape dropped.
TEST_F(KeyboardTest, EscapeBeforeAValueIsDropped) {
    const std::string escape = "\x1b";
    const EscapeCase cases[] = {
        {"before the name and each mark",
         {escape + "Ann", escape + "90", escape + "80", escape + "70", escape + "60",
          escape + "50"},
         {"Ann", {90, 80, 70, 60, 50}}},
        {"before a character beyond ASCII",
         {"\x1b\xC3\x89mile 1 2 3 4 5"},
         {"\xC3\x89mile", {1, 2, 3, 4, 5}}},
        {"before a letter that starts a control string",
         {"\x1bPat 1 2 3 4 5"},
         {"Pat", {1, 2, 3, 4, 5}}},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveData();
        PtySession& s = Start();
        TypeLine("1");
        ASSERT_TRUE(CursorAt(s, 23, 6));
        for (const std::string& line : c.lines) TypeLine(line);
        ASSERT_TRUE(ScreenHas(s, 10, 14, "Do you want to add another record (Y/N)? "));
        EXPECT_TRUE(ScreenHas(s, 23, 6, c.stored.name + " "));
        ASSERT_TRUE(PressKey("n"));
        ASSERT_TRUE(MenuShown());
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
        EXPECT_EQ(ReadData(), Encode({c.stored}));
    }
}

struct ReportCase {
    const char* what;
    std::vector<std::string> lines;  // typed first
    std::string_view shown;          // at column 10 of `row` while the program waits
    int row;
    bool at_key_wait;    // the program waits for one key, else for a line
    std::string report;  // sent by the terminal
    std::string answer;  // then typed: a key, or a line
    std::vector<Record> stored;
};

// A terminal's reply to a query and its mouse and focus reports are no keys: a key wait passes
// over them, and a line keeps nothing of them.
TEST_F(KeyboardTest, RepliesAndReportsAreNoKeys) {
    const Record ann{"Ann", {1, 2, 3, 4, 5}};
    const ReportCase cases[] = {
        {"a colour reply at the list's key wait",
         {"3"},
         "Press any key to return to Main Manu: ",
         11,
         true,
         "\x1b]11;rgb:0000/0000/0000\a",
         "x",
         {ann}},
        {"a mouse click at the menu", {}, kPrompt, 13, false, "\x1b[M !!\x1b[M#!!", "3\r", {ann}},
        {"focus reports at the question",
         {"1", "Ben 2 3 4 5 6"},
         "Do you want to add another record (Y/N)? ",
         14,
         true,
         "\x1b[O\x1b[I",
         "y",
         {ann, {"Ben", {2, 3, 4, 5, 6}}}},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteData({ann});
        PtySession& s = Start();
        for (const std::string& line : c.lines) TypeLine(line);
        ASSERT_TRUE(ScreenHas(s, 10, c.row, std::string(c.shown)));
        if (c.at_key_wait) {
            // The report is read, and the program waits again where it was.
            ASSERT_TRUE(testsupport::WaitingForKey(s)) << s.Dump();
            const long waits = WaitsOf(s.pid());
            s.Send(c.report);
            ASSERT_TRUE(s.WaitUntil([&] {
                return WaitsOf(s.pid()) > waits && ProcessState(s.pid()) == 'S';
            })) << s.Dump();
            EXPECT_TRUE(ScreenHas(s, 10, c.row, std::string(c.shown)));
            ASSERT_TRUE(PressKey(c.answer));
        } else {
            s.Send(c.report);
            s.Send(c.answer);
        }
        if (c.lines.empty()) {  // the menu read the list's number: the list waits for a key
            ASSERT_TRUE(ScreenHas(s, 10, 11, "Press any key to return to Main Manu: "));
            ASSERT_TRUE(PressKey("x"));
        } else if (c.lines.front() == "1") {  // another record: a new form
            ASSERT_TRUE(CursorAt(s, 23, 6));
            s.Send("\x04");
        }
        ASSERT_TRUE(MenuShown());
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
        EXPECT_EQ(ReadData(), Encode(c.stored));
        RemoveData();
    }
}

struct PasteMarkerCase {
    const char* what;
    int selection;     // what is typed at the menu first, or 0 for nothing
    std::string sent;  // bracketed by the terminal
    bool at_key_wait;  // sent at the list's key wait, else where the menu or form reads
};

// A terminal left in bracketed-paste mode wraps what is pasted in ESC [ 200 ~ ... ESC [ 201 ~:
// the markers are dropped wherever they come, and the text is read as if typed.
TEST_F(KeyboardTest, BracketedPasteMarkersAreDropped) {
    const PasteMarkerCase cases[] = {
        {"into the form's name", 1, "\x1b[200~Pat 1 2 3 4 5\x1b[201~\r", false},
        {"at the menu", 0, "\x1b[200~3\x1b[201~\r", false},
        {"at a key wait", 3, "\x1b[200~x\x1b[201~", true},
    };
    for (const PasteMarkerCase& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveData();
        PtySession& s = Start();
        if (c.selection != 0) TypeLine(std::to_string(c.selection));
        if (c.at_key_wait) {
            ASSERT_TRUE(PressKey(c.sent));
        } else {
            if (c.selection == 1) {
                ASSERT_TRUE(CursorAt(s, 23, 6));
            }
            s.Send(c.sent);
        }
        if (c.selection == 1) {
            ASSERT_TRUE(PressKey("n"));
            ASSERT_TRUE(MenuShown());
            EXPECT_EQ(ReadData(), Encode({{"Pat", {1, 2, 3, 4, 5}}}));
        } else if (c.selection == 0) {
            ASSERT_TRUE(ScreenHas(s, 10, 10, "Press any key to return to Main Manu: "));
            ASSERT_TRUE(PressKey("x"));
        }
        // The menu reads the next selection untroubled.
        ASSERT_TRUE(MenuShown());
        TypeLine("3");
        EXPECT_TRUE(s.WaitUntil([&] { return testsupport::RowWith(s, "Press any key") != 0; }))
            << s.Dump();
        ASSERT_TRUE(PressKey("x"));
        ASSERT_TRUE(MenuShown());
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
    }
}

// Each of these is one key at "Press any key", and nothing of it is left for the next menu.
TEST_F(KeyboardTest, OtherTerminalsKeysAreOneKey) {
    const std::string_view keys[] = {
        "\x1b[[A",      "\x1b[[B",    "\x1b[[C",    "\x1b[[D",
        "\x1b[[E",                                                 // F1 to F5, Linux console
        "\x1b\x1b[A",   "\x1b\x1b[B", "\x1b\x1b[C", "\x1b\x1b[D",  // Alt + arrows, rxvt
        "\x1b[1;3A",    "\x1b[15;5~", "\x1bOP",     "\x1b\x1bOQ",  // xterm's Alt, Ctrl, SS3
        "\x1b\xC3\xA9",                                            // Alt + é
        "\x1b[200~",                                               // a paste's start, then y
    };
    PtySession& s = Start();
    for (const std::string_view key : keys) {
        SCOPED_TRACE(testing::PrintToString(std::string(key)));
        TypeLine("3");
        ASSERT_TRUE(ScreenHas(s, 10, 10, "Press any key to return to Main Manu: "));
        ASSERT_TRUE(PressKey(std::string(key) + (key == "\x1b[200~" ? "y" : "")));
        ASSERT_TRUE(MenuShown());
    }
    TypeLine("5");
    EXPECT_TRUE(EndsWithStatus(0));
}

struct LongLineCase {
    const char* what;
    std::string before;               // typed into the form before the long line
    std::string line;                 // the long line
    std::vector<std::string> fields;  // what the name's and marks' fields then show
    std::string rest;                 // the rest of the form, typed then
    std::vector<Record> stored;
    std::vector<std::pair<std::string, std::string>> env = {};  // the program's locale
};

// A line longer than its field stays on its row: the field shows what fits of its start, the
// last column left free, and the form stays as it is drawn. The line is read whole, far beyond
// the 4,095 bytes a terminal's line discipline keeps.
TEST_F(KeyboardTest, ALongLineStaysInItsField) {
    const std::string letters(10000, 'a');
    const std::string zeros = "1" + std::string(9999, '0');  // 10 to the 9999th: 0 in 32 bits
    std::string accents;
    for (int i = 0; i < 3000; ++i) accents += "\xC3\xA9";               // é
    const std::string far_mark = "Bo " + std::string(5000, '0') + "7";  // octal 7, 5,004 bytes on
    const LongLineCase cases[] = {
        {"a pasted name",
         "",
         letters,
         {std::string(57, 'a')},
         "1 2 3 4 5",
         {{std::string(63, 'a'), {1, 2, 3, 4, 5}}}},
        {"a pasted mark",
         "Ann\r1\r",
         zeros,
         {"Ann", "1", std::string(57, zeros[1]).replace(0, 1, "1")},
         "1 2 3",
         {{"Ann", {1, 0, 1, 2, 3}}}},
        {"a mark 5,000 bytes into its line",
         "",
         far_mark,
         {far_mark.substr(0, 57)},
         "1 2 3 4",
         {{"Bo", {7, 1, 2, 3, 4}}}},
        // 31 of them fit in a name; outside UTF-8 each is shown as "?".
        {"a pasted name beyond ASCII, in the C locale",
         "",
         accents,
         {std::string(57, '?')},
         "1 2 3 4 5",
         {{accents.substr(0, 62), {1, 2, 3, 4, 5}}},
         {{"LC_ALL", "C"}}},
    };
    for (const LongLineCase& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveData();
        PtySession& s = Start({}, c.env);
        TypeLine("1");
        ASSERT_TRUE(CursorAt(s, 23, 6));
        s.Send(c.before);
        TypeLine(c.line);
        const int next_row = 6 + static_cast<int>(c.fields.size()) + (c.line == far_mark ? 1 : 0);
        ASSERT_TRUE(CursorAt(s, 23, next_row));
        EXPECT_TRUE(RowIs(s, 4, Line({{10, std::string(kTitle)}})));
        EXPECT_TRUE(RowIs(s, 5, Line({{10, kFormRule}})));
        EXPECT_TRUE(RowIs(s, 6, Line({{10, "Student Name: "}, {23, c.fields[0]}})));
        for (int i = 0; i < 5; ++i) {
            const std::string label = "Sub" + std::to_string(i + 1) + " Mark: ";
            const std::size_t field = static_cast<std::size_t>(i) + 1;
            EXPECT_TRUE(RowIs(s, 7 + i,
                              field < c.fields.size() ? Line({{10, label}, {23, c.fields[field]}})
                                                      : Line({{10, label}})));
        }
        EXPECT_TRUE(RowIs(s, 12, Line({{10, kFormRule}})));
        EXPECT_TRUE(RowIs(s, 13, Line({})));
        TypeLine(c.rest);
        ASSERT_TRUE(ScreenHas(s, 10, 14, "Do you want to add another record"));
        ASSERT_TRUE(PressKey("n"));
        ASSERT_TRUE(MenuShown());
        EXPECT_EQ(ReadData(), Encode(c.stored));
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
    }
}

struct WaitedKeyCase {
    const char* what;
    std::vector<std::string> sent;  // each sent once the field shows what came before
    std::string stored;
};

// Escape and O that nothing follows within the sequence wait are Alt and O, as Alt-Shift-P is
// Alt and P: O is typed.
TEST_F(KeyboardTest, AltShiftOTypesO) {
    const WaitedKeyCase cases[] = {
        {"at the start", {"\x1bO", "tto"}, "Otto"},
        {"in the middle", {"Jo", "\x1bO", "e"}, "JoOe"},
        {"Alt-Shift-O twice", {"\x1bO", "\x1bO"}, "OO"},
    };
    PtySession& s = Start();
    TypeLine("1");
    std::vector<Record> stored;
    for (const WaitedKeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CursorAt(s, 23, 6));
        std::string shown;
        for (const std::string& part : c.sent) {
            s.Send(part);
            shown += part == "\x1bO" ? "O" : part;
            ASSERT_TRUE(ScreenHas(s, 23, 6, shown)) << s.Dump();
        }
        TypeLine(" 1 2 3 4 5");
        ASSERT_TRUE(PressKey("y"));
        stored.push_back({c.stored, {1, 2, 3, 4, 5}});
    }
    ASSERT_TRUE(CursorAt(s, 23, 6));
    s.Send("\x04");
    ASSERT_TRUE(EndsWithStatus(0));
    EXPECT_EQ(ReadData(), Encode(stored));
}

// With the keypad left in application mode (ESC =) by an earlier program, its keys send SS3
// and a letter: its digits, Enter and signs are their characters.
TEST_F(KeyboardTest, TheKeypadInApplicationModeTypesItsCharacters) {
    const auto keypad = [](std::string_view keys) {
        // "0" to "9" as SS3 p to y, "\r" as SS3 M, + - * / . , as SS3 k m j o n l.
        static constexpr std::string_view kKeys = "0123456789\r+-*/.,";
        static constexpr std::string_view kFinals = "pqrstuvwxyMkmjonl";
        std::string sent;
        for (const char key : keys) sent += std::string("\x1bO") + kFinals[kKeys.find(key)];
        return sent;
    };
    PtySession& s = Start();
    s.Send(keypad("1\r"));
    ASSERT_TRUE(CursorAt(s, 23, 6));
    s.Send("Jo" + keypad("+-*/.,") + " " + keypad("90") + " " + keypad("80") + " " +
           keypad("70\r"));
    ASSERT_TRUE(ScreenHas(s, 23, 6, "Jo+-*/., 90"));
    s.Send(keypad("60\r50\r"));
    ASSERT_TRUE(ScreenHas(s, 10, 14, "Do you want to add another record (Y/N)? "));
    ASSERT_TRUE(PressKey("n"));
    ASSERT_TRUE(MenuShown());
    TypeLine("5");
    ASSERT_TRUE(EndsWithStatus(0));
    EXPECT_EQ(ReadData(), Encode({{"Jo+-*/.,", {90, 80, 70, 60, 50}}}));
}

// A control string that runs past the decoder's bound (a clipboard reply of 6,000 bytes, say)
// is passed over up to its BEL or ST, in a line and at a key wait alike: none of it is text.
TEST_F(KeyboardTest, AControlStringPastTheBoundIsNoText) {
    std::string payload;
    while (payload.size() < 6000) payload += "TG9yZW0gaXBzdW0g";
    const std::vector<std::string> replies = {"\x1b]52;c;" + payload + "\a",
                                              "\x1b]52;c;" + payload + "\x1b\\",
                                              "\x1bP" + payload + "\x1b\\"};
    WriteData(Numbered(2));
    PtySession& s = Start();
    std::vector<Record> stored = Numbered(2);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(i);
        // At the list's key wait: the reply is no key, the key after it is.
        TypeLine("3");
        const int prompt_row = 10 + static_cast<int>(stored.size());
        ASSERT_TRUE(ScreenHas(s, 10, prompt_row, "Press any key to return to Main Manu: "));
        s.Send(replies[i]);
        ASSERT_TRUE(PressKey("x"));
        ASSERT_TRUE(MenuShown());
        // In a name, between two letters.
        TypeLine("1");
        ASSERT_TRUE(CursorAt(s, 23, 6));
        s.Send("Li" + replies[i] + "z");
        ASSERT_TRUE(ScreenHas(s, 23, 6, "Liz "));
        TypeLine(" 1 2 3 4 5");
        ASSERT_TRUE(PressKey("n"));
        ASSERT_TRUE(MenuShown());
        stored.push_back({"Liz", {1, 2, 3, 4, 5}});
        EXPECT_EQ(ReadData(), Encode(stored));
    }
    TypeLine("5");
    EXPECT_TRUE(EndsWithStatus(0));
}

}  // namespace
