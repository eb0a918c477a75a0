// The versions of the data file: their names, which one an undo or a redo puts back, the words
// of each change, and the store keeping them as it saves, faults included.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "store/ChangeWords.h"
#include "store/Outcome.h"
#include "store/Students.h"
#include "store/TakeBackPlan.h"
#include "store/VersionHistory.h"
#include "store/VersionKeeper.h"
#include "store/VersionName.h"
#include "tests/support/SystemFaults.h"
#include "tests/support/TestFiles.h"

// The store's linkat and openat go through here, so that a test can make them fail.
namespace {
// Stays in force until a test sets it back to 0, so a store that tries linkat again after a
// failure fails again. It also takes precedence over the one-time value below when both are set.
int g_fail_linkat_errno = 0;     // when set, linkat fails with it
// The wrapper clears this as it uses it, so a second linkat within the same change reaches the
// real call. That is what lets a test see the store recover by trying again.
int g_fail_linkat_once = 0;      // when set, the next linkat fails with it
// Works together with the name below: the two must both match before a call fails. A test sets the
// name first and clears this number before its checks, so that later opens go through.
int g_fail_openat_errno = 0;     // when set, openat of a path ending so fails with it
// Compared with the end of the path, so it matches both a bare name given relative to a folder's
// descriptor and a full path. "000001-add" matches ".../000001-add" but not "000001-add.tmp".
std::string g_fail_openat_name;  // the name given to openat
}  // namespace

