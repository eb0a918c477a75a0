// The harness driving small /bin/sh programs whose screens are known exactly.
#include <gtest/gtest.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Harness.h"

namespace {

using screentest::CursorAt;
using screentest::LaunchOptions;
using screentest::PtySession;
using screentest::ScreenHas;

// Starts `/bin/sh -c script`; fails the test with the reason when it cannot start.
std::unique_ptr<PtySession> Shell(const std::string& script, LaunchOptions options = {}) {
    options.args = {"-c", script};
    std::string error;
    std::unique_ptr<PtySession> session = PtySession::Launch("/bin/sh", options, &error);
    EXPECT_NE(session, nullptr) << error;
    return session;
}

TEST(Harness, DrawsMovesCursorAndEchoesInput) {
    auto s = Shell(R"(printf '\033[2J\033[5;10Hhello'; read x; printf '[%s]' "$x")");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(ScreenHas(*s, 10, 5, "hello"));
    ASSERT_TRUE(CursorAt(*s, 15, 5));
    EXPECT_EQ(s->Row(5), std::string(9, ' ') + "hello" + std::string(66, ' '));
    EXPECT_EQ(s->Row(4), std::string(80, ' '));

    // The terminal's modes are the kernel's defaults.
    termios modes{};
    ASSERT_EQ(::tcgetattr(s->master_fd(), &modes), 0) << std::strerror(errno);
    EXPECT_NE(modes.c_lflag & ICANON, 0U);
    EXPECT_NE(modes.c_lflag & ECHO, 0U);
    EXPECT_NE(modes.c_iflag & ICRNL, 0U);
    EXPECT_NE(modes.c_oflag & OPOST, 0U);
    EXPECT_NE(modes.c_oflag & ONLCR, 0U);

    ASSERT_TRUE(s->Send("abc\r"));
    ASSERT_TRUE(ScreenHas(*s, 15, 5, "abc"));   // the terminal's echo
    ASSERT_TRUE(ScreenHas(*s, 1, 6, "[abc]"));  // CR arrived as end of line
    EXPECT_EQ(s->WaitForExit(), 0) << s->Dump();
    EXPECT_EQ(s->RawOutput().rfind("\033[2J\033[5;10Hhello", 0), 0U);
}

TEST(Harness, KeepsRowsScrolledOffTheTop) {
    auto s = Shell(
        R"(i=1; while [ $i -lt 30 ]; do echo "line $i"; i=$((i+1)); done; printf 'line 30'; read x)");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(ScreenHas(*s, 1, 25, "line 30"));
    ASSERT_TRUE(CursorAt(*s, 8, 25));
    EXPECT_EQ(s->Scrollback(),
              (std::vector<std::string>{"line 1", "line 2", "line 3", "line 4", "line 5"}))
        << s->Dump();
    EXPECT_EQ(s->Row(1), "line 6" + std::string(74, ' '));
    EXPECT_EQ(s->Row(24), "line 29" + std::string(73, ' '));

    // The echoed end of line scrolls one row more.
    ASSERT_TRUE(s->Send("\r"));
    EXPECT_EQ(s->WaitForExit(), 0) << s->Dump();
    ASSERT_EQ(s->Scrollback().size(), 6U) << s->Dump();
    EXPECT_EQ(s->Scrollback().back(), "line 6");
    EXPECT_EQ(s->Row(24), "line 30" + std::string(73, ' '));
}

TEST(Harness, RendersUtf8AndWideCharacters) {
    // "café 日本|": é is one cell, each CJK character two.
    auto s = Shell(R"(printf 'caf\303\251 \346\227\245\346\234\254|'; read x)");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(ScreenHas(*s, 1, 1, "café 日本|"));
    ASSERT_TRUE(CursorAt(*s, 11, 1));
    EXPECT_EQ(s->Row(1), "café 日本|" + std::string(70, ' '));
    EXPECT_EQ(s->Text(4, 1, 1), "é");
    EXPECT_EQ(s->Text(6, 1, 4), "日本");
    EXPECT_EQ(s->Text(6, 1, 1), "日");   // a wide character's first cell gives it whole
    EXPECT_EQ(s->Text(7, 1, 1), "");     // its second cell gives nothing more
    EXPECT_EQ(s->Text(7, 1, 4), "本|");  // 7 (spill), 8-9 本, 10 |
    EXPECT_TRUE(ScreenHas(*s, 8, 1, "本|"));
}

TEST(Harness, ReportsExitStatusAndSignals) {
    auto exited = Shell("exit 3");
    ASSERT_NE(exited, nullptr);
    EXPECT_EQ(exited->WaitForExit(), 3);

    auto killed = Shell("kill -TERM $$; sleep 5");
    ASSERT_NE(killed, nullptr);
    EXPECT_EQ(killed->WaitForExit(), 128 + SIGTERM);

    // An exec failure is on the screen and gives 127.
    std::string error;
    auto missing = PtySession::Launch("/nonexistent/program", {}, &error);
    ASSERT_NE(missing, nullptr) << error;
    EXPECT_EQ(missing->WaitForExit(), 127);
    EXPECT_TRUE(ScreenHas(*missing, 1, 1,
                          "screentest: execve /nonexistent/program: No such file or directory"));
}

TEST(Harness, BuildsTheEnvironmentAndWindowSize) {
    LaunchOptions options;
    options.cols = 100;
    options.rows = 30;
    options.env = {{"FOO", "one two"}, {"TERM", "dumb"}, {"TERM", "xterm-256color"}};
    options.args = {"-c", R"(printf '%s|%s|%s|' "$TERM" "$FOO" "${HOME-unset}"; stty size)"};
    std::string error;
    auto s = PtySession::Launch("sh", options, &error);  // found along PATH
    ASSERT_NE(s, nullptr) << error;
    EXPECT_EQ(s->WaitForExit(), 0) << s->Dump();
    EXPECT_TRUE(ScreenHas(*s, 1, 1, "xterm-256color|one two|unset|30 100"));
    EXPECT_EQ(s->Row(1).size(), 100U);
    EXPECT_EQ(s->Row(30), std::string(100, ' '));
    EXPECT_EQ(s->Row(31), "");
}

TEST(Harness, AnswersTerminalQueries) {
    // The program asks where the cursor is; the emulator's answer comes back as input.
    auto s = Shell(R"sh(stty -echo; printf '\033[3;7H\033[6n'; read x
        if [ "$x" = "$(printf '\033[3;7R')" ]; then printf '\033[1;1Hanswer ok'; fi)sh");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->WaitUntil([&] { return s->RawOutput().find("\033[6n") != std::string::npos; }))
        << s->Dump();
    ASSERT_TRUE(s->Send("\r"));
    EXPECT_TRUE(ScreenHas(*s, 1, 1, "answer ok"));
    EXPECT_EQ(s->WaitForExit(), 0) << s->Dump();
}

// True when `pid` is gone or only a zombie.
bool Dead(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field;
    std::string name;
    std::string state;
    if (!(stat >> pid_field >> name >> state)) return true;
    return state == "Z" || state == "X";
}

TEST(Harness, EndingTheSessionKillsTheProgram) {
    auto s = Shell(R"(sleep 1000 & printf 'started %d.' $!; read x)");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->WaitUntil([&] { return s->Row(1).find('.') != std::string::npos; }))
        << s->Dump();
    const pid_t shell = s->pid();
    const pid_t sleeper = std::stoi(s->Row(1).substr(8));
    ASSERT_GT(sleeper, 0);
    s.reset();
    EXPECT_EQ(::kill(shell, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // The background child has been killed too; its new parent may take a while to reap it.
    bool gone = Dead(sleeper);
    for (int i = 0; i < 200 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gone = Dead(sleeper);
    }
    EXPECT_TRUE(gone) << "pid " << sleeper << " still alive";
}

TEST(Harness, FailureMessagesShowTheScreen) {
    auto s = Shell("printf 'shown'; read x");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(ScreenHas(*s, 1, 1, "shown"));
    const ::testing::AssertionResult text =
        ScreenHas(*s, 2, 3, "absent", std::chrono::milliseconds(200));
    EXPECT_FALSE(text);
    EXPECT_NE(std::string(text.message()).find("\"absent\" at column 2, row 3"), std::string::npos)
        << text.message();
    EXPECT_NE(std::string(text.message()).find("  1|shown "), std::string::npos) << text.message();
    const ::testing::AssertionResult cursor = CursorAt(*s, 1, 9, std::chrono::milliseconds(200));
    EXPECT_FALSE(cursor);
    EXPECT_NE(std::string(cursor.message()).find("it is at column 6, row 1"), std::string::npos)
        << cursor.message();
}

}  // namespace
