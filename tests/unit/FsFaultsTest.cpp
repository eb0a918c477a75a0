// The file layer with its system calls failing one at a time, through the seam (sys/System.h):
// the replacement, a file made in a held folder, the read and write loops, the lock and the
// symlink walker. Each failure is said with its call, and leaves no file half made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fs/Descriptors.h"
#include "fs/FileLock.h"
#include "fs/FileSystem.h"
#include "fs/Folder.h"
#include "fs/Helper.h"
#include "fs/Owner.h"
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
        {"flock", MakeFault<&CallTable::flock>(), {"flock"}},
        {"lstat", MakeFault<&CallTable::lstat>(), {"lstat"}},
        {"fcntl", MakeFault<&CallTable::fcntl>(), {"fcntl"}},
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

struct MeetCase {
    const char* entry;
    std::function<std::unique_ptr<testsupport::SystemFault>(std::function<void()>)> at;
};

// Runs `other` once, in the first call of the entry, before the system's call is made.
template <auto kEntry>
std::unique_ptr<testsupport::SystemFault> Meeting(std::function<void()> other) {
    return FaultAt<kEntry>::Doing([other = std::move(other), met = false](auto...) mutable {
        using Result = typename testsupport::Replaced<kEntry>::Returns;
        if (!met) {
            met = true;
            other();
        }
        return std::optional<Result>();
    });
}

// Two copies replacing one file at once (as two exports to one path, which take no lock): the
// second runs whole inside a call of the first. Each writes a temporary file of its own, both
// succeed, the file is the whole output of the copy that renamed last, and no temporary file is
// left.
TEST(ReplaceFile, TwoCopiesAtOnceEachRenameAWholeFileOfTheirOwn) {
    testsupport::TempDir dir("scoredex-meet");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const fs::path file = dir.path() / "out.csv";
    const Bytes first = Text("the first copy's output, the longer of the two");
    const Bytes second = Text("the second copy's");
    Status inner;
    const auto other = [&] { inner = ReplaceFile(file, second, kSharedFileMode); };
    const MeetCase cases[] = {
        {"write", [](std::function<void()> o) { return Meeting<&CallTable::write>(std::move(o)); }},
        {"fsync", [](std::function<void()> o) { return Meeting<&CallTable::fsync>(std::move(o)); }},
        {"rename",
         [](std::function<void()> o) { return Meeting<&CallTable::rename>(std::move(o)); }},
    };
    for (const MeetCase& c : cases) {
        SCOPED_TRACE(c.entry);
        std::error_code ignored;
        fs::remove(file, ignored);
        inner = Status::Refused({}, {}, "not run");
        Status outer;
        {
            const auto meeting = c.at(other);
            outer = ReplaceFile(file, first, kSharedFileMode);
        }
        EXPECT_TRUE(inner.ok()) << inner.ToString();
        EXPECT_TRUE(outer.ok()) << outer.ToString();
        EXPECT_EQ(Contents(file), first);
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"out.csv"});
    }
}

struct LeftCase {
    const char* what;
    bool locked;  // its writer is still at work: the lock on it is held
    bool symlink;
    bool left;            // still there afterwards
    int found_as;         // the error an exclusive create gives for a file there; 0: EEXIST
    const char* made_as;  // the name the output was written under
};

