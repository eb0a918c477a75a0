// undo, redo and restore N: a kept version put back, as a change that can be undone in turn.
#include <string>

#include "cli/Commands.h"
#include "console/SafeText.h"
#include "store/Outcome.h"
#include "store/Students.h"
#include "store/TakeBackPlan.h"
#include "store/VersionHistory.h"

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
    if (const Status read = FindHistory(data_path); read.IsNotFound()) {
        Complain(read.ToString());
        return kExitFailure;
    }
    if (LoadDataFile(DataUse::kChange) == Loaded::kNothing) return kExitFailure;
    TakeBackRequest request;
    request.command = CommandFor(line);
    // With -f the data file is named, so that a script working on several says which.
    const std::string in = line.data_file.empty() ? "" : " in " + line.data_file;
    std::string verb;
    switch (line.command) {
        case Command::kRedo:
            request.kind = ChangeKind::kRedo;
            verb = "redo";
            break;
        case Command::kRestore:
            request.kind = ChangeKind::kRestore;
            request.version = line.version;
            verb = "restore";
            break;
        default:
            request.kind = ChangeKind::kUndo;
            verb = "undo";
            break;
    }
    std::string what;
    const Status taken = theStudents.TakeBack(request, what);
    if (IsNoVersion(taken)) {
        Complain(taken.ToString());
        return kExitFailure;
    }
    if (IsNotDataFile(taken) && taken.path() != data_path) {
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
    std::string done;
    switch (request.kind) {
        case ChangeKind::kRedo:
            done = "redid" + in + ": " + what;
            break;
        case ChangeKind::kRestore:
            done = "put back " + (in.empty() ? "the file" : line.data_file) +
                   " as it was before change " + std::to_string(request.version) + " (" + what +
                   ")";
            break;
        default:
            done = "undid" + in + ": " + what;
            break;
    }
    const bool written =
        WriteStandardOutput(console::TerminalSafe(done) + "; the table now holds " +
                            Records(theStudents.m_nMaxStudents) + "\n");
    return SayFailedSaves() || !written ? kExitFailure : 0;
}

}  // namespace cli