// NOLINTBEGIN(bugprone-reserved-identifier): the linker's --wrap names
extern "C" int __real_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags);
// With the linker's --wrap, calls to linkat from the objects linked into this test land here, and
// __real_linkat is the library's own. The signature must stay that of linkat, since the C linkage
// lets no compiler check catch a difference between the two.
extern "C" int __wrap_linkat(int from_dir, const char* from, int to_dir, const char* to,
                             int flags) {
    if (g_fail_linkat_errno != 0 || g_fail_linkat_once != 0) {
        // errno is set before returning -1, as the real call does, because callers choose between
        // a copy, another try and giving up by its value.
        errno = g_fail_linkat_errno != 0 ? g_fail_linkat_errno : g_fail_linkat_once;
        g_fail_linkat_once = 0;
        return -1;
    }
    return __real_linkat(from_dir, from, to_dir, to, flags);
}
extern "C" int __real_openat(int dir, const char* path, int flags, ...);
extern "C" int __wrap_openat(int dir, const char* path, int flags, ...) {
    // The argument list has to be taken apart here because a variadic call cannot be passed on as
    // it came. mode_t is read as unsigned int, the type a caller's mode has after the default
    // promotions.
    va_list args;
    va_start(args, flags);
    // The mode is there only for a call that makes a file.
    const auto mode = (flags & (O_CREAT | O_TMPFILE)) != 0
                          ? static_cast<mode_t>(va_arg(args, unsigned int))  // NOLINT
                          : mode_t{0};
    va_end(args);
    // The test comes before the real call, so a refused open has no effect on the disk: no file is
    // made or truncated by it.
    if (g_fail_openat_errno != 0 && std::string_view(path).ends_with(g_fail_openat_name)) {
        errno = g_fail_openat_errno;
        return -1;
    }
    // The mode is handed on in each case; openat ignores it when the flags make no file, so the 0
    // chosen above does no harm there.
    return __real_openat(dir, path, flags, mode);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

namespace fs = std::filesystem;

// A Status that went well, or its reason.
::testing::AssertionResult Ok(const Status& status) {
    // Wrapping the Status this way makes ASSERT_TRUE(Ok(...)) print the store's own reason on
    // failure, where a plain ok() would print just "false".
    if (status.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << status.ToString();
}
using Bytes = std::vector<unsigned char>;
using testsupport::Encode;
using testsupport::Record;

constexpr ChangeKind kAdd = ChangeKind::kAdd;
constexpr ChangeKind kEdit = ChangeKind::kEdit;
constexpr ChangeKind kDelete = ChangeKind::kDelete;
constexpr ChangeKind kImport = ChangeKind::kImport;
constexpr ChangeKind kRestore = ChangeKind::kRestore;
constexpr ChangeKind kUndo = ChangeKind::kUndo;
constexpr ChangeKind kRedo = ChangeKind::kRedo;

// One row serves two directions: the text is what is parsed, and, where a name is given, also
// exactly what formatting that name must give back.
struct NameCase {
    const char* text = nullptr;
    std::optional<VersionName> name;  // nullopt: no version's name
};

// The rule is one spelling for one version. Numbers are padded to six digits and may grow to nine,
// so 42 is "000042", while "42" and "0000042" are refused: either would be a second name for the
// same number. A trailing newline, a wrong case or a surplus reference is refused for the same
// reason.
TEST(VersionName, ParsesOnlyTheNamesItWrites) {
    const NameCase cases[] = {
        {"000001-add", VersionName{1, kAdd, 0}},
        {"000042-edit", VersionName{42, kEdit, 0}},
        {"000003-delete", VersionName{3, kDelete, 0}},
        {"000007-import", VersionName{7, kImport, 0}},
        {"000009-restore-000002", VersionName{9, kRestore, 2}},
        {"000043-undo-000042", VersionName{43, kUndo, 42}},
        {"000044-redo-000043", VersionName{44, kRedo, 43}},
        {"1234567-add", VersionName{1234567, kAdd, 0}},
        {"999999999-undo-999999998", VersionName{999999999, kUndo, 999999998}},
        {"", std::nullopt},
        {"notes.txt", std::nullopt},
        {"42-add", std::nullopt},             // too few digits
        {"0000042-add", std::nullopt},        // a second name for 42
        {"000000-add", std::nullopt},         // no version 0
        {"1000000000-add", std::nullopt},     // beyond the numbers kept
        {"000001-Add", std::nullopt},         // kinds are lower case
        {"000001-added", std::nullopt},       //
        {"000001-add-000002", std::nullopt},  // an add refers to nothing
        {"000001-undo", std::nullopt},        // an undo refers to a change
        {"000001-undo-000000", std::nullopt},
        {"000001-undo-00002", std::nullopt},
        {"000001-undo-000002-", std::nullopt},
        {"000001-add.tmp", std::nullopt},
        {"000001-add\n", std::nullopt},
        {"-000001-add", std::nullopt},
        // The entry of a change whose version could not be kept.
        {"000004-import-not-kept", VersionName{4, kImport, 0, false}},
        {"000005-undo-000004-not-kept", VersionName{5, kUndo, 4, false}},
        {"000004-not-kept", std::nullopt},
        {"000004-import-not-kept-not-kept", std::nullopt},
        {"000004-import-not-kept.tmp", std::nullopt},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseVersionName(c.text), c.name);
        // Rows that must be refused have no name to format, so the way back is checked just for
        // the accepted ones.
        if (c.name) {
            EXPECT_EQ(FormatVersionName(*c.name), c.text);
        }
    }
    // A copy being written is known by its name, and is no version.
    EXPECT_TRUE(IsPartialVersion("000001-add.tmp"));
    // What stands before ".tmp" must itself be the name of a kept version. "000043-undo-000042" is
    // one, "notes" is not, and an entry marked not-kept does not count either, although it parses
    // as a name.
    EXPECT_TRUE(IsPartialVersion("000043-undo-000042.tmp"));
    EXPECT_FALSE(IsPartialVersion("000001-add"));
    EXPECT_FALSE(IsPartialVersion("notes.tmp"));
    EXPECT_FALSE(IsPartialVersion("000004-import-not-kept.tmp"));
}

// The folder takes the file's read and write bits and gains a search bit in each class that may
// read. 0640 becomes 0750: owner 6 gives 7, group 4 gives 5, others stay 0. Write without read
// gains nothing, so 0200 stays 0200, and the set-user-ID bit of 04755 is dropped.
TEST(VersionsFolder, IsBesideTheFileWithItsReadAndWriteBitsAndSearchWhereReadIs) {
    EXPECT_EQ(VersionsFolderOf("/home/ann/scoredex.bin"), "/home/ann/scoredex.bin.versions");
    const std::pair<mode_t, mode_t> cases[] = {
        {0600, 0700}, {0660, 0770}, {0640, 0750},  {0644, 0755},
        {0200, 0200}, {0400, 0500}, {04755, 0755}, {0666, 0777},
    };
    for (const auto& [file, folder] : cases) {
        // The trace prints the mode as a decimal number, so a failure in the 0600 row shows as
        // 384.
        SCOPED_TRACE(file);
        EXPECT_EQ(VersionsFolderMode(file), folder);
    }
}

// The names are in rising order of number. In a plan the first number is the version whose file is
// put back and the second is the change that is undone or redone; the two differ as soon as undos
// and redos are in the list.
struct PlanCase {
    const char* what;
    std::vector<VersionName> names;
    std::optional<TakeBackPlan> undo;
    std::optional<TakeBackPlan> redo;
};

// Whether a versions folder may be trusted, from who owns it and who may write in it, beside
// who may write the data file (owned by 500, group 600; this program runs as 700).
TEST(VersionsFolder, IsTrustedOnlyWhenNobodyWhoMayNotWriteTheFileMayWriteIn) {
    // The problem text is empty when the folder is accepted. The two group rows differ in one bit,
    // the file's group write bit: with 0660 the group could write the marks anyway, so a stranger
    // of that group owning the folder adds no new power; with 0640 it would.
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;       // the folder's
        mode_t file_mode;  // the data file's
        const char* problem;
    };
    const Case cases[] = {
        {"the data file's owner's", 500, 500, 0700, 0600, ""},
        {"root's", 0, 0, 0700, 0600, ""},
        {"the running user's", 700, 700, 0700, 0600, ""},
        {"of the file's group, which may write the file", 900, 600, 0770, 0660, ""},
        {"of the file's group, which may not write the file", 900, 600, 0770, 0640,
         "F belongs to another user"},
        {"another user's", 900, 900, 0700, 0600, "F belongs to another user"},
        {"another user's, open to all", 900, 900, 0777, 0600, "F belongs to another user"},
        {"the owner's, open to all", 500, 500, 0777, 0600, "F may be written by any user"},
        {"open to all, as the file is", 500, 500, 0777, 0666, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct stat info {};
        info.st_uid = c.owner;
        info.st_gid = c.group;
        // st_mode carries the file type along with the permission bits, so the directory type is
        // added to make the structure look as stat would fill it.
        info.st_mode = S_IFDIR | c.mode;
        // The braces hold the data file's owner, group and mode, then the running user. A folder
        // that is both a stranger's and open to everyone is reported for its owner, so callers see
        // one reason, not two. With a 0666 file, a 0777 folder passes, since anyone could already
        // write the file.
        EXPECT_EQ(TrustProblem(info, {500, 600, c.file_mode, 700}, "F"), c.problem);
    }
}

// A newest version tells a change that did not complete by being the data file still.
TEST(VersionsFolder, TellsTheVersionOfAChangeThatDidNotComplete) {
    const FileStamp file{true, 8, 42, 152, {1'700'000'000, 5}};
    struct Case {
        const char* what = nullptr;
        FileStamp version;
        FileStamp data_file;
        Newest newest = Newest::kFinished;
    };
    const Case cases[] = {
        {"the data file itself, linked", file, file, Newest::kUnfinished},
        {"a copy with its size and time",
         {true, 9, 7, 152, {1'700'000'000, 5}},
         file,
         Newest::kCompareBytes},
        {"a file the change replaced",
         {true, 8, 41, 152, {1'600'000'000, 5}},
         file,
         Newest::kFinished},
        {"a copy of another size", {true, 9, 7, 76, {1'700'000'000, 5}}, file, Newest::kFinished},
        {"a copy of an earlier time",
         {true, 9, 7, 152, {1'700'000'000, 4}},
         file,
         Newest::kFinished},
        {"a copy of an earlier second",
         {true, 9, 7, 152, {1'699'999'999, 6}},
         file,
         Newest::kFinished},
        // A folder that gives a file the time of its rename (SMB) leaves the copy newer than the
        // file it was made of, which no completed change does.
        {"a copy newer than the file",
         {true, 9, 7, 152, {1'700'000'000, 6}},
         file,
         Newest::kCompareBytes},
        {"a copy of a later second",
         {true, 9, 7, 152, {1'700'000'001, 0}},
         file,
         Newest::kCompareBytes},
        {"no data file", file, FileStamp{}, Newest::kFinished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NewestVersion(c.version, c.data_file), c.newest);
    }
}

// A kept version N is the file before change N, and undos and redos are changes with versions of
// their own. After changes 1, 2, 3 and an undo of 3 as change 4, the next undo passes over 4 and 3
// and puts back version 2, while a redo puts back version 4, the file as that undo found it.
TEST(TakeBack, UndoGoesBackOneChangeAtATimeAndRedoComesForward) {
    const VersionName a1{1, kAdd, 0};
    const VersionName d2{2, kDelete, 0};
    const VersionName e3{3, kEdit, 0};
    // A redone change is undone from the redo's version, not from its own: with "6 redo 5", where
    // 5 undid 2, the plan is version 6 for change 2. When the undo that a redo names is gone, the
    // redo stands for itself, hence 7 and 7. An ordinary change after an undo leaves nothing to
    // redo.
    const PlanCase cases[] = {
        {"nothing kept", {}, std::nullopt, std::nullopt},
        {"one change", {a1}, TakeBackPlan{1, 1}, std::nullopt},
        {"the newest change first", {a1, d2, e3}, TakeBackPlan{3, 3}, std::nullopt},
        {"a second undo goes one further",
         {a1, d2, e3, {4, kUndo, 3}},
         TakeBackPlan{2, 2},
         TakeBackPlan{4, 3}},
        {"and a third",
         {a1, d2, e3, {4, kUndo, 3}, {5, kUndo, 2}},
         TakeBackPlan{1, 1},
         TakeBackPlan{5, 2}},
        {"all undone", {a1, {2, kUndo, 1}}, std::nullopt, TakeBackPlan{2, 1}},
        {"a redo takes back the newest undo",
         {a1, d2, e3, {4, kUndo, 3}, {5, kUndo, 2}, {6, kRedo, 5}},
         TakeBackPlan{6, 2},
         TakeBackPlan{4, 3}},
        {"two redos",
         {a1, d2, {3, kUndo, 2}, {4, kUndo, 1}, {5, kRedo, 4}, {6, kRedo, 3}},
         TakeBackPlan{6, 2},
         std::nullopt},
        {"another change ends the redos",
         {a1, d2, {3, kUndo, 2}, {4, kEdit, 0}},
         TakeBackPlan{4, 4},
         std::nullopt},
        {"a restore is a change like any",
         {a1, d2, {3, kRestore, 1}},
         TakeBackPlan{3, 3},
         std::nullopt},
        {"an undo of a change no longer kept", {{7, kUndo, 2}}, std::nullopt, TakeBackPlan{7, 2}},
        {"a redo of an undo no longer kept", {{7, kRedo, 5}}, TakeBackPlan{7, 7}, std::nullopt},
        {"a missing version is left out",
         {a1, e3, {4, kUndo, 3}},
         TakeBackPlan{1, 1},
         TakeBackPlan{4, 3}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both answers are taken from the same list, because one new entry usually moves both: an
        // undo gives the redo something to do and sends the next undo further back.
        EXPECT_EQ(NextUndo(c.names), c.undo);
        EXPECT_EQ(NextRedo(c.names), c.redo);
    }
}

// The reference matters for a restore, which names the version it went back to; the other rows
// leave it 0. The words double as the trace text, so each row is known by its expected result.
struct DescribeCase {
    ChangeKind kind;
    std::uint32_t ref;
    std::vector<Record> before;
    std::vector<Record> after;
    const char* words;
};

TEST(DescribeChange, SaysWhatTheChangeDidWithTheStudentsName) {
    const Record ann{"Ann", {1, 1, 1, 1, 1}};
    const Record benn{"Benn", {2, 2, 2, 2, 2}};
    const Record ben{"Ben", {2, 2, 2, 2, 2}};
    const Record ben_marks{"Benn", {3, 3, 3, 3, 3}};
    const Record ben_sub5{"Ben", {2, 2, 2, 2, -1}};
    const Record chloe{"Chloe", {3, 3, 3, 3, 3}};
    const Record cleo{"Cleo", {3, 3, 3, 3, 3}};
    const Record jose{"José", {78, 60, 60, 60, 60}};
    const Record jose_8{"José", {8, 60, 60, 60, 60}};
    const DescribeCase cases[] = {
        {kAdd, 0, {}, {ann}, "added Ann"},
        {kAdd, 0, {ann, benn}, {ann, benn, chloe}, "added Chloe"},
        {kEdit, 0, {ann, benn, chloe}, {ann, ben, chloe}, "edited 2 Ben (was Benn)"},
        {kEdit, 0, {ann, benn, chloe}, {ann, benn, cleo}, "edited 3 Cleo (was Chloe)"},
        {kEdit,
         0,
         {ann, benn},
         {ann, ben_marks},
         "edited 2 Benn: Sub1 2 -> 3, Sub2 2 -> 3, Sub3 2 -> 3, Sub4 2 -> 3, Sub5 2 -> 3"},
        {kEdit, 0, {jose}, {jose_8}, "edited 1 José: Sub1 78 -> 8"},
        {kEdit, 0, {ann, benn}, {ann, ben_sub5}, "edited 2 Ben (was Benn): Sub5 2 -> -1"},
        {kDelete, 0, {ann, benn, chloe}, {ann, benn}, "deleted 3 Chloe"},
        {kDelete, 0, {ann, benn, chloe}, {benn, chloe}, "deleted 1 Ann"},
        {kDelete, 0, {ann}, {}, "deleted 1 Ann"},
        {kDelete, 0, {ann, benn, chloe, jose}, {benn, jose}, "deleted 1 Ann, 3 Chloe"},
        {kDelete, 0, {ann, ann, benn}, {ann}, "deleted 2 Ann, 3 Benn"},
        {kImport, 0, {ann}, {ann, benn, chloe}, "imported 2 records"},
        {kImport, 0, {}, {ann}, "imported 1 record"},
        // import --update: the records by their names, some marks changed, new ones behind.
        {kImport, 0, {jose, benn}, {jose_8, benn, chloe}, "updated 1 record, added 1, 1 unchanged"},
        {kImport, 0, {jose, ann}, {jose_8, ann}, "updated 1 record, added 0, 1 unchanged"},
        // import --replace: other names where the records stood.
        {kImport, 0, {ann, benn}, {ann}, "replaced 2 records with 1"},
        {kImport, 0, {ann, benn}, {benn, ann, chloe}, "replaced 2 records with 3"},
        {kRestore, 7, {ann}, {}, "restored version 7"},
        // Files that do not fit the kind, as when another program wrote one: the kind alone.
        {kAdd, 0, {ann}, {ann}, "added a record"},
        {kEdit, 0, {ann}, {ann, benn}, "edited a record"},
        {kEdit, 0, {ann}, {ann}, "edited a record"},
        {kDelete, 0, {ann}, {ann, benn}, "deleted a record"},
        {kDelete, 0, {ann, benn}, {chloe}, "deleted a record"},
        {kDelete, 0, {ann, benn}, {benn, ann}, "deleted a record"},
    };
    for (const DescribeCase& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(DescribeChange(c.kind, c.ref, Encode(c.before), Encode(c.after)), c.words);
    }
    // Marks by the names the class keeps for its subjects.
    const SubjectNames subjects = {"Maths", "English", "Science", "History", "Art"};
    EXPECT_EQ(DescribeChange(kEdit, 0, Encode({jose}), Encode({jose_8}), subjects),
              "edited 1 Jos\xC3\xA9: Maths 78 -> 8");
    EXPECT_EQ(DescribeChange(kEdit, 0, Encode({ann, benn}), Encode({ann, ben_sub5}), subjects),
              "edited 2 Ben (was Benn): Art 2 -> -1");
    EXPECT_EQ(DescribeTakeBack(kUndo, 3, std::string("deleted 3 Chloe")),
              "undid \"deleted 3 Chloe\"");
    EXPECT_EQ(DescribeTakeBack(kRedo, 3, std::string("deleted 3 Chloe")),
              "redid \"deleted 3 Chloe\"");
    EXPECT_EQ(DescribeTakeBack(kUndo, 42, std::nullopt), "undid change 42");
}

// The store keeping versions of a data file in a test's own folder.
class VersionsTest : public ::testing::Test {
  protected:
    // Only the paths and the store are set up; no data file exists until a test writes one or the
    // store saves. A failed assertion here makes the test framework skip the test's body, so no
    // test runs without its folder.
    void SetUp() override {
        ASSERT_TRUE(home_.ok()) << home_.error();
        path_ = (home_.path() / "marks.bin").string();
        folder_ = path_ + ".versions";
        store_ = std::make_unique<CStudents>(path_.c_str());
    }
    // A test that stops at a failed assertion while links are set to fail would otherwise leave
    // the fault in place for the tests after it.
    void TearDown() override { g_fail_linkat_errno = 0; }

    // This writes behind the store's back, so a test calls ReadRecords afterwards to let the store
    // know the file's contents. A failed assertion in here ends just this helper, not the calling
    // test.
    void WriteData(const std::vector<Record>& records) const {
        std::string error;
        ASSERT_TRUE(testsupport::WriteFile(path_, Encode(records), &error)) << error;
    }
    // A missing file reads as no bytes, the same as an empty one. Where the difference matters, a
    // test must check for the file's existence as well.
    static Bytes ReadBytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    Bytes ReadData() const { return ReadBytes(path_); }
    // The names in the versions folder, sorted.
    std::vector<std::string> Kept() const {
        std::vector<std::string> names;
        std::error_code error;
        // With the error code passed in, a folder that is missing or cannot be read gives an empty
        // loop and so an empty list, not an exception.
        for (const auto& entry : fs::directory_iterator(folder_, error)) {
            names.push_back(entry.path().filename().string());
        }
        // The order of a directory listing is unspecified. The six-digit padding makes the order
        // of the text also that of the numbers.
        std::sort(names.begin(), names.end());
        return names;
    }
    Bytes Version(const std::string& name) const { return ReadBytes(fs::path(folder_) / name); }
    // Undoes, redoes or restores in a copy of its own, as the command line does.
    Status TakeBack(ChangeKind kind, std::uint32_t version = 0, std::string* what = nullptr) {
        // A fresh copy that has just read the file holds the current list; a take-back from an
        // outdated list is refused. The count it read is ignored because tests also call this when
        // there is no data file. The fixture's own store_ is not told, so its list is older than
        // the file afterwards.
        CStudents copy(path_.c_str());
        (void)copy.ReadRecords();
        std::string words;
        Status result = copy.TakeBack({kind, version}, words);
        // The words are handed over whether or not the take-back worked, so a test checks the
        // status first.
        if (what != nullptr) *what = words;
        return result;
    }

    // Declared first and therefore destroyed last, after the store that works inside the folder.
    testsupport::TempDir home_{"scoredex-versions"};
    std::string path_;
    std::string folder_;
    // Held by pointer so that a test can replace it midway with a fresh store, which starts with
    // no failures noted and no knowledge of an earlier folder.
    std::unique_ptr<CStudents> store_;
};

TEST_F(VersionsTest, EveryChangeKeepsTheFileBeforeItAsAHardLink) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    // Taken before the first change, while the path still leads to the original file. After the
    // save the path names a new file, and these numbers are what shows that the version is the old
    // one.
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    const Bytes one = ReadData();

    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    const Bytes two = ReadData();
    ASSERT_TRUE(Ok(store_->EditRecord(0, "Anna", {1, 1, 1, 1, 1})));
    const Bytes edited = ReadData();
    ASSERT_TRUE(Ok(store_->DeleteRecord(1)));
    const Bytes deleted = ReadData();
    // Several rows added in one call are one change: they make a single version, and its kind is
    // import.
    const std::vector<CStudent> rows(2, store_->m_studList[0]);
    ASSERT_TRUE(Ok(store_->AddRecords(rows)));

    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add", "000002-edit", "000003-delete",
                                               "000004-import"));
    // Each version is the file before its change, so the snapshots shift by one: version 2 equals
    // the bytes after change 1, and version 4 the bytes after change 3. The bytes after change 4
    // are in no version, just in the data file.
    EXPECT_EQ(Version("000001-add"), one);
    EXPECT_EQ(Version("000002-edit"), two);
    EXPECT_EQ(Version("000003-delete"), edited);
    EXPECT_EQ(Version("000004-import"), deleted);
    // No copy: the version is the very file that the rename replaced.
    struct stat kept {};
    ASSERT_EQ(::stat((folder_ + "/000001-add").c_str(), &kept), 0);
    // The same inode number means the same file under another name. It keeps its old bytes because
    // a save puts a new file in place and does not write into this one.
    EXPECT_EQ(kept.st_ino, before.st_ino);
    EXPECT_EQ(kept.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(store_->m_saveFailures.empty());

    struct stat folder {};
    ASSERT_EQ(::stat(folder_.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700U) << "a 0600 data file gives a 0700 folder";
}

// With no file before the change, an empty one is kept so that change 1 has a version to undo to.
// Undoing it writes that empty file back; the data file is not removed, which is why its existence
// is checked apart from its bytes.
TEST_F(VersionsTest, TheFirstChangeOfANewFileKeepsNoRecordsAndItsUndoLeavesAnEmptyFile) {
    ASSERT_TRUE(Ok(store_->AddRecord("Ann", {1, 2, 3, 4, 5})));
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add"));
    EXPECT_EQ(Version("000001-add"), Bytes{});
    std::string what;
    ASSERT_TRUE(Ok(TakeBack(kUndo, 0, &what)));
    EXPECT_EQ(what, "added Ann");
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_EQ(ReadData(), Bytes{});
}

TEST_F(VersionsTest, TwoUndosGoTwoChangesBackAndRedoComesForwardByteForByte) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}, {"Benn", {2, 2, 2, 2, 2}}, {"Chloe", {3, 3, 3, 3, 3}}});
    ASSERT_EQ(store_->ReadRecords(), 3);
    const Bytes start = ReadData();
    ASSERT_TRUE(Ok(store_->EditRecord(1, "Ben", {2, 2, 2, 2, 2})));
    const Bytes after_edit = ReadData();
    ASSERT_TRUE(Ok(store_->DeleteRecord(2)));
    const Bytes after_delete = ReadData();

    std::string what;
    ASSERT_TRUE(Ok(TakeBack(kUndo, 0, &what)));
    EXPECT_EQ(what, "deleted 3 Chloe");
    EXPECT_EQ(ReadData(), after_edit);
    ASSERT_TRUE(Ok(TakeBack(kUndo, 0, &what)));
    EXPECT_EQ(what, "edited 2 Ben (was Benn)");
    EXPECT_EQ(ReadData(), start);
    const Status no_undo = TakeBack(kUndo);
    EXPECT_TRUE(IsNoVersion(no_undo));
    EXPECT_EQ(no_undo.ToString(), "nothing to undo");

    ASSERT_TRUE(Ok(TakeBack(kRedo, 0, &what)));
    EXPECT_EQ(what, "edited 2 Ben (was Benn)");
    EXPECT_EQ(ReadData(), after_edit);
    ASSERT_TRUE(Ok(TakeBack(kRedo, 0, &what)));
    EXPECT_EQ(what, "deleted 3 Chloe");
    EXPECT_EQ(ReadData(), after_delete);
    const Status no_redo = TakeBack(kRedo);
    EXPECT_TRUE(IsNoVersion(no_redo));
    EXPECT_EQ(no_redo.ToString(),
              "nothing to redo: every undo since the last other change is redone");

    // restore N gives version N exactly, and is itself undone like any change.
    ASSERT_TRUE(Ok(TakeBack(kRestore, 1, &what)));
    EXPECT_EQ(what, "edited 2 Ben (was Benn)") << "the change it went back before";
    EXPECT_EQ(ReadData(), start);
    ASSERT_TRUE(Ok(TakeBack(kUndo, 0, &what)));
    EXPECT_EQ(what, "restored version 1");
    EXPECT_EQ(ReadData(), after_delete);
    const Status not_kept = TakeBack(kRestore, 99);
    EXPECT_TRUE(IsNoVersion(not_kept));
    EXPECT_EQ(not_kept.ToString(), "version 99 is not kept");
}

TEST_F(VersionsTest, ACopyWhoseListIsOlderThanAnUndoCannotDeleteFromIt) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    ASSERT_TRUE(Ok(TakeBack(kUndo)));
    // This copy still lists Ben as record 2.
    EXPECT_TRUE(IsChangedElsewhere(store_->DeleteRecord(1)));
    EXPECT_EQ(ReadData(), Encode({{"Ann", {1, 1, 1, 1, 1}}}));
    // And an undo from a stale list is refused the same way.
    CStudents stale(path_.c_str());
    ASSERT_EQ(stale.ReadRecords(), 1);
    ASSERT_TRUE(Ok(TakeBack(kRedo)));
    std::string what;
    EXPECT_TRUE(IsChangedElsewhere(stale.TakeBack({kUndo, 0}, what)));
}

TEST_F(VersionsTest, AVersionOfAForeignSizeIsNotPutBack) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    const Bytes now = ReadData();
    // The version's file replaced by one that is no data file.
    fs::remove(folder_ + "/000001-add");
    std::string error;
    ASSERT_TRUE(testsupport::WriteFile(folder_ + "/000001-add", Bytes(5001, 'x'), &error));
    CStudents copy(path_.c_str());
    ASSERT_EQ(copy.ReadRecords(), 2);
    std::string what;
    const Status refused = copy.TakeBack({kUndo, 0}, what);
    EXPECT_TRUE(IsNotDataFile(refused));
    EXPECT_EQ(refused.ToString(), folder_ +
                                      "/000001-add is not a data file of this program: 5,001 "
                                      "bytes is not a whole number of 76-byte records");
    EXPECT_EQ(ReadData(), now);
    EXPECT_TRUE(IsNotDataFile(copy.TakeBack({kRestore, 1}, what)));
    EXPECT_EQ(ReadData(), now);
}

TEST_F(VersionsTest, WhereNoLinkIsAllowedTheVersionIsACopyWithTheFilesModeAndTime) {
    // EPERM and EXDEV are what linkat gives where hard links are not permitted or the two names
    // lie on different file systems. They call for a copy, unlike the errors in the next test,
    // which leave the change without a version.
    for (const int refusal : {EPERM, EXDEV}) {
        SCOPED_TRACE(refusal);
        // Removing the folder makes the second round start again at version 1, so the same names
        // can be checked for both errors.
        fs::remove_all(folder_);
        WriteData({{"Ann", {1, 1, 1, 1, 1}}});
        ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
        // The access time is left alone, and the modification time is set to a moment long past
        // with an odd 123 nanoseconds. A copy that kept the current time, or whole seconds alone,
        // would show.
        const timespec written[2] = {{0, UTIME_OMIT}, {1'000'000'000, 123}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), written, 0), 0);
        const Bytes before = ReadData();
        // The file was rewritten and its mode and time changed after the last round, so a new
        // store reads it afresh.
        store_ = std::make_unique<CStudents>(path_.c_str());
        ASSERT_EQ(store_->ReadRecords(), 1);
        g_fail_linkat_errno = refusal;
        ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
        g_fail_linkat_errno = 0;
        EXPECT_TRUE(store_->m_saveFailures.empty());
        EXPECT_EQ(Version("000001-add"), before);
        struct stat kept {};
        ASSERT_EQ(::stat((folder_ + "/000001-add").c_str(), &kept), 0);
        EXPECT_EQ(kept.st_mode & 07777, 0640U);
        EXPECT_EQ(kept.st_mtim.tv_sec, 1'000'000'000);
        EXPECT_EQ(kept.st_mtim.tv_nsec, 123);
        struct stat folder {};
        ASSERT_EQ(::stat(folder_.c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 07777, 0750U);
    }
}

// The save itself must succeed in each case; the loss of the version is told through
// m_saveFailures and does not turn the status into an error.
TEST_F(VersionsTest, AVersionThatCannotBeKeptNeverStopsTheChange) {
    enum class Fault { kFile, kSymlink, kFifo, kFullDisk, kNoDescriptors };
    struct Case {
        const char* what;
        Fault fault;
        const char* reason;
    };
    const Case cases[] = {
        {"a file where the folder goes", Fault::kFile, "not a folder"},
        {"a symlink there", Fault::kSymlink, "not a folder"},
        {"a FIFO there, not waited on", Fault::kFifo, "not a folder"},
        {"a full disk", Fault::kFullDisk, "No space left on device"},
        {"no descriptors left", Fault::kNoDescriptors, "Too many open files"},
    };
    const fs::path elsewhere = home_.path() / "elsewhere";
    for (const Case& c : cases) {
        // Both places are cleared for each round, because the last one may have left a file, a
        // link or a pipe under the folder's name, and creating the target folder must find it
        // absent.
        SCOPED_TRACE(c.what);
        fs::remove_all(folder_);
        fs::remove_all(elsewhere);
        WriteData({{"Ann", {1, 1, 1, 1, 1}}});
        switch (c.fault) {
            case Fault::kFile:
                std::ofstream(folder_) << "not a folder";
                break;
            case Fault::kSymlink:
                ASSERT_TRUE(fs::create_directory(elsewhere));
                fs::create_directory_symlink(elsewhere, folder_);
                break;
            case Fault::kFifo:
                // Opening a FIFO for reading normally waits for a writer. None comes here, so a
                // store that waited would hang this test.
                ASSERT_EQ(::mkfifo(folder_.c_str(), 0600), 0);
                break;
            case Fault::kFullDisk:
                // Setting the error on linkat imitates a full disk without filling one. The store
                // does not fall back on a copy for it, as it does when links are refused.
                g_fail_linkat_errno = ENOSPC;
                break;
            case Fault::kNoDescriptors:
                g_fail_linkat_errno = EMFILE;
                break;
        }
        store_ = std::make_unique<CStudents>(path_.c_str());
        ASSERT_EQ(store_->ReadRecords(), 1);
        // A non-fatal check, so that a failure still reaches the next line and the fault is
        // switched off before the data is examined.
        EXPECT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
        g_fail_linkat_errno = 0;
        EXPECT_EQ(ReadData(), Encode({{"Ann", {1, 1, 1, 1, 1}}, {"Ben", {2, 2, 2, 2, 2}}}));
        // The store is new in each round, so exactly one message means that this change reported
        // its loss once.
        ASSERT_EQ(store_->m_saveFailures.size(), 1U);
        EXPECT_THAT(store_->m_saveFailures[0],
                    ::testing::AllOf(::testing::HasSubstr("was saved, but the file before the "
                                                          "change could not be kept"),
                                     ::testing::HasSubstr(c.reason)));
        if (c.fault == Fault::kSymlink) {
            EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing goes where the symlink points";
        }
    }
}

struct NoVersionsCase {
    int error;             // the link and the copy of each version both fail with it
    bool folder_can_keep;  // false: the folder keeps no versions of its kind
};

// A folder that refuses both a version's link and its copy, as a file system of its own kind
// does, keeps no versions: said once in a run as a notice, while the changes go on. Any other
// failure is said at each change it costs a version.
TEST_F(VersionsTest, AFolderThatKeepsNoVersionsIsSaidOnceAndAnyOtherFailureEachTime) {
    const NoVersionsCase cases[] = {
        {EPERM, false}, {EINVAL, false}, {ENOSYS, false},      {EOPNOTSUPP, false},
        {EXDEV, false}, {EMLINK, false}, {ENAMETOOLONG, true},
    };
    g_fail_openat_name = "-add.tmp";  // the copy of an addition's version
    for (const NoVersionsCase& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        fs::remove_all(folder_);
        WriteData({{"Ann", {1, 1, 1, 1, 1}}});
        store_ = std::make_unique<CStudents>(path_.c_str());
        ASSERT_EQ(store_->ReadRecords(), 1);
        g_fail_linkat_errno = c.error;
        g_fail_openat_errno = c.error;
        const Status first = store_->AddRecord("Ben", {2, 2, 2, 2, 2});
        const Status second = store_->AddRecord("Cy", {3, 3, 3, 3, 3});
        g_fail_linkat_errno = 0;
        g_fail_openat_errno = 0;
        EXPECT_TRUE(Ok(first));
        EXPECT_TRUE(Ok(second));
        EXPECT_EQ(
            ReadData(),
            Encode({{"Ann", {1, 1, 1, 1, 1}}, {"Ben", {2, 2, 2, 2, 2}}, {"Cy", {3, 3, 3, 3, 3}}}));
        const std::string copy = "create " + folder_ + "/00000";
        if (c.folder_can_keep) {
            EXPECT_TRUE(store_->SaveNotices().empty());
            ASSERT_EQ(store_->m_saveFailures.size(), 2U);
            for (const std::string& failure : store_->m_saveFailures) {
                EXPECT_THAT(failure, ::testing::HasSubstr("could not be kept, so this change "
                                                          "cannot be undone: " +
                                                          copy));
            }
            continue;
        }
        EXPECT_TRUE(store_->m_saveFailures.empty());
        ASSERT_EQ(store_->SaveNotices().size(), 1U);
        EXPECT_EQ(store_->SaveNotices()[0],
                  "the folder of " + path_ + " keeps no versions: changes here cannot be undone (" +
                      copy + "1-add.tmp: " + std::strerror(c.error) + ")");
    }
}

// The folder's mode, not each version's, keeps the old marks from those who may not read the
// class: at each change it follows the data file's, narrowed or widened.
TEST_F(VersionsTest, TheFoldersModeFollowsTheDataFilesAtEachChange) {
    struct Case {
        const char* what;
        mode_t folder_before;
        mode_t file;
        mode_t folder_after;
    };
    const Case cases[] = {
        {"a folder there, wider than the file", 0755, 0600, 0700},
        {"a class made private after its first change", 0755, 0600, 0700},
        {"a class shared with its group after its first change", 0700, 0660, 0770},
        {"a class readable by all", 0700, 0644, 0755},
        {"as it should be", 0700, 0600, 0700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder_);
        WriteData({{"Ann", {1, 1, 1, 1, 1}}});
        ASSERT_TRUE(fs::create_directory(folder_));
        // create_directory is subject to the process's umask, so the starting mode is set
        // outright.
        ASSERT_EQ(::chmod(folder_.c_str(), c.folder_before), 0);
        ASSERT_EQ(::chmod(path_.c_str(), c.file), 0);
        store_ = std::make_unique<CStudents>(path_.c_str());
        ASSERT_EQ(store_->ReadRecords(), 1);
        ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
        struct stat folder {};
        ASSERT_EQ(::stat(folder_.c_str(), &folder), 0);
        // The expected mode follows from the file's, not from the folder's earlier one: 0660 gives
        // 0770 even though the folder began at 0700, and 0600 gives 0700 even from 0755.
        EXPECT_EQ(folder.st_mode & 07777, c.folder_after);
        // Changed by hand while this copy holds the folder open: the next change follows.
        ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
        ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
        // The same store is used again, so a mode checked just when the folder was first opened
        // would leave it at 0755 here.
        ASSERT_TRUE(Ok(store_->AddRecord("Cy", {3, 3, 3, 3, 3})));
        ASSERT_EQ(::stat(folder_.c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 07777, 0700U);
        EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add", "000002-add"));
        EXPECT_TRUE(store_->m_saveFailures.empty());
    }
}

TEST_F(VersionsTest, AMissingFolderIsMadeAgain) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    fs::remove_all(folder_);  // by hand, while this copy runs
    ASSERT_TRUE(Ok(store_->AddRecord("Cy", {3, 3, 3, 3, 3})));
    // Nothing is left to count from in the new folder, so the second change becomes number 1
    // again. Its version is the file with Ann and Ben in it.
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add"));
    EXPECT_TRUE(store_->m_saveFailures.empty());
}

TEST_F(VersionsTest, AFolderGoneBetweenItsReadingAndTheLinkIsMadeAgain) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    // The first linkat fails as though the folder were missing, and the second reaches the real
    // call. The folder was there all along, so version 1 is still in it and the new one becomes
    // number 2.
    g_fail_linkat_once = ENOENT;  // as if the folder went just before the link
    ASSERT_TRUE(Ok(store_->AddRecord("Cy", {3, 3, 3, 3, 3})));
    // Clears the fault in case no link was tried, so that it cannot reach a later test.
    g_fail_linkat_once = 0;
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add", "000002-add"));
    EXPECT_TRUE(store_->m_saveFailures.empty());
}

// A first save keeps an empty version for a file that did not exist. If the save then fails, that
// version must go as well, or history would show a change that never happened.
TEST_F(VersionsTest, AFailedFirstSaveOfANewFileLeavesNoVersionBehind) {
    rlimit saved_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error that the store can return.
    void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved_limit;
    // Just the soft limit is lowered. The hard one stays, so the old value can be set again
    // without special rights.
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    const Status added = store_->AddRecord("Ann", {1, 1, 1, 1, 1});
    // The limit is lifted before the result is checked, because it holds for the whole process and
    // would stop the test program's own output to a file as well.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    (void)std::signal(SIGXFSZ, saved_handler);
    EXPECT_FALSE(added.ok());
    EXPECT_THAT(Kept(), ::testing::IsEmpty());
    ASSERT_TRUE(Ok(store_->AddRecord("Ann", {1, 1, 1, 1, 1})));
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add"));
}

TEST_F(VersionsTest, AFailedSaveLeavesNoVersionBehind) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    // The file size limit stops the save in its writes, root or not.
    rlimit saved_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_limit;
    // Two records, 152 bytes, fit exactly. The save with Cy needs three, 228 bytes, so it fails
    // partway through its writing and not at its start.
    small.rlim_cur = 2 * kRecordSize;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Status added = store_->AddRecord("Cy", {3, 3, 3, 3, 3});
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    (void)std::signal(SIGXFSZ, saved_handler);
    EXPECT_FALSE(added.ok());
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add"));
    // The number is free again for the next change that is saved.
    ASSERT_TRUE(Ok(store_->EditRecord(0, "Anna", {1, 1, 1, 1, 1})));
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add", "000002-edit"));
}

TEST_F(VersionsTest, ANumberAnotherCopyTookGivesWayToTheNext) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    // Another copy's changes since: this copy still counts on 2 being free.
    CStudents other(path_.c_str());
    ASSERT_EQ(other.ReadRecords(), 2);
    ASSERT_TRUE(Ok(other.AddRecord("Cy", {3, 3, 3, 3, 3})));
    ASSERT_TRUE(Ok(other.AddRecord("Di", {4, 4, 4, 4, 4})));
    // Reading the file again also brings the numbering up to date: the other copy took 2 and 3, so
    // the delete becomes 4. Index 0 is Ann.
    ASSERT_EQ(store_->ReadRecords(), 4);
    ASSERT_TRUE(Ok(store_->DeleteRecord(0)));
    EXPECT_THAT(Kept(),
                ::testing::ElementsAre("000001-add", "000002-add", "000003-add", "000004-delete"));
    // A name made while the data file stayed as it was shows when the link meets it.
    std::string error;
    // linkat does not replace an existing name but fails with EEXIST, so the store meets this file
    // when it tries 5 and goes on to 6. The file put there is left as it is.
    ASSERT_TRUE(testsupport::WriteFile(folder_ + "/000005-edit", {}, &error)) << error;
    ASSERT_TRUE(Ok(store_->EditRecord(0, "Benny", {2, 2, 2, 2, 2})));
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add", "000002-add", "000003-add",
                                               "000004-delete", "000005-edit", "000006-edit"));
    // Ann went with change 4, so the file before change 6 holds Ben, Cy and Di; the rename of Ben
    // to Benny is not in it.
    EXPECT_EQ(Version("000006-edit"),
              Encode({{"Ben", {2, 2, 2, 2, 2}}, {"Cy", {3, 3, 3, 3, 3}}, {"Di", {4, 4, 4, 4, 4}}}));
    // An add that finds the file changed, with no load between, counts again too.
    ASSERT_EQ(other.ReadRecords(), 3);
    ASSERT_TRUE(Ok(other.DeleteRecord(2)));
    // An add needs no position in the old list, so it goes through on a changed file, where a
    // delete or an undo would be refused. The other copy's delete took 7, which leaves 8.
    ASSERT_TRUE(Ok(store_->AddRecord("Eve", {5, 5, 5, 5, 5})));
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add", "000002-add", "000003-add",
                                               "000004-delete", "000005-edit", "000006-edit",
                                               "000007-delete", "000008-add"));
}

// A copy killed between keeping its version and its rename leaves the data file linked under
// the next number. A copy whose own change was the last tries that number without reading the
// folder, finds it taken, reads the folder again and takes the number back from the version of
// a change that never happened.
TEST_F(VersionsTest, AVersionAKilledCopyLeftIsFoundWhenTheLinkMeetsItsNumber) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    ASSERT_TRUE(Ok(store_->AddRecord("Cy", {3, 3, 3, 3, 3})));
    fs::create_hard_link(path_, folder_ + "/000003-delete");
    ASSERT_TRUE(Ok(store_->EditRecord(0, "Anna", {1, 1, 1, 1, 1})));
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add", "000002-add", "000003-edit"));
    History history;
    ASSERT_TRUE(Ok(ReadHistory(path_, history)));
    ASSERT_EQ(history.entries.size(), 3U);
    EXPECT_EQ(history.entries.back().what, "edited 1 Anna (was Ann)");
}

// A copy killed after it kept its version as a copy (through a mount without links) leaves
// a version of the data file's size and time: the next change tells it by its bytes, which are
// the data file's, and takes its number back.
TEST_F(VersionsTest, ACopiedVersionAKilledCopyLeftIsToldByItsBytesAndItsNumberTakenBack) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    ASSERT_TRUE(Ok(store_->AddRecord("Cy", {3, 3, 3, 3, 3})));
    const std::string left = folder_ + "/000003-edit";
    fs::copy_file(path_, left);
    struct stat data {};
    ASSERT_EQ(::stat(path_.c_str(), &data), 0);
    const std::array<timespec, 2> times{data.st_mtim, data.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, left.c_str(), times.data(), 0), 0);
    ASSERT_TRUE(Ok(store_->EditRecord(0, "Anna", {1, 1, 1, 1, 1})));
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add", "000002-add", "000003-edit"));
    EXPECT_EQ(
        Version("000003-edit"),
        Encode({{"Ann", {1, 1, 1, 1, 1}}, {"Ben", {2, 2, 2, 2, 2}}, {"Cy", {3, 3, 3, 3, 3}}}));
}

// A copy whose own change was the last keeps its next version without reading the versions
// folder; after another copy's change it reads the folder again.
TEST_F(VersionsTest, AFolderIsReadAgainOnlyAfterAnotherCopysChange) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    const auto listed = [&](const char* name, int16_t marks) {
        const testsupport::FaultAt<&sys::CallTable::getdents64> lists;
        EXPECT_TRUE(Ok(store_->AddRecord(name, {marks, marks, marks, marks, marks})));
        return lists.calls();
    };
    EXPECT_EQ(listed("Cy", 3), 0) << "its own change was the last";
    CStudents other(path_.c_str());
    ASSERT_EQ(other.ReadRecords(), 3);
    ASSERT_TRUE(Ok(other.AddRecord("Di", {4, 4, 4, 4, 4})));
    EXPECT_GT(listed("Eve", 5), 0) << "another copy's change came between";
    EXPECT_THAT(Kept(),
                ::testing::ElementsAre("000001-add", "000002-add", "000003-add", "000004-add"));
}

TEST_F(VersionsTest, PruningKeepsTheNewestHundredAndTheOneTheNextUndoNeeds) {
    // 107 changes: the oldest seven go, one at a time.
    ASSERT_TRUE(Ok(store_->AddRecord("R", {})));
    // One add and 106 edits make 107 changes. With 100 kept, versions 1 to 7 are gone and 8 is the
    // oldest.
    for (int i = 0; i < 106; ++i) {
        const auto mark = static_cast<int16_t>(i);
        ASSERT_TRUE(Ok(store_->EditRecord(0, "R", {mark, 0, 0, 0, 0})));
    }
    std::vector<std::string> kept = Kept();
    ASSERT_EQ(kept.size(), 100U);
    EXPECT_EQ(kept.front(), "000008-edit");
    EXPECT_EQ(kept.back(), "000107-edit");
    EXPECT_TRUE(store_->m_saveFailures.empty());

    // 51 changes of a new file, then 50 undos: 101 versions, and the next undo needs the
    // oldest, version 1.
    fs::remove_all(folder_);
    fs::remove(path_);
    store_ = std::make_unique<CStudents>(path_.c_str());
    // The adds take the numbers 1 to 51 and the undos 52 to 101. The last of those undoes change
    // 2, so the next undo needs version 1, which pruning by age alone would have dropped.
    for (int i = 0; i < 51; ++i) {
        ASSERT_TRUE(Ok(store_->AddRecord(("R" + std::to_string(i)).c_str(), {})));
    }
    std::string what;
    for (int i = 0; i < 50; ++i) {
        // The same store undoes again and again without reading in between, so each take-back must
        // leave its own list in step with the file.
        ASSERT_TRUE(Ok(store_->TakeBack({kUndo, 0}, what)));
    }
    kept = Kept();
    ASSERT_EQ(kept.size(), 100U);
    EXPECT_EQ(kept.front(), "000001-add");
    // Version 2 went in place of version 1. Its change is undone already, so the next undo can do
    // without it.
    EXPECT_EQ(kept[1], "000003-add");
    // Shows that the spared version is usable: the file returns to how it was before the first
    // add.
    ASSERT_TRUE(Ok(TakeBack(kUndo, 0, &what)));
    EXPECT_EQ(ReadData(), Bytes{});
}

TEST_F(VersionsTest, HundredVersionsOfAFullClassTakeUnderAMegabyte) {
    WriteData(testsupport::Numbered(99));
    ASSERT_EQ(store_->ReadRecords(), 99);
    // More changes than the hundred kept, so the total is taken after pruning has set in. Each
    // version has 99 records of 76 bytes, 7,524 bytes, and a hundred of them come to 752,400.
    for (int i = 0; i < 110; ++i) {
        const auto mark = static_cast<int16_t>(i);
        ASSERT_TRUE(Ok(store_->EditRecord(0, "Edited", {mark, 0, 0, 0, 0})));
    }
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) bytes += entry.file_size();
    EXPECT_EQ(Kept().size(), 100U);
    EXPECT_LT(bytes, 1'000'000U);
}

// A versions folder of another user is never trusted, not even by root, who gives it the mode
// the data file's calls for: whatever its mode was, nothing goes into it.
TEST_F(VersionsTest, AFolderOfAnotherUserIsNotTrustedByRootWhateverItsMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    constexpr uid_t kOther = 4321;
    for (const mode_t mode : {mode_t{0700}, mode_t{0755}}) {
        SCOPED_TRACE(mode);
        fs::remove_all(folder_);
        WriteData({{"Ann", {1, 1, 1, 1, 1}}});
        ASSERT_EQ(::mkdir(folder_.c_str(), mode), 0);
        ASSERT_EQ(::chmod(folder_.c_str(), mode), 0);
        ASSERT_EQ(::chown(folder_.c_str(), kOther, kOther), 0);
        store_ = std::make_unique<CStudents>(path_.c_str());
        ASSERT_EQ(store_->ReadRecords(), 1);
        EXPECT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
        ASSERT_EQ(store_->m_saveFailures.size(), 1U);
        EXPECT_THAT(
            store_->m_saveFailures[0],
            ::testing::EndsWith("the versions folder " + folder_ + " belongs to another user"));
        EXPECT_TRUE(Kept().empty());
    }
}

TEST_F(VersionsTest, TheFolderIsOwnedLikeTheDataFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    // Owner and group differ from each other and from root's, so a swapped or forgotten one shows
    // in the checks below.
    constexpr uid_t kOwner = 4321;
    constexpr gid_t kGroup = 8765;
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(::chown(path_.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0660), 0);
    ASSERT_EQ(store_->ReadRecords(), 1);
    g_fail_linkat_errno = EPERM;  // the copy too keeps owner, group and mode
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    g_fail_linkat_errno = 0;
    // This version is made by a link, the one before by a copy. A link shares the data file's own
    // owner and mode, so it also shows that the first save passed them on to the new file.
    ASSERT_TRUE(Ok(store_->AddRecord("Cy", {3, 3, 3, 3, 3})));
    for (const std::string& path : {folder_, folder_ + "/000001-add", folder_ + "/000002-add"}) {
        SCOPED_TRACE(path);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, kOwner);
        EXPECT_EQ(info.st_gid, kGroup);
        // The files keep the data file's 0660, and the folder has the search bits added to it.
        EXPECT_EQ(info.st_mode & 07777, path == folder_ ? 0770U : 0660U);
    }
}

TEST_F(VersionsTest, HistoryListsWhatItCanAndSaysWhatItSkipped) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}, {"Benn", {2, 2, 2, 2, 2}}});
    ASSERT_EQ(store_->ReadRecords(), 2);
    ASSERT_TRUE(Ok(store_->EditRecord(1, "Ben", {2, 2, 2, 2, 2})));
    ASSERT_TRUE(Ok(store_->AddRecord("Chloe", {3, 3, 3, 3, 3})));
    ASSERT_TRUE(Ok(store_->DeleteRecord(0)));
    ASSERT_TRUE(Ok(store_->AddRecord("Di", {4, 4, 4, 4, 4})));
    ASSERT_TRUE(Ok(TakeBack(kUndo)));
    std::string error;
    ASSERT_TRUE(testsupport::WriteFile(folder_ + "/notes.txt", Bytes{'x'}, &error));
    // 77 bytes is one more than a record. The number 9 also opens a gap after 5, which is reported
    // as one range, 6 to 8, and not as three separate versions.
    ASSERT_TRUE(testsupport::WriteFile(folder_ + "/000009-add", Bytes(77, 'x'), &error));
    fs::remove(folder_ + "/000003-delete");

    History history;
    ASSERT_TRUE(ReadHistory(path_, history).ok());
    std::vector<std::string> lines;
    for (const HistoryEntry& entry : history.entries) {
        lines.push_back(std::to_string(entry.name.number) + " " +
                        (entry.records_before ? std::to_string(*entry.records_before) : "?") + ">" +
                        (entry.records_after ? std::to_string(*entry.records_after) : "?") + " " +
                        entry.what);
    }
    // What a change led to is read from the version with the next number. Version 3 is gone, so
    // the result of change 2 is unknown and its words fall back to the kind alone. Change 4 can be
    // told in full because version 5 is there.
    EXPECT_THAT(lines, ::testing::ElementsAre("1 2>2 edited 2 Ben (was Benn)",
                                              "2 2>? added a record",  // its next is gone
                                              "4 2>3 added Di",
                                              // a newer file, though foreign, comes between
                                              // it and the data file
                                              "5 3>? undid \"added Di\""));
    EXPECT_THAT(history.skipped,
                ::testing::UnorderedElementsAre(
                    "'notes.txt' is no version of this program", "version 3 is missing",
                    "versions 6 to 8 are missing",
                    "'000009-add': 77 bytes is not a whole number of 76-byte records"));
}

