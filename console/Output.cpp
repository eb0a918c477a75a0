#include "console/Output.h"

#include <array>
#include <charconv>
#include <span>

#include "console/Escapes.h"
#include "sys/Transfer.h"

namespace console {

std::size_t Output::AppendDecimal(int value) {
    std::array<char, 12> digits{};  // an int's sign and digits
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    const auto length = static_cast<std::size_t>(result.ptr - digits.data());
    Append(std::string_view(digits.data(), length));
    return length;
}

void Output::AppendCursorMove(int16_t row, int16_t column) {
    std::string move;  // short enough to need no allocation
    escape::AppendCursorTo(move, row, column);
    Append(move);
}

void Output::StartScreen(std::string_view clear) {
    screen_.clear();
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
