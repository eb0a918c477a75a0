// add, edit, delete and list run as a script or a teacher at the shell runs them: what they
// say, their exit status, and what the data file and its history hold afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/Utf8.h"
#include "store/Student.h"
#include "tests/support/ClassHome.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using testsupport::Encode;
using testsupport::Record;
using testsupport::RunResult;

// kAnn and kAnnToo share a name on purpose, so a table holding both makes "Ann" ambiguous and only
// a serial number picks one of them. The marks add up to 350, 395, 150, 311 and 385 in the order
// declared; the expected messages and the sort by total rest on those sums.
const Record kAnn{"Ann", {90, 80, 70, 60, 50}};
const Record kBen{"Ben", {72, 65, 88, 91, 79}};
const Record kAnnToo{"Ann", {10, 20, 30, 40, 50}};
const Record kMary{"Mary Ann O'Connor", {64, 83, 52, 51, 61}};
const Record kNguyen{"Nguyễn Văn An", {55, 66, 77, 88, 99}};

// Whether the file at `path` comes to hold `text` within ten seconds.
bool WaitForText(const fs::path& path, std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The file is opened afresh on each pass, so text another process has written since is
        // seen. A file that does not exist yet reads as empty, and the wait simply goes on.
        std::ifstream in(path);
        const std::string held{std::istreambuf_iterator<char>(in), {}};
        if (held.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Each test gets a temporary directory of its own, which serves the program as working directory
// and as the base of its home settings. Nothing a test writes there is met by another, so the
// tests may run in any order.
class EntryTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes gtest skip the test's body, so no test runs without its
    // directory.
    void SetUp() override { ASSERT_TRUE(dir_.ok()) << dir_.error(); }

    // The -f class.bin comes before the command and its arguments. A test that wants another file
    // gives -f again in args and relies on the later one taking effect.
    testsupport::RunOptions Options(const std::vector<std::string>& args) const {
        testsupport::RunOptions options;
        options.args = {"-f", "class.bin"};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.env = testsupport::ClassHome(root_);
        // With the directory set here, the relative name class.bin is the file that File() gives,
        // and the program's messages word it as plain class.bin rather than as a long temporary
        // path.
        options.directory = root_;
        return options;
    }
    // Runs the program on class.bin in the test's directory.
    RunResult Run(const std::vector<std::string>& args) const {
        RunResult result = testsupport::RunProgram(SCOREDEX_BINARY, Options(args));
        // A run that hangs is a failure in itself. The check is EXPECT and not ASSERT because this
        // method returns a value, which ASSERT's bare return does not allow.
        EXPECT_FALSE(result.timed_out) << "stderr: " << result.err;
        return result;
    }

    fs::path File() const { return root_ / "class.bin"; }
    // Writes the records straight to the file without running the program, so no version is kept
    // and names that add would refuse can be stored too. A failed ASSERT returns from this helper
    // only; the calling test goes on, marked as failed.
    void WriteData(const std::vector<Record>& records) const {
        std::string error;
        ASSERT_TRUE(testsupport::WriteFile(File(), Encode(records), &error)) << error;
    }
    // Binary mode keeps the bytes as they are. A missing file gives an empty vector, the same as
    // an empty file.
    Bytes ReadData() const {
        std::ifstream in(File(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Keeps subject names for class.bin through the program itself. It works before the data file
    // exists, and the names still hold when WriteData replaces that file later.
    void KeepSubjects() const {
        const RunResult set = Run({"settings", "--subjects=Maths,English,Science,History,Art"});
        ASSERT_EQ(set.status, 0) << set.err;
    }

    // The records of class.bin, by name and marks.
    std::vector<std::string> Rows() const {
        const Bytes bytes = ReadData();
        std::vector<std::string> rows;
        // Takes whole records only: a tail shorter than kRecordSize ends the loop unseen, so a
        // file of 86 bytes gives one row. Tests that care about such a tail compare ReadData()
        // instead.
        for (std::size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
            RecordImage image{};
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kRecordSize,
                        image.begin());
            rows.push_back(Row(DecodeRecord(image)));
        }
        return rows;
    }
    // Gives one line such as "Ann 90 80 70 60 50 = 350". The total is the stored one, not a fresh
    // sum, so a change that left a stale total shows up as a difference.
    static std::string Row(const CStudent& student) {
        std::string row(NameOf(student));
        for (const int16_t mark : student.marks) row += " " + std::to_string(mark);
        return row + " = " + std::to_string(student.total);
    }
    // Puts expected records in the same wording as the overload that reads the file, so the two
    // can be compared directly. The total is worked out here by WrappingTotal, since a Record
    // carries none.
    static std::vector<std::string> Rows(const std::vector<Record>& records) {
        std::vector<std::string> rows;
        for (const Record& record : records) {
            CStudent student{};
            // The student starts zeroed, so a name shorter than the field is followed by zeros.
            // The copy is bounded by the name's own length, so a name given here has to fit the
            // field.
            std::copy(record.name.begin(), record.name.end(), student.name.begin());
            student.marks = record.marks;
            student.total = WrappingTotal(record.marks);
            rows.push_back(Row(student));
        }
        return rows;
    }

    // A command run on a data file of `before`: its status, what it says and the records after
    // it; where it is refused, the file stays as it was, byte for byte, and no version is kept.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // all of standard output
        std::string err;  // how standard error starts; "" means it stays empty
        // Looked at only when status is 0. Refused cases leave it empty, which does not mean that
        // the table is expected to be empty.
        std::vector<Record> after;
    };
    // Each case starts from the same table, so cases do not build on each other and can be added
    // or moved freely. The test ends with the file as the last case left it.
    void RunCases(const std::vector<Record>& before, const std::vector<Case>& cases) const {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.args));
            // Without this, the folder kept by an earlier successful case would fail the check
            // that a refused command makes none.
            fs::remove_all(root_ / "class.bin.versions");
            WriteData(before);
            const Bytes was = ReadData();
            const RunResult r = Run(c.args);
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_EQ(r.out, c.out);
            // Every string starts with "", so an empty expectation has to be compared for equality
            // or it would let any error text pass.
            if (c.err.empty()) {
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
            }
            if (c.status == 0) {
                EXPECT_EQ(Rows(), Rows(c.after));
            } else {
                // Bytes are compared here rather than rows, because rows would hide a changed byte
                // behind a name's terminator or a ragged end of the file.
                EXPECT_EQ(ReadData(), was);
                EXPECT_FALSE(fs::exists(root_ / "class.bin.versions"));
            }
        }
    }

    testsupport::TempDir dir_{"scoredex-entry"};
    // Members are initialised in the order they are declared, so this reference has to stay below
    // dir_, whose path it binds to.
    const fs::path& root_ = dir_.path();
};

