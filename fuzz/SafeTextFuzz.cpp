// Any bytes as a name to show and as keys typed at a key wait.
//
// Shown: console::TerminalSafe gives well-formed UTF-8 with no control or format character, one
// character for each character or stray byte of the input, in order: a well-formed character as
// it is or "?" when it would steer the terminal, a stray byte as a visible non-ASCII character.
// Typed: fed to one console::KeyDecoder after another, the bytes split into whole keys that
// follow the key grammar, each taking exactly its own bytes (a control string any number); Key()
// is each key's first byte (27 for the 8-bit CSI), and what the decoder calls text has no
// control byte, nor is a control string past the bound text. In ISO-8859-1 each
// byte but ESC and 0x9B is a key, whose text is UTF-8.
// Typed in a line, or read from a script: console::LineFilter keeps no control but the blanks,
// and every line end.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "console/Charset.h"
#include "console/Decode.h"
#include "console/SafeText.h"
#include "console/Utf8.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int kEscape = 0x1B;

std::span<const unsigned char> BytesOf(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

[[noreturn]] void Broken(const std::string& what, std::string_view input) {
    fuzz::Fail(what + "; input \"" + fuzz::Escaped(BytesOf(input)) + "\"");
}

// C0 controls, DEL and C1 controls by their code points, written out here; Unicode's format
// characters by the product's classes (libutf8proc's categories), which the unit tests pin.
bool Steers(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || console::IsControlOrFormat(code);
}

std::string Hex(char32_t code) {
    std::array<char, 16> text{};
    (void)std::snprintf(text.data(), text.size(), "U+%04X", static_cast<unsigned>(code));
    return text.data();
}

void CheckShown(std::string_view input) {
    const std::string shown = console::TerminalSafe(input);
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < input.size()) {
        const fuzz::Utf8Char typed = fuzz::DecodeUtf8(input.substr(in));
        const fuzz::Utf8Char got = fuzz::DecodeUtf8(std::string_view(shown).substr(out));
        const auto where = [&] {
            return "input byte " + std::to_string(in) + ", output byte " + std::to_string(out) +
                   " of \"" + fuzz::Escaped(BytesOf(shown)) + "\"";
        };
        if (got.length == 0) Broken("no well-formed UTF-8 at " + where(), input);
        if (Steers(got.code)) Broken(Hex(got.code) + " reaches the terminal at " + where(), input);
        if (typed.length > 0) {
            const char32_t want = Steers(typed.code) ? U'?' : typed.code;
            if (got.code != want) {
                Broken(Hex(typed.code) + " shown as " + Hex(got.code) + " at " + where(), input);
            }
            in += typed.length;
        } else {
            // A byte that starts no character stands for a character of its own: never
            // ASCII, so never taken for "?" or for part of a word.
            if (got.code < 0x80)
                Broken("stray byte shown as " + Hex(got.code) + " at " + where(), input);
            ++in;
        }
        out += got.length;
    }
    if (out != shown.size()) Broken("output goes on past the input's last character", input);
}

// The length of the key that starts `bytes`, by the grammar the decoder's header gives, and
// whether it ended before its last byte (the byte not part of it). 0 when the bytes end before
// the key does.
struct KeyEnd {
    std::size_t length;
    bool before;
    bool control_string = false;  // a control string: passed over to its end, whatever its length
};

