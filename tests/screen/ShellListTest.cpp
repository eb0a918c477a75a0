// The list typed at the shell, on a terminal: the same rows as a pipe gets, nothing cut to the
// terminal's width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramTest.h"
#include "tests/support/ClassHome.h"
#include "tests/support/RunProgram.h"

namespace {

using namespace programtest;  // NOLINT(google-build-using-namespace): the tests' own vocabulary

class ShellListTest : public ProgramTest {};

// `text` without the carriage returns a terminal's output processing puts before each newline.
std::string WithoutReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST_F(ShellListTest, ATerminalGetsTheRowsAPipeGets) {
    // Wider than the terminal's 80 columns: a name of 63 bytes, and names of other scripts.
    const std::string long_name(63, 'W');
    WriteData({{long_name, {1, 2, 3, 4, 5}},
               {"김민준", {100, 90, 80, 70, 60}},
               {"Nguyễn Văn An", {5, 5, 5, 5, 5}}});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, std::vector<std::string>{"list", "--sort=name"}}) {
        SCOPED_TRACE(args.back());
        testsupport::RunOptions options;
        options.args = args;
        options.env = testsupport::ClassHome(root_);
        const testsupport::RunResult piped = testsupport::RunProgram(SCOREDEX_BINARY, options);
        ASSERT_EQ(piped.status, 0) << piped.err;
        ASSERT_NE(piped.out.find(long_name + "  "), std::string::npos) << piped.out;

        const std::unique_ptr<PtySession> s = Launch({}, {}, args, 80, false);
        ASSERT_EQ(s->WaitForExit(), 0) << s->Dump();
        EXPECT_EQ(WithoutReturns(s->RawOutput()), piped.out);
    }
}

}  // namespace