TEST_F(EntryTest, AddChecksTheNameAndMarksAsAnImportDoes) {
    const std::string kUsage = "scoredex: add takes a NAME and five marks, not ";
    // One byte more than the 63 that fit, so the refusal is tested right at the limit.
    const std::string kLong(64, 'x');
    // Status 2 marks a command that is worded wrongly, status 1 a well-formed one whose values are
    // refused. Blanks around a name are trimmed, a no-break space included. Marks are read as
    // decimal, so "08" is 8, and "-0" is a mark, not an option. Every bad mark is reported in one
    // run: -1, 101 and 100000 give three lines, the last worded differently because it does not
    // even fit 16 bits. An unknown option is reported ahead of a wrong count of marks.
    const std::vector<Case> cases = {
        {{"add", "Mary Ann O'Connor", "64", "83", "52", "51", "61"},
         0,
         "added 3 Mary Ann O'Connor (Sub1 64, Sub2 83, Sub3 52, Sub4 51, Sub5 61, total 311); "
         "the table now holds 3 records\n",
         "",
         {kAnn, kBen, kMary}},
        {{"add", " \u00a0Nguyễn Văn An\t", "55", "66", "77", "88", "99"},
         0,
         "added 3 Nguyễn Văn An (Sub1 55, Sub2 66, Sub3 77, Sub4 88, Sub5 99, total 385); the "
         "table now holds 3 records\n",
         "",
         {kAnn, kBen, kNguyen}},
        {{"add", "김민준", "08", "-0", "+5", "007", "0"},
         0,
         "added 3 김민준 (Sub1 8, Sub2 0, Sub3 5, Sub4 7, Sub5 0, total 20); the table now "
         "holds 3 records\n",
         "",
         {kAnn, kBen, {"김민준", {8, 0, 5, 7, 0}}}},
        {{"add", "Edge", "0", "100", "0", "100", "-0"},
         0,
         "added 3 Edge (Sub1 0, Sub2 100, Sub3 0, Sub4 100, Sub5 0, total 200); the table now "
         "holds 3 records\n",
         "",
         {kAnn, kBen, {"Edge", {0, 100, 0, 100, 0}}}},
        {{"add", "Edge", "-1", "101", "0", "0", "100000"},
         1,
         "",
         "scoredex: Sub1 is -1, outside the class's range of marks 0-100 ('scoredex settings "
         "--range=LOW-HIGH' sets another); nothing was added\n"
         "scoredex: Sub2 is 101, outside the class's range of marks 0-100 ('scoredex settings "
         "--range=LOW-HIGH' sets another); nothing was added\n"
         "scoredex: Sub5 is out of range (-32768 to 32767): '100000'; nothing was added\n",
         {}},
        {{"add", "Zoë", "7.5", "1", "2", "3", "x"},
         1,
         "",
         "scoredex: Sub1 is not a whole number: '7.5'; nothing was added\n"
         "scoredex: Sub5 is not a whole number: 'x'; nothing was added\n",
         {}},
        {{"add", "Mary", "Ann", "1", "2", "3", "4", "5"},
         2,
         "",
         kUsage + "6 marks; a name of several words is one argument: 'Mary Ann'\n",
         {}},
        {{"add", "Ann", "1", "2", "3", "4"}, 2, "", kUsage + "4 marks\n", {}},
        {{"add"}, 2, "", "scoredex: add needs a NAME and five marks\n", {}},
        {{"add", "Ann", "1", "2", "3", "4", "--bogus"},
         2,
         "",
         "scoredex: unknown option '--bogus'\n",
         {}},
        {{"add", "  ", "1", "2", "3", "4", "5"},
         1,
         "",
         "scoredex: the name is empty; nothing was added\n",
         {}},
        {{"add", "Ann\x1b[2J", "1", "2", "3", "4", "5"},
         1,
         "",
         "scoredex: the name holds a control or format character; nothing was added\n",
         {}},
        {{"add", "Ann\u200e", "1", "2", "3", "4", "5"},
         1,
         "",
         "scoredex: the name holds a control or format character; nothing was added\n",
         {}},
        // A byte that is no UTF-8 before a copyright sign: no name that a wrong character set
        // spoilt, though the two, written in Windows-1252, would be the UTF-8 of an e acute.
        {{"add", "\xC3\xC2\xA9 Lee", "1", "2", "3", "4", "5"},
         1,
         "",
         "scoredex: the name holds a control or format character; nothing was added\n",
         {}},
        {{"add", kLong, "1", "2", "3", "4", "5"},
         1,
         "",
         "scoredex: the name is 64 bytes long; at most 63 fit; nothing was added\n",
         {}},
    };
    // The table starts with two records, so each one added gets serial 3.
    RunCases({kAnn, kBen}, cases);
}

