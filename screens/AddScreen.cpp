/*
 * Runs the add screen as a loop: check for room, read the form, hand the record to the store, ask
 * whether to go on. A full table, a refused record or the end of input leaves the loop early.
 */
#include "console/Console.h"
#include "screens/ChangeOutcome.h"
#include "screens/Form.h"
#include "screens/Screens.h"
#include "screens/Texts.h"
#include "store/Outcome.h"
#include "store/Students.h"

using console::gotoxy;
using console::Put;

namespace {

// Writes a closing message on the question's row and waits for the key that leaves.
void ShowAndLeave(const Status& result) {
    gotoxy(kFormLeftColumn, kFormQuestionRow);
    ShowOutcome(result, {}, kFormLeftColumn);
    console::getch();
}

}  // namespace

void InputRecords() {
    console::NameBuffer name{};
    Marks marks{};
    for (;;) {
        // Checked before each form is drawn, so that no one types a record the table has no room
        // for.
        if (theStudents.m_nMaxStudents >= kMaxRecords) {
            console::ClearScreen();
            ShowAndLeave(TableFull(theStudents.DataPath(), kMaxRecords));
            return;
        }
        // Leaves with no message and no wait for a key.
        if (ReadForm(name, marks) == FormResult::kEndOfInput) return;
        const Status added = theStudents.AddRecord(name.data(), marks);
        if (!added.ok()) {
            ShowAndLeave(added);
            return;
        }
        gotoxy(kFormLeftColumn, kFormQuestionRow);
        Put("Do you want to add another record (Y/N)? ");
        const int ch = console::getch();
        if (ch != 'Y' && ch != 'y') return;
    }
}
