// Turns bytes from outside (names in the data file, typed names) into text that is safe to send
// to the terminal.
#pragma once

#include <string>
#include <string_view>

namespace console {

// True for the characters that would steer the terminal or the text around them instead of
// showing: the controls (U+0000 to U+001F, U+007F to U+009F), Unicode's format characters
// (category Cf: bidi controls, zero-width characters, the byte order mark, tag characters ...)
// and the line and paragraph separators U+2028 and U+2029.
bool IsControlOrFormat(char32_t code);

// Well-formed UTF-8 passes as it is, except that the characters IsControlOrFormat names become
// "?"; any other byte of 128 and up is taken as its code page 437 character.
std::string TerminalSafe(std::string_view bytes);
// The same, appended to `out`.
void AppendTerminalSafe(std::string& out, std::string_view bytes);

}  // namespace console
