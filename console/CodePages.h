// Single-byte code pages: each byte below 128 is ASCII, each from 128 on one character or none.
// Code page 437, which legacy data files hold names in; Windows-1252, which spreadsheets save CSV
// in on many systems; and the terminal's own set when it is one of these (Charset).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace console {

class CodePage {
  public:
    // Stands for a byte the code page gives no character.
    static constexpr char32_t kNoCharacter = 0xFFFFFFFF;

    // A page that gives no byte from 128 on a character.
    CodePage() : high_() { high_.fill(kNoCharacter); }
    explicit constexpr CodePage(const std::array<char32_t, 128>& high) : high_(high) {}

    // The character of `byte`, 128 to 255, or kNoCharacter.
    char32_t Character(unsigned char byte) const { return high_[byte - 0x80U]; }
    void SetCharacter(unsigned char byte, char32_t code) { high_[byte - 0x80U] = code; }
    // The byte from 128 on that stands for `code`, a character beyond ASCII, or nullopt when the
    // page has none for it.
    std::optional<unsigned char> ByteOf(char32_t code) const;

    // Appends `bytes` as UTF-8; false, appending nothing, when a byte has no character.
    bool AppendUtf8(std::string& out, std::string_view bytes) const;
    // `utf8` in the code page, or nullopt when one of its characters has no byte there (a byte
    // that is no UTF-8 has none). ASCII stays as it is.
    std::optional<std::string> FromUtf8(std::string_view utf8) const;
    // Puts well-formed UTF-8 `text` from `from` on into the code page, "?" for each character it
    // lacks (a C1 control among them, which would find a control byte of the page).
    void Show(std::string& text, std::size_t from) const;

  private:
    std::array<char32_t, 128> high_;  // the character of each byte from 128 on
};

// Code page 437: how a name that is not UTF-8 is read.
const CodePage& CodePage437();
// Windows-1252. The five bytes the code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// are the C1 controls of the same number, as web browsers read them.
const CodePage& Windows1252();

// The character that byte 128 to 255 stands for in code page 437.
inline char32_t CodePage437Character(unsigned char byte) {
    return CodePage437().Character(byte);
}
// `utf8` in code page 437, or nullopt when one of its characters has no byte there.
inline std::optional<std::string> ToCodePage437(std::string_view utf8) {
    return CodePage437().FromUtf8(utf8);
}
// Windows-1252 text as UTF-8.
inline std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size() + bytes.size() / 2);
    (void)Windows1252().AppendUtf8(utf8, bytes);  // every byte has its character
    return utf8;
}

}  // namespace console
