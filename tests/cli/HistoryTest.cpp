// history, undo, redo and restore N run as a script runs them: what they print, their exit
// status, and what the data file holds afterwards.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "store/Students.h"
#include "tests/support/ClassHome.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TracedCalls.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CallsUnderTheLock;
using testsupport::TracedCall;
using Bytes = std::vector<unsigned char>;
using testsupport::Encode;
using testsupport::Record;
using testsupport::RunResult;

// Each of these records repeats one digit in its five marks, so a mix-up shows up at once in a
// failed comparison. kBenn and kBen differ by one letter in the name and share their marks, so the
// edit from one to the other is a pure renaming.
const Record kAnn{"Ann", {1, 1, 1, 1, 1}};
const Record kBenn{"Benn", {2, 2, 2, 2, 2}};
const Record kBen{"Ben", {2, 2, 2, 2, 2}};
const Record kChloe{"Chloe", {3, 3, 3, 3, 3}};

class HistoryTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
    // with an unusable folder.
    void SetUp() override { ASSERT_TRUE(dir_.ok()) << dir_.error(); }

    RunResult Run(const std::vector<std::string>& args, const std::string& input = {}) const {
        testsupport::RunOptions options;
        options.args = args;
        options.input = input;
        options.env = testsupport::ClassHome(root_);
        options.directory = root_;
        RunResult result = testsupport::RunProgram(SCOREDEX_BINARY, options);
        EXPECT_FALSE(result.timed_out) << "stderr: " << result.err;
        return result;
    }
    // Starts the program without waiting for it.
    std::unique_ptr<testsupport::RunningProgram> Start(const std::vector<std::string>& args) const {
        testsupport::RunOptions options;
        options.args = args;
        options.env = testsupport::ClassHome(root_);
        options.directory = root_;
        return testsupport::StartProgram(SCOREDEX_BINARY, options);
    }
    // Runs the program on `file` as the plain user `user`, with the test's folder as HOME.
    RunResult RunAs(const testsupport::PlainUser& user, const fs::path& file,
                    const std::vector<std::string>& args, const std::string& input = {}) const {
        testsupport::RunOptions options;
        options.args = {"-f", file.string()};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.input = input;
        options.env = {{"HOME", root_.string()}};
        return testsupport::RunAsUser(user, SCOREDEX_BINARY, options);
    }

    fs::path File() const { return root_ / "class.bin"; }
    fs::path Folder() const { return root_ / "class.bin.versions"; }
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // whatever file is there and is marked as failed.
    void WriteData(const std::vector<Record>& records) const {
        std::string error;
        ASSERT_TRUE(testsupport::WriteFile(File(), Encode(records), &error)) << error;
    }
    // A file that is missing or cannot be opened gives an empty vector, the same as an empty file.
    // Where the difference matters, a test has to ask fs::exists as well.
    static Bytes ReadBytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    Bytes ReadData() const { return ReadBytes(File()); }

    // Ann and Benn; then Benn is renamed Ben, Chloe added, and Chloe deleted, as the screens
    // would do it: versions 1 to 3.
    void MakeThreeChanges() const {
        // The changes go through CStudents inside the test process. Its positions count from 0
        // while the history counts from 1: EditRecord(1) becomes "edited 2 Ben" and
        // DeleteRecord(2) becomes "deleted 3 Chloe". The file ends as Ann and Ben, and the store
        // is destroyed on return, before the test starts the program.
        WriteData({kAnn, kBenn});
        CStudents store(File().c_str());
        ASSERT_EQ(store.ReadRecords(), 2);
        ASSERT_TRUE(store.EditRecord(1, "Ben", kBen.marks).ok());
        ASSERT_TRUE(store.AddRecord("Chloe", kChloe.marks).ok());
        ASSERT_TRUE(store.DeleteRecord(2).ok());
    }

    // root_ below is initialised from this member, and members are initialised in the order they
    // are declared, so dir_ has to stay first.
    testsupport::TempDir dir_{"scoredex-history"};
    const fs::path& root_ = dir_.path();
};

// The line above the versions.
const std::string kHeading = "    N  when                    records  change";

// The lines of history's versions with their date and time set aside, below its heading.
std::vector<std::string> Lines(const std::string& out) {
    // The group keeps the number with its padding, and the time with the two blanks on either side
    // becomes "  WHEN  ". A line that shows "-" for its time does not match and stays as printed,
    // so tests spell out that column in full.
    const std::regex when("^( *[0-9]+)  [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  ");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        // If the last line has no newline, end is npos and the length is a huge number; substr
        // cuts it to what is left. The assignment to start below then ends the loop.
        const std::string line = out.substr(start, end - start);
        // The width is measured on the line as printed, before the time is replaced by the shorter
        // WHEN, so it holds for what a user of an 80-column terminal sees.
        EXPECT_LE(line.size(), 80U) << line;
        lines.push_back(std::regex_replace(line, when, "$1  WHEN  "));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    // front() on an empty vector is undefined, so a run that printed nothing returns here without
    // a heading check. Output such as "no changes kept yet" does reach the check and fails it.
    if (lines.empty()) return lines;
    EXPECT_EQ(lines.front(), kHeading);
    lines.erase(lines.begin());
    return lines;
}

// One command line and all it must give. Both streams are compared whole, so an extra warning
// fails a case just as a wrong message does.
struct LineCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