// A change killed between the link of its pending version and the pending name's removal (a
// folder that renames by link and unlink, as sshfs does) leaves two files of one number: the
// line that skips one names both.
TEST_F(VersionsTest, TwoFilesOfOneNumberAreBothNamedWhereOneIsSkipped) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    std::string error;
    ASSERT_TRUE(testsupport::WriteFile(folder_ + "/000001-add.new", Bytes{}, &error)) << error;
    History history;
    ASSERT_TRUE(ReadHistory(path_, history).ok());
    EXPECT_THAT(history.skipped,
                ::testing::ElementsAre("'000001-add.new' has the number of '000001-add'"));
    ASSERT_EQ(history.entries.size(), 1U);
    EXPECT_EQ(history.entries[0].what, "added Ben");
}

TEST_F(VersionsTest, HistoryTellsARedoByTheChangeItsUndoTookBack) {
    std::string error;
    // The versions are written by hand, which gives full control over which undo and redo refer to
    // which number, including one that is not there.
    const auto make = [&](const std::string& name, const std::vector<Record>& records) {
        ASSERT_TRUE(testsupport::WriteFile(folder_ + "/" + name, Encode(records), &error)) << error;
    };
    const Record ann{"Ann", {1, 1, 1, 1, 1}};
    make("000001-add", {});
    // Each file is the state before its change: nothing before the add, Ann before the undo,
    // nothing before the first redo. The redo names undo 2, which names change 1, and so it gets
    // the words "added Ann".
    make("000002-undo-000001", {ann});
    make("000003-redo-000002", {});
    make("000004-redo-000009", {ann});  // its undo is no longer kept
    WriteData({ann});
    // Written after the versions, as a change would have written it, not in the same instant.
    const timespec written[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), written, 0), 0);
    History history;
    ASSERT_TRUE(Ok(ReadHistory(path_, history)));
    std::vector<std::string> words;
    for (const HistoryEntry& entry : history.entries) words.push_back(entry.what);
    EXPECT_THAT(words, ::testing::ElementsAre("added Ann", "undid \"added Ann\"",
                                              "redid \"added Ann\"", "redid change 9"));
}

