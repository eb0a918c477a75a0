// The command line run as a script runs it: exit status, standard output and standard error,
// and what the data file holds afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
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

constexpr std::string_view kHeader = "SNo,Name,Sub1,Sub2,Sub3,Sub4,Sub5,Total\r\n";

// One record's bytes with the total given, not worked out, and `name` copied as it is.
Bytes RawRecord(std::string_view name, const Marks& marks, int16_t total) {
    CStudent student{};
    std::copy_n(name.begin(), std::min(name.size(), kNameSize), student.name.begin());
    student.marks = marks;
    student.total = total;
    const RecordImage image = EncodeRecord(student);
    return {image.begin(), image.end()};
}

Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Runs `command` through the shell in the test's directory, with "$0" the program, so that
// its redirections are the shell's own.
RunResult RunInShell(const fs::path& directory, const std::string& command) {
    testsupport::RunOptions options;
    options.args = {"-c", command, SCOREDEX_BINARY};
    options.directory = directory;
    // Under a tracer the leak check cannot run.
    options.env = {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};
    return testsupport::RunProgram("/bin/sh", options);
}

// Starts the program in `directory` with `args`, its standard input and output on `in` and
// `out` where they are not -1 (the test's own otherwise), standard error on /dev/null: its pid,
// or -1.
pid_t Spawn(const fs::path& directory, const std::vector<std::string>& args, int in, int out) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    bool ok =
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str()) == 0 &&
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
    if (in >= 0) ok = ok && posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO) == 0;
    if (out >= 0) ok = ok && posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO) == 0;
    std::vector<std::string> strings = {SCOREDEX_BINARY};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (std::string& arg : strings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (ok && ::posix_spawn(&pid, SCOREDEX_BINARY, &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The state letter of a process in /proc: R, S (asleep), Z (ended, not yet reaped), ...
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()) << dir_.error(); }

    // Runs the program in the test's directory, with a data directory of its own; files bigger
    // than `file_size_limit` fail to be written.
    RunResult Run(const std::vector<std::string>& args, const std::string& input = {},
                  rlim_t file_size_limit = RLIM_INFINITY) const {
        testsupport::RunOptions options;
        options.args = args;
        options.input = input;
        options.file_size_limit = file_size_limit;
        options.env = testsupport::ClassHome(root_);
        options.directory = root_;
        RunResult result = testsupport::RunProgram(SCOREDEX_BINARY, options);
        EXPECT_FALSE(result.timed_out) << "stderr: " << result.err;
        return result;
    }

    // Runs the program as the user `uid` with the primary group `gid` and the group `member_of`
    // besides, as setpriv makes it.
    RunResult RunAs(uid_t uid, gid_t gid, gid_t member_of,
                    const std::vector<std::string>& args) const {
        testsupport::RunOptions options;
        options.args = args;
        options.env = testsupport::ClassHome(root_);
        options.directory = root_;
        return testsupport::RunAsUser({uid, gid, {member_of}}, SCOREDEX_BINARY, options);
    }

    fs::path DefaultDataFile() const { return root_ / "data" / "scoredex" / "scoredex.bin"; }

    void Write(const fs::path& path, std::string_view bytes) const {
        std::ofstream(root_ / path, std::ios::binary | std::ios::trunc) << bytes;
    }
    void Write(const fs::path& path, const Bytes& bytes) const {
        Write(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    std::string Read(const fs::path& path) const {
        std::ifstream in(root_ / path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    Bytes ReadBytes(const fs::path& path) const {
        const std::string text = Read(path);
        return {text.begin(), text.end()};
    }

    testsupport::TempDir dir_{"scoredex-cli"};
    const fs::path& root_ = dir_.path();
};

struct LineCase {
    std::vector<std::string> args;
    int status;
    std::string_view out;  // how standard output starts; "" means it stays empty
    std::string_view err;  // the same for standard error
};

TEST_F(CliTest, CommandLinesGiveTheirStatusAndOutput) {
    Write("good.csv", std::string_view("Name,Sub1,Sub2,Sub3,Sub4,Sub5\nAnn,1,2,3,4,5\n"));
    Write("empty.bin", std::string_view());  // a data file of no records
    Write("header.csv", std::string_view("Name,Sub1,Sub2,Sub3,Sub4,Sub5\n"));  // and no rows
    fs::create_symlink("loop", root_ / "loop");
    const std::string usage_end = "\nUsage: scoredex [-f PATH] [COMMAND [ARGS]]\n";
    const std::string unknown = "scoredex: unknown option '--bogus'" + usage_end;
    const std::string unknown_short = "scoredex: unknown option '-q'" + usage_end;
    const std::string version = std::string("scoredex ") + SCOREDEX_VERSION + "\n";
    const std::string no_default =
        "scoredex: " + DefaultDataFile().string() + ": no such data file\n";
    const std::string no_folder = "scoredex: marks/7b.bin: the folder marks does not exist\n";
    const LineCase cases[] = {
        {{"--help"}, 0, "Usage: scoredex [OPTION]... [COMMAND [ARGS]]\n", ""},
        {{"-h"}, 0, "Usage: scoredex [OPTION]...", ""},
        {{"--version"}, 0, version, ""},
        {{"-V"}, 0, version, ""},
        {{"-f", "x.bin", "-V"}, 0, version, ""},
        {{"--bogus"}, 2, "", unknown},
        {{"-q", "export"}, 2, "", unknown_short},
        {{"-f"}, 2, "", "scoredex: option '-f' needs an argument\n"},
        {{"--file"}, 2, "", "scoredex: option '--file' needs an argument\n"},
        {{"--help=x"}, 2, "", "scoredex: option '--help' takes no argument\n"},
        {{"frob"}, 2, "", "scoredex: unknown command 'frob'\n"},
        {{"export", "extra"}, 2, "", "scoredex: export takes no arguments; 'extra' is one\n"},
        {{"export", "-o"}, 2, "", "scoredex: option '-o' needs an argument\n"},
        {{"export", "--sort=name"}, 2, "", "scoredex: unknown option '--sort'\n"},
        {{"export", "--bogus", "extra"}, 2, "", unknown},  // the first fault is the one said
        {{"export", "-o", ""}, 2, "", "scoredex: the output path is empty\n"},
        {{"import"}, 2, "", "scoredex: import needs a FILE to read (- for standard input)\n"},
        {{"import", "a.csv", "b.csv"}, 2, "", "scoredex: import takes one FILE; 'b.csv' is"},
        {{"report", "--sort=age"}, 2, "", "scoredex: unknown sort order 'age'"},
        {{"report", "x"}, 2, "", "scoredex: report takes no arguments; 'x' is one\n"},
        {{"-f", "", "export"}, 2, "", "scoredex: the data file path is empty\n"},
        {{"-f", std::string(1024, 'a'), "export"},
         2,
         "",
         "scoredex: the data file path is longer than 1023 bytes\n"},
        {{"export"}, 1, "", no_default},
        {{"report", "--sort=serial"}, 1, "", no_default},
        {{"report", "--sort=total"}, 1, "", no_default},
        {{"-f", "class7c.bin", "report"}, 1, "", "scoredex: class7c.bin: no such data file\n"},
        {{"-f", "marks/7b.bin", "export"}, 1, "", no_folder},
        {{"-f", "marks/7b.bin", "import", "good.csv"}, 1, "", no_folder},
        {{"-f", "empty.bin", "import", "header.csv"},
         0,
         "",
         "scoredex: imported 0 records; the table now holds 0\n"},
        {{"import", "-"}, 1, "", "scoredex: standard input:1: the file is empty;"},
        {{"import", "missing.csv"},
         1,
         "",
         "scoredex: open missing.csv: No such file or directory\n"},
        {{"-f", ".", "export"}, 1, "", "scoredex: cannot read the data file: "},
        {{"report", "-f", "."}, 1, "", "scoredex: cannot read the data file: "},
        {{"import", "-f", ".", "good.csv"}, 1, "", "scoredex: cannot read the data file: "},
        {{"-f", "empty.bin", "export", "-o", "."}, 1, "", "scoredex: open .: Is a directory\n"},
        {{"-f", "empty.bin", "export", "-o", "1"}, 0, "", ""},  // a file named 1, not descriptor 1
        {{"-f", "empty.bin", "export", "-o", "/dev/fd/"},
         1,
         "",
         "scoredex: open /dev/fd/: Is a directory\n"},
        {{"-f", "empty.bin", "export", "-o", "/dev/full"},
         1,
         "",
         "scoredex: write /dev/full: No space left on device\n"},
        {{"-f", "empty.bin", "export", "-o", "loop"},
         1,
         "",
         "scoredex: readlink loop: Too many levels of symbolic links\n"},
        {{"-f", "empty.bin", "export", "-o", "nodir/x.csv"},
         1,
         "",
         "scoredex: create nodir/x.csv.tmp: No such file or directory\n"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args).substr(0, 120));
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
        }
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(root_ / "data")) << "no command here may make a data file";
    EXPECT_FALSE(fs::exists(root_ / "marks"));
    EXPECT_FALSE(fs::exists(root_ / "x.bin"));
}

TEST_F(CliTest, ExportWritesTheNamesAsTheListShowsThem) {
    const Bytes data = Concat({
        RawRecord("Ann", {90, 80, 70, 60, 50}, 350),
        RawRecord("Jos\x82 M\x81ller", {1, 2, 3, 4, 5}, 15),  // code page 437
        RawRecord("=HYPERLINK(\"x\")", {0, 0, 0, 0, 0}, 0),
        RawRecord("Smith, \"JJ\"", {5, 5, 5, 5, 5}, 25),
        RawRecord("-Neg", {-1, -32768, 0, 5, 7}, -32757), RawRecord("@home", {1, 1, 1, 1, 1}, 5),
        RawRecord("Tot", {1, 2, 3, 4, 5}, 99),  // a total that is not the sum stays
        RawRecord(std::string_view("A\x01"
                                   "B\x7F\xFF\0tail",
                                   10),
                  {0, 0, 0, 0, 1}, 1),
        RawRecord("Line\r\nBreak", {0, 0, 0, 0, 0}, 0),
        RawRecord(std::string(64, 'X'), {2, 2, 2, 2, 2}, 10),  // no terminator
        RawRecord("\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D", {3, 3, 3, 3, 3}, 15),
        RawRecord("", {4, 4, 4, 4, 4}, 20),  // a record saved with no name
    });
    Write("class.bin", data);
    const std::string expected = std::string(kHeader) +
                                 "1,Ann,90,80,70,60,50,350\r\n"
                                 "2,Jos\xC3\xA9 M\xC3\xBCller,1,2,3,4,5,15\r\n"
                                 "3,\"'=HYPERLINK(\"\"x\"\")\",0,0,0,0,0,0\r\n"
                                 "4,\"Smith, \"\"JJ\"\"\",5,5,5,5,5,25\r\n"
                                 "5,'-Neg,-1,-32768,0,5,7,-32757\r\n"
                                 "6,'@home,1,1,1,1,1,5\r\n"
                                 "7,Tot,1,2,3,4,5,99\r\n"
                                 "8,A?B?\xC2\xA0,0,0,0,0,1,1\r\n"
                                 "9,Line??Break,0,0,0,0,0,0\r\n"
                                 "10," +
                                 std::string(64, 'X') +
                                 ",2,2,2,2,2,10\r\n"
                                 "11,\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D,3,3,3,3,3,15\r\n"
                                 "12,,4,4,4,4,4,20\r\n";

    const RunResult to_stdout = Run({"-f", "class.bin", "export"});
    EXPECT_EQ(to_stdout.status, 0);
    EXPECT_EQ(to_stdout.out, expected);
    EXPECT_EQ(to_stdout.err, "");

    // Longer than the CSV: written over in place, its end would be left.
    Write("out.csv", std::string(4000, 'x'));
    const RunResult to_file = Run({"export", "-f", "class.bin", "--output=out.csv"});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(to_file.err, "");
    EXPECT_EQ(Read("out.csv"), expected);
    EXPECT_FALSE(fs::exists(root_ / "out.csv.tmp"));
    EXPECT_EQ(ReadBytes("class.bin"), data);

    // A standard output that takes nothing (a full disk) fails the export, and says so.
    testsupport::RunOptions full;
    full.args = {"-c", std::string("exec \"$0\" -f class.bin export >/dev/full"), SCOREDEX_BINARY};
    full.directory = root_;
    const RunResult refused = testsupport::RunProgram("/bin/sh", full);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "scoredex: write standard output: No space left on device\n");
    const RunResult report = RunInShell(root_, R"(exec "$0" -f class.bin report >/dev/full)");
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.err, "scoredex: write standard output: No space left on device\n");
}

