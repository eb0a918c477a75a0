#include "screens/Form.h"

#include "console/Console.h"
#include "screens/Texts.h"

using console::gotoxy;
using console::Put;

namespace {

constexpr int16_t kLabelColumn = 10;
constexpr int16_t kFieldColumn = 23;
constexpr int16_t kNameRow = 6;
constexpr int16_t kFirstMarkRow = 7;
constexpr std::size_t kFormWidth = 58;

void DrawForm() {
    console::ClearScreen();
    gotoxy(kLabelColumn, 4);
    Put(kTitle);
    gotoxy(kLabelColumn, 5);
    Put(Underline(kFormWidth));
    gotoxy(kLabelColumn, kNameRow);
    Put("Student Name: ");
    gotoxy(kLabelColumn, 7);
    Put("Sub1 Mark: ");
    gotoxy(kLabelColumn, 8);
    Put("Sub2 Mark: ");
    gotoxy(kLabelColumn, 9);
    Put("Sub3 Mark: ");
    gotoxy(kLabelColumn, 10);
    Put("Sub4 Mark: ");
    gotoxy(kLabelColumn, 11);
    Put("Sub5 Mark: ");
    gotoxy(kLabelColumn, kFormClosingRow);
    Put(Underline(kFormWidth));
}

}  // namespace

FormResult ReadForm(console::NameBuffer& name, Marks& marks) {
    DrawForm();
    marks.fill(0);
    gotoxy(kFieldColumn, kNameRow);
    if (console::ReadWord(name) != console::ReadStatus::kOk) return FormResult::kEndOfInput;

    for (std::size_t i = 0; i < marks.size(); ++i) {
        const auto row = static_cast<int16_t>(kFirstMarkRow + static_cast<int16_t>(i));
        for (;;) {
            gotoxy(kFieldColumn, row);
            if (console::ReadInteger(marks[i]) == console::ReadStatus::kOk) break;
            if (console::AtEndOfInput()) return FormResult::kEndOfInput;
            // Not a number: wipe what was typed there and ask for this mark again.
            console::DiscardLine();
            console::ClearInputError();
            gotoxy(kFieldColumn, row);
            console::ClearToEndOfLine();
        }
    }
    return FormResult::kComplete;
}
