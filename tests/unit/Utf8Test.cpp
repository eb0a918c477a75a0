// Columns that text takes, and text cut to a column, from a table.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/Utf8.h"

namespace {

struct WidthCase {
    std::string_view text;
    std::size_t width;    // DisplayWidth(text)
    std::size_t columns;  // cut to this many
    std::string_view cut;
};

constexpr WidthCase kTestCase[] = {
    {"", 0, 5, ""},
    {"abc", 3, 2, "ab"},
    {"abc", 3, 3, "abc"},
    {"Jos\xC3\xA9", 4, 4, "Jos\xC3\xA9"},  // é is one character
    {"e\xCC\x81x", 2, 1, "e\xCC\x81"},     // a combining mark stays on
    {"\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D", 6, 5, "\xE6\x9D\x8E\xE5\xB0\x8F"},  // 李小龍
    {"a\xE6\x9D\x8E", 3, 2, "a"},                        // a wide character never half fits
    {"\xEF\xBC\xA1", 2, 1, ""},                          // fullwidth A
    {"\xF0\x9F\x98\x80!", 3, 2, "\xF0\x9F\x98\x80"},     // an emoji takes two
    {"\xE2\x96\x91x", 2, 1, "\xE2\x96\x91"},             // a box-drawing block takes one
    {"\xFFz", 2, 1, "\xFF"},                             // a stray byte counts as one
    {"\xED\x95\x9C\xEA\xB8\x80", 4, 3, "\xED\x95\x9C"},  // Hangul syllables take two
    {"\xE3\x81\x82x", 3, 2, "\xE3\x81\x82"},             // hiragana too
    {"\xEF\xBD\xB1\xEF\xBD\xB2", 2, 1, "\xEF\xBD\xB1"},  // halfwidth katakana take one
};

TEST(TextWidth, CountsColumnsAndCutsOnCharacterBoundaries) {
    for (const WidthCase& c : kTestCase) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(console::DisplayWidth(c.text), c.width);
        const std::string cut = console::CutToWidth(c.text, c.columns);
        EXPECT_EQ(cut, c.cut);
        EXPECT_LE(console::DisplayWidth(cut), c.columns);
    }
}

}  // namespace
