// How many terminal or printer columns text takes, and text cut to fit a column.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace console {

// The columns `utf8` takes: East Asian wide and fullwidth characters 2, combining marks 0, every
// other character 1. Meant for text that TerminalSafe has made safe; a byte that starts no UTF-8
// character counts as one column.
std::size_t DisplayWidth(std::string_view utf8);

// The longest start of `utf8` that is made of whole characters and takes at most `columns`.
std::string CutToWidth(std::string_view utf8, std::size_t columns);

}  // namespace console