struct OutputCase {
    std::string command;  // run through the shell, "$0" the program, in the test's directory
    std::string file;     // where the CSV lands
    std::string before;   // what that file held before
};

TEST_F(CliTest, ExportToADescriptorNameWritesToThatDescriptor) {
    const std::vector<Record> records = {{"Ann", {1, 2, 3, 4, 5}}};
    Write("class.bin", Encode(records));
    const std::string csv = std::string(kHeader) + "1,Ann,1,2,3,4,5,15\r\n";
    // >> appends only when the descriptor the shell opened is written, not the path opened anew
    // or a new file renamed over it.
    const OutputCase cases[] = {
        {R"(exec "$0" -f class.bin export -o - >> all.csv)", "all.csv", "old row\r\n"},
        {R"(exec "$0" -f class.bin export -o /dev/stdout >> all.csv)", "all.csv", "old row\r\n"},
        {R"(exec "$0" -f class.bin export -o /dev/fd/1 >> all.csv)", "all.csv", "old row\r\n"},
        {R"(exec "$0" -f class.bin export --output=/dev/fd/9 9>> all.csv)", "all.csv", "old\r\n"},
        {R"(exec "$0" -f class.bin export -o /dev/stderr 2>> all.csv)", "all.csv", "old\r\n"},
        {R"(exec "$0" -f class.bin export -o /dev/fd/../fd/1 >> all.csv)", "all.csv", "a\r\n"},
        {R"(ln -s /dev/stdout out.csv; exec "$0" -f class.bin export -o out.csv >> all.csv)",
         "all.csv", "x\r\n"},
        // A relative link, one letter long, to a link to a descriptor.
        {R"(ln -s /dev/stdout o; ln -s o to.csv; exec "$0" -f class.bin export -o to.csv >> all.csv)",
         "all.csv", "y\r\n"},
        {R"("$0" -f class.bin export -o /dev/stdout | cat > piped.csv)", "piped.csv", ""},
        // The kernel's other names of this process's own descriptors.
        {R"(exec "$0" -f class.bin export -o /proc/thread-self/fd/1 >> all.csv)", "all.csv",
         "t\r\n"},
        {R"(exec "$0" -f class.bin export -o /proc/$$/fd/1 >> all.csv)", "all.csv", "p\r\n"},
        {R"(exec "$0" -f class.bin export -o /proc/thread-self/fd/1 | cat > piped.csv)",
         "piped.csv", ""},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.command);
        fs::remove(root_ / "out.csv");
        Write(c.file, c.before);
        const RunResult r = RunInShell(root_, c.command);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Read(c.file), c.before + csv);
        EXPECT_FALSE(fs::exists(root_ / (c.file + ".tmp")));
    }
    // A pipe, as the test reads standard output.
    EXPECT_EQ(Run({"-f", "class.bin", "export", "-o", "/dev/stdout"}).out, csv);
    EXPECT_EQ(Run({"-f", "class.bin", "export", "-o", "/proc/self/fd/1"}).out, csv);
    EXPECT_EQ(Run({"-f", "class.bin", "export", "-o", "/proc/thread-self/fd/1"}).out, csv);
    EXPECT_EQ(RunInShell(root_, R"(exec "$0" -f class.bin export -o /proc/$$/fd/1)").out, csv);

    const RunResult closed =
        RunInShell(root_, R"(exec 7>&-; exec "$0" -f class.bin export -o /dev/fd/7)");
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "scoredex: fstat /dev/fd/7: Bad file descriptor\n");
}

TEST_F(CliTest, ExportAndReportNeverWriteOverTheDataFile) {
    const Bytes data = Encode({{"Ann", {1, 2, 3, 4, 5}}, {"Ben", {6, 7, 8, 9, 10}}});
    fs::create_directory(root_ / "sub");
    fs::create_symlink("class.bin", root_ / "link.bin");
    fs::create_symlink("../link.bin", root_ / "sub" / "link2.bin");
    const std::string refused =
        ": that is the data file class.bin; writing there would destroy "
        "its records\n";
    const std::string in_shell = R"(exec "$0" -f class.bin export )";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {in_shell + "-o class.bin", "class.bin"},
        {in_shell + "-o ./class.bin", "./class.bin"},
        {in_shell + "-o sub/../class.bin", "sub/../class.bin"},
        {in_shell + "-o link.bin", "link.bin"},
        {in_shell + "-o sub/link2.bin", "sub/link2.bin"},
        {"ln class.bin hard.bin; " + in_shell + "-o hard.bin", "hard.bin"},
        {in_shell + "-o \"$PWD/class.bin\"", (root_ / "class.bin").string()},
        {in_shell + "-o /dev/stdout >> class.bin", "/dev/stdout"},
        {in_shell + "-o - >> class.bin", "standard output"},
        {in_shell + ">> class.bin", "standard output"},
        // The report goes out by the same rules.
        {R"(exec "$0" -f class.bin report -o link.bin)", "link.bin"},
        {R"(exec "$0" -f class.bin report --format=html >> class.bin)", "standard output"},
    };
    for (const auto& [command, shown] : cases) {
        SCOPED_TRACE(command);
        Write("class.bin", data);
        const RunResult r = RunInShell(root_, command);
        EXPECT_EQ(r.status, 1);
        std::string expected = "scoredex: ";
        expected += shown;
        expected += refused;
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(ReadBytes("class.bin"), data);
        EXPECT_FALSE(fs::exists(root_ / "class.bin.tmp"));
        EXPECT_TRUE(fs::is_symlink(root_ / "link.bin"));
    }
}

