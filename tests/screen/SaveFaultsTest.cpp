// Every way a save can fail, tried on the real program: the data file always holds exactly the
// old records or exactly the new ones, and a failure the program survives is reported.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "ProgramTest.h"
#include "tests/support/ClassHome.h"

namespace {

using namespace programtest;  // NOLINT(google-build-using-namespace): the tests' own vocabulary

enum class Outcome {
    kReported,  // the program lives on and shows that the save failed
    kKilled,    // the process is killed in the middle of the save
};

enum class FileAfter {
    kOld,   // exactly the records before the change
    kNew,   // exactly the records after it
    kNone,  // there never was a data file
};

struct Fault {
    const char* name;
    std::vector<std::string> tracer;  // strace options that inject the fault; empty for none
    rlim_t file_size_limit;           // 0 for none
    bool directory_blocked;           // a regular file stands where the data directory goes
    Outcome outcome;
    FileAfter file_after;
    const char* reason;  // how the row below the message starts: the failed call
};

// strace injects only into the calls it traces; -P limits them to the temporary file's.
std::vector<std::string> Strace(const std::string& temp_file, std::vector<std::string> options) {
    std::vector<std::string> command = {"strace", "-f", "-qq", "-o", "/dev/null"};
    if (!temp_file.empty()) {
        command.emplace_back("-P");
        command.push_back(temp_file);
    }
    command.insert(command.end(), options.begin(), options.end());
    command.emplace_back("--");
    return command;
}

class SaveFaultsTest : public ProgramTest {};

TEST_F(SaveFaultsTest, NoFaultLosesARecord) {
    const std::string temp = (DataDir() / "scoredex.bin.tmp").string();
    const std::string renames = "rename,renameat,renameat2";
    const Fault faults[] = {
        {"disk full", Strace(temp, {"-e", "trace=write", "-e", "inject=write:error=ENOSPC"}), 0,
         false, Outcome::kReported, FileAfter::kOld, "write /"},
        {"file size limit in the writes",
         {},
         400,
         false,
         Outcome::kReported,
         FileAfter::kOld,
         "write /"},
        {"fsync fails", Strace(temp, {"-e", "trace=fsync", "-e", "inject=fsync:error=EIO"}), 0,
         false, Outcome::kReported, FileAfter::kOld, "fsync /"},
        {"rename fails",
         Strace(temp, {"-e", "trace=" + renames, "-e", "inject=" + renames + ":error=EXDEV"}), 0,
         false, Outcome::kReported, FileAfter::kOld, "rename /"},
        {"data directory cannot be made",
         {},
         0,
         true,
         Outcome::kReported,
         FileAfter::kNone,
         "open /"},
        {"killed after the temporary file is made",
         Strace(temp, {"-e", "trace=write", "-e", "inject=write:signal=KILL:when=1"}), 0, false,
         Outcome::kKilled, FileAfter::kOld, nullptr},
        {"killed in the middle of the writes",
         Strace(temp, {"-e", "trace=write", "-e", "inject=write:signal=KILL:when=2"}), 400, false,
         Outcome::kKilled, FileAfter::kOld, nullptr},
        {"killed after the fsync",
         Strace(temp, {"-e", "trace=" + renames, "-e", "inject=" + renames + ":signal=KILL"}), 0,
         false, Outcome::kKilled, FileAfter::kOld, nullptr},
        {"killed after the rename",
         Strace("", {"-e", "trace=fsync", "-e", "inject=fsync:signal=KILL:when=2"}), 0, false,
         Outcome::kKilled, FileAfter::kNew, nullptr},
    };
    const std::vector<Record> before = Numbered(5);  // 380 bytes; the change makes them 456
    std::vector<Record> after = before;
    after.push_back({"Newcomer", {1, 2, 3, 4, 5}});
    // Sanitizers' leak check cannot run under a tracer; the run itself stays checked.
    const std::vector<std::pair<std::string, std::string>> env = {
        {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};

    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        std::error_code ignored;
        fs::remove_all(root_ / "data", ignored);
        if (fault.directory_blocked) {
            fs::create_directories(root_ / "data");
            { std::ofstream(DataDir()) << "in the way"; }
        } else {
            WriteData(before);
        }

        PtySession& s = fault.file_size_limit != 0
                            ? StartWithFileSizeLimit(fault.file_size_limit, fault.tracer, env)
                            : Start(fault.tracer, env);
        TypeLine("1");
        ASSERT_TRUE(CursorAt(s, 23, 6));
        TypeLine("Newcomer 1 2 3 4 5");

        if (fault.outcome == Outcome::kReported) {
            EXPECT_TRUE(RowIs(s, 14, Line({{10, std::string(kSaveFailed)}})));
            EXPECT_TRUE(ScreenHas(s, 10, 15, fault.reason));
            ASSERT_TRUE(PressKey("k"));
            ASSERT_TRUE(MenuShown());
            TypeLine("3");  // the table in memory, as the list shows it, matches the file
            const std::size_t shown = fault.file_after == FileAfter::kNone ? 0 : before.size();
            for (std::size_t i = 0; i < shown; ++i) {
                EXPECT_TRUE(RowIs(s, 8 + static_cast<int>(i),
                                  ListLine(static_cast<int>(i + 1), before[i])));
            }
            EXPECT_TRUE(RowIs(s, 8 + static_cast<int>(shown), Line({{10, kListRule}})));
            ASSERT_TRUE(PressKey("k"));
            ASSERT_TRUE(MenuShown());
            TypeLine("5");
            // The failure is said once more at exit, for whoever ran the program.
            EXPECT_TRUE(EndsWithStatus(1));
            EXPECT_TRUE(ScreenHas(s, 1, 14, "scoredex: could not save " + DataFile().string()));
        } else {
            EXPECT_TRUE(EndsWithStatus(128 + SIGKILL));
        }

        switch (fault.file_after) {
            case FileAfter::kOld:
                EXPECT_EQ(ReadData(), Encode(before));
                break;
            case FileAfter::kNew:
                EXPECT_EQ(ReadData(), Encode(after));
                break;
            case FileAfter::kNone:
                EXPECT_FALSE(fs::exists(DataFile()));
                break;
        }
        if (fault.outcome == Outcome::kReported) {
            EXPECT_FALSE(fs::exists(temp)) << "a failed save removes its temporary file";
            continue;
        }

        // The next save succeeds and clears what the killed one left behind.
        Start();
        TypeLine("1");
        ASSERT_TRUE(CursorAt(*session_, 23, 6));
        TypeLine("Later 9 9 9 9 9");
        ASSERT_TRUE(PressKey("n"));
        ASSERT_TRUE(MenuShown());
        TypeLine("5");
        EXPECT_TRUE(EndsWithStatus(0));
        std::vector<Record> later = fault.file_after == FileAfter::kNew ? after : before;
        later.push_back({"Later", {9, 9, 9, 9, 9}});
        EXPECT_EQ(ReadData(), Encode(later));
        EXPECT_FALSE(fs::exists(temp));
    }
}

}  // namespace

