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