TEST_F(CliTest, ExportToAFifoOrDeviceWritesInPlace) {
    Write("class.bin", Encode({{"Ann", {1, 2, 3, 4, 5}}}));
    const std::string csv = std::string(kHeader) + "1,Ann,1,2,3,4,5,15\r\n";
    const fs::path fifo = root_ / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Nobody reads: an error at once, never a wait.
    const RunResult unread = Run({"-f", "class.bin", "export", "-o", "out.fifo"});
    EXPECT_EQ(unread.status, 1);
    EXPECT_EQ(unread.err, "scoredex: open out.fifo: no program is reading from this FIFO\n");

    // A reader that is there first gets the bytes, and the FIFO stays one.
    const UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid()) << std::strerror(errno);
    const RunResult read = Run({"-f", "class.bin", "export", "-o", "out.fifo"});
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.err, "");
    std::string got(4096, '\0');
    const ssize_t n = ::read(reader.get(), got.data(), got.size());
    ASSERT_GE(n, 0) << std::strerror(errno);
    got.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(got, csv);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists(root_ / "out.fifo.tmp"));

    // A device: written, and left the device it was.
    const RunResult device = Run({"-f", "class.bin", "export", "-o", "/dev/null"});
    EXPECT_EQ(device.status, 0);
    EXPECT_EQ(device.err, "");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(fs::exists("/dev/null.tmp"));
}

// A device or FIFO is written in place, but reached only as a save would reach it: another
// user's link in a sticky, world-writable folder is not followed, whatever the kernel's
// fs.protected_symlinks says here.
TEST_F(CliTest, ExportFollowsNoLinkPlantedInAStickyFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
    Write("class.bin", Encode({{"Ann", {1, 2, 3, 4, 5}}}));
    const fs::path shared = root_ / "shared";
    ASSERT_TRUE(fs::create_directory(shared));
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path fifo = root_ / "victim.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid()) << std::strerror(errno);
    const fs::path link = shared / "out.csv";
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
    constexpr uid_t kOtherUser = 4321;
    ASSERT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);

    const RunResult r = Run({"-f", "class.bin", "export", "-o", "shared/out.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "scoredex: follow shared/out.csv: a symlink in a sticky, world-writable folder that "
              "belongs neither to you nor to the folder's owner\n");
    // No writer came: the end of the FIFO at once, with nothing in it.
    std::array<char, 64> got{};
    EXPECT_EQ(::read(reader.get(), got.data(), got.size()), 0) << "the FIFO got bytes";
}

// In a sticky, world-writable folder another user's FIFO or file is not written, nor replaced,
// unless it is the folder owner's: the rule the kernel keeps with fs.protected_fifos and
// fs.protected_regular for a shell's >, whatever those settings say here, and for root too.
TEST_F(CliTest, ExportWritesNoFileOfAnotherUserInAStickyFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
    constexpr uid_t kOtherUser = 4321;
    Write("class.bin", Encode({{"Ann", {1, 2, 3, 4, 5}}}));
    const std::string csv = std::string(kHeader) + "1,Ann,1,2,3,4,5,15\r\n";
    enum class Kind : std::uint8_t { kFile, kFifo, kFifoUnread };
    struct StickyCase {
        const char* what;
        const char* command;  // export or report
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t file_owner;
        Kind kind;
        bool written;
    };
    const StickyCase cases[] = {
        {"another user's file", "export", 01777, 0, kOtherUser, Kind::kFile, false},
        {"another user's file, for a report", "report", 01777, 0, kOtherUser, Kind::kFile, false},
        {"another user's FIFO, read", "export", 01777, 0, kOtherUser, Kind::kFifo, false},
        {"another user's FIFO, unread", "export", 01777, 0, kOtherUser, Kind::kFifoUnread, false},
        {"the folder owner's file", "export", 01777, kOtherUser, kOtherUser, Kind::kFile, true},
        {"the folder owner's FIFO", "export", 01777, kOtherUser, kOtherUser, Kind::kFifo, true},
        {"one's own file", "export", 01777, kOtherUser, 0, Kind::kFile, true},
        {"another user's file in a folder that is not sticky", "export", 0777, 0, kOtherUser,
         Kind::kFile, true},
    };
    const fs::path shared = root_ / "shared";
    const fs::path out = shared / "7b.csv";
    for (const StickyCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(shared);
        ASSERT_TRUE(fs::create_directory(shared));
        ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
        UniqueFd reader;
        if (c.kind == Kind::kFile) {
            Write(out.lexically_relative(root_), std::string_view("theirs\n"));
        } else {
            ASSERT_EQ(::mkfifo(out.c_str(), 0666), 0);
            if (c.kind == Kind::kFifo) {
                reader = UniqueFd(::open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
                ASSERT_TRUE(reader.valid()) << std::strerror(errno);
            }
        }
        ASSERT_EQ(::lchown(out.c_str(), c.file_owner, c.file_owner), 0);

        const RunResult r = Run({"-f", "class.bin", c.command, "-o", "shared/7b.csv"});
        std::string got;
        if (reader.valid()) {
            got.resize(4096);
            const ssize_t n = ::read(reader.get(), got.data(), got.size());
            got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        } else if (c.kind == Kind::kFile) {
            got = Read(out.lexically_relative(root_));
        }
        if (c.written) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_NE(got, "theirs\n");
            EXPECT_FALSE(got.empty());
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("scoredex: open shared/7b.csv: ") +
                             (c.kind == Kind::kFile ? "a file" : "a FIFO") +
                             " in a sticky, world-writable folder that belongs neither to you "
                             "nor to the folder's owner\n");
        EXPECT_EQ(got, c.kind == Kind::kFile ? "theirs\n" : "");
        EXPECT_FALSE(fs::exists(root_ / "shared/7b.csv.tmp"));
    }
}

// A new output file is made as a shell's > makes one, 0666 less the umask; a file replaced keeps
// its mode; the data file and its versions stay private whatever the umask.
TEST_F(CliTest, NewOutputFilesTakeTheUmaskAndTheDataFileStaysPrivate) {
    Write("class.bin", Encode({{"Ann", {1, 2, 3, 4, 5}}}));
    struct ModeCase {
        std::string command;  // run through the shell, "$0" the program
        std::string file;
        mode_t mode;
    };
    const ModeCase cases[] = {
        {R"(umask 022; exec "$0" -f class.bin export -o new.csv)", "new.csv", 0644},
        {R"(umask 077; exec "$0" -f class.bin export -o new.csv)", "new.csv", 0600},
        {R"(umask 002; exec "$0" -f class.bin report -o new.txt)", "new.txt", 0664},
        {R"(umask 022; exec "$0" -f class.bin report --format=html -o new.html)", "new.html", 0644},
        {R"(umask 000; : > kept.csv; chmod 640 kept.csv; exec "$0" -f class.bin export -o kept.csv)",
         "kept.csv", 0640},
        {R"(umask 000; exec "$0" -f new.bin import list.csv)", "new.bin", 0600},
        {R"(umask 000; exec "$0" -f new.bin import list.csv)", "new.bin.versions", 0700},
    };
    Write("list.csv", std::string_view("Name,Sub1,Sub2,Sub3,Sub4,Sub5\nBen,1,2,3,4,5\n"));
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.command);
        for (const char* made : {"new.csv", "new.txt", "new.html", "new.bin", "new.bin.lock"})
            fs::remove(root_ / made);
        fs::remove_all(root_ / "new.bin.versions");
        const RunResult r = RunInShell(root_, c.command);
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat info {};
        ASSERT_EQ(::stat((root_ / c.file).c_str(), &info), 0) << std::strerror(errno);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
}