TEST_F(EntryTest, AddNamesTheClassSubjectsAndMakesANewClass) {
    KeepSubjects();
    // class.bin does not exist at this point, only its settings. The add makes the file, which is
    // why the serial is 1 and the message says "1 record" in the singular.
    const RunResult r = Run({"add", "Ann", "90", "80", "70", "60", "50"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "added 1 Ann (Maths 90, English 80, Science 70, History 60, Art 50, total 350); the "
              "table now holds 1 record\n");
    EXPECT_EQ(Rows(), Rows({kAnn}));
    const RunResult bad = Run({"add", "Ben", "1", "2", "3.5", "4", "5"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "scoredex: Science is not a whole number: '3.5'; nothing was added\n");
    // The class's own range: its ends taken, past them refused.
    ASSERT_EQ(Run({"settings", "--range=10-120"}).status, 0);
    // Both marks sit exactly on the ends of the range set above. The mark 120 would be refused
    // under the default range of 0-100, so this also shows that the setting is in force.
    const RunResult high = Run({"add", "Ben", "10", "120", "50", "50", "50"});
    EXPECT_EQ(high.status, 0) << high.err;
    const RunResult past = Run({"add", "Chloe", "9", "121", "50", "50", "50"});
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.err,
              "scoredex: Maths is 9, outside the class's range of marks 10-120 ('scoredex "
              "settings --range=LOW-HIGH' sets another); nothing was added\n"
              "scoredex: English is 121, outside the class's range of marks 10-120 ('scoredex "
              "settings --range=LOW-HIGH' sets another); nothing was added\n");
    // Chloe is absent although three of her marks were in range: one refused mark is enough to
    // keep the whole record out.
    EXPECT_EQ(Rows(), Rows({kAnn, {"Ben", {10, 120, 50, 50, 50}}}));
}

TEST_F(EntryTest, SettingsThatCannotBeReadRefuseWhatNamesTheSubjects) {
    WriteData({kAnn, kBen});
    const Bytes was = ReadData();
    // The stream is a temporary, closed at the end of the statement, so the line is on disk before
    // the program runs.
    std::ofstream(root_ / "class.bin.settings") << "colour=red\n";
    // These three commands put subject names in what they print or take them as arguments. Each
    // has to stop before it writes anything to standard output.
    const std::vector<std::vector<std::string>> commands = {
        {"add", "Chloe", "1", "2", "3", "4", "5"}, {"edit", "1", "Sub1=5"}, {"list"}};
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args.front());
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("scoredex: cannot read the class's settings")) << r.err;
        EXPECT_EQ(ReadData(), was);
    }
}

TEST_F(EntryTest, AFullTableIsRefusedAsTheScreensRefuseIt) {
    // 100 records is the most a table holds, so the next add is the first to be refused.
    WriteData(testsupport::Numbered(100));
    const Bytes was = ReadData();
    const RunResult r = Run({"add", "Ann", "1", "2", "3", "4", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "scoredex: could not add a record to class.bin: the table is full (100 "
              "records)\n");
    EXPECT_EQ(ReadData(), was);
}

// A file that add cannot change is refused before the change starts, with the reason a read of
// it gives: nothing is made beside it, neither a lock nor a versions folder.
TEST_F(EntryTest, AddToAFileThatCannotBeChangedMakesNothingBesideIt) {
    Bytes odd = Encode({kAnn});
    // One record is 76 bytes, and ten more make the 86 that the message below names.
    odd.resize(odd.size() + 10, 'x');
    std::string error;
    ASSERT_TRUE(testsupport::WriteFile(root_ / "odd.bin", odd, &error)) << error;
    fs::create_directory(root_ / "folder.bin");
    struct FileCase {
        std::string path;
        std::string err;  // all of standard error
    };
    const FileCase cases[] = {
        {"odd.bin",
         "scoredex: odd.bin is not a data file of this program: 86 bytes is not a whole number "
         "of 76-byte records\n"},
        {"folder.bin",
         "scoredex: cannot read the data file: open folder.bin: not a regular file\n"},
        {"nodir/x.bin", "scoredex: nodir/x.bin: the folder nodir does not exist\n"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.path);
        // Run has already put -f class.bin in front; this second -f, after the command, is the one
        // that counts.
        const RunResult r = Run({"add", "-f", c.path, "Ben", "1", "2", "3", "4", "5"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(root_ / (c.path + ".lock")));
        EXPECT_FALSE(fs::exists(root_ / (c.path + ".versions")));
    }
    std::ifstream in(root_ / "odd.bin", std::ios::binary);
    // The refused file is compared byte for byte, its ten stray bytes included, so a silent trim
    // to whole records would fail here.
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), odd);
    EXPECT_TRUE(fs::is_empty(root_ / "folder.bin"));
    EXPECT_FALSE(fs::exists(root_ / "nodir"));
}

