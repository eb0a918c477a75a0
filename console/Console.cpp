#include "console/Console.h"

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/Charset.h"
#include "console/Output.h"
#include "console/SafeText.h"
#include "console/Terminal.h"
#include "console/Utf8.h"

namespace console {

namespace {

// Typed bytes come from the terminal a whole line at a time, after everything written so far is
// on the screen. What the reads leave of a line stays here for them, so a key wait never takes
// the rest of a line typed for the reads.
class TerminalSource final : public ByteSource {
  public:
    int ReadByte() override;

  private:
    std::string line_;      // the current line
    std::size_t next_ = 0;  // its first byte not yet handed over
};

struct ConsoleState {
    Output output{STDOUT_FILENO};  // the screen
    TerminalSource source;         // the keyboard's lines
    LineInput input{source};       // words and numbers from those lines
    int16_t column = 1;            // the cursor's column, as far as the program moved it
    bool echo_past_row = false;    // since the last clear, a typed line's echo ran past its row
};

ConsoleState& State() {
    static ConsoleState state;
    return state;
}

// Moves the column on by the `width` of what was shown from the cursor on; at the row's end it
// stays just past the last column.
void Advance(std::size_t width) {
    ConsoleState& state = State();
    state.column =
        static_cast<int16_t>(std::min<std::size_t>(static_cast<std::size_t>(state.column) + width,
                                                   static_cast<std::size_t>(ScreenColumns()) + 1));
}

void Advance(std::string_view shown) {
    Advance(TerminalCharset().Columns(shown));
}

// Appends `text` made safe to the screen and moves the column on.
void PutSafe(const std::string& safe) {
    ConsoleState& state = State();
    std::string& pending = state.output.pending();
    const std::size_t from = pending.size();
    pending += safe;
    TerminalCharset().Show(pending, from);
    Advance(std::string_view(pending).substr(from));
}

int TerminalSource::ReadByte() {
    if (next_ == line_.size()) {
        ConsoleState& state = State();
        state.output.Flush();
        line_.clear();
        next_ = 0;
        if (!Terminal::Instance().ReadLine(line_)) return -1;
        if (Terminal::Instance().echoes()) {
            // The terminal showed the line as it was typed: keep it with the screen's bytes, so
            // a screen sent again shows it too, and see whether it ran past its row.
            const bool ended = line_.back() == '\n';
            std::string shown =
                TerminalSafe(std::string_view(line_).substr(0, line_.size() - (ended ? 1 : 0)));
            TerminalCharset().Show(shown, 0);
            const std::size_t width = TerminalCharset().Columns(shown);
            if (static_cast<std::size_t>(state.column) - 1 + width >
                static_cast<std::size_t>(ScreenColumns())) {
                state.echo_past_row = true;
            }
            Advance(width);
            if (ended) {
                shown += "\r\n";
                state.column = 1;
            }
            state.output.AddShown(shown);
        }
    }
    return static_cast<unsigned char>(line_[next_++]);
}

}  // namespace

std::optional<std::string> WhyNoScreens() {
    // Only a terminal that is being typed at: scripts on standard input still run.
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::string_view(term) == "dumb" && ::isatty(STDIN_FILENO) != 0) {
        return "this terminal (TERM=dumb) cannot place the cursor, which the screens need; the "
               "commands work on it (see scoredex --help)";
    }
    return std::nullopt;
}

ConsoleSession::ConsoleSession() {
    // Names are shown in the terminal's own character set, as the locale tells it.
    (void)std::setlocale(LC_CTYPE, "");
    (void)TerminalCharset();  // found once, before the first screen
    Terminal& terminal = Terminal::Instance();
    terminal.Open();
    terminal.SetRedraw([] { State().output.Redraw(); });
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
    ConsoleState& state = State();
    state.output.StartScreen("\x1b[H\x1b[2J");
    state.column = 1;
    state.echo_past_row = false;
}

bool EchoRanPastRow() {
    return State().echo_past_row;
}

void gotoxy(int16_t x, int16_t y) {
    if (x < 1 || x > ScreenColumns() || y < 1 || y > ScreenRows()) return;
    State().output.AppendCursorMove(y, x);
    State().column = x;
}

void Put(std::string_view text) {
    ConsoleState& state = State();
    std::string& pending = state.output.pending();
    const std::size_t from = pending.size();
    AppendTerminalSafe(pending, text);
    TerminalCharset().Show(pending, from);
    Advance(std::string_view(pending).substr(from));
}

void Put(std::string_view text, int16_t columns) {
    PutSafe(
        CutToWidth(TerminalSafe(text), static_cast<std::size_t>(std::max<int16_t>(columns, 0))));
}

void Put(int16_t value) {
    std::string& pending = State().output.pending();
    const std::size_t from = pending.size();
    State().output.AppendDecimal(value);
    Advance(pending.size() - from);  // digits and a sign, a column each
}

void NextRow(int16_t column) {
    State().column = std::max<int16_t>(column, 1);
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
    State().column = 1;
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
