// Everything the program shows is gathered here and sent with one write when it waits. The bytes
// of the current screen, from its clear on, are kept too, so that it can be sent again: whole,
// or its own drawing done again and what was written after it kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

class Output {
  public:
    explicit Output(int fd) : fd_(fd) {}

    // Appends bytes of the screen: sent, and kept.
    void Append(std::string_view bytes) {
        pending_.append(bytes);
        screen_.append(bytes);
    }
    // Appends `value` in decimal; returns how many bytes that took.
    std::size_t AppendDecimal(int value);
    // Appends the move of the cursor to `row` and `column` (from 1).
    void AppendCursorMove(int16_t row, int16_t column);
    // Appends `clear`, the bytes that blank the screen, where a new screen begins.
    void StartScreen(std::string_view clear);
    // The screen's own drawing ends here; what follows is written over it.
    void MarkDrawn() { drawn_ = screen_.size(); }
    // What was written over the screen's drawing since it ended.
    std::string_view WrittenOverDrawing() const { return std::string_view(screen_).substr(drawn_); }
    // How many bytes that is so far.
    std::size_t WrittenOverSize() const { return screen_.size() - drawn_; }
    // Bytes sent but not kept: a line being typed, which is drawn from its own state again.
    void SendOnly(std::string_view bytes) { pending_.append(bytes); }
    // Bytes kept but not sent: what a typed line leaves on the screen, already sent otherwise.
    void KeepOnly(std::string_view bytes) { screen_.append(bytes); }
    // Sends what is gathered and not yet sent through the one write loop (sys/Transfer.h): a
    // short write, EINTR or EAGAIN goes on from where it stopped. Returns false when the
    // descriptor refused the bytes, which are then dropped.
    bool Flush();

  private:
    int fd_;                 // where the screen goes
    std::string pending_;    // gathered, not yet sent
    std::string screen_;     // the current screen's bytes, from its clear on
    std::size_t drawn_ = 0;  // where in screen_ the screen's own drawing ends
};

}  // namespace console
