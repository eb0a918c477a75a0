// The one owner of the terminal's modes and of the descriptors the program reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "console/Decode.h"

namespace console {

class Terminal {
  public:
    static Terminal& Instance();

    // Saves the keyboard's modes once (when standard input is a terminal), makes the terminal's
    // reads and writes wait (an earlier program may have left it non-blocking), installs the
    // handlers that put them back when a signal ends or stops the program and the ones that ask
    // for the screen again after a stop or a resize, and reads the screen's size (80 x 25 when
    // standard output is no terminal). Safe to call again.
    void Open();
    // Puts the saved modes, the terminal's blocking flag and the signal mask back. Safe to call
    // any number of times.
    void Restore();
    // Called, while a read waits, after the program was stopped and continued or the window
    // changed its size (read again by then): it sends the screen again.
    void SetRedraw(std::function<void()> redraw) { redraw_ = std::move(redraw); }

    // Appends the next typed line to `line`, its line end included (a line of more than 4096
    // bytes comes in parts), as LineFilter keeps it: key sequences and other control characters
    // are dropped. A terminal in line mode hands over what its line discipline has; any other
    // input is read byte by byte up to the line end, so nothing of the next line is taken.
    // Bytes read but not yet taken wait for the next line or key. False at end of input or on a
    // read error.
    bool ReadLine(std::string& line);
    // One key without echo and without Enter, taken from what was read before it, else from the
    // terminal; the bytes of a key sequence or UTF-8 character make one key, and what is no key
    // (ClassifyKey's kNotAKey: paste markers, focus and mouse reports, control strings) is
    // passed over. Returns the key's first byte, or -1 at end of input. Input that is no
    // terminal gives one line per key: its first byte is the key, an empty line is Enter
    // ('\n'), and the rest of the line is dropped.
    int ReadKey();

    // The terminal shows the typed lines as they are typed (line mode with echo).
    bool echoes() const { return echoes_; }
    int16_t rows() const { return rows_; }
    int16_t columns() const { return columns_; }

  private:
    Terminal() = default;
    void ReadSize();
    int ReadKeyFromTerminal();
    int ReadKeyFromLine();
    // The next byte read but not yet taken; else waits up to `wait_ms` (no limit when -1) and
    // reads more, after the key modes are set when `key_modes` asks for them. -1 at end of
    // input, on a read error, or when the time ran out.
    int TakeByte(int wait_ms, bool key_modes);
    // Reads what is there, at most `most` bytes, into pending_; false at end of input, on a read
    // error, or when nothing came within `wait_ms`.
    bool Fill(std::size_t most, int wait_ms);
    // Waits until standard input can be read; meanwhile sends the screen again when asked to.
    // False when `wait_ms` (no limit when -1) passed first.
    bool WaitForInput(int wait_ms);
    // Drops the bytes already taken.
    void Compact();

    bool opened_ = false;           // Open has run
    bool is_terminal_ = false;      // standard input is a terminal whose modes we saved
    bool line_mode_ = false;        // ... and it hands over whole lines (canonical mode)
    bool echoes_ = false;           // ... and shows them as they are typed
    bool in_key_modes_ = false;     // a key read has set the key modes
    int16_t rows_ = 25;             // screen rows
    int16_t columns_ = 80;          // screen columns
    std::string pending_;           // bytes read from standard input
    std::size_t next_ = 0;          // the first of them not yet taken
    LineFilter filter_;             // what of them the line reads keep
    std::function<void()> redraw_;  // sends the screen again
};

}  // namespace console
