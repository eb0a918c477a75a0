// The file layer with its system calls failing one at a time, through the seam (sys/System.h):
// the replacement, a file made in a held folder, the read and write loops, the lock and the
// symlink walker. Each failure is said with its call, and leaves no file half made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fs/FileLock.h"
#include "fs/Folder.h"
#include "fs/Paths.h"
#include "fs/ReadWrite.h"
#include "fs/SaveFile.h"
#include "fs/TempFolder.h"
#include "fs/UniqueFd.h"
#include "tests/support/SystemFaults.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using sys::CallTable;
using testsupport::FaultAt;
using testsupport::FaultMaker;
using testsupport::MakeFault;

Bytes Text(std::string_view text) {
    return {text.begin(), text.end()};
}

Bytes Contents(const fs::path& path) {
    std::string bytes;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid() || !ReadToEnd(fd.get(), 1 << 20, bytes, path).ok()) return {};
    return Text(bytes);
}

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

struct CallCase {
    const char* entry;
    FaultMaker fault;
    std::set<std::string> said;  // the calls its failures are said as
};

// The umask the tests' modes are worked out for, while it lives.
class Umask {
  public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;
    ~Umask() { ::umask(old_); }

  private:
    mode_t old_;
};

// Every call a replacement makes, failing in turn at each of its calls: before the rename the
// old file stands whole and the temporary file is gone; after it (the folder's fsync) the new
// contents stand, and `renamed` says so.
TEST(ReplaceFile, EachFailingCallIsSaidAndLeavesOneWholeFile) {
    const CallCase cases[] = {
        {"openat", MakeFault<&CallTable::openat>(), {"open", "create"}},
        {"fstat", MakeFault<&CallTable::fstat>(), {"fstat"}},
        {"fchmod", MakeFault<&CallTable::fchmod>(), {"chmod"}},
        {"write", MakeFault<&CallTable::write>(), {"write"}},
        {"fsync", MakeFault<&CallTable::fsync>(), {"fsync"}},
        {"close", MakeFault<&CallTable::close>(), {"close"}},
        {"rename", MakeFault<&CallTable::rename>(), {"rename"}},
    };
    const Umask umask(022);
    testsupport::TempDir dir("scoredex-replace");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const fs::path file = dir.path() / "class.bin";
    const Bytes old_bytes = Text("the old contents");
    const Bytes new_bytes = Text("the new contents, longer");
    for (const CallCase& c : cases) {
        int failures = 0;
        for (int at = 1;; ++at) {
            SCOPED_TRACE(std::string(c.entry) + " call " + std::to_string(at));
            std::string error;
            ASSERT_TRUE(testsupport::WriteFile(file, old_bytes, &error)) << error;
            ASSERT_EQ(::chmod(file.c_str(), 0666), 0);  // wider than the umask lets a file be made
            bool renamed = false;
            Status replaced;
            bool failed_call_made = false;
            {
                const auto fault = c.fault(at, EIO);
                replaced = ReplaceFile(file, new_bytes, kPrivateFileMode, &renamed);
                failed_call_made = fault->calls() >= at;
            }
            if (!failed_call_made) {
                EXPECT_TRUE(replaced.ok()) << replaced.ToString();
                EXPECT_EQ(Contents(file), new_bytes);
                break;
            }
            EXPECT_EQ(Names(dir.path()), std::set<std::string>{"class.bin"});
            if (replaced.ok()) {
                // Only a descriptor that was read from may close with a failure unsaid.
                EXPECT_STREQ(c.entry, "close");
                continue;
            }
            ++failures;
            EXPECT_EQ(c.said.count(replaced.call()), 1U) << replaced.ToString();
            EXPECT_EQ(replaced.error_number(), EIO);
            EXPECT_EQ(Contents(file), renamed ? new_bytes : old_bytes);
            struct stat info {};
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0666U);
        }
        EXPECT_GT(failures, 0) << c.entry << " never failed a replacement";
    }
}

