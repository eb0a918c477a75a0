// A program on a pseudo-terminal, its output rendered by libvterm.
#include "tests/support/Harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace screentest {

namespace {

using Clock = std::chrono::steady_clock;
// The longest single wait inside WriteAll, WaitUntil and WaitForExit, so their conditions are
// looked at again at least this often while the terminal is silent.
constexpr std::chrono::milliseconds kPollInterval{50};
// Limits one whole WriteAll call and is not renewed by partial progress. The error text there
// spells out the number, so change both together.
constexpr std::chrono::seconds kWriteStall{10};
constexpr uint32_t kWideSpill = 0xFFFFFFFFU;  // libvterm's mark for the 2nd cell of a wide char

// The error number is a parameter because ptsname_r hands it back as its result, while the other
// callers pass errno.
std::string Errno(const std::string& what, int error_number) {
    return what + ": " + std::strerror(error_number);
}

// For failures in destructors, which have no caller to tell. If stderr fails too, nothing is left.
void Warn(const std::string& message) {
    (void)std::fprintf(stderr, "screentest: %s\n", message.c_str());
}

// Milliseconds left until `deadline`, at most `cap`, never negative.
int MillisLeft(Clock::time_point deadline, std::chrono::milliseconds cap) {
    // The cast truncates, so 0.7 ms left becomes 0, which the waiting loops take as time run out.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::min(left, cap).count());
}

void AppendUtf8(std::string* out, uint32_t c) {
    // Surrogates and values past the Unicode range become U+FFFD, so the text built here is valid
    // UTF-8 whatever a cell holds.
    if (c > 0x10FFFFU || (c >= 0xD800U && c <= 0xDFFFU)) c = 0xFFFDU;
    if (c < 0x80U) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800U) {
        out->push_back(static_cast<char>(0xC0U | (c >> 6)));
        out->push_back(static_cast<char>(0x80U | (c & 0x3FU)));
    } else if (c < 0x10000U) {
        // Four bits, then six, then six: U+20AC gives E2 82 AC.
        out->push_back(static_cast<char>(0xE0U | (c >> 12)));
        out->push_back(static_cast<char>(0x80U | ((c >> 6) & 0x3FU)));
        out->push_back(static_cast<char>(0x80U | (c & 0x3FU)));
    } else {
        out->push_back(static_cast<char>(0xF0U | (c >> 18)));
        out->push_back(static_cast<char>(0x80U | ((c >> 12) & 0x3FU)));
        out->push_back(static_cast<char>(0x80U | ((c >> 6) & 0x3FU)));
        out->push_back(static_cast<char>(0x80U | (c & 0x3FU)));
    }
}

// Appends the cells given by `cell_at` (0-based, `count` of them) as UTF-8. Empty cells become
// spaces; a wide character is written once and the cell it spills into is skipped.
template <typename CellAt>
std::string CellsText(int count, const CellAt& cell_at) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const VTermScreenCell cell = cell_at(i);
        // The width check below already steps over the second half of a wide character, so this
        // matters when the range starts on that half. Such a cell adds nothing, not even a space.
        if (cell.chars[0] == kWideSpill) continue;
        if (cell.chars[0] == 0) {
            out.push_back(' ');
        } else {
            // A cell holds a base character and any combining marks after it. The list ends at the
            // first 0, or at the end of the array when it is full.
            for (const uint32_t c : cell.chars) {
                if (c == 0) break;
                AppendUtf8(&out, c);
            }
        }
        // If the wide character sits in the last cell asked for, it is still written whole and the
        // loop simply ends.
        if (cell.width == 2) ++i;
    }
    return out;
}