// A file replaced keeps its owner, group and mode, set on the new file only where they differ:
// a replacement like the old file costs no chown and no chmod.
TEST_F(CliTest, AReplacedFileGetsOwnerAndModeOnlyWhereTheyDiffer) {
    Write("class.bin", Encode({{"Ann", {1, 2, 3, 4, 5}}}));
    struct KeptCase {
        const char* what;
        const char* prepare;  // run through the shell before the export
        std::vector<std::string> calls;
        mode_t mode;
    };
    const bool root = ::geteuid() == 0;
    std::vector<KeptCase> cases = {
        {"like the new file", "umask 077; : > out.csv; chmod 600 out.csv", {}, 0600},
        {"another mode", "umask 077; : > out.csv; chmod 640 out.csv", {"fchmod"}, 0640},
    };
    if (root) {
        cases.push_back({"another owner",
                         "umask 077; : > out.csv; chown 4321:4321 out.csv",
                         {"fchown", "fchmod"},
                         0600});
    }
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root_ / "out.csv");
        const RunResult r = RunInShell(
            root_, std::string(c.prepare) +
                       "; exec strace -qq -o calls.log -e trace=fchown,fchmod -- \"$0\" -f "
                       "class.bin export -o out.csv");
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> calls;
        std::istringstream log(Read("calls.log"));
        for (std::string line; std::getline(log, line);) calls.push_back(line.substr(0, 6));
        EXPECT_EQ(calls, c.calls) << Read("calls.log");
        struct stat info {};
        ASSERT_EQ(::stat((root_ / "out.csv").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
}

// Standard input, output or error closed by the caller: no file the program opens takes their
// place, and a command whose product is standard output says that it is closed.
TEST_F(CliTest, AClosedStandardDescriptorGetsNoFileAndIsSaid) {
    const Bytes data = Encode({{"Ann", {1, 2, 3, 4, 5}}});
    Write("list.csv", std::string_view("Name,Sub1,Sub2,Sub3,Sub4,Sub5\nBen,1,2,3,4,5\n"));
    struct ClosedCase {
        std::string command;  // run through the shell, "$0" the program
        int status;
        std::string err;
        std::size_t records;  // in the data file afterwards
    };
    const std::string closed = "scoredex: standard output is closed\n";
    const ClosedCase cases[] = {
        {R"(exec "$0" -f class.bin export >&-)", 1, closed, 1},
        {R"(exec "$0" -f class.bin export -o - >&-)", 1, closed, 1},
        {R"(exec "$0" -f class.bin export -o /dev/stdout >&-)", 1, closed, 1},
        {R"(exec "$0" -f class.bin export -o /dev/stdin <&-)", 1,
         "scoredex: standard input is closed\n", 1},
        {R"(exec "$0" -f class.bin export -o /dev/stderr 2>&-)", 1, "", 1},
        {R"(exec "$0" -f class.bin report >&-)", 1, closed, 1},
        {R"(exec "$0" -f class.bin history >&-)", 1, closed, 1},
        {R"(exec "$0" -f class.bin export -o out.csv >&-)", 0, "", 1},
        // The change is made; only its message has nowhere to go.
        {R"(exec "$0" -f class.bin import list.csv >&-)", 0,
         "scoredex: imported 1 record; the table now holds 2\n", 2},
        {R"(exec "$0" -f class.bin import list.csv 2>&-)", 0, "", 2},
        {R"(exec "$0" -f class.bin import list.csv <&- >&- 2>&-)", 0, "", 2},
        {R"("$0" -f class.bin import list.csv 2>/dev/null; exec "$0" -f class.bin undo >&-)", 1,
         closed, 1},
    };
    for (const ClosedCase& c : cases) {
        SCOPED_TRACE(c.command);
        Write("class.bin", data);
        fs::remove(root_ / "class.bin.lock");
        fs::remove_all(root_ / "class.bin.versions");
        const RunResult r = RunInShell(root_, c.command);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ReadBytes("class.bin").size(), c.records * kRecordSize);
        // The lock file, opened where a closed descriptor was, would hold what went there.
        if (fs::exists(root_ / "class.bin.lock")) {
            EXPECT_EQ(fs::file_size(root_ / "class.bin.lock"), 0U);
        }
    }
}

// A pipe left non-blocking by another program is waited on when it is full, by every command
// that writes standard output.
TEST_F(CliTest, AFullNonBlockingPipeIsWaitedOn) {
    std::vector<Record> records;
    records.reserve(100);
    for (int i = 0; i < 100; ++i) {  // a full table
        records.push_back({std::string(60, 'a') + std::to_string(i), {1, 2, 3, 4, 5}});
    }
    Write("class.bin", Encode(records));
    constexpr int kPipeSize = 4096;  // the least a pipe holds; each output is longer
    const std::vector<std::vector<std::string>> commands = {
        {"-f", "class.bin", "export"},
        {"-f", "class.bin", "report"},
        {"-f", "class.bin", "report", "--format=html"},
        {"-f", "class.bin", "export", "-o", "/dev/stdout"},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args.back());
        std::array<int, 2> ends{};
        ASSERT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
        const UniqueFd read_end(ends[0]);
        UniqueFd write_end(ends[1]);
        ASSERT_GE(::fcntl(write_end.get(), F_SETPIPE_SZ, kPipeSize), kPipeSize);
        const int pipe_size = ::fcntl(write_end.get(), F_GETPIPE_SZ);
        ASSERT_EQ(::fcntl(write_end.get(), F_SETFL, O_NONBLOCK), 0);
        const pid_t pid = Spawn(root_, args, -1, write_end.get());
        ASSERT_GT(pid, 0);
        write_end.Reset();

        // Read nothing until the pipe is full, so that the next write finds no room.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int queued = 0;
        while (queued < pipe_size && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{read_end.get(), POLLIN, 0};
            ASSERT_GE(::poll(&ready, 1, 10), 0);
            ASSERT_EQ(::ioctl(read_end.get(), FIONREAD, &queued), 0);
        }
        EXPECT_EQ(queued, pipe_size);
        std::string out;
        std::array<char, 65536> chunk{};
        for (ssize_t n = 0; (n = ::read(read_end.get(), chunk.data(), chunk.size())) != 0;) {
            ASSERT_GT(n, 0) << std::strerror(errno);
            out.append(chunk.data(), static_cast<std::size_t>(n));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_GT(out.size(), static_cast<std::size_t>(pipe_size));
        EXPECT_TRUE(out == Run(args).out) << "got " << out.size() << " bytes";
    }
}

// Standard input left non-blocking by another program is waited on while it is empty, as a
// blocking one would be.
TEST_F(CliTest, AnEmptyNonBlockingStandardInputIsWaitedOn) {
    Write("class.bin", Encode({{"Ann", {1, 2, 3, 4, 5}}}));
    std::array<int, 2> ends{};
    ASSERT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    ASSERT_EQ(::fcntl(read_end.get(), F_SETFL, O_NONBLOCK), 0);
    const pid_t pid = Spawn(root_, {"-f", "class.bin", "import", "-"}, read_end.get(), -1);
    ASSERT_GT(pid, 0);
    read_end.Reset();

    const std::string first = "Name,Sub1,Sub2,Sub3,Sub4,Sub5\nBen,6,7,8,9,10\n";
    ASSERT_EQ(::write(write_end.get(), first.data(), first.size()),
              static_cast<ssize_t>(first.size()));
    // Once the program has taken the first rows, its next read finds the pipe empty: it then
    // waits (asleep), where a read that gave up would end the program.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int queued = 1;
    char state = 'R';
    while ((queued > 0 || (state != 'S' && state != 'Z')) &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd none{-1, 0, 0};
        ASSERT_GE(::poll(&none, 0, 1), 0);
        ASSERT_EQ(::ioctl(write_end.get(), FIONREAD, &queued), 0);
        state = ProcessState(pid);
    }
    ASSERT_EQ(queued, 0);
    EXPECT_EQ(state, 'S');
    const std::string rest = "Cat,1,1,1,1,1\n";
    // A program that gave up has closed the pipe: EPIPE then, not the signal.
    const auto saved_handler = std::signal(SIGPIPE, SIG_IGN);
    const ssize_t sent = ::write(write_end.get(), rest.data(), rest.size());
    (void)std::signal(SIGPIPE, saved_handler);
    EXPECT_EQ(sent, static_cast<ssize_t>(rest.size())) << std::strerror(errno);
    write_end.Reset();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(
        ReadBytes("class.bin"),
        Encode({{"Ann", {1, 2, 3, 4, 5}}, {"Ben", {6, 7, 8, 9, 10}}, {"Cat", {1, 1, 1, 1, 1}}}));
}

// Once the new file is renamed into place a failing directory fsync is reported as a save's is:
// the CSV stands, and the exit status says it may not survive a crash.
TEST_F(CliTest, ExportWhoseDirectoryFsyncFailsExitsOne) {
    Write("class.bin", Encode({{"Ann", {1, 2, 3, 4, 5}}}));
    // The second fsync is the directory's, after the temporary file's.
    const RunResult r = RunInShell(root_,
                                   "exec strace -f -qq -o /dev/null -e trace=fsync -e "
                                   "inject=fsync:error=EIO:when=2 -- \"$0\" -f class.bin export "
                                   "-o out.csv");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "scoredex: out.csv: written, but it may not survive a crash: fsync .: Input/output "
              "error\n");
    EXPECT_EQ(Read("out.csv"), std::string(kHeader) + "1,Ann,1,2,3,4,5,15\r\n");
}

