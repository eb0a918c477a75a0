/*
 * Turns a store result into the closing text on screen, and keeps a line for each failure in a
 * list that lasts the whole run, which the program reports at exit.
 */
#include "screens/ChangeOutcome.h"

#include "console/Console.h"
#include "screens/Texts.h"
#include "store/Outcome.h"
#include "store/Students.h"

namespace {

std::vector<std::string> g_not_made;  // the lines ChangesNotMade gives

std::string_view OutcomeMessage(const Status& result, std::string_view done) {
    if (result.ok()) return done;
    if (IsTableFull(result)) return kTableFullMessage;
    if (IsChangedElsewhere(result)) return kFileChangedMessage;
    return kSaveFailedMessage;
}

}  // namespace

void ShowOutcome(const Status& result, std::string_view done, int16_t column) {
    console::Put(OutcomeMessage(result, done));
    if (result.ok()) return;
    // Noted before the return below, so that a full table is listed too.
    g_not_made.push_back(NotMadeLine(theStudents.DataPath(), result));
    if (IsTableFull(result)) return;  // the message says it all
    console::NextRow(column);
    // Columns count from 1: from column 10 of 80, 71 are left.
    console::Put(result.ToString(), static_cast<int16_t>(console::ScreenColumns() - column + 1));
}

const std::vector<std::string>& ChangesNotMade() {
    return g_not_made;
}