// A temporary file found beside the output is removed only when its writer is gone, also where
// a server says a file there with EPERM (sshfs) or EACCES.
TEST(ReplaceFile, RemovesOnlyTheTemporaryFilesWhoseWriterIsGone) {
    const LeftCase cases[] = {
        {"left by a killed copy", false, false, false, 0, "out.csv.tmp"},
        {"a live copy's", true, false, true, 0, "out.csv.tmp-2"},
        {"a symlink", false, true, true, 0, "out.csv.tmp-2"},
        {"left by a killed copy, said by EPERM", false, false, false, EPERM, "out.csv.tmp"},
        {"left by a killed copy, said by EACCES", false, false, false, EACCES, "out.csv.tmp"},
        {"a live copy's, said by EPERM", true, false, true, EPERM, "out.csv.tmp-2"},
    };
    testsupport::TempDir dir("scoredex-left");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const fs::path file = dir.path() / "out.csv";
    const fs::path temp = dir.path() / "out.csv.tmp";
    const fs::path elsewhere = dir.path() / "elsewhere";
    const Bytes half = Text("half an output");
    for (const LeftCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        for (const fs::path& path : fs::directory_iterator(dir.path())) fs::remove(path, ignored);
        std::string error;
        if (c.symlink) {
            ASSERT_TRUE(testsupport::WriteFile(elsewhere, half, &error)) << error;
            fs::create_symlink(elsewhere, temp);
        } else {
            ASSERT_TRUE(testsupport::WriteFile(temp, half, &error)) << error;
        }
        const UniqueFd writer(::open(temp.c_str(), O_RDONLY | O_CLOEXEC));
        if (c.locked) {
            ASSERT_EQ(::flock(writer.get(), LOCK_EX | LOCK_NB), 0);
        }
        std::string made_as;
        const auto openat = FaultAt<&CallTable::openat>::Doing(
            [&made_as, &c](int, const char* path, int flags, mode_t) {
                if ((flags & O_CREAT) == 0) return std::optional<int>();
                made_as = fs::path(path).filename();
                std::error_code unknown;
                if (c.found_as != 0 && fs::exists(fs::symlink_status(path, unknown))) {
                    errno = c.found_as;
                    return std::optional<int>(-1);
                }
                return std::optional<int>();
            });
        const Status replaced = ReplaceFile(file, Text("a whole output"), kSharedFileMode);
        ASSERT_TRUE(replaced.ok()) << replaced.ToString();
        EXPECT_EQ(Contents(file), Text("a whole output"));
        EXPECT_EQ(made_as, c.made_as);
        EXPECT_EQ(fs::exists(fs::symlink_status(temp)), c.left);
        if (c.left) {
            EXPECT_EQ(Contents(temp), half);
        }
        EXPECT_FALSE(fs::exists(dir.path() / "out.csv.tmp-2"));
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
    {"the wait interrupted", {{EAGAIN, 0}}, EINTR, Fails::kNot, 0, 1},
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
        {"sticky, others may not write, another's link", 01775, true, true},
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

struct WriteIntoCase {
    const char* what;
    mode_t folder_mode;
    mode_t file_type;     // S_IFREG, S_IFIFO or S_IFDIR
    bool file_others;     // the file belongs to another user than this one
    bool folder_others;   // the folder belongs to that other user too
    const char* refused;  // what the refusal calls the file; nullptr when it may be written
};

// The kernel's rule for writing into an existing file or FIFO in a sticky, world-writable folder:
// only one of this user or of the folder's owner; anything else, and any other folder, is free.
// stat is made to give the folder the other owner where the case says so.
TEST(MayWriteInto, RefusesAnothersFileOrFifoOnlyInAStickyWorldWritableFolder) {
    const WriteIntoCase cases[] = {
        {"another's file, sticky and world-writable", 01777, S_IFREG, true, false, "a file"},
        {"another's FIFO, sticky and world-writable", 01777, S_IFIFO, true, false, "a FIFO"},
        {"the folder owner's file there", 01777, S_IFREG, true, true, nullptr},
        {"one's own file in another's folder", 01777, S_IFREG, false, true, nullptr},
        {"another's folder there", 01777, S_IFDIR, true, false, nullptr},
        {"another's file, sticky, others may not write", 01775, S_IFREG, true, false, nullptr},
        {"another's file, world-writable, not sticky", 0777, S_IFREG, true, false, nullptr},
    };
    constexpr uid_t kOther = 4321;
    testsupport::TempDir dir("scoredex-write-into");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const fs::path folder = dir.path() / "shared";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string file = (folder / "out.csv").string();
    for (const WriteIntoCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
        const bool folder_others = c.folder_others;
        const auto stat =
            FaultAt<&CallTable::stat>::Doing([folder_others](const char* path, struct stat* info) {
                const int looked = FaultAt<&CallTable::stat>::System()(path, info);
                if (looked == 0 && folder_others) info->st_uid = ::geteuid() + kOther;
                return std::optional<int>(looked);
            });
        struct stat info {};
        info.st_mode = c.file_type | 0666;
        info.st_uid = ::geteuid() + (c.file_others ? kOther : 0);
        const Status may = MayWriteInto(file, info, "shared/out.csv");
        if (c.refused == nullptr) {
            EXPECT_TRUE(may.ok()) << may.ToString();
            continue;
        }
        EXPECT_TRUE(may.IsRefused()) << may.ToString();
        EXPECT_EQ(may.ToString(), std::string("open shared/out.csv: ") + c.refused +
                                      " in a sticky, world-writable folder that belongs neither "
                                      "to you nor to the folder's owner");
    }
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

struct RemoveCase {
    const char* what;
    int error;           // unlinkat fails with it
    int times;           // so many times, then goes through; -1: every time
    const char* failed;  // the failure's reason; nullptr when it goes
};

// A file busy on another computer is removed once it is let go, or said busy after a while; one
// gone already is no failure, and any other failure is said at once.
TEST(FolderRemove, TriesABusyFileAgainForAWhileAndSaysAnyOtherFailure) {
    const RemoveCase cases[] = {
        {"busy twice", EBUSY, 2, nullptr},
        {"busy all along", EBUSY, -1, "Device or resource busy"},
        {"gone already", ENOENT, -1, nullptr},
        {"refused", EACCES, 1, "Permission denied"},
    };
    testsupport::TempDir dir("scoredex-remove");
    ASSERT_TRUE(dir.ok()) << dir.error();
    Folder folder;
    ASSERT_TRUE(Folder::Open(dir.path(), folder).ok());
    for (const RemoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (!fs::exists(dir.path() / "version")) {
            ASSERT_TRUE(folder.Write("version", Text("bytes"), FileLook{}).ok());
        }
        int failures = 0;
        const auto unlinkat = FaultAt<&CallTable::unlinkat>::Doing([&](int, const char*, int) {
            if (c.times >= 0 && failures >= c.times) return std::optional<int>();
            ++failures;
            errno = c.error;
            return std::optional<int>(-1);
        });
        const FaultAt<&CallTable::nanosleep> pauses;
        const auto start = std::chrono::steady_clock::now();
        const Status removed = folder.Remove("version");
        const auto took = std::chrono::steady_clock::now() - start;
        if (c.failed == nullptr) {
            EXPECT_TRUE(removed.ok()) << removed.ToString();
        } else {
            EXPECT_EQ(removed.ToString(),
                      "unlink " + (dir.path() / "version").string() + ": " + c.failed);
        }
        EXPECT_EQ(fs::exists(dir.path() / "version"), c.failed != nullptr || c.error == ENOENT);
        if (c.error == EBUSY) {
            EXPECT_EQ(pauses.calls(), c.times < 0 ? failures - 1 : c.times);
        } else {
            EXPECT_EQ(pauses.calls(), 0);
        }
        if (c.times < 0 && c.error == EBUSY) {
            EXPECT_GE(took, std::chrono::milliseconds(1000)) << "tried again for a second";
        }
    }
}

// Where the file system has neither the flag nor links (SMB), a plain rename, once the name is
// seen free; a name that is there is refused.
TEST(FolderRename, WithoutLinksEitherRenamesOnceTheNameIsSeenFree) {
    testsupport::TempDir dir("scoredex-rename-smb");
    ASSERT_TRUE(dir.ok()) << dir.error();
    Folder folder;
    ASSERT_TRUE(Folder::Open(dir.path(), folder).ok());
    ASSERT_TRUE(folder.Write("a", Text("a"), FileLook{}).ok());
    ASSERT_TRUE(folder.Write("b", Text("b"), FileLook{}).ok());
    const auto no_flag = FaultAt<&CallTable::renameat2>::Doing(
        [](int, const char*, int, const char*, unsigned int flags) {
            if (flags == 0) return std::optional<int>();
            errno = EINVAL;
            return std::optional<int>(-1);
        });
    const FaultAt<&CallTable::linkat> no_links(1, EPERM, true);
    const Status refused = folder.Rename("a", "b");
    EXPECT_EQ(refused.ToString(), "rename " + (dir.path() / "b").string() + ": File exists");
    ASSERT_TRUE(folder.Rename("a", "c").ok());
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"b", "c"}));
    EXPECT_EQ(Contents(dir.path() / "c"), Text("a"));
    const FaultAt<&CallTable::fstatat> stat_fails(1, EIO);
    EXPECT_EQ(folder.Rename("c", "d").ToString(),
              "stat " + (dir.path() / "d").string() + ": Input/output error");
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

struct TempFolderCase {
    const char* what;
    const char* tmpdir;  // TMPDIR; nullptr: unset; "@": the test's folder
    bool fails;          // mkdtemp fails
    const char* under;   // the folder it is made in; "@": the test's folder
};

// The private folder is made in TMPDIR, or in /tmp where that names none; a failure names the
// pattern it was made from. It goes with what is in it; one that cannot go is said.
TEST(TempFolder, IsMadeInTmpdirOrTmpAndSaysWhatStoodInTheWay) {
    const TempFolderCase cases[] = {
        {"in TMPDIR", "@", false, "@"},
        {"TMPDIR unset", nullptr, false, "/tmp"},
        {"TMPDIR empty", "", false, "/tmp"},
        {"mkdtemp fails", "@", true, "@"},
    };
    testsupport::TempDir dir("scoredex-temp-folder");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const char* before = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe): one thread
    const std::string kept = before == nullptr ? "" : before;
    for (const TempFolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tmpdir == nullptr) {
            ASSERT_EQ(::unsetenv("TMPDIR"), 0);
        } else {
            const std::string tmpdir = *c.tmpdir == '@' ? dir.path().string() : c.tmpdir;
            ASSERT_EQ(::setenv("TMPDIR", tmpdir.c_str(), 1), 0);
        }
        const std::string under = *c.under == '@' ? dir.path().string() : c.under;
        const FaultAt<&CallTable::mkdtemp> fault(c.fails ? 1 : 0, ENOSPC);
        TempFolder folder;
        const Status made = folder.Make();
        if (c.fails) {
            EXPECT_EQ(made.ToString(),
                      "mkdtemp " + under + "/scoredex-XXXXXX: No space left on device");
            continue;
        }
        ASSERT_TRUE(made.ok()) << made.ToString();
        EXPECT_EQ(fs::path(folder.path()).parent_path(), under);
        EXPECT_EQ(fs::status(folder.path()).permissions(), fs::perms::owner_all);
        const std::string path = folder.path();
        {
            const FaultAt<&CallTable::rmdir> stands(1, EBUSY);
            EXPECT_EQ(folder.Remove().ToString(), "rmdir " + path + ": Device or resource busy");
        }
        EXPECT_TRUE(fs::exists(path));
        fs::remove(path);
    }
    if (before == nullptr) {
        ASSERT_EQ(::unsetenv("TMPDIR"), 0);
    } else {
        ASSERT_EQ(::setenv("TMPDIR", kept.c_str(), 1), 0);
    }
    // Standard error is sent to one file at a time.
    StandardErrorCapture capture;
    ASSERT_TRUE(capture.Start((dir.path() / "said").string()).ok());
    EXPECT_EQ(capture.Start((dir.path() / "again").string()).ToString(),
              (dir.path() / "again").string() + ": standard error is already sent elsewhere");
    EXPECT_TRUE(capture.Stop().ok());
    EXPECT_FALSE(fs::exists(dir.path() / "again"));
}

