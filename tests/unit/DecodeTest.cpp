// The reads of typed lines, key grouping and safe display, fed from tables of bytes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/Charset.h"
#include "console/Decode.h"
#include "console/LineInput.h"
#include "console/SafeText.h"
#include "console/Utf8.h"

namespace {

using console::KeyKind;
using console::LineInput;
using console::NameBuffer;
using console::ReadStatus;

const console::Charset kUtf8 = console::Charset::Utf8();
const console::Charset kLatin1 = console::Charset::Named("ISO-8859-1");
const console::Charset kWindows1251 = console::Charset::Named("CP1251");
const console::Charset kAscii = console::Charset::Named("ANSI_X3.4-1968");
const console::Charset kEucJp = console::Charset::Named("EUC-JP");
const console::Charset kGb18030 = console::Charset::Named("GB18030");  // all of Unicode

// Hands out a string's bytes and counts how many were taken, so tests can tell that a read
// never reaches past the line it needs.
class StringSource final : public console::ByteSource {
  public:
    explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
    int ReadByte() override {
        if (taken_ >= bytes_.size()) return -1;
        return static_cast<unsigned char>(bytes_[taken_++]);
    }
    std::size_t taken() const { return taken_; }

  private:
    std::string_view bytes_;
    std::size_t taken_ = 0;
};

std::string Word(const NameBuffer& word) {
    return std::string(word.data());
}

struct IntegerCase {
    std::string_view input;
    ReadStatus status;
    int16_t value;          // expected value; the target starts at 1234 and keeps it on failure
    std::string_view next;  // the word a following read takes ("" when none)
};

constexpr IntegerCase kIntegerCases[] = {
    {"42", ReadStatus::kOk, 42, ""},
    {"012", ReadStatus::kOk, 10, ""},
    {"0x1A", ReadStatus::kOk, 26, ""},
    {"0x0", ReadStatus::kOk, 0, ""},
    {"0xfF", ReadStatus::kOk, 255, ""},
    {"0X1f", ReadStatus::kOk, 31, ""},
    {"0xAF", ReadStatus::kOk, 175, ""},
    {"-010", ReadStatus::kOk, -8, ""},
    {"+7", ReadStatus::kOk, 7, ""},
    {"0", ReadStatus::kOk, 0, ""},
    {"08", ReadStatus::kOk, 0, "8"},
    {"09", ReadStatus::kOk, 0, "9"},
    {"0x1g", ReadStatus::kOk, 1, "g"},
    {"1@", ReadStatus::kOk, 1, "@"},    // the bytes just below the digits' letters
    {"0x1:", ReadStatus::kOk, 1, ":"},  // ... and just past the digits
    {"12abc", ReadStatus::kOk, 12, "abc"},
    {"  \n\t\n  99", ReadStatus::kOk, 99, ""},
    {"32767", ReadStatus::kOk, 32767, ""},
    {"32768", ReadStatus::kOk, -32768, ""},
    {"65536", ReadStatus::kOk, 0, ""},
    {"65537", ReadStatus::kOk, 1, ""},
    {"99999", ReadStatus::kOk, -31073, ""},
    {"-32769", ReadStatus::kOk, 32767, ""},
    {"4294967297", ReadStatus::kOk, 1, ""},  // formed in 32 bits
    {"0x10005", ReadStatus::kOk, 5, ""},
    {"- 5", ReadStatus::kFailed, 1234, ""},
    {"-", ReadStatus::kFailed, 1234, ""},
    {"0x", ReadStatus::kFailed, 1234, ""},
    {"0xg", ReadStatus::kFailed, 1234, ""},
    {"abc", ReadStatus::kFailed, 1234, ""},
    {"++1", ReadStatus::kFailed, 1234, ""},
    {"", ReadStatus::kEndOfInput, 1234, ""},
    {" \n \n", ReadStatus::kEndOfInput, 1234, ""},
    {std::string_view("\0"
                      "5",
                      2),
     ReadStatus::kFailed, 1234, ""},                              // a NUL is no end of input
    {std::string_view(" \0", 2), ReadStatus::kFailed, 1234, ""},  // ... after blanks either
};

TEST(ReadInteger, FollowsTheBaseRulesAndKeepsTheLow16Bits) {
    for (const IntegerCase& c : kIntegerCases) {
        SCOPED_TRACE(std::string("input \"") + std::string(c.input) + "\"");
        StringSource source(c.input);
        LineInput input(source);
        int16_t value = 1234;
        EXPECT_EQ(input.ReadInteger(value), c.status);
        EXPECT_EQ(value, c.value);
        if (c.status == ReadStatus::kOk && !c.next.empty()) {
            NameBuffer rest{};
            EXPECT_EQ(input.ReadWord(rest), ReadStatus::kOk);
            EXPECT_EQ(Word(rest), c.next);
        }
    }
}

TEST(ReadInteger, FailureIsStickyUntilClearedAndDoesNotWait) {
    StringSource source("abc 5\n");
    LineInput input(source);
    int16_t value = 7;
    EXPECT_EQ(input.ReadInteger(value), ReadStatus::kFailed);
    const std::size_t taken = source.taken();
    NameBuffer word{};
    word[0] = 'z';
    EXPECT_EQ(input.ReadWord(word), ReadStatus::kFailed);
    EXPECT_EQ(Word(word), "");
    EXPECT_EQ(input.ReadInteger(value), ReadStatus::kFailed);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(source.taken(), taken) << "a failed input must not read on";

    input.ClearError();
    EXPECT_EQ(input.ReadWord(word), ReadStatus::kOk);
    EXPECT_EQ(Word(word), "abc");
    EXPECT_EQ(input.ReadInteger(value), ReadStatus::kOk);
    EXPECT_EQ(value, 5);
}

TEST(ReadInteger, EndOfInputLastsAfterClearing) {
    StringSource source("3");
    LineInput input(source);
    int16_t value = 0;
    EXPECT_EQ(input.ReadInteger(value), ReadStatus::kOk);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(input.ReadInteger(value), ReadStatus::kEndOfInput);
    input.ClearError();
    EXPECT_TRUE(input.at_end());
    EXPECT_EQ(input.ReadInteger(value), ReadStatus::kEndOfInput);
    EXPECT_EQ(value, 3);
}

TEST(LineInput, NeverTakesBytesPastTheLineItNeeds) {
    // A key read after the number must find the next line untouched.
    StringSource source("5\nY\n");
    LineInput input(source);
    int16_t value = 0;
    ASSERT_EQ(input.ReadInteger(value), ReadStatus::kOk);
    EXPECT_EQ(source.taken(), 2U);  // "5" and the line end that finished it
    input.DiscardLine();
    EXPECT_EQ(source.taken(), 2U);
    input.DiscardLine();  // at a line's start there is nothing to drop, and nothing to wait for
    EXPECT_EQ(source.taken(), 2U);
}

TEST(LineInput, DiscardLineBeforeAnyReadTakesNothing) {
    StringSource source("7\n");
    LineInput input(source);
    input.DiscardLine();
    EXPECT_EQ(source.taken(), 0U);
    int16_t value = 0;
    EXPECT_EQ(input.ReadInteger(value), ReadStatus::kOk);
    EXPECT_EQ(value, 7);
}

TEST(LineInput, DiscardLineDropsTheRestOfTheLineOnly) {
    StringSource source("x 1 2\n7\n");
    LineInput input(source);
    int16_t value = 0;
    ASSERT_EQ(input.ReadInteger(value), ReadStatus::kFailed);
    input.DiscardLine();
    input.ClearError();
    EXPECT_EQ(source.taken(), 6U);
    EXPECT_EQ(input.ReadInteger(value), ReadStatus::kOk);
    EXPECT_EQ(value, 7);
}

struct WordCase {
    std::string input;
    std::string first;   // the word read
    std::string second;  // the word read after it
};

TEST(ReadWord, TakesOneWordAndKeepsAtMost63Bytes) {
    const std::string a62(62, 'a');
    const std::string a63(63, 'a');
    const WordCase cases[] = {
        {"Alice Bob", "Alice", "Bob"},
        {"Eve\vFay\fGus", "Eve", "Fay"},
        {"\n\n  Carol\tDan", "Carol", "Dan"},
        {a63 + " next", a63, "next"},
        {a63 + "bbbbbbbbbb next", a63, "next"},          // the rest of a long word is dropped
        {a62 + "\xC3\xA9" + " next", a62, "next"},       // é would straddle byte 63
        {a62 + "\xE9" + " next", a62 + "\xE9", "next"},  // a lone high byte is one byte
        {a62 + "\xE2\x82\xAC" + "x next", a62, "next"},  // € would straddle byte 63
        {std::string(61, 'a') + "\xC3\xA9" + "zz next", std::string(61, 'a') + "\xC3\xA9", "next"},
        {a62 + "\xF0\x9F\x98\x80" + " next", a62, "next"},  // an emoji would straddle byte 63
        {std::string(60, 'a') + "\xE2\x82\xAC" + "z next", std::string(60, 'a') + "\xE2\x82\xAC",
         "next"},  // € ends at byte 63
        {std::string(61, 'a') + "\xE9" + "bb next", std::string(61, 'a') + "\xE9" + "b",
         "next"},  // a lone high byte inside a long word counts one byte
        {a62 + "\xE9" + "b next", a62 + "\xE9", "next"},  // ... and ends it at byte 63
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE("input \"" + c.input + "\"");
        StringSource source(c.input);
        LineInput input(source);
        NameBuffer word{};
        ASSERT_EQ(input.ReadWord(word), ReadStatus::kOk);
        EXPECT_EQ(Word(word), c.first);
        EXPECT_EQ(word[63], '\0');
        ASSERT_EQ(input.ReadWord(word), ReadStatus::kOk);
        EXPECT_EQ(Word(word), c.second);
    }
}

TEST(ReadWord, EndOfInputGivesAnEmptyWordAndFails) {
    StringSource source("last");
    LineInput input(source);
    NameBuffer word{};
    EXPECT_EQ(input.ReadWord(word), ReadStatus::kOk);
    EXPECT_EQ(Word(word), "last");
    EXPECT_EQ(input.ReadWord(word), ReadStatus::kEndOfInput);
    EXPECT_EQ(Word(word), "");
    EXPECT_TRUE(input.failed());
}

struct KeyCase {
    std::string_view bytes;     // what the terminal sends, followed by "Z"
    std::size_t length;         // bytes that make the first key
    int key;                    // its code
    bool ended_before = false;  // the key ended before the last byte fed, which is not its own
};

constexpr KeyCase kKeyCases[] = {
    {"yZ", 1, 'y'},
    {"\nZ", 1, '\n'},
    {"\x1b[AZ", 3, 27},          // arrow up
    {"\x1b[1;5CZ", 6, 27},       // ctrl + arrow right
    {"\x1b[15~Z", 5, 27},        // F5
    {"\x1bOPZ", 3, 27},          // F1
    {"\x1byZ", 2, 27},           // alt + y is not y
    {"\xC3\xA9Z", 2, 0xC3},      // é
    {"\xE2\x82\xACZ", 3, 0xE2},  // €
    {"\xC3Z", 2, 0xC3, true},    // a broken character ends before the byte that is not its own
    // The first and last lead byte of each length, and the last continuation byte.
    {"\xC2\x80Z", 2, 0xC2},
    {"\xDF\xBFZ", 2, 0xDF},
    {"\xE0\xA0\x80Z", 3, 0xE0},
    {"\xEF\xBF\xBFZ", 3, 0xEF},
    {"\xF0\x90\x80\x80Z", 4, 0xF0},
    {"\xF4\x8F\xBF\xBFZ", 4, 0xF4},
    {"\xC1Z", 1, 0xC1},  // no lead byte: a key of its own
    {"\xF5Z", 1, 0xF5},
    {"\x1b[ qZ", 4, 27},    // a CSI intermediate byte, 0x20
    {"\x1b[?25hZ", 6, 27},  // a CSI parameter byte, 0x3F
    {"\x1b[@Z", 3, 27},     // the first final byte, 0x40
    {"\x1b[~Z", 3, 27},     // the last final byte, 0x7E
    // The Linux console's F1 to F5, and ECMA-48's parameters, intermediates and final byte.
    {"\x1b[[AZ", 4, 27},
    {"\x1b[[EZ", 4, 27},
    {"\x1bO Z", 3, 27},      // SS3 and a blank: the keypad's space in application mode
    {"\x1b[1;2 @Z", 7, 27},  // parameters, an intermediate, a final byte
    {"\x1b[200~Z", 6, 27},   // the start of a bracketed paste
    {"\x1b[201~Z", 6, 27},   // its end
    // Alt: ESC and a whole key.
    {"\x1b\x1b[AZ", 4, 27},            // Alt + arrow up, as rxvt sends it
    {"\x1b\x1bOPZ", 4, 27},            // Alt + F1
    {"\x1b\x1b[[AZ", 5, 27},           // Alt + the Linux console's F1
    {"\x1b\xC3\xA9Z", 3, 27},          // Alt + é
    {"\x1b\xC2\xA9Z", 3, 27},          // Alt + ©, the first lead byte
    {"\x1b\xC1\x81Z", 2, 27},          // ESC and a byte that leads no character
    {"\x1b\xF4\x8F\xBF\xBFZ", 5, 27},  // Alt + U+10FFFF, the last lead byte
    {"\x1b[ /@Z", 5, 27},              // the first and last intermediate bytes
    {"\x1b[/0Z", 4, 27},               // ... a parameter byte after the last ends it
    {"\x1b\x1b\x1bZ", 3, 27, true},    // Alt + Escape, then Escape
    // A byte that cannot go on a sequence ends it before: it is the next key.
    {"\x1b\rZ", 2, 27, true},    // Escape, then Enter
    {"\x1b Z", 2, 27, true},     // Escape, then a blank
    {"\x1b[1\nZ", 4, 27, true},  // a sequence cut by a line end
    {"\x1b[\x1b[AZ", 3, 27, true},
    {"\x1bO\x7fZ", 3, 27, true},
    {"\x1b[[\x80Z", 4, 27, true},
    {"\x1b[1 2Z", 5, 27},         // a parameter after an intermediate ends it as a final byte
    {"\x1b[ 0Z", 4, 27},          // ... the first parameter byte too
    {"\x1b[\x1fZ", 3, 27, true},  // the last C0 control is no intermediate
    {"\xE2\x82Z", 3, 0xE2, true},
    {"\x1b\xE2\x82\x1bZ", 4, 27, true},  // Alt and a character cut short
    // Control strings, up to BEL or ST: OSC, DCS, SOS, PM, APC.
    {"\x1b]11;rgb:0000/0000/0000\aZ", 24, 27},
    {"\x1b]11;rgb:ffff/ffff/ffff\x1b\\Z", 25, 27},
    {"\x1bP1$r0m\x1b\\Z", 9, 27},
    {"\x1bXsos\aZ", 6, 27},
    {"\x1b^pm\aZ", 5, 27},
    {"\x1b_apc\aZ", 6, 27},
    {"\x1b]2;Jos\xC3\xA9\aZ", 10, 27},  // text beyond ASCII in it
    {"\x1b]2;a b\aZ", 8, 27},           // ... and blanks
    {"\x1b]2;x\x7fZ", 6, 27, true},     // ... but no control byte
    {"\x1b]2;x\rZ", 6, 27, true},
    {"\x1b]2;x\x1b[AZ", 7, 27, true},  // an ESC not followed by \\ ends it after the ESC
    {"\x1b\x1b]0\aZ", 5, 27},          // Alt and a control string
    // Mouse and focus reports.
    {"\x1b[M !!Z", 6, 27},           // X10: CSI M, button, column and row
    {"\x1b[M\xFF\x7f\x80Z", 6, 27},  // ... 0x20 and up
    {"\x1b[M!\nZ", 5, 27, true},     // ... but no control
    {"\x1b[M\x1fZ", 4, 27, true},
    {"\x1b[<0;12;5MZ", 10, 27},  // SGR
    {"\x1b[IZ", 3, 27},
    {"\x1b[OZ", 3, 27},
    // The 8-bit CSI, and U+009B in UTF-8.
    {"\x9b"
     "DZ",
     2, 27},
    {"\x9b"
     "1;5CZ",
     5, 27},
    {"\xC2\x9b"
     "DZ",
     3, 27},
    {"\xC2\x9b"
     "M !!Z",
     6, 27},
    {"\x1b\x9b"
     "DZ",
     3, 27},  // Alt and the 8-bit CSI
    {"\x9b\nZ", 2, 27, true},
};

TEST(KeyDecoder, GroupsTheBytesOfOneKey) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        console::KeyDecoder decoder(kUtf8);
        std::size_t used = 0;
        bool complete = false;
        while (!complete && used < c.bytes.size()) {
            complete = decoder.Feed(static_cast<unsigned char>(c.bytes[used++]));
        }
        EXPECT_TRUE(complete);
        EXPECT_EQ(used, c.length);
        EXPECT_EQ(decoder.Key(), c.key);
        EXPECT_EQ(decoder.EndedBefore(), c.ended_before);
    }
}