// A file made in a held folder, each of its calls failing in turn: said, and nothing left by
// that name.
TEST(FolderWrite, EachFailingCallIsSaidAndLeavesNoHalfMadeFile) {
    const CallCase cases[] = {
        {"openat", MakeFault<&CallTable::openat>(), {"create"}},
        {"fstat", MakeFault<&CallTable::fstat>(), {"fstat"}},
        {"fchmod", MakeFault<&CallTable::fchmod>(), {"chmod"}},
        {"write", MakeFault<&CallTable::write>(), {"write"}},
        {"futimens", MakeFault<&CallTable::futimens>(), {"utimens"}},
        {"fsync", MakeFault<&CallTable::fsync>(), {"fsync"}},
        {"close", MakeFault<&CallTable::close>(), {"close"}},
    };
    const Umask umask(022);
    testsupport::TempDir dir("scoredex-folder");
    ASSERT_TRUE(dir.ok()) << dir.error();
    Folder folder;
    ASSERT_TRUE(Folder::Open(dir.path(), folder).ok());
    FileLook look;
    look.mode = 0664;  // wider than the umask lets a file be made: its chmod is made
    look.modified = timespec{1'700'000'000, 0};
    const Bytes bytes = Text("a version's bytes");
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.entry);
        Status written;
        {
            const auto fault = c.fault(1, ENOSPC);
            written = folder.Write("version-1", bytes, look);
            ASSERT_EQ(fault->calls(), 1);
        }
        EXPECT_EQ(c.said.count(written.call()), 1U) << written.ToString();
        EXPECT_EQ(written.error_number(), ENOSPC);
        EXPECT_EQ(written.path(), (dir.path() / "version-1").string());
        EXPECT_TRUE(Names(dir.path()).empty());
    }
    ASSERT_TRUE(folder.Write("version-1", bytes, look).ok());
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() / "version-1").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0664U);
    EXPECT_EQ(info.st_mtim.tv_sec, 1'700'000'000);
}

// What the system does to one call of a loop, in turn; then the real call.
struct Step {
    int error;         // fails with it when set
    std::size_t most;  // otherwise hands over this much at most
};

enum class Fails : std::uint8_t { kNot, kTransfer, kWait };

struct LoopCase {
    const char* what;
    std::vector<Step> steps;
    int poll_error;  // when set, poll fails with it
    Fails fails;     // the transfer (the read or the write), its wait, or neither
    int error;
    int polls;  // how often the loop waited
};

const LoopCase kLoopCases[] = {
    {"short transfers", {{0, 1}, {0, 3}, {0, 5}}, 0, Fails::kNot, 0, 0},
    {"interrupted", {{EINTR, 0}, {0, 2}, {EINTR, 0}}, 0, Fails::kNot, 0, 0},
    {"left non-blocking", {{EAGAIN, 0}, {0, 4}, {EWOULDBLOCK, 0}}, 0, Fails::kNot, 0, 2},
    {"an I/O error", {{0, 2}, {EIO, 0}}, 0, Fails::kTransfer, EIO, 0},
    {"the wait fails", {{EAGAIN, 0}}, EBADF, Fails::kWait, EBADF, 1},
};

// Feeds the steps to a replaced entry of type Function; then the system's call.
template <auto kEntry, typename Buffer>
auto Scripted(const std::vector<Step>& steps, std::size_t& next) {
    return FaultAt<kEntry>::Doing([&steps, &next](int fd, Buffer buffer, std::size_t size) {
        if (next >= steps.size()) return std::optional<ssize_t>();
        const Step step = steps[next++];
        if (step.error != 0) {
            errno = step.error;
            return std::optional<ssize_t>(-1);
        }
        return std::optional<ssize_t>(
            FaultAt<kEntry>::System()(fd, buffer, std::min(size, step.most)));
    });
}

TEST(ReadAll, GoesOnAfterShortInterruptedAndWouldBlockReadsAndSaysAFailure) {
    testsupport::TempDir dir("scoredex-read");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const fs::path file = dir.path() / "input";
    const Bytes bytes = Text("twenty-four bytes of it.");
    std::string error;
    ASSERT_TRUE(testsupport::WriteFile(file, bytes, &error)) << error;
    for (const LoopCase& c : kLoopCases) {
        SCOPED_TRACE(c.what);
        const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        std::size_t next = 0;
        const auto reads = Scripted<&CallTable::read, void*>(c.steps, next);
        const FaultAt<&CallTable::poll> polls(c.poll_error != 0 ? 1 : 0, c.poll_error);
        Bytes got(bytes.size() + 8);
        std::size_t count = 0;
        const Status read = ReadAll(fd.get(), got, count, file);
        EXPECT_EQ(polls.calls(), c.polls);
        if (c.fails == Fails::kNot) {
            ASSERT_TRUE(read.ok()) << read.ToString();
            got.resize(count);
            EXPECT_EQ(got, bytes);
            continue;
        }
        EXPECT_EQ(read.call(), c.fails == Fails::kWait ? "poll" : "read");
        EXPECT_EQ(read.error_number(), c.error);
        EXPECT_EQ(read.path(), file.string());
    }
}