namespace {

using namespace programtest;  // NOLINT(google-build-using-namespace): the tests' own vocabulary

class SavedButNotDurableTest : public ProgramTest {};

// Once the new file is renamed into place the change is saved, even when the directory's fsync
// then fails: the record stays, and the next save keeps it.
TEST_F(SavedButNotDurableTest, DirectoryFsyncFailingAfterTheRenameKeepsTheRecord) {
    WriteData(Numbered(2));
    // The second fsync of the run is the first save's directory fsync.
    PtySession& s = Start({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                           "inject=fsync:error=EIO:when=2", "--"},
                          {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}});
    TypeLine("1");
    ASSERT_TRUE(CursorAt(s, 23, 6));
    TypeLine("Newcomer 1 2 3 4 5");
    ASSERT_TRUE(ScreenHas(s, 10, 14, "Do you want to add another record (Y/N)? "));
    ASSERT_TRUE(PressKey("y"));
    ASSERT_TRUE(CursorAt(s, 23, 6));
    TypeLine("Later 9 9 9 9 9");
    ASSERT_TRUE(ScreenHas(s, 10, 14, "Do you want to add another record (Y/N)? "));
    ASSERT_TRUE(PressKey("n"));
    ASSERT_TRUE(MenuShown());
    std::vector<Record> after = Numbered(2);
    after.push_back({"Newcomer", {1, 2, 3, 4, 5}});
    after.push_back({"Later", {9, 9, 9, 9, 9}});
    EXPECT_EQ(ReadData(), Encode(after));