// Two exports to one path at once, round after round (outputs take no lock): each exits 0, the
// file is always one whole output (a reader beside them sees nothing else), it is the output of
// one of them, and no temporary file is left. Bounded by its rounds; the reader stops when they
// are done.
TEST_F(CliTest, TwoExportsToOnePathEachPutAWholeOutputInPlace) {
    constexpr int kRounds = 40;
    Write("a.bin", Encode(testsupport::Numbered(100)));
    Write("b.bin", Encode(testsupport::Numbered(70, testsupport::SpreadMarks)));
    const std::string a = Run({"-f", "a.bin", "export"}).out;
    const std::string b = Run({"-f", "b.bin", "export"}).out;
    ASSERT_NE(a, b);
    Write("out.csv", a);
    const fs::path out = root_ / "out.csv";
    std::atomic<bool> done = false;
    std::atomic<int> reads = 0;
    std::atomic<int> torn = 0;
    std::thread reader([&] {
        while (!done.load()) {
            std::ifstream in(out, std::ios::binary);
            const std::string seen{std::istreambuf_iterator<char>(in), {}};
            if (seen != a && seen != b) ++torn;
            ++reads;
        }
    });
    const auto start = [&](const char* data) {
        testsupport::RunOptions options;
        options.args = {"-f", data, "export", "-o", "out.csv"};
        options.env = testsupport::ClassHome(root_);
        options.directory = root_;
        return testsupport::StartProgram(SCOREDEX_BINARY, options);
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto first = start("a.bin");
        const auto second = start("b.bin");
        const RunResult first_ended = first->Wait();
        const RunResult second_ended = second->Wait();
        EXPECT_EQ(first_ended.status, 0) << first_ended.err;
        EXPECT_EQ(second_ended.status, 0) << second_ended.err;
        const std::string now = Read("out.csv");
        EXPECT_TRUE(now == a || now == b) << now.size() << " bytes";
        for (const auto& entry : fs::directory_iterator(root_)) {
            EXPECT_FALSE(entry.path().filename().string().starts_with("out.csv.tmp"))
                << entry.path();
        }
        if (HasFailure()) break;
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
}

struct SafeTextCase {
    std::vector<std::string> args;
    std::string input;          // standard input: a script for the screens
    std::string xdg_data_home;  // below the test's directory; empty: its own data directory
    std::string err;            // what standard error holds
};

// Text from outside (arguments, file names, paths, the environment) reaches standard error as
// the screens show it, so that it cannot steer the terminal the messages go to.
TEST_F(CliTest, OutsideTextOnStandardErrorIsMadeSafe) {
    const std::string esc = "\x1b]0;owned\x07\x1b[2J";  // a window title, then a screen wipe
    const std::string rlo = "\xE2\x80\xAE";             // right-to-left override
    const std::string shown = "?]0;owned??[2J";
    const std::string usage =
        "Usage: scoredex [-f PATH] [COMMAND [ARGS]]\n"
        "Try 'scoredex --help' for more information.\n";
    Write("file" + esc, std::string_view("a file where a folder is looked for"));
    Write("class.bin", std::string_view());
    Write("good.csv", std::string_view("Name,Sub1,Sub2,Sub3,Sub4,Sub5\nAnn,1,2,3,4,5\n"));
    const SafeTextCase cases[] = {
        {{"frob" + esc}, "", "", "scoredex: unknown command 'frob" + shown + "'\n" + usage},
        {{"--bo" + rlo + "gus"}, "", "", "scoredex: unknown option '--bo?gus'\n" + usage},
        {{"report", "--sort=" + esc},
         "",
         "",
         "scoredex: unknown sort order '" + shown + "' (total, name, surname or serial)\n" + usage},
        {{"export", "x" + esc},
         "",
         "",
         "scoredex: export takes no arguments; 'x" + shown + "' is one\n" + usage},
        {{"import", "in" + esc + ".csv"},
         "",
         "",
         "scoredex: open in" + shown + ".csv: No such file or directory\n"},
        // Paths in the store's reasons.
        {{"-f", "file" + esc + "/x.bin", "import", "good.csv"},
         "",
         "",
         " file" + shown + "/x.bin.settings: Not a directory\n"},
        {{"-f", "class.bin", "export", "-o", "file" + esc + "/x.csv"},
         "",
         "",
         "scoredex: open file" + shown + "/x.csv: Not a directory\n"},
        // The screens' end-of-run lines, here for a script that adds one record.
        {{},
         "1\nAnn 1 2 3 4 5\nn\n5\n",
         "file" + esc,
         "scoredex: could not save " + (root_ / ("file" + shown)).string() + "/scoredex/"},
    };
    for (const SafeTextCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        testsupport::RunOptions options;
        options.args = c.args;
        options.input = c.input;
        const fs::path data = c.xdg_data_home.empty() ? root_ / "data" : root_ / c.xdg_data_home;
        options.env = testsupport::ClassHome(root_, data);
        options.directory = root_;
        const RunResult r = testsupport::RunProgram(SCOREDEX_BINARY, options);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_TRUE(std::all_of(r.err.begin(), r.err.end(), [](unsigned char byte) {
            return byte == '\n' || byte >= ' ';
        })) << r.err;
        EXPECT_EQ(r.err.find(rlo), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, ExportThenImportGivesTheSameRecords) {
    std::vector<Record> records = testsupport::TrickyRecords();
    records.insert(
        records.end(),
        {
            {"Jos\xC3\xA9", {7, 7, 7, 7, 7}},
            {"\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D", {8, 8, 8, 8, 8}},
            {"'=SUM(A1)", {1, 1, 1, 1, 1}},  // a quote already there stays
            {" Ann", {6, 6, 6, 6, 6}},       // a leading blank gets the quote, so import keeps it
            {"\xC2\xA0"
             "Ben",
             {7, 7, 7, 7, 7}},
            // A legacy name in code page 437 that is longer than 63 bytes in UTF-8 goes back into
            // code page 437.
            {"Fran\x87ois " + std::string(40, '\x82'), {3, 3, 3, 3, 3}},
            {std::string(63, '\xB3'), {4, 4, 4, 4, 4}},  // box drawing, three bytes each in UTF-8
        });
    Write("from.bin", Encode(records));
    ASSERT_EQ(Run({"-f", "from.bin", "export", "-o", "class.csv"}).status, 0);

    // A class whose range of marks is all that a record holds takes every one of them.
    ASSERT_EQ(Run({"-f", "to.bin", "settings", "--range=-32768-32767"}).status, 0);
    const RunResult imported = Run({"-f", "to.bin", "import", "class.csv"});
    EXPECT_EQ(imported.status, 0);
    EXPECT_EQ(imported.out, "");
    EXPECT_EQ(imported.err, "scoredex: imported 15 records; the table now holds 15\n");
    EXPECT_EQ(ReadBytes("to.bin"), Encode(records));

    // A short legacy name comes back as the same text, in UTF-8.
    Write("legacy.bin", Encode({{"Jos\x82", {5, 5, 5, 5, 5}}}));
    ASSERT_EQ(Run({"-f", "legacy.bin", "export", "-o", "legacy.csv"}).status, 0);
    EXPECT_EQ(Run({"-f", "legacy.bin", "import", "legacy.csv"}).status, 0);
    EXPECT_EQ(ReadBytes("legacy.bin"),
              Encode({{"Jos\x82", {5, 5, 5, 5, 5}}, {"Jos\xC3\xA9", {5, 5, 5, 5, 5}}}));
}

TEST_F(CliTest, ImportSaysHowItReadASpreadsheetsFile) {
    // LibreOffice's default where the decimal mark is a comma: Windows-1252, semicolons, the
    // subjects by their own names, a blank row.
    Write("7a.csv", std::string_view("Name;Maths;English;Science;History;Art\r\n"
                                     "Beatrix M\xFCller;90;80;70;60;50\r\n"
                                     ";;;;;\r\n"
                                     "Ren\xE9"
                                     "e;1;2;3;4;5\r\n"));
    const RunResult r = Run({"-f", "7a.bin", "import", "7a.csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "scoredex: 7a.csv is not UTF-8; read as Windows-1252\n"
              "scoredex: 7a.csv: columns separated by semicolons\n"
              "scoredex: 7a.csv: taking Maths as Sub1, English as Sub2, Science as Sub3, History "
              "as Sub4, Art as Sub5\n"
              "scoredex: imported 2 records; the table now holds 2\n"
              "scoredex: keeping Maths, English, Science, History and Art as the class's "
              "subjects, for report and export; 'scoredex settings' shows and changes them\n");
    EXPECT_EQ(ReadBytes("7a.bin"), Encode({{"Beatrix M\xC3\xBCller", {90, 80, 70, 60, 50}},
                                           {"Ren\xC3\xA9"
                                            "e",
                                            {1, 2, 3, 4, 5}}}));

    Write("tabs.csv", std::string_view("Name\tSub1\tSub2\tSub3\tSub4\tSub5\nAnn\t1\t2\t3\t4\t5\n"));
    EXPECT_EQ(Run({"-f", "7a.bin", "import", "tabs.csv"}).err,
              "scoredex: tabs.csv: columns separated by tabs\n"
              "scoredex: imported 1 record; the table now holds 3\n");

    Write("utf16.csv", std::string_view("\xFF\xFEN\0a\0m\0e\0", 10));
    const RunResult utf16 = Run({"-f", "7a.bin", "import", "utf16.csv"});
    EXPECT_EQ(utf16.status, 1);
    EXPECT_TRUE(utf16.err.starts_with("scoredex: utf16.csv: the file is UTF-16")) << utf16.err;
}

struct SpoiltNamesCase {
    const char* what;
    std::string csv;
    std::string names;  // what the warning says of them; "" for no warning
};

// The import stands with the names as the file has them, and one warning names the students
// whose letters a spreadsheet spoilt, and says how to save the list so that they survive.
TEST_F(CliTest, ImportWarnsOnceOfNamesASpreadsheetSpoilt) {
    const std::string h = "Name,Sub1,Sub2,Sub3,Sub4,Sub5\r\n";
    const std::string advice =
        "; a program spoilt them before this file was saved: to keep the letters, save the sheet "
        "as \"CSV UTF-8\" (in LibreOffice: Text CSV, character set Unicode (UTF-8)), or import "
        "the .xlsx or .ods file itself; 'scoredex undo' takes this import back\n";
    const SpoiltNamesCase cases[] = {
        {"Windows-1252 with '?' where letters stood",
         h + "?ukasz,1,1,1,1,1\r\nNguy?n,1,1,1,1,1\r\nRen\xE9"
             "e,1,1,1,1,1\r\n",
         "2 names hold '?' where a letter stood: ?ukasz, Nguy?n"},
        {"more than five, and UTF-8 read as Windows-1252",
         h + "???,1,1,1,1,1\r\nJos\xC3\x83\xC2\xA9,1,1,1,1,1\r\nZo\xC3\x83\xC2\xAB,1,1,1,1,1\r\n"
             "A?,1,1,1,1,1\r\nB?,1,1,1,1,1\r\nC?,1,1,1,1,1\r\nD?,1,1,1,1,1\r\n",
         "7 names hold '?' where a letter stood, or UTF-8 that was read as Windows-1252 "
         "(\xC3\x83\xC2\xA9 for \xC3\xA9): ???, Jos\xC3\x83\xC2\xA9, Zo\xC3\x83\xC2\xAB, A?, B? "
         "and 2 more names"},
        {"names as they should be", h + "\xC5\x81ukasz,1,1,1,1,1\r\nAnn (?),1,1,1,1,1\r\n", ""},
    };
    for (const SpoiltNamesCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root_ / "class.bin");
        Write("in.csv", c.csv);
        const RunResult r = Run({"-f", "class.bin", "import", "in.csv"});
        EXPECT_EQ(r.status, 0);
        const std::size_t warning = r.err.find("scoredex: warning: ");
        EXPECT_EQ(warning == std::string::npos ? "" : r.err.substr(warning),
                  c.names.empty() ? "" : "scoredex: warning: " + c.names + advice);
        EXPECT_EQ(r.err.find("scoredex: warning:", warning + 1), std::string::npos) << "said once";
        EXPECT_EQ(ReadBytes("class.bin").size(),
                  (std::count(c.csv.begin(), c.csv.end(), '\n') - 1) * 76);
    }
}

TEST_F(CliTest, ImportTakesAClassListBehindTheRecords) {
    const std::vector<Record> before = {{"Ann", {1, 1, 1, 1, 1}}, {"Ben", {2, 2, 2, 2, 2}}};
    Write("class.bin", Encode(before));
    // A byte order mark, columns in another order and case, LF and CR LF, quotes, blanks,
    // a spreadsheet's 08, a guarded formula, and blank lines at the end.
    const std::string list =
        "\xEF\xBB\xBFsub5,NAME,Sub1,SUB2,sub3,Sub4\n"
        "5,  Mary Jane  ,08,+7,-0,1\r\n"
        "1,\"Pat \"\"P\"\" O'Neil\",1,1,1,1\n"
        " 2 ,'=x, 2 ,2,2,2\n"
        "\n"
        "  \r\n";
    const RunResult r = Run({"import", "-", "--file=class.bin"}, list);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "scoredex: imported 3 records; the table now holds 5\n");
    std::vector<Record> after = before;
    after.push_back({"Mary Jane", {8, 7, 0, 1, 5}});
    after.push_back({"Pat \"P\" O'Neil", {1, 1, 1, 1, 1}});
    after.push_back({"=x", {2, 2, 2, 2, 2}});
    EXPECT_EQ(ReadBytes("class.bin"), Encode(after));
}

struct BadFileCase {
    const char* what;
    std::string csv;
    std::vector<std::string> messages;  // each on a line of standard error, in this order
};

std::string Rows(std::size_t count, const std::string& row) {
    std::string rows;
    for (std::size_t i = 0; i < count; ++i) rows += row;
    return rows;
}

// Each problem of the file is in the in-process table of ClassListTest; here is how they are said.
TEST_F(CliTest, ImportOfABadFileSaysWhereAndChangesNothing) {
    const std::string h(kHeader);
    const std::string good = "1,Ann,1,2,3,4,5,15\r\n";
    const BadFileCase cases[] = {
        {"empty file", "", {"in.csv:1: the file is empty; its first row must name the columns"}},
        {"unknown column",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5,Age\nAnn,1,2,3,4,5,9\n",
         {"in.csv:1: unknown column 'Age'; the header has"}},
        {"several bad rows",
         h + "1,Ann,1,2,3,4,5,0\r\n" + good + "3,,1,2,3,4,5,15\r\n" + "4,Beatrix,1,x,1,1,1,5\r\n",
         {"in.csv:2 (Ann): Total is 0", "in.csv:4: the name is empty",
          "in.csv:5 (Beatrix): Sub2 is not a whole number: 'x'", "in.csv: nothing was imported\n"}},
        {"UTF-8 and a byte that is not",
         h + "1,Jos\xC3\xA9,1,2,3,4,5,15\r\n2,Ren\xE9,1,2,3,4,5,15\r\n",
         {"in.csv:3: a byte that is not UTF-8, in a file that holds UTF-8 elsewhere; save the "
          "sheet as \"CSV UTF-8\""}},
        {"a bad row in Windows-1252",
         h + "1,Ren\xE9,1,2,3,4,x,15\r\n",
         {"in.csv is not UTF-8; read as Windows-1252",
          "in.csv:2 (Ren\xC3\xA9): Sub5 is not a whole number: 'x'"}},
        {"too many rows for the table",
         h + Rows(98, good) + "99,Zoe,1,2,3,4,5,15\r\n",
         {"in.csv:100 (Zoe): the table is full from this row on: the data file holds 2 records of "
          "100, so 98 of the 99 rows fit"}},
        {"more than 20 problems",
         h + Rows(25, "1,Ann,1,2,3,4,5,0\r\n"),
         {"in.csv:21 (Ann): Total is 0",
          "in.csv: nothing was imported; 5 more problems not shown"}},
    };
    // Files of the largest size read and of one byte more: empty rows, then one bad row.
    constexpr std::size_t kLargest = std::size_t{1024} * 1024;
    const std::string empty_row = ",,,,,,,\r\n";
    const std::string bad_row = "1,Ann,1,2,3,4,5,0\r\n";
    const std::size_t filler = (kLargest - h.size() - bad_row.size()) / empty_row.size();
    std::string largest = h + Rows(filler, empty_row);
    largest += std::string(kLargest - largest.size() - bad_row.size(), '\n') + bad_row;
    const std::string bad_line = std::to_string(std::count(largest.begin(), largest.end(), '\n'));
    const BadFileCase sizes[] = {
        {"the largest file read", largest, {"in.csv:" + bad_line + " (Ann): Total is 0"}},
        {"a byte more", largest + "\n", {"read in.csv: File too large"}},
    };
    std::vector<const BadFileCase*> all;
    for (const BadFileCase& c : cases) all.push_back(&c);
    for (const BadFileCase& c : sizes) all.push_back(&c);
    const Bytes data = Encode({{"Old", {1, 1, 1, 1, 1}}, {"Older", {2, 2, 2, 2, 2}}});
    for (const BadFileCase* bad : all) {
        const BadFileCase& c = *bad;
        SCOPED_TRACE(c.what);
        Write("class.bin", data);
        Write("in.csv", c.csv);
        const RunResult r = Run({"-f", "class.bin", "import", "in.csv"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        std::size_t from = 0;
        for (const std::string& message : c.messages) {
            const std::size_t at = r.err.find("scoredex: " + message, from);
            EXPECT_NE(at, std::string::npos) << "missing: " << message << "\nin:\n" << r.err;
            if (at != std::string::npos) from = at;
        }
        std::size_t said = 0;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_search(line, std::regex("^scoredex: in\\.csv:[0-9]+[: ]"))) ++said;
        }
        EXPECT_LE(said, 20U) << r.err;
        EXPECT_EQ(ReadBytes("class.bin"), data) << "the data file must stay as it was";
    }
    // A file that cannot be read at all.
    const RunResult folder = Run({"-f", "class.bin", "import", "."});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "scoredex: read .: Is a directory\n");
    EXPECT_EQ(ReadBytes("class.bin"), data);
}

TEST_F(CliTest, ImportWhoseSaveFailsChangesNothing) {
    const Bytes data = Encode({{"Old", {1, 1, 1, 1, 1}}, {"Older", {2, 2, 2, 2, 2}}});
    Write("class.bin", data);
    Write("in.csv", std::string(kHeader) + "1,Ann,1,2,3,4,5,15\r\n2,Ben,1,1,1,1,1,5\r\n");
    // Four records do not fit below the file size limit, which holds for root too.
    const RunResult r = Run({"-f", "class.bin", "import", "in.csv"}, {}, 3 * kRecordSize);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("scoredex: could not save ")) << r.err;
    EXPECT_EQ(r.err.find("imported"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes("class.bin"), data);
}

TEST_F(CliTest, ReportRanksTiesAndCutsLongNames) {
    const std::vector<Record> records = {
        {"Ann", {90, 80, 70, 60, 50}},
        {"Ben", {72, 65, 88, 91, 79}},
        {"Cy", {100, 95, 90, 60, 50}},
        {"Maximilian Alexander von Hohenstein-Berg", {50, 50, 50, 50, 50}},
        {"\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D\xE6\x9D\x8E"
         "\xE5\xB0\x8F\xE9\xBE\x8D\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D\xE6\x9D\x8E\xE5\xB0\x8F"
         "\xE9\xBE\x8D",
         {1, 2, 3, 4, 5}},
        {"Zo\xC3\xAB", {-5, 0, 0, 0, 0}},
    };
    Write("class.bin", Encode(records));
    const std::string wide14 =
        "\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D\xE6\x9D\x8E"
        "\xE5\xB0\x8F\xE9\xBE\x8D\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D\xE6\x9D\x8E\xE5\xB0\x8F";
    const std::string expected =
        "class\n"
        "Student Scoredex Report\n"
        "Date: DATE\n"
        "Data file: class.bin\n"
        "Students: 6\n"
        "\n"
        "Rank SNo Name                             Sub1 Sub2 Sub3 Sub4 Sub5 Total Average\n"
        "---- --- -------------------------------- ---- ---- ---- ---- ---- ----- -------\n"
        "   1   2 Ben                                72   65   88   91   79   395    79.0\n"
        "   1   3 Cy                                100   95   90   60   50   395    79.0\n"
        "   3   1 Ann                                90   80   70   60   50   350    70.0\n"
        "   4   4 Maximilian Alexander von Hohenst   50   50   50   50   50   250    50.0\n"
        "   5   5 " +
        wide14 + "\xE9\xBE\x8D" +  // the whole name, now that it fits
        "      1    2    3    4    5    15     3.0\n"
        "   6   6 Zo\xC3\xAB                                -5    0    0    0    0    -5    -1.0\n"
        "\n"
        "Subject            Mean  Median  Lowest  Highest\n"
        "Sub1               51.3    61.0      -5      100\n"
        "Sub2               48.7    57.5       0       95\n"
        "Sub3               50.2    60.0       0       90\n"
        "Sub4               44.2    55.0       0       91\n"
        "Sub5               39.0    50.0       0       79\n"
        "\n"
        "Class mean total: 233.3\n"
        "\n"
        "Totals in ten bands\n"
        "  From      To  Count\n"
        "    -5      34      2  ########################################\n"
        "    35      74      0\n"
        "    75     114      0\n"
        "   115     154      0\n"
        "   155     194      0\n"
        "   195     234      0\n"
        "   235     274      1  ####################\n"
        "   275     314      0\n"
        "   315     354      1  ####################\n"
        "   355     395      2  ########################################\n";

    const RunResult r = Run({"-f", "class.bin", "report"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The date is today's; its form is checked, then it is set aside.
    const std::regex date_line("\nDate: [0-9]{4}-[0-9]{2}-[0-9]{2}\n");
    EXPECT_TRUE(std::regex_search(r.out, date_line)) << r.out;
    EXPECT_EQ(std::regex_replace(r.out, date_line, "\nDate: DATE\n"), expected);

    // The other orders keep the ranks; the serial numbers show the order.
    const auto serials = [](const std::string& report) {
        std::string order;
        std::istringstream lines(report);
        // The table's rows, up to the subject figures.
        for (std::string line; std::getline(lines, line) && !line.starts_with("Subject");) {
            if (line.starts_with("   ") && line.size() > 8) order += line[7];
        }
        return order;
    };
    EXPECT_EQ(serials(r.out), "231456");
    EXPECT_EQ(serials(Run({"report", "--sort=name", "-f", "class.bin"}).out), "123465");
    EXPECT_EQ(serials(Run({"report", "--sort", "serial", "-f", "class.bin"}).out), "123456");
}

TEST_F(CliTest, ReportSortsNamesAsPeopleDo) {
    Write("class.bin", Encode({{"zoe", {-100, 1, 1, 1, 1}},
                               {"\xC3\x89mile", {2, 2, 2, 2, 2}},  // Émile
                               {"Bob", {3, 3, 3, 3, 3}},
                               {"edgar", {4, 4, 4, 4, 4}},
                               {"ann", {5, 5, 5, 5, 5}},
                               {"Ann", {6, 6, 6, 6, 6}},
                               {"ann", {7, 7, 7, 7, 7}}}));
    const RunResult r = Run({"-f", "class.bin", "report", "--sort=name"});
    EXPECT_EQ(r.status, 0);
    std::string order;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 8 && line[7] >= '1' && line[7] <= '9' && line[8] == ' ') order += line[7];
    }
    // Ann before ann by the exact name, then the two ann in serial order.
    EXPECT_EQ(order, "6573421");
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nSub1 +-10\\.4 "))) << r.out;  // -73 / 7
}

// Each name cell takes the columns of the longest name, 31 here, whatever script the name is in,
// so every row is as wide as the others and the marks line up.
TEST_F(CliTest, ReportRowsFitEightyColumnsInEveryScript) {
    const std::string rocket = "\xF0\x9F\x9A\x80";                  // two columns
    const std::string check = "\xE2\x9C\x85";                       // two columns
    const std::string waving = "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD";  // with a skin tone
    const std::vector<Record> records = {
        {rocket + rocket + rocket + rocket + rocket + rocket + rocket + rocket, {1, 1, 1, 1, 1}},
        {check + "Ann" + check + check + check + check + check + check + check + check + check +
             check + check + check + check,
         {2, 2, 2, 2, 2}},
        {waving + waving + waving + waving + waving + waving + waving, {3, 3, 3, 3, 3}},
        {"\xE0\xAE\xA4\xE0\xAE\xAE\xE0\xAE\xBF\xE0\xAE\xB4\xE0\xAF\x8D "
         "\xE0\xAE\xA4\xE0\xAE\xAE\xE0\xAE\xBF\xE0\xAE\xB4\xE0\xAF\x8D",
         {4, 4, 4, 4, 4}},  // Tamil
        {"\xE0\xA6\xAC\xE0\xA6\xBE\xE0\xA6\x82\xE0\xA6\xB2\xE0\xA6\xBE "
         "\xE0\xA6\xAC\xE0\xA6\xBE\xE0\xA6\x82\xE0\xA6\xB2\xE0\xA6\xBE",
         {5, 5, 5, 5, 5}},  // Bengali
        {"\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80 "
         "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80",
         {6, 6, 6, 6, 6}},  // Devanagari
        {"\xE3\x81\x8B\xE3\x82\x99\xE3\x81\x8D\xE3\x82\x99\xE3\x81\x8F\xE3\x82\x99\xE3\x81\x91\xE3"
         "\x82\x99\xE3\x81\x93\xE3\x82\x99\xE3\x81\x8B\xE3\x82\x99\xE3\x81\x8D\xE3\x82\x99\xE3\x81"
         "\x8F\xE3\x82\x99",
         {7, 7, 7, 7, 7}},  // decomposed kana
    };
    Write("class.bin", Encode(records));
    const RunResult r = Run({"-f", "class.bin", "report", "--sort=serial"});
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::size_t rows = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_search(line, std::regex("^   [0-9]   [0-9] "))) continue;
        SCOPED_TRACE(line);
        const std::string mark = std::to_string(line[7] - '0');
        const std::string total = std::to_string(5 * (line[7] - '0'));
        std::string numbers;
        for (int m = 0; m < 5; ++m) numbers += std::string(5 - mark.size(), ' ') + mark;
        numbers += std::string(6 - total.size(), ' ') + total;
        numbers += std::string(6 - mark.size(), ' ') + mark + ".0";
        ASSERT_GT(line.size(), numbers.size());
        const std::size_t name_end = line.size() - numbers.size();
        EXPECT_EQ(line.substr(name_end), numbers);
        EXPECT_EQ(console::DisplayWidth(line.substr(0, name_end)), 9U + 31U);
        ++rows;
    }
    EXPECT_EQ(rows, records.size()) << r.out;
}

