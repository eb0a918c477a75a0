// scoredex: keeps the marks of up to 100 students in one data file.
#include <csignal>

#include "cli/CommandLine.h"
#include "console/Console.h"
#include "screens/Screens.h"
#include "store/Students.h"

int main(int argc, char** argv) {
    if (const std::optional<int> status = cli::RunCommandLine(argc, argv)) return *status;
    const console::ConsoleSession session;
    // A save that would pass the file size limit then fails and is reported, instead of the
    // signal ending the program in the middle of a change.
    (void)std::signal(SIGXFSZ, SIG_IGN);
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
