// scoredex: keeps the marks of up to 100 students in one data file.
#include <csignal>
#include <cstdio>

#include "cli/CommandLine.h"
#include "console/Console.h"
#include "screens/Screens.h"
#include "store/Students.h"

namespace {

// Says on standard error, once the screen is given back, each save of this run that failed, so
// that a script learns of it; the exit status is 1 when there was one.
int ReportSaveFailures() {
    for (const std::string& failure : theStudents.m_saveFailures) {
        (void)std::fprintf(stderr, "scoredex: %s\n", failure.c_str());
    }
    return theStudents.m_saveFailures.empty() ? 0 : 1;
}

void RunScreens() {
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
                return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A save that would pass the file size limit then fails and is reported, instead of the
    // signal ending the program in the middle of a change.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    if (const std::optional<int> status = cli::RunCommandLine(argc, argv)) return *status;
    if (const std::optional<std::string> refusal = console::WhyNoScreens()) {
        (void)std::fprintf(stderr, "scoredex: %s\n", refusal->c_str());
        return 1;
    }
    RunScreens();
    return ReportSaveFailures();
}