struct CharsetKeyCase {
    const console::Charset* charset;
    std::string_view bytes;  // followed by "Z"
    std::size_t length;
    int key;
    bool ended_before = false;
};

const CharsetKeyCase kCharsetKeyCases[] = {
    // In a single-byte set each byte is a character.
    {&kLatin1, "\xE9Z", 1, 0xE9},
    {&kLatin1, "\xC3\xA9Z", 1, 0xC3},
    {&kLatin1, "\x1b\xE9Z", 2, 27},  // Alt and é
    {&kLatin1,
     "\x9b"
     "DZ",
     2, 27},  // 0x9B is the C1 control CSI there
    {&kWindows1251,
     "\x9b"
     "DZ",
     1, 0x9B},  // ... but "›" in Windows-1251
    {&kWindows1251,
     "\xC2\x9b"
     "DZ",
     1, 0xC2},
    // ASCII, and a set without a single-byte table, read UTF-8 as it is typed.
    {&kAscii, "\xC3\xA9Z", 2, 0xC3},
    {&kAscii,
     "\x9b"
     "DZ",
     2, 27},
};

TEST(KeyDecoder, ReadsCharactersAsTheSetHasThem) {
    for (const CharsetKeyCase& c : kCharsetKeyCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        console::KeyDecoder decoder(*c.charset);
        std::size_t used = 0;
        bool complete = false;
        while (!complete && used < c.bytes.size()) {
            complete = decoder.Feed(static_cast<unsigned char>(c.bytes[used++]));
        }
        EXPECT_TRUE(complete);
        EXPECT_EQ(used, c.length);
        EXPECT_EQ(decoder.Key(), c.key);
        EXPECT_EQ(decoder.EndedBefore(), c.ended_before);
    }
}