// The argument of an option that takes one is that option's, though it looks like a negative
// mark: -f -7.bin names a data file, --sort -1 a sort order.
TEST_F(EntryTest, AnOptionArgumentThatLooksNegativeStaysTheOptions) {
    struct OptionCase {
        std::vector<std::string> args;
        int status;
        std::string out;  // how standard output starts
        std::string err;  // how standard error starts; "" means it stays empty
    };
    // The cases share -7.bin and have to run in this order: the first makes the file, the second
    // finds one record there and so adds serial 2, and the third lists it. In the first case
    // "-7.bin" goes to -f while "-0" after the name is still a mark, giving 0 + 2 + 3 + 4 + 5 =
    // 14.
    const OptionCase cases[] = {
        {{"add", "-f", "-7.bin", "Ann", "-0", "2", "3", "4", "5"},
         0,
         "added 1 Ann (Sub1 0, Sub2 2, Sub3 3, Sub4 4, Sub5 5, total 14)",
         ""},
        {{"add", "--file", "-7.bin", "Ben", "1", "2", "3", "4", "5"}, 0, "added 2 Ben", ""},
        {{"list", "-f", "-7.bin", "--sort", "name", "Ben"}, 0, "SNo  Name", ""},
        {{"list", "--sort", "-1"},
         2,
         "",
         "scoredex: unknown sort order '-1' (total, name, surname or serial)\n"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        }
    }
    // Each run also carried the -f class.bin that Options puts first. Its absence shows that the
    // later -f replaced it rather than adding a second file.
    EXPECT_FALSE(fs::exists(File())) << "no command here names class.bin";
    EXPECT_FALSE(fs::exists(root_ / "0"));
    const RunResult listed = Run({"list", "-f", "-7.bin"});
    EXPECT_NE(listed.out.find("  2  Ben"), std::string::npos) << listed.out;
}

TEST_F(EntryTest, EditChangesOnlyWhatItIsGiven) {
    // The two Anns stand at serials 1 and 3, the numbers the message for an ambiguous name has to
    // list.
    const std::vector<Record> before = {kAnn, kBen, kAnnToo, kMary};
    // WHO is a serial or a name, and "02" is serial 2. Subjects match in any case and are reported
    // in the table's order, not the order given: "sub5=+5 SUB2=-0" prints Sub2 first. Setting a
    // mark to the value it has is a success with status 0 that leaves the table as it was. A
    // subject the class lacks or one given twice is a usage error, status 2, while a mark out of
    // range is status 1.
    const std::vector<Case> cases = {
        {{"edit", "2", "Sub1=50"},
         0,
         "edited 2 Ben: Sub1 72 -> 50\n",
         "",
         {kAnn, {"Ben", {50, 65, 88, 91, 79}}, kAnnToo, kMary}},
        {{"edit", "02", "sub5=+5", "SUB2=-0"},
         0,
         "edited 2 Ben: Sub2 65 -> 0, Sub5 79 -> 5\n",
         "",
         {kAnn, {"Ben", {72, 0, 88, 91, 5}}, kAnnToo, kMary}},
        {{"edit", "Mary Ann O'Connor", "--name= Mary Ann O’Connor ", "Sub3=08"},
         0,
         "edited 4 Mary Ann O’Connor (was Mary Ann O'Connor): Sub3 52 -> 8\n",
         "",
         {kAnn, kBen, kAnnToo, {"Mary Ann O’Connor", {64, 83, 8, 51, 61}}}},
        {{"edit", "Ben", "Sub1=72"},
         0,
         "nothing to change: 2 Ben holds that already\n",
         "",
         before},
        {{"edit", "Ann", "Sub1=1"},
         1,
         "",
         "scoredex: 2 records are named 'Ann': 1 and 3; give the serial number of the one "
         "meant; nothing was changed\n",
         {}},
        {{"edit", "5", "Sub1=1"},
         1,
         "",
         "scoredex: there is no record 5: the table holds 4 records; nothing was changed\n",
         {}},
        {{"edit", "0", "Sub1=1"}, 1, "", "scoredex: there is no record 0:", {}},
        {{"edit", "Bob", "Sub1=1"},
         1,
         "",
         "scoredex: no record is named 'Bob'; nothing was changed\n",
         {}},
        {{"edit", "2", "Sub1=7.5"},
         1,
         "",
         "scoredex: Sub1 is not a whole number: '7.5'; nothing was changed\n",
         {}},
        {{"edit", "2", "Sub1=101"},
         1,
         "",
         "scoredex: Sub1 is 101, outside the class's range of marks 0-100",
         {}},
        {{"edit", "2", "--name=\x07"},
         1,
         "",
         "scoredex: the name holds a control or format character; nothing was changed\n",
         {}},
        {{"edit", "2", "Bio=1"},
         2,
         "",
         "scoredex: edit: the class has no subject 'Bio' (Sub1 to Sub5)\n",
         {}},
        {{"edit", "2", "Sub1=1", "sub1=2"}, 2, "", "scoredex: edit: Sub1 is given twice\n", {}},
        {{"edit", "2"},
         2,
         "",
         "scoredex: edit needs what to change: --name=NEW or SUBJECT=MARK\n",
         {}},
        {{"edit", "2", "50"},
         2,
         "",
         "scoredex: edit takes SUBJECT=MARK after WHO; '50' is none\n",
         {}},
        {{"edit"}, 2, "", "scoredex: edit needs WHO", {}},
    };
    RunCases(before, cases);
}