TEST_F(CliTest, FileOptionNamesTheDataFileForEveryCommand) {
    Write("in.csv", std::string_view("Name,Sub1,Sub2,Sub3,Sub4,Sub5\nAnn,1,2,3,4,5\n"));
    const std::string ann = std::string(kHeader) + "1,Ann,1,2,3,4,5,15\r\n";

    EXPECT_EQ(Run({"-f", "a.bin", "import", "in.csv"}).status, 0);
    EXPECT_EQ(ReadBytes("a.bin"), Encode({{"Ann", {1, 2, 3, 4, 5}}}));
    EXPECT_EQ(Run({"export", "-f", "a.bin"}).out, ann);
    EXPECT_EQ(Run({"--file=a.bin", "export"}).out, ann);

    // A path like a drive letter is still a file in the working directory.
    EXPECT_EQ(Run({"import", "--file", "c:x.bin", "in.csv"}).status, 0);
    EXPECT_TRUE(fs::exists(root_ / "c:x.bin"));
    EXPECT_FALSE(fs::exists(root_ / "data"));

    EXPECT_EQ(Run({"import", "in.csv"}).status, 0);
    EXPECT_EQ(ReadBytes(DefaultDataFile()), Encode({{"Ann", {1, 2, 3, 4, 5}}}));
    EXPECT_EQ(Run({"export"}).out, ann) << "without -f: the default data file";
}

