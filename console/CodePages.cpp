/*
 * Converts text between UTF-8 and sets where one byte is one character, through a table that gives
 * bytes 0x80 to 0xFF their code points; bytes below 0x80 pass as ASCII without a lookup. Reading a
 * byte indexes the table, while writing a character searches it. The two conversions that report
 * failure give all of the text or nothing, whereas the one for display puts "?" for what it cannot
 * write. Two ready tables are shared as constants.
 */
#include "console/CodePages.h"

#include <algorithm>

#include "console/Utf8.h"

namespace console {

namespace {

// Code page 437, bytes 128 to 255, as Unicode code points.
constexpr std::array<char32_t, 128> kCodePage437 = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç',      U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä',
    U'Å', U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û',      U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥',
    U'₧', U'ƒ', U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ',      U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼',
    U'¡', U'«', U'»', U'░', U'▒', U'▓', U'│', U'┤',      U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗',
    U'╝', U'╜', U'╛', U'┐', U'└', U'┴', U'┬', U'├',      U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩',
    U'╦', U'╠', U'═', U'╬', U'╧', U'╨', U'╤', U'╥',      U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘',
    U'┌', U'█', U'▄', U'▌', U'▐', U'▀', U'α', U'ß',      U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ',
    U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩', U'≡',      U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈',
    U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// Windows-1252: bytes 128 to 159 as listed; from 160 on it is Latin-1, each byte its own code
// point.
constexpr std::array<char32_t, 128> Windows1252Table() {
    constexpr std::array<char32_t, 32> kLow = {
        U'\u20AC', U'\u0081', U'\u201A', U'\u0192', U'\u201E', U'\u2026', U'\u2020', U'\u2021',
        U'\u02C6', U'\u2030', U'\u0160', U'\u2039', U'\u0152', U'\u008D', U'\u017D', U'\u008F',
        U'\u0090', U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',
        U'\u02DC', U'\u2122', U'\u0161', U'\u203A', U'\u0153', U'\u009D', U'\u017E', U'\u0178',
    };
    std::array<char32_t, 128> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Index 0 (byte 0x80) takes U+20AC from the list; index 32 (byte 0xA0) is past it and
        // becomes 0x80 + 32 = U+00A0.
        table[i] = i < kLow.size() ? kLow[i] : static_cast<char32_t>(0x80 + i);
    }
    return table;
}

}  // namespace

// A linear search whose position gives the byte: in code page 437 "é" is at index 2, so 0x82. If
// two bytes share a character, the lower one is found.
std::optional<unsigned char> CodePage::ByteOf(char32_t code) const {
    const auto* found = std::find(high_.begin(), high_.end(), code);
    if (found == high_.end()) return std::nullopt;
    return static_cast<unsigned char>(0x80 + (found - high_.begin()));
}

bool CodePage::AppendUtf8(std::string& out, std::string_view bytes) const {
    const std::size_t start = out.size();
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            out += byte;
            continue;
        }
        const char32_t code = Character(value);
        if (code == kNoCharacter) {
            // Drops what this call had appended, so that on failure the caller's earlier text
            // stays as it was.
            out.resize(start);
            return false;
        }
        // Qualified because the member of the same name hides the free function.
        console::AppendUtf8(out, code);
    }
    return true;
}

std::optional<std::string> CodePage::FromUtf8(std::string_view utf8) const {
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char c = DecodeUtf8At(utf8, i);
        // Stepped before the branches, so that the continue below cannot stay on the same
        // character.
        i += c.length;
        if (c.stray) return std::nullopt;
        if (c.code < 0x80) {
            bytes += static_cast<char>(c.code);
            continue;
        }
        const std::optional<unsigned char> byte = ByteOf(c.code);
        if (!byte) return std::nullopt;
        bytes += static_cast<char>(*byte);
    }
    return bytes;
}

void CodePage::Show(std::string& text, std::size_t from) const {
    // Copied first, since the text is cut at this point and rebuilt in place.
    const std::string tail = text.substr(from);
    text.resize(from);
    for (std::size_t i = 0; i < tail.size();) {
        const Utf8Char c = DecodeUtf8At(tail, i);
        i += c.length;
        if (!c.stray && c.code < 0x80) {
            text += static_cast<char>(c.code);
            continue;
        }
        // Codes 0x80 to 0x9F are not looked up, even where the table has them, as Windows-1252 has
        // U+0081: a C1 control comes out as "?".
        const std::optional<unsigned char> byte =
            !c.stray && c.code >= 0xA0 ? ByteOf(c.code) : std::nullopt;
        text += byte ? static_cast<char>(*byte) : '?';
    }
}

const CodePage& CodePage437() {
    static constexpr CodePage kPage(kCodePage437);
    return kPage;
}

const CodePage& Windows1252() {
    static constexpr CodePage kPage(Windows1252Table());
    return kPage;
}

}  // namespace console
