/*
 * Converts between UTF-8 and two single-byte code pages whose bytes below 0x80 are ASCII, so the
 * tables hold only the upper bytes, indexed by byte minus 0x80. The code page 437 table serves
 * both directions: indexed to find a byte's character, searched to find a character's byte.
 */
#include "console/CodePages.h"

#include <algorithm>
#include <array>

#include "console/Utf8.h"

namespace console {

namespace {

// Code page 437, bytes 128 to 255, as Unicode code points: how a name that is not UTF-8 is read.
constexpr std::array<char16_t, 128> kCodePage437 = {
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç',      u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä',
    u'Å', u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û',      u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥',
    u'₧', u'ƒ', u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ',      u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼',
    u'¡', u'«', u'»', u'░', u'▒', u'▓', u'│', u'┤',      u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗',
    u'╝', u'╜', u'╛', u'┐', u'└', u'┴', u'┬', u'├',      u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩',
    u'╦', u'╠', u'═', u'╬', u'╧', u'╨', u'╤', u'╥',      u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘',
    u'┌', u'█', u'▄', u'▌', u'▐', u'▀', u'α', u'ß',      u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ',
    u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩', u'≡',      u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈',
    u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};

// Windows-1252, bytes 128 to 159; from 160 on it is Latin-1, each byte its own code point.
constexpr std::array<char16_t, 32> kWindows1252 = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

}  // namespace

// The byte must be 0x80 or more, as a lower one would index outside the table. 0x82 reads entry 2,
// "é".
char32_t CodePage437Character(unsigned char byte) {
    return kCodePage437[static_cast<std::size_t>(byte - 0x80)];
}

// All or nothing: one stray byte or one character outside the page gives nullopt, while empty text
// gives an empty string. Nothing is composed first, so "e" followed by U+0301 is refused although
// "é" has a byte.
std::optional<std::string> ToCodePage437(std::string_view utf8) {
    std::string bytes;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const Utf8Char c = DecodeUtf8At(utf8, i);
        i += c.length;
        if (c.stray) return std::nullopt;
        if (c.code < 0x80) {
            bytes += static_cast<char>(c.code);
            continue;
        }
        const auto* found = std::find(kCodePage437.begin(), kCodePage437.end(), c.code);
        if (found == kCodePage437.end()) return std::nullopt;
        // The position in the table gives the byte back: "é" is found at 2 and becomes 0x82.
        bytes += static_cast<char>(0x80 + (found - kCodePage437.begin()));
    }
    return bytes;
}

// Every byte converts, so there is no failure to report. The five bytes Windows-1252 leaves
// unassigned, such as 0x81, come out as the C1 controls of the same number, so the result can hold
// control characters.
std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string utf8;
    // Only a first guess at the size: 0x80 becomes U+20AC, three bytes, and the string grows when
    // needed.
    utf8.reserve(bytes.size() + bytes.size() / 2);
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            utf8 += byte;
        } else if (value < 0xA0) {
            AppendUtf8(utf8, kWindows1252[value - 0x80U]);
        } else {
            AppendUtf8(utf8, value);
        }
    }
    return utf8;
}

}  // namespace console