// A file that is no data file: export and report show the whole records it starts with and say
// what they left out, with exit status 1; import refuses it and leaves it as it was.
TEST_F(CliTest, AFileThatIsNoDataFileIsShownInPartAndNeverChanged) {
    const Bytes ann = Encode({{"Ann", {1, 2, 3, 4, 5}}});
    Bytes odd = ann;
    odd.resize(ann.size() + 10, 'x');  // 86 bytes
    Write("odd.bin", odd);
    Write("in.csv", std::string_view("Name,Sub1,Sub2,Sub3,Sub4,Sub5\nBen,1,1,1,1,1\n"));
    const std::string said =
        "scoredex: odd.bin is not a data file of this program: 86 bytes is not a whole number of "
        "76-byte records; the last 10 bytes left out\n";

    const RunResult exported = Run({"-f", "odd.bin", "export"});
    EXPECT_EQ(exported.status, 1);
    EXPECT_EQ(exported.out, std::string(kHeader) + "1,Ann,1,2,3,4,5,15\r\n");
    EXPECT_EQ(exported.err, said);
    const RunResult reported = Run({"-f", "odd.bin", "report"});
    EXPECT_EQ(reported.status, 1);
    EXPECT_NE(reported.out.find("Students: 1\n"), std::string::npos) << reported.out;
    EXPECT_EQ(reported.err, said);

    const RunResult imported = Run({"-f", "odd.bin", "import", "in.csv"});
    EXPECT_EQ(imported.status, 1);
    EXPECT_EQ(imported.err,
              "scoredex: odd.bin is not a data file of this program: 86 bytes is not a whole "
              "number of 76-byte records\n");
    EXPECT_EQ(ReadBytes("odd.bin"), odd);
}

