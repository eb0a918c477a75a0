// The main menu and the four screens it runs. Each screen draws, reads and returns to the menu.
#pragma once

#include <cstdint>

// Draws the main menu and reads the selection; -1 when no number could be read.
int16_t DisplayMainMenu();
// The list of every record, read again from the data file. Leaves the cursor two rows below
// the list, at column 10, where the caller writes its next text.
void ViewRecords();
// Adds records one after another.
void InputRecords();
// Replaces the name and marks of a record chosen by its serial number.
void EditRecords();
// Removes a record chosen by its serial number.
void DeleteRecords();
