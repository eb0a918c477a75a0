#include "console/Output.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

namespace console {

void Output::AppendDecimal(int value) {
    std::array<char, 12> digits{};  // an int's sign and digits
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    buffer_.append(digits.data(), result.ptr);
}

void Output::AppendCursorMove(int16_t row, int16_t column) {
    constexpr std::size_t kLongest = 16;  // ESC [ -32768 ; -32768 H
    const std::size_t start = buffer_.size();
    buffer_.resize(start + kLongest);
    char* const end = buffer_.data() + buffer_.size();
    char* at = buffer_.data() + start;
    *at++ = '\x1b';
    *at++ = '[';
    at = std::to_chars(at, end, row).ptr;
    *at++ = ';';
    at = std::to_chars(at, end, column).ptr;
    *at++ = 'H';
    buffer_.resize(static_cast<std::size_t>(at - buffer_.data()));
}

bool Output::Flush() {
    std::size_t sent = 0;
    bool ok = true;
    while (sent < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + sent, buffer_.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return ok;
}

}  // namespace console
