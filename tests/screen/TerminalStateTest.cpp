// The terminal as the program finds it and as it changes under it: left non-blocking, without
// job control, stopped and continued, resized, of another character set, unable to place the
// cursor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProgramTest.h"
#include "tests/support/ClassHome.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

namespace {

using namespace programtest;  // NOLINT(google-build-using-namespace): the tests' own vocabulary

constexpr std::string_view kPressAnyKey = "Press any key to return to Main Manu: ";
const std::vector<std::pair<std::string, std::string>> kUnderStrace = {
    {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};

class TerminalStateTest : public ProgramTest {
  protected:
    // The program on a terminal set up by `options`, with this test's home; no wait for the menu.
    std::unique_ptr<PtySession> LaunchWith(screentest::LaunchOptions options,
                                           const std::string& program = SCOREDEX_BINARY) {
        const testsupport::Environment home = testsupport::ClassHome(root_);
        options.env.insert(options.env.begin(), home.begin(), home.end());
        std::string error;
        std::unique_ptr<PtySession> session = PtySession::Launch(program, options, &error);
        EXPECT_NE(session, nullptr) << error;
        return session;
    }
};

// The file status flags of `pid`'s descriptor `fd`, as /proc shows them; -1 when not found.
long FlagsOf(pid_t pid, int fd) {
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("flags:", 0) == 0) return std::stol(line.substr(6), nullptr, 8);
    }
    return -1;
}

struct BlockingCase {
    const char* what;
    std::vector<std::string> wrapper;
    std::string_view said_after;  // what the wrapper says once the program has ended
};

// Neither a terminal left non-blocking, nor a read or write that finds it not ready, nor a read
// a signal interrupts counts as the end of input or as a failed write, and nothing typed is
// lost; the flag is put back at the end.
TEST_F(TerminalStateTest, ANonBlockingTerminalStillWaits) {
    const auto inject = [](const std::string& call, const std::string& error, int when = 1) {
        return std::vector<std::string>{
            "/bin/sh", "-c",
            "exec strace -qq -o /dev/null -P \"$(tty)\" -e trace=" + call + " -e inject=" + call +
                ":error=" + error + ":when=" + std::to_string(when) + " -- \"$0\" \"$@\""};
    };
    const BlockingCase cases[] = {
        {"left non-blocking by an earlier program",
         {NON_BLOCKING_TERMINAL},
         "O_NONBLOCK set again"},
        {"a read finds nothing ready", inject("read", "EAGAIN"), ""},
        {"a write finds no room", inject("write", "EAGAIN"), ""},
        {"a line read is interrupted", inject("read", "EINTR"), ""},
        {"a key read is interrupted", inject("read", "EINTR", 2), ""},
    };
    for (const BlockingCase& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession& s = Start(c.wrapper, kUnderStrace);
        const pid_t program = ChildOf(s.pid());
        const long flags = FlagsOf(program, STDIN_FILENO);
        EXPECT_TRUE(flags >= 0 && (flags & O_NONBLOCK) == 0)
            << "the program's terminal flags " << flags;
        TypeLine("3");
        ASSERT_TRUE(ScreenHas(s, 10, 10, kPressAnyKey));
        ASSERT_TRUE(PressKey("x"));
        ASSERT_TRUE(MenuShown());
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
        EXPECT_NE(s.RawOutput().find(c.said_after), std::string::npos) << s.Dump();
        EXPECT_EQ(s.RawOutput().find("scoredex:"), std::string::npos) << s.Dump();
    }
}

struct KeyWaitCase {
    const char* what;
    std::vector<std::string> lines;  // typed at the menu to reach the key wait
    std::string_view shown;          // what the key wait shows at column 10, row `row`
    int row;
};

const KeyWaitCase kKeyWaits[] = {
    {"the list's key wait", {"3"}, kPressAnyKey, 10},
    {"the add screen's question", {"1", "Ann 1 2 3 4 5"}, "Do you want to add another record", 14},
};