// A class file shared by a group, changed in turn by root, a member and the teacher who owns it:
// each save keeps the file's group where the owner cannot be kept, and the lock that the first
// change makes has the file's owner, group and bits, so that every one of them can still change
// it.
TEST_F(CliTest, AClassFileSharedByAGroupStaysChangeableByEachMember) {
    if (::geteuid() != 0) GTEST_SKIP() << "setpriv to other users needs root";
    constexpr uid_t kTeacher = 4401;
    constexpr uid_t kMember = 4402;
    constexpr gid_t kClassGroup = 4500;
    const fs::path shared = root_ / "shared";
    const fs::path file = shared / "class.bin";
    std::string error;
    ASSERT_TRUE(testsupport::MakeSharedFolder(root_, shared, 0, kClassGroup, 0775, &error))
        << error;
    ASSERT_TRUE(testsupport::MakeSharedClass(file, {{"Ann", {1, 2, 3, 4, 5}}}, kTeacher,
                                             kClassGroup, 0660, &error))
        << error;
    Write("in.csv", std::string_view("Name,Sub1,Sub2,Sub3,Sub4,Sub5\nBen,1,1,1,1,1\n"));
    fs::permissions(root_ / "in.csv",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const std::vector<std::string> import = {"-f", file.string(), "import", "in.csv"};
    const RunResult by_root = Run(import);
    ASSERT_EQ(by_root.status, 0) << by_root.err;
    struct stat lock {};
    ASSERT_EQ(::stat((file.string() + ".lock").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_uid, kTeacher);
    EXPECT_EQ(lock.st_gid, kClassGroup);
    EXPECT_EQ(lock.st_mode & 07777, 0660U);

    const RunResult by_member = RunAs(kMember, kMember, kClassGroup, import);
    ASSERT_EQ(by_member.status, 0) << by_member.err;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, kClassGroup) << "the member's save keeps the group";
    EXPECT_EQ(info.st_mode & 07777, 0660U);

    const RunResult by_teacher = RunAs(kTeacher, kTeacher, kClassGroup, import);
    EXPECT_EQ(by_teacher.status, 0) << by_teacher.err;
    EXPECT_EQ(fs::file_size(file), 4 * 76U);
}

// A file that a member of the class may write but not read is never replaced by an import that
// could not read it: its reason, exit status 1, and the file as it was.
TEST_F(CliTest, ADataFileThatCannotBeReadIsNeverReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "setpriv to other users needs root";
    constexpr uid_t kUser = 4403;
    fs::permissions(root_, fs::perms::all);
    const fs::path file = root_ / "class.bin";
    const Bytes before = Encode({{"Ann", {1, 2, 3, 4, 5}}});
    Write(file, before);
    ASSERT_EQ(::chown(file.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    Write("in.csv", std::string_view("Name,Sub1,Sub2,Sub3,Sub4,Sub5\nBen,1,1,1,1,1\n"));
    fs::permissions(root_ / "in.csv", fs::perms::all);

    const RunResult r = RunAs(kUser, kUser, kUser, {"-f", "class.bin", "import", "in.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "scoredex: cannot read the data file: open class.bin: Permission denied\n");
    EXPECT_EQ(ReadBytes("class.bin"), before);
}

// A data file its user may read but not write stays as it is, though the folder would let a new
// file be renamed over it.
TEST_F(CliTest, AReadOnlyDataFileIsNotReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "setpriv to other users needs root";
    constexpr uid_t kUser = 4405;
    fs::permissions(root_, fs::perms::all);
    const fs::path file = root_ / "class.bin";
    const Bytes before = Encode({{"Ann", {1, 2, 3, 4, 5}}});
    Write(file, before);
    ASSERT_EQ(::chown(file.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
    Write("in.csv", std::string_view("Name,Sub1,Sub2,Sub3,Sub4,Sub5\nBen,1,1,1,1,1\n"));
    fs::permissions(root_ / "in.csv", fs::perms::all);

    const RunResult r = RunAs(kUser, kUser, kUser, {"-f", "class.bin", "import", "in.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "scoredex: could not save class.bin: open class.bin: Permission denied\n");
    EXPECT_EQ(ReadBytes("class.bin"), before);
    EXPECT_FALSE(fs::exists(root_ / "class.bin.tmp"));
}

}  // namespace
