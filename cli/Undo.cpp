// undo, redo and restore N: a kept version put back, as a change that can be undone in turn.
#include <string>

#include "cli/Commands.h"
#include "console/SafeText.h"
#include "store/Students.h"
#include "store/Versions.h"

namespace cli {

namespace {

std::string Records(int16_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

}  // namespace

int RunTakeBack(const CommandLine& line) {
    // They work from the versions folder even when the data file is gone; with neither there
    // is nothing to work from.
    History history;
    if (const Status read = ReadHistory(DataFileName(), history); read.IsNotFound()) {
        Complain(console::TerminalSafe(read.ToString()));
        return kExitFailure;
    }
    if (!LoadDataFile()) return kExitFailure;
    TakeBackRequest request;
    std::string done;
    switch (line.command) {
        case Command::kRedo:
            request.kind = ChangeKind::kRedo;
            done = "redid: ";
            break;
        case Command::kRestore:
            request.kind = ChangeKind::kRestore;
            request.version = line.version;
            done = "restored ";
            break;
        default:
            request.kind = ChangeKind::kUndo;
            done = "undid: ";
            break;
    }
    std::string what;
    switch (theStudents.TakeBack(request, what)) {
        case ChangeResult::kSaved:
            break;
        case ChangeResult::kNothingToTakeBack:
            Complain(console::TerminalSafe(theStudents.m_lastError));
            return kExitFailure;
        case ChangeResult::kTableFull:
        case ChangeResult::kFileChanged:
        case ChangeResult::kSaveFailed:
            SayFailedSaves();
            return kExitFailure;
    }
    // What was taken back is the command's result; a version of it that could not be kept, or
    // a save that may not survive a crash, is said on standard error too.
    const bool written =
        WriteStandardOutput(console::TerminalSafe(done + what) + "; the table now holds " +
                            Records(theStudents.m_nMaxStudents) + "\n");
    return SayFailedSaves() || !written ? kExitFailure : 0;
}

}  // namespace cli