// Writes `text` to `fd`, for the child between fork and exec (async-signal-safe calls only).
void ChildWrite(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n < 0 && errno == EINTR) continue;
        // Any other failure ends the attempt quietly, since the child has no other place to report
        // it.
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Reports a failed call in the child on the terminal and exits 127.
[[noreturn]] void ChildFail(const char* what, int error_number) {
    // Until RunChild has put the pty on descriptors 0 to 2, this is the stderr inherited from the
    // test process; after that the message shows up on the emulated screen.
    ChildWrite(STDERR_FILENO, "screentest: ");
    ChildWrite(STDERR_FILENO, what);
    ChildWrite(STDERR_FILENO, ": ");
    // strerror may translate or allocate, which is not allowed between fork and exec. This call
    // returns a fixed string, or null for an unknown number.
    const char* description = strerrordesc_np(error_number);
    ChildWrite(STDERR_FILENO, description != nullptr ? description : "unknown error");
    ChildWrite(STDERR_FILENO, "\r\n");
    ::_exit(127);
}

// Everything the child needs, prepared before fork so the child only makes system calls.
struct ChildPlan {
    // Plain copies of descriptors that Launch's UniqueFd objects own. After fork the child has its
    // own table, so closing them there leaves the parent's open.
    int master = -1;
    int slave = -1;
    std::vector<std::string> candidates;  // paths to try, in order
    std::string exec_what;                // "execve <program>", for the failure message
    // Both pointer lists end in a null and point into strings that are locals of Launch, so those
    // strings must not change or go away before the fork.
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// Leaves only through a successful execve or ChildFail, so the child never returns into the test
// program's code or runs its destructors.
[[noreturn]] void RunChild(const ChildPlan& plan) {
    // Undo what this process may have changed that exec keeps: ignored signals, the signal mask.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        // The system refuses to change what these two do.
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        (void)::sigaction(sig, &defaults, nullptr);  // fails only for signals libc reserves
    }
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);  // cannot fail with a valid set

    if (::close(plan.master) != 0) ChildFail("close the pty master", errno);
    // TIOCSCTTY needs a session leader without a controlling terminal, so this comes first. It
    // also makes the child's pid its process group id, which the destructor relies on to kill the
    // whole group.
    if (::setsid() < 0) ChildFail("setsid", errno);
    if (::ioctl(plan.slave, TIOCSCTTY, 0) != 0) ChildFail("ioctl TIOCSCTTY", errno);
    // dup2 leaves close-on-exec off on the new descriptor, so the copies survive execve although
    // the slave was opened with the flag. Copying a descriptor onto itself changes nothing, hence
    // the separate case, which arises when the test process runs with a standard stream closed.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (plan.slave == fd) {
            // Already in place: keep it open across exec.
            if (::fcntl(fd, F_SETFD, 0) != 0) ChildFail("fcntl F_SETFD on the pty", errno);
        } else if (::dup2(plan.slave, fd) < 0) {
            ChildFail("dup2 the pty", errno);
        }
    }
    // A slave numbered 0 to 2 is itself one of the standard streams and has to stay open.
    if (plan.slave > STDERR_FILENO && ::close(plan.slave) != 0) ChildFail("close the pty", errno);

    // Like execvp: skip places where the program is not, report the most telling failure.
    int error_number = ENOENT;
    for (const std::string& path : plan.candidates) {
        ::execve(path.c_str(), plan.argv.data(), plan.envp.data());
        // execve returns only when it failed. A denied file is remembered while the search goes
        // on, so EACCES in one directory followed by ENOENT in the next is reported as EACCES.
        // Other errors mean the program was found but cannot run, and end the search.
        const int e = errno;
        if (e == EACCES) {
            error_number = e;
        } else if (e != ENOENT && e != ENOTDIR) {
            error_number = e;
            break;
        }
    }
    ChildFail(plan.exec_what.c_str(), error_number);
}

// Sets `key` to `value` in `env` ("KEY=VALUE" strings), replacing an earlier setting.
void SetVariable(std::vector<std::string>* env, const std::string& key, const std::string& value) {
    // The "=" is part of the match, so setting PATH cannot hit an entry such as PATHS=x.
    const std::string prefix = key + "=";
    for (std::string& entry : *env) {
        if (entry.compare(0, prefix.size(), prefix) == 0) {
            entry = prefix + value;
            return;
        }
    }
    env->push_back(prefix + value);
}

// Gives an empty string both for a variable that is not set and for one set to nothing.
std::string VariableValue(const std::vector<std::string>& env, const std::string& key) {
    const std::string prefix = key + "=";
    for (const std::string& entry : env) {
        if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
    }
    return {};
}

}  // namespace