TEST(WriteAll, GoesOnAfterShortInterruptedAndWouldBlockWritesAndSaysAFailure) {
    testsupport::TempDir dir("scoredex-write");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const fs::path file = dir.path() / "output";
    const Bytes bytes = Text("twenty-four bytes of it.");
    for (const LoopCase& c : kLoopCases) {
        SCOPED_TRACE(c.what);
        const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        std::size_t next = 0;
        const auto writes = Scripted<&CallTable::write, const void*>(c.steps, next);
        const FaultAt<&CallTable::poll> polls(c.poll_error != 0 ? 1 : 0, c.poll_error);
        const Status written = WriteAll(fd.get(), bytes, file);
        EXPECT_EQ(polls.calls(), c.polls);
        if (c.fails == Fails::kNot) {
            ASSERT_TRUE(written.ok()) << written.ToString();
            EXPECT_EQ(Contents(file), bytes);
            continue;
        }
        EXPECT_EQ(written.call(), c.fails == Fails::kWait ? "poll" : "write");
        EXPECT_EQ(written.error_number(), c.error);
    }
    // A write that takes nothing would loop for ever: it is an I/O error.
    const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    const auto nothing = FaultAt<&CallTable::write>::Doing(
        [](int, const void*, std::size_t) { return std::optional<ssize_t>(0); });
    const Status written = WriteAll(fd.get(), bytes, file);
    EXPECT_EQ(written.call(), "write");
    EXPECT_EQ(written.error_number(), EIO);
}

// The lock as its calls fail or find it held: each said, and a lock file that its path no
// longer names by the time it is locked is opened and locked anew.
TEST(FileLock, SaysEachFailureAndLocksTheFileItsPathNames) {
    testsupport::TempDir dir("scoredex-lock");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const std::string data = (dir.path() / "class.bin").string();
    using std::chrono::milliseconds;
    {
        SCOPED_TRACE("flock fails");
        FileLock lock(data);
        const FaultAt<&CallTable::flock> fault(1, ENOLCK);
        const Status acquired = lock.Acquire(milliseconds(1000));
        EXPECT_EQ(acquired.call(), "flock");
        EXPECT_EQ(acquired.error_number(), ENOLCK);
    }
    {
        SCOPED_TRACE("held by another");
        FileLock lock(data);
        const FaultAt<&CallTable::flock> held(1, EWOULDBLOCK, true);
        const FaultAt<&CallTable::nanosleep> waits;
        const Status acquired = lock.Acquire(milliseconds(30));
        EXPECT_TRUE(acquired.IsRefused()) << acquired.ToString();
        EXPECT_NE(acquired.reason().find("after 30 ms"), std::string::npos);
        EXPECT_GT(waits.calls(), 0);
        EXPECT_EQ(held.calls(), waits.calls() + 1);
    }
    {
        SCOPED_TRACE("its stat fails");
        FileLock lock(data);
        const FaultAt<&CallTable::stat> fault(1, EACCES);
        const Status acquired = lock.Acquire(milliseconds(1000));
        EXPECT_EQ(acquired.call(), "stat");
        EXPECT_EQ(acquired.error_number(), EACCES);
    }
    {
        SCOPED_TRACE("replaced while it is locked");
        FileLock lock(data);
        const std::string path = lock.path();
        int replaced = 0;
        const auto flock = FaultAt<&CallTable::flock>::Doing([&](int, int) {
            // Another copy puts a new lock file in place between this open and its flock.
            if (replaced++ == 0) {
                const std::string other = path + ".other";
                const UniqueFd made(::open(other.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
                EXPECT_EQ(::rename(other.c_str(), path.c_str()), 0);
            }
            return std::optional<int>();
        });
        ASSERT_TRUE(lock.Acquire(milliseconds(1000)).ok());
        EXPECT_EQ(flock->calls(), 2);
        // Held on the file the path names now: another descriptor of it cannot lock it.
        const UniqueFd other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
        lock.Release();
    }
}

struct WalkCase {
    const char* what;
    mode_t folder_mode;
    bool link_is_others;  // the link belongs to neither this user nor the folder's owner
    bool followed;
};

// The kernel's rule for symlinks in sticky, world-writable folders, kept by the walker whoever
// runs it: lstat is made to give the link another owner where the case says so.
TEST(ResolveSymlinks, FollowsALinkInAStickyWorldWritableFolderOnlyOfItsOwners) {
    const WalkCase cases[] = {
        {"plain folder, own link", 0755, false, true},
        {"plain folder, another's link", 0755, true, true},
        {"sticky, world-writable, own link", 01777, false, true},
        {"sticky, world-writable, another's link", 01777, true, false},
        {"world-writable, not sticky, another's link", 0777, true, true},
    };
    testsupport::TempDir dir("scoredex-walk");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const fs::path folder = dir.path() / "shared";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const fs::path link = folder / "class.bin";
    ASSERT_EQ(::symlink("../target.bin", link.c_str()), 0);
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
        const bool others = c.link_is_others;
        const auto lstat =
            FaultAt<&CallTable::lstat>::Doing([others](const char* path, struct stat* info) {
                const int looked = FaultAt<&CallTable::lstat>::System()(path, info);
                if (looked == 0 && others) info->st_uid = ::geteuid() + 4321;
                return std::optional<int>(looked);
            });
        std::string file;
        const Status walked = ResolveSymlinks(link, file);
        if (c.followed) {
            ASSERT_TRUE(walked.ok()) << walked.ToString();
            EXPECT_EQ(file, (folder / "../target.bin").string());
        } else {
            EXPECT_TRUE(walked.IsRefused()) << walked.ToString();
            EXPECT_EQ(walked.call(), "follow");
            EXPECT_EQ(walked.path(), link.string());
        }
    }
    // A target that fills readlink's buffer may have been cut: refused, not followed.
    const auto long_link =
        FaultAt<&CallTable::readlink>::Doing([](const char*, char* target, std::size_t size) {
            std::memset(target, 'a', size);
            return std::optional<ssize_t>(static_cast<ssize_t>(size));
        });
    std::string file;
    const Status walked = ResolveSymlinks(link, file);
    EXPECT_EQ(walked.call(), "readlink");
    EXPECT_EQ(walked.error_number(), ENAMETOOLONG);
}

// Rename never replaces a name: where the file system lacks RENAME_NOREPLACE, a link and an
// unlink do it, and still refuse a name that is there.
TEST(FolderRename, WithoutTheFlagLinksAndUnlinksAndStillRefusesANameThere) {
    testsupport::TempDir dir("scoredex-rename");
    ASSERT_TRUE(dir.ok()) << dir.error();
    Folder folder;
    ASSERT_TRUE(Folder::Open(dir.path(), folder).ok());
    ASSERT_TRUE(folder.Write("a", Text("a"), FileLook{}).ok());
    ASSERT_TRUE(folder.Write("b", Text("b"), FileLook{}).ok());
    const FaultAt<&CallTable::renameat2> no_flag(1, EINVAL, true);
    const Status refused = folder.Rename("a", "b");
    EXPECT_EQ(refused.call(), "link");
    EXPECT_EQ(refused.error_number(), EEXIST);
    ASSERT_TRUE(folder.Rename("a", "c").ok());
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"b", "c"}));
    EXPECT_EQ(Contents(dir.path() / "c"), Text("a"));
    EXPECT_EQ(no_flag.calls(), 2);
}

