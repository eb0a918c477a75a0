/*
 * Draws an empty form, then moves the cursor back into it to read the name once and the marks in
 * order. A mark is asked for on its own row until it is a number or input ends, and only kComplete
 * means that every field was read.
 */
#include "screens/Form.h"

#include "console/Console.h"
#include "screens/Texts.h"

using console::gotoxy;
using console::Put;

namespace {

constexpr int16_t kFieldColumn = 23;
constexpr int16_t kNameRow = 6;
constexpr int16_t kFirstMarkRow = 7;
constexpr std::size_t kFormWidth = 58;

// The form with its fields empty; what is typed into them is written over it.
void DrawForm() {
    DrawHeading(kFormLeftColumn, kFormWidth);
    gotoxy(kFormLeftColumn, kNameRow);
    Put("Student Name: ");
    gotoxy(kFormLeftColumn, 7);
    Put("Sub1 Mark: ");
    gotoxy(kFormLeftColumn, 8);
    Put("Sub2 Mark: ");
    gotoxy(kFormLeftColumn, 9);
    Put("Sub3 Mark: ");
    gotoxy(kFormLeftColumn, 10);
    Put("Sub4 Mark: ");
    gotoxy(kFormLeftColumn, 11);
    Put("Sub5 Mark: ");
    gotoxy(kFormLeftColumn, kFormClosingRow);
    Put(Underline(kFormWidth));
}

}  // namespace

FormResult ReadForm(console::NameBuffer& name, Marks& marks) {
    // The add screen passes the same array for each record, so the marks of the one before are
    // cleared here.
    marks.fill(0);
    console::ShowScreen(DrawForm);
    gotoxy(kFieldColumn, kNameRow);
    if (console::ReadWord(name) != console::ReadStatus::kOk) return FormResult::kEndOfInput;

    for (std::size_t i = 0; i < marks.size(); ++i) {
        // Mark i is read on row 7 + i, so five marks take rows 7 to 11, the rows DrawForm labels.
        const auto row = static_cast<int16_t>(kFirstMarkRow + static_cast<int16_t>(i));
        for (;;) {
            gotoxy(kFieldColumn, row);
            if (console::ReadInteger(marks[i]) == console::ReadStatus::kOk) break;
            // Without this check the loop would go on asking after input has ended.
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