TEST_F(HistoryTest, CommandLinesGiveTheirStatusAndOutput) {
    WriteData({kAnn});
    // In the cases below this text follows the message wherever the status is 2, that is, where
    // the command line itself is wrong. Status 1 is for a well-formed command that cannot be
    // carried out, and it comes without the usage.
    const std::string usage =
        "Usage: scoredex [-f PATH] [COMMAND [ARGS]]\n"
        "Try 'scoredex --help' for more information.\n";
    // No case changes anything, so they can share one data file and stand in any order. The bound
    // on N is on its value and not its length: "0999999999" has ten characters, yet it is read as
    // 999999999 and merely not kept, while 1000000000 is a usage error. The last case gives no -f,
    // and is refused for its argument rather than for the default file, which does not exist in
    // this folder.
    const LineCase cases[] = {
        {"no file, no versions",
         {"-f", "none.bin", "history"},
         1,
         "",
         "scoredex: none.bin: no such data file\n"},
        {"no file to undo",
         {"-f", "none.bin", "undo"},
         1,
         "",
         "scoredex: none.bin: no such data file\n"},
        {"no file to redo",
         {"redo", "-f", "none.bin"},
         1,
         "",
         "scoredex: none.bin: no such data file\n"},
        {"no file to restore",
         {"-f", "none.bin", "restore", "1"},
         1,
         "",
         "scoredex: none.bin: no such data file\n"},
        {"a data file under a file",
         {"-f", "class.bin/x.bin", "history"},
         1,
         "",
         "scoredex: open class.bin/x.bin: Not a directory\n"},
        {"a file with no changes yet",
         {"-f", "class.bin", "history"},
         0,
         "no changes kept yet\n",
         ""},
        {"nothing to undo", {"-f", "class.bin", "undo"}, 1, "", "scoredex: nothing to undo\n"},
        {"nothing to redo",
         {"-f", "class.bin", "redo"},
         1,
         "",
         "scoredex: nothing to redo: no changes are kept\n"},
        {"no such version",
         {"-f", "class.bin", "restore", "3"},
         1,
         "",
         "scoredex: version 3 is not kept\n"},
        {"no such version of two digits",
         {"-f", "class.bin", "restore", "23"},
         1,
         "",
         "scoredex: version 23 is not kept\n"},
        {"the largest N, nine digits",
         {"-f", "class.bin", "restore", "0999999999"},
         1,
         "",
         "scoredex: version 999999999 is not kept\n"},
        {"an N of ten digits",
         {"-f", "class.bin", "restore", "1000000000"},
         2,
         "",
         "scoredex: restore needs a version number as history shows it; '1000000000' is none\n" +
             usage},
        {"restore without N",
         {"-f", "class.bin", "restore"},
         2,
         "",
         "scoredex: restore needs the number N of a version, as history shows it\n" + usage},
        {"a malformed N",
         {"-f", "class.bin", "restore", "3x"},
         2,
         "",
         "scoredex: restore needs a version number as history shows it; '3x' is none\n" + usage},
        {"no version 0",
         {"-f", "class.bin", "restore", "0"},
         2,
         "",
         "scoredex: restore needs a version number as history shows it; '0' is none\n" + usage},
        {"a negative N",
         {"-f", "class.bin", "restore", "-1"},
         2,
         "",
         "scoredex: unknown option '-1'\n" + usage},
        {"two Ns",
         {"-f", "class.bin", "restore", "1", "2"},
         2,
         "",
         "scoredex: restore takes one N; '2' is one too many\n" + usage},
        {"history takes no arguments",
         {"-f", "class.bin", "history", "all"},
         2,
         "",
         "scoredex: history takes no arguments; 'all' is one\n" + usage},
        {"undo takes no arguments",
         {"undo", "2"},
         2,
         "",
         "scoredex: undo takes no arguments; '2' is one\n" + usage},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // These checks come after the whole loop: the refused commands must have left the one record
    // as it was and made neither a data file nor a versions folder, not even for the path that
    // does not exist.
    EXPECT_EQ(ReadData(), Encode({kAnn}));
    EXPECT_FALSE(fs::exists(root_ / "none.bin"));
    EXPECT_FALSE(fs::exists(root_ / "none.bin.versions"));
    EXPECT_FALSE(fs::exists(Folder())) << "a refused undo makes no versions folder";
    const RunResult help = Run({"--help"});
    // The blanks around each name make it match as an entry of its own in the list of commands;
    // the word "undo" within a sentence of the help would not do.
    for (const char* command : {"  history  ", "  undo  ", "  redo  ", "  restore N  "}) {
        EXPECT_THAT(help.out, ::testing::HasSubstr(command));
    }
}

TEST_F(HistoryTest, UndoRedoAndRestoreSayWhatTheyDidAndGiveEachFileBack) {
    // This is taken from the records before any change, so it can later prove that three undos
    // lead back to the exact first bytes.
    const Bytes start = Encode({kAnn, kBenn});
    MakeThreeChanges();
    const RunResult history = Run({"-f", "class.bin", "history"});
    EXPECT_EQ(history.status, 0);
    EXPECT_EQ(history.err, "");
    // ElementsAre fixes the count and the order as well as the text: the newest change comes
    // first. The two numbers are the records before and after, so the deletion reads 3 -> 2.
    EXPECT_THAT(Lines(history.out),
                ::testing::ElementsAre("    3  WHEN    3 ->   2  deleted 3 Chloe",
                                       "    2  WHEN    2 ->   3  added Chloe",
                                       "    1  WHEN    2 ->   2  edited 2 Ben (was Benn)"));

    // Undos in a row walk further back instead of undoing each other. The deletion goes first and
    // leaves 3 records, then the addition leaves 2, then the renaming gives Benn back. The redo
    // after them brings back the renaming, which was the last thing undone.
    RunResult r = Run({"-f", "class.bin", "undo"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "undid in class.bin: deleted 3 Chloe; the table now holds 3 records\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadData(), Encode({kAnn, kBen, kChloe}));
    r = Run({"-f", "class.bin", "undo"});
    EXPECT_EQ(r.out, "undid in class.bin: added Chloe; the table now holds 2 records\n");
    r = Run({"-f", "class.bin", "undo"});
    EXPECT_EQ(r.out,
              "undid in class.bin: edited 2 Ben (was Benn); the table now holds 2 records\n");
    EXPECT_EQ(ReadData(), start);
    r = Run({"-f", "class.bin", "redo"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "redid in class.bin: edited 2 Ben (was Benn); the table now holds 2 records\n");
    EXPECT_EQ(ReadData(), Encode({kAnn, kBen}));

    // Leading zeros are accepted, so the number can be given as the six digits in the version's
    // file name. Version 3 is the file as it was before change 3, with Chloe still in it.
    r = Run({"-f", "class.bin", "restore", "000003"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "put back class.bin as it was before change 3 (deleted 3 Chloe); the table now "
              "holds 3 records\n");
    // The file put back must equal the kept version byte for byte, not merely hold the same
    // records.
    EXPECT_EQ(ReadData(), ReadBytes(Folder() / "000003-delete"));
    // Undo, redo and restore are changes too and get numbers of their own: 1 to 3 are the first
    // changes, 4 to 6 the undos, 7 the redo and 8 the restore. Nothing is dropped from the list
    // when a change is undone.
    EXPECT_THAT(Lines(Run({"history", "-f", "class.bin"}).out),
                ::testing::ElementsAre("    8  WHEN    2 ->   3  restored version 3",
                                       "    7  WHEN    2 ->   2  redid \"edited 2 Ben (was Benn)\"",
                                       "    6  WHEN    2 ->   2  undid \"edited 2 Ben (was Benn)\"",
                                       "    5  WHEN    3 ->   2  undid \"added Chloe\"",
                                       "    4  WHEN    2 ->   3  undid \"deleted 3 Chloe\"",
                                       "    3  WHEN    3 ->   2  deleted 3 Chloe",
                                       "    2  WHEN    2 ->   3  added Chloe",
                                       "    1  WHEN    2 ->   2  edited 2 Ben (was Benn)"));
    // Another change ends the redos.
    r = Run({"-f", "class.bin", "redo"});
    // The newest change is now number 8, a restore. Two undone changes were still open to a redo
    // before it, and they no longer are.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "scoredex: nothing to redo: the newest change is not an undo\n");
}

TEST_F(HistoryTest, ADataFileRemovedByHandIsBroughtBack) {
    MakeThreeChanges();
    fs::remove(File());
    const RunResult history = Run({"-f", "class.bin", "history"});
    EXPECT_EQ(history.status, 0);
    // A version holds the file before its change, so what came after is read from the next version
    // or, for the newest, from the data file. With that file gone, change 3 shows "?" for the
    // count and cannot name the record. Eighteen blanks and the dash fill the 19 columns that a
    // date and time would take.
    EXPECT_THAT(
        Lines(history.out),
        ::testing::ElementsAre("    3  " + std::string(18, ' ') + "-    3 ->   ?  deleted a record",
                               "    2  WHEN    2 ->   3  added Chloe",
                               "    1  WHEN    2 ->   2  edited 2 Ben (was Benn)"));
    // Restore needs the version alone, so it works with no data file in place and creates it anew.
    const RunResult r = Run({"-f", "class.bin", "restore", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadData(), Encode({kAnn, kBen, kChloe}));
}

TEST_F(HistoryTest, WhatDoesNotBelongIsSkippedAndSaid) {
    MakeThreeChanges();
    std::string error;
    ASSERT_TRUE(testsupport::WriteFile(Folder() / "notes.txt", {}, &error)) << error;
    // The name starts with an escape character, which a terminal could act on if it were printed
    // raw. The message below must show it as "?". The hexadecimal escape in the literal ends at
    // "[", which is no hexadecimal digit.
    ASSERT_TRUE(testsupport::WriteFile(Folder() / "\x1b[2Jx", {}, &error)) << error;
    fs::remove(Folder() / "000002-add");
    // The name stays that of a proper version, so its size is all that is wrong with it: 65
    // records of 76 bytes make 4940, and 5001 leaves 61 over.
    ASSERT_TRUE(testsupport::WriteFile(Folder() / "000002-add", Bytes(5001, 'x'), &error));
    const RunResult history = Run({"-f", "class.bin", "history"});
    EXPECT_EQ(history.status, 0);
    // Without version 2 there is nothing to compare version 1 with, so change 1 loses its time,
    // its second count and the name of its record. Change 3 keeps all of them, as it is compared
    // with the data file.
    EXPECT_THAT(Lines(history.out),
                ::testing::ElementsAre(
                    "    3  WHEN    3 ->   2  deleted 3 Chloe",
                    "    1  " + std::string(18, ' ') + "-    2 ->   ?  edited a record"));
    const std::string folder = "class.bin.versions";
    // The whole of stderr is compared, which also fixes the order: first the names that are no
    // versions, then the version with the wrong size. Skipping them leaves the status at 0.
    EXPECT_EQ(history.err, "scoredex: " + folder +
                               ": skipped '?[2Jx' is no version of this program\n"
                               "scoredex: " +
                               folder +
                               ": skipped 'notes.txt' is no version of this program\n"
                               "scoredex: " +
                               folder +
                               ": skipped '000002-add': 5,001 bytes is not a whole number of "
                               "76-byte records\n");
    // A version of a foreign size is refused, as any file that is no data file.
    const RunResult r = Run({"-f", "class.bin", "restore", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "scoredex: could not restore: " + folder +
                         "/000002-add is not a data file of this program: 5,001 bytes is not a "
                         "whole number of 76-byte records\n");
    // The refused restore must leave the data file alone; the undo below starts from this state.
    EXPECT_EQ(ReadData(), Encode({kAnn, kBen}));
    // An undo works from the versions it can name.
    const RunResult undone = Run({"-f", "class.bin", "undo"});
    // Undo needs version 3 here, which is intact, so the damaged version 2 does not stand in its
    // way.
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(ReadData(), Encode({kAnn, kBen, kChloe}));
}

TEST_F(HistoryTest, AVersionThatCannotBeKeptIsSaidAtExitAndTheChangeStands) {
    WriteData({kAnn});
    // The stream is a temporary, so it is closed and its text written by the end of this
    // statement, before the program runs. A plain file under that name means that no folder can be
    // made or opened there.
    std::ofstream(Folder()) << "a file where the versions go";
    const RunResult r =
        Run({"-f", "class.bin", "import", "-"}, "Name,Sub1,Sub2,Sub3,Sub4,Sub5\nBen,2,2,2,2,2\n");
    // The status is 1 although the record was saved, so a script learns that this change has no
    // way back. The data file is checked below to show that the import still took effect.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "scoredex: imported 1 record; the table now holds 2\n"
              "scoredex: class.bin was saved, but the file before the change could not be kept, "
              "so this change cannot be undone: open class.bin.versions: not a folder\n");
    EXPECT_EQ(ReadData(), Encode({kAnn, kBen}));
}

// With every version number taken, a change is made and said as not kept, and the versions
// folder is left as it was: no entry is made under a number that no listing could read.
TEST_F(HistoryTest, AChangeAfterTheLastVersionNumberIsSaidAndLeavesTheFolderAsItWas) {
    WriteData({kAnn});
    fs::create_directory(Folder());
    std::ofstream(Folder() / "999999999-add") << "";
    const RunResult r = Run({"-f", "class.bin", "add", "Ben", "2", "2", "2", "2", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("so this change cannot be undone: link class.bin.versions: no version "
                         "numbers are left"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadData(), Encode({kAnn, kBen}));
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"999999999-add"});
}

TEST_F(HistoryTest, AListImportedTwiceIsSaidAndTakenBackByOneUndo) {
    const std::string list = "Name,Sub1,Sub2,Sub3,Sub4,Sub5\nAnn,1,1,1,1,1\nBen,2,2,2,2,2\n";
    ASSERT_EQ(Run({"-f", "class.bin", "import", "-"}, list).status, 0);
    const RunResult twice = Run({"-f", "class.bin", "import", "-"}, list);
    EXPECT_EQ(twice.status, 0) << "the records may truly repeat";
    EXPECT_EQ(twice.err,
              "scoredex: imported 2 records; the table now holds 4\n"
              "scoredex: warning: all 2 rows match records already in the table "
              "(same name and marks); if the list was imported twice, this takes the import "
              "back: scoredex -f class.bin undo; --update brings the records the list names up "
              "to date from it instead, once the import is taken back: scoredex -f class.bin "
              "import --update FILE\n");
    EXPECT_EQ(ReadData(), Encode({kAnn, kBen, kAnn, kBen}));
    const RunResult undone = Run({"-f", "class.bin", "undo"});
    EXPECT_EQ(undone.out,
              "undid in class.bin: imported 2 records; the table now holds 2 records\n");
    EXPECT_EQ(ReadData(), Encode({kAnn, kBen}));
    // One row new is no repeat.
    const RunResult more = Run({"-f", "class.bin", "import", "-"}, list + "Cy,3,3,3,3,3\n");
    EXPECT_EQ(more.err, "scoredex: imported 3 records; the table now holds 5\n");
}

// A class file shared by a group: the versions folder is the group's too, so that each member
// can take back what another did.
TEST_F(HistoryTest, AClassSharedByAGroupKeepsItsVersionsShared) {
    if (::geteuid() != 0) GTEST_SKIP() << "setpriv to other users needs root";
    constexpr uid_t kTeacher = 4411;
    constexpr uid_t kMember = 4412;
    constexpr gid_t kClassGroup = 4510;
    const fs::path shared = root_ / "shared";
    const fs::path file = shared / "class.bin";
    std::string error;
    ASSERT_TRUE(testsupport::MakeSharedFolder(root_, shared, 0, kClassGroup, 0775, &error))
        << error;
    ASSERT_TRUE(testsupport::MakeSharedClass(file, {kAnn}, kTeacher, kClassGroup, 0660, &error))
        << error;
    const auto run_as = [&](uid_t uid, const std::vector<std::string>& args,
                            const std::string& input = {}) {
        return RunAs({uid, static_cast<gid_t>(uid), {kClassGroup}}, file, args, input);
    };

    const RunResult imported =
        run_as(kMember, {"import", "-"}, "Name,Sub1,Sub2,Sub3,Sub4,Sub5\nBen,2,2,2,2,2\n");
    ASSERT_EQ(imported.status, 0) << imported.err;
    const fs::path folder = shared / "class.bin.versions";
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, kClassGroup);
    EXPECT_EQ(info.st_mode & 07777, 0770U) << "a 0660 file gives a 0770 folder";
    ASSERT_EQ(::stat((folder / "000001-import").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kTeacher) << "the version is the teacher's file as it was";
    EXPECT_EQ(info.st_gid, kClassGroup);
    EXPECT_EQ(info.st_mode & 07777, 0660U);

    const RunResult undone = run_as(kTeacher, {"undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(undone.out,
              "undid in " + file.string() + ": imported 1 record; the table now holds 1 record\n");
    EXPECT_EQ(ReadBytes(file), Encode({kAnn}));
    const RunResult redone = run_as(kMember, {"redo"});
    EXPECT_EQ(redone.status, 0) << redone.err;
    EXPECT_EQ(ReadBytes(file), Encode({kAnn, kBen}));
}

// A class that any user may change, changed by one who is neither its owner nor in its group:
// the versions folder that user makes stays theirs, who cannot give it away, and is trusted by
// them, so that the change keeps its version.
TEST_F(HistoryTest, TheVersionsFolderMadeByWhoeverChangesAClassAnyoneMayChangeKeepsTheVersion) {
    if (::geteuid() != 0) GTEST_SKIP() << "setpriv to other users needs root";
    constexpr uid_t kTeacher = 4431;
    constexpr uid_t kHelper = 4432;
    const fs::path open = root_ / "open";
    const fs::path file = open / "class.bin";
    const fs::path folder = open / "class.bin.versions";
    std::string error;
    ASSERT_TRUE(testsupport::MakeSharedFolder(root_, open, 0, 0, 0777, &error)) << error;
    ASSERT_TRUE(testsupport::MakeSharedClass(file, {kAnn}, kTeacher, kTeacher, 0666, &error))
        << error;
    const RunResult imported =
        RunAs({kHelper, static_cast<gid_t>(kHelper), {}}, file, {"import", "-"},
              "Name,Sub1,Sub2,Sub3,Sub4,Sub5\nBen,2,2,2,2,2\n");
    EXPECT_EQ(imported.status, 0);
    EXPECT_EQ(imported.err, "scoredex: imported 1 record; the table now holds 2\n");
    EXPECT_EQ(ReadBytes(file), Encode({kAnn, kBen}));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kHelper);
    EXPECT_EQ(ReadBytes(folder / "000001-import"), Encode({kAnn}));
}

// Two copies undo at once, again and again: each undo either goes through or is refused because
// the other changed the file first, and what each took back is in a version, once.
TEST_F(HistoryTest, TwoCopiesUndoingAtOnceLoseAndDoubleNothing) {
    // Each round starts two undos, so 8 rounds can take back at most 16 changes. The setup makes 2
    // * kRounds records for that reason: even if both go through every time, there is something
    // left to undo.
    constexpr int kRounds = 8;
    std::vector<Record> records;
    WriteData({});
    {
        // The inner block destroys this store before the first copy of the program starts, so the
        // test process plays no part in the contest between the two.
        CStudents store(File().c_str());
        ASSERT_EQ(store.ReadRecords(), 0);
        for (int i = 0; i < 2 * kRounds; ++i) {
            // A different name and different marks for each record make a lost, doubled or
            // misplaced one visible in the comparisons below.
            records.push_back({"Pupil" + std::to_string(i), testsupport::NumberAsMarks(i)});
            ASSERT_TRUE(store.AddRecord(records.back().name.c_str(), records.back().marks).ok());
        }
    }
    int undone = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Both are started before either is waited for; with Run in place of Start they would go
        // one after the other and never meet.
        const auto a = Start({"-f", "class.bin", "undo"});
        const auto b = Start({"-f", "class.bin", "undo"});
        for (const RunResult& r : {a->Wait(), b->Wait()}) {
            ASSERT_FALSE(r.timed_out);
            if (r.status == 0) {
                ++undone;
                EXPECT_THAT(r.out, ::testing::StartsWith("undid in class.bin: added Pupil"));
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_THAT(r.err, ::testing::HasSubstr("was changed by another program")) << r.err;
            }
        }
        // The file holds the first records, one fewer for each undo that went through.
        ASSERT_GE(undone, round + 1);
        // For example, if both go through in round 0, undone is 2 and the first 14 records remain.
        // With at most 16 undos the end of the range cannot pass its beginning.
        EXPECT_EQ(ReadData(), Encode(std::vector<Record>(records.begin(), records.end() - undone)));
    }
    // Every record taken back comes back, each once, in its place.
    for (int i = 0; i < undone; ++i) {
        // There is one redo for each undo that reported success. If an undo had taken back a
        // record without saying so, the file would still be short after this loop; the extra redo
        // at the end must find nothing more.
        const RunResult r = Run({"-f", "class.bin", "redo"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(ReadData(), Encode(records));
    EXPECT_EQ(Run({"-f", "class.bin", "redo"}).status, 1);
}

}  // namespace

namespace {

CStudent Student(const Record& record) {
    CStudent student{};
    // At most kNameSize bytes are copied, so a longer name is cut and does not run past the field.
    std::memcpy(student.name.data(), record.name.data(), std::min(record.name.size(), kNameSize));
    student.marks = record.marks;
    return student;
}

// strace's arguments for a run of the program on class.bin with `args`: its log to `log`, and
// `injections` (strace's -e options) made.
std::vector<std::string> Traced(const std::string& log, const std::vector<std::string>& injections,
                                const std::vector<std::string>& args) {
    std::vector<std::string> traced = {"-qq", "-o", log};
    traced.insert(traced.end(), injections.begin(), injections.end());
    traced.insert(traced.end(), {"--", SCOREDEX_BINARY, "-f", "class.bin"});
    traced.insert(traced.end(), args.begin(), args.end());
    return traced;
}

// strace's option that kills the run at the call.
std::vector<std::string> KillAt(const TracedCall& call) {
    return {"-e", "inject=" + call.name + ":signal=KILL:when=" + std::to_string(call.nth)};
}

}  // namespace

// A change killed at any of its system calls, by the link, by the copy, or with a version that
// cannot be kept (a full disk): history then lists exactly the changes that happened, never two
// as one, and the next undo takes back the newest of them, never more than one.
TEST_F(HistoryTest, AKillAtAnyCallOfAChangeLeavesHistoryAndUndoTrue) {
    if (::geteuid() != 0) GTEST_SKIP() << "strace's injection needs root here";
    const Record kCat{"Cat", {3, 3, 3, 3, 3}};
    const Record kDan{"Dan", {4, 4, 4, 4, 4}};
    const std::string header = "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n";
    const std::string not_kept = " (not kept: cannot be undone)";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::vector<Record> after;   // the data file when the change completed
        std::string words;           // history's words for it
        std::vector<Record> undone;  // the data file after the next undo, when it completed
        // The same when its version was not kept; undo then refuses where nullopt.
        std::string not_kept_words;
        std::optional<std::vector<Record>> not_kept_undone;
    };
    const Case cases[] = {
        {"an add",
         {"import", "-"},
         header + "Dan,4,4,4,4,4\n",
         {kAnn, kBen, kCat, kDan},
         "imported 1 record",
         {kAnn, kBen, kCat},
         "imported records" + not_kept,
         std::nullopt},
        {"an undo",
         {"undo"},
         "",
         {kAnn, kBen},
         "undid \"imported 1 record\"",
         {},
         "undid \"imported records\"" + not_kept,
         std::vector<Record>{}},
        {"a restore",
         {"restore", "1"},
         "",
         {},
         "restored version 1",
         {kAnn, kBen, kCat},
         "restored version 1" + not_kept,
         std::nullopt},
    };
    const std::vector<std::string> before_words = {"imported 1 record", "imported 2 records"};
    // Ann and Ben imported, then Cat: versions 1 and 2.
    const auto start = [&] {
        fs::remove_all(Folder());
        WriteData({});
        CStudents store(File().c_str());
        ASSERT_EQ(store.ReadRecords(), 0);
        ASSERT_TRUE(store.AddRecords(std::vector<CStudent>{Student(kAnn), Student(kBen)}).ok());
        ASSERT_TRUE(store.AddRecords(std::vector<CStudent>{Student(kCat)}).ok());
    };
    // The words of each change, newest first, from history's lines below its heading; a line
    // of a change not kept is wider than the others, and a pipe gets it whole.
    const auto words_of = [](const std::string& out) {
        std::vector<std::string> words;
        std::size_t at = out.find('\n');
        while (at != std::string::npos && at + 1 < out.size()) {
            const std::size_t end = out.find('\n', at + 1);
            const std::string line = out.substr(at + 1, end - at - 1);
            // After "before -> after", the count of records after it, and two spaces.
            const std::size_t after = line.find_first_not_of(' ', line.find("->") + 2);
            words.push_back(line.substr(line.find("  ", after) + 2));
            at = end;
        }
        return words;
    };
    // How the version is kept: a versions folder on another file system gives a copy, as the
    // link fails with EXDEV; a full disk keeps none, as the link fails with ENOSPC.
    struct Keeping {
        const char* what;
        std::vector<std::string> injections;
        bool kept;
    };
    const Keeping keepings[] = {
        {"by a link", {}, true},
        {"by a copy", {"-e", "inject=linkat:error=EXDEV"}, true},
        {"its version not kept", {"-e", "inject=linkat:error=ENOSPC"}, false},
    };
    const fs::path log = root_ / "calls.log";
    int kills = 0;
    for (const Keeping& keeping : keepings) {
        const bool kept = keeping.kept;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + keeping.what);
            start();
            testsupport::RunOptions traced;
            traced.args = Traced(log.string(), keeping.injections, c.args);
            traced.input = c.input;
            traced.directory = root_;
            // LeakSanitizer cannot work under ptrace.
            traced.env = {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};
            const RunResult whole = testsupport::RunProgram("/usr/bin/strace", traced);
            // A change that cannot be undone says so in its exit status.
            ASSERT_EQ(whole.status, kept ? 0 : 1) << whole.err;
            ASSERT_EQ(ReadData(), Encode(c.after));
            const std::vector<TracedCall> calls = CallsUnderTheLock(log);
            ASSERT_GE(calls.size(), 15U);
            ASSERT_LE(calls.size(), 60U) << "a bounded count of kills";
            for (const TracedCall& call : calls) {
                // Failed by the injection.
                if (!keeping.injections.empty() && call.name == "linkat") continue;
                SCOPED_TRACE("killed at " + call.name + " #" + std::to_string(call.nth));
                start();
                testsupport::RunOptions killed = traced;
                std::vector<std::string> injections = KillAt(call);
                injections.insert(injections.end(), keeping.injections.begin(),
                                  keeping.injections.end());
                killed.args = Traced("/dev/null", injections, c.args);
                const RunResult r = testsupport::RunProgram("/usr/bin/strace", killed);
                ASSERT_FALSE(r.timed_out);
                ++kills;
                const bool done = ReadData() == Encode(c.after);
                if (!done) {
                    ASSERT_EQ(ReadData(), Encode({kAnn, kBen, kCat}));
                }
                std::vector<std::string> expected = before_words;
                // The change before one not kept has no file after it to compare with.
                if (done && !kept) expected.front() = "imported records";
                if (done) expected.insert(expected.begin(), kept ? c.words : c.not_kept_words);
                const RunResult history = Run({"-f", "class.bin", "history"});
                EXPECT_EQ(history.status, 0) << history.err;
                EXPECT_EQ(history.out.substr(0, history.out.find('\n')), kHeading);
                EXPECT_EQ(words_of(history.out), expected);
                const RunResult undone = Run({"-f", "class.bin", "undo"});
                if (done && !kept && !c.not_kept_undone) {
                    EXPECT_EQ(undone.status, 1);
                    EXPECT_THAT(undone.err, ::testing::HasSubstr("saved without its version"));
                    EXPECT_EQ(ReadData(), Encode(c.after)) << "nothing taken back";
                    continue;
                }
                EXPECT_EQ(undone.status, 0) << undone.err;
                const std::vector<Record>& back = !done  ? std::vector<Record>{kAnn, kBen}
                                                  : kept ? c.undone
                                                         : *c.not_kept_undone;
                EXPECT_EQ(ReadData(), Encode(back));
            }
        }
    }
    EXPECT_GE(kills, 140);
}

// In a sticky, world-writable folder another user may make the versions folder first, or put
// a file of their own in it: such versions are never put back.
TEST_F(HistoryTest, VersionsAnotherUserCouldWriteAreNeverPutBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "setpriv to other users needs root";
    constexpr uid_t kTeacher = 4421;
    constexpr uid_t kOther = 4422;
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path shared = root_ / "tmp";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path file = shared / "class.bin";
    const fs::path folder = shared / "class.bin.versions";
    const auto run_as = [&](uid_t uid, const std::vector<std::string>& args,
                            const std::string& input = {}) {
        return RunAs({uid, static_cast<gid_t>(uid), {}}, file, args, input);
    };
    const std::string list = "Name,Sub1,Sub2,Sub3,Sub4,Sub5\nBen,2,2,2,2,2\n";
    struct Case {
        const char* what;
        bool folder_first;  // the other user makes the folder before the teacher's first change
        std::string refusal;
    };
    const Case cases[] = {
        {"a folder the other user made first", true,
         "the versions folder " + folder.string() + " belongs to another user"},
        {"a version of the other user's in the teacher's folder", false,
         "the version " + (folder / "000001-import").string() + " belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::remove(file);
        std::string error;
        ASSERT_TRUE(testsupport::WriteFile(file, Encode({kAnn}), &error)) << error;
        ASSERT_EQ(::chown(file.c_str(), kTeacher, kTeacher), 0);
        if (c.folder_first) {
            testsupport::RunOptions mkdir;
            mkdir.args = {"-m", "0777", folder.string()};
            const RunResult made = testsupport::RunAsUser({kOther}, "/bin/mkdir", mkdir);
            ASSERT_EQ(made.status, 0) << made.err;
        }
        const RunResult imported = run_as(kTeacher, {"import", "-"}, list);
        EXPECT_EQ(ReadBytes(file), Encode({kAnn, kBen})) << "the change itself stands";
        if (c.folder_first) {
            EXPECT_EQ(imported.status, 1);
            EXPECT_EQ(imported.err,
                      "scoredex: imported 1 record; the table now holds 2\n"
                      "scoredex: " +
                          file.string() +
                          " was saved, but the file before the change could not "
                          "be kept, so this change cannot be undone: " +
                          c.refusal + "\n");
        } else {
            ASSERT_EQ(imported.status, 0) << imported.err;
            // The other user's marks, as if the folder had let them in.
            const fs::path version = folder / "000001-import";
            fs::remove(version);
            ASSERT_TRUE(testsupport::WriteFile(version, Encode({kChloe}), &error)) << error;
            ASSERT_EQ(::chown(version.c_str(), kOther, kOther), 0);
            ASSERT_EQ(::chmod(version.c_str(), 0644), 0);
        }
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"undo"}, std::vector<std::string>{"restore", "1"}}) {
            SCOPED_TRACE(args[0]);
            const RunResult undone = run_as(kTeacher, args);
            EXPECT_EQ(undone.status, 1);
            EXPECT_EQ(undone.out, "");
            EXPECT_EQ(undone.err, "scoredex: " + c.refusal + "\n");
            EXPECT_EQ(ReadBytes(file), Encode({kAnn, kBen}));
        }
    }
}

// What import, undo and restore advise is the whole command for the class at hand, as typed in
// a shell, and a list imported again after a few edits is still seen as imported twice.
TEST_F(HistoryTest, TheAdviceGivesTheWholeCommandForTheClassAtHand) {
    std::string list = "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n";
    for (int i = 1; i <= 10; ++i) list += "P" + std::to_string(i) + ",5,5,5,5,5\n";
    struct Case {
        const char* what;
        std::string file;  // as -f gives it; empty: the default data file
        int edited;        // rows of the list edited in the table before it comes again
        std::string warning;
    };
    const std::string advice =
        " already in the table (same name and marks); if the list was imported twice, this "
        "takes the import back: ";
    // The undo, then how to bring the records up to date from the list instead.
    const auto undo = [](const std::string& command) {
        return command +
               " undo; --update brings the records the list names up to date from it instead, "
               "once the import is taken back: " +
               command + " import --update FILE\n";
    };
    const Case cases[] = {
        {"all rows again", "class.bin", 0,
         "scoredex: warning: all 10 rows match records" + advice + undo("scoredex -f class.bin")},
        {"one row edited since", "class.bin", 1,
         "scoredex: warning: 9 of 10 rows match records" + advice + undo("scoredex -f class.bin")},
        {"two rows edited since", "class.bin", 2,
         "scoredex: warning: 8 of 10 rows match records" + advice + undo("scoredex -f class.bin")},
        {"three rows edited since: another list", "class.bin", 3, ""},
        {"a path the shell would split", "my class.bin", 0,
         "scoredex: warning: all 10 rows match records" + advice +
             undo("scoredex -f 'my class.bin'")},
        {"a quote in the path", "Ann's.bin", 0,
         "scoredex: warning: all 10 rows match records" + advice +
             undo("scoredex -f 'Ann'\\''s.bin'")},
        {"the default data file", "", 0,
         "scoredex: warning: all 10 rows match records" + advice + undo("scoredex")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path data =
            c.file.empty() ? root_ / "data" / "scoredex" / "scoredex.bin" : root_ / c.file;
        fs::remove(data);
        fs::remove_all(data.string() + ".versions");
        std::vector<std::string> with_file;
        if (!c.file.empty()) with_file = {"-f", c.file};
        auto args = with_file;
        args.insert(args.end(), {"import", "-"});
        ASSERT_EQ(Run(args, list).status, 0);
        {
            CStudents store(data.c_str());
            ASSERT_EQ(store.ReadRecords(), 10);
            for (int16_t i = 0; i < c.edited; ++i) {
                ASSERT_TRUE(store.EditRecord(i, "Edited", {1, 1, 1, 1, 1}).ok());
            }
        }
        const RunResult again = Run(args, list);
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err, "scoredex: imported 10 records; the table now holds 20\n" + c.warning);
    }
    // An import that does not fit changes nothing, and says so.
    std::string many = "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n";
    for (int i = 1; i <= 90; ++i) many += "Q" + std::to_string(i) + ",5,5,5,5,5\n";
    const Bytes twenty = ReadData();
    const RunResult full = Run({"-f", "class.bin", "import", "-"}, many);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err,
              "scoredex: standard input:82 (Q81): the table is full from this row on: the data "
              "file holds 20 records of 100, so 80 of the 90 rows fit; nothing was imported\n");
    EXPECT_EQ(ReadData(), twenty);
}

// A result that cannot be written fails the command, though the change it reports stands.
TEST_F(HistoryTest, AResultThatCannotBeWrittenFailsTheCommand) {
    MakeThreeChanges();
    struct Case {
        const char* command;
        std::vector<Record> after;
    };
    // The order matters, as each command starts from what the one before it left. The undo brings
    // Chloe back as change 4, the redo deletes her again as change 5, and the restore goes back to
    // Ann and Benn as change 6.
    const Case cases[] = {
        {"history", {kAnn, kBen}},
        {"undo", {kAnn, kBen, kChloe}},
        {"redo", {kAnn, kBen}},
        {"restore 1", {kAnn, kBenn}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        testsupport::RunOptions options;
        // Writing to /dev/full fails with "No space left on device". The program's path is passed
        // as $0 and not pasted into the command, so it needs no quoting, and exec makes the status
        // that of the program itself.
        options.args = {"-c", std::string("exec \"$0\" -f class.bin ") + c.command + " >/dev/full",
                        SCOREDEX_BINARY};
        options.directory = root_;
        const RunResult r = testsupport::RunProgram("/bin/sh", options);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, ::testing::HasSubstr("No space left on device"));
        // The commands that change the file have done so by the time the output fails, so status 1
        // does not mean here that nothing happened.
        EXPECT_EQ(ReadData(), Encode(c.after));
    }
    // The refusal of a change saved without its version names the restore that goes further
    // back, as typed for this class.
    fs::rename(Folder() / "000006-restore-000001", Folder() / "000006-restore-000001-not-kept");
    // The newest change is now marked as one whose version was not kept. The undo must not pass
    // over it in silence and take back change 5 instead; it refuses and leaves that choice to the
    // user.
    const RunResult refused = Run({"-f", "class.bin", "undo"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "scoredex: change 6 was saved without its version, so it cannot be undone; this "
              "puts back the file as it was before change 5: scoredex -f class.bin restore 5\n");
}

// A class shared with a group after its first change: a member who cannot lock it or keep its
// versions is told which file to open to the group and how, and nothing is changed; the
// owner's next change opens the versions folder as the class is.
TEST_F(HistoryTest, AClassSharedAfterItsFirstChangeSaysHowToLetTheGroupIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "setpriv to other users needs root";
    constexpr uid_t kTeacher = 4431;
    constexpr uid_t kMember = 4432;
    constexpr gid_t kClassGroup = 4530;
    const fs::path shared = root_ / "shared";
    std::string error;
    ASSERT_TRUE(testsupport::MakeSharedFolder(root_, shared, kTeacher, kClassGroup, 0770, &error))
        << error;
    const fs::path file = shared / "class.bin";
    const fs::path lock = shared / "class.bin.lock";
    const fs::path folder = shared / "class.bin.versions";
    const auto run_as = [&](uid_t uid, const std::vector<std::string>& args,
                            const std::string& input = {}) {
        return RunAs({uid, kClassGroup, {kClassGroup}}, file, args, input);
    };
    const std::string header = "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n";
    ASSERT_EQ(run_as(kTeacher, {"import", "-"}, header + "Ann,1,1,1,1,1\n").status, 0);
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);  // shared with the group from now on
    const Bytes before = ReadBytes(file);

    RunResult r = run_as(kMember, {"import", "-"}, header + "Ben,2,2,2,2,2\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "scoredex: could not save " + file.string() + ": open " + lock.string() +
                         ": Permission denied; its owner can let the group in: chmod g+rw " +
                         lock.string() + "\n");
    EXPECT_EQ(ReadBytes(file), before);
    ASSERT_EQ(::chmod(lock.c_str(), 0660), 0);  // as the advice says
    r = run_as(kMember, {"import", "-"}, header + "Ben,2,2,2,2,2\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "scoredex: could not save " + file.string() + ": open " + folder.string() +
                         ": Permission denied; its owner can let the group in: chmod g+rwx " +
                         folder.string() + "\n");
    EXPECT_EQ(ReadBytes(file), before);

    // The teacher's next change opens the folder to the group, as the class is.
    ASSERT_EQ(run_as(kTeacher, {"import", "-"}, header + "Cy,3,3,3,3,3\n").status, 0);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0770U);
    r = run_as(kMember, {"import", "-"}, header + "Ben,2,2,2,2,2\n");
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_as(kTeacher, {"undo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(file), Encode({kAnn, {"Cy", {3, 3, 3, 3, 3}}}));
}

// The lock file's read and write bits follow the class file's at each change by the lock file's
// owner or by root: a class shared with the group after its first change can then be locked by
// a member, and one made private again cannot. A member's change leaves the teacher's lock as it
// is. Then a member adds a record, or is refused with the lock's advice, and the teacher can
// take back whatever was saved.
TEST_F(HistoryTest, TheLockFileFollowsTheClassAtItsOwnersNextChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "setpriv to other users needs root";
    constexpr uid_t kTeacher = 4441;
    constexpr uid_t kMember = 4442;
    constexpr uid_t kRoot = 0;
    constexpr gid_t kClassGroup = 4540;
    struct Step {
        mode_t file_mode;  // the class file's mode set before the change
        uid_t by;          // who makes the change
    };
    struct TestCase {
        const char* what;
        std::vector<Step> steps;
        mode_t lock_mode;  // afterwards
        // The file whose opening refuses the member's add afterwards; nullptr: it goes through.
        const char* refused_at;
    };
    const TestCase kTestCase[] = {
        {"shared, then changed by the teacher", {{0660, kTeacher}}, 0660, nullptr},
        {"shared, then changed by root", {{0660, kRoot}}, 0660, nullptr},
        {"shared for reading only", {{0640, kTeacher}}, 0640, "class.bin.lock"},
        {"shared and made private again", {{0660, kTeacher}, {0600, kTeacher}}, 0600, "class.bin"},
        {"shared, then changed by a member", {{0660, kTeacher}, {0664, kMember}}, 0660, nullptr},
    };
    const std::string header = "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n";
    int n = 0;
    for (const TestCase& c : kTestCase) {
        SCOPED_TRACE(c.what);
        const fs::path shared = root_ / ("shared" + std::to_string(++n));
        std::string error;
        ASSERT_TRUE(
            testsupport::MakeSharedFolder(root_, shared, kTeacher, kClassGroup, 0770, &error))
            << error;
        const fs::path file = shared / "class.bin";
        const fs::path lock = shared / "class.bin.lock";
        const auto run_as = [&](uid_t uid, const std::vector<std::string>& args,
                                const std::string& input = {}) {
            return RunAs({uid, kClassGroup, {kClassGroup}}, file, args, input);
        };
        RunResult r = run_as(kTeacher, {"import", "-"}, header + "Ann,1,1,1,1,1\n");
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat info {};
        ASSERT_EQ(::stat(lock.c_str(), &info), 0);
        ASSERT_EQ(info.st_mode & 07777, 0600U) << "the first change made a private lock";
        int k = 0;
        for (const Step& step : c.steps) {
            ASSERT_EQ(::chmod(file.c_str(), step.file_mode), 0);
            r = run_as(step.by, {"import", "-"},
                       header + "Step" + std::to_string(++k) + ",3,3,3,3,3\n");
            ASSERT_EQ(r.status, 0) << r.err;
        }
        ASSERT_EQ(::stat(lock.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.lock_mode);
        EXPECT_EQ(info.st_uid, kTeacher);

        const Bytes before = ReadBytes(file);
        r = run_as(kMember, {"import", "-"}, header + "Ben,2,2,2,2,2\n");
        if (c.refused_at != nullptr) {
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(r.err, ::testing::HasSubstr("open " + (shared / c.refused_at).string() +
                                                    ": Permission denied"));
            EXPECT_EQ(ReadBytes(file), before);
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(ReadBytes(file), before);
        r = run_as(kTeacher, {"undo"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadBytes(file), before);
    }
}

// The first change of a new class, killed at any of its system calls: its empty version counts
// only once the file is there.
TEST_F(HistoryTest, AKillAtAnyCallOfTheFirstChangeLeavesNoChangeThatDidNotHappen) {
    if (::geteuid() != 0) GTEST_SKIP() << "strace's injection needs root here";
    const std::string list = "Name,Sub1,Sub2,Sub3,Sub4,Sub5\nAnn,1,1,1,1,1\n";
    const fs::path log = root_ / "calls.log";
    testsupport::RunOptions traced;
    traced.args = Traced(log.string(), {}, {"import", "-"});
    traced.input = list;
    traced.directory = root_;
    traced.env = {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};
    ASSERT_EQ(testsupport::RunProgram("/usr/bin/strace", traced).status, 0);
    const std::vector<TracedCall> calls = CallsUnderTheLock(log);
    ASSERT_GE(calls.size(), 10U);
    ASSERT_LE(calls.size(), 60U) << "a bounded count of kills";
    for (const TracedCall& call : calls) {
        SCOPED_TRACE("killed at " + call.name + " #" + std::to_string(call.nth));
        fs::remove_all(Folder());
        fs::remove(File());
        fs::remove(root_ / "class.bin.lock");
        testsupport::RunOptions killed = traced;
        killed.args = Traced("/dev/null", KillAt(call), {"import", "-"});
        ASSERT_FALSE(testsupport::RunProgram("/usr/bin/strace", killed).timed_out);
        const bool done = fs::exists(File());
        if (done) {
            ASSERT_EQ(ReadData(), Encode({kAnn}));
        }
        const RunResult history = Run({"-f", "class.bin", "history"});
        const RunResult undone = Run({"-f", "class.bin", "undo"});
        if (done) {
            EXPECT_EQ(history.status, 0) << history.err;
            const std::vector<std::string> lines = Lines(history.out);
            ASSERT_EQ(lines.size(), 1U) << history.out;
            EXPECT_THAT(lines[0], ::testing::EndsWith("0 ->   1  imported 1 record"));
            EXPECT_EQ(undone.status, 0) << undone.err;
            EXPECT_EQ(ReadData(), Bytes{});
        } else {
            EXPECT_THAT(history.out, ::testing::AnyOf("", "no changes kept yet\n"));
            EXPECT_EQ(undone.status, 1);
            EXPECT_FALSE(fs::exists(File())) << "nothing to bring back";
        }
    }
}

struct UpdateCase {
    const char* what;
    std::string option;
    std::string list;
    int status;
    std::string err;
    std::vector<Record> after;
};

// A class brought up to date from its sheet, or made the sheet's rows: one change, one undo.
TEST_F(HistoryTest, AClassBroughtUpToDateFromItsListIsOneChange) {
    const std::string header = "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n";
    const std::vector<Record> before = {{"Jos\xC3\xA9 Garc\xC3\xAD"
                                         "a",
                                         {78, 1, 1, 1, 1}},
                                        {"Ann", {2, 2, 2, 2, 2}},
                                        {"ann", {3, 3, 3, 3, 3}},
                                        {"Bo", {4, 4, 4, 4, 4}}};
    const UpdateCase cases[] = {
        {"marks set by name, decomposed and with blanks; a new student at the end",
         "--update",
         header + " Jose\xCC\x81 Garci\xCC\x81"
                  "a ,8,1,1,1,1\nann,3,3,3,3,3\nCy,5,5,5,5,5\nAnn,9,9,9,9,9\n",
         0,
         "scoredex: updated 2 records, added 1, 2 unchanged\n",
         {{"Jos\xC3\xA9 Garc\xC3\xAD"
           "a",
           {8, 1, 1, 1, 1}},
          {"Ann", {9, 9, 9, 9, 9}},
          {"ann", {3, 3, 3, 3, 3}},
          {"Bo", {4, 4, 4, 4, 4}},
          {"Cy", {5, 5, 5, 5, 5}}}},
        {"two rows that name one record", "--update",
         header + "Bo,1,1,1,1,1\nCy,5,5,5,5,5\nBo,2,2,2,2,2\nCy,6,6,6,6,6\n", 1,
         "scoredex: standard input:4 (Bo): names record 4 as the row on line 2 does\n"
         "scoredex: standard input:5 (Cy): names the same new student as the row on line 3\n"
         "scoredex: standard input: nothing was imported\n",
         before},
        {"a list that changes nothing makes no change", "--update",
         header + "Bo,4,4,4,4,4\nann,3,3,3,3,3\n", 0,
         "scoredex: nothing to update: every row matches its record, marks and all; the table "
         "holds 4 records\n",
         before},
        {"the class made exactly the list's rows",
         "--replace",
         header + "Cy,5,5,5,5,5\nAnn,9,9,9,9,9\n",
         0,
         "scoredex: replaced 4 records with 2\n",
         {{"Cy", {5, 5, 5, 5, 5}}, {"Ann", {9, 9, 9, 9, 9}}}},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Folder());
        WriteData(before);
        const RunResult r = Run({"-f", "class.bin", "import", c.option, "-"}, c.list);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ReadData(), Encode(c.after));
        if (c.status != 0) continue;
        if (Encode(c.after) == Encode(before)) {
            EXPECT_FALSE(fs::exists(Folder())) << "no version kept";
            continue;
        }
        const RunResult undone = Run({"-f", "class.bin", "undo"});
        EXPECT_EQ(undone.status, 0) << undone.err;
        EXPECT_EQ(ReadData(), Encode(before)) << "one undo takes it all back";
    }

    // A name that two records hold refuses the whole list.
    WriteData({{"Ann", {1, 1, 1, 1, 1}}, {"Bo", {2, 2, 2, 2, 2}}, {"Ann ", {3, 3, 3, 3, 3}}});
    const RunResult twice = Run({"-f", "class.bin", "import", "--update", "-"},
                                header + "Bo,5,5,5,5,5\nAnn,9,9,9,9,9\n");
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err,
              "scoredex: standard input:3 (Ann): the name matches records 1 and 3; give each its "
              "own name (on the screens' edit) and import again\n"
              "scoredex: standard input: nothing was imported\n");
    EXPECT_EQ(Run({"-f", "class.bin", "import", "--update", "--replace", "-"}).status, 2);

    // A plain import of a corrected list says what --update would have done, counting the
    // rows that name students.
    struct NamedRowsCase {
        const char* rows;
        const char* said;  // how the warning starts, after the import's line
    };
    const NamedRowsCase named_rows[] = {
        {"Ann,5,1,1,1,1\nBo,2,2,2,2,9\n",
         "imported 2 records; the table now holds 4\n"
         "scoredex: warning: all 2 rows name students"},
        {"Bo,2,2,2,2,9\n",
         "imported 1 record; the table now holds 3\nscoredex: warning: the row names a student"},
        {"Ann,5,1,1,1,1\nBo,2,2,2,2,9\nAnn,6,1,1,1,1\nBo,2,2,2,2,8\nCy,1,2,3,4,5\n",
         "imported 5 records; the table now holds 7\n"
         "scoredex: warning: 4 of 5 rows name students"},
    };
    for (const NamedRowsCase& c : named_rows) {
        SCOPED_TRACE(c.rows);
        WriteData({{"Ann", {1, 1, 1, 1, 1}}, {"Bo", {2, 2, 2, 2, 2}}});
        const RunResult plain = Run({"-f", "class.bin", "import", "-"}, header + c.rows);
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.err,
                  "scoredex: " + std::string(c.said) +
                      " already in the table; if the list was meant to correct their marks, this "
                      "takes the import back: scoredex -f class.bin undo; --update brings the "
                      "records the list names up to date from it instead, once the import is "
                      "taken back: scoredex -f class.bin import --update FILE\n");
    }
}

// history and undo name each mark as the class calls its subject.
TEST_F(HistoryTest, HistoryAndUndoNameTheMarksByTheClasssSubjects) {
    WriteData(
        {{"Jos\xC3\xA9 Garc\xC3\xAD"
          "a",
          {78, 1, 1, 1, 1}}});
    ASSERT_EQ(
        Run({"-f", "class.bin", "settings", "--subjects=Maths,English,Science,History,Art"}).status,
        0);
    {
        CStudents store(File().c_str());
        ASSERT_EQ(store.ReadRecords(), 1);
        ASSERT_TRUE(store
                        .EditRecord(0,
                                    "Jos\xC3\xA9 Garc\xC3\xAD"
                                    "a",
                                    {8, 1, 1, 1, 5})
                        .ok());
    }
    const std::string words =
        "edited 1 Jos\xC3\xA9 Garc\xC3\xAD"
        "a: Maths 78 -> 8, Art 1 -> 5";
    const RunResult history = Run({"-f", "class.bin", "history"});
    EXPECT_EQ(history.status, 0) << history.err;
    EXPECT_THAT(history.out, ::testing::HasSubstr(words));
    const RunResult undone = Run({"-f", "class.bin", "undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_THAT(undone.out, ::testing::HasSubstr("undid in class.bin: " + words));
}

namespace {

// A class of one student and `count` versions, each an edit of its marks.
void MakeVersions(const fs::path& file, int count) {
    std::string error;
    ASSERT_TRUE(testsupport::WriteFile(file, Encode({kAnn}), &error)) << error;
    CStudents store(file.c_str());
    ASSERT_EQ(store.ReadRecords(), 1);
    for (int i = 0; i < count; ++i) {
        const auto mark = static_cast<int16_t>(i);
        ASSERT_TRUE(store.EditRecord(0, kAnn.name.c_str(), {mark, 1, 1, 1, 1}).ok());
    }
}

// How many descriptors above the standard three a program started now gets from this process:
// those not closed on exec (a test runner's own among them).
int InheritedDescriptors() {
    int inherited = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0) ++inherited;
    }
    return inherited;
}

}  // namespace

// history keeps a version's file open no longer than it lists the folder: under a limit of open
// files far below the versions kept, down to one that leaves it room for the folder and a single
// file in it, it lists every one of them as it does with no such limit.
TEST_F(HistoryTest, ALowLimitOfOpenFilesStillListsEveryVersion) {
    constexpr int kVersions = 100;
    MakeVersions(File(), kVersions);
    const RunResult unlimited = Run({"-f", "class.bin", "history"});
    ASSERT_EQ(unlimited.status, 0) << unlimited.err;
    ASSERT_EQ(Lines(unlimited.out).size(), static_cast<std::size_t>(kVersions));
    // The standard three and what it is given, the versions folder and one version.
    const int least = 3 + InheritedDescriptors() + 2;
    for (const int limit : {least, least + 1, 20, 64}) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        testsupport::RunOptions options;
        options.args = {
            "-c", "ulimit -n " + std::to_string(limit) + R"( && exec "$0" -f class.bin history)",
            SCOREDEX_BINARY};
        options.env = testsupport::ClassHome(root_);
        options.directory = root_;
        const RunResult limited = testsupport::RunProgram("/bin/sh", options);
        EXPECT_EQ(limited.status, 0);
        EXPECT_EQ(limited.err, "");
        EXPECT_EQ(limited.out, unlimited.out);
    }
}

