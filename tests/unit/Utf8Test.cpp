// Columns that text takes, text cut to a column, and the classes of characters, from tables of
// what names hold.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/CodePages.h"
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
    {" ~", 2, 1, " "},  // the first and last printable ASCII
    {"ab\xE1\x85\xA0"
     "c",
     3, 2, "ab\xE1\x85\xA0"},              // a cluster of no columns fits after a full width
    {"Jos\xC3\xA9", 4, 4, "Jos\xC3\xA9"},  // é is one character
    {"e\xCC\x81x", 2, 1, "e\xCC\x81"},     // a combining mark stays with its base
    {"ae\xCC\x81", 2, 1, "a"},             // and never comes without it
    {"\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D", 6, 5, "\xE6\x9D\x8E\xE5\xB0\x8F"},  // 李小龍
    {"a\xE6\x9D\x8E", 3, 2, "a"},                        // a wide character never half fits
    {"\xEF\xBC\xA1", 2, 1, ""},                          // fullwidth A
    {"\xF0\x9F\x9A\x80!", 3, 2, "\xF0\x9F\x9A\x80"},     // U+1F680 rocket takes two
    {"\xE2\x8C\x9A", 2, 2, "\xE2\x8C\x9A"},              // U+231A watch
    {"\xEF\xB9\x94x", 3, 2, "\xEF\xB9\x94"},             // U+FE54 small semicolon
    {"\xF0\x97\x80\x80", 2, 1, ""},                      // U+17000 Tangut
    {"\xF0\x9B\x85\xB0", 2, 2, "\xF0\x9B\x85\xB0"},      // U+1B170 Nushu
    {"\xF0\x9F\x8C\xA1", 1, 1, "\xF0\x9F\x8C\xA1"},      // U+1F321 thermometer is narrow
    {"\xE2\x96\x91x", 2, 1, "\xE2\x96\x91"},             // a box-drawing block takes one
    {"\xFFz", 2, 1, "\xFF"},                             // a stray byte counts as one
    {"\xED\x95\x9C\xEA\xB8\x80", 4, 3, "\xED\x95\x9C"},  // Hangul syllables take two
    {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB!", 3, 2,      // the same syllable decomposed
     "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"},
    {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", 2, 1, ""},
    {"\xE1\x84\x80\xED\x9E\xB0", 2, 2, "\xE1\x84\x80\xED\x9E\xB0"},   // U+D7B0, a medial vowel
    {"\xE3\x81\x82x", 3, 2, "\xE3\x81\x82"},                          // hiragana too
    {"\xE3\x81\x8B\xE3\x82\x99x", 3, 2, "\xE3\x81\x8B\xE3\x82\x99"},  // か and U+3099: が
    {"\xE3\x81\xAF\xE3\x82\x9A", 2, 1, ""},                           // は and U+309A: ぱ
    {"\xEF\xBD\xB1\xEF\xBD\xB2", 2, 1, "\xEF\xBD\xB1"},               // halfwidth katakana
    // Tamil தமிழ்: letters and vowel signs of one column, the virama of none; மி is one
    // cluster of two columns.
    {"\xE0\xAE\xA4\xE0\xAE\xAE\xE0\xAE\xBF\xE0\xAE\xB4\xE0\xAF\x8D", 4, 2, "\xE0\xAE\xA4"},
    // Devanagari हिन्दी: the vowel signs take a column, the virama none.
    {"\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80", 5, 2,
     "\xE0\xA4\xB9\xE0\xA4\xBF"},
    // Bengali বাংলা: five columns.
    {"\xE0\xA6\xAC\xE0\xA6\xBE\xE0\xA6\x82\xE0\xA6\xB2\xE0\xA6\xBE", 5, 5,
     "\xE0\xA6\xAC\xE0\xA6\xBE\xE0\xA6\x82\xE0\xA6\xB2\xE0\xA6\xBE"},
    // A waving hand with a skin tone: two wide code points, one cluster that never splits.
    {"\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD", 4, 3, ""},
    {"\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBDx", 5, 4, "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD"},
    // Flags are pairs of regional indicators, one column each: never half a flag.
    {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 4, 3,
     "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},
    {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 2, 1, ""},
    // A family joined by U+200D goes whole or not at all.
    {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 4, 3, ""},
};

TEST(Utf8, CountsColumnsAndCutsOnGraphemeBoundaries) {
    for (const WidthCase& c : kTestCase) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(console::DisplayWidth(c.text), c.width);
        const std::string cut = console::CutToWidth(c.text, c.columns);
        EXPECT_EQ(cut, c.cut);
        EXPECT_LE(console::DisplayWidth(cut), c.columns);
        EXPECT_EQ(console::CutToWidth(c.text, c.width), c.text) << "all of it fits its width";
    }
}

