// What the program's screen tests share: data files made by the test, rows as the screens draw
// them, and the program on a pseudo-terminal driven as a user would drive it.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/Student.h"
#include "tests/support/ClassHome.h"
#include "tests/support/Harness.h"
#include "tests/support/ProgramOnPty.h"
#include "tests/support/TestFiles.h"

namespace programtest {

using screentest::CursorAt;
using screentest::PtySession;
using screentest::ScreenHas;
namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

using testsupport::Encode;
using testsupport::Numbered;
using testsupport::Record;

// The state letter of a process in /proc: R, S, T (stopped), ...
inline char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

// The pid of the only child of `parent`.
inline pid_t ChildOf(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

// How often `pid` has gone to sleep waiting: it grows when the process has taken a signal or
// input and waits again.
inline long WaitsOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    return -1;
}

// `file` with the record at `index` given a new name and marks the way the store does it: the
// bytes behind the new name's terminator keep the old name's.
inline Bytes Replaced(Bytes file, std::size_t index, std::string_view name, const Marks& marks) {
    RecordImage image{};
    std::memcpy(image.data(), file.data() + index * kRecordSize, kRecordSize);
    CStudent student = DecodeRecord(image);
    std::memcpy(student.name.data(), name.data(), name.size());
    student.name[name.size()] = '\0';
    student.marks = marks;
    student.total = WrappingTotal(marks);
    image = EncodeRecord(student);
    std::memcpy(file.data() + index * kRecordSize, image.data(), kRecordSize);
    return file;
}

// An 80-column row with each text placed at its column, later texts over earlier ones.
inline std::string Line(std::initializer_list<std::pair<int, std::string>> fields) {
    std::string row(80, ' ');
    for (const auto& [column, text] : fields)
        row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return row;
}

// A record's line as the list draws it.
inline std::string ListLine(int serial, const Record& record) {
    const auto mark = [&](std::size_t i) { return std::to_string(record.marks[i]); };
    return Line({{10, std::to_string(serial)},
                 {14, record.name},
                 {33, mark(0)},
                 {40, mark(1)},
                 {47, mark(2)},
                 {54, mark(3)},
                 {61, mark(4)},
                 {68, std::to_string(WrappingTotal(record.marks))}});
}

inline const std::string kMenuRule(43, '_');
inline const std::string kListRule(63, '_');
inline const std::string kFormRule(58, '_');
inline constexpr std::string_view kTitle = "Welcome to Student Scoredex Application";
inline constexpr std::string_view kPrompt = testsupport::kMenuPrompt;
inline constexpr std::string_view kSaveFailed =
    "Could not save the data file. Press any key to return to Main Menu";
inline constexpr std::string_view kInvalid = "Invalid Entry. Press any key to return to Main Menu";

inline ::testing::AssertionResult RowIs(PtySession& s, int row, const std::string& expected) {
    if (s.WaitUntil([&] { return s.Row(row) == expected; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "row " << row << " should be\n[" << expected << "]\nbut is\n[" << s.Row(row) << "]\n"
           << s.Dump();
}

// A temporary home with its own data directory, and the program on an 80 x 25 pseudo-terminal.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(home_.ok()) << home_.error(); }
    // The program goes before its home does.
    void TearDown() override { session_.reset(); }

    fs::path DataDir() const { return root_ / "data" / "scoredex"; }
    fs::path DataFile() const { return DataDir() / "scoredex.bin"; }

    void WriteData(const std::vector<Record>& records) const {
        fs::create_directories(DataDir());
        const Bytes bytes = Encode(records);
        std::ofstream out(DataFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    void WriteRaw(const Bytes& bytes) const {
        fs::create_directories(DataDir());
        std::ofstream out(DataFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    Bytes ReadData() const {
        std::ifstream in(DataFile(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // Starts the program and waits for its main menu. `wrapper` is a command line the program
    // runs under (a tracer, say); `env` is added to the program's environment; `args` are the
    // program's own arguments.
    PtySession& Start(const std::vector<std::string>& wrapper = {},
                      const std::vector<std::pair<std::string, std::string>>& env = {},
                      const std::vector<std::string>& args = {}) {
        session_ = Launch(wrapper, env, args);
        return *session_;
    }
    // Starts one more copy of the program on a terminal of its own, with the same home, `cols`
    // columns wide.
    std::unique_ptr<PtySession> Launch(
        const std::vector<std::string>& wrapper = {},
        const std::vector<std::pair<std::string, std::string>>& env = {},
        const std::vector<std::string>& args = {}, int cols = 80, bool wait_for_menu = true) {
        screentest::LaunchOptions options;
        options.cols = cols;
        options.env = testsupport::ClassHome(root_);
        options.env.insert(options.env.end(), env.begin(), env.end());
        std::string program = SCOREDEX_BINARY;
        if (!wrapper.empty()) {
            options.args.assign(wrapper.begin() + 1, wrapper.end());
            options.args.push_back(program);
            program = wrapper.front();
        }
        options.args.insert(options.args.end(), args.begin(), args.end());
        std::string error;
        std::unique_ptr<PtySession> session = PtySession::Launch(program, options, &error);
        EXPECT_NE(session, nullptr) << error;
        if (session == nullptr) std::abort();
        if (wait_for_menu) {
            EXPECT_TRUE(MenuShown(*session));
        }
        return session;
    }
    // Starts the program with `args` for a start that is refused: no menu is waited for.
    PtySession& StartRefused(const std::vector<std::string>& args = {}) {
        session_ = Launch({}, {}, args, 80, false);
        return *session_;
    }
    // Starts the program with the file size limit set, so saves bigger than `bytes` fail.
    PtySession& StartWithFileSizeLimit(
        rlim_t bytes, const std::vector<std::string>& wrapper = {},
        const std::vector<std::pair<std::string, std::string>>& env = {}) {
        rlimit saved{};
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        PtySession& s = Start(wrapper, env);
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        return s;
    }

    ::testing::AssertionResult MenuShown() { return MenuShown(*session_); }
    static ::testing::AssertionResult MenuShown(PtySession& s) {
        if (!testsupport::MenuShown(s)) {
            return ::testing::AssertionFailure() << "no main menu\n" << s.Dump();
        }
        return ::testing::AssertionSuccess();
    }

    // Types a line at the keyboard, Enter included.
    void TypeLine(std::string_view text) { TypeLine(*session_, text); }
    static void TypeLine(PtySession& s, std::string_view text) {
        s.Send(text);
        s.Send("\r");
    }

    // Types a line and waits until the program has answered it with output of its own, beyond
    // the terminal's echo of the line, so that a check that already held before cannot pass.
    void TypeLineAndWaitForAnswer(std::string_view text) {
        const std::size_t echo_end = session_->RawOutput().size() + text.size() + 2;
        TypeLine(text);
        EXPECT_TRUE(session_->WaitUntil([&] { return session_->RawOutput().size() > echo_end; }))
            << session_->Dump();
    }

    // Presses one key once the program reads the keyboard itself. Keys are taken in order, so a
    // check that needs the key's effect waits for what the key leads to.
    ::testing::AssertionResult PressKey(std::string_view key) { return PressKey(*session_, key); }
    static ::testing::AssertionResult PressKey(PtySession& s, std::string_view key) {
        if (!testsupport::WaitingForKey(s)) {
            return ::testing::AssertionFailure() << "the program does not wait for a key\n"
                                                 << s.Dump();
        }
        s.Send(key);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult EndsWithStatus(int status) {
        return EndsWithStatus(*session_, status);
    }
    static ::testing::AssertionResult EndsWithStatus(PtySession& s, int status) {
        const std::optional<int> ended = s.WaitForExit();
        if (ended == status) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "exit status " << (ended ? std::to_string(*ended) : "none (still running)")
               << ", expected " << status << "\n"
               << s.Dump();
    }

    testsupport::TempDir home_{"scoredex-screen"};
    const fs::path& root_ = home_.path();
    std::unique_ptr<PtySession> session_;
};

}  // namespace programtest
