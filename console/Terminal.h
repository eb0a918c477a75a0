// The one owner of the terminal's modes and of the descriptors the program reads.
#pragma once

#include <cstdint>
#include <string>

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

    // Appends the next line of standard input to `line`, its line end included (a line of more
    // than 4096 bytes comes in parts). A terminal in line mode hands over one line per read; any
    // other input is read byte by byte up to the line end, so nothing of the next line is
    // taken. False at end of input or on a read error.
    bool ReadLine(std::string& line);
    // One key without echo and without Enter; the bytes of an escape sequence or UTF-8
    // character make one key. Returns the key's first byte, or -1 at end of input. Input that
    // is no terminal gives one line per key: its first byte is the key, an empty line is Enter
    // ('\n'), and the rest of the line is dropped.
    int ReadKey();

    int16_t rows() const { return rows_; }
    int16_t columns() const { return columns_; }

  private:
    Terminal() = default;
    int ReadKeyFromTerminal();
    int ReadKeyFromLine();

    bool opened_ = false;       // Open has run
    bool is_terminal_ = false;  // standard input is a terminal whose modes we saved
    bool line_mode_ = false;    // ... and it hands over whole lines (canonical mode)
    int16_t rows_ = 25;         // screen rows
    int16_t columns_ = 80;      // screen columns
};

}  // namespace console
