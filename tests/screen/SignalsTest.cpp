// Signals that end or stop the program leave the terminal as it was before the program started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "ProgramTest.h"

namespace {

using namespace programtest;  // NOLINT(google-build-using-namespace): the tests' own vocabulary

// The modes that matter to a user typing at a shell afterwards.
struct Modes {
    tcflag_t iflag;
    tcflag_t oflag;
    tcflag_t lflag;
    cc_t vmin;
    cc_t vtime;
    bool operator==(const Modes&) const = default;
};

Modes ModesOf(PtySession& s) {
    termios t{};
    EXPECT_EQ(::tcgetattr(s.master_fd(), &t), 0);
    return {t.c_iflag, t.c_oflag, t.c_lflag, t.c_cc[VMIN], t.c_cc[VTIME]};
}

// The modes a terminal has before the program starts: a new pseudo-terminal's, as the
// harness leaves them.
Modes ModesBeforeTheProgram() {
    termios t{};
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    EXPECT_EQ(::tcgetattr(slave, &t), 0);
    ::close(slave);
    ::close(master);
    return {t.c_iflag, t.c_oflag, t.c_lflag, t.c_cc[VMIN], t.c_cc[VTIME]};
}

class SignalsTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // SIGQUIT's default action dumps core; none is wanted from a test.
        rlimit no_core{0, 0};
        ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
    }
};

struct Ending {
    int signal_number;
    bool at_key_wait;  // else while a line is being typed
};

TEST_F(SignalsTest, EndingSignalsRestoreTheTerminal) {
    const Ending endings[] = {
        {SIGINT, false},  {SIGINT, true},     {SIGTERM, false},  {SIGTERM, true},  {SIGHUP, false},
        {SIGHUP, true},   {SIGQUIT, false},   {SIGQUIT, true},   {SIGALRM, false}, {SIGALRM, true},
        {SIGUSR1, false}, {SIGUSR1, true},    {SIGUSR2, false},  {SIGUSR2, true},  {SIGPIPE, false},
        {SIGPIPE, true},  {SIGVTALRM, false}, {SIGVTALRM, true}, {SIGPROF, false}, {SIGPROF, true},
        {SIGXCPU, false}, {SIGXCPU, true},    {SIGSEGV, false},  {SIGSEGV, true},  {SIGBUS, false},
        {SIGBUS, true},   {SIGFPE, false},    {SIGFPE, true},    {SIGILL, false},  {SIGILL, true},
        {SIGABRT, false}, {SIGABRT, true},    {SIGSYS, true},    {SIGTRAP, true},  {SIGIO, true},
        {SIGPWR, true},   {SIGSTKFLT, true},  {SIGRTMIN, true},  {SIGRTMAX, true},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(std::string(strsignal(e.signal_number)) +
                     (e.at_key_wait ? " at a key wait" : " in a line"));
        PtySession& s = Start();
        const Modes before = ModesBeforeTheProgram();
        if (e.at_key_wait) {
            TypeLine("3");
            ASSERT_TRUE(ScreenHas(s, 10, 10, "Press any key to return to Main Manu: "));
            ASSERT_TRUE(s.WaitUntil([&] { return (ModesOf(s).lflag & ICANON) == 0; })) << s.Dump();
        } else {
            s.Send("12");  // half a line typed
            ASSERT_TRUE(ScreenHas(s, 32, 13, "12"));
        }
        ASSERT_EQ(::kill(s.pid(), e.signal_number), 0);
        EXPECT_TRUE(EndsWithStatus(128 + e.signal_number));
        EXPECT_TRUE(ModesOf(s) == before);
    }
}

// A signal that whoever started the program had ignored (nohup's SIGHUP, a background job's
// SIGINT) stays ignored: the program goes on as if it had not come.
TEST_F(SignalsTest, ASignalIgnoredAtTheStartStaysIgnored) {
    for (const int signal_number : {SIGHUP, SIGINT, SIGUSR1, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(signal_number));
        // The shell ignores the signal, and the program it becomes keeps that.
        const std::string trap =
            "trap '' " + std::to_string(signal_number) + "; exec \"$0\" \"$@\"";
        PtySession& s = Start({"/bin/sh", "-c", trap});
        ASSERT_EQ(::kill(s.pid(), signal_number), 0);
        // Pending, the signal is taken before the program can answer the line typed after it.
        TypeLine("3");
        EXPECT_TRUE(ScreenHas(s, 10, 10, "Press any key to return to Main Manu: "));
        ASSERT_TRUE(PressKey("k"));
        ASSERT_TRUE(MenuShown());
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
    }
}

// A signal that comes the moment the program's modes are set, before it has gone on: strace
// makes SIGTERM pending on entry to that tcsetattr, so the handler runs as soon as it returns.
TEST_F(SignalsTest, ASignalRightAsTheProgramsModesAreSetStillRestoresThem) {
    const std::string log = (root_ / "strace.log").string();
    // The fifth ioctl: the window size, two isatty and tcgetattr at start, then the program's
    // modes.
    session_ = Launch({"strace", "-qq", "-o", log, "-e", "trace=ioctl", "-e",
                       "inject=ioctl:signal=TERM:when=5", "--"},
                      {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}}, {}, 80, false);
    PtySession& s = *session_;
    const Modes before = ModesBeforeTheProgram();
    EXPECT_TRUE(EndsWithStatus(128 + SIGTERM));
    EXPECT_TRUE(ModesOf(s) == before);

    // The signal must have come at the call that left line mode, or the test shows nothing.
    std::ifstream trace(log);
    std::string line;
    std::string previous;
    while (std::getline(trace, line) && line.rfind("--- SIGTERM", 0) != 0) previous = line;
    const auto lflag = previous.find("c_lflag=");
    ASSERT_NE(lflag, std::string::npos) << previous;
    EXPECT_NE(previous.find("TCSETS"), std::string::npos) << previous;
    EXPECT_EQ(previous.substr(lflag, previous.find(',', lflag) - lflag).find("ICANON"),
              std::string::npos)
        << previous;
}

TEST_F(SignalsTest, CtrlZAtAKeyWaitGivesTheTerminalBackAndContinues) {
    PtySession& s = Start({JOB_CONTROL_SHELL});
    const Modes before = ModesBeforeTheProgram();
    const pid_t program = ChildOf(s.pid());
    ASSERT_GT(program, 0);
    TypeLine("3");
    ASSERT_TRUE(ScreenHas(s, 10, 10, "Press any key to return to Main Manu: "));
    ASSERT_TRUE(PressKey("\x1a"));  // Ctrl-Z
    ASSERT_TRUE(s.WaitUntil([&] { return ProcessState(program) == 'T'; })) << s.Dump();
    EXPECT_TRUE(ModesOf(s) == before) << "a stopped program leaves the terminal usable";

    ASSERT_EQ(::kill(program, SIGCONT), 0);
    ASSERT_TRUE(PressKey("x"));  // the key wait works again
    ASSERT_TRUE(MenuShown());
    TypeLine("5");
    EXPECT_TRUE(EndsWithStatus(0));
    EXPECT_TRUE(ModesOf(s) == before);
}

}  // namespace