// A copy that takes this one's temporary file for a killed copy's, and removes it between its
// making and its lock: this copy finds its name gone and writes under another.
TEST(ReplaceFile, ATemporaryFileTakenFromUnderItsWriterIsMadeAgain) {
    testsupport::TempDir dir("scoredex-taken");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const fs::path file = dir.path() / "out.csv";
    const fs::path temp = dir.path() / "out.csv.tmp";
    const auto flock = FaultAt<&CallTable::flock>::Doing([&, taken = false](int, int) mutable {
        if (!taken) {
            taken = true;
            EXPECT_EQ(::unlink(temp.c_str()), 0);
        }
        return std::optional<int>();
    });
    const Status replaced = ReplaceFile(file, Text("a whole output"), kSharedFileMode);
    ASSERT_TRUE(replaced.ok()) << replaced.ToString();
    EXPECT_EQ(Contents(file), Text("a whole output"));
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"out.csv"});
}

// Every temporary name found taken, and each found free again when looked at (other copies
// making and removing theirs without end): the names tried are bounded, and the output is
// refused with the reason.
TEST(ReplaceFile, GivesUpAfterABoundedCountOfTakenNames) {
    testsupport::TempDir dir("scoredex-names");
    ASSERT_TRUE(dir.ok()) << dir.error();
    int creates = 0;
    const auto openat =
        FaultAt<&CallTable::openat>::Doing([&](int, const char*, int flags, mode_t) {
            if ((flags & O_CREAT) == 0) return std::optional<int>();
            ++creates;
            errno = EEXIST;
            return std::optional<int>(-1);
        });
    const fs::path file = dir.path() / "out.csv";
    const Status replaced = ReplaceFile(file, Text("never written"), kSharedFileMode);
    EXPECT_TRUE(replaced.IsRefused()) << replaced.ToString();
    EXPECT_EQ(replaced.call(), "create");
    EXPECT_EQ(replaced.path(), file.string() + ".tmp");
    EXPECT_EQ(replaced.reason(), "every temporary name up to " + file.string() +
                                     ".tmp-64 is taken by another copy writing it");
    EXPECT_GE(creates, 64);
    EXPECT_LE(creates, 64 * 8);
    EXPECT_TRUE(Names(dir.path()).empty());
}

struct OwnerFaultCase {
    const char* what;
    const char* failed_call;  // empty when it goes well
    int owner_error;          // the change of owner and group fails with it
    int group_error;          // then the change of group alone; 0: it goes through
    int chowns;               // the changes tried
    OwnerPolicy policy;
    bool another_owner;  // the owner wanted is not the file's
    bool another_group;  // the group wanted is not the file's
};

// A change of owner that the system refuses (EPERM, EINVAL) is borne, with the group still
// tried; any other failure is an error when strict, and borne at best effort.
TEST(KeepOwnerAndMode, BearsARefusedOwnerAndSaysAnyOtherFailureWhenStrict) {
    const OwnerFaultCase cases[] = {
        {"refused, group given", "", EPERM, 0, 2, OwnerPolicy::kStrict, true, true},
        {"refused, then the group refused", "", EPERM, EINVAL, 2, OwnerPolicy::kStrict, true, true},
        {"refused, then the group fails", "chown", EPERM, EIO, 2, OwnerPolicy::kStrict, true, true},
        {"fails", "chown", EIO, 0, 1, OwnerPolicy::kStrict, true, true},
        {"fails, best effort", "", EIO, EIO, 2, OwnerPolicy::kBestEffort, true, true},
        {"only the group another", "", 0, 0, 1, OwnerPolicy::kStrict, false, true},
        {"only the owner another", "", 0, 0, 1, OwnerPolicy::kStrict, true, false},
        {"both the file's: nothing to change", "", 0, 0, 0, OwnerPolicy::kStrict, false, false},
    };
    testsupport::TempDir dir("scoredex-owner-faults");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const std::string path = (dir.path() / "made").string();
    for (const OwnerFaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        (void)::unlink(path.c_str());
        const UniqueFd made(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(made.valid()) << std::strerror(errno);
        int chowns = 0;
        const auto fchown = FaultAt<&CallTable::fchown>::Doing([&](int, uid_t, gid_t) {
            const int error = ++chowns == 1 ? c.owner_error : c.group_error;
            errno = error;
            return std::optional<int>(error == 0 ? 0 : -1);
        });
        // Another owner and group than the file's, so that both changes are tried.
        const FileOwner wanted{::geteuid() + (c.another_owner ? 1 : 0),
                               ::getegid() + (c.another_group ? 1 : 0), 0640};
        const Status kept = KeepOwnerAndMode(made.get(), path, wanted, c.policy);
        EXPECT_EQ(kept.call(), c.failed_call) << kept.ToString();
        EXPECT_EQ(chowns, c.chowns);
        if (*c.failed_call != '\0') continue;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640U) << "the mode is set all the same";
    }
}

// A file bigger than the bound is not read, and its size is said; a folder renamed away and
// another put at its path is no longer there, and its look is kept.
TEST(Folder, ReadsNoFileOverItsBoundAndKnowsWhenItsPathNamesAnother) {
    testsupport::TempDir dir("scoredex-held");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const fs::path path = dir.path() / "versions";
    Folder folder;
    ASSERT_TRUE(Folder::Make(path, 0700, folder).ok());
    ASSERT_TRUE(folder.Write("big", Text("ten bytes."), FileLook{}).ok());
    std::vector<unsigned char> bytes = Text("left over");
    struct stat info {};
    ASSERT_TRUE(folder.Read("big", 9, bytes, info).ok());
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(info.st_size, 10);
    ASSERT_TRUE(folder.Read("big", 10, bytes, info).ok());
    EXPECT_EQ(bytes, Text("ten bytes."));

    bool same = false;
    ASSERT_TRUE(folder.StillAt(same).ok());
    EXPECT_TRUE(same);
    const ino_t held = folder.info().st_ino;
    fs::rename(path, dir.path() / "moved");
    fs::create_directory(path);
    ASSERT_TRUE(folder.StillAt(same).ok());
    EXPECT_FALSE(same);
    EXPECT_EQ(folder.info().st_ino, held);
}

enum class Thing : std::uint8_t { kFile, kSymlink, kFolder, kFifo, kNothing };

// Puts `thing` at `path`: a file of ten bytes, a symlink to `target`, a folder, a FIFO, or
// nothing, whatever was there before.
bool Make(Thing thing, const std::string& path, const fs::path& target) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
    std::string error;
    switch (thing) {
        case Thing::kFile:
            return testsupport::WriteFile(path, Text("ten bytes."), &error);
        case Thing::kSymlink:
            return ::symlink(target.c_str(), path.c_str()) == 0;
        case Thing::kFolder:
            return ::mkdir(path.c_str(), 0700) == 0;
        case Thing::kFifo:
            return ::mkfifo(path.c_str(), 0600) == 0;
        case Thing::kNothing:
            return true;
    }
    return false;
}

// A failure as a case says it, its path put in place of '#'.
std::string Said(std::string said, const std::string& path) {
    return said.replace(said.find('#'), 1, path);
}

struct ReadAtCase {
    const char* what;
    const char* said;  // the failure as said, after the path; nullptr when read
    std::size_t max_size;
    Thing thing;
    bool cut;   // the file ends early while it is read
    bool read;  // the bytes are given
};