// history reads each version kept in three calls at the most (its open, its fstat and one read):
// the files' descriptors are closed together, in a call or two for all of them. Only the calls
// on files are counted: a sanitizer's maps of memory grow with what is read.
TEST_F(HistoryTest, ListsEachVersionInThreeCallsAtTheMost) {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    constexpr int kMore = 40;
    // The calls that open, look at, read and close files and folders.
    const std::string kFileCalls =
        "trace=open,openat,newfstatat,fstat,statx,read,pread64,close,close_range,lseek,fcntl,"
        "getdents64";
    std::map<int, int> calls;
    for (const int versions : {1, 1 + kMore}) {
        const fs::path file = root_ / ("class-" + std::to_string(versions) + ".bin");
        MakeVersions(file, versions);
        const fs::path log = root_ / "history.log";
        testsupport::RunOptions options;
        options.args = {"-qq",           "-o", log.string(),  "-e",     kFileCalls, "--",
                        SCOREDEX_BINARY, "-f", file.string(), "history"};
        // LeakSanitizer cannot work under ptrace.
        options.env = testsupport::ClassHome(root_);
        options.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
        options.directory = root_;
        const RunResult r = testsupport::RunProgram("/usr/bin/strace", options);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(Lines(r.out).size(), static_cast<std::size_t>(versions));
        calls[versions] = testsupport::CallsMade(log);
    }
    EXPECT_LE(calls[1 + kMore] - calls[1], 3 * kMore + 2)
        << calls[1 + kMore] << " calls with " << 1 + kMore << " versions, " << calls[1]
        << " with 1";
}
