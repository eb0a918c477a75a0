#include "console/Utf8.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace console {

namespace {

utf8proc_category_t CategoryOf(char32_t code) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(code));
}

bool IsIgnorable(char32_t code) {
    return utf8proc_get_property(static_cast<utf8proc_int32_t>(code))->ignorable != 0;
}

// Whether `c` starts a grapheme cluster after `previous`, with utf8proc's `state` carried from
// one character to the next. Before the text stands U+0000 (`previous` as made), a control,
// after which every character starts a cluster; a stray byte is a cluster of its own.
bool StartsCluster(const Utf8Char& previous, const Utf8Char& c, utf8proc_int32_t& state) {
    const bool starts =
        previous.stray || c.stray ||
        utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous.code),
                                         static_cast<utf8proc_int32_t>(c.code), &state);
    if (c.stray) state = 0;
    return starts;
}

}  // namespace

std::size_t Utf8LeadLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;  // a continuation byte, or the lead of an overlong form
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF5) return 4;
    return 0;  // past U+10FFFF
}

bool IsUtf8Continuation(unsigned char byte) {
    return byte >= 0x80 && byte <= 0xBF;
}

std::size_t Utf8SequenceLength(const unsigned char* text, std::size_t available) {
    if (available == 0) return 0;
    const unsigned char lead = text[0];
    const std::size_t length = Utf8LeadLength(lead);
    if (length <= 1) return length;
    if (available < length) return 0;
    unsigned char low = 0x80;   // smallest second byte, excluding overlong forms
    unsigned char high = 0xBF;  // largest second byte, excluding surrogates and > U+10FFFF
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (text[1] < low || text[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!IsUtf8Continuation(text[i])) return 0;
    }
    return length;
}

Utf8Char DecodeUtf8At(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t length = Utf8SequenceLength(bytes, text.size() - at);
    if (length == 0) return {bytes[0], 1, true};
    // The lead byte keeps 7, 5, 4 or 3 bits of the code point; each continuation byte 6.
    char32_t code = length == 1 ? bytes[0] : bytes[0] & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) code = (code << 6U) | (bytes[i] & 0x3FU);
    return {code, length, false};
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Char c = DecodeUtf8At(text, i);
        if (c.stray) return false;
        i += c.length;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6U));
        out += static_cast<char>(0x80 | (code & 0x3FU));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12U));
        out += static_cast<char>(0x80 | ((code >> 6U) & 0x3FU));
        out += static_cast<char>(0x80 | (code & 0x3FU));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18U));
        out += static_cast<char>(0x80 | ((code >> 12U) & 0x3FU));
        out += static_cast<char>(0x80 | ((code >> 6U) & 0x3FU));
        out += static_cast<char>(0x80 | (code & 0x3FU));
    }
}

bool IsControlOrFormat(char32_t code) {
    switch (CategoryOf(code)) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return true;
        default:
            return false;
    }
}

bool IsUnicodeBlank(char32_t code) {
    return code == U'\t' || CategoryOf(code) == UTF8PROC_CATEGORY_ZS;
}

bool IsVisible(char32_t code) {
    if (IsControlOrFormat(code) || IsIgnorable(code)) return false;
    switch (CategoryOf(code)) {
        case UTF8PROC_CATEGORY_ZS:
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_ME:
            return false;
        default:
            return true;
    }
}

std::string_view TrimUnicodeBlanks(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size()) {
        const Utf8Char c = DecodeUtf8At(text, first);
        if (c.stray || !IsUnicodeBlank(c.code)) break;
        first += c.length;
    }
    // The end of the last character that is no blank.
    std::size_t end = first;
    for (std::size_t i = first; i < text.size();) {
        const Utf8Char c = DecodeUtf8At(text, i);
        i += c.length;
        if (c.stray || !IsUnicodeBlank(c.code)) end = i;
    }
    return text.substr(first, end - first);
}

std::size_t CodePointWidth(char32_t code) {
    // glibc's wcwidth gives Hangul's medial vowels and final consonants no column of their own:
    // they join the leading consonant before them, which takes two.
    if ((code >= 0x1160 && code <= 0x11FF) || (code >= 0xD7B0 && code <= 0xD7FB)) return 0;
    // A spacing mark (Devanagari, Bengali, Tamil vowel signs ...) takes a column of its own.
    if (CategoryOf(code) == UTF8PROC_CATEGORY_MC) return 1;
    return static_cast<std::size_t>(utf8proc_charwidth(static_cast<utf8proc_int32_t>(code)));
}

std::size_t DisplayWidth(std::string_view utf8) {
    std::size_t columns = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const Utf8Char c = DecodeUtf8At(utf8, i);
        columns += c.stray ? 1 : CodePointWidth(c.code);
        i += c.length;
    }
    return columns;
}

std::string CutToWidth(std::string_view utf8, std::size_t columns) {
    std::size_t used = 0;     // columns of the whole clusters before `cut`
    std::size_t cut = 0;      // where the last cluster that fits ends
    std::size_t cluster = 0;  // columns of the cluster being read
    utf8proc_int32_t state = 0;
    Utf8Char previous;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const Utf8Char c = DecodeUtf8At(utf8, i);
        if (StartsCluster(previous, c, state)) {
            if (used + cluster > columns) break;
            used += cluster;
            cut = i;
            cluster = 0;
        }
        cluster += c.stray ? 1 : CodePointWidth(c.code);
        previous = c;
        i += c.length;
    }
    // The text's last cluster, when it fits (after a break it does not).
    if (used + cluster <= columns) cut = i;
    return std::string(utf8.substr(0, cut));
}

std::vector<std::size_t> ClusterBoundaries(std::string_view utf8) {
    std::vector<std::size_t> boundaries;
    utf8proc_int32_t state = 0;
    Utf8Char previous;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const Utf8Char c = DecodeUtf8At(utf8, i);
        if (StartsCluster(previous, c, state)) boundaries.push_back(i);
        previous = c;
        i += c.length;
    }
    boundaries.push_back(utf8.size());
    return boundaries;
}

std::string SortKey(std::string_view utf8) {
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                     static_cast<utf8proc_ssize_t>(utf8.size()), &mapped,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE |
                                                    UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK));
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
    if (length < 0) return std::string(utf8);
    return {reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length)};
}

}  // namespace console
