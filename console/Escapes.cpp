/*
 * Formats cursor moves as text at the end of the caller's string, all through one helper given the
 * numbers and final byte.
 */
#include "console/Escapes.h"

#include <array>
#include <charconv>

namespace console::escape {

namespace {

// Appends CSI, the numbers with ";" between them, and `final`.
void AppendSequence(std::string& out, std::initializer_list<int> numbers, char final) {
    // The longest 32-bit value, -2147483648, takes 11 characters, so to_chars cannot run out of
    // room.
    std::array<char, 12> digits{};  // an int's sign and digits
    out += "\x1b[";
    bool first = true;
    for (const int number : numbers) {
        if (!first) out += ';';
        first = false;
        const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
        // to_chars writes no terminating null; result.ptr marks the end.
        out.append(digits.data(), result.ptr);
    }
    out += final;
}

}  // namespace

void AppendCursorTo(std::string& out, int row, int column) {
    // Row 3, column 7 becomes ESC [ 3;7H, row first.
    AppendSequence(out, {row, column}, 'H');
}

void AppendColumn(std::string& out, int column) {
    AppendSequence(out, {column}, 'G');
}

void AppendForward(std::string& out, int columns) {
    AppendSequence(out, {columns}, 'C');
}

}  // namespace console::escape
