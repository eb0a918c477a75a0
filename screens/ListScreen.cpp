#include "console/Console.h"
#include "screens/Screens.h"
#include "screens/Texts.h"
#include "store/Students.h"

using console::gotoxy;
using console::Put;

namespace {

constexpr int16_t kLeft = 10;
constexpr std::size_t kListWidth = 63;
constexpr int16_t kFirstRecordRow = 8;

// Maps the list's rows to screen rows. Rows below the screen are reached by scrolling the
// screen up, so a long list keeps one line per record; rows that fit are not moved.
class RowPlacer {
  public:
    explicit RowPlacer(int16_t screen_rows) : screen_rows_(screen_rows) {}

    // The screen row of list row `row`, scrolling first when it lies below the screen.
    int16_t Reach(int16_t row) {
        const auto below = static_cast<int16_t>(row - scrolled_ - screen_rows_);
        if (below > 0) {
            console::ScrollUp(below);
            scrolled_ = static_cast<int16_t>(scrolled_ + below);
        }
        return static_cast<int16_t>(row - scrolled_);
    }

  private:
    int16_t screen_rows_;   // rows on the screen
    int16_t scrolled_ = 0;  // rows scrolled off the top so far
};

void DrawRecord(const CStudent& student, int16_t serial, int16_t row) {
    static constexpr std::array<int16_t, kSubjectCount> kMarkColumns = {33, 40, 47, 54, 61};
    gotoxy(kLeft, row);
    Put(serial);
    gotoxy(14, row);
    Put(NameOf(student));
    for (std::size_t i = 0; i < kSubjectCount; ++i) {
        gotoxy(kMarkColumns[i], row);
        Put(student.marks[i]);
    }
    gotoxy(68, row);
    Put(student.total);
}

// The list of the table as it stands, laid out for the screen's rows.
void DrawList() {
    DrawHeading(kLeft, kListWidth);
    gotoxy(kLeft, 6);
    Put("SNo Student Name       Sub1   Sub2   Sub3   Sub4   Sub5   Total");
    gotoxy(kLeft, 7);
    Put(Underline(kListWidth));

    RowPlacer rows(console::ScreenRows());
    const int16_t count = theStudents.m_nMaxStudents;
    for (int16_t i = 0; i < count; ++i) {
        const auto list_row = static_cast<int16_t>(kFirstRecordRow + i);
        DrawRecord(theStudents.m_studList[static_cast<std::size_t>(i)], static_cast<int16_t>(i + 1),
                   rows.Reach(list_row));
    }
    gotoxy(kLeft, rows.Reach(static_cast<int16_t>(kFirstRecordRow + count)));
    Put(Underline(kListWidth));
    gotoxy(kLeft, rows.Reach(static_cast<int16_t>(kFirstRecordRow + count + 2)));
}

}  // namespace

void ViewRecords() {
    theStudents.ReadRecords();
    console::ShowScreen(DrawList);
}
