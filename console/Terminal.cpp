#include "console/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <span>

#include "console/Decode.h"
#include "sys/System.h"
#include "sys/Transfer.h"

namespace console {

namespace {

constexpr int16_t kDefaultRows = 25;
constexpr int16_t kDefaultColumns = 80;
constexpr int16_t kMaxDimension = 999;
constexpr std::size_t kReadSize = 4096;  // the most read at once; a script's longest line part

constexpr std::chrono::milliseconds kSequenceWait{100};  // silence that ends a key sequence

// Shared with the signal handlers, so plain globals of signal-safe types.
termios g_saved_modes;                          // the keyboard's modes at start
volatile sig_atomic_t g_modes_changed = 0;      // the keyboard is not in its saved modes now
termios g_program_modes;                        // byte by byte, no echo, signal keys kept
volatile sig_atomic_t g_program_modes_set = 0;  // ... and the program has set them
int g_saved_flags[2] = {-1, -1};                // standard input's and output's file status flags
volatile sig_atomic_t g_flags_changed = 0;      // ... and O_NONBLOCK was cleared on them
volatile sig_atomic_t g_redraw = 0;             // the screen is to be sent again

// Every signal whose default action ends the program (SIGXFSZ aside: the program ignores it, so
// that a save over the file size limit fails and is reported).
constexpr int kEndingSignals[] = {
    SIGINT,    SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGVTALRM, SIGPROF,
    SIGXCPU,   SIGIO,   SIGPWR, SIGSYS,  SIGTRAP, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGABRT,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Says on standard error that `what` failed and why, as the program's messages are worded.
void SayFailed(const char* what, int error) {
    std::string line = "scoredex: ";
    line += what;
    line += ": ";
    line += std::strerror(error);
    line += '\n';
    std::size_t written = 0;
    (void)sys::WriteAll(STDERR_FILENO,
                        std::span(reinterpret_cast<const unsigned char*>(line.data()), line.size()),
                        written);
}

void PutBackSavedModes() {
    if (g_modes_changed != 0) {
        sys::Calls().tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
        g_modes_changed = 0;
    }
}

void PutBackFlags() {
    if (g_flags_changed != 0) {
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
            if (g_saved_flags[fd] >= 0) (void)sys::Calls().fcntl(fd, F_SETFL, g_saved_flags[fd]);
        }
        g_flags_changed = 0;
    }
}

// Gives the signal its default action again.
void SetDefault(int signal_number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    (void)sys::Calls().sigaction(signal_number, &default_action, nullptr);
}

// Puts the keyboard back, then lets the signal do what it would have done: end the program.
extern "C" void RestoreAndRaise(int signal_number) {
    const int saved_errno = errno;
    PutBackSavedModes();
    PutBackFlags();
    SetDefault(signal_number);
    (void)sys::Calls().raise(signal_number);
    errno = saved_errno;
}

// Sets `handler` for the signal in one call, which returns the old action as it sets the new;
// when whoever started us had the signal ignored, the old action is put back. The signals are
// blocked meanwhile (Open), so an ignored one that comes in between is never handled.
void InstallHandler(int signal_number, void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    struct sigaction old {};
    if (sys::Calls().sigaction(signal_number, &action, &old) != 0) return;  // cannot fail for these
    if (old.sa_handler == SIG_IGN) (void)sys::Calls().sigaction(signal_number, &old, nullptr);
}

void SetProgramModes() {
    if (g_program_modes_set != 0) {
        g_modes_changed = 1;  // before the change, so a signal during it still restores
        (void)sys::Calls().tcsetattr(STDIN_FILENO, TCSANOW, &g_program_modes);
    }
}

// Lets the stop signal that is being handled stop the program, and takes the handler back on
// when it is continued.
void StopHere(int signal_number, void (*handler)(int)) {
    SetDefault(signal_number);
    (void)sys::Calls().raise(signal_number);  // pending: the signal is blocked while it is handled
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signal_number);
    (void)sys::Calls().sigprocmask(SIG_UNBLOCK, &stop,
                                   nullptr);  // the stop, and SIGCONT, happen here
    struct sigaction again {};
    again.sa_handler = handler;
    sigemptyset(&again.sa_mask);
    (void)sys::Calls().sigaction(signal_number, &again, nullptr);
}

// Ctrl-Z: gives the terminal back and stops. The stop comes when the signal is let through
// below; the kernel drops it when no shell could continue the program (it is the terminal's own
// command), and either way the program's modes are set again at once.
extern "C" void OnStop(int signal_number) {
    const int saved_errno = errno;
    PutBackSavedModes();
    PutBackFlags();
    StopHere(signal_number, OnStop);
    SetProgramModes();
    errno = saved_errno;
}

// A read while the program runs in the background: it stops until `fg` gives it the terminal.
// The shell has the terminal then, so its modes are left alone; the read that waits draws the
// screen again once the program is continued.
extern "C" void OnBackgroundRead(int signal_number) {
    const int saved_errno = errno;
    StopHere(signal_number, OnBackgroundRead);
    errno = saved_errno;
}

// Back from a stop: the shell had the terminal meanwhile, so the program's modes are set again
// and the screen is drawn again by the read that waits.
extern "C" void OnContinue(int /*signal_number*/) {
    const int saved_errno = errno;
    SetProgramModes();
    g_redraw = 1;
    errno = saved_errno;
}

extern "C" void OnResize(int /*signal_number*/) {
    g_redraw = 1;
}

// Leaves the saved modes for `modes`. The flag is set first: a signal that arrives while the
// modes change must still put the saved ones back.
bool SetModes(const termios& modes) {
    g_modes_changed = 1;
    if (sys::Calls().tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) {
        SayFailed("tcsetattr", errno);
        return false;
    }
    return true;
}

// The signals whose handlers only ask for a redraw: blocked but while a read waits, so that
// they can neither be missed by the wait nor cut into anything else.
sigset_t g_saved_mask;  // the signal mask at start
sigset_t g_wait_mask;   // the mask while a read waits

}  // namespace

