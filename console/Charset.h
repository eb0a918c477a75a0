// The character set the terminal types and shows text in, as the locale names it. Names are
// kept in UTF-8: typed text is converted into it, and stored text out of it for the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/CodePages.h"

namespace console {

class Charset {
  public:
    // UTF-8: text passes as it is.
    static Charset Utf8();
    // UTF-8 read from a file or a pipe: there 0x9B and U+009B start no control sequence, as no
    // terminal sent them; the byte stays as it is, U+009B is a C1 control.
    static Charset Utf8File();
    // The set `codeset` names, as nl_langinfo(CODESET) gives it. A single-byte set is read
    // through iconv into a code page, once; a multi-byte set (EUC-JP, Shift_JIS, GB18030, Big5)
    // is converted through iconv character by character; ASCII, and a set iconv has no
    // converter for, is taken as UTF-8 is typed and shown with "?" for every character beyond
    // ASCII, as a terminal of unknown set can still show that.
    static Charset Named(std::string_view codeset);
    // The set of the locale that setlocale(LC_CTYPE, "") takes from LC_ALL, LC_CTYPE and LANG.
    static Charset FromEnvironment();

    // Typed text is UTF-8, each character one or more bytes: false in a single-byte set, where
    // each byte is one character, and in a multi-byte set, whose characters ReadTyped finds.
    bool typed_utf8() const { return kind_ == Kind::kUtf8 || kind_ == Kind::kAsciiOnly; }
    // A multi-byte set other than UTF-8: a byte of 0x80 and up starts a character of one to
    // four bytes, which ReadTyped tells.
    bool multi_byte() const { return kind_ == Kind::kMultiByte; }
    // Stored text is shown as it is.
    bool shows_utf8() const { return kind_ == Kind::kUtf8; }
    // The byte 0x9B, and U+009B in UTF-8, is the 8-bit CSI: true wherever it is no character of
    // the set (UTF-8, where it continues a character; ASCII; the ISO 8859 sets, where it is the
    // C1 control), false in the sets that give it a character of their own (Windows-1251's "›",
    // KOI8-R's "⌡"), whose terminals send no 8-bit controls, in the multi-byte sets, where it
    // may start a character, and in Utf8File.
    bool csi_byte() const;

    // What the bytes typed so far of one character are in a multi-byte set.
    enum class Typed : std::uint8_t {
        kCharacter,   // one whole character, appended in UTF-8
        kIncomplete,  // the start of one: more bytes are to come
        kNone,        // no character of the set
    };
    // Reads `typed`, bytes of 0x80 and up and what follows them, through the set's conversion
    // into UTF-8, appended to `out` when they make a character.
    Typed ReadTyped(std::string& out, std::string_view typed) const;
    // Appends `typed`, one typed character (or bytes that make none), as UTF-8; false, appending
    // nothing, for bytes the set has no character for. In UTF-8 the bytes pass as they are.
    bool AppendTyped(std::string& out, std::string_view typed) const;
    // Puts `text` from `from` on, well-formed UTF-8 as TerminalSafe makes it, into the set,
    // composed first (NFC) so that a letter and its accent find the set's one character; "?"
    // stands for each character the set lacks.
    void Show(std::string& text, std::size_t from) const;
    // The columns `shown`, text as Show gives it, takes on the terminal: in a single-byte set
    // one for each byte; in a multi-byte set, bytes that are no text of it count one each.
    std::size_t Columns(std::string_view shown) const;

  private:
    enum class Kind : std::uint8_t { kUtf8, kSingleByte, kMultiByte, kAsciiOnly };

    Kind kind_ = Kind::kUtf8;
    bool eight_bit_csi_ = true;  // 0x9B may be the 8-bit CSI
    CodePage code_page_;         // a single-byte set's characters
    // A multi-byte set's conversions, into UTF-8 and out of it (iconv descriptors).
    std::shared_ptr<void> to_utf8_;
    std::shared_ptr<void> from_utf8_;
};

// The terminal's set: Charset::FromEnvironment(), found once.
const Charset& TerminalCharset();

}  // namespace console
