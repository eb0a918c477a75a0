// The program driven by a script of lines on standard input, as from a shell pipeline.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/Student.h"
#include "tests/support/ClassHome.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

using testsupport::Encode;
using testsupport::Numbered;
using testsupport::Record;
using testsupport::RunningProgram;
using testsupport::RunResult;

constexpr std::chrono::seconds kRunTime{10};
constexpr std::chrono::seconds kCopiesTime{30};

class ScriptTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(home_.ok()) << home_.error(); }

    fs::path DataFile() const { return root_ / "data/scoredex/scoredex.bin"; }
    void WriteData(const std::vector<Record>& records) const {
        fs::create_directories(DataFile().parent_path());
        const Bytes bytes = Encode(records);
        std::ofstream out(DataFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    std::optional<Bytes> ReadData() const {
        if (!fs::exists(DataFile())) return std::nullopt;
        std::ifstream in(DataFile(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // Starts the program with `script` as its standard input; `file_size_limit` bounds the
    // files it may write.
    std::unique_ptr<RunningProgram> Start(const std::string& script,
                                          rlim_t file_size_limit = RLIM_INFINITY,
                                          std::chrono::milliseconds timeout = kRunTime) const {
        testsupport::RunOptions options;
        options.input = script;
        options.env = testsupport::ClassHome(root_);
        options.timeout = timeout;
        options.file_size_limit = file_size_limit;
        return testsupport::StartProgram(SCOREDEX_BINARY, options);
    }

    // The exit status of a started program, or -1 when it did not end in its time (it is then
    // killed); its standard error goes to `errors`.
    static int Wait(RunningProgram& program, std::string* errors = nullptr) {
        const RunResult result = program.Wait();
        if (errors != nullptr) *errors = result.err;
        return result.timed_out ? -1 : result.status;
    }

    // Runs the program with `script` as its standard input; returns its exit status, or -1 when
    // it did not end within ten seconds. Errors() then gives its standard error.
    int Run(const std::string& script) { return Wait(*Start(script), &errors_); }
    const std::string& Errors() const { return errors_; }

    std::string errors_;  // the last Run's standard error
    testsupport::TempDir home_{"scoredex-script"};
    const fs::path& root_ = home_.path();
};

struct ScriptCase {
    const char* what;
    std::string script;
    std::optional<std::vector<Record>> data;  // nullopt: no data file is made
};

TEST_F(ScriptTest, ScriptsOfLinesDriveEveryScreen) {
    const ScriptCase cases[] = {
        {"add two, edit, delete",
         "1\nAnn\n1\n2\n3\n4\n5\ny\nBob 6 7 8 9 10\nn\n"
         "2\n1\nAnna 10 10 10 10 10\nk\n"
         "1\nCy 1 1 1 1 1\nn\n"
         "4\n2\nk\n"
         "3\nk\n5\n",
         std::vector<Record>{{"Anna", {10, 10, 10, 10, 10}}, {"Cy", {1, 1, 1, 1, 1}}}},
        {"a bad mark is asked again", "1\nAnn\nabc\n5\n6\n7\n8\n9\nn\n5\n",
         std::vector<Record>{{"Ann", {5, 6, 7, 8, 9}}}},
        {"a key line longer than a read is dropped whole",
         "1\nAnn 1 2 3 4 5\ny" + std::string(10000, 'x') + "\nBen 1 1 1 1 1\nn\n5\n",
         std::vector<Record>{{"Ann", {1, 2, 3, 4, 5}}, {"Ben", {1, 1, 1, 1, 1}}}},
        {"a mark line that starts with a NUL is a bad mark",
         std::string("1\nAnn\n\0x\n5\n6\n7\n8\n9\nn\n5\n", 23),
         std::vector<Record>{{"Ann", {5, 6, 7, 8, 9}}}},
        {"end of input in the form stores nothing", "1\nAnn\n1\n2\n", std::nullopt},
        {"no input at all", "", std::nullopt},
        {"letters at the menu end it", "1\nAnn 1 2 3 4 5\nn\nquit\n1\nBob 1 1 1 1 1\nn\n",
         std::vector<Record>{{"Ann", {1, 2, 3, 4, 5}}}},
        {"a serial number that is no number does not end it",
         "1\nAnn 1 2 3 4 5\nn\n4\nfirst\nk\n4\n1\nk\n", std::vector<Record>{}},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(root_ / "data", ignored);
        EXPECT_EQ(Run(c.script), 0);
        if (c.data) {
            EXPECT_EQ(ReadData(), Encode(*c.data));
        } else {
            EXPECT_FALSE(ReadData().has_value());
        }
    }
}

struct KeyCase {
    const char* what;
    std::vector<Record> before;  // the data file at start; none is made when empty
    std::string script;
    std::vector<Record> after;  // the data file at the end
    int status = 0;             // the exit status
};

// Each key wait takes one whole line: its first byte is the key, and the rest of the line goes,
// while what the reads left of their own line stays for them.
TEST_F(ScriptTest, EveryKeyWaitTakesOneLine) {
    const Record ann{"Ann", {1, 2, 3, 4, 5}};
    const Record ben{"Ben", {2, 3, 4, 5, 6}};
    // A NUL byte within a key's line goes with the rest of the line.
    const std::string nul_in_the_line =
        std::string("1\nAnn 1 2 3 4 5\nn") + '\0' + "5\n1\nBen 2 3 4 5 6\nn\n5\n";
    const KeyCase cases[] = {
        {"a NUL byte within a key's line", {}, nul_in_the_line, {ann, ben}},
        {"CR LF line ends",
         {},
         "1\r\nAnn 1 2 3 4 5\r\ny\r\nBen 2 3 4 5 6\r\nn\r\n5\r\n",
         {ann, ben}},
        {"a blank after the last mark",
         {},
         "1\nAnn 1 2 3 4 5 \ny\nBen 2 3 4 5 6\nn\n5\n",
         {ann, ben}},
        {"a tab after the last mark",
         {},
         "1\nAnn 1 2 3 4 5\t\nyes\nBen 2 3 4 5 6\nn\n5\n",
         {ann, ben}},
        {"an empty line is Enter, which is no yes",
         {},
         "1\nAnn 1 2 3 4 5\n\n1\nBen 2 3 4 5 6\nn\n5\n",
         {ann, ben}},
        {"a form line at a full table is taken whole by the key wait", Numbered(100),
         "1\nX 4 1 70 60 50\n5\n", Numbered(100), 1},
        {"the last key's line without its line end", {}, "1\nAnn 1 2 3 4 5\nn", {ann}},
        {"what follows a serial number reaches the next menu",
         Numbered(3),
         "4\n1 4\nk\n1\nk\n5\n",
         {Numbered(3)[2]}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(root_ / "data", ignored);
        if (!c.before.empty()) WriteData(c.before);
        EXPECT_EQ(Run(c.script), c.status);
        EXPECT_EQ(ReadData(), Encode(c.after));
    }
}

}  // namespace

namespace {

// The records of a data file image, or nullopt when it is not a whole number of records.
std::optional<std::vector<CStudent>> Decoded(const Bytes& bytes) {
    if (bytes.size() % kRecordSize != 0) return std::nullopt;
    std::vector<CStudent> records;
    for (std::size_t at = 0; at < bytes.size(); at += kRecordSize) {
        RecordImage image{};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kRecordSize, image.begin());
        records.push_back(DecodeRecord(image));
    }
    return records;
}

struct ExitCase {
    const char* what;
    std::string script;
    bool data_directory_blocked;  // a regular file stands where the data directory goes
    int status;
    int error_lines;  // lines on standard error, each "scoredex: could not save ..."
};

struct RestCase {
    const char* what;
    std::string script;
    std::string rest;  // what the program leaves for the next one
};

// A script's input may go on to another program: the program takes its lines and no byte more,
// from a pipe (read byte by byte) and from a file (read in blocks, the offset put back at the
// end) alike.
TEST_F(ScriptTest, NothingPastTheLastLineIsTaken) {
    const RestCase cases[] = {
        {"the selection that ends it", "05\nrest\n", "rest\n"},
        {"a key's line, taken whole", "3\nk and more\n5\nrest\n", "rest\n"},
        {"a record, its answer and the end", "1\nAnn 1 2 3 4 5\nn\n5 6\nrest\n", "rest\n"},
        {"the last line without its end", "5", ""},
        {"more than a block",
         "1\n" + std::string(5000, 'z') + " 1 2 3 4 5\nn\n5\n" + std::string(5000, 'r') + "\n",
         std::string(5000, 'r') + "\n"},
    };
    const fs::path script = root_ / "script";
    for (const RestCase& c : cases) {
        for (const bool from_file : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (from_file ? ", from a file" : ", from a pipe"));
            std::ofstream(script, std::ios::binary | std::ios::trunc) << c.script;
            testsupport::RunOptions options;
            options.args = {
                "-c", from_file ? "{ \"$0\" >/dev/null; cat; } < \"$1\"" : "\"$0\" >/dev/null; cat",
                SCOREDEX_BINARY, script.string()};
            options.input = from_file ? "" : c.script;
            options.env = testsupport::ClassHome(root_);
            const RunResult result = testsupport::RunProgram("/bin/sh", options);
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, c.rest);
            fs::remove_all(root_ / "data");
        }
    }
}

struct ReadCountCase {
    const char* what;
    bool from_file;
    std::size_t most_reads;  // of standard input
    std::size_t most_bytes;  // in one of them
};

// A script in a file is read in blocks; one in a pipe a byte at a time, so that nothing meant
// for the next program is taken.
TEST_F(ScriptTest, AFileIsReadInBlocksAPipeByteByByte) {
    std::string script = "1\n";
    for (int i = 0; i < 100; ++i) {
        script += "Name" + std::to_string(i % 10) + " 1 2 3 4 5\n" + (i < 99 ? "y\n" : "n\n");
    }
    script += "5\n";
    const ReadCountCase cases[] = {
        {"from a file", true, 10, 4096},
        {"from a pipe", false, script.size() + 1, 1},
    };
    const fs::path file = root_ / "script";
    std::ofstream(file, std::ios::binary) << script;
    const std::string log = (root_ / "strace.log").string();
    for (const ReadCountCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::RunOptions options;
        options.args = {"-c",
                        std::string("exec strace -qq -o \"$1\" -e trace=read -- \"$0\"") +
                            (c.from_file ? " < \"$2\"" : ""),
                        SCOREDEX_BINARY, log, file.string()};
        options.input = c.from_file ? "" : script;
        options.env = testsupport::ClassHome(root_);
        options.env.push_back({"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"});
        const RunResult result = testsupport::RunProgram("/bin/sh", options);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadData()->size(), 100 * kRecordSize);
        std::ifstream in(log);
        std::size_t reads = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("read(0, ", 0) != 0) continue;
            ++reads;
            const std::size_t size = std::stoul(line.substr(line.rfind(", ") + 2));
            EXPECT_LE(size, c.most_bytes) << line;
        }
        EXPECT_GE(reads, 1U);
        EXPECT_LE(reads, c.most_reads);
        fs::remove_all(root_ / "data");
    }
}