Terminal& Terminal::Instance() {
    static Terminal terminal;
    return terminal;
}

void Terminal::ReadSize() {
    winsize size{};
    if ((sys::Calls().ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ||
         sys::Calls().ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) &&
        size.ws_row > 0 && size.ws_col > 0) {
        rows_ = static_cast<int16_t>(size.ws_row < kMaxDimension ? size.ws_row : kMaxDimension);
        columns_ = static_cast<int16_t>(size.ws_col < kMaxDimension ? size.ws_col : kMaxDimension);
    } else {
        rows_ = kDefaultRows;
        columns_ = kDefaultColumns;
    }
}

void Terminal::Open() {
    if (opened_) return;
    opened_ = true;
    ReadSize();
    (void)sys::Calls().sigprocmask(SIG_SETMASK, nullptr, &g_saved_mask);
    g_wait_mask = g_saved_mask;

    // A terminal left non-blocking would make a read look like the end of input.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        const int flags = sys::Calls().fcntl(fd, F_GETFL, 0);
        if (flags < 0 || (flags & O_NONBLOCK) == 0 || sys::Calls().isatty(fd) == 0) continue;
        g_saved_flags[fd] = flags;
        g_flags_changed = 1;
        if (sys::Calls().fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            const int error = errno;
            SayFailed(fd == STDIN_FILENO ? "fcntl F_SETFL on standard input"
                                         : "fcntl F_SETFL on standard output",
                      error);
        }
    }

    struct stat input {};
    is_file_ = sys::Calls().fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode);
    if (sys::Calls().isatty(STDIN_FILENO) == 0 ||
        sys::Calls().tcgetattr(STDIN_FILENO, &g_saved_modes) != 0)
        return;
    is_terminal_ = true;
    g_program_modes = g_saved_modes;
    g_program_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    g_program_modes.c_lflag |= ISIG;
    g_program_modes.c_cc[VMIN] = 1;
    g_program_modes.c_cc[VTIME] = 0;

    sigset_t all;
    sigfillset(&all);
    (void)sys::Calls().sigprocmask(SIG_BLOCK, &all, nullptr);  // cannot fail with a valid set
    for (const int signal_number : kEndingSignals) {
        InstallHandler(signal_number, RestoreAndRaise);
    }
    // The real-time signals end the program by default too.
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        InstallHandler(signal_number, RestoreAndRaise);
    }
    InstallHandler(SIGTSTP, OnStop);
    InstallHandler(SIGTTIN, OnBackgroundRead);
    InstallHandler(SIGCONT, OnContinue, SA_RESTART);
    InstallHandler(SIGWINCH, OnResize, SA_RESTART);
    // The saved mask again, and the redraw signals blocked but while a read waits.
    sigset_t program = g_saved_mask;
    sigaddset(&program, SIGCONT);
    sigaddset(&program, SIGWINCH);
    sigdelset(&g_wait_mask, SIGCONT);
    sigdelset(&g_wait_mask, SIGWINCH);
    (void)sys::Calls().sigprocmask(SIG_SETMASK, &program, nullptr);  // cannot fail with a valid set
    // Started in the background, the program stops here until `fg` gives it the terminal.
    g_program_modes_set = 1;
    (void)SetModes(g_program_modes);
}

