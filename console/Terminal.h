// The one owner of the terminal's modes and of the descriptors the program reads.
#pragma once

#include <cstdint>

namespace console {

class Terminal {
  public:
    static Terminal& Instance();

    // Saves the keyboard's modes once (when standard input is a terminal), installs the
    // handlers that put them back when a signal ends or stops the program, and reads the
    // screen's size (80 x 25 when standard output is no terminal). Safe to call again.
    void Open();
    // Puts the saved modes back. Safe to call any number of times.
    void Restore();

    // The next byte of standard input as the line discipline hands it over; -1 at end of input
    // or on a read error.
    int ReadByte();
    // One key without echo and without Enter; the bytes of an escape sequence or UTF-8
    // character make one key. Returns the key's first byte, or -1 at end of input.
    int ReadKey();

    int16_t rows() const { return rows_; }
    int16_t columns() const { return columns_; }

  private:
    Terminal() = default;
    int ReadKeyFromTerminal();

    bool opened_ = false;       // Open has run
    bool is_terminal_ = false;  // standard input is a terminal whose modes we saved
    int16_t rows_ = 25;         // screen rows
    int16_t columns_ = 80;      // screen columns
};

}  // namespace console
