// Any bytes as a name to show and as keys typed at a key wait.
//
// Shown: console::TerminalSafe gives well-formed UTF-8 with no control or format character, one
// character for each character or stray byte of the input, in order: a well-formed character as
// it is or "?" when it would steer the terminal, a stray byte as a visible non-ASCII character.
// Typed: fed to one console::KeyDecoder after another, the bytes split into whole keys that
// follow the key grammar, each taking exactly its own bytes, and Key() is each key's first byte.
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

// The length of the key that starts `bytes`, by the grammar the decoder's header gives: a plain
// byte; ESC [ parameters (0x20 to 0x3F) and one final byte; ESC O and one byte; ESC and one
// byte; a UTF-8 lead (0xC2 to 0xF4) and its continuations, a byte that is none ending the key.
// 0 when the bytes end before the key does.
std::size_t KeyLength(std::string_view text) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = at(0);
    if (first == kEscape) {
        if (text.size() < 2) return 0;
        if (at(1) == 'O') return text.size() < 3 ? 0 : 3;
        if (at(1) != '[') return 2;
        std::size_t i = 2;
        while (i < text.size() && at(i) >= 0x20 && at(i) <= 0x3F) ++i;
        return i < text.size() ? i + 1 : 0;
    }
    std::size_t continuations = 0;
    if (first >= 0xC2 && first <= 0xDF) continuations = 1;
    if (first >= 0xE0 && first <= 0xEF) continuations = 2;
    if (first >= 0xF0 && first <= 0xF4) continuations = 3;
    for (std::size_t i = 1; i <= continuations; ++i) {
        if (i == text.size()) return 0;
        if (at(i) < 0x80 || at(i) > 0xBF) return i + 1;
    }
    return continuations + 1;
}

void CheckKeys(std::string_view input) {
    std::size_t start = 0;
    while (start < input.size()) {
        const std::string_view rest = input.substr(start);
        const std::size_t want = KeyLength(rest);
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
        if (used != want) {
            Broken("key at byte " + std::to_string(start) + " took " + std::to_string(used) +
                       " bytes, expected " + std::to_string(want),
                   input);
        }
        if (used == 0) break;
        start += used;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckShown(input);
    CheckKeys(input);
    return 0;
}