namespace {

int EditingKey(cc_t key) {
    return key == _POSIX_VDISABLE ? -1 : key;
}

}  // namespace

int Terminal::erase_key() const {
    return EditingKey(g_saved_modes.c_cc[VERASE]);
}
int Terminal::kill_key() const {
    return EditingKey(g_saved_modes.c_cc[VKILL]);
}
int Terminal::word_erase_key() const {
    return EditingKey(g_saved_modes.c_cc[VWERASE]);
}
int Terminal::end_of_file_key() const {
    return EditingKey(g_saved_modes.c_cc[VEOF]);
}

void Terminal::Restore() {
    if (is_terminal_) {
        g_program_modes_set = 0;
        PutBackSavedModes();
        (void)sys::Calls().sigprocmask(SIG_SETMASK, &g_saved_mask, nullptr);
    }
    PutBackFlags();
    if (is_file_ && next_ < pending_.size()) {
        // Read in blocks: the bytes read ahead go back to the file for whoever reads it next.
        const auto unused = static_cast<off_t>(pending_.size() - next_);
        if (sys::Calls().lseek(STDIN_FILENO, -unused, SEEK_CUR) < 0) {
            const int error = errno;
            SayFailed("lseek on standard input", error);
        }
        pending_.erase(0, pending_.size());
        next_ = 0;
    }
}

bool Terminal::WaitForInput(Wait wait) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + wait.value_or(std::chrono::milliseconds::zero());
    for (;;) {
        if (g_redraw != 0) {
            // The window may have changed its size while another program had the terminal.
            g_redraw = 0;
            ReadSize();
            Redraw();
        }
        // What is left of the wait; with no bound it is not used.
        const auto rest = std::max<std::chrono::nanoseconds>(deadline - Clock::now(),
                                                             std::chrono::nanoseconds::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(rest);
        timespec left{};
        left.tv_sec = static_cast<time_t>(seconds.count());
        left.tv_nsec = static_cast<long>((rest - seconds).count());
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int n = sys::Calls().ppoll(&input, 1, wait ? &left : nullptr, &g_wait_mask);
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return true;  // the read says what is wrong
    }
}

