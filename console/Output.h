// Everything the program shows is gathered here and sent with one write when it waits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

class Output {
  public:
    explicit Output(int fd) : fd_(fd) {}

    void Append(std::string_view bytes) { buffer_.append(bytes); }
    // Appends `value` in decimal, formatted in place.
    void AppendDecimal(int value);
    // Appends the move of the cursor to `row` and `column` (from 1), formatted in place.
    void AppendCursorMove(int16_t row, int16_t column);
    // The bytes gathered so far, for formatters that append to them in place.
    std::string& pending() { return buffer_; }
    // Sends what is gathered; a short write or EINTR goes on from where it stopped. Returns
    // false when the descriptor refused the bytes, which are then dropped.
    bool Flush();

  private:
    int fd_;              // where the screen goes
    std::string buffer_;  // bytes not yet sent
};

}  // namespace console