// When the program is the terminal's own command (ssh -t, xterm -e, tmux new), the kernel drops
// the stop Ctrl-Z asks for; the key wait goes on taking single keys.
TEST_F(TerminalStateTest, CtrlZWithoutJobControlKeepsTheKeyWait) {
    for (const KeyWaitCase& c : kKeyWaits) {
        SCOPED_TRACE(c.what);
        PtySession& s = Start();  // as the session's leader, with no shell to continue it
        for (const std::string& line : c.lines) TypeLine(line);
        ASSERT_TRUE(ScreenHas(s, 10, c.row, c.shown));
        ASSERT_TRUE(testsupport::WaitingForKey(s)) << s.Dump();
        const long waits = WaitsOf(s.pid());
        s.Send("\x1a");  // Ctrl-Z
        ASSERT_TRUE(s.WaitUntil([&] {
            return WaitsOf(s.pid()) > waits && ProcessState(s.pid()) == 'S';
        })) << s.Dump();
        s.Send("n");  // one key, no Enter
        ASSERT_TRUE(MenuShown());
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
    }
}

struct RedrawCase {
    const char* what;
    bool stop;                       // stopped with Ctrl-Z and continued, else resized
    std::vector<std::string> lines;  // typed first
    int col;                         // where the cursor then stands
    int row;
};

// After a stop and `fg`, or a resize, the screen is drawn again as it was, the text typed into
// it and the cursor included, whatever the shell or another program wrote meanwhile.
TEST_F(TerminalStateTest, TheScreenIsDrawnAgain) {
    const RedrawCase cases[] = {
        {"back from a stop at the list's key wait", true, {"3"}, 48, 10},
        {"back from a stop in the form, a name typed", true, {"1", "Ann"}, 23, 7},
        {"resized at the menu", false, {}, 32, 13},
        {"resized in the form, a name and a mark typed", false, {"1", "Ann", "7"}, 23, 8},
    };
    for (const RedrawCase& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession& s = c.stop ? Start({JOB_CONTROL_SHELL}) : Start();
        const pid_t program = c.stop ? ChildOf(s.pid()) : s.pid();
        for (const std::string& line : c.lines) TypeLineAndWaitForAnswer(line);
        ASSERT_TRUE(CursorAt(s, c.col, c.row));
        if (c.lines == std::vector<std::string>{"3"}) {
            ASSERT_TRUE(testsupport::WaitingForKey(s));
        }
        std::vector<std::string> before;
        for (int row = 1; row <= 25; ++row) before.push_back(s.Row(row));

        if (c.stop) {
            s.Send("\x1a");
            ASSERT_TRUE(s.WaitUntil([&] { return ProcessState(program) == 'T'; })) << s.Dump();
        }
        ASSERT_TRUE(s.WriteFromProgramSide("\x1b[2J\x1b[H[1]+  Stopped    scoredex\r\n$ fg\r\n"))
            << s.LastError();
        ASSERT_TRUE(ScreenHas(s, 1, 1, "[1]+  Stopped"));
        if (c.stop) {
            ASSERT_EQ(::kill(program, SIGCONT), 0);
        } else {
            ASSERT_TRUE(s.Resize(90, 30)) << s.LastError();
        }
        const auto as_before = [&] {
            for (int row = 1; row <= 25; ++row) {
                if (s.Text(1, row, 80) != before[static_cast<std::size_t>(row - 1)]) return false;
            }
            return s.CursorCol() == c.col && s.CursorRow() == c.row;
        };
        EXPECT_TRUE(s.WaitUntil(as_before)) << s.Dump();
        s.Send("\x04");  // a key at the key wait, the end of input elsewhere
        if (c.lines == std::vector<std::string>{"3"}) {
            ASSERT_TRUE(MenuShown());
            TypeLine("5");
        }
        EXPECT_TRUE(EndsWithStatus(0));
    }
}

// The screen sent again is one write, the clear and the whole screen.
TEST_F(TerminalStateTest, TheScreenDrawnAgainIsOneWrite) {
    const std::string log = (root_ / "strace.log").string();
    PtySession& s =
        Start({"strace", "-qq", "-o", log, "-e", "trace=read,write", "-e", "signal=SIGWINCH", "--"},
              kUnderStrace);
    ASSERT_TRUE(s.WriteFromProgramSide("\x1b[2J\x1b[Hnoise"));
    ASSERT_TRUE(ScreenHas(s, 1, 1, "noise"));
    ASSERT_TRUE(s.Resize(80, 30));
    ASSERT_TRUE(MenuShown());
    TypeLine("5");
    ASSERT_TRUE(EndsWithStatus(0));

    std::ifstream in(log);
    bool resized = false;
    std::vector<std::string> writes;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("--- SIGWINCH", 0) == 0) resized = true;
        if (!resized) continue;
        if (line.rfind("read(0, ", 0) == 0) break;
        if (line.rfind("write(1, ", 0) == 0) writes.push_back(line);
    }
    ASSERT_TRUE(resized);
    ASSERT_EQ(writes.size(), 1U) << testing::PrintToString(writes);
    EXPECT_EQ(writes[0].rfind("write(1, \"\\33[H\\33[2J", 0), 0U) << writes[0];
}