// A key's line that begins with a NUL byte is one key, taken whole like any other.
TEST_F(ScriptTest, AKeysLineThatBeginsWithNulIsOneKey) {
    const RunResult result = [&] {
        testsupport::RunOptions options;
        options.input = std::string("3\n") + '\0' + " 3\nk\n5\n";
        options.env = testsupport::ClassHome(root_);
        return testsupport::RunProgram(SCOREDEX_BINARY, options);
    }();
    EXPECT_EQ(result.status, 0) << result.err;
    std::size_t lists = 0;
    for (std::size_t at = 0; (at = result.out.find("Press any key", at)) != std::string::npos;
         ++at) {
        ++lists;
    }
    EXPECT_EQ(lists, 1U) << "the rest of the key's line was read as a selection";
}

// With no terminal the screens are 80 columns wide: the reason a save failed, below its
// message at column 10, is cut to the 71 columns up to the screen's edge.
TEST_F(ScriptTest, AScriptsScreenIs80ColumnsWide) {
    const fs::path data_home = root_ / std::string(60, 'd');
    fs::create_directories(data_home);
    { std::ofstream(data_home / "scoredex") << "in the way"; }
    testsupport::RunOptions options;
    options.input = "1\nAnn 1 2 3 4 5\nn\n5\n";
    options.env = testsupport::ClassHome(root_, data_home);
    const RunResult result = testsupport::RunProgram(SCOREDEX_BINARY, options);
    EXPECT_EQ(result.status, 1) << result.err;
    const std::string said = "Could not save the data file. Press any key to return to Main Menu";
    const std::size_t message = result.out.find(said + "\r\n\x1b[9C");
    ASSERT_NE(message, std::string::npos) << testing::PrintToString(result.out);
    const std::size_t from = message + said.size() + 6;
    const std::string reason = result.out.substr(from, result.out.find('\x1b', from) - from);
    EXPECT_EQ(reason.size(), 71U) << reason;
    EXPECT_NE(reason.find(data_home.string().substr(0, 40)), std::string::npos) << reason;
}

