// A class on a school's shared folder, opened from two computers: the share of a server of this
// test's own, mounted twice through FUSE (Samba through smbnetfs, sshd through sshfs), and the
// program run through each mount as a script runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ClassHome.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TracedCalls.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CallsUnderTheLock;
using testsupport::RunResult;
using testsupport::ShareKind;
using testsupport::TracedCall;

constexpr std::size_t kRecordBytes = 76;
const std::string kHeader = "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n";

std::string HostName() {
    std::array<char, 256> name{};
    (void)::gethostname(name.data(), name.size() - 1);
    return name.data();
}

std::size_t RecordsIn(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : static_cast<std::size_t>(size) / kRecordBytes;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits, a bounded number of looks, until `path` is there (as the server sees it).
bool WaitFor(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class SharedFolderTest : public ::testing::TestWithParam<ShareKind> {
  protected:
    void SetUp() override {
        std::string why_not;
        share_ = testsupport::SharedFolder::Start(GetParam(), why_not);
        if (!share_) GTEST_SKIP() << ShareName(GetParam()) << ": " << why_not;
        ASSERT_TRUE(work_.ok()) << work_.error();
    }

    // The class as computer `n` (0 or 1) names it, and as the server holds it. A test that
    // starts again takes a new class (NewClass), as the mounts' caches would still show the
    // files of one removed on the server for a while.
    fs::path Class(int n) const { return share_->mount(n) / name_; }
    fs::path Served() const { return share_->served() / name_; }
    void NewClass() { name_ = "class-" + std::to_string(++classes_) + ".bin"; }

    testsupport::RunOptions Options(const std::vector<std::string>& args,
                                    const std::string& input = {}) const {
        testsupport::RunOptions options;
        options.args = args;
        options.input = input;
        options.env = testsupport::ClassHome(work_.path(), work_.path());
        options.directory = work_.path();
        options.timeout = std::chrono::seconds(30);
        return options;
    }
    RunResult Run(int n, const std::vector<std::string>& args, const std::string& input = {}) {
        std::vector<std::string> all = {"-f", Class(n).string()};
        all.insert(all.end(), args.begin(), args.end());
        RunResult result = testsupport::RunProgram(SCOREDEX_BINARY, Options(all, input));
        EXPECT_FALSE(result.timed_out) << result.err;
        return result;
    }
    RunResult Import(int n, const std::string& name) {
        return Run(n, {"import", "-"}, kHeader + name + ",1,2,3,4,5\n");
    }

    std::unique_ptr<testsupport::SharedFolder> share_;
    testsupport::TempDir work_{"scoredex-share-work"};
    std::string name_ = "class.bin";
    int classes_ = 0;
};

// Imports through both mounts at once: each said "imported" is in the file, and each that was
// not made said why.
TEST_P(SharedFolderTest, TwoComputersChangingAtOnceLoseNoRecord) {
    constexpr int kEach = 20;
    ASSERT_EQ(Import(0, "First").status, 0);
    std::array<int, 2> made{};
    std::array<std::vector<std::string>, 2> refused;
    std::array<std::thread, 2> computers;
    for (std::size_t n = 0; n < 2; ++n) {
        computers[n] = std::thread([&, n] {
            for (int i = 0; i < kEach; ++i) {
                const RunResult r =
                    Import(static_cast<int>(n), "C" + std::to_string(n) + "-" + std::to_string(i));
                if (r.status == 0 && r.err.find("imported 1 record") != std::string::npos) {
                    ++made[n];
                } else {
                    refused[n].push_back(r.err);
                }
            }
        });
    }
    for (std::thread& computer : computers) computer.join();
    // On a failure, the class as it is, to tell which record went.
    const auto records_there = [&] {
        return testsupport::RunProgram(SCOREDEX_BINARY,
                                       Options({"-f", Served().string(), "export"}))
            .out;
    };
    EXPECT_EQ(RecordsIn(Served()), static_cast<std::size_t>(1 + made[0] + made[1]))
        << records_there();
    // Each computer gets changes through; one may be refused now and then, with its reason.
    for (std::size_t n = 0; n < 2; ++n) {
        EXPECT_GT(made[n], 0) << (refused[n].empty() ? "" : refused[n].front());
    }
    for (const auto& errors : refused) {
        for (const std::string& err : errors) EXPECT_THAT(err, ::testing::StartsWith("scoredex: "));
    }
}

// A change held up midway through one mount (its lock taken, its new file not yet in place)
// keeps a change through the other mount out: refused after the lock's timeout, naming the
// holder; once the first is done, the second goes through, and neither record is lost.
TEST_P(SharedFolderTest, ALockHeldThroughOneMountKeepsTheOtherOut) {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    ASSERT_EQ(Import(0, "Ann").status, 0);
    // Stopped at the rename of its new file, under the lock.
    testsupport::RunOptions stopped =
        Options({"-qq", "-o", "/dev/null", "-e", "inject=rename:signal=STOP:when=1", "--",
                 SCOREDEX_BINARY, "-f", Class(0).string(), "import", "-"},
                kHeader + "Ben,1,2,3,4,5\n");
    // LeakSanitizer cannot work under ptrace.
    stopped.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
    auto held = testsupport::StartProgram("/usr/bin/strace", stopped);
    const fs::path holder = Served().string() + ".lock.d/holder";
    ASSERT_TRUE(WaitFor(holder)) << "the server's lock is taken";
    const std::string text = ReadText(holder);
    const long pid = std::strtol(text.c_str(), nullptr, 10);
    ASSERT_GT(pid, 1) << text;

    const RunResult kept_out = Import(1, "Cat");
    EXPECT_EQ(kept_out.status, 1) << kept_out.err;
    EXPECT_THAT(kept_out.err, ::testing::HasSubstr("held by scoredex " + std::to_string(pid) +
                                                   " on " + HostName() + " since "));
    EXPECT_THAT(kept_out.err, ::testing::Not(::testing::HasSubstr("rm -r")))
        << "its holder runs on this computer";

    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGCONT), 0);
    const RunResult first = held->Wait();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(Import(1, "Cat").status, 0);
    EXPECT_EQ(RecordsIn(Served()), 3U);
}