TEST(KeyDecoder, EndsAKeyThatRunsOnAtItsBound) {
    // A sequence whose end never comes; then a key of its own.
    console::KeyDecoder decoder(kUtf8);
    bool complete = false;
    for (const char byte : std::string_view("\x1b[")) {
        complete = decoder.Feed(static_cast<unsigned char>(byte));
    }
    std::size_t fed = 2;
    while (!complete && fed < 2 * console::KeyDecoder::kMaxLength) {
        complete = decoder.Feed('1');
        ++fed;
    }
    EXPECT_TRUE(complete);
    EXPECT_EQ(fed, console::KeyDecoder::kMaxLength);
    EXPECT_FALSE(decoder.EndedBefore());
    EXPECT_TRUE(decoder.Feed('1'));
    EXPECT_EQ(decoder.Event().text, "1");
}

struct LongStringCase {
    std::string_view start;  // then bytes past the bound
    std::string_view end;    // what ends it, or "" for the wait's end
};

constexpr LongStringCase kLongStringCases[] = {
    {"\x1b]52;c;", "\a"},  // a clipboard reply, ended by BEL
    {"\x1b]52;c;", "\x1b\\"}, {"\x1bP", "\x1b\\"},
    {"\x1b_", "\a"},          {"\x1b]", ""},  // never ended: still no text
};

