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

// Draws the form with the name and the first `marks_read` marks shown in their fields.
void DrawForm(const console::NameBuffer* name, const Marks& marks, std::size_t marks_read) {
    console::ClearScreen();
    gotoxy(kFormLeftColumn, 4);
    Put(kTitle);
    gotoxy(kFormLeftColumn, 5);
    Put(Underline(kFormWidth));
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
    const auto field_width = static_cast<int16_t>(console::ScreenColumns() - kFieldColumn + 1);
    if (name != nullptr) {
        gotoxy(kFieldColumn, kNameRow);
        Put(name->data(), field_width);
    }
    for (std::size_t i = 0; i < marks_read; ++i) {
        gotoxy(kFieldColumn, static_cast<int16_t>(kFirstMarkRow + static_cast<int16_t>(i)));
        Put(marks[i]);
    }
}

// A typed line whose echo ran past its row scrolled the form or wrote over it: it is drawn
// again with what was read so far.
void RedrawIfWrittenOver(const console::NameBuffer& name, const Marks& marks,
                         std::size_t marks_read) {
    if (console::EchoRanPastRow()) DrawForm(&name, marks, marks_read);
}

}  // namespace

FormResult ReadForm(console::NameBuffer& name, Marks& marks) {
    marks.fill(0);
    DrawForm(nullptr, marks, 0);
    gotoxy(kFieldColumn, kNameRow);
    if (console::ReadWord(name) != console::ReadStatus::kOk) return FormResult::kEndOfInput;
    RedrawIfWrittenOver(name, marks, 0);

    for (std::size_t i = 0; i < marks.size(); ++i) {
        const auto row = static_cast<int16_t>(kFirstMarkRow + static_cast<int16_t>(i));
        for (;;) {
            gotoxy(kFieldColumn, row);
            if (console::ReadInteger(marks[i]) == console::ReadStatus::kOk) {
                RedrawIfWrittenOver(name, marks, i + 1);
                break;
            }
            if (console::AtEndOfInput()) return FormResult::kEndOfInput;
            // Not a number: wipe what was typed there and ask for this mark again.
            console::DiscardLine();
            console::ClearInputError();
            RedrawIfWrittenOver(name, marks, i);
            gotoxy(kFieldColumn, row);
            console::ClearToEndOfLine();
        }
    }
    return FormResult::kComplete;
}