// C callbacks libvterm calls, forwarding into the session.
struct VTermHooks {
    // Runs inside vterm_input_write when a row leaves the top of the screen. The cells belong to
    // libvterm, so they are turned into text at once.
    static int PushLine(int cols, const VTermScreenCell* cells, void* user) {
        auto* session = static_cast<PtySession*>(user);
        std::string line = CellsText(cols, [cells](int i) { return cells[i]; });
        const std::size_t end = line.find_last_not_of(' ');
        // "ab" and three blanks has its last non-blank at 1 and is cut from 2 on; a row of blanks
        // becomes an empty string but still counts as a line.
        line.erase(end == std::string::npos ? 0 : end + 1);
        session->scrollback_.push_back(std::move(line));
        return 1;
    }
    // Only collects the answers to queries such as a cursor position request. FlushReplies sends
    // them later, outside the emulator's own call.
    static void Output(const char* bytes, std::size_t length, void* user) {
        static_cast<PtySession*>(user)->replies_.append(bytes, length);
    }
};

namespace {

// libvterm keeps a pointer to this table, so it must outlive every session. No damage or cursor
// callbacks are needed because cells and cursor are read on demand. Without sb_popline, rows that
// scrolled off do not return when the screen grows.
const VTermScreenCallbacks kScreenCallbacks = {
    /*damage=*/nullptr,
    /*moverect=*/nullptr,
    /*movecursor=*/nullptr,
    /*settermprop=*/nullptr,
    /*bell=*/nullptr,
    /*resize=*/nullptr,
    /*sb_pushline=*/&VTermHooks::PushLine,
    /*sb_popline=*/nullptr,
};

}  // namespace

// This frees the state and screen objects as well, so state_ and screen_ are borrowed pointers
// that must not be released separately.
void PtySession::VTermDeleter::operator()(VTerm* vt) const {
    vterm_free(vt);
}