TEST_F(VersionsTest, WithoutTheDataFileTheVersionsStillBringItBack) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    fs::remove(path_);
    History history;
    ASSERT_TRUE(ReadHistory(path_, history).ok());
    ASSERT_EQ(history.entries.size(), 1U);
    // The newest version's result is read from the data file, and there is none, so the count
    // stays unset instead of being 0.
    EXPECT_FALSE(history.entries[0].records_after.has_value());
    ASSERT_TRUE(Ok(TakeBack(kUndo)));
    EXPECT_EQ(ReadData(), Encode({{"Ann", {1, 1, 1, 1, 1}}}));
    // The undo found no file, and its own version holds that as no bytes. The redo writes those
    // back, which leaves an empty file and not Ben's record.
    ASSERT_TRUE(Ok(TakeBack(kRedo)));
    EXPECT_EQ(ReadData(), Bytes{}) << "the redo puts back the file as the undo found it: none";
    ASSERT_TRUE(Ok(TakeBack(kRestore, 1)));
    EXPECT_EQ(ReadData(), Encode({{"Ann", {1, 1, 1, 1, 1}}}));

    fs::remove_all(folder_);
    fs::remove(path_);
    // With neither data file nor folder there is nothing to tell about, which is an error. An
    // empty data file without versions is a class with no changes yet, and gives an empty history.
    EXPECT_TRUE(ReadHistory(path_, history).IsNotFound());
    WriteData({});
    ASSERT_TRUE(ReadHistory(path_, history).ok());
    // The same History was filled with an entry earlier in this test, so this also shows that old
    // entries do not linger in it.
    EXPECT_TRUE(history.entries.empty());
}

