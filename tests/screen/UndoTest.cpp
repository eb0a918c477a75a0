// Changes made through the screens taken back by `scoredex undo`, while the screens run on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ProgramTest.h"
#include "tests/support/ClassHome.h"
#include "tests/support/RunProgram.h"

namespace {

using namespace programtest;  // NOLINT(google-build-using-namespace): the tests' own vocabulary

class UndoTest : public ProgramTest {
  protected:
    testsupport::RunOptions CommandLine(const std::vector<std::string>& args,
                                        const std::string& input = {}) const {
        testsupport::RunOptions options;
        options.args = args;
        options.input = input;
        options.env = testsupport::ClassHome(root_);
        return options;
    }
    testsupport::RunResult Run(const std::vector<std::string>& args,
                               const std::string& input = {}) const {
        testsupport::RunResult r =
            testsupport::RunProgram(SCOREDEX_BINARY, CommandLine(args, input));
        EXPECT_FALSE(r.timed_out) << r.err;
        return r;
    }
    // The files kept in the versions folder, each whole.
    std::vector<Bytes> Versions() const {
        std::vector<Bytes> versions;
        for (const auto& entry : fs::directory_iterator(DataDir() / "scoredex.bin.versions")) {
            std::ifstream in(entry.path(), std::ios::binary);
            versions.emplace_back(std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>());
        }
        return versions;
    }
};

// How often the record's bytes stand in `file`, at record boundaries.
int Count(const Bytes& file, const Bytes& record) {
    int count = 0;
    for (std::size_t at = 0; at + kRecordSize <= file.size(); at += kRecordSize) {
        if (std::equal(record.begin(), record.end(), file.begin() + static_cast<long>(at))) ++count;
    }
    return count;
}

TEST_F(UndoTest, AWrongDeleteEditOrImportIsTakenBackByteForByte) {
    // Long names, so that an edit leaves the old name's end behind the new one's terminator.
    const std::vector<Record> records = {{"Bartholomew Fitzgerald", {1, 1, 1, 1, 1}},
                                         {"Benedict Montgomery", {2, 2, 2, 2, 2}},
                                         {"Chloe", {3, 3, 3, 3, 3}},
                                         {"Dorothea Wainwright", {4, 4, 4, 4, 4}}};
    WriteData(records);
    const Bytes before = ReadData();
    PtySession& s = Start();

    TypeLine("4");  // delete 3 where 4 was meant
    ASSERT_TRUE(CursorAt(s, 54, 14));
    TypeLine("3");
    ASSERT_TRUE(ScreenHas(s, 1, 15, "Record deleted."));
    ASSERT_TRUE(PressKey("k"));
    ASSERT_TRUE(MenuShown());
    testsupport::RunResult r = Run({"undo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "undid: deleted 3 Chloe; the table now holds 4 records\n");
    EXPECT_EQ(ReadData(), before);

    TypeLine("2");  // the list the edit shows has Chloe back; the wrong student is edited
    ASSERT_TRUE(RowIs(s, 10, ListLine(3, records[2])));
    TypeLine("1");
    ASSERT_TRUE(CursorAt(s, 23, 6));
    TypeLine("Zed 9 9 9 9 9");
    ASSERT_TRUE(ScreenHas(s, 10, 12, "Record updated."));
    ASSERT_TRUE(PressKey("k"));
    ASSERT_TRUE(MenuShown());
    ASSERT_NE(ReadData(), before);
    r = Run({"undo"});
    EXPECT_EQ(r.out,
              "undid: edited 1 Zed (was Bartholomew Fitzgerald): Sub1 1 -> 9, Sub2 1 -> 9, Sub3 "
              "1 -> 9, Sub4 1 -> 9, Sub5 1 -> 9; the table now holds 4 records\n");
    EXPECT_EQ(ReadData(), before) << "the bytes behind the name come back too";

    // The same class list imported twice.
    const std::string list = "Name,Sub1,Sub2,Sub3,Sub4,Sub5\nEve,5,5,5,5,5\nFinn,6,6,6,6,6\n";
    ASSERT_EQ(Run({"import", "-"}, list).status, 0);
    const Bytes once = ReadData();
    r = Run({"import", "-"}, list);
    EXPECT_THAT(r.err, ::testing::HasSubstr("this takes the import back: scoredex undo;"));
    r = Run({"undo"});
    EXPECT_EQ(r.out, "undid: imported 2 records; the table now holds 6 records\n");
    EXPECT_EQ(ReadData(), once);

    TypeLine("3");  // the screens list what the undo left
    EXPECT_TRUE(RowIs(s, 8, ListLine(1, records[0])));
    EXPECT_TRUE(RowIs(s, 13, ListLine(6, {"Finn", {6, 6, 6, 6, 6}})));
    ASSERT_TRUE(PressKey("k"));
    ASSERT_TRUE(MenuShown());
    TypeLine("5");
    EXPECT_TRUE(EndsWithStatus(0));
}

// A change whose version cannot be kept stands, and the program says at exit that it cannot
// be undone.
TEST_F(UndoTest, AnAddWhoseVersionCannotBeKeptIsSavedAndSaidAtExit) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(::mkfifo((DataDir() / "scoredex.bin.versions").c_str(), 0600), 0);
    PtySession& s = Start();
    TypeLine("1");
    ASSERT_TRUE(CursorAt(s, 23, 6));
    TypeLine("Ben 2 2 2 2 2");
    ASSERT_TRUE(PressKey("n"));
    ASSERT_TRUE(MenuShown());
    EXPECT_EQ(ReadData(), Encode({{"Ann", {1, 1, 1, 1, 1}}, {"Ben", {2, 2, 2, 2, 2}}}));
    TypeLine("5");
    EXPECT_TRUE(EndsWithStatus(1));
    // The line is longer than the terminal is wide: its start is checked.
    EXPECT_TRUE(ScreenHas(s, 1, 14, "scoredex: " + DataFile().string() + " was saved, but"));
}

// Started with standard error closed, the screens open no file in its place: the lock file of
// the first save stays empty, and what is said at exit goes nowhere.
TEST_F(UndoTest, WithStandardErrorClosedTheLockFileGetsNoMessage) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(::mkfifo((DataDir() / "scoredex.bin.versions").c_str(), 0600), 0);
    PtySession& s = Start({"/bin/sh", "-c", R"(exec "$0" 2>&-)"});
    TypeLine("1");
    ASSERT_TRUE(CursorAt(s, 23, 6));
    TypeLine("Ben 2 2 2 2 2");
    ASSERT_TRUE(PressKey("n"));
    ASSERT_TRUE(MenuShown());
    TypeLine("5");
    EXPECT_TRUE(EndsWithStatus(1));  // the change that cannot be undone, said to /dev/null
    EXPECT_EQ(ReadData(), Encode({{"Ann", {1, 1, 1, 1, 1}}, {"Ben", {2, 2, 2, 2, 2}}}));
    EXPECT_EQ(fs::file_size(DataDir() / "scoredex.bin.lock"), 0U);
    // Once the program has ended, its last screen is all there is to see.
    EXPECT_EQ(s.RawOutput().find("scoredex: "), std::string::npos) << s.Dump();
}

// An undo now and then while a copy on the screens adds records: each record the screens
// added is in the data file once, or in a version where the undo took it from; none is lost and
// none doubled.
TEST_F(UndoTest, AnUndoBesideACopyAddingRecordsLosesAndDoublesNothing) {
    constexpr int kRecords = 8;
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    PtySession& s = Start();
    std::vector<Record> added;
    for (int i = 0; i < kRecords; ++i) {
        added.push_back({"Pupil" + std::to_string(i), testsupport::NumberAsMarks(i)});
        TypeLine("1");
        ASSERT_TRUE(CursorAt(s, 23, 6));
        // The undo runs while the form is typed and saved.
        const std::unique_ptr<testsupport::RunningProgram> undo =
            testsupport::StartProgram(SCOREDEX_BINARY, CommandLine({"undo"}));
        TypeLine(added.back().name + " " + std::to_string(i) + " " + std::to_string(i) + " " +
                 std::to_string(i) + " " + std::to_string(i) + " " + std::to_string(i));
        ASSERT_TRUE(ScreenHas(s, 10, 14, "Do you want to add another record (Y/N)? "));
        const testsupport::RunResult r = undo->Wait();
        ASSERT_FALSE(r.timed_out);
        // Refused when the add came first since it loaded, or when it found nothing to undo yet.
        EXPECT_TRUE(r.status == 0 ||
                    r.err.find("was changed by another program") != std::string::npos ||
                    r.err == "scoredex: nothing to undo\n")
            << r.err;
        ASSERT_TRUE(PressKey("n"));
        ASSERT_TRUE(MenuShown());
    }
    const Bytes file = ReadData();
    const std::vector<Bytes> versions = Versions();
    for (const Record& record : added) {
        SCOPED_TRACE(record.name);
        const Bytes bytes = Encode({record});
        const int in_file = Count(file, bytes);
        EXPECT_LE(in_file, 1);
        if (in_file == 0) {
            EXPECT_TRUE(std::any_of(versions.begin(), versions.end(), [&](const Bytes& v) {
                return Count(v, bytes) == 1;
            })) << "taken back and kept nowhere";
        }
    }
    TypeLine("5");
    EXPECT_TRUE(EndsWithStatus(0));
}

}  // namespace