// Everything that can be checked or opened is done before the fork, and each failure there returns
// null with the reason in `error`, if given. A program that cannot be executed is not such a
// failure: Launch succeeds, and the child prints the reason and ends with 127.
std::unique_ptr<PtySession> PtySession::Launch(const std::string& program,
                                               const LaunchOptions& options, std::string* error) {
    std::string ignored;
    std::string& message = error != nullptr ? *error : ignored;
    if (program.empty()) {
        message = "no program given";
        return nullptr;
    }
    if (!options.stdin_is_pty) {
        message = "stdin_is_pty = false is not supported";
        return nullptr;
    }
    // The upper bound also keeps both values within the unsigned shorts of winsize.
    if (options.cols < 1 || options.rows < 1 || options.cols > 1000 || options.rows > 1000) {
        message = "screen size " + std::to_string(options.cols) + "x" +
                  std::to_string(options.rows) + " is outside 1..1000";
        return nullptr;
    }

    // libvterm gets this object's address as its user pointer below, so the session stays on the
    // heap and must not be moved to another object.
    std::unique_ptr<PtySession> session(new PtySession(options.cols, options.rows));

    // The terminal emulator, built first so a pty is never left without a reader.
    session->vt_.reset(vterm_new(options.rows, options.cols));
    if (!session->vt_) {
        message = "vterm_new failed";
        return nullptr;
    }
    // UTF-8 wins if both options are set. In Latin-1 mode libvterm is still set to UTF-8, because
    // ReadAvailable converts the bytes before handing them over.
    session->latin1_ = !options.utf8 && options.latin1;
    vterm_set_utf8(session->vt_.get(), options.utf8 || session->latin1_ ? 1 : 0);
    vterm_output_set_callback(session->vt_.get(), &VTermHooks::Output, session.get());
    session->state_ = vterm_obtain_state(session->vt_.get());
    session->screen_ = vterm_obtain_screen(session->vt_.get());
    if (session->state_ == nullptr || session->screen_ == nullptr) {
        message = "libvterm gave no state or screen";
        return nullptr;
    }
    vterm_screen_enable_altscreen(session->screen_, 1);  // as in xterm: rows there never scroll off
    vterm_screen_set_callbacks(session->screen_, &kScreenCallbacks, session.get());
    vterm_screen_reset(session->screen_, 1);

    // The pseudo-terminal. Both ends close on exec so other sessions' children never hold them.
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid()) {
        message = Errno("posix_openpt", errno);
        return nullptr;
    }
    // The slave side can be opened only after both this and unlockpt.
    if (::grantpt(master.get()) != 0) {
        message = Errno("grantpt", errno);
        return nullptr;
    }
    if (::unlockpt(master.get()) != 0) {
        message = Errno("unlockpt", errno);
        return nullptr;
    }
    std::array<char, 128> slave_name{};
    if (const int e = ::ptsname_r(master.get(), slave_name.data(), slave_name.size()); e != 0) {
        message = Errno("ptsname_r", e);
        return nullptr;
    }
    // O_NOCTTY keeps the test process from taking this as its own controlling terminal; the child
    // claims it in RunChild.
    UniqueFd slave(::open(slave_name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid()) {
        message = Errno(std::string("open ") + slave_name.data(), errno);
        return nullptr;
    }
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.cols);
    size.ws_row = static_cast<unsigned short>(options.rows);
    // Done before the fork, so the program finds the right size the first time it asks.
    if (::ioctl(slave.get(), TIOCSWINSZ, &size) != 0) {
        message = Errno("ioctl TIOCSWINSZ", errno);
        return nullptr;
    }
    // ReadAvailable reads until the call would block, and WriteAll has to notice a full queue, so
    // the master must not block. The slave that the program uses is left blocking.
    const int flags = ::fcntl(master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        message = Errno("fcntl O_NONBLOCK on the pty master", errno);
        return nullptr;
    }

    // The child's environment and command line.
    std::vector<std::string> env;
    // The environment is built from nothing, so apart from PATH and the sanitizer options below,
    // the program sees none of the test process's variables.
    const char* path = std::getenv("PATH");
    SetVariable(&env, "PATH", path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    SetVariable(&env, "TERM", "xterm-256color");
    SetVariable(&env, "LANG", "C.UTF-8");  // the terminal is UTF-8, as libvterm is set up here
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name); value != nullptr) SetVariable(&env, name, value);
    }
    for (const auto& [key, value] : options.env) {
        // A name "A=B" with value "c" would reach the program as variable A with value "B=c".
        if (key.empty() || key.find('=') != std::string::npos) {
            message = "bad environment variable name \"" + key + "\"";
            return nullptr;
        }
        // Applied last, so a caller's entry replaces any default above, including PATH and TERM.
        SetVariable(&env, key, value);
    }
    std::vector<std::string> args;
    args.push_back(program);
    args.insert(args.end(), options.args.begin(), options.args.end());

    ChildPlan plan;
    plan.master = master.get();
    plan.slave = slave.get();
    plan.exec_what = "execve " + program;
    if (program.find('/') != std::string::npos) {
        plan.candidates.push_back(program);
    } else {
        // The search uses the child's PATH, with any override from the options, not that of the
        // test process.
        const std::string dirs = VariableValue(env, "PATH");
        std::size_t start = 0;
        while (true) {
            const std::size_t end = dirs.find(':', start);
            // An empty entry means the current directory: "/a::/b" and program "x" give /a/x, ./x
            // and /b/x. At the last entry `end` is npos, which takes the rest of the string.
            const std::string dir =
                dirs.substr(start, end == std::string::npos ? end : end - start);
            plan.candidates.push_back((dir.empty() ? "." : dir) + "/" + program);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    for (std::string& arg : args) plan.argv.push_back(arg.data());
    plan.argv.push_back(nullptr);
    for (std::string& entry : env) plan.envp.push_back(entry.data());
    plan.envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        message = Errno("fork", errno);
        return nullptr;
    }
    if (pid == 0) RunChild(plan);

    // From here on the destructor has a child to kill and reap.
    session->pid_ = pid;
    session->master_ = std::move(master);
    // The child has its copy; ours would keep the master from ever seeing end of file.
    if (!slave.Close()) Warn(Errno("close the pty's slave side", errno));
    return session;
}

