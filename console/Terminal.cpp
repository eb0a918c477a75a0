#include "console/Terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "console/Decode.h"

namespace console {

namespace {

constexpr int16_t kDefaultRows = 25;
constexpr int16_t kDefaultColumns = 80;
constexpr int16_t kMaxDimension = 999;
constexpr std::size_t kLineReadSize = 4096;  // a terminal's longest line; the most read at once

// Shared with the signal handlers, so plain globals of signal-safe types.
termios g_saved_modes;                      // the keyboard's modes at start
volatile sig_atomic_t g_modes_changed = 0;  // the keyboard is not in its saved modes now
volatile sig_atomic_t g_in_key_read = 0;    // a key read wants the key modes
termios g_key_modes;                        // one key, no echo

// Every signal whose default action ends the program (SIGXFSZ aside: the program ignores it, so
// that a save over the file size limit fails and is reported), and the stop from the keyboard.
constexpr int kEndingSignals[] = {
    SIGINT,    SIGTERM,   SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
    SIGPIPE,   SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSYS,
    SIGTRAP,   SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGTSTP,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

void PutBackSavedModes() {
    if (g_modes_changed != 0) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
        g_modes_changed = 0;
    }
}

// Puts the keyboard back, then lets the signal do what it would have done: end or stop.
extern "C" void RestoreAndRaise(int signal_number) {
    const int saved_errno = errno;
    PutBackSavedModes();
    (void)std::signal(signal_number, SIG_DFL);
    (void)std::raise(signal_number);
    errno = saved_errno;
}

void InstallHandler(int signal_number, void (*handler)(int), int flags) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0) return;
    if (current.sa_handler == SIG_IGN) return;  // whoever started us wants it ignored
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signal_number, &action, nullptr);  // cannot fail for these signals
}

// After a stop the key modes are set again if a key read was waiting.
extern "C" void OnContinue(int /*signal_number*/) {
    const int saved_errno = errno;
    InstallHandler(SIGTSTP, RestoreAndRaise, 0);
    if (g_in_key_read != 0) {
        g_modes_changed = 1;  // before the change, so a signal during it still restores
        (void)::tcsetattr(STDIN_FILENO, TCSANOW, &g_key_modes);
    }
    errno = saved_errno;
}

// Leaves the saved modes for `modes`. The flag is set first: a signal that arrives while the
// modes change must still put the saved ones back.
bool SetModes(const termios& modes) {
    g_modes_changed = 1;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) {
        std::perror("scoredex: tcsetattr");
        return false;
    }
    return true;
}

// One byte from standard input; 0 bytes (a key-wait timeout or end of input) give -1.
int ReadOneByte() {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n == 0 || errno != EINTR) return -1;  // end of input, or a read error
    }
}

}  // namespace

Terminal& Terminal::Instance() {
    static Terminal terminal;
    return terminal;
}

void Terminal::Open() {
    if (opened_) return;
    opened_ = true;

    winsize size{};
    if ((::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ||
         ::ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) &&
        size.ws_row > 0 && size.ws_col > 0) {
        rows_ = static_cast<int16_t>(size.ws_row < kMaxDimension ? size.ws_row : kMaxDimension);
        columns_ = static_cast<int16_t>(size.ws_col < kMaxDimension ? size.ws_col : kMaxDimension);
    } else {
        rows_ = kDefaultRows;
        columns_ = kDefaultColumns;
    }

    if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &g_saved_modes) != 0) return;
    is_terminal_ = true;
    g_key_modes = g_saved_modes;
    g_key_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    g_key_modes.c_cc[VMIN] = 1;
    g_key_modes.c_cc[VTIME] = 0;

    line_mode_ = (g_saved_modes.c_lflag & ICANON) != 0;
    for (const int signal_number : kEndingSignals) {
        InstallHandler(signal_number, RestoreAndRaise, 0);
    }
    // The real-time signals end the program by default too.
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        InstallHandler(signal_number, RestoreAndRaise, 0);
    }
    InstallHandler(SIGCONT, OnContinue, SA_RESTART);
}

void Terminal::Restore() {
    if (is_terminal_) PutBackSavedModes();
}

bool Terminal::ReadLine(std::string& line) {
    if (line_mode_) {
        // The line discipline ends a read at the line's end (or at Ctrl-D), so one read takes
        // one line and leaves the next lines, and any key, in the terminal.
        std::array<char, kLineReadSize> buffer{};
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
            if (n > 0) {
                line.append(buffer.data(), static_cast<std::size_t>(n));
                return true;
            }
            if (n == 0 || errno != EINTR) return false;  // end of input, or a read error
        }
    }
    // A line that long without a line end comes in parts, so memory stays bounded.
    for (std::size_t taken = 0; taken < kLineReadSize; ++taken) {
        const int byte = ReadOneByte();
        if (byte < 0) return taken > 0;
        line += static_cast<char>(byte);
        if (byte == '\n') break;
    }
    return true;
}

int Terminal::ReadKey() {
    return is_terminal_ ? ReadKeyFromTerminal() : ReadKeyFromLine();
}

int Terminal::ReadKeyFromLine() {
    std::string line;
    if (!ReadLine(line)) return -1;
    const auto key = static_cast<unsigned char>(line.front());
    while (line.back() != '\n') {  // the rest of a long line goes too
        line.clear();
        if (!ReadLine(line)) break;
    }
    return key == '\r' ? '\n' : key;  // the CR of a CR LF line end is Enter as well
}

int Terminal::ReadKeyFromTerminal() {
    g_in_key_read = 1;
    if (!SetModes(g_key_modes)) {
        g_in_key_read = 0;
        return ReadKeyFromLine();
    }

    KeyDecoder decoder;
    const int first = ReadOneByte();
    if (first >= 0 && !decoder.Feed(first)) {
        // The rest of a sequence arrives at once; a tenth of a second of silence ends it, so a
        // lone Escape is still one key.
        termios follow = g_key_modes;
        follow.c_cc[VMIN] = 0;
        follow.c_cc[VTIME] = 1;
        if (SetModes(follow)) {
            for (int next = ReadOneByte(); next >= 0 && !decoder.Feed(next); next = ReadOneByte()) {
            }
        }
    }
    g_in_key_read = 0;
    PutBackSavedModes();
    return first < 0 ? -1 : decoder.Key();
}

}  // namespace console
