// The control sequences the program sends the terminal, spelled here alone (ECMA-48, as every
// terminal of the last forty years takes them).
#pragma once

#include <string>
#include <string_view>

namespace console::escape {

// The cursor to the top left, then the screen blanked.
inline constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
// The cursor's row blanked from the cursor to its end.
inline constexpr std::string_view kClearToEndOfRow = "\x1b[K";

// Appends the move of the cursor to `row` and `column`, both from 1 (CUP).
void AppendCursorTo(std::string& out, int row, int column);
// Appends the move of the cursor to `column` of its row, from 1 (CHA): where it lands does not
// hang on the widths the terminal gave what stands before it.
void AppendColumn(std::string& out, int column);
// Appends the move of the cursor `columns` to the right, one or more (CUF).
void AppendForward(std::string& out, int columns);

}  // namespace console::escape
