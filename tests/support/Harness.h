// Runs a program on a pseudo-terminal and keeps the screen it draws, rendered by libvterm, so
// tests can check what a user would see.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/UniqueFd.h"

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace screentest {

struct LaunchOptions {
    std::vector<std::string> args;                         // argv[1..]
    std::vector<std::pair<std::string, std::string>> env;  // set in the child's environment
    bool stdin_is_pty = true;  // only true is supported; false makes Launch fail
    int cols = 80;
    int rows = 25;
    bool utf8 = true;  // false: an 8-bit terminal, where 0x80 to 0x9F are C1 controls (0x9B CSI)
    // With utf8 false: the 8-bit terminal shows ISO-8859-1, each byte from 0xA0 on its Latin-1
    // character (libvterm's own 8-bit mode keeps 7 bits of them).
    bool latin1 = false;
};

// A program on its own pseudo-terminal, with the screen it has drawn so far.
//
// Wide characters: every cell position counts, but a double-width character is reported once, at
// its first cell; the cell it spills into contributes nothing. So Row() of "日x" gives "日x"
// followed by cols - 3 spaces, Text() starting on the spill-over cell starts with the next
// character, and a wide character whose first cell is the last one asked for is given whole.
class PtySession {
  public:
    // Starts `program` on a new pseudo-terminal of cols x rows (window size set before exec, the
    // terminal modes left at the kernel's defaults), as session leader with the pty as its
    // controlling terminal. A program name without '/' is looked up along the child's PATH. The
    // child's environment is built fresh: PATH, TERM=xterm-256color, LANG=C.UTF-8, ASAN_OPTIONS,
    // UBSAN_OPTIONS and LSAN_OPTIONS copied from this process when set, then every pair of
    // options.env (a pair replaces an earlier variable of the same name). If exec fails the child
    // writes why to the terminal and exits 127. On failure returns nullptr and sets *error.
    static std::unique_ptr<PtySession> Launch(const std::string& program,
                                              const LaunchOptions& options, std::string* error);
    ~PtySession();  // SIGKILLs the child's process group and reaps the child if not yet reaped

    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;
    PtySession(PtySession&&) = delete;
    PtySession& operator=(PtySession&&) = delete;

    // Writes all of `bytes` to the terminal, reading the program's output meanwhile so neither
    // side can block the other. False (see LastError) when the write fails or stalls for 10 s.
    bool Send(std::string_view bytes);
    // Gives the terminal a new size, as a user resizing the window does: the program's
    // foreground process group gets SIGWINCH; what the screen holds stays where it is.
    bool Resize(int cols, int rows);
    // Writes `bytes` to the terminal from its program's side, as another program sharing it (a
    // shell, say) would: they are shown as they come, the program sees none of them.
    bool WriteFromProgramSide(std::string_view bytes);
    // Waits up to `wait` for output, then feeds all that is available to the screen.
    void Pump(std::chrono::milliseconds wait);

    std::string Row(int row) const;                        // 1-based; exactly cols cells, UTF-8
    std::string Text(int col, int row, int length) const;  // `length` cells from (col, row)
    int CursorCol() const;                                 // 1-based
    int CursorRow() const;                                 // 1-based
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    // Rows scrolled off the top of the main screen, oldest first, trailing blanks trimmed.
    std::vector<std::string> Scrollback() const { return scrollback_; }
    // Every row numbered under a column ruler, the cursor, the child's state and any error.
    std::string Dump() const;
    const std::string& RawOutput() const { return raw_; }         // every byte the program wrote
    const std::string& LastError() const { return last_error_; }  // last failed call, or empty

    // Pumps and tests `pred` about every 50 ms until it holds or `timeout` passes.
    bool WaitUntil(const std::function<bool()>& pred,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the cells from (col, row) on start with `text`.
    bool WaitForText(int col, int row, std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool WaitForCursor(int col, int row,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the child to end while draining its output; returns the exit status, or 128 +
    // the signal number when a signal ended it, or std::nullopt on timeout or error. Once the
    // child is reaped, its output is read until the terminal reports end of file (or the timeout,
    // if a process it left behind still holds the terminal open).
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    pid_t pid() const { return pid_; }
    int master_fd() const { return master_.get(); }  // tcgetattr on it gives the pty's modes

  private:
    friend struct VTermHooks;
    struct VTermDeleter {
        void operator()(VTerm* vt) const;
    };

    PtySession(int cols, int rows) : cols_(cols), rows_(rows) {}
    bool ReadAvailable();
    bool WriteAll(std::string_view bytes);
    bool FlushReplies();
    bool Reap(int flags);
    void Fail(std::string what);

    int cols_;
    int rows_;
    UniqueFd master_;
    pid_t pid_ = -1;
    std::optional<int> exit_status_;
    bool eof_ = false;
    bool latin1_ = false;  // output is ISO-8859-1, given to libvterm as UTF-8
    std::unique_ptr<VTerm, VTermDeleter> vt_;
    VTermScreen* screen_ = nullptr;  // owned by vt_
    VTermState* state_ = nullptr;    // owned by vt_
    std::vector<std::string> scrollback_;
    std::string raw_;
    std::string replies_;  // terminal answers waiting to be written back to the program
    std::string last_error_;
};

// Waits for `text` at (col, row); on failure the message holds what was expected and the screen.
::testing::AssertionResult ScreenHas(PtySession& session, int col, int row, std::string_view text,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Waits for the cursor at (col, row); on failure the message holds where it is and the screen.
::testing::AssertionResult CursorAt(PtySession& session, int col, int row,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace screentest
