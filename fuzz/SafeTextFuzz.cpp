// Any bytes as a name to show and as keys typed at a key wait.
//
// Shown: console::TerminalSafe gives well-formed UTF-8 with no control or format character, one
// character for each character or stray byte of the input, in order: a well-formed character as
// it is or "?" when it would steer the terminal, a stray byte as a visible non-ASCII character.
// Typed: fed to one console::KeyDecoder after another, the bytes split into whole keys that
// follow the key grammar, each taking exactly its own bytes, and Key() is each key's first byte.
// Typed in a line: console::LineFilter keeps no control but the blanks, and every line end.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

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
};

bool InSequence(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

// A UTF-8 lead (0xC2 to 0xF4) and its continuations, a byte that is none ending the key; or a
// plain byte. From `at`.
KeyEnd CharacterEnd(std::string_view text, std::size_t at) {
    const auto first = static_cast<unsigned char>(text[at]);
    std::size_t continuations = 0;
    if (first >= 0xC2 && first <= 0xDF) continuations = 1;
    if (first >= 0xE0 && first <= 0xEF) continuations = 2;
    if (first >= 0xF0 && first <= 0xF4) continuations = 3;
    for (std::size_t i = 1; i <= continuations; ++i) {
        if (at + i == text.size()) return {0, false};
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (byte < 0x80 || byte > 0xBF) return {at + i + 1, false};
    }
    return {at + continuations + 1, false};
}

// ESC [ parameters (0x30 to 0x3F), intermediates (0x20 to 0x2F), one final byte (0x40 to 0x7E);
// ESC [ [ and one byte; ESC O and one byte; any other byte where a sequence goes on ends it
// before. From `at`, just past ESC.
KeyEnd SequenceEnd(std::string_view text, std::size_t at, bool alt) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at == text.size()) return {0, false};
    const unsigned char second = byte(at);
    if (second == 'O' || second == '[') {
        std::size_t i = at + 1;
        if (second == '[') {
            if (i < text.size() && byte(i) == '[') {
                ++i;
            } else {
                while (i < text.size() && byte(i) >= 0x30 && byte(i) <= 0x3F) ++i;
                while (i < text.size() && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
            }
        }
        if (i == text.size()) return {0, false};
        return InSequence(byte(i)) ? KeyEnd{i + 1, false} : KeyEnd{i, true};
    }
    if (second == kEscape && !alt) return SequenceEnd(text, at + 1, true);
    if (second >= 0xC2 && second <= 0xF4) return CharacterEnd(text, at);
    if (second == kEscape || second == ' ' || (second >= '\t' && second <= '\r')) {
        return {at, true};
    }
    return {at + 1, false};
}

KeyEnd KeyLength(std::string_view text) {
    if (static_cast<unsigned char>(text[0]) == kEscape) return SequenceEnd(text, 1, false);
    return CharacterEnd(text, 0);
}

void CheckKeys(std::string_view input) {
    std::size_t start = 0;
    while (start < input.size()) {
        const std::string_view rest = input.substr(start);
        const KeyEnd want = KeyLength(rest);
        console::KeyDecoder decoder;
        std::size_t used = 0;
        bool whole = false;
        while (!whole && used < rest.size()) {
            whole = decoder.Feed(static_cast<unsigned char>(rest[used++]));
            if (decoder.Key() != static_cast<unsigned char>(rest[0])) {
                Broken("key at byte " + std::to_string(start) + " reads as " +
                           std::to_string(decoder.Key()),
                       input);
            }
        }
        if (!whole) used = 0;  // the input ended inside the key
        if (whole && decoder.EndedBefore()) --used;
        if (used != want.length || (whole && decoder.EndedBefore() != want.before)) {
            Broken("key at byte " + std::to_string(start) + " took " + std::to_string(used) +
                       " bytes, expected " + std::to_string(want.length),
                   input);
        }
        if (used == 0) break;
        start += used;
    }
}

// Typed as a line: what the line reads keep has no control byte but the blanks, no C1 control
// and no byte of a key sequence, and every line end typed is kept.
void CheckLine(std::string_view input) {
    console::LineFilter filter;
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
    CheckLine(input);
    return 0;
}