// A file read whole by its path: only a regular file, never through a symlink nor waiting on a
// FIFO; one over the bound is not read, and one that ends before its size is refused.
TEST(ReadFileAt, ReadsARegularFileWholeAndRefusesAnythingElse) {
    const ReadAtCase cases[] = {
        {"a file", nullptr, 10, Thing::kFile, false, true},
        {"a file over the bound", nullptr, 9, Thing::kFile, false, false},
        {"a file cut short", "read #: the file was cut short", 10, Thing::kFile, true, false},
        {"a symlink to a file", "open #: not a regular file", 10, Thing::kSymlink, false, false},
        {"a folder", "open #: not a regular file", 10, Thing::kFolder, false, false},
        {"a FIFO with no writer", "open #: not a regular file", 10, Thing::kFifo, false, false},
        {"nothing", "open #: No such file or directory", 10, Thing::kNothing, false, false},
    };
    testsupport::TempDir dir("scoredex-read-at");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const fs::path target = dir.path() / "target";
    std::string error;
    ASSERT_TRUE(testsupport::WriteFile(target, Text("ten bytes."), &error)) << error;
    const std::string path = (dir.path() / "holder").string();
    for (const ReadAtCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Make(c.thing, path, target));
        const auto cut = FaultAt<&CallTable::read>::Doing([&c](int, void*, std::size_t) {
            return c.cut ? std::optional<ssize_t>(0) : std::nullopt;
        });
        Bytes bytes = Text("left over");
        struct stat info {};
        const Status read = ReadFileAt(path, c.max_size, bytes, info);
        if (c.said != nullptr) {
            EXPECT_EQ(read.ToString(), Said(c.said, path));
            continue;
        }
        ASSERT_TRUE(read.ok()) << read.ToString();
        EXPECT_EQ(info.st_size, 10);
        EXPECT_EQ(bytes, c.read ? Text("ten bytes.") : Bytes{});
    }
}

struct FolderOpenCase {
    const char* what;
    Thing thing;
    int open_error;    // when set, the open fails with it, as another kernel's might
    const char* said;  // the failure as said, after the path; nullptr when opened
};

// A folder is opened only as itself: a symlink to one, a file or a FIFO in its place is no
// folder, whichever of ENOTDIR and ELOOP the kernel says of it, and nothing there is not found.
TEST(FolderOpen, OpensOnlyAFolderItself) {
    const FolderOpenCase cases[] = {
        {"a folder", Thing::kFolder, 0, nullptr},
        {"a symlink to a folder", Thing::kSymlink, 0, "open #: not a folder"},
        {"a symlink, said as a loop", Thing::kSymlink, ELOOP, "open #: not a folder"},
        {"a file", Thing::kFile, 0, "open #: not a folder"},
        {"a FIFO", Thing::kFifo, 0, "open #: not a folder"},
        {"nothing", Thing::kNothing, 0, "open #: No such file or directory"},
        {"a folder that may not be searched", Thing::kFolder, EACCES, "open #: Permission denied"},
    };
    testsupport::TempDir dir("scoredex-folder-open");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const fs::path target = dir.path() / "target";
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    const std::string path = (dir.path() / "versions").string();
    for (const FolderOpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Make(c.thing, path, target));
        const FaultAt<&CallTable::openat> fault(c.open_error != 0 ? 1 : 0, c.open_error);
        Folder folder;
        const Status opened = Folder::Open(path, folder);
        EXPECT_EQ(folder.path(), path);
        if (c.said == nullptr) {
            ASSERT_TRUE(opened.ok()) << opened.ToString();
            EXPECT_TRUE(folder.valid());
            EXPECT_TRUE(S_ISDIR(folder.info().st_mode));
            continue;
        }
        EXPECT_EQ(opened.ToString(), Said(c.said, path));
        EXPECT_FALSE(folder.valid());
    }
}

struct HelperRunCase {
    const char* what = nullptr;
    const char* script = nullptr;  // for sh -c
    std::size_t limit = 0;
    std::string output;                 // what it wrote, when the run goes well
    const char* failed_call = nullptr;  // empty when it goes well
    int error = 0;
    HelperEnd end;
};

// A helper gets its input on its standard input and gives its output to its end; how it ended
// is told, and one that writes past the bound is killed and its output refused.
TEST(RunHelper, GivesItsInputTakesItsOutputAndTellsHowItEnded) {
    const HelperRunCase cases[] = {
        {"output, then the input back",
         "printf 'rows:'; cat",
         100,
         "rows:the input",
         "",
         0,
         {0, 0}},
        {"an exit status", "printf 'half'; exit 3", 100, "half", "", 0, {3, 0}},
        {"ended by a signal", "kill -TERM $$", 100, "", "", 0, {-1, SIGTERM}},
        {"up to the bound", "printf 0123456789", 10, "0123456789", "", 0, {0, 0}},
        {"two reads' worth",
         "head -c 16384 /dev/zero",
         20000,
         std::string(16384, '\0'),
         "",
         0,
         {0, 0}},
        {"past the bound", "exec yes", 1000, "", "read", EFBIG, {-1, SIGKILL}},
    };
    for (const HelperRunCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string output = "left over";
        HelperEnd end{99, 99};
        const Status ran =
            RunHelper("/bin/sh", {"sh", "-c", c.script}, "the input", c.limit, output, end);
        EXPECT_EQ(ran.call(), c.failed_call) << ran.ToString();
        EXPECT_EQ(ran.error_number(), c.error);
        if (*c.failed_call == '\0') {
            EXPECT_EQ(output, c.output);
        }
        EXPECT_EQ(end.exit_status, c.end.exit_status);
        EXPECT_EQ(end.signal, c.end.signal);
    }
}

// Each call of a helper's run failing in turn is said; an interrupted wait is waited again.
TEST(RunHelper, SaysEachFailingCallAndWaitsAgainAfterAnInterruption) {
    const CallCase cases[] = {
        {"memfd_create", MakeFault<&CallTable::memfd_create>(), {"memfd_create"}},
        {"write", MakeFault<&CallTable::write>(), {"write"}},
        {"lseek", MakeFault<&CallTable::lseek>(), {"lseek"}},
        {"pipe2", MakeFault<&CallTable::pipe2>(), {"pipe2"}},
        {"waitpid", MakeFault<&CallTable::waitpid>(), {"waitpid"}},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.entry);
        std::string output;
        HelperEnd end;
        const auto fault = c.fault(1, EIO);
        const Status ran = RunHelper("/bin/sh", {"sh", "-c", "exit 0"}, "in", 100, output, end);
        EXPECT_EQ(c.said.count(ran.call()), 1U) << ran.ToString();
        EXPECT_EQ(ran.error_number(), EIO);
    }
    {
        SCOPED_TRACE("posix_spawn");
        const auto spawn = FaultAt<&CallTable::spawn>::Doing(
            [](pid_t*, const char*, int, int, char* const*) { return std::optional<int>(EACCES); });
        std::string output;
        HelperEnd end;
        const Status ran = RunHelper("/bin/sh", {"sh"}, "in", 100, output, end);
        EXPECT_EQ(ran.ToString(), "posix_spawn /bin/sh: Permission denied");
    }
    const FaultAt<&CallTable::waitpid> interrupted(1, EINTR);
    std::string output;
    HelperEnd end;
    const Status ran = RunHelper("/bin/sh", {"sh", "-c", "exit 5"}, "in", 100, output, end);
    ASSERT_TRUE(ran.ok()) << ran.ToString();
    EXPECT_EQ(end.exit_status, 5);
    EXPECT_EQ(interrupted.calls(), 2);
}