// A control string is passed over to its end, however long; it is never text.
TEST(KeyDecoder, PassesOverAControlStringPastTheBoundToItsEnd) {
    for (const LongStringCase& c : kLongStringCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.start) + "..." + std::string(c.end)));
        console::KeyDecoder decoder(kUtf8);
        std::string bytes(c.start);
        bytes.append(3 * console::KeyDecoder::kMaxLength, 'T');
        bytes += c.end;
        std::size_t keys = 0;
        for (const char byte : bytes) {
            if (decoder.Feed(static_cast<unsigned char>(byte))) ++keys;
        }
        if (c.end.empty()) {
            EXPECT_EQ(keys, 0U);
            EXPECT_TRUE(decoder.WaitEnded());
        } else {
            EXPECT_EQ(keys, 1U);
            EXPECT_FALSE(decoder.Waiting());
        }
        EXPECT_EQ(static_cast<int>(decoder.Event().kind), static_cast<int>(KeyKind::kNotAKey));
        EXPECT_LE(decoder.Bytes().size(), console::KeyDecoder::kMaxLength);
        EXPECT_TRUE(decoder.Feed('a'));
        EXPECT_EQ(decoder.Event().text, "a");
    }
}

struct WaitCase {
    std::string_view bytes;  // fed, then the wait ends
    KeyKind kind;
    std::string_view text{};
};

constexpr WaitCase kWaitCases[] = {
    {"\x1bO", KeyKind::kText, "O"},                                    // Alt-Shift-O
    {"\x1b\x1bO", KeyKind::kText, "O"}, {"\x1b", KeyKind::kOtherKey},  // Escape alone
    {"\x1b[", KeyKind::kOtherKey},                                     // a sequence cut short
    {"\x1bPat", KeyKind::kText, "Pat"},                                // Alt-P, then letters: typed
    {"\xC3", KeyKind::kText, "\xC3"},  // a character cut short passes as typed
};

// What the bytes held make when the sequence wait runs out.
TEST(KeyDecoder, TheWaitsEndEndsTheKey) {
    for (const WaitCase& c : kWaitCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        console::KeyDecoder decoder(kUtf8);
        for (const char byte : c.bytes)
            EXPECT_FALSE(decoder.Feed(static_cast<unsigned char>(byte)));
        EXPECT_TRUE(decoder.Waiting());
        ASSERT_TRUE(decoder.WaitEnded());
        EXPECT_EQ(static_cast<int>(decoder.Event().kind), static_cast<int>(c.kind));
        EXPECT_EQ(decoder.Event().text, c.text);
        EXPECT_FALSE(decoder.WaitEnded()) << "nothing is held after the key";
    }
}

TEST(KeyDecoder, KnowsThePasteMarkers) {
    EXPECT_TRUE(console::IsPasteMarker("\x1b[200~"));
    EXPECT_TRUE(console::IsPasteMarker("\x1b[201~"));
    EXPECT_FALSE(console::IsPasteMarker("\x1b[202~"));
    EXPECT_FALSE(console::IsPasteMarker("\x1b[20~"));
}

struct ClassifyCase {
    std::string_view key;  // one key's bytes, as KeyDecoder groups them
    console::KeyKind kind;
    std::string_view text{};  // kText's text, kControl's byte
};

