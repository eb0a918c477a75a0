#include "console/Console.h"
#include "screens/Form.h"
#include "screens/Screens.h"
#include "screens/Texts.h"
#include "store/Students.h"

using console::gotoxy;
using console::Put;

namespace {

constexpr std::string_view kTableFull =
    "The table is full (100 records). Press any key to return to Main Menu";

// Writes a closing message on the question's row and waits for the key that leaves.
void ShowAndLeave(std::string_view message) {
    gotoxy(kFormLeftColumn, kFormQuestionRow);
    Put(message);
    console::getch();
}

}  // namespace

void InputRecords() {
    console::NameBuffer name{};
    Marks marks{};
    for (;;) {
        if (theStudents.m_nMaxStudents >= kMaxRecords) {
            console::ClearScreen();
            ShowAndLeave(kTableFull);
            return;
        }
        if (ReadForm(name, marks) == FormResult::kEndOfInput) return;
        if (!theStudents.AddRecord(name.data(), marks)) {
            ShowAndLeave(kSaveFailedText);
            return;
        }
        gotoxy(kFormLeftColumn, kFormQuestionRow);
        Put("Do you want to add another record (Y/N)? ");
        const int ch = console::getch();
        if (ch != 'Y' && ch != 'y') return;
    }
}
