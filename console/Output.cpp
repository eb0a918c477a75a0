#include "console/Output.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "console/Escapes.h"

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
    bool ok = true;
    std::size_t from = 0;
    while (from < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + from, pending_.size() - from);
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
    pending_.clear();
    return ok;
}

}  // namespace console
