// Turns bytes from outside (names in the data file, typed names) into text that is safe to send
// to the terminal.
#pragma once

#include <string>
#include <string_view>

namespace console {

// Well-formed UTF-8 passes as it is; control characters (bytes 0-31 and 127, and U+0080 to
// U+009F) become "?"; any other byte of 128 and up is taken as its code page 437 character.
std::string TerminalSafe(std::string_view bytes);

}  // namespace console
