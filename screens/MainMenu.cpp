/*
 * Draws the menu and returns the number typed without checking its range: the caller's loop runs a
 * screen for 1 to 4 and ends on anything else, so 5 and 9 both exit.
 */
#include "console/Console.h"
#include "screens/Screens.h"
#include "screens/Texts.h"

using console::gotoxy;
using console::Put;

namespace {

constexpr int16_t kLeft = 10;
constexpr std::size_t kMenuWidth = 43;

void DrawMainMenu() {
    DrawHeading(kLeft, kMenuWidth);
    // The heading takes rows 4 and 5, so the choices start on row 6.
    gotoxy(kLeft, 6);
    Put("1. Add Student Scoredex");
    gotoxy(kLeft, 7);
    Put("2. Edit Student Scoredex");
    gotoxy(kLeft, 8);
    Put("3. View Student Scoredex");
    gotoxy(kLeft, 9);
    Put("4. Delete Student Scoredex");
    gotoxy(kLeft, 10);
    Put("5. Exit");
    gotoxy(kLeft, 11);
    Put(Underline(kMenuWidth));
    gotoxy(kLeft, 13);
    Put("Enter your Selection: ");
}

}  // namespace

int16_t DisplayMainMenu() {
    console::ShowScreen(DrawMainMenu);
    int16_t m = -1;  // stays -1 when no number is read, which ends the program
    console::ReadInteger(m);
    return m;
}
