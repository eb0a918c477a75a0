// Two copies of the program open on one data file, each on a terminal of its own: neither loses
// or undoes what the other saved.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProgramTest.h"

namespace {

using namespace programtest;  // NOLINT(google-build-using-namespace): the tests' own vocabulary

// Fits its row from column 1 (delete) and from column 10 (edit), so the reason is on the next.
constexpr std::string_view kChanged =
    "Changed by another program. Press any key to return to Main Menu";

class TwoCopiesTest : public ProgramTest {
  protected:
    // B deletes record 1 while A waits at the same screen.
    void DeleteFirstIn(PtySession& b) {
        TypeLine(b, "4");
        ASSERT_TRUE(CursorAt(b, 54, 12));
        TypeLine(b, "1");
        ASSERT_TRUE(ScreenHas(b, 1, 13, "Record deleted."));
        ASSERT_TRUE(PressKey(b, "k"));
        ASSERT_TRUE(MenuShown(b));
    }
};

TEST_F(TwoCopiesTest, AddsFromBothCopiesAreKept) {
    const std::unique_ptr<PtySession> a = Launch();
    const std::unique_ptr<PtySession> b = Launch();  // both start with the same empty table
    for (const auto& [copy, line] :
         {std::pair{a.get(), "Ann 1 2 3 4 5"}, {b.get(), "Ben 6 7 8 9 10"}}) {
        TypeLine(*copy, "1");
        ASSERT_TRUE(CursorAt(*copy, 23, 6));
        TypeLine(*copy, line);
        ASSERT_TRUE(PressKey(*copy, "n"));
        ASSERT_TRUE(MenuShown(*copy));
    }
    EXPECT_EQ(ReadData(), Encode({{"Ann", {1, 2, 3, 4, 5}}, {"Ben", {6, 7, 8, 9, 10}}}));

    TypeLine(*a, "3");  // A's list shows Ben too
    EXPECT_TRUE(RowIs(*a, 9, ListLine(2, {"Ben", {6, 7, 8, 9, 10}})));
}

TEST_F(TwoCopiesTest, DeleteFromAStaleListChangesNothing) {
    const std::vector<Record> records = {{"Ann", {1, 1, 1, 1, 1}}, {"Ben", {2, 2, 2, 2, 2}}};
    WriteData(records);
    const std::unique_ptr<PtySession> a = Launch();
    const std::unique_ptr<PtySession> b = Launch();
    TypeLine(*a, "4");
    ASSERT_TRUE(CursorAt(*a, 54, 12));  // A shows Ann and Ben
    DeleteFirstIn(*b);

    TypeLine(*a, "2");  // Ben in A's list, but the file's record 2 is gone
    EXPECT_TRUE(RowIs(*a, 13, Line({{1, std::string(kChanged)}})));
    EXPECT_TRUE(ScreenHas(*a, 1, 14, DataFile().string() + " was changed"));
    ASSERT_TRUE(PressKey(*a, "k"));
    ASSERT_TRUE(MenuShown(*a));
    EXPECT_EQ(ReadData(), Encode({records[1]}));

    TypeLine(*a, "3");  // the next list shows the file as it now is
    EXPECT_TRUE(RowIs(*a, 8, ListLine(1, records[1])));
    EXPECT_TRUE(RowIs(*a, 9, Line({{10, kListRule}})));
    ASSERT_TRUE(PressKey(*a, "k"));
    ASSERT_TRUE(MenuShown(*a));
    TypeLine(*a, "5");
    EXPECT_TRUE(EndsWithStatus(*a, 1));  // the delete that was not made is said at exit
}

TEST_F(TwoCopiesTest, EditFromAStaleListChangesNothing) {
    const std::vector<Record> records = {{"Ann", {1, 1, 1, 1, 1}}, {"Ben", {2, 2, 2, 2, 2}}};
    WriteData(records);
    const std::unique_ptr<PtySession> a = Launch();
    const std::unique_ptr<PtySession> b = Launch();
    TypeLine(*a, "2");
    ASSERT_TRUE(CursorAt(*a, 52, 12));
    TypeLine(*a, "2");
    ASSERT_TRUE(CursorAt(*a, 23, 6));  // A's form for Ben, record 2
    DeleteFirstIn(*b);

    TypeLine(*a, "Zed 9 9 9 9 9");
    EXPECT_TRUE(RowIs(*a, 12, Line({{10, std::string(kChanged)}})));
    EXPECT_TRUE(ScreenHas(*a, 10, 13, DataFile().string() + " was changed"));
    ASSERT_TRUE(PressKey(*a, "k"));
    ASSERT_TRUE(MenuShown(*a));
    EXPECT_EQ(ReadData(), Encode({records[1]}));
}

}  // namespace
