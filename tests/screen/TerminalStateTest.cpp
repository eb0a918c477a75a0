// The terminal as the program finds it and as it changes under it: left non-blocking, without
// job control, stopped and continued, resized, of another character set, unable to place the
// cursor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProgramTest.h"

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
        options.env.insert(options.env.begin(), {{"XDG_DATA_HOME", (root_ / "data").string()},
                                                 {"HOME", root_.string()}});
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

// Neither a terminal left non-blocking nor a read or write that finds it not ready counts as the
// end of input or as a failed write; the flag is put back at the end.
TEST_F(TerminalStateTest, ANonBlockingTerminalStillWaits) {
    const auto inject = [](const std::string& call) {
        return std::vector<std::string>{
            "/bin/sh", "-c",
            "exec strace -qq -o /dev/null -P \"$(tty)\" -e trace=" + call + " -e inject=" + call +
                ":error=EAGAIN:when=1 -- \"$0\" \"$@\""};
    };
    const BlockingCase cases[] = {
        {"left non-blocking by an earlier program",
         {NON_BLOCKING_TERMINAL},
         "O_NONBLOCK set again"},
        {"a read finds nothing ready", inject("read"), ""},
        {"a write finds no room", inject("write"), ""},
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

}  // namespace