TEST_F(ScriptTest, FailedSavesAreSaidOnStandardErrorAndInTheExitStatus) {
    const ExitCase cases[] = {
        {"a run without failures", "1\nAnn 1 2 3 4 5\nn\n3\nk\n5\n", false, 0, 0},
        {"a failed add", "1\nAnn 1 2 3 4 5\nk\n5\n", true, 1, 1},
        {"two failed adds", "1\nAnn 1 2 3 4 5\nk\n1\nBen 1 2 3 4 5\nk\n5\n", true, 1, 2},
        {"a failed add at the end of input", "1\nAnn 1 2 3 4 5\n", true, 1, 1},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(root_ / "data", ignored);
        if (c.data_directory_blocked) {
            fs::create_directories(root_ / "data");
            { std::ofstream(root_ / "data/scoredex") << "in the way"; }
        }
        EXPECT_EQ(Run(c.script), c.status);
        const std::string errors = Errors();
        std::string expected;
        for (int i = 0; i < c.error_lines; ++i) {
            expected += "scoredex: could not save " + DataFile().string() + ": open " +
                        DataFile().string() + ".lock: Not a directory\n";
        }
        EXPECT_EQ(errors, expected);
    }
}

// An add that the full table refuses is a change not made, as a failed save is: a script learns
// of it from standard error and the exit status.
TEST_F(ScriptTest, AnAddAtAFullTableIsAFailedChange) {
    WriteData(Numbered(100));
    EXPECT_EQ(Run("1\nk\n5\n"), 1);
    EXPECT_EQ(Errors(), "scoredex: could not add a record to " + DataFile().string() +
                            ": the table is full (100 records)\n");
    EXPECT_EQ(ReadData(), Encode(Numbered(100)));
}

