#include "console/Console.h"
#include "screens/Form.h"
#include "screens/Screens.h"
#include "screens/SerialNumber.h"
#include "screens/Texts.h"
#include "store/Students.h"

void EditRecords() {
    const std::optional<int16_t> pos = ChooseRecord("Enter the serial number you want to edit: ");
    std::string_view message = kInvalidEntry;
    if (pos) {
        console::NameBuffer name{};
        Marks marks{};
        if (ReadForm(name, marks) == FormResult::kEndOfInput) return;
        message = theStudents.EditRecord(*pos, name.data(), marks)
                      ? "Record updated. Press any key to return to Main Menu"
                      : kSaveFailedText;
    }
    console::gotoxy(kFormLeftColumn, kFormClosingRow);
    console::Put(message);
    console::getch();
}