struct FindCase {
    const char* what;
    bool own_folder_read;  // /proc/self/exe reads
    bool installed;        // the folder it was installed in is known
    int runnable;          // which place holds a helper that may be run: 0, 1, 2; -1 none
};

// The helper is looked for beside the program, in ../libexec/scoredex/ from it, then where it
// was installed, and the first found is taken; none found says each place looked in.
TEST(FindHelper, TakesTheFirstPlaceThatHoldsItAndNamesEachPlaceLookedIn) {
    const FindCase cases[] = {
        {"beside the program", true, true, 0},
        {"in libexec", true, true, 1},
        {"where it was installed", true, true, 2},
        {"nowhere", true, true, -1},
        {"the program's own file unknown", false, true, 2},
        {"the program's own file unknown, nowhere", false, true, -1},
        {"no folder it was installed in, nowhere", true, false, -1},
    };
    const std::string own = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
    const std::string installed = "/opt/scoredex/libexec";
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> every = {own + "scoredex-helper",
                                                own + "../libexec/scoredex/scoredex-helper",
                                                installed + "/scoredex-helper"};
        std::vector<std::string> places;
        if (c.own_folder_read) places.insert(places.end(), every.begin(), every.begin() + 2);
        if (c.installed) places.push_back(every[2]);
        const std::string runnable =
            c.runnable < 0 ? "" : every.at(static_cast<std::size_t>(c.runnable));
        const bool read = c.own_folder_read;
        const auto readlink =
            FaultAt<&CallTable::readlink>::Doing([read](const char*, char*, std::size_t) {
                return read ? std::nullopt : std::optional<ssize_t>(-1);
            });
        std::vector<std::string> looked;
        const auto access = FaultAt<&CallTable::access>::Doing([&](const char* path, int mode) {
            EXPECT_EQ(mode, X_OK);
            looked.emplace_back(path);
            return std::optional<int>(path == runnable ? 0 : -1);
        });
        std::string path = "left over";
        const Status found = FindHelper("scoredex-helper", c.installed ? installed : "", path);
        if (c.runnable >= 0) {
            ASSERT_TRUE(found.ok()) << found.ToString();
            EXPECT_EQ(path, runnable);
            EXPECT_EQ(looked.back(), runnable);
            continue;
        }
        EXPECT_EQ(looked, places);
        std::string list;
        for (const std::string& place : places) list += (list.empty() ? "" : ", ") + place;
        EXPECT_EQ(found.ToString(),
                  "find scoredex-helper: the helper program is missing (looked "
                  "for " +
                      list + "); install scoredex again");
    }
}

std::size_t Index(int fd) {
    return static_cast<std::size_t>(fd);
}

struct ClosedStandardCase {
    const char* what;
    std::vector<int> closed;  // the standard descriptors closed before the call
    int open_error;           // the open of /dev/null fails with it; 0: it opens
    bool opened;              // what the call says
};

// Each standard descriptor closed at the start is opened on /dev/null, for reading or writing as
// it is used, and remembered as closed; where /dev/null cannot be opened, the call says so.
TEST(OpenClosedStandardDescriptors, PutsDevNullInTheirPlaceAndRemembersThem) {
    const ClosedStandardCase cases[] = {
        {"none closed", {}, 0, true},
        {"standard input", {0}, 0, true},
        {"standard output and error", {1, 2}, 0, true},
        {"no /dev/null to open", {1}, EACCES, false},
    };
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    // The test's own, put back after each case: one closed already (no standard input under
    // CI) is /dev/null from the start.
    std::vector<UniqueFd> ours;
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1) {
            ASSERT_EQ(::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY), fd);
        }
        ours.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 10));
        ASSERT_TRUE(ours.back().valid());
    }
    std::set<int> closed_so_far;
    for (const ClosedStandardCase& c : cases) {
        bool opened = false;
        std::vector<bool> remembered;
        std::vector<int> modes;
        std::vector<dev_t> devices;
        {
            const FaultAt<&CallTable::open> open(c.open_error != 0 ? 1 : 0, c.open_error);
            for (const int fd : c.closed) ::close(fd);
            opened = OpenClosedStandardDescriptors();
            for (const int fd : c.closed) {
                modes.push_back(::fcntl(fd, F_GETFL) & O_ACCMODE);
                struct stat info {};
                devices.push_back(::fstat(fd, &info) == 0 ? info.st_rdev : 0);
            }
            for (int fd = 0; fd < 3; ++fd) remembered.push_back(StandardDescriptorWasClosed(fd));
        }
        for (int fd = 0; fd < 3; ++fd) ASSERT_EQ(::dup2(ours.at(Index(fd)).get(), fd), fd);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(opened, c.opened);
        if (!c.opened) continue;
        closed_so_far.insert(c.closed.begin(), c.closed.end());
        for (std::size_t i = 0; i < c.closed.size(); ++i) {
            EXPECT_EQ(modes[i], c.closed[i] == 0 ? O_RDONLY : O_WRONLY) << c.closed[i];
            EXPECT_EQ(devices[i], null.st_rdev) << c.closed[i];
        }
        for (int fd = 0; fd < 3; ++fd) {
            EXPECT_EQ(remembered.at(Index(fd)), closed_so_far.count(fd) == 1) << fd;
        }
    }
    EXPECT_FALSE(StandardDescriptorWasClosed(-1));
    EXPECT_FALSE(StandardDescriptorWasClosed(3));
}

struct FileSystemCase {
    const char* what;
    unsigned long type;      // statfs's f_type
    const char* mount_type;  // as /proc/self/mountinfo names the mount; nullptr: not read
    FileSystemKind kind;
    bool flock_reaches_others;
    bool ask_length_of_server;
};