// A folder's names are read again after an interrupted read; its failure is said.
TEST(FolderList, ReadsEveryNameAfterAnInterruptionAndSaysAFailure) {
    testsupport::TempDir dir("scoredex-list");
    ASSERT_TRUE(dir.ok()) << dir.error();
    Folder folder;
    ASSERT_TRUE(Folder::Open(dir.path(), folder).ok());
    for (const char* name : {"one", "two", "three"}) {
        ASSERT_TRUE(folder.Write(name, Text(name), FileLook{}).ok());
    }
    std::vector<std::string> names;
    {
        const FaultAt<&CallTable::getdents64> interrupted(1, EINTR);
        ASSERT_TRUE(folder.List(names).ok());
    }
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"one", "two", "three"}));
    const FaultAt<&CallTable::getdents64> fails(1, EIO);
    const Status listed = folder.List(names);
    EXPECT_EQ(listed.call(), "getdents");
    EXPECT_EQ(listed.error_number(), EIO);
}

// The private folder goes with what is in it; a file that cannot be removed is said.
TEST(TempFolder, GoesWithItsFilesAndSaysWhatStoodInTheWay) {
    TempFolder folder;
    ASSERT_TRUE(folder.Make().ok());
    const std::string path = folder.path();
    std::string error;
    ASSERT_TRUE(testsupport::WriteFile(fs::path(path) / "sheet1.xml", Text("<x/>"), &error));
    {
        const FaultAt<&CallTable::unlinkat> fault(1, EPERM);
        const Status removed = folder.Remove();
        EXPECT_EQ(removed.call(), "unlink");
        EXPECT_EQ(removed.path(), path + "/sheet1.xml");
    }
    ASSERT_TRUE(fs::exists(path));
    TempFolder again;
    ASSERT_TRUE(again.Make().ok());
    const std::string other = again.path();
    ASSERT_TRUE(testsupport::WriteFile(fs::path(other) / "a", Text("a"), &error));
    ASSERT_TRUE(testsupport::WriteFile(fs::path(other) / "b", Text("b"), &error));
    ASSERT_TRUE(again.Remove().ok());
    EXPECT_FALSE(fs::exists(other));
    fs::remove_all(path);
}

}  // namespace
