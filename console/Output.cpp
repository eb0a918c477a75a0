/*
 * Turns numbers and cursor moves into text and hands them to Append, so they reach both the bytes
 * to send and the kept screen.
 */
#include "console/Output.h"

#include <span>
#include <string>

#include "console/Escapes.h"
#include "sys/Transfer.h"

namespace console {

std::size_t Output::AppendDecimal(int value) {
    const std::string digits = std::to_string(value);  // short enough to need no allocation
    Append(digits);
    // A minus sign counts too: -12 gives 3.
    return digits.size();
}

void Output::AppendCursorMove(int16_t row, int16_t column) {
    std::string move;  // short enough to need no allocation
    escape::AppendCursorTo(move, row, column);
    Append(move);
}

void Output::StartScreen(std::string_view clear) {
    screen_.clear();
    // Until MarkDrawn runs, everything from the clear on counts as written over.
    drawn_ = 0;
    Append(clear);
}

bool Output::Flush() {
    std::size_t written = 0;
    const sys::Transfer sent = sys::WriteAll(
        fd_, std::span(reinterpret_cast<const unsigned char*>(pending_.data()), pending_.size()),
        written);
    pending_.clear();
    return sent.ok();
}

}  // namespace console