// A folder's file system told by its type, and for NFS and FUSE by the mount's: whether its
// lock reaches other computers, and whether a file's length is asked of its server.
TEST(LookAtFileSystem, TellsEachKindByItsTypeAndItsMount) {
    constexpr FileSystemKind kLocal = FileSystemKind::kLocal;
    const FileSystemCase cases[] = {
        {"ext4", 0xEF53, "ext4", kLocal, true, false},
        {"XFS", 0x58465342, "xfs", kLocal, true, false},
        {"Btrfs", 0x9123683E, "btrfs", kLocal, true, false},
        {"tmpfs", 0x01021994, "tmpfs", kLocal, true, false},
        {"ramfs", 0x858458F6, "ramfs", kLocal, true, false},
        {"F2FS", 0xF2F52010, "f2fs", kLocal, true, false},
        {"ZFS", 0x2FC12FC1, "zfs", kLocal, true, false},
        {"JFS", 0x3153464A, "jfs", kLocal, true, false},
        {"ReiserFS", 0x52654973, "reiserfs", kLocal, true, false},
        {"overlayfs", 0x794C7630, "overlay", kLocal, true, false},
        {"FAT", 0x4D44, "vfat", kLocal, true, false},
        {"exFAT", 0x2011BAB0, "exfat", kLocal, true, false},
        {"NTFS", 0x7366746E, "ntfs3", kLocal, true, false},
        {"NTFS by ntfs-3g's name", 0x5346544E, "ntfs", kLocal, true, false},
        {"SquashFS", 0x73717368, "squashfs", kLocal, true, false},
        {"bcachefs", 0xCA451A4E, "bcachefs", kLocal, true, false},
        {"NFS 4", 0x6969, "nfs4", FileSystemKind::kNfs, true, false},
        {"NFS 3", 0x6969, "nfs", FileSystemKind::kOldNfs, false, false},
        {"NFS, its mount unread", 0x6969, nullptr, FileSystemKind::kOldNfs, false, false},
        {"CIFS", 0xFF534D42, "cifs", FileSystemKind::kSmb, false, true},
        {"SMB 2", 0xFE534D42, "smb3", FileSystemKind::kSmb, false, true},
        {"SMBFS", 0x517B, "smbfs", FileSystemKind::kSmb, false, true},
        {"sshfs", 0x65735546, "fuse.sshfs", FileSystemKind::kFuse, false, false},
        {"smbnetfs", 0x65735546, "fuse.smbnetfs", FileSystemKind::kFuse, false, true},
        {"FUSE, its mount unread", 0x65735546, nullptr, FileSystemKind::kFuse, false, true},
        {"another", 0x1234, "other", FileSystemKind::kUnknown, false, true},
    };
    testsupport::TempDir dir("scoredex-file-system");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const std::string mountinfo = (dir.path() / "mountinfo").string();
    struct stat where {};
    where.st_dev = makedev(0, 57);  // a device of its own, as a network or FUSE mount has
    const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const FileSystemCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The mount before it is another's, of the same minor number.
        const std::string lines =
            "22 1 8:57 / / rw - nfs4 other:/ rw\n"
            "36 22 0:57 / /mnt/class rw,relatime shared:7 - " +
            std::string(c.mount_type == nullptr ? "" : c.mount_type) + " server:/export rw\n";
        std::string error;
        ASSERT_TRUE(testsupport::WriteFile(mountinfo, Text(lines), &error)) << error;
        const bool mount_read = c.mount_type != nullptr;
        const auto openat =
            FaultAt<&CallTable::openat>::Doing([&](int at, const char* path, int flags, mode_t) {
                if (std::string_view(path) != "/proc/self/mountinfo") return std::optional<int>();
                if (!mount_read) {
                    errno = EACCES;
                    return std::optional<int>(-1);
                }
                return std::optional<int>(
                    FaultAt<&CallTable::openat>::System()(at, mountinfo.c_str(), flags, 0));
            });
        const auto fstatfs = FaultAt<&CallTable::fstatfs>::Doing([&c](int, struct statfs* info) {
            *info = {};
            info->f_type = static_cast<decltype(info->f_type)>(c.type);
            return std::optional<int>(0);
        });
        FileSystemLook look;
        look.kind = FileSystemKind::kUnknown;
        const Status looked = LookAtFileSystem(folder.get(), where, dir.path(), look);
        ASSERT_TRUE(looked.ok()) << looked.ToString();
        EXPECT_EQ(look.kind, c.kind);
        EXPECT_EQ(look.flock_reaches_others, c.flock_reaches_others);
        EXPECT_EQ(look.ask_length_of_server, c.ask_length_of_server);
    }
    // On a block device of this computer: a local disk, with no call made.
    where.st_dev = makedev(8, 1);
    const FaultAt<&CallTable::fstatfs> unasked(1, EIO);
    FileSystemLook look;
    look.kind = FileSystemKind::kUnknown;
    ASSERT_TRUE(LookAtFileSystem(folder.get(), where, dir.path(), look).ok());
    EXPECT_EQ(look.kind, FileSystemKind::kLocal);
    EXPECT_EQ(unasked.calls(), 0);
    where.st_dev = makedev(0, 57);
    const Status failed = LookAtFileSystem(folder.get(), where, dir.path(), look);
    EXPECT_EQ(failed.ToString(), "statfs " + dir.path().string() + ": Input/output error");
}

struct ServerLockCase {
    const char* what;
    const char* file;     // the data file's name
    const char* holder;   // what the server's lock left there says; nullptr: none there
    bool clock_fails;     // the local time cannot be worked out
    std::string refused;  // the reason after "lock PATH: "; empty when the lock is taken
};

// `text` with each '@' the test's folder, each '%' this process and each '^' its parent.
std::string Filled(std::string_view text, const std::string& folder) {
    std::string filled;
    for (const char c : text) {
        switch (c) {
            case '@':
                filled += folder;
                break;
            case '%':
                filled += std::to_string(::getpid());
                break;
            case '^':
                filled += std::to_string(::getppid());
                break;
            default:
                filled += c;
        }
    }
    return filled;
}