bool Terminal::Fill(std::size_t most, Wait wait) {
    std::array<unsigned char, kReadSize> buffer{};
    most = std::min(most, buffer.size());
    std::size_t got = 0;
    if (!is_terminal_) {
        // A file or a pipe, read at once through the one read loop: a short or interrupted read
        // goes on, and a descriptor another program made non-blocking is waited on.
        (void)sys::ReadAll(STDIN_FILENO, std::span(buffer.data(), most), got);
    } else {
        // A terminal hands over what it has: one read each time the wait ends, where a stop or a
        // resize can be seen. Interrupted (by a resize, say, or a stop in the background), or
        // not ready after all (another program made the terminal non-blocking again), the read
        // waits once more, so that the screen drawn again after `fg` is not left for a key.
        for (;;) {
            if (!WaitForInput(wait)) return false;
            const ssize_t n = sys::Calls().read(STDIN_FILENO, buffer.data(), most);
            if (n >= 0) {
                got = static_cast<std::size_t>(n);
                break;
            }
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) break;
        }
    }
    pending_.append(reinterpret_cast<const char*>(buffer.data()), got);
    return got > 0;  // none at the end of input or on a read error
}

void Terminal::Compact() {
    pending_.erase(0, next_);
    next_ = 0;
}

int Terminal::TakeByte(Wait wait) {
    if (next_ == pending_.size()) {
        Compact();
        // A terminal hands over what it has, and a regular file a block, the rest of which goes
        // back at the end; a pipe is read one byte at a time, so that nothing of what follows
        // is taken from the next program.
        const std::size_t most = (is_terminal_ || is_file_) ? kReadSize : 1;
        if (!Fill(most, wait)) return -1;
    }
    return static_cast<unsigned char>(pending_[next_++]);
}

bool Terminal::ReadLine(std::string& line) {
    const std::size_t start = line.size();
    for (std::size_t taken = 0;;) {
        while (next_ < pending_.size()) {
            const auto byte = static_cast<unsigned char>(pending_[next_++]);
            filter_.Feed(byte, line);
            if (byte == '\n') return true;
            // A line that long without a line end comes in parts, so memory stays bounded.
            if (++taken >= kReadSize && line.size() > start) return true;
        }
        if (TakeByte() < 0) {
            filter_.Finish(line);
            return line.size() > start;
        }
        --next_;  // the byte is fed above
    }
}

int Terminal::ReadKey() {
    return is_terminal_ ? ReadKeyFromTerminal() : ReadKeyFromLine();
}

int Terminal::ReadKeyFromLine() {
    const int key = TakeByte();
    if (key < 0) return key;               // the end of input
    for (int byte = key; byte != '\n';) {  // the rest of the line goes too
        byte = TakeByte();
        if (byte < 0) break;
    }
    return key == '\r' ? '\n' : key;  // the CR of a CR LF line end is Enter as well
}

bool Terminal::ReadWholeKey() {
    for (;;) {
        const int byte = TakeByte(keys_.Waiting() ? Wait(kSequenceWait) : std::nullopt);
        if (byte < 0) return keys_.WaitEnded();
        if (!keys_.Feed(byte)) continue;
        // A byte that is no part of the key (one after a character cut short, say) starts the
        // next.
        if (keys_.EndedBefore()) --next_;
        return true;
    }
}

int Terminal::ReadKeyFromTerminal() {
    while (ReadWholeKey()) {
        const KeyEvent& event = keys_.Event();
        const std::string& key = keys_.Bytes();
        if (event.kind == KeyKind::kNotAKey) continue;
        if (event.kind == KeyKind::kControl && event.text == "\f") {
            Redraw();  // Ctrl-L
            continue;
        }
        // A key typed ahead with its Enter (a pasted "y" and line end, say) is one answer. Past
        // the bytes read, pending_[next_] is the string's terminating NUL: no line end.
        const bool is_line_end = key == "\n" || key == "\r";
        if (!is_line_end && (pending_[next_] == '\n' || pending_[next_] == '\r')) {
            if (pending_[next_++] == '\r' && pending_[next_] == '\n') ++next_;
        }
        return static_cast<unsigned char>(key[0]);
    }
    return -1;
}

}  // namespace console