// On a terminal, history cuts a line that would run past its width and ends it in "…"; piped,
// the same line stays whole.
TEST_F(UndoTest, HistoryOnATerminalEndsACutLineInAnEllipsis) {
    WriteData({{"Mary Ann O'Connor", {10, 20, 30, 40, 50}}});
    ASSERT_EQ(Run({"settings", "--subjects=Maths,English,Science,History,Art"}).status, 0);
    PtySession& edit = Start();
    TypeLine("2");
    TypeLine("1");
    ASSERT_TRUE(CursorAt(edit, 23, 6));
    TypeLine("Mary 11 21 31 41 51");
    ASSERT_TRUE(ScreenHas(edit, 10, 12, "Record updated."));
    const std::string words =
        "edited 1 Mary (was Mary Ann O'Connor): Maths 10 -> 11, English 20 -> 21, Science 30 "
        "-> 31, History 40 -> 41, Art 50 -> 51\n";
    const testsupport::RunResult piped = Run({"history"});
    EXPECT_TRUE(piped.out.ends_with("    1 ->   1  " + words)) << piped.out;

    PtySession& s = StartRefused({"history"});
    ASSERT_TRUE(ScreenHas(s, 1, 1, "    N  when"));
    // "    1  DATE TIME    1 ->   1  " takes 40 columns; the words fill 39, then "…" the last.
    ASSERT_TRUE(ScreenHas(s, 41, 2, words.substr(0, 39) + "\xE2\x80\xA6"));
    EXPECT_EQ(s.WaitForExit(), 0);
    EXPECT_EQ(s.Row(3), std::string(80, ' ')) << "the line is cut, not wrapped";
    EXPECT_TRUE(CursorAt(s, 1, 3));

    // On a terminal just as wide as the line, the line is whole.
    const int width = 40 + static_cast<int>(words.size()) - 1;  // the words end in '\n'
    std::unique_ptr<PtySession> wide = Launch({}, {}, {"history"}, width, false);
    ASSERT_TRUE(ScreenHas(*wide, 41, 2, words.substr(0, words.size() - 1)));
    EXPECT_EQ(wide->WaitForExit(), 0);
    EXPECT_TRUE(CursorAt(*wide, 1, 3));
}