constexpr ClassifyCase kClassifyCases[] = {
    {"a", KeyKind::kText, "a"},
    {" ", KeyKind::kText, " "},
    {"\xC3\xA9", KeyKind::kText, "\xC3\xA9"},                  // é
    {"\xF0\x9F\x98\x80", KeyKind::kText, "\xF0\x9F\x98\x80"},  // a four-byte character
    {"\x82", KeyKind::kText, "\x82"},                          // no UTF-8: passes as typed
    {"\xC2\x85", KeyKind::kOtherKey},                          // a C1 control
    {"\xC2\x9F", KeyKind::kOtherKey},
    {"\xC2\xA0", KeyKind::kText, "\xC2\xA0"},  // the first character after them
    {"\r", KeyKind::kControl, "\r"},
    {"\n", KeyKind::kControl, "\n"},
    {"\t", KeyKind::kControl, "\t"},
    {"\x7f", KeyKind::kControl, "\x7f"},
    {"\x08", KeyKind::kControl, "\x08"},
    {std::string_view("\0", 1), KeyKind::kControl, std::string_view("\0", 1)},
    {"\x1f", KeyKind::kControl, "\x1f"},
    // Alt and a character is the character.
    {"\x1by", KeyKind::kText, "y"},
    {"\x1b\xC3\xA9", KeyKind::kText, "\xC3\xA9"},
    {"\x1b\x1b[D", KeyKind::kLeft},  // Alt and Left, as rxvt sends it
    {"\x1b", KeyKind::kOtherKey},    // Escape alone
    {"\x1b\x1b", KeyKind::kOtherKey},
    // The editing keys in the forms terminals send them.
    {"\x1b[D", KeyKind::kLeft},
    {"\x1b[C", KeyKind::kRight},
    {"\x1b[H", KeyKind::kHome},
    {"\x1b[F", KeyKind::kEnd},
    {"\x1b[1~", KeyKind::kHome},
    {"\x1b[7~", KeyKind::kHome},
    {"\x1b[4~", KeyKind::kEnd},
    {"\x1b[8~", KeyKind::kEnd},
    {"\x1b[3~", KeyKind::kDelete},
    {"\x1bOD", KeyKind::kLeft},
    {"\x1bOC", KeyKind::kRight},
    {"\x1bOH", KeyKind::kHome},
    {"\x1bOF", KeyKind::kEnd},
    // Other keys.
    {"\x1b[A", KeyKind::kOtherKey},
    {"\x1b[B", KeyKind::kOtherKey},
    {"\x1bOA", KeyKind::kOtherKey},
    {"\x1bOP", KeyKind::kOtherKey},  // F1
    {"\x1b[15~", KeyKind::kOtherKey},
    {"\x1b[2~", KeyKind::kOtherKey},    // Insert
    {"\x1b[1;5D", KeyKind::kOtherKey},  // Ctrl and Left: a key the line has no use for
    {"\x1b[[A", KeyKind::kOtherKey},    // the Linux console's F1
    {"\x1b[", KeyKind::kOtherKey},      // a sequence cut short
    {"\x1bO", KeyKind::kText, "O"},     // ... but ESC O alone is Alt and O
    // The keypad in application mode: digits, Enter and signs are their characters.
    {"\x1bOp", KeyKind::kText, "0"},
    {"\x1bOq", KeyKind::kText, "1"},
    {"\x1bOy", KeyKind::kText, "9"},
    {"\x1bOM", KeyKind::kControl, "\r"},
    {"\x1bOk", KeyKind::kText, "+"},
    {"\x1bOm", KeyKind::kText, "-"},
    {"\x1bOj", KeyKind::kText, "*"},
    {"\x1bOo", KeyKind::kText, "/"},
    {"\x1bOn", KeyKind::kText, "."},
    {"\x1bOl", KeyKind::kText, ","},
    {"\x1bOz", KeyKind::kOtherKey},
    {"\x1bOX", KeyKind::kOtherKey},
    // What the terminal sends by itself.
    {"\x1b[200~", KeyKind::kNotAKey},
    {"\x1b[201~", KeyKind::kNotAKey},
    {"\x1b[I", KeyKind::kNotAKey},                            // focus in
    {"\x1b[O", KeyKind::kNotAKey},                            // focus out
    {"\x1b[<0;12;5M", KeyKind::kNotAKey},                     // SGR mouse press
    {"\x1b[<0;12;5m", KeyKind::kNotAKey},                     // ... and release
    {"\x1b[32;12;5M", KeyKind::kNotAKey},                     // urxvt's mouse report
    {"\x1b[M !!", KeyKind::kNotAKey},                         // X10 mouse report
    {"\x1b]11;rgb:0000/0000/0000\a", KeyKind::kNotAKey},      // a colour reply, ended by BEL
    {"\x1b]11;rgb:0000/0000/0000\x1b\\", KeyKind::kNotAKey},  // ... or by ST
    {"\x1bP1$r0m\x1b\\", KeyKind::kNotAKey},                  // DCS
    {"\x1bX\a", KeyKind::kNotAKey},
    {"\x1b^\a", KeyKind::kNotAKey},
    {"\x1b_\a", KeyKind::kNotAKey},
    {"\x1b\x1b]0\a", KeyKind::kNotAKey},
    // A control string cut short was typed: Alt and its introducer, then the rest as text.
    {"\x1bP", KeyKind::kText, "P"},
    {"\x1bPat", KeyKind::kText, "Pat"},
    {"\x1b]Jos\xC3\xA9", KeyKind::kText, "]Jos\xC3\xA9"},
    {"\x1b]2;x\x1b", KeyKind::kNotAKey},  // ... unless it holds a control
    {"\x1b]\x1f", KeyKind::kNotAKey},
    {"\x1b]\x7f", KeyKind::kNotAKey},
    {"\x1b]\xC2\x85", KeyKind::kNotAKey},
    // The 8-bit CSI, as a byte and as U+009B.
    {"\x9b"
     "D",
     KeyKind::kLeft},
    {"\x9b"
     "3~",
     KeyKind::kDelete},
    {"\xC2\x9b"
     "C",
     KeyKind::kRight},
    {"\xC2\x9b"
     "I",
     KeyKind::kNotAKey},
    {"\x1b\x9b"
     "D",
     KeyKind::kLeft},
    {"\x9b", KeyKind::kOtherKey},
    // Alt and bytes that make no character.
    {"\x1b\xE2\x82", KeyKind::kOtherKey},
    {"\x1b\x01", KeyKind::kOtherKey},
    {"\x1b\x80", KeyKind::kOtherKey},  // a byte that starts no character
    // Bytes that make two keys are no one key.
    {"ab", KeyKind::kNotAKey},
    {"\x1b[Dx", KeyKind::kNotAKey},
    {"\x1b\x7f", KeyKind::kOtherKey},
    {"", KeyKind::kNotAKey},
};

TEST(ClassifyKey, TellsTextControlsEditingKeysAndReports) {
    for (const ClassifyCase& c : kClassifyCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.key)));
        const console::KeyEvent event = console::ClassifyKey(c.key, kUtf8);
        EXPECT_EQ(static_cast<int>(event.kind), static_cast<int>(c.kind));
        EXPECT_EQ(event.text, c.text);
    }
}

struct CharsetClassifyCase {
    const console::Charset* charset;
    std::string_view key;
    console::KeyKind kind;
    std::string_view text{};
};