// A list drawn after the window grew uses all of its rows.
TEST_F(TerminalStateTest, TheListIsDrawnForTheSizeTheTerminalHas) {
    const std::vector<Record> records = Numbered(32);
    WriteData(records);
    PtySession& s = Start();
    ASSERT_TRUE(s.WriteFromProgramSide("\x1b[2J\x1b[Hnoise"));
    ASSERT_TRUE(ScreenHas(s, 1, 1, "noise"));
    ASSERT_TRUE(s.Resize(80, 50));
    ASSERT_TRUE(MenuShown());  // drawn again once the program knows the new size
    TypeLine("3");
    ASSERT_TRUE(CursorAt(s, 48, 42));
    for (int i = 0; i < 32; ++i) {
        EXPECT_TRUE(RowIs(s, 8 + i, ListLine(i + 1, records[static_cast<std::size_t>(i)])));
    }
    EXPECT_TRUE(RowIs(s, 40, Line({{10, kListRule}})));
    EXPECT_TRUE(RowIs(s, 42, Line({{10, std::string(kPressAnyKey)}})));
    EXPECT_TRUE(s.Scrollback().empty());
    ASSERT_TRUE(PressKey("x"));
    ASSERT_TRUE(MenuShown());
    TypeLine("5");
    EXPECT_TRUE(EndsWithStatus(0));
}

struct CharsetCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    bool utf8_terminal;
    std::string shown;   // the first name as the list shows it
    std::string shown3;  // the third
};

// The bytes sent fit the locale's character set: outside UTF-8 a character beyond ASCII is "?",
// and no byte from 0x80 to 0x9F, which an 8-bit terminal takes for a control, is sent.
TEST_F(TerminalStateTest, NamesFitTheCharacterSet) {
    // Code page 437: 0x82 is é, 0xBE is ╛, whose UTF-8 ends in 0x9B, CSI on an 8-bit terminal.
    // U+00C0 in UTF-8 is C3 80: its second byte is a C1 control there.
    WriteData({{"Zo\x82\xBE", {1, 2, 3, 4, 5}}, {"Ann", {6, 7, 8, 9, 10}}, {"\xC3\x80ge", {}}});
    const CharsetCase cases[] = {
        {"C locale, 8-bit terminal", {{"LC_ALL", "C"}}, false, "Zo??", "?ge"},
        {"POSIX locale, 8-bit terminal", {{"LC_ALL", "POSIX"}}, false, "Zo??", "?ge"},
        {"UTF-8 locale", {{"LC_ALL", "C.UTF-8"}}, true, "Zo\xC3\xA9\xE2\x95\x9B", "\xC3\x80ge"},
    };
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.what);
        screentest::LaunchOptions options;
        options.env = c.env;
        options.utf8 = c.utf8_terminal;
        const std::unique_ptr<PtySession> s = LaunchWith(options);
        ASSERT_TRUE(MenuShown(*s));
        TypeLine(*s, "3");
        ASSERT_TRUE(ScreenHas(*s, 10, 13, kPressAnyKey));
        EXPECT_TRUE(RowIs(*s, 4, Line({{10, std::string(kTitle)}})));
        EXPECT_TRUE(RowIs(*s, 7, Line({{10, kListRule}})));
        EXPECT_TRUE(ScreenHas(*s, 10, 8, "1   " + c.shown + "  "));
        EXPECT_TRUE(ScreenHas(*s, 33, 8, "1      2      3      4      5      15"));
        EXPECT_TRUE(RowIs(*s, 9, ListLine(2, {"Ann", {6, 7, 8, 9, 10}})));
        EXPECT_TRUE(ScreenHas(*s, 10, 10, "3   " + c.shown3 + "  "));
        if (!c.utf8_terminal) {
            for (const char byte : s->RawOutput()) {
                ASSERT_LT(static_cast<unsigned char>(byte), 0x80) << "a byte beyond ASCII sent";
            }
        }
        ASSERT_TRUE(PressKey(*s, "x"));
        ASSERT_TRUE(MenuShown(*s));
        TypeLine(*s, "5");
        EXPECT_TRUE(EndsWithStatus(*s, 0));
    }
}

