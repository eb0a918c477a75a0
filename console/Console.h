// The console the screens draw on and read from: a cursor placed by column and row, text
// written at it, typed lines read as words and integers, and single keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/LineInput.h"

namespace console {

// Why the full-screen program cannot run here, or nullopt when it can: a terminal that cannot
// place the cursor (TERM=dumb) is refused when it is typed at. Input that is no terminal (a
// script) is not refused.
std::optional<std::string> WhyNoScreens();

// Standard output is a terminal, where bytes meant for a file would be shown as garbage.
bool StandardOutputIsTerminal();

// Sets the console up for the program's run: the locale's character set (Charset: text is typed
// and shown in it, "?" standing for each character it lacks) and the terminal. Puts the terminal
// back as it was at the end.
class ConsoleSession {
  public:
    ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;
    ~ConsoleSession();
};

int16_t ScreenRows();
int16_t ScreenColumns();
// The columns of the terminal that standard output is, or nullopt when it is none (a file, a
// pipe) or says no size: what a command's lines are cut to, when they are cut at all.
std::optional<std::size_t> StandardOutputColumns();

// Blanks the screen and puts the cursor at the top left. A new screen begins: its bytes are kept
// from here on and sent again after the program was stopped or the window resized, or Ctrl-L
// asked for it.
void ClearScreen();
// Draws a screen with `draw`, which begins with ClearScreen. The screen is drawn again by
// `draw`, for the size the terminal has then, and what was written over it since (prompts,
// messages, typed lines) is written again.
void ShowScreen(void (*draw)());
// Moves the cursor to column x, row y, both from 1; a position off the screen is ignored.
void gotoxy(int16_t x, int16_t y);
// Writes text at the cursor. Control characters and bytes that are no UTF-8 are shown safely.
void Put(std::string_view text);
// The same, cut to the characters that fit in `columns` columns, so that it stays on its row.
void Put(std::string_view text, int16_t columns);
// Writes an integer in decimal at the cursor.
void Put(int16_t value);
// Moves the cursor to `column` of the row below it; at the bottom row the screen scrolls up.
void NextRow(int16_t column);
// Blanks the cursor's row from the cursor to its end.
void ClearToEndOfLine();
// Scrolls the whole screen up by `lines` rows (one or more); the top rows go to the terminal's
// scrollback.
void ScrollUp(int16_t lines);

// Reads from the typed lines; see LineInput. What was written is shown before any wait. On a
// terminal, each line is typed into a field from the cursor to the row's end, edited and shown
// by the program (LineEditor), and Enter moves the cursor to the start of the next row.
ReadStatus ReadWord(NameBuffer& word);
ReadStatus ReadInteger(int16_t& value);
bool InputFailed();
bool AtEndOfInput();
void ClearInputError();
void DiscardLine();

// Waits for one key and returns its code without echo; takes it from what was typed ahead
// first, but never from the rest of a line the reads hold. Input that is no terminal gives one line
// per key (see Terminal::ReadKey). Returns -1 at end of input.
int getch();

}  // namespace console
