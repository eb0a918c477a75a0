// The line being typed, as the program edits and shows it itself: the bytes typed, the cursor in
// them, and the field they are shown in, from the column where the line began to the row's end.
// It is fed key events (KeyDecoder) and draws by appending terminal bytes to a string, so it
// can be tested from tables and fuzzed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/Charset.h"
#include "console/Decode.h"

namespace console {

// The editing characters, as the terminal's modes set them; -1 for one that is switched off.
struct EditingKeys {
    int erase = 0x7F;        // Backspace: the grapheme cluster before the cursor
    int kill = 0x15;         // Ctrl-U: the whole line
    int word_erase = 0x17;   // Ctrl-W: the blanks before the cursor and the word before them
    int end_of_file = 0x04;  // Ctrl-D: the end of input, at the start of an empty line
};

class LineEditor {
  public:
    // The most bytes a line holds; what is typed beyond is dropped. Far more than a name and
    // five marks with leading zeros need, and it keeps a paste with no line end from taking
    // memory without end.
    static constexpr std::size_t kMaxBytes = 65536;

    enum class Step {
        kEditing,     // the line goes on
        kLineEnded,   // Enter: line() is the line
        kEndOfInput,  // the end-of-file character on an empty line
        kRedraw,      // Ctrl-L: the screen is to be drawn again
    };

    // The line is shown in `charset`, the terminal's character set, as Put shows text.
    LineEditor() = default;
    LineEditor(EditingKeys keys, const Charset& charset) : keys_(keys), charset_(charset) {}

    // A new, empty line whose field begins at the cursor, in the screen's `column` (from 1), and
    // is `width` columns wide. The last column stays free, so that the cursor never stands past
    // the row's end.
    void Start(int width, int column = 1);
    // Takes one key. Nothing is drawn until Show.
    Step Feed(const KeyEvent& key);
    // Appends what brings the field on the screen up to what the line holds, the cursor last.
    void Show(std::string& out);
    // The line is done: appends what shows it from its start, the cursor after it, and gives
    // that text in `kept`, what a screen drawn again shows of it from the field's start.
    void Finish(std::string& out, std::string& kept);
    // What Finish keeps of `line` in a field `width` columns wide: the characters that fit, as
    // shown.
    std::string Kept(std::string_view line, int width) const;
    // The screen was drawn again, `width` columns wide now, with the cursor at the field's start
    // and the field blank: appends the line drawn whole.
    void Redraw(int width, std::string& out);

    const std::string& line() const { return line_; }
    std::size_t cursor() const { return cursor_; }

  private:
    // One grapheme cluster on the screen: its bytes as shown and its columns.
    struct Cell {
        std::string shown;
        std::size_t columns;
        bool operator==(const Cell&) const = default;
    };

    // The cluster boundaries of line_, worked out again after a change.
    const std::vector<std::size_t>& Boundaries();
    // The index in Boundaries() of the boundary at `offset`, or of the next one after it.
    std::size_t BoundaryAt(std::size_t offset);
    // Text typed in front of a combining mark joins it, so the cursor may stand within a
    // character: it goes to the character's end. Returns the cursor's index in Boundaries().
    std::size_t SnapCursor();
    Cell CellOf(std::size_t cluster);
    void Insert(std::string_view text);
    void Erase(std::size_t from, std::size_t to);
    void EraseWord();
    // Brings the screen from shown_ to `cells`, with the cursor before cells[cursor] (after the
    // last when it is cells.size()). The cursor is placed by absolute column, so that where it
    // lands does not hang on the widths the terminal gives characters: a terminal's table may
    // count one beyond ASCII otherwise than the program's. Past such a cell the cells before the
    // cursor are written again from it, so that the terminal's own count places the cursor.
    void Draw(const std::vector<Cell>& cells, std::size_t cursor, std::string& out);

    EditingKeys keys_;
    Charset charset_ = Charset::Utf8();
    std::string line_;                     // the bytes typed
    std::size_t cursor_ = 0;               // where in line_ the next key goes
    std::size_t width_ = 1;                // the field's columns
    int column_ = 1;                       // the screen's column where the field begins
    std::size_t view_ = 0;                 // the first cluster shown
    std::vector<std::size_t> boundaries_;  // line_'s cluster boundaries, when known
    bool boundaries_known_ = true;         // boundaries_ fits line_
    std::vector<Cell> shown_;              // what the field shows now
    std::size_t shown_cursor_ = 0;         // the cell the cursor stands before now
};

}  // namespace console
