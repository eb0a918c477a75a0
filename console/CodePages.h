// The two single-byte code pages names and class lists come in besides UTF-8: code page 437,
// which legacy data files hold names in, and Windows-1252, which spreadsheets save CSV in on
// many systems.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console {

// The character that byte 128 to 255 stands for in code page 437.
char32_t CodePage437Character(unsigned char byte);

// `utf8` in code page 437, or nullopt when one of its characters has no byte there. ASCII
// stays as it is.
std::optional<std::string> ToCodePage437(std::string_view utf8);

// Windows-1252 text as UTF-8. The five bytes the code page leaves unassigned (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) become the C1 controls of the same number, as web browsers read them.
std::string Windows1252ToUtf8(std::string_view bytes);

}  // namespace console