struct CodeWidthCase {
    char32_t code;
    std::size_t width;
};

// Where the overrides of the library's widths start and end, and one code point of each class.
constexpr CodeWidthCase kCodeWidthCases[] = {
    {0x1100, 2},  {0x115F, 2},                             // Hangul leading consonants
    {0x1160, 0},  {0x11FF, 0},                             // medial vowels and final consonants
    {0x1200, 1},                                           // Ethiopic, just after them
    {0xD7AF, 1},  {0xD7B0, 0},  {0xD7FB, 0}, {0xD7FC, 1},  // more medial vowels and finals
    {0x0903, 1},  {0x0BBF, 1},                             // spacing marks, Devanagari and Tamil
    {0x0301, 0},  {0x3099, 0},                             // combining marks
    {0x1F680, 2}, {0x1F321, 1}, {U'a', 1},
};

TEST(Utf8, CodePointWidthsFollowWhatTerminalsShow) {
    for (const CodeWidthCase& c : kCodeWidthCases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.code));
        EXPECT_EQ(console::CodePointWidth(c.code), c.width);
    }
}

struct ClassCase {
    char32_t code;
    bool blank;    // IsUnicodeBlank
    bool visible;  // IsVisible
};

constexpr ClassCase kClassCases[] = {
    {U'a', false, true},    {U' ', true, false},    {U'\t', true, false},
    {0x00A0, true, false},  {0x3000, true, false},  {0x2007, true, false},  // figure space
    {0x3164, false, false},                                                 // HANGUL FILLER
    {0x115F, false, false}, {0x200B, false, false}, {0x00AD, false, false},
    {0x0301, false, false}, {0x20E3, false, false},                         // combining marks
    {0x0BBF, false, true},  {0xE000, false, true},  {0x4E00, false, true},  // Mc, private, CJK
    {U'?', false, true},    {0x1F680, false, true}, {0x0085, false, false},
};

TEST(Utf8, KnowsBlanksAndVisibleCharacters) {
    for (const ClassCase& c : kClassCases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.code));
        EXPECT_EQ(console::IsUnicodeBlank(c.code), c.blank);
        EXPECT_EQ(console::IsVisible(c.code), c.visible);
    }
}

struct TrimCase {
    std::string_view text;
    std::string_view trimmed;
};

constexpr TrimCase kTrimCases[] = {
    {"", ""},
    {" \t ", ""},
    {"\xC2\xA0 Ann Lee\xE3\x80\x80", "Ann Lee"},
    {"\xFF ", "\xFF"},  // a stray byte is no blank
    {"\xE2\x80\x8B"
     "a",
     "\xE2\x80\x8B"
     "a"},  // nor is a zero-width space
};

TEST(Utf8, TrimsEveryUnicodeBlank) {
    for (const TrimCase& c : kTrimCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(console::TrimUnicodeBlanks(c.text), c.trimmed);
    }
}

struct DecodeCase {
    std::string_view text;
    bool valid;
};

constexpr DecodeCase kDecodeCases[] = {
    {"", true},
    {"a\xC3\xA9\xE6\x9D\x8E\xF0\x9F\x9A\x80", true},
    {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
    {"\xF4\x90\x80\x80", false},  // past U+10FFFF
    {"\xED\xA0\x80", false},      // a surrogate
    {"\xE0\x9F\xBF", false},      // overlong
    {"\xC1\xBF", false},          // overlong
    {"\xF0\x8F\xBF\xBF", false},  // overlong
    {"\xE6\x9D", false},          // cut short
    {"\xE6\x9D"
     "a",
     false},                      // broken off
    {"\xF0\x9F\x9A\xC0", false},  // a last byte that continues nothing
    {"\x80", false},
    {"\xF5\x80\x80\x80", false},
};

TEST(Utf8, DecodesOnlyWellFormedCharacters) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(console::IsValidUtf8(c.text), c.valid);
    }
    // Nothing available is no character, whatever the bytes behind.
    const auto* byte = reinterpret_cast<const unsigned char*>("a");
    EXPECT_EQ(console::Utf8SequenceLength(byte, 0), 0U);
    EXPECT_EQ(console::Utf8SequenceLength(byte, 1), 1U);
    std::string encoded;
    for (const char32_t code :
         {U'a', char32_t{0xE9}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF},
          char32_t{0x10000}, char32_t{0x10FFFF}, char32_t{0x3A9}, char32_t{0x20AC},
          char32_t{0xD55C}, char32_t{0x1F600}, char32_t{0x2A6D6}}) {
        const std::size_t at = encoded.size();
        console::AppendUtf8(encoded, code);
        const console::Utf8Char c = console::DecodeUtf8At(encoded, at);
        EXPECT_FALSE(c.stray);
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(at + c.length, encoded.size());
    }
}