bool InSequence(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

constexpr unsigned char kCsi = 0x9B;  // the 8-bit CSI
constexpr unsigned char kBell = 0x07;

// A UTF-8 lead (0xC2 to 0xF4) and its continuations, a byte that is none ending the key before
// it; or a plain byte. From `at`. U+009B is the 8-bit CSI.
KeyEnd CharacterEnd(std::string_view text, std::size_t at);

// The rest of a CSI from `at`, just past it: ESC [ [ and one byte; M and three bytes of 0x20
// and up, a control byte ending it before; parameters (0x30 to 0x3F), intermediates (0x20 to 0x2F),
// one final byte (0x40 to 0x7E); any other byte where a sequence goes on ends it before.
KeyEnd CsiEnd(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = at;
    if (i < text.size() && byte(i) == 'M') {
        for (std::size_t j = i + 1; j <= i + 3; ++j) {
            if (j == text.size()) return {0, false};
            if (byte(j) < 0x20) return {j, true};
        }
        return {i + 4, false};
    }
    if (i < text.size() && byte(i) == '[') {
        ++i;
    } else {
        while (i < text.size() && byte(i) >= 0x30 && byte(i) <= 0x3F) ++i;
        while (i < text.size() && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
    }
    if (i == text.size()) return {0, false};
    return InSequence(byte(i)) ? KeyEnd{i + 1, false} : KeyEnd{i, true};
}

// A control string's body from `at`: up to BEL or ESC \; ended before any other control byte,
// and after an ESC that is not followed by \.
KeyEnd StringEnd(std::string_view text, std::size_t at) {
    for (std::size_t i = at; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == kBell) return {i + 1, false, true};
        if (byte == kEscape) {
            if (i + 1 == text.size()) return {0, false, true};
            return text[i + 1] == '\\' ? KeyEnd{i + 2, false, true} : KeyEnd{i + 1, true, true};
        }
        if (byte < 0x20 || byte == 0x7F) return {i, true, true};
    }
    return {0, false, true};
}

// ESC [ and a CSI's rest; ESC O and one byte; ESC and one of ] P X ^ _ and a control string;
// ESC ESC and one of these; ESC and a character. From `at`, just past ESC.
KeyEnd SequenceEnd(std::string_view text, std::size_t at, bool alt) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at == text.size()) return {0, false};
    const unsigned char second = byte(at);
    if (second == '[' || second == kCsi) return CsiEnd(text, at + 1);
    if (second == 'O') {
        if (at + 1 == text.size()) return {0, false};
        return InSequence(byte(at + 1)) ? KeyEnd{at + 2, false} : KeyEnd{at + 1, true};
    }
    if (second == ']' || second == 'P' || second == 'X' || second == '^' || second == '_') {
        return StringEnd(text, at + 1);
    }
    if (second == kEscape && !alt) return SequenceEnd(text, at + 1, true);
    if (second >= 0xC2 && second <= 0xF4) return CharacterEnd(text, at);
    if (second == kEscape || second == ' ' || (second >= '\t' && second <= '\r')) {
        return {at, true};
    }
    return {at + 1, false};
}

KeyEnd CharacterEnd(std::string_view text, std::size_t at) {
    const auto first = static_cast<unsigned char>(text[at]);
    if (first == kCsi) return CsiEnd(text, at + 1);
    std::size_t continuations = 0;
    if (first >= 0xC2 && first <= 0xDF) continuations = 1;
    if (first >= 0xE0 && first <= 0xEF) continuations = 2;
    if (first >= 0xF0 && first <= 0xF4) continuations = 3;
    for (std::size_t i = 1; i <= continuations; ++i) {
        if (at + i == text.size()) return {0, false};
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (first == 0xC2 && byte == kCsi) return CsiEnd(text, at + 2);
        if (byte < 0x80 || byte > 0xBF) return {at + i, true};
    }
    return {at + continuations + 1, false};
}

// The key's end as the grammar has it, cut at the decoder's bound: there a key that runs on
// ends, whole; a control string runs on to its end.
KeyEnd KeyLength(std::string_view text) {
    const KeyEnd end = static_cast<unsigned char>(text[0]) == kEscape ? SequenceEnd(text, 1, false)
                                                                      : CharacterEnd(text, 0);
    constexpr std::size_t kBound = console::KeyDecoder::kMaxLength;
    if (end.control_string) return end;
    const std::size_t fed = end.length + (end.before ? 1 : 0);
    if ((end.length == 0 && text.size() >= kBound) || (end.length > 0 && fed > kBound)) {
        return {kBound, false};
    }
    return end;
}

// The key's code: 27 for a sequence, the 8-bit CSI's too; else its first byte.
int KeyCode(std::string_view key) {
    const auto first = static_cast<unsigned char>(key[0]);
    if (first == kCsi || (first == 0xC2 && key.size() > 1 && key[1] == '\x9b')) return kEscape;
    return first;
}