// A lock left by a copy on another computer is named with the command that clears it; one left
// by a copy of this computer that is gone is taken over.
TEST_P(SharedFolderTest, ALockLeftBehindIsNamedOrTakenOver) {
    ASSERT_EQ(Import(0, "Ann").status, 0);
    struct Case {
        const char* what;
        std::string holder;
        bool taken_over;
    };
    const Case cases[] = {
        {"another computer's", "4711 staffroom-pc 1799000000\n", false},
        // No process has the largest pid there is.
        {"a copy gone from this computer", "4194304 " + HostName() + " 1799000000\n", true},
    };
    std::size_t records = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path lock = Served().string() + ".lock.d";
        fs::create_directory(lock);
        std::ofstream(lock / "holder") << c.holder;
        const RunResult r = Import(1, "Ben");
        if (c.taken_over) {
            EXPECT_EQ(r.status, 0) << r.err;
            ++records;
            EXPECT_FALSE(fs::exists(lock));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(r.err, ::testing::HasSubstr("held by scoredex 4711 on staffroom-pc since"));
            EXPECT_THAT(r.err, ::testing::HasSubstr("rm -r '" + Class(1).string() + ".lock.d'"));
            fs::remove_all(lock);
        }
        EXPECT_EQ(RecordsIn(Served()), records);
    }
}