// On a folder whose flock may not reach other computers, the lock the server decides: taken
// whole with this copy's holder and let go with nothing left; one left there is named by its
// holder, with the command that clears it where that holder is another computer's, or taken
// over where its copy on this computer is gone. A holder file that does not say all three of
// its process, computer and time names nobody.
TEST(FileLock, TakesTheServersLockOrNamesItsHolder) {
    const std::string waited = " (waited 90 ms)";
    const std::string clear = "; once no copy of scoredex runs there, this clears it: rm -r ";
    const std::string named = waited + clear + "'@/class.bin.lock.d'";
    const std::string unknown =
        "held by a copy that did not say who (rename "
        "@/class.bin.lock.d.marking-pc.%: Directory not empty)" +
        named;
    const std::string staffroom = "held by scoredex 4711 on staffroom-pc since ";
    const ServerLockCase cases[] = {
        {"none there", "class.bin", nullptr, false, ""},
        {"another computer's", "class.bin", "4711 staffroom-pc 1700000000\n", false,
         staffroom + "2023-11-14 22:13" + named},
        {"another computer's, today", "class.bin", "4711 staffroom-pc 1700099000\n", false,
         staffroom + "01:43" + named},
        {"another computer's, at an unknown time", "class.bin", "4711 staffroom-pc 1700000000\n",
         true, staffroom + "an unknown time" + named},
        {"a computer of one letter", "class.bin", "4711 x 1700000000\n", false,
         "held by scoredex 4711 on x since 2023-11-14 22:13" + named},
        {"a path with a quote", "it's.bin", "4711 staffroom-pc 1700000000\n", false,
         staffroom + "2023-11-14 22:13" + waited + clear + "'@/it'\\''s.bin.lock.d'"},
        {"a live copy of this computer", "class.bin", "^ marking-pc 1700000000\n", false,
         "held by scoredex ^ on marking-pc since 2023-11-14 22:13" + waited},
        {"a gone copy of this computer", "class.bin", "4194304 marking-pc 1700000000\n", false, ""},
        {"this copy's own", "class.bin", "% marking-pc 17\n", false, ""},
        {"no newline", "class.bin", "4711 staffroom-pc 1700000000", false, unknown},
        {"no time", "class.bin", "4711 staffroom-pc \n", false, unknown},
        {"two fields", "class.bin", "4711 staffroom-pc\n", false, unknown},
        {"no computer", "class.bin", "4711  1700000000\n", false, unknown},
        {"no computer, two blanks", "class.bin", "4711  staffroom-pc 1700000000\n", false, unknown},
        {"no process", "class.bin", " staffroom-pc 1700000000\n", false, unknown},
        {"a process not a number", "class.bin", "47x1 staffroom-pc 1700000000\n", false, unknown},
        {"a time not a number", "class.bin", "4711 staffroom-pc 170000000x\n", false, unknown},
        {"this computer's, a time not a number", "class.bin", "4711 marking-pc 17x\n", false,
         unknown},
    };
    ASSERT_EQ(::setenv("TZ", "UTC", 1), 0);
    ::tzset();
    testsupport::TempDir dir("scoredex-server-lock");
    ASSERT_TRUE(dir.ok()) << dir.error();
    // A folder on SMB, on a computer of its own name, at a time of its own: 2023-11-16 02:00.
    const testsupport::NetworkMount smb;
    const auto host = FaultAt<&CallTable::gethostname>::Doing([](char* name, std::size_t size) {
        (void)std::snprintf(name, size, "marking-pc");
        return std::optional<int>(0);
    });
    const auto clock = FaultAt<&CallTable::time>::Doing([](std::time_t* now) {
        if (now != nullptr) *now = 1'700'100'000;
        return std::optional<std::time_t>(1'700'100'000);
    });
    for (const ServerLockCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& path : fs::directory_iterator(dir.path())) fs::remove_all(path);
        const std::string file = (dir.path() / c.file).string();
        const std::string server = file + ".lock.d";
        const std::string holder = c.holder == nullptr ? "" : Filled(c.holder, dir.path());
        if (c.holder != nullptr) {
            ASSERT_TRUE(fs::create_directory(server));
            std::string error;
            ASSERT_TRUE(testsupport::WriteFile(server + "/holder", Text(holder), &error)) << error;
        }
        const FaultAt<&CallTable::localtime_r> clock_fails(c.clock_fails ? 1 : 0, EOVERFLOW);
        FileLock lock(file);
        const Status acquired = lock.Acquire(std::chrono::milliseconds(30));
        const std::set<std::string> locked = {std::string(c.file) + ".lock",
                                              std::string(c.file) + ".lock.d"};
        if (!c.refused.empty()) {
            EXPECT_EQ(acquired.ToString(), "lock " + server + ": " + Filled(c.refused, dir.path()));
            EXPECT_EQ(Contents(server + "/holder"), Text(holder)) << "the lock is left as it was";
            EXPECT_EQ(Names(dir.path()), locked);
            // The flock is let go with it.
            const UniqueFd other(::open(lock.path().c_str(), O_RDONLY | O_CLOEXEC));
            EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
            continue;
        }
        ASSERT_TRUE(acquired.ok()) << acquired.ToString();
        EXPECT_EQ(Contents(server + "/holder"),
                  Text(std::to_string(::getpid()) + " marking-pc 1700100000\n"));
        EXPECT_EQ(Names(dir.path()), locked);
        // The flock stays held under the server's lock.
        const UniqueFd other(::open(lock.path().c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
        lock.Release();
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{std::string(c.file) + ".lock"});
    }
}

// The descriptors the process has open, as /proc lists them (the listing's own among them, which
// is the same number each time when nothing else changed).
std::set<int> OpenDescriptors() {
    std::set<int> fds;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        fds.insert(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

// How many descriptors are open above the lowest free number: each can split the run of those
// that a batch opens next (those of the test's own runner among them).
int DescriptorsAboveTheLowestFree() {
    const UniqueFd lowest(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const std::set<int> open = OpenDescriptors();
    return static_cast<int>(
               std::count_if(open.begin(), open.end(), [&](int fd) { return fd > lowest.get(); })) -
           1;  // the listing's own
}

// `count` small files made in `folder`, named v00, v01 ..., each holding its own name.
std::vector<std::string> SmallFiles(const Folder& folder, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string name = "v" + std::to_string(i / 10) + std::to_string(i % 10);
        EXPECT_TRUE(folder.Write(name, Text(name), FileLook{}).ok());
        names.push_back(std::move(name));
    }
    return names;
}

// Every file of the batch read whole, each said ok.
void ExpectEachRead(const std::vector<std::string>& names, const std::vector<FolderFile>& files) {
    ASSERT_EQ(files.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(files[i].status.ok()) << names[i] << ": " << files[i].status.ToString();
        EXPECT_EQ(files[i].bytes, Text(names[i])) << names[i];
        EXPECT_EQ(files[i].info.st_size, static_cast<off_t>(names[i].size())) << names[i];
    }
}

struct BatchFaultCase {
    const char* what;
    int open_fails_at;  // the open that fails, from 1; 0: none
    int open_error;
    int range_error;  // close_range fails with it; 0: none
    bool range_once;  // only the first close_range fails
    int opens;        // the opens made
    int closings;     // the close_range and close calls made, with no descriptor above the batch's
    int by_itself;    // the most descriptors closed one by one
};

// A batch read of twelve files, the system refusing one call or another: every file is read,
// said ok, and let go. A full table of descriptors lets go of those held and opens the file
// again; without close_range each is closed by itself, and the kernel is not asked again; a
// close_range that fails otherwise is said, its descriptors closed one by one all the same.
TEST(FolderReadEach, ReadsEveryFileAndLeavesNoneOpenWhateverTheSystemRefuses) {
    constexpr int kFiles = 12;
    const BatchFaultCase cases[] = {
        {"nothing refused", 0, 0, 0, false, kFiles, 1, 0},
        {"the process's table full at the 5th open", 5, EMFILE, 0, false, kFiles + 1, 2, 0},
        {"the system's table full at the last open", kFiles, ENFILE, 0, false, kFiles + 1, 2, 1},
        {"the table full at the first open: nothing to let go", 1, EMFILE, 0, false, kFiles, 1, 0},
        {"no close_range (an old kernel)", 0, 0, ENOSYS, false, kFiles, 1 + kFiles, kFiles},
        {"close_range refused by a container's filter", 0, 0, EPERM, false, kFiles, 1 + kFiles,
         kFiles},
        {"no close_range, the table full at the 5th open", 5, EMFILE, ENOSYS, false, kFiles + 1,
         1 + kFiles, kFiles},
        {"close_range failing once, the table full at the 5th open", 5, EMFILE, EINVAL, true,
         kFiles + 1, 2 + 4, 4},
    };
    testsupport::TempDir dir("scoredex-batch");
    ASSERT_TRUE(dir.ok()) << dir.error();
    Folder folder;
    ASSERT_TRUE(Folder::Open(dir.path(), folder).ok());
    const std::vector<std::string> names = SmallFiles(folder, kFiles);
    const int above = DescriptorsAboveTheLowestFree();
    for (const BatchFaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<int> before = OpenDescriptors();
        std::vector<FolderFile> files;
        Status read;
        {
            const FaultAt<&CallTable::openat> opens(c.open_fails_at, c.open_error);
            const FaultAt<&CallTable::close_range> ranges(c.range_error != 0 ? 1 : 0, c.range_error,
                                                          !c.range_once);
            const FaultAt<&CallTable::close> closes;
            read = folder.ReadEach(names, 100, files);
            EXPECT_EQ(opens.calls(), c.opens);
            EXPECT_GE(ranges.calls() + closes.calls(), c.closings - above);
            EXPECT_LE(ranges.calls() + closes.calls(), c.closings + above);
            EXPECT_LE(closes.calls(), c.by_itself + above);
            if (c.range_error != 0 && !c.range_once) {
                EXPECT_EQ(closes.calls(), kFiles) << "each closed by itself";
                EXPECT_EQ(ranges.calls(), 1) << "a kernel without it asked once";
            }
        }
        EXPECT_EQ(OpenDescriptors(), before) << "every descriptor let go";
        if (c.open_fails_at == 1) {
            // Nothing held to let go: the open's failure is the file's, said as such.
            ASSERT_EQ(files.size(), names.size());
            EXPECT_EQ(files[0].status.call(), "open");
            EXPECT_EQ(files[0].status.error_number(), EMFILE);
            EXPECT_EQ(files[0].status.path(), (dir.path() / names[0]).string());
            files.erase(files.begin());
            ExpectEachRead({names.begin() + 1, names.end()}, files);
            continue;
        }
        if (c.range_once) {
            // Said, though a later run closed well.
            EXPECT_EQ(read.call(), "close_range");
            EXPECT_EQ(read.path(), dir.path().string());
            EXPECT_EQ(read.error_number(), c.range_error);
        } else {
            EXPECT_TRUE(read.ok()) << read.ToString();
        }
        ExpectEachRead(names, files);
    }
}

// Holes below the descriptors a batch opens, which its opens fill first: the files are closed
// in one call a run of consecutive numbers, never one a file, and the first close that fails is
// said.
TEST(FolderReadEach, ClosesEachRunOfConsecutiveDescriptorsInOneCall) {
    constexpr int kFiles = 12;
    testsupport::TempDir dir("scoredex-runs");
    ASSERT_TRUE(dir.ok()) << dir.error();
    Folder folder;
    ASSERT_TRUE(Folder::Open(dir.path(), folder).ok());
    const std::vector<std::string> names = SmallFiles(folder, kFiles);
    for (const int holes : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(holes) + " holes");
        // Pairs of descriptors, the first of each closed again: a hole, and one held above it.
        std::vector<UniqueFd> held;
        for (int i = 0; i < holes; ++i) {
            UniqueFd hole(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            held.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            ASSERT_TRUE(hole.valid() && held.back().valid()) << std::strerror(errno);
        }
        // Each hole's descriptor above it, and any the test's runner left open.
        const int above = DescriptorsAboveTheLowestFree();
        const std::set<int> before = OpenDescriptors();
        std::vector<FolderFile> files;
        Status read;
        int lone = 0;  // descriptors closed by themselves
        {
            const FaultAt<&CallTable::close_range> ranges;
            // The first close, a hole's lone descriptor, fails after closing it, as Linux's does
            // (EIO from a network folder): said, though the runs after it close well.
            const auto closes = FaultAt<&CallTable::close>::Doing([failed = false](int fd) mutable {
                const int closed = FaultAt<&CallTable::close>::System()(fd);
                if (failed) return std::optional<int>(closed);
                failed = true;
                errno = EIO;
                return std::optional<int>(-1);
            });
            read = folder.ReadEach(names, 100, files);
            EXPECT_LE(ranges.calls() + closes->calls(), 1 + above);
            lone = closes->calls();
        }
        if (holes > 0) {
            EXPECT_GT(lone, 0);
        }
        if (lone == 0) {
            EXPECT_TRUE(read.ok()) << read.ToString();
        } else {
            EXPECT_EQ(read.call(), "close");
            EXPECT_EQ(read.path(), dir.path().string());
            EXPECT_EQ(read.error_number(), EIO);
        }
        ExpectEachRead(names, files);
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

struct BatchNameCase {
    const char* name;
    std::function<void(const fs::path& path)> make;  // puts it in the folder
    Status::Code code;
    const char* reason;  // of a refusal
    std::size_t bytes;   // read
    off_t size;          // as its fstat said
};

// Each name of a batch read has its own outcome, which stops none of the others: a FIFO or a
// folder is no regular file, and is not waited on; a file removed between the listing and its
// open is not found; one over the bound is not read, its size said.
TEST(FolderReadEach, GivesEachNameItsOwnOutcome) {
    testsupport::TempDir dir("scoredex-names-read");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const auto file = [](std::size_t size) {
        return [size](const fs::path& path) {
            std::string error;
            ASSERT_TRUE(testsupport::WriteFile(path, Bytes(size, 'x'), &error)) << error;
        };
    };
    const BatchNameCase cases[] = {
        {"a", file(5), Status::Code::kOk, "", 5, 5},
        {"b-fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         Status::Code::kRefused, "not a regular file", 0, 0},
        {"c-folder", [](const fs::path& p) { fs::create_directory(p); }, Status::Code::kRefused,
         "not a regular file", 0, 0},
        {"d-link", [](const fs::path& p) { fs::create_symlink("a", p); }, Status::Code::kRefused,
         "not a regular file", 0, 0},
        {"e-removed", file(5), Status::Code::kNotFound, "", 0, 0},
        {"f-big", file(11), Status::Code::kOk, "", 0, 11},
        {"g-empty", file(0), Status::Code::kOk, "", 0, 0},
        {"h", file(10), Status::Code::kOk, "", 10, 10},
    };
    std::vector<std::string> names;
    for (const BatchNameCase& c : cases) {
        c.make(dir.path() / c.name);
        names.emplace_back(c.name);
    }
    Folder folder;
    ASSERT_TRUE(Folder::Open(dir.path(), folder).ok());
    const std::set<int> before = OpenDescriptors();
    std::vector<FolderFile> files;
    Status read;
    {
        // The file is removed as its open is asked for, after the folder's names were read.
        const auto removed =
            FaultAt<&CallTable::openat>::Doing([&](int, const char* name, int, mode_t) {
                if (std::string_view(name) == "e-removed") fs::remove(dir.path() / name);
                return std::optional<int>();
            });
        read = folder.ReadEach(names, 10, files);
    }
    ASSERT_TRUE(read.ok()) << read.ToString();
    EXPECT_EQ(OpenDescriptors(), before);
    ASSERT_EQ(files.size(), std::size(cases));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const BatchNameCase& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(files[i].status.code(), c.code) << files[i].status.ToString();
        if (c.code == Status::Code::kRefused) {
            EXPECT_EQ(files[i].status.reason(), c.reason);
        }
        EXPECT_EQ(files[i].bytes.size(), c.bytes);
        if (c.code == Status::Code::kOk) {
            EXPECT_EQ(files[i].info.st_size, c.size);
        }
    }
}

// Standard error put back after a capture: a dup2 that fails is said.
TEST(StandardErrorCapture, SaysAStandardErrorItCannotPutBack) {
    testsupport::TempDir dir("scoredex-capture");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const UniqueFd ours(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    ASSERT_TRUE(ours.valid());
    const std::string path = (dir.path() / "said").string();
    Status stopped;
    {
        StandardErrorCapture capture;
        ASSERT_TRUE(capture.Start(path).ok());
        const FaultAt<&CallTable::dup2> fails(1, EBADF);
        stopped = capture.Stop();
    }
    ASSERT_EQ(::dup2(ours.get(), STDERR_FILENO), STDERR_FILENO);  // the test's own, back
    EXPECT_EQ(stopped.call(), "dup2");
    EXPECT_EQ(stopped.error_number(), EBADF);
    EXPECT_EQ(stopped.path(), path);
}

struct ClosedErrorCase {
    const char* what;
    int close_error;          // the capture's close of standard error fails with it; 0: not
    const char* failed_call;  // what Stop says; empty when it goes well
};

// A standard error closed when the capture starts is closed again when it stops, so that what
// is said afterwards goes to no file; a close that fails is said.
TEST(StandardErrorCapture, ClosesAgainAStandardErrorThatWasClosed) {
    const ClosedErrorCase cases[] = {
        {"closed again", 0, ""},
        {"the close fails", EIO, "close"},
    };
    testsupport::TempDir dir("scoredex-capture-closed");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const UniqueFd ours(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    ASSERT_TRUE(ours.valid());
    for (const ClosedErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (dir.path() / c.what).string();
        ASSERT_EQ(::close(STDERR_FILENO), 0);
        Status stopped;
        bool closed = false;
        {
            StandardErrorCapture capture;
            const Status started = capture.Start(path);
            const FaultAt<&CallTable::close> fails(c.close_error == 0 ? 0 : 1, c.close_error);
            stopped = started.ok() ? capture.Stop() : started;
            closed = ::fcntl(STDERR_FILENO, F_GETFD) == -1 && errno == EBADF;
        }
        ASSERT_EQ(::dup2(ours.get(), STDERR_FILENO), STDERR_FILENO);  // the test's own, back
        EXPECT_EQ(stopped.call(), c.failed_call) << stopped.ToString();
        if (c.close_error == 0) {
            EXPECT_TRUE(closed) << "standard error still open after the capture";
        } else {
            EXPECT_EQ(stopped.error_number(), c.close_error);
            EXPECT_EQ(stopped.path(), path);
        }
    }
}

}  // namespace
