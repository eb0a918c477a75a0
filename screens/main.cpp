// scoredex: keeps the marks of up to 100 students in one data file.
#include "console/Console.h"
#include "screens/Screens.h"
#include "store/Students.h"

int main() {
    const console::ConsoleSession session;
    theStudents.ReadRecords();
    for (;;) {
        const int16_t selection = DisplayMainMenu();
        switch (selection) {
            case 1:
                InputRecords();
                break;
            case 2:
                EditRecords();
                break;
            case 3:
                ViewRecords();
                console::Put("Press any key to return to Main Manu: ");
                console::getch();
                break;
            case 4:
                DeleteRecords();
                break;
            default:
                return 0;
        }
    }
}