// Changes through the share keep their versions, so undo takes back the newest, and an import
// that repeats records advises the undo that works.
TEST_P(SharedFolderTest, UndoWorksOnTheShare) {
    const RunResult first = Import(0, "Ann");
    ASSERT_EQ(first.status, 0) << first.err;
    const RunResult twice = Import(1, "Ann");
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_THAT(twice.err, ::testing::HasSubstr("undo"));
    EXPECT_THAT(twice.err, ::testing::Not(::testing::HasSubstr("cannot be undone")));
    const RunResult undone = Run(0, {"undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(RecordsIn(Served()), 1U);
    const RunResult history = Run(1, {"history"});
    EXPECT_EQ(history.status, 0) << history.err;
    EXPECT_THAT(history.out, ::testing::HasSubstr("undid \"imported 1 record\""));
    EXPECT_EQ(history.err, "");
}

// The first change of a new class, from both computers at once: both are made, every time.
TEST_P(SharedFolderTest, AFirstChangeFromTwoComputersAtOnceIsMadeByBoth) {
    constexpr int kTries = 20;
    for (int t = 0; t < kTries; ++t) {
        SCOPED_TRACE("try " + std::to_string(t));
        NewClass();
        std::array<std::unique_ptr<testsupport::RunningProgram>, 2> computers;
        for (std::size_t n = 0; n < 2; ++n) {
            computers[n] = testsupport::StartProgram(
                SCOREDEX_BINARY, Options({"-f", Class(static_cast<int>(n)).string(), "import", "-"},
                                         kHeader + "N" + std::to_string(n) + ",1,2,3,4,5\n"));
        }
        for (auto& computer : computers) {
            const RunResult r = computer->Wait();
            EXPECT_EQ(r.status, 0) << r.err;
        }
        ASSERT_EQ(RecordsIn(Served()), 2U);
    }
}

// A file open on the other computer: SMB keeps it from being replaced, which is said so that a
// teacher can act on it; nothing changes until it is closed. sshfs replaces it all the same.
TEST_P(SharedFolderTest, AFileOpenOnTheOtherComputerIsSaid) {
    ASSERT_EQ(Import(0, "Ann").status, 0);
    {
        std::ifstream open_there(Class(1));
        ASSERT_TRUE(open_there.is_open());
        const RunResult r = Import(0, "Ben");
        if (GetParam() == ShareKind::kSmb) {
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(r.err, ::testing::HasSubstr(Class(0).string() +
                                                    " is open on another computer; try again "
                                                    "once it is closed there"));
            EXPECT_EQ(RecordsIn(Served()), 1U);
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(RecordsIn(Served()), 2U);
        }
    }
    EXPECT_EQ(Import(0, "Cat").status, 0);
    EXPECT_EQ(RecordsIn(Served()), GetParam() == ShareKind::kSmb ? 2U : 3U);
}

// A new class is private; where the server does not keep that mode (SMB), it is said, once,
// by the change that made the class.
TEST_P(SharedFolderTest, AModeNotKeptIsSaid) {
    const std::string words = "does not keep file modes";
    const RunResult made = Import(0, "Ann");
    EXPECT_EQ(made.status, 0) << made.err;
    struct stat info {};
    ASSERT_EQ(::stat(Served().c_str(), &info), 0);
    const bool kept = (info.st_mode & 0777) == 0600;
    EXPECT_EQ(kept, GetParam() == ShareKind::kSshfs);
    EXPECT_EQ(made.err.find(words) != std::string::npos, !kept) << made.err;
    const RunResult again = Import(1, "Ben");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.err, ::testing::Not(::testing::HasSubstr(words)));
}

// A change killed at any of its system calls under the lock, through the share: the next
// change takes the lock over, and history and undo tell and take back exactly what was done.
// They run on the computer where the change was killed: another shows the versions folder as
// it was for a moment (the FUSE clients keep a folder's listing for about a second).
TEST_P(SharedFolderTest, AKillAtAnyCallOfAChangeLeavesHistoryAndUndoTrue) {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const auto start = [&] {
        NewClass();
        ASSERT_EQ(Import(0, "Ann").status, 0);
        ASSERT_EQ(Import(0, "Ben").status, 0);
    };
    const fs::path log = work_.path() / "calls.log";
    const std::string input = kHeader + "Cat,1,2,3,4,5\n";
    const auto traced = [&](const std::vector<std::string>& strace) {
        std::vector<std::string> args = {"-qq"};
        args.insert(args.end(), strace.begin(), strace.end());
        args.insert(args.end(), {"--", SCOREDEX_BINARY, "-f", Class(1).string(), "import", "-"});
        testsupport::RunOptions options = Options(args, input);
        // LeakSanitizer cannot work under ptrace.
        options.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
        return testsupport::RunProgram("/usr/bin/strace", options);
    };
    start();
    const RunResult whole = traced({"-o", log.string()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<TracedCall> calls = CallsUnderTheLock(log);
    ASSERT_GE(calls.size(), 15U);
    ASSERT_LE(calls.size(), 80U) << "a bounded count of kills";
    for (const TracedCall& call : calls) {
        SCOPED_TRACE("killed at " + call.name + " #" + std::to_string(call.nth));
        start();
        const RunResult killed =
            traced({"-o", "/dev/null", "-e",
                    "inject=" + call.name + ":signal=KILL:when=" + std::to_string(call.nth)});
        ASSERT_FALSE(killed.timed_out);
        const std::size_t records = RecordsIn(Served());
        ASSERT_TRUE(records == 2 || records == 3) << records;
        const RunResult history = Run(1, {"history"});
        EXPECT_EQ(history.status, 0) << history.err;
        EXPECT_EQ(history.err, "") << "nothing skipped";
        const auto count = [&](const std::string& words) {
            std::size_t n = 0;
            for (std::size_t at = history.out.find(words); at != std::string::npos;
                 at = history.out.find(words, at + 1)) {
                ++n;
            }
            return n;
        };
        EXPECT_EQ(count("imported 1 record"), records) << history.out;
        const RunResult undone = Run(1, {"undo"});
        EXPECT_EQ(undone.status, 0) << undone.err;
        EXPECT_EQ(RecordsIn(Served()), records - 1) << history.out << undone.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Shares, SharedFolderTest,
                         ::testing::Values(ShareKind::kSmb, ShareKind::kSshfs),
                         [](const ::testing::TestParamInfo<ShareKind>& share) {
                             return std::string(share.param == ShareKind::kSmb ? "Smb" : "Sshfs");
                         });

// Through sshfs the server's files are made as the user who logs in; a plain user there may not
// give a file to another (EACCES, where a local disk says EPERM), which is no fault: the class
// is saved, and stays whose it was as far as the server allows.
TEST(SharedFolderOwnerTest, AnOwnerTheServerRefusesLeavesTheSaveStanding) {
    std::string why_not;
    const auto share = testsupport::SharedFolder::Start(ShareKind::kSshfs, why_not, "nobody");
    if (!share) GTEST_SKIP() << why_not;
    const testsupport::TempDir work("scoredex-share-work");
    const fs::path served = share->served() / "class.bin";
    // Root's class, shared with the plain user's group.
    std::string error;
    ASSERT_TRUE(
        testsupport::WriteFile(served, testsupport::Encode({{"Ann", {1, 1, 1, 1, 1}}}), &error))
        << error;
    const struct passwd* user = ::getpwnam("nobody");
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(::chown(served.c_str(), 0, user->pw_gid), 0);
    ASSERT_EQ(::chmod(served.c_str(), 0664), 0);
    testsupport::RunOptions options;
    options.args = {"-f", (share->mount(0) / "class.bin").string(), "import", "-"};
    options.input = kHeader + "Ben,1,2,3,4,5\n";
    options.env = {{"HOME", work.path().string()}};
    options.directory = work.path();
    options.timeout = std::chrono::seconds(30);
    const RunResult r = testsupport::RunProgram(SCOREDEX_BINARY, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("chown")));
    EXPECT_EQ(RecordsIn(served), 2U);
    struct stat info {};
    ASSERT_EQ(::stat(served.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, user->pw_gid) << "the group it was shared with keeps it";
}

}  // namespace