TEST_F(EntryTest, EditTakesTheClassSubjectNamesInAnyCase) {
    KeepSubjects();
    WriteData({kAnn, kBen});
    // Sub5 goes on meaning the fifth subject after the class has named it, and the answer words it
    // by the class's name, Art.
    const RunResult r = Run({"edit", "Ben", "maths=50", "Sub5=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "edited 2 Ben: Maths 72 -> 50, Art 79 -> 1\n");
    const RunResult bad = Run({"edit", "Ben", "Bio=1"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err,
              "scoredex: edit: the class has no subject 'Bio' (Maths, English, Science, History "
              "or Art, or Sub1 to Sub5)\n");
}

TEST_F(EntryTest, NamesMatchAsImportStoresThem) {
    // Composed and decomposed accents are one name, and blanks at either end count for nothing;
    // case counts: Ann and ann are two students.
    WriteData({{"José García", {1, 1, 1, 1, 1}}, kAnn, {"ann", {3, 3, 3, 3, 3}}});
    struct NameCase {
        std::string who;
        std::string serial;  // of the one row list shows
    };
    // The first name is spelt with combining accents (U+0301), the second has a no-break space and
    // a tab around it, and the last is a serial with leading zeros. Each has to find exactly one
    // row.
    const NameCase cases[] = {
        {"Jose\u0301 Garci\u0301a", "1"},
        {"\u00a0Ann\t", "2"},
        {"ann", "3"},
        {"003", "3"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.who);
        const RunResult r = Run({"list", c.who});
        EXPECT_EQ(r.status, 0) << r.err;
        // The headings and one row, that of the record meant.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
        // Skips the heading line and takes the first five characters of the row: the serial set
        // right in three columns, then two blanks, so serial 1 reads "  1  ".
        EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, 5), "  " + c.serial + "  ") << r.out;
    }
    const RunResult edited = Run({"edit", "Jose\u0301 Garci\u0301a", "Sub1=9"});
    EXPECT_EQ(edited.status, 0) << edited.err;
    // The answer shows the name as it is stored, not in the decomposed spelling that was typed.
    EXPECT_EQ(edited.out, "edited 1 José García: Sub1 1 -> 9\n");
}

TEST_F(EntryTest, DeleteRemovesEveryOneNamedAsOneChange) {
    const std::vector<Record> before = {kAnn, kBen, kAnnToo, kMary};
    const std::string undo = "; 'scoredex -f class.bin undo' takes this back\n";
    // Every WHO is matched against the table as it stood before the delete, so "4 1" means records
    // 4 and 1 even though removing 1 shifts the rest. Mary is given both by serial and by name,
    // yet is removed and counted once: 4 - 2 = 2 records stay. One WHO that fails stops the whole
    // command, so "2 9" keeps record 2 as well.
    const std::vector<Case> cases = {
        {{"delete", "Ben"},
         0,
         "deleted 2 Ben; the table now holds 3 records" + undo,
         "",
         {kAnn, kAnnToo, kMary}},
        {{"delete", "4", "1", "Mary Ann O'Connor"},
         0,
         "deleted 1 Ann, 4 Mary Ann O'Connor; the table now holds 2 records" + undo,
         "",
         {kBen, kAnnToo}},
        {{"delete", "2", "9"},
         1,
         "",
         "scoredex: there is no record 9: the table holds 4 records\n"
         "scoredex: nothing was deleted\n",
         {}},
        {{"delete", "Ann"},
         1,
         "",
         "scoredex: 2 records are named 'Ann': 1 and 3; give the serial number of the one "
         "meant\nscoredex: nothing was deleted\n",
         {}},
        {{"delete"}, 2, "", "scoredex: delete needs WHO", {}},
    };
    RunCases(before, cases);

    // A path that the shell needs quoted is quoted once.
    WriteData(before);
    // The blank in this name is what makes the shell need quotes. The undo hint then moves to the
    // end of the line in another wording, so that the command's quotes do not sit inside the
    // message's own.
    fs::copy_file(File(), root_ / "class 9c.bin");
    RunResult r = Run({"-f", "class 9c.bin", "delete", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "deleted 2 Ben; the table now holds 3 records; this takes it back: scoredex -f "
              "'class 9c.bin' undo\n");
}

TEST_F(EntryTest, EachChangeIsOneVersionThatUndoTakesBack) {
    struct UndoCase {
        std::vector<std::string> args;
        std::string history;  // the change as history words it
    };
    // The second case changes a name and a mark together, and the third removes two records. Each
    // still has to be one version, taken back by a single undo.
    const UndoCase cases[] = {
        {{"add", "Chloe", "1", "2", "3", "4", "5"}, "added Chloe"},
        {{"edit", "1", "--name=Anna", "Sub2=8"}, "edited 1 Anna (was Ann): Sub2 80 -> 8"},
        {{"delete", "1", "2"}, "deleted 1 Ann, 2 Ben"},
    };
    for (const UndoCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Version numbers start again at 1 only when the folder is gone; the checks below look for
        // version 1 and for the absence of version 2.
        fs::remove_all(root_ / "class.bin.versions");
        WriteData({kAnn, kBen});
        const Bytes was = ReadData();
        ASSERT_EQ(Run(c.args).status, 0);
        const RunResult history = Run({"history"});
        EXPECT_NE(history.out.find("    1  "), std::string::npos) << history.out;
        // The newline in the search pins the wording to the end of its line, so extra text after
        // it would fail.
        EXPECT_NE(history.out.find(c.history + "\n"), std::string::npos) << history.out;
        EXPECT_EQ(history.out.find("    2  "), std::string::npos) << "one change, one version";
        const RunResult undone = Run({"undo"});
        EXPECT_EQ(undone.status, 0) << undone.err;
        EXPECT_EQ(undone.out,
                  "undid in class.bin: " + c.history + "; the table now holds 2 records\n");
        // Undo has to give back the very bytes, not just records that read the same.
        EXPECT_EQ(ReadData(), was);
    }
}

TEST_F(EntryTest, ListAlignsEveryScriptAndCutsNothing) {
    KeepSubjects();
    // 56 bytes long, so it fits the 63 a name may have while being far wider than the other names
    // in the list.
    const std::string long_name = "Wolfeschlegelsteinhausenbergerdorff Hubert Blaine Xavier";
    WriteData({kMary,
               {"김민준", {100, 9, 8, 7, 6}},
               kNguyen,
               {long_name, {1, 2, 3, 4, 5}},
               {"Ann\x1b]0;x\x07", {5, 5, 5, 5, 5}}});
    const RunResult r = Run({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    // One heading line and five records. This is an ASSERT because the checks below index up to
    // rows[5].
    ASSERT_EQ(rows.size(), 6U) << r.out;
    EXPECT_TRUE(rows[0].starts_with("SNo  Name")) << rows[0];
    EXPECT_TRUE(rows[0].ends_with("Maths  English  Science  History  Art  Total")) << rows[0];
    EXPECT_NE(r.out.find(long_name), std::string::npos) << "no name is cut";
    // The escape and the bell stored in the name each come out as one '?', so a name in the file
    // cannot send control sequences to the terminal. The printable characters between them stay.
    EXPECT_NE(rows[5].find("Ann?]0;x?"), std::string::npos) << rows[5];
    // Every row ends at the same column, and its total right under "Total".
    for (const std::string& row : rows) {
        // Widths are counted in terminal columns, not bytes: 김민준 is nine bytes but six columns, so
        // comparing size() would fail on rows that line up on screen.
        EXPECT_EQ(console::DisplayWidth(row), console::DisplayWidth(rows[0])) << row;
    }
    // Each mark is set right under its heading after two blanks, so a 9 under "English" takes nine
    // characters and a 6 under "Art" takes five. The total is 100 + 9 + 8 + 7 + 6 = 130.
    EXPECT_TRUE(rows[2].ends_with("  100        9        8        7    6    130")) << rows[2];

    const RunResult sorted = Run({"list", "--sort=total"});
    // The highest total comes first: Nguyễn's 385 before Mary's 311, although Mary stands first in
    // the file.
    EXPECT_TRUE(sorted.out.find("Nguyễn") < sorted.out.find("Mary")) << sorted.out;
    const RunResult by_name = Run({"list", "--sort", "name"});
    // Mary's own name contains "Ann", but after "Mary". The first "Ann" can come ahead of the
    // first "Mary" only if the separate Ann record is listed above her.
    EXPECT_TRUE(by_name.out.find("Ann") < by_name.out.find("Mary")) << by_name.out;
    const RunResult one = Run({"list", "Nguyễn Văn An"});
    EXPECT_EQ(one.status, 0);
    // A single record listed by name keeps the serial it has in the table, 3, and is not numbered
    // afresh from 1.
    EXPECT_EQ(one.out.substr(one.out.find('\n') + 1).substr(0, 5), "  3  ") << one.out;
    const RunResult none = Run({"list", "9"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "scoredex: there is no record 9: the table holds 5 records\n");
}

TEST_F(EntryTest, ListShowsWhatAFileThatIsNoDataFileHolds) {
    RunResult r = Run({"list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "scoredex: class.bin: no such data file\n");
    // A record and a byte: the record is listed, the byte said as left out.
    Bytes bytes = Encode({kAnn});
    bytes.push_back(0);
    std::ofstream(File(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    r = Run({"list"});
    // The record is still shown on standard output, but the status is 1, so a script does not take
    // the damaged file for a whole one.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("1  Ann"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.ends_with("the last 1 byte left out\n")) << r.err;
    // Nor is it changed.
    EXPECT_EQ(Run({"add", "Ben", "1", "2", "3", "4", "5"}).status, 1);
    EXPECT_EQ(Run({"delete", "1"}).status, 1);
    EXPECT_EQ(ReadData(), bytes);
}

TEST_F(EntryTest, TwoCopiesAtOnceEachMakeTheirChange) {
    // Copies that add, edit and delete at the same moment each find the file as the others
    // left it: every change is made once, none lost.
    constexpr int kCopies = 6;
    WriteData(testsupport::Numbered(kCopies));
    std::vector<std::unique_ptr<testsupport::RunningProgram>> running;
    for (int i = 1; i <= kCopies; ++i) {
        // The commands name their pupil instead of giving a serial, because a delete by another
        // copy may shift the serials at any moment.
        const std::string pupil = "Pupil" + std::to_string(i);
        // Each pass starts two programs without waiting, so 12 run together: 6 adds, 3 deletes of
        // the even pupils and 3 edits of the odd ones.
        running.push_back(testsupport::StartProgram(
            SCOREDEX_BINARY, Options({"add", "New" + std::to_string(i), "1", "1", "1", "1", "1"})));
        running.push_back(testsupport::StartProgram(
            SCOREDEX_BINARY, i % 2 == 0
                                 ? Options({"delete", pupil})
                                 : Options({"edit", pupil, "Sub1=" + std::to_string(50 + i)})));
    }
    for (auto& program : running) {
        const RunResult r = program->Wait();
        EXPECT_EQ(r.status, 0) << r.err;
    }
    std::vector<std::string> rows = Rows();
    // The order of the added records depends on which copy gets the lock first, so both sides are
    // sorted before they are compared.
    std::sort(rows.begin(), rows.end());
    std::vector<Record> expected;
    for (int i = 1; i <= kCopies; ++i) {
        expected.push_back({"New" + std::to_string(i), {1, 1, 1, 1, 1}});
        const auto n = static_cast<int16_t>(i);
        if (i % 2 != 0) {
            // Pupil3, for example, is expected as 53 3 3 3 3: the first mark from the edit, the
            // others as Numbered wrote them. With the six new records that makes nine rows.
            expected.push_back(
                {"Pupil" + std::to_string(i), {static_cast<int16_t>(50 + i), n, n, n, n}});
        }
    }
    std::vector<std::string> want = Rows(expected);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(rows, want);
    const RunResult history = Run({"history"});
    // Twelve changes that each keep one version end at number 12. A lower last number would mean
    // that two copies had shared a version or one had been lost.
    EXPECT_NE(history.out.find("   12  "), std::string::npos) << history.out;
}

// Where there is no class, edit and delete are refused as for a WHO that names none, and leave
// nothing behind: no lock file beside the file named, no data folder for the default one.
TEST_F(EntryTest, EditAndDeleteOfNoClassLeaveNothingBehind) {
    struct NoClassCase {
        std::vector<std::string> args;  // without -f: the default data file
        std::string err;
    };
    const NoClassCase cases[] = {
        {{"-f", "class.bin", "edit", "1", "Sub1=1"},
         "scoredex: there is no record 1: the table holds 0 records; nothing was changed\n"},
        {{"-f", "class.bin", "delete", "Ann"},
         "scoredex: no record is named 'Ann'\nscoredex: nothing was deleted\n"},
        {{"edit", "Ann", "--name=Bea"},
         "scoredex: no record is named 'Ann'; nothing was changed\n"},
        {{"delete", "1"},
         "scoredex: there is no record 1: the table holds 0 records\nscoredex: nothing was "
         "deleted\n"},
    };
    for (const NoClassCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Taken for its environment and directory only. The arguments are replaced whole, since
        // the -f class.bin that Options adds would hide the default data file from the last two
        // cases.
        testsupport::RunOptions options = Options({});
        options.args = c.args;
        const RunResult r = testsupport::RunProgram(SCOREDEX_BINARY, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        // The directory is the base of the home settings too, so one check covers the lock beside
        // the named file and the default data folder. The text after << is evaluated only on
        // failure, when there is at least one entry to take a path from.
        EXPECT_TRUE(fs::is_empty(root_)) << fs::begin(fs::directory_iterator(root_))->path();
    }
}

// The records that a change at the shell leaves as they were keep their bytes, as another
// program may have written them: a total that is not the sum of the marks, a name that fills its
// field with no terminator, bytes behind a name's terminator. History then words the change as
// what it was.
TEST_F(EntryTest, TheRecordsAChangeLeavesKeepTheirBytes) {
    // As many letters as the name field has bytes, which leaves no room for a terminator. The add
    // command would refuse such a name, so it has to be written directly.
    const Record kFull{std::string(kNameSize, 'L'), {1, 1, 1, 1, 1}};
    Bytes before = Encode({kAnn, kBen, kFull, kMary});
    before[5] = 'z';                  // behind "Ann" and its terminator
    // The total is a 16-bit number at offset 74 of the record, low byte first: 0x39 and 0x05 make
    // 0x0539, or 1337, whereas Ben's marks add up to 395. A change that worked totals out again
    // for every record would overwrite it.
    before[kRecordSize + 74] = 0x39;  // Ben's total 1337
    before[kRecordSize + 75] = 0x05;
    // Ann's first mark 90 -> 1, and her total with it; nothing else.
    Bytes ann_edited = before;
    RecordImage ann{};
    std::copy_n(before.begin(), kRecordSize, ann.begin());
    CStudent record = DecodeRecord(ann);
    record.marks[0] = 1;
    // 1 + 80 + 70 + 60 + 50 = 261 takes the place of 350. The edited record carries the right sum
    // while Ben's odd total stays.
    record.total = WrappingTotal(record.marks);
    ann = EncodeRecord(record);
    std::copy(ann.begin(), ann.end(), ann_edited.begin());

    struct KeptCase {
        std::vector<std::string> args;
        std::string input;
        Bytes after;
        std::string history;  // the change as history words it
    };
    // Deleting the last record must leave exactly the bytes before it. The import gives Ben the
    // marks he already has, so he counts as unchanged in spite of his odd total; he and the two
    // records the input does not name make the 3.
    const KeptCase cases[] = {
        {{"delete", "4"},
         "",
         Bytes(before.begin(), before.end() - static_cast<std::ptrdiff_t>(kRecordSize)),
         "deleted 4 Mary Ann O'Connor"},
        {{"edit", "Ann", "Sub1=1"}, "", ann_edited, "edited 1 Ann: Sub1 90 -> 1"},
        {{"import", "--update", "-"},
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5\nAnn,1,80,70,60,50\nBen,72,65,88,91,79\n",
         ann_edited,
         "updated 1 record, added 0, 3 unchanged"},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        fs::remove_all(root_ / "class.bin.versions");
        std::string error;
        ASSERT_TRUE(testsupport::WriteFile(File(), before, &error)) << error;
        testsupport::RunOptions options = Options(c.args);
        options.input = c.input;
        const RunResult r = testsupport::RunProgram(SCOREDEX_BINARY, options);
        ASSERT_EQ(r.status, 0) << r.err;
        // Rows() would not show the bytes behind a terminator, so the file is compared raw.
        EXPECT_EQ(ReadData(), c.after);
        const RunResult history = Run({"history"});
        EXPECT_NE(history.out.find(c.history), std::string::npos) << history.out;
    }
}

// Another copy's change between this one's load of the file and its lock: edit and delete match
// WHO, work out the records and word them from the file as their lock finds it, in one change
// that takes the lock once. strace stops the command at its open of the lock file, before its
// flock, until the other copy's change is made.
TEST_F(EntryTest, EditAndDeleteWorkOnTheFileAsTheirLockFindsIt) {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    if (::geteuid() != 0) GTEST_SKIP() << "strace's injection needs root here";
    const Record kChloe{"Chloe", {40, 50, 60, 70, 80}};
    const Record kChloe45{"Chloe", {45, 50, 60, 70, 80}};
    const Record kChloeToo{"Chloe", {1, 1, 1, 1, 1}};
    // The traced command gets the file by its full path, so its undo hint names that path and not
    // class.bin.
    const std::string undo = "; 'scoredex -f " + File().string() + " undo' takes this back\n";
    struct MeanwhileCase {
        std::vector<std::string> meanwhile;  // the other copy's change
        std::vector<std::string> args;       // the stopped command's
        int status;
        std::string out;
        std::string err;
        std::vector<Record> after;
    };
    // The traced command loads Ann, Ben and Chloe, then the other copy changes the file. After Ann
    // is deleted, Chloe is record 2, and the answer must say 2, not the 3 of the first load. In
    // the last case "1" likewise means Ben, who has moved up. A change from 40 to 42 meanwhile
    // must be worded as 42 -> 45, and a renamed or doubled Chloe must be refused as the file now
    // stands.
    const MeanwhileCase cases[] = {
        {{"delete", "Ann"},
         {"edit", "Chloe", "Sub1=45"},
         0,
         "edited 2 Chloe: Sub1 40 -> 45\n",
         "",
         {kBen, kChloe45}},
        {{"edit", "Chloe", "Sub1=42"},
         {"edit", "Chloe", "Sub1=45"},
         0,
         "edited 3 Chloe: Sub1 42 -> 45\n",
         "",
         {kAnn, kBen, kChloe45}},
        {{"edit", "Chloe", "Sub1=45"},
         {"edit", "Chloe", "Sub1=45"},
         0,
         "nothing to change: 3 Chloe holds that already\n",
         "",
         {kAnn, kBen, kChloe45}},
        {{"edit", "Chloe", "--name=Zoe"},
         {"edit", "Chloe", "Sub1=45"},
         1,
         "",
         "scoredex: no record is named 'Chloe'; nothing was changed\n",
         {kAnn, kBen, {"Zoe", kChloe.marks}}},
        {{"add", "Chloe", "1", "1", "1", "1", "1"},
         {"delete", "Chloe"},
         1,
         "",
         "scoredex: 2 records are named 'Chloe': 3 and 4; give the serial number of the one "
         "meant\nscoredex: nothing was deleted\n",
         {kAnn, kBen, kChloe, kChloeToo}},
        {{"delete", "Ann"},
         {"delete", "Chloe", "1"},
         0,
         "deleted 1 Ben, 2 Chloe; the table now holds 0 records" + undo,
         "",
         {}},
    };
    const fs::path log = root_ / "strace.log";
    for (const MeanwhileCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.meanwhile) + " before " +
                     testing::PrintToString(c.args));
        fs::remove_all(root_ / "class.bin.versions");
        // A log left by the previous case already holds the stop message and would end the wait
        // before this command has stopped.
        fs::remove(log);
        WriteData({kAnn, kBen, kChloe});
        testsupport::RunOptions traced = Options({});
        // The -P filter limits tracing to calls on the lock file, and the injected SIGSTOP comes
        // with the first openat of it. The path here has to be spelt as the command will open it,
        // which is why -f gets the full path as well.
        traced.args = {"-qq",
                       "-o",
                       log.string(),
                       "-P",
                       File().string() + ".lock",
                       "-e",
                       "trace=openat,flock",
                       "-e",
                       "inject=openat:signal=STOP:when=1",
                       "--",
                       SCOREDEX_BINARY,
                       "-f",
                       File().string()};
        traced.args.insert(traced.args.end(), c.args.begin(), c.args.end());
        // LeakSanitizer cannot work under ptrace.
        traced.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
        const auto stopped = testsupport::StartProgram("/usr/bin/strace", traced);
        // The other copy may start only once the stop is in the log; earlier, the traced command
        // might not have loaded the file yet. On failure the message waits for the program and
        // shows its error output.
        ASSERT_TRUE(WaitForText(log, "--- stopped by SIGSTOP ---")) << stopped->Wait().err;
        // This can run to its end because the stopped command has opened the lock file but does
        // not hold the lock yet.
        const RunResult other = Run(c.meanwhile);
        ASSERT_EQ(other.status, 0) << other.err;
        // A negative pid sends the signal to the whole process group, so it reaches the stopped
        // command and not only the strace process that was started.
        ASSERT_EQ(::kill(-stopped->pid(), SIGCONT), 0);
        const RunResult r = stopped->Wait();
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(Rows(), Rows(c.after));
        std::ifstream in(log);
        const std::string calls{std::istreambuf_iterator<char>(in), {}};
        std::size_t locks = 0;
        // Counts each LOCK_EX in the log. The ++at steps past the start of the last match, without
        // which the same one would be found forever.
        for (std::size_t at = 0; (at = calls.find("LOCK_EX", at)) != std::string::npos; ++at) {
            ++locks;
        }
        EXPECT_EQ(locks, 1U) << calls;
        // Its version, when it made a change, follows the other copy's.
        const bool changed = c.status == 0 && c.out.find("nothing") == std::string::npos;
        const RunResult history = Run({"history"});
        // The other copy's change is version 1 in every case, so version 2 exists exactly when the
        // traced command changed something. Refused and needless edits must not keep one.
        EXPECT_EQ(history.out.find("    2  ") != std::string::npos, changed) << history.out;
    }
}

}  // namespace