void CheckKeys(std::string_view input) {
    const console::Charset utf8 = console::Charset::Utf8();
    std::size_t start = 0;
    while (start < input.size()) {
        const std::string_view rest = input.substr(start);
        const KeyEnd want = KeyLength(rest);
        console::KeyDecoder decoder(utf8);
        std::size_t used = 0;
        bool whole = false;
        while (!whole && used < rest.size()) {
            whole = decoder.Feed(static_cast<unsigned char>(rest[used++]));
        }
        if (!whole) used = 0;  // the input ended inside the key
        if (whole && decoder.EndedBefore()) --used;
        if (used != want.length || (whole && decoder.EndedBefore() != want.before)) {
            Broken("key at byte " + std::to_string(start) + " took " + std::to_string(used) +
                       " bytes, expected " + std::to_string(want.length),
                   input);
        }
        if (used == 0) break;
        const std::string_view key = rest.substr(0, used);
        if (decoder.Key() != KeyCode(key)) {
            Broken("key at byte " + std::to_string(start) + " reads as " +
                       std::to_string(decoder.Key()),
                   input);
        }
        // Its text is text: no control byte, and UTF-8 but for bytes that make no character;
        // and a control string too long for anything typed is none.
        const console::KeyEvent& event = decoder.Event();
        if (event.kind == console::KeyKind::kText && want.control_string &&
            used > console::KeyDecoder::kMaxLength) {
            Broken("key at byte " + std::to_string(start) + " is a long control string as text",
                   input);
        }
        if (event.kind == console::KeyKind::kText) {
            const auto control = [](char c) {
                return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
            };
            if (event.text.empty() || std::any_of(event.text.begin(), event.text.end(), control)) {
                Broken("key at byte " + std::to_string(start) + " is text with a control", input);
            }
        }
        start += used;
    }
}

// In a single-byte set each byte but ESC and the 8-bit CSI is a key of its own, and its text is
// UTF-8.
void CheckSingleByteKeys(std::string_view input) {
    static const console::Charset latin1 = console::Charset::Named("ISO-8859-1");
    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto byte = static_cast<unsigned char>(input[i]);
        if (byte == kEscape || byte == kCsi) continue;
        console::KeyDecoder decoder(latin1);
        if (!decoder.Feed(byte) || decoder.EndedBefore() || decoder.Key() != byte) {
            Broken("byte " + std::to_string(i) + " is no key of its own in ISO-8859-1", input);
        }
        const console::KeyEvent& event = decoder.Event();
        if (event.kind == console::KeyKind::kText && !console::IsValidUtf8(event.text)) {
            Broken("byte " + std::to_string(i) + " typed in ISO-8859-1 is no UTF-8", input);
        }
    }
}

// Typed as a line: what the line reads keep has no control byte but the blanks, no C1 control
// and no byte of a key sequence, and every line end typed is kept.
void CheckLine(std::string_view input, const console::Charset& charset) {
    console::LineFilter filter(charset);
    std::string kept;
    for (const char byte : input) filter.Feed(static_cast<unsigned char>(byte), kept);
    filter.Finish(kept);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto byte = static_cast<unsigned char>(kept[i]);
        const bool blank = byte == ' ' || (byte >= '\t' && byte <= '\r');
        if ((byte < 0x20 && !blank) || byte == 0x7F) {
            Broken("control byte " + std::to_string(byte) + " kept at byte " + std::to_string(i),
                   input);
        }
        if (byte == 0xC2 && i + 1 < kept.size() &&
            static_cast<unsigned char>(kept[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(kept[i + 1]) <= 0x9F) {
            Broken("C1 control kept at byte " + std::to_string(i), input);
        }
    }
    const auto lines = [](std::string_view text) {
        return std::count(text.begin(), text.end(), '\n');
    };
    if (lines(kept) != lines(input)) Broken("a line end lost or made", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckShown(input);
    CheckKeys(input);
    CheckSingleByteKeys(input);
    CheckLine(input, console::Charset::Utf8());      // typed at a terminal
    CheckLine(input, console::Charset::Utf8File());  // read from a script
    return 0;
}
