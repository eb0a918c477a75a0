#include "console/Console.h"
#include "screens/Form.h"
#include "screens/Screens.h"
#include "screens/Texts.h"
#include "store/Students.h"

using console::gotoxy;
using console::Put;

void EditRecords() {
    ViewRecords();
    Put("Enter the serial number you want to edit: ");

    int16_t m = 0;
    const bool read = console::ReadInteger(m) == console::ReadStatus::kOk;
    if (!read) {
        // What is no number is dropped with its line, so the menu reads afresh.
        console::DiscardLine();
        console::ClearInputError();
    }
    std::string_view message = kInvalidEntry;
    if (read && m >= 1 && m <= theStudents.m_nMaxStudents) {
        console::NameBuffer name{};
        Marks marks{};
        if (ReadForm(name, marks) == FormResult::kEndOfInput) return;
        message = theStudents.EditRecord(static_cast<int16_t>(m - 1), name.data(), marks)
                      ? "Record updated. Press any key to return to Main Menu"
                      : kSaveFailed;
    }
    gotoxy(kFormLeftColumn, kFormClosingRow);
    Put(message);
    console::getch();
}