PtySession::~PtySession() {
    // Once the child is reaped, its pid may belong to another process, so nothing may be
    // signalled.
    if (pid_ <= 0 || exit_status_) return;
    // The child is unreaped, so its pid and process group id cannot have been reused.
    if (::kill(-pid_, SIGKILL) != 0 && errno != ESRCH) {
        Warn(Errno("kill process group " + std::to_string(pid_), errno));
    }
    // Covers a child that has not reached setsid yet, when no group with its pid exists and the
    // first kill finds nothing.
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) {
        Warn(Errno("kill " + std::to_string(pid_), errno));
    }
    if (!Reap(0)) Warn(last_error_);
}

void PtySession::Fail(std::string what) {
    last_error_ = std::move(what);
}

// With WNOHANG, true can also mean that the child still runs, so callers look at exit_status_ for
// the outcome.
bool PtySession::Reap(int flags) {
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(pid_, &status, flags);
    } while (reaped < 0 && errno == EINTR);
    if (reaped < 0) {
        Fail(Errno("waitpid " + std::to_string(pid_), errno));
        return false;
    }
    if (reaped == pid_) {
        if (WIFEXITED(status)) {
            exit_status_ = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            // Follows the shell's convention: a child killed by SIGKILL (9) gives 137.
            exit_status_ = 128 + WTERMSIG(status);
        }
    }
    return true;
}

bool PtySession::ReadAvailable() {
    bool got_any = false;
    std::array<char, 16384> buffer{};
    while (!eof_) {
        const ssize_t n = ::read(master_.get(), buffer.data(), buffer.size());
        if (n > 0) {
            const auto length = static_cast<std::size_t>(n);
            // The log keeps the bytes as the program sent them, before any Latin-1 conversion.
            raw_.append(buffer.data(), length);
            if (latin1_) {
                // Latin-1 as UTF-8; a C1 control as its 7-bit form, ESC and the byte less 0x40.
                std::string shown;
                for (std::size_t i = 0; i < length; ++i) {
                    const auto byte = static_cast<unsigned char>(buffer[i]);
                    if (byte < 0x80) {
                        shown += static_cast<char>(byte);
                    } else if (byte < 0xA0) {
                        shown += '\x1b';
                        // 0x9B becomes ESC and 0x5B, which is "[", the usual start of a control
                        // sequence.
                        shown += static_cast<char>(byte - 0x40);
                    } else {
                        // 0xE9 becomes C3 A9. Each byte is converted by itself, so it does not
                        // matter where a read splits the output.
                        shown += static_cast<char>(0xC0 | (byte >> 6U));
                        shown += static_cast<char>(0x80 | (byte & 0x3FU));
                    }
                }
                vterm_input_write(vt_.get(), shown.data(), shown.size());
            } else {
                vterm_input_write(vt_.get(), buffer.data(), length);
            }
            got_any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // End of file, or EIO once no process holds the terminal open any more.
        if (n < 0 && errno != EIO) Fail(Errno("read the pty master", errno));
        // Set after a real read error too, so later calls stop touching the master.
        eof_ = true;
    }
    return got_any;
}

bool PtySession::WriteAll(std::string_view bytes) {
    const auto deadline = Clock::now() + kWriteStall;
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            Fail(Errno("write the pty master", errno));
            return false;
        }
        // The terminal's input queue is full: keep taking output so the program can move on.
        if (Clock::now() >= deadline) {
            Fail("write the pty master: the program took no input for 10 s");
            return false;
        }
        // Waits for room to write or output to read. revents starts at 0, so a poll cut short by a
        // signal counts as nothing ready.
        pollfd ready{master_.get(), static_cast<short>(POLLIN | POLLOUT), 0};
        if (::poll(&ready, 1, MillisLeft(deadline, kPollInterval)) < 0 && errno != EINTR) {
            Fail(Errno("poll the pty master", errno));
            return false;
        }
        if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReadAvailable();
    }
    return true;
}

