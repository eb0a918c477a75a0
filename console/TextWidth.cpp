/*
 * Measures UTF-8 text in screen columns and cuts it to a column limit. Both public functions walk
 * the text from the front, and CharacterAt tells them at each step how many bytes to skip and how
 * many columns to add. It decodes one character and looks its code point up in two constant range
 * tables, so no state is kept between calls.
 */
#include "console/TextWidth.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "console/Decode.h"

namespace console {

namespace {

// Both ends belong to the range. Tables of these must stay in ascending order without overlaps,
// because InRanges searches them by halves.
struct Range {
    char32_t first;
    char32_t last;
};

// Combining marks (general categories Mn and Me) in the scripts names are written in.
constexpr std::array<Range, 26> kCombining = {{
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902},
    {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
    {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0xFE20, 0xFE2F},
}};

// East Asian Wide and Fullwidth characters.
constexpr std::array<Range, 16> kWide = {{
    {0x1100, 0x115F},
    {0x2E80, 0x303E},
    {0x3041, 0x33FF},
    {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},
    {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},
    {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},
    {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF},
    {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
}};

template <std::size_t N>
bool InRanges(const std::array<Range, N>& ranges, char32_t code) {
    // Finds the first range starting past the code, so only the one before it can hold the code.
    // For 0x05BE that is 0x0591 to 0x05BD, which ends too early: false.
    const auto* it = std::upper_bound(ranges.begin(), ranges.end(), code,
                                      [](char32_t c, const Range& r) { return c < r.first; });
    return it != ranges.begin() && code <= std::prev(it)->last;
}

// Expects a length that Utf8SequenceLength has approved, since nothing is checked here.
char32_t CodePoint(const unsigned char* text, std::size_t length) {
    // The mask below would cut ASCII to six bits, turning 0x41 into 0x01.
    if (length == 1) return text[0];
    // Three bytes leave the lead four bits (0x0F): E4 BD A0 gives 4, 0x3D and 0x20, joined as
    // 0x4F60.
    char32_t code = text[0] & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) code = (code << 6U) | (text[i] & 0x3FU);
    return code;
}

// The character at text[0]: its length in bytes and its columns.
struct Character {
    std::size_t bytes;
    std::size_t columns;
};

Character CharacterAt(const unsigned char* text, std::size_t available) {
    const std::size_t length = Utf8SequenceLength(text, available);
    // A malformed or truncated sequence still takes one byte, so the callers' loops always move
    // on.
    if (length == 0) return {1, 1};
    const char32_t code = CodePoint(text, length);
    if (InRanges(kCombining, code)) return {length, 0};
    if (InRanges(kWide, code)) return {length, 2};
    return {length, 1};
}

}  // namespace

std::size_t DisplayWidth(std::string_view utf8) {
    const auto* text = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t columns = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const Character c = CharacterAt(text + i, utf8.size() - i);
        columns += c.columns;
        i += c.bytes;
    }
    return columns;
}

std::string CutToWidth(std::string_view utf8, std::size_t columns) {
    const auto* text = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const Character c = CharacterAt(text + i, utf8.size() - i);
        // A wide character is never split: with a limit of 3, a second one stops the cut at 2
        // columns. Combining marks add 0, so they still follow their base character when the limit
        // is already reached.
        if (used + c.columns > columns) break;
        used += c.columns;
        i += c.bytes;
    }
    return std::string(utf8.substr(0, i));
}

}  // namespace console
