// Words and integers read from typed lines, with the sticky failure a failed read leaves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/Decode.h"

namespace console {

// Where input bytes come from: the terminal in the program, a string in tests.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // The next byte (0 to 255), waiting for it if need be; -1 at end of input.
    virtual int ReadByte() = 0;
};

enum class ReadStatus {
    kOk,          // the target holds what was read
    kFailed,      // no number was there, or an earlier read failed
    kEndOfInput,  // input ended before anything could be read
};

// A word read as a name: at most WordScanner::kMaxLength bytes and the terminating NUL.
inline constexpr std::size_t kWordBufferSize = WordScanner::kMaxLength + 1;
using NameBuffer = std::array<char, kWordBufferSize>;

class LineInput {
  public:
    explicit LineInput(ByteSource& source) : source_(source) {}

    // Skips blanks, then reads a word of at most 63 bytes into `word`, NUL-terminated; the rest
    // of a longer word is dropped. Fails (word empty) at end of input or in the failed state.
    ReadStatus ReadWord(NameBuffer& word);
    // Skips blanks, then reads an integer; the byte that ends it stays unread. On failure the
    // target is unchanged and the input stays failed until ClearError.
    ReadStatus ReadInteger(int16_t& value);

    bool failed() const { return failed_; }
    bool at_end() const { return at_end_; }  // then no byte is held either
    // Leaves the failed state; end of input still lasts, so reads after it fail again.
    void ClearError() { failed_ = false; }
    // Drops what is left of the current line, up to and including its line end, without
    // waiting for a new line.
    void DiscardLine();

  private:
    int Peek();
    void Consume();
    // Skips blanks; false at end of input, which puts the input in the failed state.
    bool SkipBlanks();

    ByteSource& source_;         // the typed bytes
    int lookahead_ = -1;         // a byte fetched but not taken, or -1
    bool at_end_ = false;        // the source has reported end of input
    bool failed_ = false;        // a read failed and nothing cleared it
    bool at_line_start_ = true;  // the last byte taken was a line end (or none was taken)
};

}  // namespace console
