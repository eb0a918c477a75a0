// Every screen reaches the terminal in one write: the program gathers what it draws and sends it
// when it waits for input, so a slow terminal never shows half a screen.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ProgramTest.h"

namespace {

using namespace programtest;  // NOLINT(google-build-using-namespace): the tests' own vocabulary

class OneWritePerScreenTest : public ProgramTest {};

TEST_F(OneWritePerScreenTest, EachScreenIsOneWrite) {
    WriteData(Numbered(99));  // a list taller than the screen, and room for one more
    const std::string log = (root_ / "strace.log").string();
    PtySession& s = Start({"strace", "-qq", "-o", log, "-e", "trace=read,write", "--"},
                          {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}});
    // Each key goes once its screen is shown: keys typed ahead would let the program draw two
    // screens before it reads again.
    TypeLine("3");  // the list of 99 records, scrolled
    ASSERT_TRUE(ScreenHas(s, 10, 25, "Press any key"));
    ASSERT_TRUE(PressKey("k"));
    ASSERT_TRUE(MenuShown());
    TypeLine("1");  // the form, then the question
    ASSERT_TRUE(CursorAt(s, 23, 6));
    TypeLine("Ann 1 2 3 4 5");
    ASSERT_TRUE(ScreenHas(s, 10, 14, "Do you want to add another record"));
    ASSERT_TRUE(PressKey("y"));  // the full table's message
    ASSERT_TRUE(ScreenHas(s, 10, 14, "The table is full"));
    ASSERT_TRUE(PressKey("k"));
    ASSERT_TRUE(MenuShown());
    TypeLine("2");  // the list and the prompt, the form, the message
    ASSERT_TRUE(ScreenHas(s, 10, 25, "Enter the serial number"));
    TypeLine("100");
    ASSERT_TRUE(CursorAt(s, 23, 6));
    TypeLine("Bob 1 1 1 1 1");
    ASSERT_TRUE(ScreenHas(s, 10, 12, "Record updated."));
    ASSERT_TRUE(PressKey("k"));
    ASSERT_TRUE(MenuShown());
    TypeLine("4");
    ASSERT_TRUE(ScreenHas(s, 10, 25, "Enter the serial number"));
    TypeLine("1");
    ASSERT_TRUE(ScreenHas(s, 1, 25, "Record deleted."));
    ASSERT_TRUE(PressKey("k"));
    ASSERT_TRUE(MenuShown());
    TypeLine("5");
    ASSERT_TRUE(EndsWithStatus(1));  // the add at the full table was not made

    // Between two reads of the keyboard there is at most one write to the screen.
    std::ifstream in(log);
    const std::regex screen_write(R"(^write\(1, .*= (\d+)$)");
    const std::regex keyboard_read(R"(^read\(0, )");
    int writes_since_read = 0;
    int screens = 0;
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, keyboard_read)) {
            writes_since_read = 0;
        } else if (std::regex_search(line, match, screen_write)) {
            ++screens;
            ++writes_since_read;
            EXPECT_EQ(writes_since_read, 1) << "a second write for one screen: " << line;
        }
    }
    EXPECT_GE(screens, 12);
}

}  // namespace
