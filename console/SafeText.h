// Turns bytes from outside (names in the data file, typed names) into text that is safe to send
// to the terminal.
#pragma once

#include <string>
#include <string_view>

namespace console {

// Well-formed UTF-8 passes as it is, except that the characters IsControlOrFormat (Utf8.h) names
// become "?"; any other byte of 128 and up is taken as its code page 437 character.
std::string TerminalSafe(std::string_view bytes);
// The same, appended to `out`.
void AppendTerminalSafe(std::string& out, std::string_view bytes);

// `message` as TerminalSafe makes it, and in the terminal's character set (TerminalCharset) as
// the screens show names when standard error is a terminal: it is the screens' terminal.
std::string StandardErrorSafe(std::string_view message);

}  // namespace console
