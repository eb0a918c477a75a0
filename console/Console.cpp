#include "console/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/Charset.h"
#include "console/Escapes.h"
#include "console/LineEditor.h"
#include "console/Output.h"
#include "console/SafeText.h"
#include "console/Terminal.h"
#include "console/Utf8.h"
#include "sys/System.h"

namespace console {

namespace {

// Typed lines, a whole line at a time, after everything written so far is on the screen. What
// the reads leave of a line stays here for them, so a key wait never takes the rest of a line
// typed for the reads.
class TerminalSource final : public ByteSource {
  public:
    int ReadByte() override;

  private:
    std::string line_;      // the current line
    std::size_t next_ = 0;  // its first byte not yet handed over
};

// A line typed and ended on the current screen: what it keeps there is cut to its field again
// when the screen is drawn again at another width.
struct EndedLine {
    std::size_t at;      // where its kept text begins in what was written over the drawing
    std::size_t length;  // the kept text's bytes
    int16_t column;      // the screen's column where its field began
    std::string line;    // the line as typed
};

struct ConsoleState {
    Output output{STDOUT_FILENO};  // the screen
    TerminalSource source;         // the keyboard's lines
    LineInput input{source};       // words and numbers from those lines
    LineEditor editor;             // the line being typed at the terminal
    int16_t column = 1;            // the cursor's column, as far as the program moved it
    bool editing = false;          // a line is being typed, into a field from field_column
    int16_t field_column = 1;      // ... on
    void (*draw)() = nullptr;      // draws the current screen, or nullptr to send its bytes
    std::string scratch;           // text being made safe to show, kept for its room
    std::vector<EndedLine> ended;  // the lines ended on the current screen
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

// Appends `safe`, text made safe, to the screen and moves the column on.
void PutSafe(std::string& safe) {
    ConsoleState& state = State();
    TerminalCharset().Show(safe, 0);
    state.output.Append(safe);
    Advance(TerminalCharset().Columns(safe));
}

// The columns from the cursor to the row's end.
int FieldWidth(int16_t column) {
    return ScreenColumns() - column + 1;
}

void DrawScreen(void (*draw)()) {
    ConsoleState& state = State();
    draw();  // its ClearScreen forgets the screen before
    state.draw = draw;
    state.output.MarkDrawn();
}

// Draws the current screen again, the line being typed with it, in one write. What was written
// over its drawing is written again, each line ended on it cut to its field at the width the
// screen has now.
void RedrawScreen() {
    ConsoleState& state = State();
    const int16_t column = state.editing ? state.field_column : state.column;
    const std::string written_over(state.output.WrittenOverDrawing());
    const std::vector<EndedLine> ended = std::move(state.ended);
    if (state.draw != nullptr) {
        DrawScreen(state.draw);
    } else {
        state.output.StartScreen({});  // its bytes, its clear among them, are written again
    }
    state.ended.clear();
    std::size_t from = 0;
    for (const EndedLine& line : ended) {
        state.output.Append(std::string_view(written_over).substr(from, line.at - from));
        std::string kept = state.editor.Kept(line.line, FieldWidth(line.column));
        state.ended.push_back(
            {state.output.WrittenOverSize(), kept.size(), line.column, line.line});
        state.output.Append(kept);
        from = line.at + line.length;
    }
    state.output.Append(std::string_view(written_over).substr(from));
    state.column = column;
    if (state.editing) {
        std::string field;
        state.editor.Redraw(FieldWidth(state.field_column), field);
        state.output.SendOnly(field);
    }
    state.output.Flush();
}

// Reads a line typed at the terminal into `line`, its line end included: the program's editor
// takes the keys, those typed ahead first, and the field shows the line whenever no more keys
// wait. False at the end of input.
bool EditLine(std::string& line) {
    ConsoleState& state = State();
    Terminal& terminal = Terminal::Instance();
    state.field_column = state.column;
    state.editor.Start(FieldWidth(state.field_column), state.field_column);
    state.editing = true;
    std::string field;
    for (;;) {
        if (!terminal.HasTypedAhead()) {
            field.clear();
            state.editor.Show(field);
            state.output.SendOnly(field);
            state.output.Flush();
        }
        LineEditor::Step step = LineEditor::Step::kEndOfInput;
        if (terminal.ReadWholeKey()) step = state.editor.Feed(terminal.key().Event());
        switch (step) {
            case LineEditor::Step::kEditing:
                break;
            case LineEditor::Step::kRedraw:
                RedrawScreen();
                break;
            case LineEditor::Step::kEndOfInput:
                state.editing = false;
                state.output.Flush();
                return false;
            case LineEditor::Step::kLineEnded: {
                // The line stays on the screen from its start, and Enter goes to the next row.
                std::string kept;
                field.clear();
                state.editor.Finish(field, kept);
                state.output.SendOnly(field);
                state.ended.push_back({state.output.WrittenOverSize(), kept.size(),
                                       state.field_column, state.editor.line()});
                state.output.KeepOnly(kept);
                state.output.Append("\r\n");
                state.column = 1;
                state.editing = false;
                line += state.editor.line();
                line += '\n';
                return true;
            }
        }
    }
}

int TerminalSource::ReadByte() {
    if (next_ == line_.size()) {
        line_.clear();
        next_ = 0;
        Terminal& terminal = Terminal::Instance();
        if (terminal.is_terminal()) {
            if (!EditLine(line_)) return -1;
        } else {
            State().output.Flush();
            if (!terminal.ReadLine(line_)) return -1;
        }
    }
    return static_cast<unsigned char>(line_[next_++]);
}

}  // namespace

bool StandardOutputIsTerminal() {
    return sys::Calls().isatty(STDOUT_FILENO) != 0;
}

std::optional<std::string> WhyNoScreens() {
    // Only a terminal that is being typed at: scripts on standard input still run.
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::string_view(term) == "dumb" &&
        sys::Calls().isatty(STDIN_FILENO) != 0) {
        return "this terminal (TERM=dumb) cannot place the cursor, which the screens need; the "
               "commands work on it (see scoredex --help)";
    }
    return std::nullopt;
}

ConsoleSession::ConsoleSession() {
    // Names are shown in the terminal's own character set, as the locale tells it.
    (void)std::setlocale(LC_CTYPE, "");
    Terminal& terminal = Terminal::Instance();
    terminal.Open();
    State().editor = LineEditor({.erase = terminal.erase_key(),
                                 .kill = terminal.kill_key(),
                                 .word_erase = terminal.word_erase_key(),
                                 .end_of_file = terminal.end_of_file_key()},
                                TerminalCharset());
    terminal.SetRedraw(RedrawScreen);
}

ConsoleSession::~ConsoleSession() {
    State().output.Flush();
    Terminal::Instance().Restore();
}

int16_t ScreenRows() {
    return Terminal::Instance().rows();
}
std::optional<std::size_t> StandardOutputColumns() {
    winsize size{};
    if (sys::Calls().isatty(STDOUT_FILENO) == 0 ||
        sys::Calls().ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return std::nullopt;
    }
    return size.ws_col;
}

int16_t ScreenColumns() {
    return Terminal::Instance().columns();
}

void ClearScreen() {
    ConsoleState& state = State();
    state.draw =
        nullptr;  // a screen of no drawing (ShowScreen names its own): its bytes are sent again
    state.ended.clear();
    state.output.StartScreen(escape::kClearScreen);
    state.column = 1;
}

void ShowScreen(void (*draw)()) {
    DrawScreen(draw);
}

void gotoxy(int16_t x, int16_t y) {
    if (x < 1 || x > ScreenColumns() || y < 1 || y > ScreenRows()) return;
    State().output.AppendCursorMove(y, x);
    State().column = x;
}

void Put(std::string_view text) {
    std::string& safe = State().scratch;
    safe.clear();
    AppendTerminalSafe(safe, text);
    PutSafe(safe);
}

void Put(std::string_view text, int16_t columns) {
    std::string safe =
        CutToWidth(TerminalSafe(text), static_cast<std::size_t>(std::max<int16_t>(columns, 0)));
    PutSafe(safe);
}

void Put(int16_t value) {
    Advance(State().output.AppendDecimal(value));  // digits and a sign, a column each
}

void NextRow(int16_t column) {
    State().column = std::max<int16_t>(column, 1);
    Output& output = State().output;
    output.Append("\r\n");
    if (column > 1) {
        std::string forward;
        escape::AppendForward(forward, column - 1);
        output.Append(forward);
    }
}

void ClearToEndOfLine() {
    State().output.Append(escape::kClearToEndOfRow);
}

void ScrollUp(int16_t lines) {
    Output& output = State().output;
    output.AppendCursorMove(ScreenRows(), 1);
    output.Append(std::string(static_cast<std::size_t>(lines), '\n'));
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