// The function makes the obstacle at the given path and returns 0 on success, as mkdir and mkfifo
// do. Lambdas that capture nothing convert to such a pointer.
struct NoRegularFileCase {
    const char* what;
    int (*make)(const char* path);
};

// Something that is no regular file where the data file was hides none of its versions.
TEST_F(VersionsTest, HistoryListsTheVersionsWhereTheDataFileIsNoRegularFile) {
    const NoRegularFileCase cases[] = {
        {"a folder", [](const char* path) { return ::mkdir(path, 0700); }},
        {"a named pipe", [](const char* path) { return ::mkfifo(path, 0600); }},
    };
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    for (const NoRegularFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the data file in the first round and the folder left by the first case in the
        // second.
        fs::remove_all(path_);
        ASSERT_EQ(c.make(path_.c_str()), 0);
        History history;
        // The named pipe has no writer, so a history that opened it and waited would never return.
        ASSERT_TRUE(Ok(ReadHistory(path_, history)));
        ASSERT_EQ(history.entries.size(), 1U);
        EXPECT_EQ(history.entries[0].what, "added a record");  // what it led to is not there
        EXPECT_FALSE(history.entries[0].records_after.has_value());
    }
}

}  // namespace

namespace {

// Another copy's changes that leave the bytes as this copy last saw them, as a change and its
// undo do, still take their numbers: one number names one version.
TEST_F(VersionsTest, OneNumberNamesOneVersionWhateverAnotherCopyDid) {
    const Record ann{"Ann", {1, 1, 1, 1, 1}};
    const Record ben{"Ben", {2, 2, 2, 2, 2}};
    WriteData({ann});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", ben.marks)));
    CStudents other(path_.c_str());
    ASSERT_EQ(other.ReadRecords(), 2);
    // Takes number 2 as an import of one row, a copy of Ann. The undo on the next line takes
    // number 3 and puts back the bytes this test's store saw last.
    ASSERT_TRUE(Ok(other.AddRecords(std::vector<CStudent>(1, other.m_studList[0]))));
    ASSERT_TRUE(Ok(TakeBack(kUndo)));
    ASSERT_EQ(ReadData(), Encode({ann, ben})) << "as this copy saw it last";
    // The file looks unchanged to this store, which made change 1 itself. Judging by the bytes it
    // would take 2 for its next number; it has to be 4.
    ASSERT_TRUE(Ok(store_->EditRecord(1, "Benny", ben.marks)));
    ASSERT_TRUE(Ok(TakeBack(kUndo)));
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add", "000002-import", "000003-undo-000002",
                                               "000004-edit", "000005-undo-000004"));
    std::string what;
    // Version 4 is the file before the edit. Had the number been used twice, this could have put
    // back the wrong file or named the wrong change.
    ASSERT_TRUE(Ok(TakeBack(kRestore, 4, &what)));
    EXPECT_EQ(what, "edited 2 Benny (was Ben)");
    EXPECT_EQ(ReadData(), Encode({ann, ben}));
    History history;
    ASSERT_TRUE(Ok(ReadHistory(path_, history)));
    // The five versions listed above and the one that the restore kept for itself.
    EXPECT_EQ(history.entries.size(), 6U);
    EXPECT_TRUE(history.skipped.empty());
}

