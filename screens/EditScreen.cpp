/*
 * Replaces one record: ChooseRecord gives its position, ReadForm the new name and marks, and the
 * store's EditRecord the outcome to show.
 */
#include "console/Console.h"
#include "screens/ChangeOutcome.h"
#include "screens/Form.h"
#include "screens/Screens.h"
#include "screens/SerialNumber.h"
#include "screens/Texts.h"
#include "store/Students.h"

void EditRecords() {
    const std::optional<int16_t> pos = ChooseRecord("Enter the serial number you want to edit: ");
    if (!pos) {
        console::gotoxy(kFormLeftColumn, kFormClosingRow);
        console::Put(kInvalidEntry);
        console::getch();
        return;
    }
    console::NameBuffer name{};
    Marks marks{};
    // Leaves before EditRecord, so the record keeps its old values when input ends partway through
    // the form.
    if (ReadForm(name, marks) == FormResult::kEndOfInput) return;
    const Status edited = theStudents.EditRecord(*pos, name.data(), marks);
    console::gotoxy(kFormLeftColumn, kFormClosingRow);
    ShowOutcome(edited, "Record updated. Press any key to return to Main Menu", kFormLeftColumn);
    console::getch();
}