// The tests' own locales, ISO-8859-1 and EUC-JP, made by localedef from the system's locale
// sources (the locales package) into a folder that LOCPATH then names. Made once; an empty path
// on failure.
const fs::path& TestLocales(std::string* error) {
    static testsupport::TempDir folder("scoredex-locales");
    static std::string why;
    static const fs::path made = [] {
        if (!folder.ok()) {
            why = folder.error();
            return fs::path();
        }
        for (const auto& [source, charmap] :
             {std::pair{"en_US", "ISO-8859-1"}, std::pair{"ja_JP", "EUC-JP"}}) {
            testsupport::RunOptions options;
            options.args = {"-i", source, "-f", charmap,
                            (folder.path() / (std::string(source) + "." + charmap)).string()};
            options.timeout = std::chrono::seconds(60);
            const testsupport::RunResult result =
                testsupport::RunProgram("/usr/bin/localedef", options);
            if (result.status != 0) {
                why = "localedef " + std::string(source) + ": " + result.err;
                return fs::path();
            }
        }
        return folder.path();
    }();
    *error = why;
    return made;
}

struct LocaleCase {
    const char* what;
    bool latin1;                      // an ISO-8859-1 locale and terminal, else C on an 8-bit one
    std::string typed;                // a name, in the locale's character set
    std::string stored;               // ... in the data file, UTF-8
    std::vector<std::string> listed;  // the names as the list then shows them
};

// Text is typed and shown in the locale's character set and stored in UTF-8; outside UTF-8 the
// byte 0x9B starts a control sequence, as on an 8-bit terminal.
TEST_F(TerminalStateTest, TextIsTypedAndShownInTheLocalesCharacterSet) {
    std::string error;
    const fs::path& locales = TestLocales(&error);
    ASSERT_FALSE(locales.empty()) << error;
    const std::vector<Record> file = {
        {"Zo\xC3\xAB", {1, 2, 3, 4, 5}},     // Zoë
        {"Rene\xCC\x81", {1, 2, 3, 4, 5}},   // René, its accent apart
        {"\xE5\xB1\xB1i", {1, 2, 3, 4, 5}},  // 山i: no character of ISO-8859-1
    };
    const LocaleCase cases[] = {
        {"ISO-8859-1",
         true,
         "Jos\xE9",
         "Jos\xC3\xA9",
         {"Zo\xC3\xAB", "Ren\xC3\xA9", "?i", "Jos\xC3\xA9"}},
        {"ISO-8859-1, Left and End as the 8-bit CSI",
         true,
         "Ann\x9B"
         "D\x9B"
         "FBob",
         "AnnBob",
         {"Zo\xC3\xAB", "Ren\xC3\xA9", "?i", "AnnBob"}},
        {"C, Left and End as the 8-bit CSI",
         false,
         "Ann\x9B"
         "D\x9B"
         "FBob",
         "AnnBob",
         {"Zo?", "Rene?", "?i", "AnnBob"}},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteData(file);
        screentest::LaunchOptions options;
        if (c.latin1) {
            options.env = {{"LOCPATH", locales.string()}, {"LC_ALL", "en_US.ISO-8859-1"}};
        } else {
            options.env = {{"LC_ALL", "C"}};
        }
        options.utf8 = false;
        options.latin1 = c.latin1;
        const std::unique_ptr<PtySession> s = LaunchWith(options);
        ASSERT_TRUE(MenuShown(*s));
        TypeLine(*s, "1");
        ASSERT_TRUE(CursorAt(*s, 23, 6));
        TypeLine(*s, c.typed + " 1 2 3 4 5");
        ASSERT_TRUE(PressKey(*s, "n"));
        ASSERT_TRUE(MenuShown(*s));
        TypeLine(*s, "3");
        ASSERT_TRUE(ScreenHas(*s, 10, 14, kPressAnyKey));
        for (std::size_t i = 0; i < c.listed.size(); ++i) {
            const int row = 8 + static_cast<int>(i);
            EXPECT_TRUE(ScreenHas(*s, 10, row, std::to_string(i + 1) + "   " + c.listed[i] + "  "));
            EXPECT_TRUE(ScreenHas(*s, 33, row, "1      2      3      4      5      15"));
        }
        for (const char byte : s->RawOutput()) {
            const auto value = static_cast<unsigned char>(byte);
            ASSERT_FALSE(value >= 0x80 && value <= 0x9F) << "a C1 control sent";
        }
        ASSERT_TRUE(PressKey(*s, "x"));
        ASSERT_TRUE(MenuShown(*s));
        TypeLine(*s, "5");
        EXPECT_TRUE(EndsWithStatus(*s, 0));
        std::vector<Record> stored = file;
        stored.push_back({c.stored, {1, 2, 3, 4, 5}});
        EXPECT_EQ(ReadData(), Encode(stored));
    }
}