struct ClusterCase {
    std::string_view text;
    std::vector<std::size_t> boundaries;  // where the cursor can stand
};

TEST(Utf8, ClustersAreCharactersWithTheirMarksAndStrayBytesAlone) {
    const ClusterCase cases[] = {
        {"", {0}},
        {"abc", {0, 1, 2, 3}},
        {"e\xCC\x81x", {0, 3, 4}},  // a letter and its accent
        {"\xCC\x81"
         "a",
         {0, 2, 3}},                  // a mark with nothing before it
        {"\xFF\xCC\x81", {0, 1, 3}},  // a stray byte takes no mark
        {"a\xFF\xFE", {0, 1, 2, 3}},
        {"\xE2\x82"
         "a",
         {0, 1, 2, 3}},                                    // a character cut short: stray bytes
        {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", {0, 9}},  // a Hangul syllable decomposed
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB", {0, 8, 12}},  // a flag, then half
        {"\r\n", {0, 2}},
        // After a stray byte the flags' pairs are counted afresh.
        {"\xF0\x9F\x87\xA9\xFF\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB", {0, 4, 5, 13}},
        {"\xF0\x9F\x87\xA9\xFF\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xA9", {0, 4, 5, 13, 17}},
    };
    for (const ClusterCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(console::ClusterBoundaries(c.text), c.boundaries);
    }
}

TEST(Utf8, SortKeysSetCaseAndAccentsAside) {
    EXPECT_EQ(console::SortKey("\xC3\x89mile"), "emile");
    EXPECT_EQ(console::SortKey("Bob"), "bob");
    EXPECT_EQ(console::SortKey("stra\xC3\x9F"
                               "e"),
              "strasse");
    EXPECT_EQ(console::SortKey("\xC5\x81ukasz"), "\xC5\x82ukasz");  // Ł has no decomposition
    EXPECT_EQ(console::SortKey("e\xCC\x81"), "e");
}

TEST(CodePages, ReadWindows1252AndWriteCodePage437) {
    EXPECT_EQ(console::Windows1252ToUtf8("a\x80\x81\x9F\xA0\xE9\xFF"),
              "a\xE2\x82\xAC\xC2\x81\xC5\xB8\xC2\xA0\xC3\xA9\xC3\xBF");
    EXPECT_EQ(console::ToCodePage437("Jos\xC3\xA9 \xE2\x94\x82\xC2\xA0"), "Jos\x82 \xB3\xFF");
    EXPECT_EQ(console::ToCodePage437("\xC3\x87\xC3\xBC"), "\x80\x81");  // the first two bytes
    EXPECT_EQ(console::ToCodePage437("\xE2\x82\xAC"), std::nullopt);    // no euro in 437
    EXPECT_EQ(console::CodePage437Character(0x80), U'\u00C7');
    EXPECT_EQ(console::CodePage437Character(0xFF), U'\u00A0');
}

struct AsciiEdgeCase {
    std::string_view text;
    std::optional<std::string_view> in_437;  // the text in code page 437
    std::string_view from_1252;              // the text read as Windows-1252, in UTF-8
};

// Both code pages are ASCII up to 0x7F; the C1 controls after it are none of ASCII.
TEST(CodePages, KeepASCIIUpToDEL) {
    constexpr AsciiEdgeCase kCases[] = {
        {"a\x7f", "a\x7f", "a\x7f"},
        {std::string_view("\0", 1), std::string_view("\0", 1), std::string_view("\0", 1)},
        {"\xC2\x80", std::nullopt, "\xC3\x82\xE2\x82\xAC"},  // U+0080 has no byte in 437
    };
    for (const AsciiEdgeCase& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(console::ToCodePage437(c.text), c.in_437);
        EXPECT_EQ(console::Windows1252ToUtf8(c.text), c.from_1252);
    }
}

}  // namespace
