// The one owner of the terminal's modes and of the descriptors the program reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "console/Decode.h"

namespace console {

class Terminal {
  public:
    static Terminal& Instance();

    // Saves the keyboard's modes once (when standard input is a terminal) and sets the program's
    // own: keys come byte by byte, without the terminal's echo, its signal keys kept (Ctrl-C,
    // Ctrl-Z, Ctrl-\). Makes the terminal's reads and writes wait (an earlier program may have
    // left it non-blocking), installs the handlers that put the modes back when a signal ends or
    // stops the program and the ones that ask for the screen again after a stop or a resize,
    // and reads the screen's size (80 x 25 when standard output is no terminal). Safe to call
    // again.
    void Open();
    // Puts the saved modes, the terminal's blocking flag and the signal mask back; when standard
    // input is a regular file, puts its offset back to the first byte not taken, for whoever
    // reads it next. Safe to call any number of times.
    void Restore();
    // Called, while a read waits, after the program was stopped and continued, the window
    // changed its size (read again by then) or Ctrl-L was pressed at a key wait: it draws the
    // screen again.
    void SetRedraw(std::function<void()> redraw) { redraw_ = std::move(redraw); }

    // Input that is no terminal (a script): appends the next line to `line`, its line end
    // included (a line of more than 4096 bytes comes in parts), as LineFilter keeps it: key
    // sequences and other control characters are dropped, and text stays in its bytes, with no
    // 8-bit control (Charset::Utf8File). A regular file is read in blocks;
    // other input byte by byte up to the line end, so nothing of the next line is taken. Bytes
    // read but not yet taken wait for the next line or key. False at end of input or on a read
    // error.
    bool ReadLine(std::string& line);
    // The terminal: reads the next whole key, which key() then holds. The decoder is fed the
    // bytes, and told when the sequence wait (a tenth of a second of silence, so that a lone
    // Escape is still a key) ran out. False at end of input or on a read error.
    bool ReadWholeKey();
    // The key ReadWholeKey read: its event and its bytes.
    const KeyDecoder& key() const { return keys_; }
    // True when bytes are read that no key has taken yet, so a key can be had without waiting.
    bool HasTypedAhead() const { return next_ < pending_.size(); }
    // One key without echo and without Enter, taken from what was read before it, else from the
    // terminal; the bytes of a key sequence or UTF-8 character make one key, and what is no key
    // (the KeyDecoder's kNotAKey: paste markers, focus and mouse reports, control strings) is
    // passed over; Ctrl-L draws the screen again. A line end typed ahead right behind the key
    // goes with it, as Enter does after a key in a script. Returns the key's first byte, or -1
    // at end of input. Input that is no terminal gives one line per key: its first byte is the
    // key, an empty line is Enter ('\n'), and the rest of the line is dropped.
    int ReadKey();

    // Standard input is a terminal, whose lines the program edits itself.
    bool is_terminal() const { return is_terminal_; }
    // The editing characters the terminal's saved modes name, -1 for one switched off.
    int erase_key() const;
    int kill_key() const;
    int word_erase_key() const;
    int end_of_file_key() const;
    int16_t rows() const { return rows_; }
    int16_t columns() const { return columns_; }

  private:
    Terminal() = default;
    void ReadSize();
    void Redraw() {
        if (redraw_) redraw_();
    }
    int ReadKeyFromTerminal();
    int ReadKeyFromLine();
    // How long a read of the terminal may wait for its first byte; nullopt: without a bound.
    using Wait = std::optional<std::chrono::milliseconds>;
    // The next byte read but not yet taken; else waits up to `wait` and reads more. -1 at end of
    // input, on a read error, or when the time ran out.
    int TakeByte(Wait wait = std::nullopt);
    // Reads what is there, at most `most` bytes, into pending_; false at end of input, on a read
    // error, or when nothing came within `wait` (a terminal's: a file or a pipe is read without
    // a bound).
    bool Fill(std::size_t most, Wait wait);
    // Waits until standard input can be read; meanwhile draws the screen again when asked to.
    // False when `wait` passed first.
    bool WaitForInput(Wait wait);
    // Drops the bytes already taken.
    void Compact();

    bool opened_ = false;                     // Open has run
    bool is_terminal_ = false;                // standard input is a terminal whose modes we saved
    bool is_file_ = false;                    // standard input is a regular file, read in blocks
    int16_t rows_ = 25;                       // screen rows
    int16_t columns_ = 80;                    // screen columns
    std::string pending_;                     // bytes read from standard input
    std::size_t next_ = 0;                    // the first of them not yet taken
    LineFilter filter_{Charset::Utf8File()};  // what of them the line reads keep
    KeyDecoder keys_;                         // the terminal's keys, in its character set
    std::function<void()> redraw_;            // draws the screen again
};

}  // namespace console
