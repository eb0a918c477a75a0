// Plain decoders for what the keyboard sends: numbers, words and keys. They are fed one byte at
// a time and never touch a descriptor, so they can be tested from tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/Charset.h"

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
    uint32_t base_ = 10;           // decimal, unless "0" or "0x" made it 8 or 16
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

// What one key is to the line editor and the key waits.
enum class KeyKind : std::uint8_t {
    kText,     // a character: printable text, a blank, or Alt and a character
    kControl,  // a C0 control or DEL: Enter, Tab, Backspace, Ctrl and a letter ...
    kLeft,     // the editing keys
    kRight,
    kHome,
    kEnd,
    kDelete,
    kOtherKey,  // a key the line has no use for: Up, Down, a function key, a lone Escape ...
    kNotAKey,   // what a terminal sends by itself: paste markers, focus and mouse reports,
                // control strings (replies to queries)
};

struct KeyEvent {
    KeyKind kind;
    std::string text;  // kText: the character as UTF-8; kControl: the control byte
};

// One pass over what the keyboard sends: fed its bytes, and told when the wait for the next
// byte of a key ran out, it gives one key event for each key. A key is a plain byte; a control
// sequence (CSI, that is ESC [ or the 8-bit CSI, then parameter bytes 0x30 to 0x3F,
// intermediate bytes 0x20 to 0x2F and one final byte 0x40 to 0x7E, as ECMA-48 has it); an X10
// mouse report (CSI M and three bytes of 0x20 and up); SS3 (ESC O and one byte); the Linux
// console's function keys (ESC [ [ and one byte); a control string (OSC, DCS, SOS, PM or APC:
// ESC and one of ] P X ^ _) up to its BEL or ST (ESC \); ESC and one byte; ESC followed by a
// whole key of these, or by a character, as one Alt key; or a character: UTF-8, one byte in a
// single-byte character set, or what the set's conversion reads as one in a multi-byte set.
// A blank right after ESC, or a byte that cannot go on a sequence (a control byte, or one of
// 0x7F and up), ends the key before it: Escape then Enter is two keys. A control string also
// ends before a control byte other than BEL and ESC, and after an ESC that does not start its
// ST. The 8-bit CSI is the byte 0x9B where the character set has no character of its own there
// (Charset::csi_byte), and U+009B in UTF-8.
//
// The key's event: kText with its UTF-8 text (Alt and a character gives the character; in a set
// that is not UTF-8 the text is converted to UTF-8), kControl with the one control byte (C0 or
// DEL), the editing keys in their common forms (CSI D/C/H/F, CSI 1~/4~/7~/8~/3~, SS3 D/C/H/F),
// the keypad's keys in application mode as their characters (SS3 p to y the digits, SS3 M
// Enter, SS3 k m j o n l the + - * / . ,), kOtherKey for other keys and sequences cut short,
// kNotAKey for what a key wait passes over. ESC O that the wait ends is Alt and O. A control
// string without its BEL or ST was typed, not sent: Alt and its introducer then the rest, which
// is text when it is all text; but one that ran past kMaxLength is passed over to its end,
// whatever its length, and is never text.
class KeyDecoder {
  public:
    // The most bytes of a key: a sequence that runs on ends there, and the bytes of a control
    // string beyond it are passed over unkept. Replies to a terminal query are far shorter (a
    // colour report is some 25 bytes); the bound keeps a flood of bytes after an Escape from
    // being held whole, and from swallowing a line longer than a terminal's 4,096-byte line.
    static constexpr std::size_t kMaxLength = 4096;

    // Characters as `charset` types them: the terminal's, unless told.
    explicit KeyDecoder(const Charset& charset = TerminalCharset());

    // Feeds the next byte; true when the bytes so far make one whole key, whose event Event()
    // then gives. When EndedBefore(), the byte was no part of it: feed it again, as the first
    // of the next key.
    bool Feed(int byte);
    // The wait for the next byte ran out, or input ended: the bytes fed make the key they make
    // so far. True when some were fed, Event() then giving the key.
    bool WaitEnded();
    // Bytes of a key are held, and the next may come within the sequence wait.
    bool Waiting() const { return state_ != State::kStart && state_ != State::kDone; }