bool PtySession::FlushReplies() {
    while (!replies_.empty()) {
        if (eof_) {
            replies_.clear();  // nobody is left to read them
            break;
        }
        std::string out;
        // Taken out before writing, because WriteAll may read more output and so cause new
        // replies. Those gather in the emptied string and go out on the next round.
        out.swap(replies_);
        if (!WriteAll(out)) return false;
    }
    return true;
}

bool PtySession::Send(std::string_view bytes) {
    if (!WriteAll(bytes)) return false;
    return FlushReplies();
}

bool PtySession::Resize(int cols, int rows) {
    if (cols < 1 || rows < 1 || cols > 1000 || rows > 1000) {
        Fail("screen size " + std::to_string(cols) + "x" + std::to_string(rows) +
             " is outside 1..1000");
        return false;
    }
    ReadAvailable();  // what was drawn for the old size is rendered at it
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    if (::ioctl(master_.get(), TIOCSWINSZ, &size) != 0) {
        Fail(Errno("ioctl TIOCSWINSZ on the pty master", errno));
        return false;
    }
    // libvterm takes rows first. Nothing is read between the ioctl and this call, so whatever the
    // program draws after the size change is rendered at the new size.
    vterm_set_size(vt_.get(), rows, cols);
    cols_ = cols;
    rows_ = rows;
    return true;
}

