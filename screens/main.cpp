// scoredex: keeps the marks of up to 100 students in one data file.
#include <malloc.h>

#include <csignal>
#include <string>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "console/Console.h"
#include "fs/Descriptors.h"
#include "screens/ChangeOutcome.h"
#include "screens/Screens.h"
#include "store/Students.h"

namespace {

constexpr int kHeapStep = 1 << 20;  // bytes the heap grows by at the least
constexpr int kHeapKept = 4 << 20;  // free bytes at its top that it keeps

// Says on standard error, once the screen is given back, each change of this run that was not
// made and each save that may not survive a crash, so that a script learns of it; the exit
// status is 1 when there was one.
int ReportSaveFailures() {
    for (const std::string& line : ChangesNotMade()) cli::Complain(line);
    for (const std::string& notice : theStudents.SaveNotices()) cli::Complain(notice);
    for (const std::string& failure : theStudents.m_saveFailures) cli::Complain(failure);
    return ChangesNotMade().empty() && theStudents.m_saveFailures.empty() ? 0 : 1;
}

void RunScreens() {
    const console::ConsoleSession session;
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
    // Before anything is opened: a closed standard descriptor would become the first file
    // opened, and get what is written to it.
    if (!OpenClosedStandardDescriptors()) return cli::kExitFailure;
    // A save that would pass the file size limit then fails and is reported, instead of the
    // signal ending the program in the middle of a change.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    // The heap grows a mebibyte at a time rather than glibc's 128 KiB, and keeps what is freed
    // up to a few: the program holds a few megabytes at the most (a class and up to 100 of its
    // versions, which history reads all at once), so it asks the system for memory once or
    // twice rather than every dozen versions, and gives none back before it ends. Pages never
    // touched take no memory. A refusal leaves glibc's own steps, which work as well.
    (void)mallopt(M_TOP_PAD, kHeapStep);
    (void)mallopt(M_TRIM_THRESHOLD, kHeapKept);
    if (const std::optional<int> status = cli::RunCommandLine(argc, argv)) return *status;
    if (const std::optional<std::string> refusal = console::WhyNoScreens()) {
        cli::Complain(*refusal);
        return cli::kExitFailure;
    }
    // The data file is looked at before the screen is taken: one that cannot be used is said
    // where the user can read it, and nothing is drawn.
    if (cli::LoadDataFile(cli::DataUse::kChange) != cli::Loaded::kAll) return cli::kExitFailure;
    RunScreens();
    return ReportSaveFailures();
}
