// Everything the program shows is gathered here and sent with one write when it waits. The bytes
// of the current screen, from its clear on, are kept, so that it can be sent again whole.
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
    // Appends `clear`, the bytes that blank the screen, where a new screen begins.
    void StartScreen(std::string_view clear);
    // Adds what the terminal showed by itself (the echo of a typed line) to the screen's bytes.
    void AddShown(std::string_view bytes);
    // The bytes gathered so far, for formatters that append to them in place.
    std::string& pending() { return buffer_; }
    // Sends what is gathered and not yet sent; a short write, EINTR or EAGAIN goes on from where
    // it stopped. Returns false when the descriptor refused the bytes, which are then dropped.
    bool Flush();
    // Sends the current screen again, from its clear on, in one write.
    bool Redraw();

  private:
    bool Send(std::size_t from);

    int fd_;                        // where the screen goes
    std::string buffer_;            // the bytes of the current screen, and any not sent before it
    std::size_t screen_start_ = 0;  // where in buffer_ the current screen begins
    std::size_t sent_ = 0;          // how much of buffer_ the terminal has
};

}  // namespace console