// A change whose version could not be kept still takes its number, so that history never
// shows two changes as one, and undo takes back one change or says why it cannot.
TEST_F(VersionsTest, AChangeSavedWithoutItsVersionKeepsItsNumber) {
    const Record ann{"Ann", {1, 1, 1, 1, 1}};
    const Record ben{"Ben", {2, 2, 2, 2, 2}};
    const Record cy{"Cy", {3, 3, 3, 3, 3}};
    WriteData({});
    ASSERT_EQ(store_->ReadRecords(), 0);
    ASSERT_TRUE(Ok(store_->AddRecord("Ann", ann.marks)));
    g_fail_linkat_errno = ENOSPC;
    ASSERT_TRUE(Ok(store_->AddRecords(std::vector<CStudent>(2, store_->m_studList[0]))));
    g_fail_linkat_errno = 0;
    ASSERT_EQ(store_->m_saveFailures.size(), 1U);
    ASSERT_TRUE(Ok(store_->AddRecord("Cy", cy.marks)));
    EXPECT_THAT(Kept(),
                ::testing::ElementsAre("000001-add", "000002-import-not-kept", "000003-add"));
    History history;
    ASSERT_TRUE(Ok(ReadHistory(path_, history)));
    std::vector<std::string> lines;
    for (const HistoryEntry& entry : history.entries) {
        lines.push_back(std::to_string(entry.name.number) + " " +
                        (entry.records_before ? std::to_string(*entry.records_before) : "?") + ">" +
                        (entry.records_after ? std::to_string(*entry.records_after) : "?") + " " +
                        entry.what);
    }
    EXPECT_THAT(lines, ::testing::ElementsAre("1 0>? added a record",
                                              "2 ?>3 imported records (not kept: cannot be undone)",
                                              "3 3>4 added Cy"));
    std::string what;
    ASSERT_TRUE(Ok(TakeBack(kUndo, 0, &what)));
    EXPECT_EQ(what, "added Cy");
    const Bytes three = ReadData();
    const Status refused = TakeBack(kUndo);
    EXPECT_TRUE(IsNoVersion(refused));
    EXPECT_EQ(refused.ToString(),
              "change 2 was saved without its version, so it cannot be undone; this puts back the "
              "file as it was before change 1: scoredex restore 1");
    EXPECT_EQ(ReadData(), three) << "nothing changed";
    ASSERT_TRUE(Ok(TakeBack(kRestore, 1)));
    EXPECT_EQ(ReadData(), Bytes{});
    (void)ben;
}

