#include "console/Console.h"
#include "screens/Screens.h"
#include "screens/Texts.h"
#include "store/Students.h"

using console::Put;

void DeleteRecords() {
    ViewRecords();
    Put("Enter the serial number you want to delete: ");

    int16_t m = 0;
    const bool read = console::ReadInteger(m) == console::ReadStatus::kOk;
    if (!read) {
        // What is no number is dropped with its line, so the menu reads afresh.
        console::DiscardLine();
        console::ClearInputError();
    }
    std::string_view message = kInvalidEntry;
    if (read && m >= 1 && m <= theStudents.m_nMaxStudents) {
        message = theStudents.DeleteRecord(static_cast<int16_t>(m - 1))
                      ? "Record deleted. Press any key to return to Main Menu"
                      : kSaveFailed;
    }
    // Written where the cursor stands: after the echo of Enter, the row below the prompt.
    Put(message);
    console::getch();
}