bool PtySession::WriteFromProgramSide(std::string_view bytes) {
    std::array<char, 128> slave_name{};
    if (const int e = ::ptsname_r(master_.get(), slave_name.data(), slave_name.size()); e != 0) {
        Fail(Errno("ptsname_r", e));
        return false;
    }
    // Launch closed its own slave descriptor, so the terminal is opened again by name. The bytes
    // come out of the master like the program's own output and reach the screen at the next read.
    const UniqueFd slave(::open(slave_name.data(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid()) {
        Fail(Errno(std::string("open ") + slave_name.data(), errno));
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(slave.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Fail(Errno(std::string("write ") + slave_name.data(), errno));
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Returns as soon as output has come and been handled, so it may take far less than `wait`.
// Callers that need a condition must loop, as WaitUntil does.
void PtySession::Pump(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    if (eof_) {
        // Nothing more can arrive; just let the time pass that the caller asked to wait.
        std::this_thread::sleep_until(deadline);
        return;
    }
    pollfd ready{master_.get(), POLLIN, 0};
    int n = 0;
    do {
        ready.revents = 0;
        // The time left is worked out anew after each signal, so interruptions do not lengthen the
        // wait.
        n = ::poll(&ready, 1, MillisLeft(deadline, wait));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        Fail(Errno("poll the pty master", errno));
        return;
    }
    // A hang-up also counts as ready; ReadAvailable then meets the end of file and sets eof_.
    if (n > 0) ReadAvailable();
    // Without this, a program that asked the terminal a question would wait for the answer until
    // the next Send.
    FlushReplies();
}

std::string PtySession::Text(int col, int row, int length) const {
    if (row < 1 || row > rows_ || col < 1 || col > cols_ || length <= 0) return {};
    // Cut at the right edge: column 78 of 80 with length 10 reads 3 cells.
    const int count = std::min(length, cols_ - col + 1);
    return CellsText(count, [this, col, row](int i) {
        VTermScreenCell cell{};
        // Callers count from 1, libvterm from 0. A cell it cannot give is shown as blank.
        const VTermPos pos{row - 1, col - 1 + i};
        if (vterm_screen_get_cell(screen_, pos, &cell) == 0) cell.chars[0] = 0;
        return cell;
    });
}

std::string PtySession::Row(int row) const {
    return Text(1, row, cols_);
}

int PtySession::CursorCol() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(state_, &pos);
    return pos.col + 1;
}

int PtySession::CursorRow() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(state_, &pos);
    return pos.row + 1;
}

// Reads nothing new from the program, so it shows the state as of the last read.
std::string PtySession::Dump() const {
    std::string out = "screen " + std::to_string(cols_) + "x" + std::to_string(rows_) +
                      ", cursor at column " + std::to_string(CursorCol()) + ", row " +
                      std::to_string(CursorRow()) + ", " + std::to_string(scrollback_.size()) +
                      " row(s) scrolled off\n";
    // Two ruler lines: the tens digit every tenth column, then the units digit of every column.
    std::string tens = "    ";
    // Four blanks match the three-digit row number and the bar in front of each row.
    std::string units = "    ";
    for (int c = 1; c <= cols_; ++c) {
        // Column 120 gets a "2", the last digit of 12.
        tens.push_back(c % 10 == 0 ? static_cast<char>('0' + (c / 10) % 10) : ' ');
        units.push_back(static_cast<char>('0' + c % 10));
    }
    out += tens + "\n" + units + "\n";
    for (int r = 1; r <= rows_; ++r) {
        const std::string number = std::to_string(r);
        // Row 7 is labelled with two blanks and "7". The size check keeps the subtraction from
        // wrapping for row 1000.
        out += std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') + number + "|" + Row(r) +
               "|\n";
    }
    if (exit_status_) {
        out += "child " + std::to_string(pid_) + " ended with status " +
               std::to_string(*exit_status_) + "\n";
    } else {
        out += "child " + std::to_string(pid_) + " not reaped\n";
    }
    if (!last_error_.empty()) out += "last error: " + last_error_ + "\n";
    return out;
}

bool PtySession::WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Takes in output that is already waiting, so even a timeout of 0 tests the condition against
    // the current screen once.
    Pump(std::chrono::milliseconds(0));
    while (!pred()) {
        const int left = MillisLeft(deadline, kPollInterval);
        if (left == 0) return false;
        Pump(std::chrono::milliseconds(left));
    }
    return true;
}

bool PtySession::WaitForText(int col, int row, std::string_view text,
                             std::chrono::milliseconds timeout) {
    // Only the start of the text has to match; whatever follows it on the row is ignored. A
    // position off the screen reads as empty, so waiting there for non-empty text runs into the
    // timeout.
    return WaitUntil([&] { return Text(col, row, cols_).compare(0, text.size(), text) == 0; },
                     timeout);
}

bool PtySession::WaitForCursor(int col, int row, std::chrono::milliseconds timeout) {
    return WaitUntil([&] { return CursorCol() == col && CursorRow() == row; }, timeout);
}

std::optional<int> PtySession::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Pumping between the checks matters: a program blocked on a full terminal could never finish.
    // No result means a timeout or a failed waitpid.
    while (!exit_status_) {
        if (!Reap(WNOHANG)) return std::nullopt;
        if (exit_status_) break;
        const int left = MillisLeft(deadline, kPollInterval);
        if (left == 0) return std::nullopt;
        Pump(std::chrono::milliseconds(left));
    }
    // Take the rest of the output: the terminal reports end of file once nobody holds it open.
    while (!eof_) {
        const int left = MillisLeft(deadline, kPollInterval);
        // A process the child left behind can hold the terminal open past its exit. The status is
        // known by then and is returned even if the output may be incomplete.
        if (left == 0) break;
        Pump(std::chrono::milliseconds(left));
    }
    return exit_status_;
}

::testing::AssertionResult ScreenHas(PtySession& session, int col, int row, std::string_view text,
                                     std::chrono::milliseconds timeout) {
    if (session.WaitForText(col, row, text, timeout)) return ::testing::AssertionSuccess();
    std::string found = session.Text(col, row, session.cols());
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole string is
    // erased.
    found.erase(found.find_last_not_of(' ') + 1);
    return ::testing::AssertionFailure() << "expected \"" << text << "\" at column " << col
                                         << ", row " << row << "; found \"" << found << "\" there\n"
                                         << session.Dump();
}

::testing::AssertionResult CursorAt(PtySession& session, int col, int row,
                                    std::chrono::milliseconds timeout) {
    // The wait pumps the session, so the position and dump in the message show the screen as it
    // was when time ran out.
    if (session.WaitForCursor(col, row, timeout)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "expected the cursor at column " << col << ", row " << row << "; it is at column "
           << session.CursorCol() << ", row " << session.CursorRow() << "\n"
           << session.Dump();
}

}  // namespace screentest
