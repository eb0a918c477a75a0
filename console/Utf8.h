// UTF-8 and what Unicode says of its characters: one decoder, and on top of it the classes,
// the columns text takes, text cut to a column, and the key names are sorted by. The Unicode
// data comes from libutf8proc.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// The length in bytes that a UTF-8 lead byte announces (1 to 4), or 0 for a byte that starts
// no character: a continuation byte, C0, C1 or F5 to FF.
std::size_t Utf8LeadLength(unsigned char lead);
// True for 0x80 to 0xBF, the bytes that continue a UTF-8 character.
bool IsUtf8Continuation(unsigned char byte);

// The number of bytes of the well-formed UTF-8 character at text[0] (no overlong form, no
// surrogate, nothing past U+10FFFF), or 0 when none starts there.
std::size_t Utf8SequenceLength(const unsigned char* text, std::size_t available);

// One step through text: the character at a position, or a stray byte.
struct Utf8Char {
    char32_t code = 0;       // the code point; the byte's value for a stray byte
    std::size_t length = 1;  // bytes taken
    bool stray = false;      // no well-formed character starts here; one byte is taken
};
Utf8Char DecodeUtf8At(std::string_view text, std::size_t at);

bool IsValidUtf8(std::string_view text);
// Appends `code`, a code point of at most U+10FFFF that is no surrogate, as UTF-8.
void AppendUtf8(std::string& out, char32_t code);

// True for the characters that would steer the terminal or the text around them instead of
// showing: the controls (general category Cc), Unicode's format characters (Cf: bidi controls,
// zero-width characters, the byte order mark, tag characters ...) and the line and paragraph
// separators (Zl, Zp).
bool IsControlOrFormat(char32_t code);
// Tab and the space separators (Zs: space, no-break space, ideographic space ...).
bool IsUnicodeBlank(char32_t code);
// True for a character that leaves a mark of its own on paper: not a blank, a control or
// format character, a combining mark, nor one that Unicode says to show as nothing (default
// ignorable, such as U+3164 HANGUL FILLER).
bool IsVisible(char32_t code);

// `text` without the blanks IsUnicodeBlank names at either end; a stray byte is no blank.
std::string_view TrimUnicodeBlanks(std::string_view text);

// The columns one code point takes, as a terminal that counts each code point advances: East
// Asian wide and fullwidth characters 2, combining marks and default ignorables 0, spacing
// marks 1, Hangul's medial vowels and final consonants 0 so that a decomposed syllable takes
// the two of its leading consonant.
std::size_t CodePointWidth(char32_t code);

// The columns `utf8` takes: the sum of its code points' widths. Meant for text that
// TerminalSafe has made safe; a byte that starts no UTF-8 character counts as one column.
std::size_t DisplayWidth(std::string_view utf8);

// The longest start of `utf8` that is made of whole grapheme clusters (a character with its
// combining marks, a whole emoji sequence or flag) and takes at most `columns`.
std::string CutToWidth(std::string_view utf8, std::size_t columns);

// Where each grapheme cluster of `utf8` begins, in order, and last the text's end: the places a
// cursor can stand. A byte that starts no UTF-8 character is a cluster of its own.
std::vector<std::size_t> ClusterBoundaries(std::string_view utf8);

// What names are ordered by: the text case folded and with its marks set aside, so that "Émile"
// sorts as "emile". `utf8` must be valid UTF-8; other text is its own key.
std::string SortKey(std::string_view utf8);

}  // namespace console