struct MultiByteCase {
    const char* what;
    std::string typed;   // in EUC-JP
    std::string stored;  // in UTF-8
    std::string shown;   // the EUC-JP bytes sent, as the ISO-8859-1 terminal shows each
};

// In a multi-byte set that is not UTF-8 (EUC-JP here), typed text is converted into UTF-8
// character by character through the set's conversion, or refused: its bytes are never stored
// to be read back as other characters.
TEST_F(TerminalStateTest, TextTypedInAMultiByteSetIsStoredInUtf8) {
    std::string error;
    const fs::path& locales = TestLocales(&error);
    ASSERT_FALSE(locales.empty()) << error;
    const MultiByteCase cases[] = {
        {"two kanji, 日本", "Ken\xC6\xFC\xCB\xDC", "Ken\xE6\x97\xA5\xE6\x9C\xAC",
         "Ken\xC3\x86\xC3\xBC\xC3\x8B\xC3\x9C"},
        {"a byte that starts no character", "Ann\xFF", "Ann", "Ann"},
        {"a character cut short by a letter",
         "Bo\xC6"
         "b",
         "Bob", "Bob"},
    };
    screentest::LaunchOptions options;
    options.env = {{"LOCPATH", locales.string()}, {"LC_ALL", "ja_JP.EUC-JP"}};
    options.utf8 = false;
    options.latin1 = true;
    const std::unique_ptr<PtySession> s = LaunchWith(options);
    ASSERT_TRUE(MenuShown(*s));
    std::vector<Record> stored;
    for (const MultiByteCase& c : cases) {
        SCOPED_TRACE(c.what);
        TypeLine(*s, "1");
        ASSERT_TRUE(CursorAt(*s, 23, 6));
        s->Send(c.typed);
        ASSERT_TRUE(ScreenHas(*s, 10, 6, "Student Name:" + c.shown + " "));
        TypeLine(*s, " 1 2 3 4 5");
        ASSERT_TRUE(PressKey(*s, "n"));
        ASSERT_TRUE(MenuShown(*s));
        stored.push_back({c.stored, {1, 2, 3, 4, 5}});
        EXPECT_EQ(ReadData(), Encode(stored));
    }
    TypeLine(*s, "3");
    ASSERT_TRUE(ScreenHas(*s, 10, 13, kPressAnyKey));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(ScreenHas(*s, 10, 8 + static_cast<int>(i),
                              std::to_string(i + 1) + "   " + cases[i].shown + "  "));
    }
    ASSERT_TRUE(PressKey(*s, "x"));
    ASSERT_TRUE(MenuShown(*s));
    TypeLine(*s, "5");
    EXPECT_TRUE(EndsWithStatus(*s, 0));
}

struct MessageCase {
    const char* what;
    std::vector<std::string> args;  // given to /bin/sh, with "$0" the program
    std::string locale;
    bool utf8_terminal;
    int status;        // the shell's
    std::string said;  // what reaches the terminal
};