TEST_F(ScriptTest, CopiesAddingTogetherKeepEveryRecord) {
    constexpr int kCopies = 4;
    constexpr int kEach = 20;
    std::vector<std::unique_ptr<RunningProgram>> copies;
    std::set<std::string> expected;
    for (int copy = 0; copy < kCopies; ++copy) {
        std::string script = "1\n";
        for (int i = 1; i <= kEach; ++i) {
            const std::string name = "C" + std::to_string(copy) + "R" + std::to_string(i);
            expected.insert(name);
            script += name + " 1 2 3 4 5\n" + (i < kEach ? "y\n" : "n\n");
        }
        script += "5\n";
        copies.push_back(Start(script, RLIM_INFINITY, kCopiesTime));
    }
    for (const std::unique_ptr<RunningProgram>& copy : copies) {
        std::string errors;
        EXPECT_EQ(Wait(*copy, &errors), 0);
        EXPECT_EQ(errors, "");
    }

    const std::optional<Bytes> bytes = ReadData();
    ASSERT_TRUE(bytes.has_value());
    const std::optional<std::vector<CStudent>> records = Decoded(*bytes);
    ASSERT_TRUE(records.has_value()) << bytes->size() << " bytes";
    std::multiset<std::string> names;
    for (const CStudent& record : *records) names.emplace(NameOf(record));
    EXPECT_EQ(names, std::multiset<std::string>(expected.begin(), expected.end()));
}

TEST_F(ScriptTest, CopyWhoseSavesFailNeverSpoilsTheFile) {
    const std::vector<Record> start = {
        {"Pupil1", {1, 1, 1, 1, 1}}, {"Pupil2", {2, 2, 2, 2, 2}}, {"Pupil3", {3, 3, 3, 3, 3}}};
    fs::create_directories(DataFile().parent_path());
    {
        const Bytes bytes = Encode(start);
        std::ofstream(DataFile(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    constexpr int kEdits = 30;
    std::string good;
    std::string failing;
    for (int i = 1; i <= kEdits; ++i) {
        good += "2\n1\nGood" + std::to_string(i) + " 1 1 1 1 1\nk\n";
        failing += "2\n2\nBad" + std::to_string(i) + " 2 2 2 2 2\nk\n";
    }
    good += "5\n";
    failing += "5\n";
    // As on a full disk: every write of the failing copy's saves fails.
    const std::unique_ptr<RunningProgram> failing_copy = Start(failing, 0, kCopiesTime);
    const std::unique_ptr<RunningProgram> good_copy = Start(good, RLIM_INFINITY, kCopiesTime);

    // Whatever moment the file is read at, it holds three whole records: record 1 as the good
    // copy last saved it, records 2 and 3 as they were.
    const auto whole = [&](const Bytes& bytes) {
        const std::optional<std::vector<CStudent>> records = Decoded(bytes);
        if (!records || records->size() != 3) return false;
        const std::string first(NameOf((*records)[0]));
        return (first == "Pupil1" || first.starts_with("Good")) &&
               NameOf((*records)[1]) == "Pupil2" && NameOf((*records)[2]) == "Pupil3";
    };
    const auto deadline = std::chrono::steady_clock::now() + kCopiesTime;
    int reads = 0;
    int spoiled = 0;
    while ((good_copy->Running() || failing_copy->Running()) &&
           std::chrono::steady_clock::now() < deadline) {
        const std::optional<Bytes> bytes = ReadData();
        ++reads;
        if (!bytes || !whole(*bytes)) ++spoiled;
    }
    std::string good_errors;
    EXPECT_EQ(Wait(*good_copy, &good_errors), 0);
    EXPECT_EQ(Wait(*failing_copy), 1);
    EXPECT_EQ(spoiled, 0) << "of " << reads << " reads";
    const std::optional<Bytes> last = ReadData();
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(whole(*last));
    EXPECT_EQ(NameOf(Decoded(*last)->at(0)), "Good" + std::to_string(kEdits));
    EXPECT_EQ(good_errors, "");
}

}  // namespace
