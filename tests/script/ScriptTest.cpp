// The program driven by a script of lines on standard input, as from a shell pipeline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/Student.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

using testsupport::Encode;
using testsupport::Record;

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

    // Runs the program with `script` as its standard input; returns its exit status, or -1 when
    // it did not end within ten seconds.
    int Run(const std::string& script) {
        const fs::path input = root_ / "input.txt";
        { std::ofstream(input, std::ios::binary) << script; }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
        const std::string output = (root_ / "output.txt").string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);

        const std::string xdg = "XDG_DATA_HOME=" + (root_ / "data").string();
        std::vector<std::string> env_strings = {xdg, "HOME=" + root_.string()};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0 ||
                std::strncmp(*e, "UBSAN_OPTIONS=", 14) == 0) {
                env_strings.emplace_back(*e);
            }
        }
        std::vector<char*> env;
        env.reserve(env_strings.size() + 1);
        for (std::string& e : env_strings) env.push_back(e.data());
        env.push_back(nullptr);
        std::string program = SCOREDEX_BINARY;
        char* argv[] = {program.data(), nullptr};

        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "posix_spawn " << program << ": " << std::strerror(spawned);
            return -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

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

// Pupil1 to Pupil`count`, each with all five marks equal to its number.
std::vector<Record> Numbered(int count) {
    std::vector<Record> records;
    for (int i = 1; i <= count; ++i) {
        const auto m = static_cast<int16_t>(i);
        records.push_back({"Pupil" + std::to_string(i), {m, m, m, m, m}});
    }
    return records;
}

struct KeyCase {
    const char* what;
    std::vector<Record> before;  // the data file at start; none is made when empty
    std::string script;
    std::vector<Record> after;  // the data file at the end
};

// Each key wait takes one whole line: its first byte is the key, and the rest of the line goes,
// while what the reads left of their own line stays for them.
TEST_F(ScriptTest, EveryKeyWaitTakesOneLine) {
    const Record ann{"Ann", {1, 2, 3, 4, 5}};
    const Record ben{"Ben", {2, 3, 4, 5, 6}};
    const KeyCase cases[] = {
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
         "1\nX 4 1 70 60 50\n5\n", Numbered(100)},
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
        EXPECT_EQ(Run(c.script), 0);
        EXPECT_EQ(ReadData(), Encode(c.after));
    }
}

}  // namespace
