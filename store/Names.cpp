// Names composed, trimmed and case folded through libutf8proc's Unicode data.
#include "store/Names.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Tab and the space separators (Zs), as import trims a name's cell.
bool IsBlank(utf8proc_int32_t code) {
    // A tab is a control character (Cc) to Unicode, not a space separator, so it needs a test of
    // its own. A line break is neither, and so counts as part of the name.
    return code == '\t' || utf8proc_category(code) == UTF8PROC_CATEGORY_ZS;
}

// `text` without the blanks at either end; text that is no valid UTF-8 loses only ASCII ones.
std::string_view Trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    std::size_t first = 0;
    std::size_t end = 0;
    bool leading = true;
    for (utf8proc_ssize_t at = 0; at < size;) {
        utf8proc_int32_t code = 0;
        utf8proc_ssize_t length = utf8proc_iterate(bytes + at, size - at, &code);
        // Stepping over one byte keeps the loop moving, and the code -1 keeps that byte out of the
        // category lookup, so it stays in the name.
        if (length <= 0) {  // a stray byte: no blank
            length = 1;
            code = -1;
        }
        const bool blank = code >= 0 && IsBlank(code);
        // The start moves only until the first character that is no blank, while `end` moves past
        // each such character, so blanks inside a name stay: "  Ann Lee " ends with first 2 and
        // end 9, which gives "Ann Lee".
        if (leading && blank) first = static_cast<std::size_t>(at + length);
        if (!blank) {
            leading = false;
            end = static_cast<std::size_t>(at + length);
        }
        at += length;
    }
    // In text of nothing but blanks `end` is still 0, and end - first would wrap around.
    return leading ? std::string_view() : text.substr(first, end - first);
}

std::string Mapped(std::string_view text, bool fold) {
    const std::string_view trimmed = Trimmed(text);
    utf8proc_uint8_t* mapped = nullptr;
    const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE |
                                                        (fold ? UTF8PROC_CASEFOLD : 0));
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(trimmed.data()),
                     static_cast<utf8proc_ssize_t>(trimmed.size()), &mapped, options);
    // utf8proc_map hands over a buffer from malloc; owning it before the length is looked at frees
    // it on both returns.
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
    // A negative length is an error code, as for invalid UTF-8. The trimmed bytes then serve as
    // the key, neither composed nor folded, so such names still match when their bytes are equal.
    if (length < 0) return std::string(trimmed);
    return {reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length)};
}

}  // namespace

std::string NameKey(std::string_view name) {
    return Mapped(name, false);
}

std::string HeadingKey(std::string_view heading) {
    return Mapped(heading, true);
}

NameMatch MatchName(std::span<const CStudent> records, std::string_view name) {
    const std::string key = NameKey(name);
    NameMatch match;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (NameKey(NameOf(records[i])) == key) match.serials.push_back(i + 1);
    }
    // One match at position 2 gives serials {3} and position 2; matches at 2 and 5 give {3, 6} and
    // no position, so that a caller can list them instead of picking one.
    if (match.serials.size() == 1) match.position = match.serials.front() - 1;
    return match;
}

bool IsHeading(std::string_view heading, std::span<const std::string_view> headings) {
    const std::string key = HeadingKey(heading);
    // The known headings are keyed too, so their tables can be spelled in ordinary capitals: "FULL
    // NAME" finds "Full name".
    return std::any_of(headings.begin(), headings.end(),
                       [&](std::string_view known) { return HeadingKey(known) == key; });
}
