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
    const std::string data_path = theStudents.DataPath();
    History history;
    if (const Status read = ReadHistory(data_path, history); read.IsNotFound()) {
        Complain(read.ToString());
        return kExitFailure;
    }
    if (LoadDataFile(DataUse::kChange) == Loaded::kNothing) return kExitFailure;
    TakeBackRequest request;
    std::string done;
    std::string verb;
    switch (line.command) {
        case Command::kRedo:
            request.kind = ChangeKind::kRedo;
            done = "redid: ";
            verb = "redo";
            break;
        case Command::kRestore:
            request.kind = ChangeKind::kRestore;
            request.version = line.version;
            done = "restored ";
            verb = "restore";
            break;
        default:
            request.kind = ChangeKind::kUndo;
            done = "undid: ";
            verb = "undo";
            break;
    }
    std::string what;
    const Status taken = theStudents.TakeBack(request, what);
    if (taken.IsNoVersion()) {
        Complain(taken.ToString());
        return kExitFailure;
    }
    if (taken.IsNotDataFile() && taken.path() != data_path) {
        // A version that is no data file: it names itself.
        Complain("could not " + verb + ": " + taken.ToString());
        return kExitFailure;
    }
    if (!taken.ok()) {
        Complain(NotMadeLine(data_path, taken));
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