const CharsetClassifyCase kCharsetClassifyCases[] = {
    // Text typed in a single-byte set comes out in UTF-8.
    {&kLatin1, "\xE9", KeyKind::kText, "\xC3\xA9"},
    {&kLatin1, "\xFF", KeyKind::kText, "\xC3\xBF"},
    {&kLatin1, "\xA0", KeyKind::kText, "\xC2\xA0"},
    {&kLatin1, "\x1b\xE9", KeyKind::kText, "\xC3\xA9"},  // Alt and é
    {&kLatin1, "\x1bPJos\xE9", KeyKind::kText, "PJos\xC3\xA9"},
    {&kLatin1, "\x1b]2;Jos\xE9\a", KeyKind::kNotAKey},
    {&kLatin1, "\x85", KeyKind::kOtherKey},      // a C1 control
    {&kLatin1, "\x1b\x85", KeyKind::kOtherKey},  // ... and Alt with it
    {&kLatin1,
     "\x9b"
     "D",
     KeyKind::kLeft},
    {&kLatin1, "a", KeyKind::kText, "a"},
    {&kLatin1, "\r", KeyKind::kControl, "\r"},
    {&kWindows1251, "\x9b", KeyKind::kText, "\xE2\x80\xBA"},  // ›
    {&kWindows1251, "\xC0", KeyKind::kText, "\xD0\x90"},      // А
    {&kWindows1251, "\x98", KeyKind::kOtherKey},              // a byte the set has no character for
    {&kWindows1251, "\x80", KeyKind::kText, "\xD0\x82"},      // Ђ, the first byte past ASCII
    {&kLatin1, "\x80", KeyKind::kOtherKey},                   // ... a C1 control in ISO-8859-1
    // A multi-byte set's characters of two and four bytes; one cut short is none.
    {&kGb18030, "\xA2\xE3", KeyKind::kText, "\xE2\x82\xAC"},              // €
    {&kGb18030, "\x81\x30\x84\x32", KeyKind::kText, "\xC2\xA0"},          // no-break space
    {&kGb18030, "\x94\x39\xFC\x36", KeyKind::kText, "\xF0\x9F\x98\x80"},  // 😀
    {&kEucJp, "\xC6", KeyKind::kOtherKey},
    {&kGb18030, "\x81\x30\x84", KeyKind::kOtherKey},
    // ASCII keeps the bytes as typed, as UTF-8 does.
    {&kAscii, "\xC3\xA9", KeyKind::kText, "\xC3\xA9"},
    {&kAscii,
     "\x9b"
     "D",
     KeyKind::kLeft},
};

TEST(ClassifyKey, ReadsTextInTheTerminalsSet) {
    for (const CharsetClassifyCase& c : kCharsetClassifyCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.key)));
        const console::KeyEvent event = console::ClassifyKey(c.key, *c.charset);
        EXPECT_EQ(static_cast<int>(event.kind), static_cast<int>(c.kind));
        EXPECT_EQ(event.text, c.text);
    }
}

struct LineCase {
    std::string_view typed;  // what the line discipline hands over
    std::string_view kept;   // what the line reads get
};

constexpr LineCase kLineCases[] = {
    {"Ann 1 2 3 4 5\n", "Ann 1 2 3 4 5\n"},
    {"Anx\x1b[n\n", "Anx\n"},                      // Left, then BackSpace took its last byte
    {"Ann\x1b\n", "Ann\n"},                        // Escape alone
    {"A\x1b[Ann\n", "Ann\n"},                      // arrow up
    {"An\x1b[15~n\n", "Ann\n"},                    // F5
    {"\x1b[HAnn\x1b[F\n", "Ann\n"},                // Home, End
    {"An\x1bOPn\n", "Ann\n"},                      // F1
    {"An\x1b[[An\n", "Ann\n"},                     // the Linux console's F1
    {"An\x1b\x1b[Dn\n", "Ann\n"},                  // Alt + arrow left, as rxvt sends it
    {"\x1b[200~Pat 1 2\x1b[201~\n", "Pat 1 2\n"},  // a bracketed paste
    {"\x01"
     "Ann\x7f\x1f\n",
     "Ann\n"},                                       // other control characters
    {"A\xC2\x90n\xC2\x9Fn\xC2\x85\n", "Ann\n"},      // C1 controls, the last of them too
    {"Jos\xC3\xA9\tX\r\n", "Jos\xC3\xA9\tX\r\n"},    // text and blanks pass
    {"Jos\x82 \xC3\n", "Jos\x82 \xC3\n"},            // bytes that are no UTF-8 pass as they are
    {"\xC3\x1b[Ax\n", "\xC3x\n"},                    // a character cut short by a key sequence
    {"Ann\x1b\xE2\x80!\n", "Ann!\n"},                // Alt and a character cut short, after 0x80
    {"A\xC2\x1b[A\x9B\n", "A\xC2\n"},                // ... and no C1 made across the dropped key
    {"\xC2\xC2\xC2\x85\x9B\xA0", "\xC2\xC2"},        // nor across a dropped C1 control
    {"\xF0\x90\x80\x1b[A\x80\n", "\xF0\x90\x80\n"},  // nor a four-byte one
    {"\xE2\xBF\x1b[A\xB0\n", "\xE2\xBF\n"},          // nor one whose second byte is 0xBF
    {"Ann\x1b 1\n", "Ann 1\n"},                      // Escape, then a blank
    {"Ann\x1b\xE2\n", "Ann\n"},  // Alt and a character cut short by the line end
    {"\x1b[1\n2\n", "\n2\n"},    // a sequence cut by the line end
    {"Ann\x1b", "Ann"},          // the input ends after Escape
    {"Jos\xC3", "Jos\xC3"},      // ... or inside a character
    {"Jos\xC2", "Jos\xC2"},      // a lead byte alone is no C1 control
    // Alt and a character is the character; the Escape goes.
    {"\x1b"
     "Ann\n",
     "Ann\n"},
    {"\x1b"
     "90\n",
     "90\n"},
    {"Jo\x1b\xC3\xA9\n", "Jo\xC3\xA9\n"},
    {"\x1b"
     "Pat 1\n",
     "Pat 1\n"},  // a control string cut by the line end was typed
    // Replies and reports are dropped whole.
    {"An\x1b]11;rgb:0000/0000/0000\an\n", "Ann\n"},
    {"An\x1b]11;rgb:ffff/ffff/ffff\x1b\\n\n", "Ann\n"},
    {"An\x1bP1$r0m\x1b\\n\n", "Ann\n"},
    {"An\x1b[M !!n\n", "Ann\n"},
    {"An\x1b[<0;3;4Mn\n", "Ann\n"},
    {"An\x1b[In\x1b[O\n", "Ann\n"},
    {"Ann\x9b"
     "DBob\n",
     "AnnBob\n"},  // the 8-bit CSI
    {"Ann\xC2\x9b"
     "DBob\n",
     "AnnBob\n"},
};

