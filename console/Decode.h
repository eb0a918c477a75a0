// Plain decoders for what the keyboard sends: numbers, words and keys. They are fed one byte at
// a time and never touch a descriptor, so they can be tested from tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace console {

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool IsBlank(int byte);

// An integer as typed: an optional sign, then "0x"/"0X" and hex digits, "0" and octal digits, or
// decimal digits. The value is formed in 32 bits; its low 16 bits are the result.
class IntegerScanner {
  public:
    // Takes `byte` when it continues the number; false leaves it unread and ends the number.
    bool Accept(int byte);
    // The number, or nullopt when no digit was read (also after a sign or "0x").
    std::optional<int16_t> Value() const;

  private:
    enum class State { kStart, kSign, kZero, kHexPrefix, kDigits, kDone };
    State state_ = State::kStart;  // what has been read so far
    bool negative_ = false;        // a '-' came first
    bool has_digit_ = false;       // at least one digit of the number's base was read
    uint32_t base_ = 10;           // 8, 10 or 16 once known
    uint32_t value_ = 0;           // the digits' value, wrapping in 32 bits
};

// A word: the bytes up to the next blank. At most 63 bytes are kept, cut before a UTF-8
// character that would not fit whole; the rest of a longer word is taken and dropped.
class WordScanner {
  public:
    static constexpr std::size_t kMaxLength = 63;

    // Takes `byte` when it is part of the word; a blank or end of input (-1) ends it unread.
    bool Accept(int byte);
    // The kept bytes.
    std::string Word() const;

  private:
    static constexpr std::size_t kKeep =
        kMaxLength + 3;                // room to see a character that straddles the cut
    std::array<char, kKeep> bytes_{};  // the first bytes of the word
    std::size_t length_ = 0;           // how many of bytes_ are used
};

// Groups the bytes of one key press: a plain byte, an escape sequence (ESC [ ... final, ESC O x,
// ESC x) or a UTF-8 character.
class KeyDecoder {
  public:
    // Feeds the next byte; true when the bytes so far make one whole key.
    bool Feed(int byte);
    // The key's code: its first byte (27 for an escape sequence).
    int Key() const { return first_; }

  private:
    enum class State { kStart, kEscape, kCsi, kSs3, kUtf8, kDone };
    State state_ = State::kStart;  // where in a key we are
    int first_ = -1;               // the key's first byte
    int continuation_ = 0;         // UTF-8 continuation bytes still to come
};

}  // namespace console