    // The last whole key's event.
    const KeyEvent& Event() const { return event_; }
    // Its first byte (27 for an escape sequence, the 8-bit CSI's too).
    int Key() const { return first_; }
    // The bytes of the key as they came (the first kMaxLength of them).
    const std::string& Bytes() const { return bytes_; }
    // True when the key ended before the byte last fed, which then starts the next key.
    bool EndedBefore() const { return ended_before_; }

  private:
    enum class State : std::uint8_t {
        kStart,
        kEscape,           // ESC
        kAltEscape,        // ESC ESC: Alt and a sequence to come
        kCsiStart,         // CSI
        kCsiParameters,    // CSI and parameter bytes
        kCsiIntermediate,  // ... and intermediate bytes
        kMouse,            // CSI M: the report's three bytes to come
        kLinuxConsole,     // ESC [ [
        kSs3,              // ESC O
        kString,           // a control string
        kStringEscape,     // ... and an ESC in it
        kUtf8,             // a UTF-8 character's continuation bytes to come
        kMultiByte,        // a character of a multi-byte set, more bytes to come
        kDone,
    };
    // How the key came to its end.
    enum class End : std::uint8_t {
        kWhole,   // its last byte came
        kBefore,  // a byte that cannot go on it came
        kWaited,  // the wait ran out, or input ended
        kBound,   // it reached kMaxLength
    };
    // Ends the key before `byte` when it cannot go on a sequence; true when it did.
    bool EndBeforeUnless(bool fits);
    // Takes `byte` into the key; true when the key is whole (or ended before it).
    bool Step(int byte);
    // The key's event, from the state it ended in.
    void Finish(End end);
    // A fresh key begins with the next byte.
    void Reset();

    Charset charset_;                 // the set characters are typed in
    State state_ = State::kStart;     // where in a key we are
    State ended_in_ = State::kStart;  // the state the key ended in
    int first_ = -1;                  // the key's first byte
    int lead_ = -1;                   // the lead byte of the UTF-8 character being read
    int continuation_ = 0;            // UTF-8 continuation bytes still to come, or mouse bytes
    bool alt_ = false;                // the key came after an ESC of its own: Alt and the key
    std::size_t body_ = 0;       // where in bytes_ a sequence's body (after CSI, SS3, ESC) begins
    std::size_t character_ = 0;  // where in bytes_ the character being read begins
    std::size_t length_ = 0;     // bytes fed
    bool ended_before_ = false;  // the last byte fed was not part of the key
    std::string bytes_;          // the key's bytes, as far as kept
    KeyEvent event_{KeyKind::kNotAKey, {}};  // the last whole key's
};

// Gives the event of one whole key's bytes, as a KeyDecoder fed them and then the wait's end
// reads them. Characters are read in the terminal's set unless told.
KeyEvent ClassifyKey(std::string_view key);
KeyEvent ClassifyKey(std::string_view key, const Charset& charset);

// True for the markers a terminal in bracketed-paste mode puts around pasted text, ESC [ 200 ~
// and ESC [ 201 ~: they are no keys, and the text between them is read as if typed.
bool IsPasteMarker(std::string_view key);

// What the line reads take of a typed line: its text, its blanks and its line end. Each key is
// found and read with the KeyDecoder: text is kept (in UTF-8), and so are the
// blanks and line ends; a key sequence (arrows, function keys, Home, End, Escape), what is no
// key (paste markers, focus and mouse reports, control strings) and every other control
// character (C0 but the blanks, DEL, C1) are dropped. Bytes that are no UTF-8 pass as they are.
class LineFilter {
  public:
    explicit LineFilter(const Charset& charset = TerminalCharset()) : decoder_(charset) {}

    // Feeds one byte; appends to `out` what of the keys it ends is kept.
    void Feed(int byte, std::string& out);
    // Input ended: a key cut short is kept when it is text, dropped when it is a sequence.
    void Finish(std::string& out);

  private:
    void Ended(std::string& out);

    KeyDecoder decoder_;  // the key being read
};

}  // namespace console
