#include "console/Output.h"

#include <poll.h>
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

void Output::StartScreen(std::string_view clear) {
    // What the terminal has of the screens before is no longer needed.
    buffer_.erase(0, sent_);
    sent_ = 0;
    screen_start_ = buffer_.size();
    buffer_.append(clear);
}

void Output::AddShown(std::string_view bytes) {
    Flush();
    buffer_.append(bytes);
    sent_ = buffer_.size();
}

bool Output::Flush() {
    return Send(sent_);
}

bool Output::Redraw() {
    return Send(screen_start_);
}

bool Output::Send(std::size_t from) {
    bool ok = true;
    while (from < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + from, buffer_.size() - from);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Left non-blocking by another program: wait until the terminal takes more.
            pollfd ready{fd_, POLLOUT, 0};
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        from += static_cast<std::size_t>(n);
    }
    sent_ = buffer_.size();
    return ok;
}

}  // namespace console
