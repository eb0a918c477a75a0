#include "console/Console.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "console/Output.h"
#include "console/SafeText.h"
#include "console/Terminal.h"
#include "console/Utf8.h"

namespace console {

namespace {

// Typed bytes come from the terminal a whole line at a time, after everything written so far is
// on the screen. What the reads leave of a line stays here for them, so a key wait, which reads
// the terminal itself, never takes the rest of a line typed for the reads.
class TerminalSource final : public ByteSource {
  public:
    explicit TerminalSource(Output& output) : output_(output) {}
    int ReadByte() override {
        if (next_ == line_.size()) {
            output_.Flush();
            line_.clear();
            next_ = 0;
            if (!Terminal::Instance().ReadLine(line_)) return -1;
        }
        return static_cast<unsigned char>(line_[next_++]);
    }

  private:
    Output& output_;        // flushed before every wait
    std::string line_;      // the current line
    std::size_t next_ = 0;  // its first byte not yet handed over
};

struct ConsoleState {
    Output output{STDOUT_FILENO};   // the screen
    TerminalSource source{output};  // the keyboard's lines
    LineInput input{source};        // words and numbers from those lines
};

ConsoleState& State() {
    static ConsoleState state;
    return state;
}

}  // namespace

ConsoleSession::ConsoleSession() {
    Terminal::Instance().Open();
}

ConsoleSession::~ConsoleSession() {
    State().output.Flush();
    Terminal::Instance().Restore();
}

int16_t ScreenRows() {
    return Terminal::Instance().rows();
}
int16_t ScreenColumns() {
    return Terminal::Instance().columns();
}

void ClearScreen() {
    State().output.Append("\x1b[H\x1b[2J");
}

void gotoxy(int16_t x, int16_t y) {
    if (x < 1 || x > ScreenColumns() || y < 1 || y > ScreenRows()) return;
    State().output.AppendCursorMove(y, x);
}

void Put(std::string_view text) {
    AppendTerminalSafe(State().output.pending(), text);
}

void Put(std::string_view text, int16_t columns) {
    State().output.Append(
        CutToWidth(TerminalSafe(text), static_cast<std::size_t>(std::max<int16_t>(columns, 0))));
}

void Put(int16_t value) {
    State().output.AppendDecimal(value);
}

void NextRow(int16_t column) {
    Output& output = State().output;
    output.Append("\r\n");
    if (column > 1) {
        output.Append("\x1b[");
        output.AppendDecimal(column - 1);
        output.Append("C");
    }
}

void ClearToEndOfLine() {
    State().output.Append("\x1b[K");
}

void ScrollUp(int16_t lines) {
    Output& output = State().output;
    output.Append("\x1b[");
    output.AppendDecimal(ScreenRows());
    output.Append(";1H");
    output.pending().append(static_cast<std::size_t>(lines), '\n');
}

ReadStatus ReadWord(NameBuffer& word) {
    return State().input.ReadWord(word);
}
ReadStatus ReadInteger(int16_t& value) {
    return State().input.ReadInteger(value);
}
bool InputFailed() {
    return State().input.failed();
}
bool AtEndOfInput() {
    return State().input.at_end();
}
void ClearInputError() {
    State().input.ClearError();
}
void DiscardLine() {
    State().input.DiscardLine();
}

int getch() {
    State().output.Flush();
    return Terminal::Instance().ReadKey();
}

}  // namespace console
