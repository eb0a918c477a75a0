// Any bytes as a name cut to a column, the first byte giving the columns.
//
// The name is made safe first, as every caller does: console::CutToWidth then gives a prefix of
// it that is valid UTF-8, ends on a grapheme boundary, takes at most the columns asked and
// leaves out the next cluster only when that would not fit. console::DisplayWidth is the sum of
// the code points' widths and adds up over the cut. The grapheme boundaries and the UTF-8 are
// worked out here, with libutf8proc's rule and a decoder of the targets' own. The raw bytes,
// stray bytes and all, are cut too: a prefix no wider than asked.
#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/SafeText.h"
#include "console/Utf8.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::span<const unsigned char> BytesOf(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

[[noreturn]] void Broken(const std::string& what, std::string_view input) {
    fuzz::Fail(what + "; input \"" + fuzz::Escaped(BytesOf(input)) + "\"");
}

struct Decoded {
    std::vector<std::size_t> starts;  // of each code point, then the text's size
    std::vector<char32_t> codes;
};

Decoded DecodeAll(std::string_view text, std::string_view input) {
    Decoded decoded;
    for (std::size_t i = 0; i < text.size();) {
        const fuzz::Utf8Char c = fuzz::DecodeUtf8(text.substr(i));
        if (c.length == 0) Broken("safe text is not UTF-8 at byte " + std::to_string(i), input);
        decoded.starts.push_back(i);
        decoded.codes.push_back(c.code);
        i += c.length;
    }
    decoded.starts.push_back(text.size());
    return decoded;
}

// The offsets where a grapheme cluster starts, and the end.
std::set<std::size_t> Boundaries(const Decoded& decoded) {
    std::set<std::size_t> boundaries = {0, decoded.starts.back()};
    utf8proc_int32_t state = 0;
    for (std::size_t k = 1; k < decoded.codes.size(); ++k) {
        if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(decoded.codes[k - 1]),
                                             static_cast<utf8proc_int32_t>(decoded.codes[k]),
                                             &state)) {
            boundaries.insert(decoded.starts[k]);
        }
    }
    return boundaries;
}

void CheckCut(std::string_view text, std::size_t columns, std::string_view input) {
    const Decoded decoded = DecodeAll(text, input);
    std::size_t sum = 0;
    for (const char32_t code : decoded.codes) sum += console::CodePointWidth(code);
    if (console::DisplayWidth(text) != sum) Broken("width is not the code points' sum", input);

    const std::string cut = console::CutToWidth(text, columns);
    if (!text.starts_with(cut)) Broken("the cut is no prefix", input);
    if (console::DisplayWidth(cut) > columns) Broken("the cut is wider than asked", input);
    if (console::DisplayWidth(cut) + console::DisplayWidth(text.substr(cut.size())) != sum)
        Broken("widths do not add up over the cut", input);
    const std::set<std::size_t> boundaries = Boundaries(decoded);
    if (boundaries.count(cut.size()) == 0)
        Broken("the cut at byte " + std::to_string(cut.size()) + " splits a cluster", input);
    if (cut.size() < text.size()) {
        const std::size_t next = *boundaries.upper_bound(cut.size());
        if (console::DisplayWidth(text.substr(0, next)) <= columns)
            Broken("the cut leaves out a cluster that fits", input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t columns = data[0] % 64U;
    const std::string_view name = input.substr(1);
    CheckCut(console::TerminalSafe(name), columns, input);

    const std::string raw_cut = console::CutToWidth(name, columns);
    if (!name.starts_with(raw_cut)) Broken("the cut of raw bytes is no prefix", input);
    if (console::DisplayWidth(raw_cut) > columns) Broken("the raw cut is wider than asked", input);
    return 0;
}