const console::Charset kUtf8File = console::Charset::Utf8File();

struct CharsetLineCase {
    const console::Charset* charset;
    std::string_view typed;
    std::string_view kept;
};

const CharsetLineCase kCharsetLineCases[] = {
    // Text typed in a single-byte set is kept in UTF-8.
    {&kLatin1, "Jos\xE9 1\n", "Jos\xC3\xA9 1\n"},
    {&kLatin1,
     "Ann\x9b"
     "DBob\n",
     "AnnBob\n"},
    {&kLatin1, "A\x85nn\x1b\xE9\n", "Ann\xC3\xA9\n"},  // a C1 control; Alt and é
    {&kLatin1, "\xC3\xA9\n", "\xC3\x83\xC2\xA9\n"},    // two characters there
    // ... and in a multi-byte set, character by character through its conversion: 日本.
    {&kEucJp, "Ken\xC6\xFC\xCB\xDC\n", "Ken\xE6\x97\xA5\xE6\x9C\xAC\n"},
    {&kEucJp, "\x8E\xB1\x1b\xC6\xFC\n", "\xEF\xBD\xB1\xE6\x97\xA5\n"},  // ｱ; Alt and 日
    {&kEucJp, "A\xC6\n", "A\n"},  // a character cut short is no text
    {&kEucJp,
     "A\xC6"
     "b\n",
     "Ab\n"},
    {&kEucJp, "A\xFF\xFFz\n", "Az\n"},  // bytes that make no character of the set
    // A file or a pipe has no 8-bit controls.
    {&kUtf8File,
     "Ann\x9b"
     "DBob\n",
     "Ann\x9b"
     "DBob\n"},  // code page 437's ¢, as it is
    {&kUtf8File,
     "A\xC2\x9b"
     "Dn\n",
     "ADn\n"},                             // a C1 control, dropped alone
    {&kUtf8File, "An\x1b[Dn\n", "Ann\n"},  // the 7-bit sequences are still no text
    {&kUtf8File, "Jos\xC3\xA9\n", "Jos\xC3\xA9\n"},
};

TEST(LineFilter, KeepsTextBlanksAndLineEndsOnly) {
    std::vector<CharsetLineCase> cases;
    for (const LineCase& c : kLineCases) cases.push_back({&kUtf8, c.typed, c.kept});
    cases.insert(cases.end(), std::begin(kCharsetLineCases), std::end(kCharsetLineCases));
    for (const CharsetLineCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.typed)));
        console::LineFilter filter(*c.charset);
        std::string kept;
        for (const char byte : c.typed) filter.Feed(static_cast<unsigned char>(byte), kept);
        filter.Finish(kept);
        EXPECT_EQ(kept, c.kept);
    }
}

struct ShowCase {
    const console::Charset* charset;
    std::string_view utf8;   // stored, made safe
    std::string_view shown;  // the bytes sent to the terminal
};

const ShowCase kShowCases[] = {
    {&kUtf8, "Jos\xC3\xA9", "Jos\xC3\xA9"},
    {&kLatin1, "Jos\xC3\xA9", "Jos\xE9"},
    {&kLatin1, "Jose\xCC\x81", "Jos\xE9"},        // composed first: e and U+0301 are é
    {&kLatin1, "\xE2\x82\xAC 5", "? 5"},          // the set has no €
    {&kLatin1, "\xE5\xB1\xB1\xC3\xBF", "?\xFF"},  // 山ÿ
    {&kLatin1, "\xC2\xA0", "\xA0"},
    {&kLatin1, "\xC2\x80", "?"},                          // never a C1 control, should one come
    {&kWindows1251, "\xD0\x90\xE2\x80\xBA", "\xC0\x9B"},  // А›
    {&kAscii, "Jos\xC3\xA9 \xE5\xB1\xB1", "Jos? ?"},
    {&kAscii, "\xC2\xBF\xC2\xA9 5", "?? 5"},  // ¿©: 0xBF and 0xA9 continue the characters
    {&kEucJp, "Ken\xE6\x97\xA5\xE6\x9C\xAC", "Ken\xC6\xFC\xCB\xDC"},  // 日本
    {&kEucJp, "\xF0\x9F\x98\x80!", "?!"},                             // no emoji there
    {&kGb18030, "\xC2\xA0", "\x81\x30\x84\x32"},  // no-break space, just past the C1 controls
    {&kGb18030, "\xC2\x9F", "?"},                 // the last C1 control, though the set has it
};

TEST(Charset, ShowsStoredTextInTheSetWithAQuestionMarkForWhatItLacks) {
    for (const ShowCase& c : kShowCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.utf8)));
        std::string text = "[";
        text += c.utf8;
        c.charset->Show(text, 1);
        EXPECT_EQ(text, "[" + std::string(c.shown));
    }
}

struct ColumnsCase {
    const console::Charset* charset;
    std::string_view shown;  // bytes as the set shows them
    std::size_t columns;     // the columns they take on the terminal
};

const ColumnsCase kColumnsCases[] = {
    {&kUtf8, "Jos\xC3\xA9", 4},
    {&kUtf8, "\xE6\x97\xA5\xE6\x9C\xAC", 4},  // 日本, two wide characters
    {&kLatin1, "Jos\xE9", 4},                 // a column each byte
    {&kEucJp, "Ken\xC6\xFC\xCB\xDC", 7},
    {&kEucJp, "\x8E\xB1", 1},  // a halfwidth ｱ: two bytes, one column
    {&kEucJp, "A\xC6", 2},     // bytes that are no text of the set: a column each
    {&kEucJp, "\xFF\xFF", 2},
    {&kAscii, "Jos? ?", 6},
};