// A line on standard error fits the character set as the screens do when it goes to the
// terminal; into a pipe it keeps its UTF-8.
TEST_F(TerminalStateTest, MessagesFitTheCharacterSet) {
    // A file name with é in UTF-8 and the byte 0xBE, shown as code page 437's ╛ (E2 95 9B).
    const std::string file = "Zo\xC3\xA9\xBE.csv";
    const std::string missing = ": No such file or directory";
    const MessageCase cases[] = {
        {"C locale, 8-bit terminal",
         {"-c", "exec \"$0\" import \"$1\"", SCOREDEX_BINARY, file},
         "C",
         false,
         1,
         "scoredex: open Zo??.csv" + missing},
        {"UTF-8 locale",
         {"-c", "exec \"$0\" import \"$1\"", SCOREDEX_BINARY, file},
         "C.UTF-8",
         true,
         1,
         "scoredex: open Zo\xC3\xA9\xE2\x95\x9B.csv" + missing},
        {"ISO-8859-1 locale and terminal",
         {"-c", "exec \"$0\" import \"$1\"", SCOREDEX_BINARY, file},
         "en_US.ISO-8859-1",
         false,
         1,
         "scoredex: open Zo\xE9?.csv" + missing},
        {"C locale, standard error a pipe",
         {"-c", "\"$0\" import \"$1\" 2>&1 | cat", SCOREDEX_BINARY, file},
         "C",
         true,
         0,  // cat's
         "scoredex: open Zo\xC3\xA9\xE2\x95\x9B.csv" + missing},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.what);
        screentest::LaunchOptions options;
        options.args = c.args;
        options.env = {{"LC_ALL", c.locale}};
        if (c.locale == "en_US.ISO-8859-1") {
            std::string error;
            const fs::path& locales = TestLocales(&error);
            ASSERT_FALSE(locales.empty()) << error;
            options.env.emplace_back("LOCPATH", locales.string());
            options.latin1 = true;
        }
        options.utf8 = c.utf8_terminal;
        const std::unique_ptr<PtySession> s = LaunchWith(options, "/bin/sh");
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(EndsWithStatus(*s, c.status));
        EXPECT_NE(s->RawOutput().find(c.said + "\r\n"), std::string::npos) << s->Dump();
        if (!c.utf8_terminal && !options.latin1) {
            for (const char byte : s->RawOutput()) {
                ASSERT_LT(static_cast<unsigned char>(byte), 0x80) << "a byte beyond ASCII sent";
            }
        }
    }
}

struct DumbCase {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string_view said;  // found in what reaches the terminal
    bool screens;           // ... which holds the screens' cursor moves
};

// A terminal that cannot place the cursor gets no screens but a word on standard error; a
// script on standard input runs there all the same.
TEST_F(TerminalStateTest, ADumbTerminalIsRefused) {
    const DumbCase cases[] = {
        {"typed at",
         SCOREDEX_BINARY,
         {},
         1,
         "scoredex: this terminal (TERM=dumb) cannot place the cursor",
         false},
        {"typed at, the way to the commands",
         SCOREDEX_BINARY,
         {},
         1,
         "(see scoredex --help)",
         false},
        {"a script on standard input",
         "/bin/sh",
         {"-c", "printf '5\\n' | exec \"$0\"", SCOREDEX_BINARY},
         0,
         "Enter your Selection: ",
         true},
    };
    for (const DumbCase& c : cases) {
        SCOPED_TRACE(c.what);
        screentest::LaunchOptions options;
        options.args = c.args;
        options.env = {{"TERM", "dumb"}};
        const std::unique_ptr<PtySession> s = LaunchWith(options, c.program);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(EndsWithStatus(*s, c.status));
        EXPECT_NE(s->RawOutput().find(c.said), std::string::npos) << s->Dump();
        EXPECT_EQ(s->RawOutput().find('\x1b') != std::string::npos, c.screens) << s->Dump();
    }
}

struct WorkbookToTerminalCase {
    std::vector<std::string> args;  // after -f class.bin export
    int status;
    std::string_view row1;  // the first row of the screen, as it begins
};

// A workbook's bytes are never shown on a terminal: export refuses, as gzip does, unless the
// workbook goes to a file; CSV is text and is shown.
TEST_F(TerminalStateTest, AWorkbookIsNotWrittenToATerminal) {
    const std::vector<unsigned char> image = testsupport::Encode({{"Ann", {1, 2, 3, 4, 5}}});
    std::ofstream(root_ / "class.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
    const WorkbookToTerminalCase cases[] = {
        {{"--format=xlsx"},
         2,
         "scoredex: a workbook is not written to a terminal; give -o FILE or redirect"},
        {{}, 0, "SNo,Name,Sub1,Sub2,Sub3,Sub4,Sub5,Total"},
        {{"--format=xlsx", "-o", (root_ / "out.xlsx").string()}, 0, ""},
    };
    for (const WorkbookToTerminalCase& c : cases) {
        SCOPED_TRACE(c.row1);
        screentest::LaunchOptions options;
        options.args = {"-f", (root_ / "class.bin").string(), "export"};
        options.args.insert(options.args.end(), c.args.begin(), c.args.end());
        const std::unique_ptr<PtySession> s = LaunchWith(options);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(EndsWithStatus(*s, c.status));
        EXPECT_TRUE(s->Row(1).starts_with(c.row1)) << s->Dump();
        EXPECT_EQ(s->RawOutput().find("PK"), std::string::npos) << s->Dump();
    }
    EXPECT_TRUE(fs::exists(root_ / "out.xlsx"));
}

}  // namespace