    TypeLine("5");
    EXPECT_TRUE(EndsWithStatus(1));  // the save that may not survive a crash is said at exit
    EXPECT_TRUE(ScreenHas(s, 1, 14, "scoredex: " + DataFile().string() + " was saved, but"));
}

class RefusedStartTest : public ProgramTest {};

// A data file that the screens could not use whole is said before the screen is taken, and the
// program ends with status 1 without drawing anything. The file stays as it was.
TEST_F(RefusedStartTest, AFileThatCannotBeUsedIsSaidBeforeTheScreen) {
    enum class Kind { kFifo, kDirectory, kOddSize, kTooManyRecords, kMissingFolder };
    struct Case {
        const char* what;
        Kind kind;
        std::string message;  // the one line on the terminal
    };
    const std::string file = DataFile().string();
    const Case cases[] = {
        {"a FIFO, not waited on", Kind::kFifo,
         "scoredex: cannot read the data file: open " + file + ": not a regular file"},
        {"a directory", Kind::kDirectory,
         "scoredex: cannot read the data file: open " + file + ": not a regular file"},
        {"a size that is no whole number of records", Kind::kOddSize,
         "scoredex: " + file +
             " is not a data file of this program: 5,001 bytes is not a whole number of 76-byte "
             "records"},
        {"more than 100 records", Kind::kTooManyRecords,
         "scoredex: " + file +
             " is not a data file of this program: it holds 120 records; this program keeps at "
             "most 100"},
        {"-f in a folder that does not exist", Kind::kMissingFolder,
         "scoredex: " + (root_ / "marks/7b.bin").string() + ": the folder " +
             (root_ / "marks").string() + " does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(root_ / "data", ignored);
        fs::create_directories(DataDir());
        std::vector<std::string> args;
        Bytes before;
        switch (c.kind) {
            case Kind::kFifo:
                ASSERT_EQ(::mkfifo(DataFile().c_str(), 0600), 0);
                break;
            case Kind::kDirectory:
                fs::create_directory(DataFile());
                break;
            case Kind::kOddSize:
                before = Encode(Numbered(65));
                before.resize(5001, 'x');
                WriteRaw(before);
                break;
            case Kind::kTooManyRecords:
                before = Encode(Numbered(120));
                WriteRaw(before);
                break;
            case Kind::kMissingFolder:
                args = {"-f", (root_ / "marks/7b.bin").string()};
                break;
        }
        PtySession& s = StartRefused(args);
        EXPECT_TRUE(EndsWithStatus(1));
        EXPECT_EQ(s.RawOutput(), c.message + "\r\n") << "nothing drawn before or after it";
        if (!before.empty()) {
            EXPECT_EQ(ReadData(), before);
        }
        if (c.kind == Kind::kFifo) {
            EXPECT_TRUE(fs::is_fifo(DataFile()));
        }
    }
    EXPECT_FALSE(fs::exists(root_ / "marks")) << "nothing is made";
}

// A data file its user may write but not read was once shown as an empty class, which the first
// add then replaced with its one record. Now it is said before the screen, and stays as it was.
TEST_F(RefusedStartTest, AFileThatMayBeWrittenButNotReadIsNeverShownEmpty) {
    if (::geteuid() != 0) GTEST_SKIP() << "setpriv to another user needs root";
    constexpr uid_t kUser = 4404;
    WriteData(Numbered(2));
    for (const fs::path& dir : {root_, root_ / "data", DataDir()}) {
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    ASSERT_EQ(::chown(DataFile().c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(DataFile().c_str(), 0200), 0);
    session_ = Launch(testsupport::AsUser({kUser}), {}, {}, 80, false);
    EXPECT_TRUE(EndsWithStatus(1));
    EXPECT_EQ(session_->RawOutput(), "scoredex: cannot read the data file: open " +
                                         DataFile().string() + ": Permission denied\r\n");
    EXPECT_EQ(ReadData(), Encode(Numbered(2)));
}

}  // namespace