TEST(Charset, CountsTheColumnsOfShownText) {
    for (const ColumnsCase& c : kColumnsCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.shown)));
        EXPECT_EQ(c.charset->Columns(c.shown), c.columns);
    }
}

TEST(Charset, KnowsTheSetsByTheirNames) {
    EXPECT_TRUE(kUtf8.typed_utf8());
    EXPECT_TRUE(kUtf8.shows_utf8());
    EXPECT_FALSE(kLatin1.typed_utf8());
    EXPECT_FALSE(kLatin1.shows_utf8());
    EXPECT_TRUE(kLatin1.csi_byte());
    EXPECT_FALSE(kWindows1251.csi_byte());
    EXPECT_TRUE(kAscii.typed_utf8());
    EXPECT_FALSE(kAscii.shows_utf8());
    // An unknown set falls back to ASCII's rules.
    const console::Charset unknown = console::Charset::Named("no-such-set");
    EXPECT_TRUE(unknown.typed_utf8());
    EXPECT_FALSE(unknown.shows_utf8());
    EXPECT_TRUE(unknown.csi_byte());
    // The multi-byte sets are read through their conversions; 0x9B may start a character there.
    for (const std::string_view name : {"EUC-JP", "SHIFT_JIS", "GB18030", "BIG5"}) {
        const console::Charset charset = console::Charset::Named(name);
        EXPECT_TRUE(charset.multi_byte()) << name;
        EXPECT_FALSE(charset.typed_utf8()) << name;
        EXPECT_FALSE(charset.shows_utf8()) << name;
        EXPECT_FALSE(charset.csi_byte()) << name;
    }
}

struct SafeCase {
    std::string_view stored;
    std::string_view shown;
};

constexpr SafeCase kSafeCases[] = {
    {"Ann", "Ann"},
    {"a\x1b[2Jb", "a?[2Jb"},  // an escape sequence cannot reach the terminal
    {"tab\there", "tab?here"},
    {"\x7f", "?"},
    {"Jos\xC3\xA9", "Jos\xC3\xA9"},            // UTF-8 passes
    {"\xC2\x85\xC2\x9B", "??"},                // C1 controls
    {"\xC2\xA0", "\xC2\xA0"},                  // U+00A0 is no control
    {"Jos\x82", "Jos\xC3\xA9"},                // code page 437 é
    {"\xE9", "\xCE\x98"},                      // code page 437 Θ
    {"\xB0\xDB", "\xE2\x96\x91\xE2\x96\x88"},  // ░█
    {"\xFF", "\xC2\xA0"},
    {"\xED\xA0\x80", "\xCF\x86\xC3\xA1\xC3\x87"},  // a UTF-16 surrogate is no UTF-8
    // Format characters cannot reorder or hide what follows them on the row.
    {"a\xE2\x80\xAEzyx", "a?zyx"},                             // U+202E right-to-left override
    {"a\xE2\x80\x8Bz", "a?z"},                                 // U+200B zero-width space
    {"\xE2\x81\xA6x\xE2\x81\xA9", "?x?"},                      // U+2066 ... U+2069 isolate
    {"\xEF\xBB\xBFZoe", "?Zoe"},                               // U+FEFF byte order mark
    {"\xF3\xA0\x81\x81", "?"},                                 // U+E0041 tag letter A
    {"x\xE2\x80\xA8z", "x?z"},                                 // U+2028 line separator
    {"so\xC2\xADon", "so?on"},                                 // U+00AD soft hyphen
    {"\xD8\x9B\xD8\x9C", "\xD8\x9B?"},                         // U+061B passes, U+061C not
    {"\xE2\x80\x90\xE2\x80\xAF", "\xE2\x80\x90\xE2\x80\xAF"},  // U+2010 hyphen, U+202F space
    // The edges of well-formed UTF-8 pass; just past them each byte is code page 437.
    {"\xC2\xBF\xDF\xBF", "\xC2\xBF\xDF\xBF"},                  // U+00BF, U+07FF
    {"\xE0\xA0\x80\xEF\xBF\xBD", "\xE0\xA0\x80\xEF\xBF\xBD"},  // U+0800, U+FFFD
    {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"\xE0\x9F\xBF", "\xCE\xB1\xC6\x92\xE2\x94\x90"},              // overlong: αƒ┐
    {"\xF4\x90\x80\x80", "\xE2\x8C\xA0\xC3\x89\xC3\x87\xC3\x87"},  // past U+10FFFF
    {"\xC3\xC0", "\xE2\x94\x9C\xE2\x94\x94"},                      // no continuation
    {"\xE2\x82\x7F", "\xCE\x93\xC3\xA9?"},                         // cut short by DEL
};

TEST(TerminalSafe, ShowsEveryByteWithoutControlSequences) {
    for (const SafeCase& c : kSafeCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.stored)));
        EXPECT_EQ(console::TerminalSafe(c.stored), c.shown);
    }
}

struct CodeCase {
    char32_t code;
    bool control_or_format;
};

// The edges of the control and format classes, as names taken from elsewhere are checked
// against them too.
constexpr CodeCase kCodeCases[] = {
    {0x00, true},    {0x1F, true},    {0x20, false},    {0x7E, false},     {0x7F, true},
    {0x9F, true},    {0xA0, false},   {0xAC, false},    {0xAD, true},      {0x0605, true},
    {0x0606, false}, {0x200A, false}, {0x200B, true},   {0x200F, true},    {0x2010, false},
    {0x2027, false}, {0x2029, true},  {0x202E, true},   {0x202F, false},   {0x2064, true},
    {0x2065, false}, {0x206F, true},  {0x2070, false},  {0xFEFF, true},    {0xFFFB, true},
    {0xFFFC, false}, {0x1343F, true}, {0x13440, false}, {0xE0000, false},  {0xE0001, true},
    {0xE0020, true}, {0xE007F, true}, {0xE0080, false}, {0x10FFFF, false}, {0x2029, true},
    {0x202A, true},  {0x205F, false}, {0x2060, true},  // bidi, word joiner
};

TEST(TerminalSafe, ControlAndFormatCharactersAreKnownByCodePoint) {
    for (const CodeCase& c : kCodeCases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.code));
        EXPECT_EQ(console::IsControlOrFormat(c.code), c.control_or_format);
    }
}

}  // namespace