// A change whose version cannot be kept, and whose entry cannot be made before its rename,
// still gets its entry after the rename, under its number.
TEST_F(VersionsTest, AnEntryThatCannotBeMadeBeforeTheRenameIsMadeAfterIt) {
    WriteData({});
    ASSERT_EQ(store_->ReadRecords(), 0);
    ASSERT_TRUE(Ok(store_->AddRecord("Ann", {1, 1, 1, 1, 1})));
    g_fail_linkat_errno = ENOSPC;
    g_fail_openat_name = "-not-kept.new.tmp";
    g_fail_openat_errno = EIO;
    EXPECT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    g_fail_linkat_errno = 0;
    g_fail_openat_errno = 0;
    ASSERT_TRUE(Ok(store_->AddRecord("Cy", {3, 3, 3, 3, 3})));
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add", "000002-add-not-kept", "000003-add"));
    EXPECT_EQ(
        ReadData(),
        Encode({{"Ann", {1, 1, 1, 1, 1}}, {"Ben", {2, 2, 2, 2, 2}}, {"Cy", {3, 3, 3, 3, 3}}}));
}

// A class renamed with its folder while a copy holds the folder open: the copy's next change
// keeps its version beside the file it saves, never in the renamed folder.
TEST_F(VersionsTest, AClassRenamedWithItsVersionsSendsNoVersionAfterThem) {
    const Record ann{"Ann", {1, 1, 1, 1, 1}};
    WriteData({ann});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    const std::string renamed = home_.path() / "7c.bin";
    // An open descriptor follows a folder through a rename. The store's next version would
    // therefore land in the renamed folder if the store did not look up the path again.
    fs::rename(path_, renamed);
    fs::rename(folder_, renamed + ".versions");
    ASSERT_TRUE(Ok(store_->AddRecord("Cy", {3, 3, 3, 3, 3})));
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add"));
    // The old path has no data file now, so the add starts a new class: its numbering begins at 1
    // and its version is empty.
    EXPECT_EQ(Version("000001-add"), Bytes{}) << "the new file had none before it";
    std::vector<std::string> moved;
    for (const auto& entry : fs::directory_iterator(renamed + ".versions")) {
        moved.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(moved, ::testing::ElementsAre("000001-add"));
    // The renamed class must still work by itself: its version 1 undoes the add of Ben, untouched
    // by what was saved under the old name.
    CStudents seven_c(renamed.c_str());
    ASSERT_EQ(seven_c.ReadRecords(), 2);
    std::string what;
    ASSERT_TRUE(Ok(seven_c.TakeBack({kUndo, 0}, what)));
    EXPECT_EQ(ReadBytes(renamed), Encode({ann}));
}

// Root bringing back a user's file where none stands leaves it the user's, as it was.
TEST_F(VersionsTest, AFileBroughtBackWhereNoneStandsIsAsItsVersionWas) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    constexpr uid_t kOwner = 4321;
    constexpr gid_t kGroup = 8765;
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(::chown(path_.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    ASSERT_EQ(::chown(home_.path().c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    // Each call removes the data file first, so owner, group and mode cannot be taken from a file
    // being replaced. A failed assertion ends just this lambda, and the test goes on.
    const auto brought_back = [&](ChangeKind kind, std::uint32_t version) {
        SCOPED_TRACE(kind == kUndo ? "undo" : "restore");
        fs::remove(path_);
        ASSERT_TRUE(Ok(TakeBack(kind, version)));
        struct stat info {};
        ASSERT_EQ(::stat(path_.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, kOwner);
        EXPECT_EQ(info.st_gid, kGroup);
        EXPECT_EQ(info.st_mode & 07777, 0640U);
    };
    brought_back(kRestore, 1);
    EXPECT_EQ(ReadData(), Encode({{"Ann", {1, 1, 1, 1, 1}}}));
    CStudents root(path_.c_str());
    ASSERT_EQ(root.ReadRecords(), 1);
    // Made by root on the restored file, so that there is a new change to undo. The version it
    // keeps is the restored file, which the first call has shown to be the user's.
    ASSERT_TRUE(Ok(root.AddRecord("Cy", {3, 3, 3, 3, 3})));
    brought_back(kUndo, 0);
    EXPECT_EQ(ReadData(), Encode({{"Ann", {1, 1, 1, 1, 1}}}));
}

}  // namespace

namespace {

// A folder given to another user while a copy holds it open is trusted no more: the change is
// saved and said, and nothing more goes into the folder.
TEST_F(VersionsTest, AHeldFolderGivenToAnotherUserIsUsedNoMore) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    ASSERT_EQ(::chown(folder_.c_str(), 4321, 4321), 0);
    ASSERT_TRUE(Ok(store_->AddRecord("Cy", {3, 3, 3, 3, 3})));
    ASSERT_EQ(store_->m_saveFailures.size(), 1U);
    EXPECT_THAT(store_->m_saveFailures[0],
                ::testing::EndsWith("so this change cannot be undone: the versions folder " +
                                    folder_ + " belongs to another user"));
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add"));
    EXPECT_TRUE(IsNoVersion(TakeBack(kUndo)));
    ASSERT_EQ(::chown(folder_.c_str(), 0, 0), 0);
    ASSERT_TRUE(Ok(store_->AddRecord("Di", {4, 4, 4, 4, 4})));
    EXPECT_THAT(Kept(), ::testing::ElementsAre("000001-add", "000002-add"));
}

}  // namespace

namespace {

// A version that cannot be opened for a reason other than being gone is no version removed
// meanwhile: history and undo say why, and nothing is put back.
TEST_F(VersionsTest, AVersionThatCannotBeOpenedIsSaidNotSkipped) {
    WriteData({{"Ann", {1, 1, 1, 1, 1}}});
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(Ok(store_->AddRecord("Ben", {2, 2, 2, 2, 2})));
    const Bytes now = ReadData();
    // The error is made up in the wrapper and not through the file's mode, because root can open
    // files whatever their mode and the test would then fail to fail.
    g_fail_openat_name = "000001-add";
    g_fail_openat_errno = EACCES;
    History history;
    const Status listed = ReadHistory(path_, history);
    const Status undone = TakeBack(kUndo);
    // Switched off before the checks, since reading the data file afterwards should meet no fault.
    g_fail_openat_errno = 0;
    // History and undo give the same words, with the call, the full path and the system's reason,
    // so the user can see which version to look at.
    EXPECT_EQ(listed.ToString(), "open " + folder_ + "/000001-add: Permission denied");
    EXPECT_EQ(undone.ToString(), "open " + folder_ + "/000001-add: Permission denied");
    EXPECT_EQ(ReadData(), now);
    // Gone meanwhile, it is passed over.
    g_fail_openat_errno = ENOENT;
    // ENOENT means that another copy may have pruned the version between the listing and the open.
    // That is an ordinary event, so history succeeds and simply leaves the entry out.
    const Status gone = ReadHistory(path_, history);
    g_fail_openat_errno = 0;
    EXPECT_TRUE(Ok(gone));
    EXPECT_TRUE(history.entries.empty());
}

}  // namespace
