// The record store against data files written by the tests themselves.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fs/SaveFile.h"
#include "store/DataImage.h"
#include "store/DataPath.h"
#include "store/Outcome.h"
#include "store/Students.h"
#include "tests/support/SystemFaults.h"
#include "tests/support/TestFiles.h"

// Injected system call failures: the store's calls to fsync, rename and read are linked to these.
namespace {
int g_fail_fsync_errno = 0;    // when set, fsync fails with it
int g_fsyncs = 0;              // fsync calls made
int g_fail_fsync_number = 0;   // when set, the fsync that makes g_fsyncs this fails with EIO
int g_fail_rename_errno = 0;   // when set, rename fails with it
int g_fail_read_errno = 0;     // when set, read fails with it
int g_short_reads = 0;         // reads still to hand over only 50 bytes
int g_reads_before_fault = 0;  // reads let through before g_fail_read_errno or g_cut_reads
bool g_cut_reads = false;      // when set, reads find the end of the file, as if it were cut
ino_t g_synced_folder = 0;     // the inode of the last folder fsynced
}  // namespace

// NOLINTBEGIN(bugprone-reserved-identifier): the linker's --wrap names
extern "C" int __real_fsync(int fd);
extern "C" int __real_rename(const char* from, const char* to);
extern "C" ssize_t __real_read(int fd, void* buf, size_t count);
extern "C" ssize_t __wrap_read(int fd, void* buf, size_t count) {
    if (g_reads_before_fault > 0 && (g_fail_read_errno != 0 || g_cut_reads)) {
        --g_reads_before_fault;
        return __real_read(fd, buf, count);
    }
    if (g_cut_reads) return 0;
    if (g_fail_read_errno != 0) {
        errno = g_fail_read_errno;
        return -1;
    }
    if (g_short_reads > 0 && count > 50) {
        --g_short_reads;
        count = 50;
    }
    return __real_read(fd, buf, count);
}
extern "C" int __wrap_fsync(int fd) {
    if (++g_fsyncs == g_fail_fsync_number) {
        errno = EIO;
        return -1;
    }
    if (g_fail_fsync_errno != 0) {
        errno = g_fail_fsync_errno;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) g_synced_folder = info.st_ino;
    return __real_fsync(fd);
}
extern "C" int __wrap_rename(const char* from, const char* to) {
    if (g_fail_rename_errno != 0) {
        errno = g_fail_rename_errno;
        return -1;
    }
    return __real_rename(from, to);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes RecordBytes(std::string_view name, const Marks& marks, int16_t total) {
    Bytes image(kRecordSize, 0);
    std::memcpy(image.data(), name.data(), name.size());
    for (std::size_t i = 0; i < kSubjectCount; ++i) {
        const auto bits = static_cast<uint16_t>(marks[i]);
        image[64 + 2 * i] = static_cast<unsigned char>(bits & 0xFF);
        image[65 + 2 * i] = static_cast<unsigned char>(bits >> 8);
    }
    const auto bits = static_cast<uint16_t>(total);
    image[74] = static_cast<unsigned char>(bits & 0xFF);
    image[75] = static_cast<unsigned char>(bits >> 8);
    return image;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.ok()) << home_.error();
        path_ = (dir_ / "marks.bin").string();
        store_ = std::make_unique<CStudents>(path_.c_str());
    }
    void TearDown() override {
        g_fail_fsync_errno = 0;
        g_fail_rename_errno = 0;
    }

    void WriteFile(const Bytes& bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    Bytes ReadFile() const {
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    bool TempFileLeft() const { return fs::exists(path_ + ".tmp"); }

    // A file of `count` records named R0, R1, ... with marks i, i+1, ...
    static Bytes NumberedRecords(int count) {
        Bytes all;
        for (int i = 0; i < count; ++i) {
            const auto m = static_cast<int16_t>(i);
            const Marks marks = {m, m, m, m, m};
            const Bytes one =
                RecordBytes("R" + std::to_string(i), marks, static_cast<int16_t>(5 * i));
            all.insert(all.end(), one.begin(), one.end());
        }
        return all;
    }

    testsupport::TempDir home_{"scoredex-store"};
    const fs::path& dir_ = home_.path();
    std::string path_;
    std::unique_ptr<CStudents> store_;
};

TEST_F(StoreTest, RecordIsSeventySixLittleEndianBytes) {
    const Marks marks = {100, -1, 258, 32767, -32768};
    ASSERT_TRUE(store_->AddRecord("Ann", marks).ok());
    const Bytes expected =
        RecordBytes("Ann", marks, static_cast<int16_t>(100 - 1 + 258 + 32767 - 32768));
    EXPECT_EQ(ReadFile(), expected);
    // Spot-check the encoding itself, independent of the helper above.
    const Bytes file = ReadFile();
    EXPECT_EQ(file[64], 100);
    EXPECT_EQ(file[65], 0);
    EXPECT_EQ(file[66], 0xFF);
    EXPECT_EQ(file[67], 0xFF);
    EXPECT_EQ(file[68], 0x02);
    EXPECT_EQ(file[69], 0x01);
    EXPECT_EQ(file[73], 0x80);
}

TEST_F(StoreTest, NoDataFileLeavesTheTableEmptyAndTheFirstAddCreatesIt) {
    EXPECT_EQ(store_->ReadRecords(), 0);
    EXPECT_EQ(store_->m_nMaxStudents, 0);
    ASSERT_TRUE(store_->AddRecord("Ann", {1, 2, 3, 4, 5}).ok());
    EXPECT_EQ(fs::file_size(path_), 76U);
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U) << "marks are personal data";
    EXPECT_FALSE(TempFileLeft());
}

TEST_F(StoreTest, LoadsWholeRecordsOnly) {
    struct Case {
        Bytes file;
        int16_t loaded;
    };
    const Case cases[] = {
        {{}, 0},
        {Bytes(75, 'x'), 0},
        {Concat({NumberedRecords(3), Bytes{1, 2}}), 3},  // 230 bytes
        {NumberedRecords(101), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.size());
        WriteFile(c.file);
        CStudents store(path_.c_str());
        EXPECT_EQ(store.ReadRecords(), c.loaded);
        EXPECT_EQ(store.m_nMaxStudents, c.loaded);
        if (c.loaded > 0) {
            const CStudent& last = store.m_studList[static_cast<std::size_t>(c.loaded - 1)];
            EXPECT_EQ(NameOf(last), "R" + std::to_string(c.loaded - 1));
        }
    }
}

// A data file has no signature: its size is the one test. A file that fails it is loaded as far
// as its whole records go, said to be no data file, and never written.
TEST_F(StoreTest, NoChangeWritesAFileThatIsNoDataFile) {
    struct Case {
        Bytes file;
        int16_t loaded;
        const char* reason;
        const char* left_out;
    };
    const Case cases[] = {
        {Concat({NumberedRecords(65), Bytes(61, 'x')}),  // 5,001 bytes
         65, "5,001 bytes is not a whole number of 76-byte records", "the last 61 bytes"},
        {Bytes(1, 'x'), 0, "1 byte is not a whole number of 76-byte records", "the last 1 byte"},
        {NumberedRecords(120), 100, "it holds 120 records; this program keeps at most 100",
         "records 101 to 120"},
        {Concat({NumberedRecords(100), Bytes(1'234'567 - 7'600, 'x')}), 100,
         "1,234,567 bytes is not a whole number of 76-byte records",
         "records 101 to 16,244 and the 23 bytes after them"},
        {Concat({NumberedRecords(101), Bytes{1, 2}}), 100,
         "7,678 bytes is not a whole number of 76-byte records",
         "record 101 and the 2 bytes after them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        WriteFile(c.file);
        store_ = std::make_unique<CStudents>(path_.c_str());
        const Status loaded = store_->Load();
        EXPECT_TRUE(IsNotDataFile(loaded));
        EXPECT_EQ(loaded.ToString(), path_ + " is not a data file of this program: " + c.reason);
        EXPECT_EQ(store_->LeftOut(), c.left_out);
        EXPECT_EQ(store_->m_nMaxStudents, c.loaded);
        EXPECT_EQ(store_->ReadRecords(), c.loaded) << "the whole records are there to show";

        for (const Status& refused :
             {store_->AddRecord("Ann", {1, 2, 3, 4, 5}), store_->EditRecord(0, "X", {}),
              store_->DeleteRecord(0), store_->Save()}) {
            if (c.loaded == 0 && !IsNotDataFile(refused)) continue;  // no record to edit
            EXPECT_TRUE(IsNotDataFile(refused)) << refused.ToString();
            EXPECT_EQ(refused.reason(), c.reason);
        }
        EXPECT_EQ(ReadFile(), c.file);
        EXPECT_FALSE(TempFileLeft());
    }
    WriteFile(NumberedRecords(100));  // the most a data file holds
    EXPECT_TRUE(store_->Load().ok());
    EXPECT_EQ(store_->LeftOut(), "");
}

// What a file past the bound leaves out is said from the first record past it: one record, or
// the records up to the last, and any bytes behind them.
TEST_F(StoreTest, SaysWhatIsLeftOutFromTheFirstRecordPastTheBound) {
    struct Case {
        int records;
        std::size_t bytes;  // behind the records
        const char* left_out;
    };
    const Case cases[] = {
        {100, 0, ""},
        {100, 1, "the last 1 byte"},
        {100, 75, "the last 75 bytes"},
        {101, 0, "record 101"},
        {102, 0, "records 101 to 102"},
        {102, 1, "records 101 to 102 and the 1 byte after them"},
        {1'000, 0, "records 101 to 1,000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records and " + std::to_string(c.bytes));
        WriteFile(Concat({NumberedRecords(c.records), Bytes(c.bytes, 'x')}));
        store_ = std::make_unique<CStudents>(path_.c_str());
        EXPECT_EQ(store_->ReadRecords(), 100);
        EXPECT_EQ(store_->LeftOut(), c.left_out);
    }
}

TEST_F(StoreTest, TotalIsTheSixteenBitSumOfTheMarks) {
    struct Case {
        Marks marks;
        int16_t total;
    };
    const Case cases[] = {
        {{100, 90, 80, 70, 60}, 400},
        {{-1, -1, -1, -1, -1}, -5},
        {{30000, 30000, 0, 0, 0}, 60000 - 65536},
        {{-32768, -32768, 0, 0, 1}, 1},
        {{0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(store_->AddRecord("T", c.marks).ok());
        const CStudent& stored =
            store_->m_studList[static_cast<std::size_t>(store_->m_nMaxStudents - 1)];
        EXPECT_EQ(stored.total, c.total);
        EXPECT_EQ(stored.marks, c.marks);
    }
    ASSERT_TRUE(store_->EditRecord(0, "T", {1, 2, 3, 4, 5}).ok());
    EXPECT_EQ(store_->m_studList[0].total, 15) << "an edit works the total out again";
    EXPECT_EQ(store_->m_nMaxStudents, 5);
}

TEST_F(StoreTest, DeleteMovesLaterRecordsUp) {
    WriteFile(NumberedRecords(3));
    ASSERT_EQ(store_->ReadRecords(), 3);
    ASSERT_TRUE(store_->DeleteRecord(0).ok());
    const Bytes all = NumberedRecords(3);
    EXPECT_EQ(ReadFile(), Bytes(all.begin() + 76, all.end()));
    EXPECT_EQ(store_->m_nMaxStudents, 2);

    ASSERT_TRUE(store_->DeleteRecord(1).ok());
    EXPECT_EQ(ReadFile(), Bytes(all.begin() + 76, all.begin() + 152));
    ASSERT_TRUE(store_->DeleteRecord(0).ok());
    EXPECT_EQ(fs::file_size(path_), 0U);
    EXPECT_EQ(store_->m_nMaxStudents, 0);
}

TEST_F(StoreTest, BytesBehindTheTerminatorKeepTheSlotsOldName) {
    const std::string longName = "Bartholomew-Fitzgerald-Montgomery";
    ASSERT_TRUE(store_->AddRecord(longName.c_str(), {1, 1, 1, 1, 1}).ok());
    ASSERT_TRUE(store_->DeleteRecord(0).ok());
    ASSERT_TRUE(store_->AddRecord("Bo", {2, 2, 2, 2, 2}).ok());
    const Bytes file = ReadFile();
    ASSERT_EQ(file.size(), 76U);
    EXPECT_EQ(NameOf(store_->m_studList[0]), "Bo");
    EXPECT_EQ(file[2], 0);
    EXPECT_EQ(std::string(file.begin() + 3, file.begin() + static_cast<long>(longName.size())),
              longName.substr(3));

    ASSERT_TRUE(store_->ReadRecords());
    EXPECT_EQ(NameOf(store_->m_studList[0]), "Bo");
}

TEST_F(StoreTest, NameLimits) {
    const std::string exact(63, 'n');
    ASSERT_TRUE(store_->AddRecord(exact.c_str(), {}).ok());
    ASSERT_TRUE(store_->AddRecord("", {}).ok());
    const std::string tooLong(80, 'm');
    ASSERT_TRUE(store_->AddRecord(tooLong.c_str(), {}).ok());
    const Bytes file = ReadFile();
    EXPECT_EQ(file[63], 0);
    EXPECT_EQ(file[76], 0) << "an empty name is its terminator";
    EXPECT_EQ(file[152 + 63], 0) << "a name never fills its whole field";
    EXPECT_EQ(NameOf(store_->m_studList[2]), tooLong.substr(0, 63));

    // A field with no terminator, from a file written elsewhere, is read as its 64 bytes.
    WriteFile(RecordBytes(std::string(64, 'q'), {}, 0));
    ASSERT_EQ(store_->ReadRecords(), 1);
    EXPECT_EQ(NameOf(store_->m_studList[0]), std::string(64, 'q'));
}

TEST_F(StoreTest, EveryByteValueSurvivesLoadAndSave) {
    Bytes odd = RecordBytes("a\xFF\x1A\r\n\xFF", {255, 26, 13, 10, -1}, 0x1A0D);
    odd[40] = 0xFF;  // behind the terminator too
    const Bytes file = Concat({odd, RecordBytes("\xFF\xFF", {0x0A0D, 0x1AFF, 0, 0, 0}, 26), odd});
    WriteFile(file);
    ASSERT_EQ(store_->ReadRecords(), 3);
    EXPECT_EQ(store_->WriteRecords(), 3);
    EXPECT_EQ(ReadFile(), file);
}

TEST_F(StoreTest, SaveReplacesASymlinksTargetAndKeepsItsMode) {
    const std::string target = (dir_ / "real.bin").string();
    for (const std::string& link : {std::string("real.bin"), target}) {  // relative, absolute
        SCOPED_TRACE(link);
        fs::remove(path_);
        { std::ofstream(target, std::ios::binary | std::ios::trunc) << std::string(76, 'x'); }
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        ASSERT_EQ(::symlink(link.c_str(), path_.c_str()), 0);
        store_ = std::make_unique<CStudents>(path_.c_str());
        ASSERT_EQ(store_->ReadRecords(), 1);
        ASSERT_TRUE(store_->AddRecord("Ann", {1, 2, 3, 4, 5}).ok());

        EXPECT_TRUE(fs::is_symlink(path_));
        EXPECT_EQ(fs::file_size(target), 152U);
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640U);
        EXPECT_FALSE(fs::exists(target + ".tmp"));
        EXPECT_TRUE(fs::exists(target + ".lock"));  // beside the file itself
    }
}

TEST_F(StoreTest, TemporaryFileOfAKilledSaveIsRemovedByTheNext) {
    { std::ofstream(path_ + ".tmp") << "half a save"; }
    ASSERT_TRUE(store_->AddRecord("Ann", {1, 2, 3, 4, 5}).ok());
    EXPECT_FALSE(TempFileLeft());
    EXPECT_EQ(fs::file_size(path_), 76U);
}

// Each way a save can fail: the file keeps its old records, no temporary file stays, the change
// is reported and the table stays what the file holds.
TEST_F(StoreTest, FailedSaveKeepsTheOldFileAndTheTable) {
    struct Fault {
        const char* name;
        int fsync_errno;
        int rename_errno;
        bool file_size_limit;
        const char* call;
    };
    const Fault faults[] = {
        {"fsync fails", EIO, 0, false, "fsync"},
        {"rename fails", 0, EXDEV, false, "rename"},
        {"file size limit", 0, 0, true, "write"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const Bytes before = NumberedRecords(2);
        WriteFile(before);
        ASSERT_EQ(store_->ReadRecords(), 2);
        const auto table = store_->m_studList;

        rlimit saved_limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
        void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        if (fault.file_size_limit) {
            rlimit small = saved_limit;
            small.rlim_cur = 50;  // less than one record: the save stops in its writes
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        g_fail_fsync_errno = fault.fsync_errno;
        g_fail_rename_errno = fault.rename_errno;

        const Status added = store_->AddRecord("Bea", {1, 2, 3, 4, 5});
        const Status edited = store_->EditRecord(0, "Changed", {9, 9, 9, 9, 9});
        const Status deleted = store_->DeleteRecord(0);

        g_fail_fsync_errno = 0;
        g_fail_rename_errno = 0;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved_limit), 0);
        (void)std::signal(SIGXFSZ, saved_handler);

        for (const Status* result : {&added, &edited, &deleted}) {
            EXPECT_TRUE(result->IsIoError());
            EXPECT_EQ(result->call(), fault.call);
        }
        EXPECT_EQ(ReadFile(), before);
        EXPECT_EQ(store_->m_nMaxStudents, 2);
        EXPECT_EQ(std::memcmp(&store_->m_studList, &table, sizeof table), 0);
        EXPECT_FALSE(TempFileLeft());
    }
}

TEST_F(StoreTest, UnwritableDataFileIsRefused) {
    // A directory at the data file's path cannot be opened for writing, even by root.
    ASSERT_TRUE(fs::create_directory(path_));
    EXPECT_FALSE(store_->AddRecord("Ann", {1, 2, 3, 4, 5}).ok());
    EXPECT_EQ(store_->m_nMaxStudents, 0);
    EXPECT_EQ(store_->WriteRecords(), 0);
    EXPECT_TRUE(fs::is_directory(path_));
    EXPECT_FALSE(TempFileLeft());
}

TEST_F(StoreTest, ChangeWaitsForTheLockAndFailsWhenItStaysHeld) {
    WriteFile(NumberedRecords(1));
    ASSERT_EQ(store_->ReadRecords(), 1);
    // Another copy in the middle of its change: its own open of the lock file, locked.
    const int holder = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const Status refused = store_->AddRecord("Ann", {1, 2, 3, 4, 5});
    EXPECT_EQ(refused.call(), "flock");
    EXPECT_EQ(refused.path(), path_ + ".lock");
    EXPECT_EQ(store_->m_nMaxStudents, 1);
    EXPECT_EQ(ReadFile(), NumberedRecords(1));
    ::close(holder);  // let go: the next change goes through
    EXPECT_TRUE(store_->AddRecord("Ann", {1, 2, 3, 4, 5}).ok());
}

TEST_F(StoreTest, ShortReadsStillLoadEveryRecord) {
    // The system may hand a read over in pieces; each goes behind the last.
    const Bytes full = NumberedRecords(100);
    WriteFile(full);
    g_short_reads = 1;
    const int16_t loaded = store_->ReadRecords();
    g_short_reads = 0;
    ASSERT_EQ(loaded, 100);
    ASSERT_EQ(store_->WriteRecords(), 100);
    EXPECT_EQ(ReadFile(), full);
}

// A version is put back only when it was read whole: in pieces it still is; cut short since it
// was looked at, or failing, it is not, and the data file stays as it was.
TEST_F(StoreTest, AVersionIsPutBackOnlyWhenReadWhole) {
    struct Case {
        const char* what;
        int short_reads;
        bool cut;
        int error;
        const char* refusal;  // empty: put back
    };
    const Case cases[] = {
        {"read in pieces", 3, false, 0, ""},
        {"cut short", 0, true, 0, "/000001-add: the file was cut short"},
        {"a read that fails", 0, false, EIO, "/000001-add: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path_ + ".versions");
        const Bytes before = NumberedRecords(3);
        WriteFile(before);
        CStudents store(path_.c_str());
        ASSERT_EQ(store.ReadRecords(), 3);
        ASSERT_TRUE(store.AddRecord("Later", {1, 1, 1, 1, 1}).ok());
        const Bytes after = ReadFile();
        CStudents copy(path_.c_str());
        ASSERT_EQ(copy.ReadRecords(), 4);
        g_short_reads = c.short_reads;
        g_cut_reads = c.cut;
        g_fail_read_errno = c.error;
        g_reads_before_fault = 1;  // the data file's, for the change check
        std::string what;
        const Status undone = copy.TakeBack({ChangeKind::kUndo, 0}, what);
        g_short_reads = 0;
        g_cut_reads = false;
        g_fail_read_errno = 0;
        g_reads_before_fault = 0;
        if (std::string(c.refusal).empty()) {
            EXPECT_TRUE(undone.ok()) << undone.ToString();
            EXPECT_EQ(ReadFile(), before);
        } else {
            EXPECT_EQ(undone.call(), "read");
            EXPECT_THAT(undone.ToString(), ::testing::EndsWith(c.refusal));
            EXPECT_EQ(ReadFile(), after);
        }
    }
}

// Every save, the first of a copy too, syncs the new file and then its folder; a folder whose
// sync fails leaves the change saved and said.
TEST_F(StoreTest, EverySaveSyncsTheFileAndItsFolder) {
    WriteFile(NumberedRecords(2));
    ASSERT_EQ(store_->ReadRecords(), 2);
    for (int save = 1; save <= 3; ++save) {
        SCOPED_TRACE(save);
        g_fsyncs = 0;
        g_fail_fsync_number = save == 3 ? 2 : 0;  // the third save's folder sync
        const Status saved = store_->AddRecord("Later", {1, 1, 1, 1, 1});
        g_fail_fsync_number = 0;
        ASSERT_TRUE(saved.ok()) << saved.ToString();
        EXPECT_EQ(g_fsyncs, 2);
    }
    ASSERT_EQ(store_->m_saveFailures.size(), 1U);
    EXPECT_EQ(store_->m_saveFailures[0], path_ + " was saved, but may not survive a crash: fsync " +
                                             dir_.string() + ": Input/output error");
    EXPECT_EQ(ReadFile().size(), 5 * kRecordSize);
}

TEST_F(StoreTest, SaveKeepsTheFilesOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    WriteFile(NumberedRecords(1));
    constexpr uid_t kOwner = 4321;
    constexpr gid_t kGroup = 8765;
    ASSERT_EQ(::chown(path_.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    ASSERT_EQ(store_->ReadRecords(), 1);
    ASSERT_TRUE(store_->AddRecord("Ann", {1, 2, 3, 4, 5}).ok());
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOwner);
    EXPECT_EQ(info.st_gid, kGroup);
    EXPECT_EQ(info.st_mode & 07777, 0640U);
}

TEST_F(StoreTest, UnreadableDataFileLeavesTheTableAsItWas) {
    enum class Kind { kDirectory, kFifo, kReadError };
    struct Case {
        const char* what;
        Kind kind;
        const char* error_mentions;
        Status::Code code;  // a file refused, or a call that failed
    };
    const Case cases[] = {
        {"a directory", Kind::kDirectory, "not a regular file", Status::Code::kRefused},
        {"a FIFO with no writer, not waited on", Kind::kFifo, "not a regular file",
         Status::Code::kRefused},
        {"a read error", Kind::kReadError, "read", Status::Code::kIoError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path_);
        store_ = std::make_unique<CStudents>(path_.c_str());
        ASSERT_TRUE(store_->AddRecord("Ann", {1, 2, 3, 4, 5}).ok());
        if (c.kind == Kind::kDirectory) {
            fs::remove(path_);
            ASSERT_TRUE(fs::create_directory(path_));
        } else if (c.kind == Kind::kFifo) {
            fs::remove(path_);
            ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        } else {
            WriteFile(NumberedRecords(3));
            g_fail_read_errno = EIO;
        }
        const Status loaded = store_->Load();
        g_fail_read_errno = 0;
        EXPECT_EQ(store_->m_nMaxStudents, 1);
        EXPECT_EQ(NameOf(store_->m_studList[0]), "Ann");
        EXPECT_EQ(loaded.code(), c.code);
        EXPECT_THAT(loaded.ToString(), ::testing::HasSubstr(c.error_mentions));
    }
}

TEST_F(StoreTest, FullTableStoresNothing) {
    WriteFile(NumberedRecords(100));
    ASSERT_EQ(store_->ReadRecords(), 100);
    EXPECT_TRUE(IsTableFull(store_->AddRecord("Extra", {1, 1, 1, 1, 1})));
    EXPECT_EQ(store_->m_nMaxStudents, 100);
    EXPECT_EQ(ReadFile(), NumberedRecords(100));
}

TEST_F(StoreTest, PositionsOutsideTheRecordsChangeNothing) {
    WriteFile(NumberedRecords(2));
    ASSERT_EQ(store_->ReadRecords(), 2);
    for (const int16_t pos : {int16_t{-1}, int16_t{2}, int16_t{100}, int16_t{-32768}}) {
        EXPECT_FALSE(store_->EditRecord(pos, "X", {}).ok());
        EXPECT_FALSE(store_->DeleteRecord(pos).ok());
    }
    EXPECT_EQ(store_->m_nMaxStudents, 2);
    EXPECT_EQ(ReadFile(), NumberedRecords(2));
}

// A file that this copy read once but cannot read now is not replaced with the table in memory:
// the change is refused with the reason.
TEST_F(StoreTest, ChangeRefusesAFileItCannotReadNow) {
    WriteFile(NumberedRecords(2));
    ASSERT_EQ(store_->ReadRecords(), 2);
    g_fail_read_errno = EIO;
    const Status results[] = {store_->AddRecord("Ann", {1, 2, 3, 4, 5}),
                              store_->EditRecord(0, "X", {}), store_->DeleteRecord(0),
                              store_->Save()};
    g_fail_read_errno = 0;
    for (const Status& refused : results) {
        EXPECT_EQ(refused.call(), "read") << refused.ToString();
        EXPECT_EQ(refused.path(), path_);
    }
    EXPECT_EQ(ReadFile(), NumberedRecords(2));
    EXPECT_EQ(store_->m_nMaxStudents, 2);
    EXPECT_FALSE(TempFileLeft());
}

// The data file is opened once where it can be opened as it is asked for; a change of a file it
// may only read opens it again to read it, and keeps why it could not be written.
TEST_F(StoreTest, ReadImageOpensTheFileOnceWhereItMay) {
    struct Case {
        const char* what;
        bool for_change;
        int refused;  // the error of the first open; 0: none
        int opens;
    };
    const Case cases[] = {
        {"a load", false, 0, 1},
        {"a change of a file it may write", true, 0, 1},
        {"a change of a file it may only read", true, EACCES, 2},
    };
    WriteFile(NumberedRecords(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedFile opened;
        const testsupport::FaultAt<&sys::CallTable::openat> opens(c.refused != 0 ? 1 : 0,
                                                                  c.refused);
        ASSERT_TRUE(ReadImage(path_, c.for_change, opened).ok());
        EXPECT_EQ(opens.calls(), c.opens);
        EXPECT_EQ(opened.write_error, c.refused);
        EXPECT_EQ(opened.image.head, NumberedRecords(2));
    }
}

// A change refused leaves the file known as it was: the next change does not read it again,
// whether the refused one had read it or found it as the save before it left it.
TEST_F(StoreTest, ARefusedChangeLeavesTheFileKnownForTheNext) {
    struct Case {
        const char* what;
        bool saved_first;
    };
    const Case cases[] = {
        {"refused at the copy's first change, which read the file", false},
        {"refused after a save, which left the file known", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(NumberedRecords(100));
        store_ = std::make_unique<CStudents>(path_.c_str());
        ASSERT_EQ(store_->ReadRecords(), 100);
        if (c.saved_first) {
            ASSERT_TRUE(store_->EditRecord(0, "Ann", {1, 1, 1, 1, 1}).ok());
        }
        ASSERT_TRUE(IsTableFull(store_->AddRecord("Extra", {1, 1, 1, 1, 1})));
        const testsupport::FaultAt<&sys::CallTable::read> reads;
        EXPECT_TRUE(IsTableFull(store_->AddRecord("Extra", {1, 1, 1, 1, 1})));
        EXPECT_EQ(reads.calls(), 0);
        EXPECT_EQ(store_->m_nMaxStudents, 100);
    }
}

// Another copy filled the table while this one's form was typed: the add is refused as for a
// full table, and the table shows the file's 100 records.
// On a network folder a change reads the data file to its end, whatever length the client
// holds, and at every change: a full class is read whole and saved as it is, and one record
// more is too many.
TEST_F(StoreTest, OnANetworkFolderAFullClassIsReadWholeAndOneMoreIsNoDataFile) {
    struct Case {
        int records;
        const char* refused;  // the reason; nullptr when saved
    };
    const Case cases[] = {
        {99, nullptr},
        {100, nullptr},
        {101, "it holds 101 records; this program keeps at most 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        const Bytes bytes = NumberedRecords(c.records);
        WriteFile(bytes);
        store_ = std::make_unique<CStudents>(path_.c_str());
        (void)store_->ReadRecords();
        const testsupport::NetworkMount smb;
        const Status saved = store_->Save();
        if (c.refused == nullptr) {
            EXPECT_TRUE(saved.ok()) << saved.ToString();
        } else {
            EXPECT_TRUE(IsNotDataFile(saved)) << saved.ToString();
            EXPECT_EQ(saved.reason(), c.refused);
        }
        EXPECT_EQ(ReadFile(), bytes);
        if (c.refused != nullptr) continue;
        // Read there at every change, however it was left: the client may show an old stat.
        const testsupport::FaultAt<&sys::CallTable::read> reads;
        ASSERT_TRUE(store_->Save().ok());
        EXPECT_GT(reads.calls(), 0);
    }
}

// The file a change saved is known by its look: the next change reads nothing while the file
// is as it was left, and reads it again once anything of its look differs.
TEST_F(StoreTest, ASavedFileIsReadAgainOnlyOnceItsLookChanged) {
    enum class Touch : std::uint8_t { kNothing, kMode, kOwner, kLink, kTime };
    struct Case {
        const char* what;
        Touch touch;
        bool read;
    };
    const Case cases[] = {
        {"as it was left", Touch::kNothing, false},
        {"its mode changed", Touch::kMode, true},
        {"given another owner", Touch::kOwner, true},
        {"linked under another name", Touch::kLink, true},
        {"its time set back", Touch::kTime, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.touch == Touch::kOwner && ::geteuid() != 0) continue;  // only root gives files away
        fs::remove(path_ + ".link");
        WriteFile(NumberedRecords(1));
        store_ = std::make_unique<CStudents>(path_.c_str());
        ASSERT_TRUE(store_->AddRecord("Ann", {1, 1, 1, 1, 1}).ok());
        switch (c.touch) {
            case Touch::kNothing:
                break;
            case Touch::kMode:
                ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
                break;
            case Touch::kOwner:
                ASSERT_EQ(::chown(path_.c_str(), 4321, static_cast<gid_t>(-1)), 0);
                break;
            case Touch::kLink:
                ASSERT_EQ(::link(path_.c_str(), (path_ + ".link").c_str()), 0);
                break;
            case Touch::kTime: {
                const std::array<timespec, 2> times{timespec{1'700'000'000, 0},
                                                    timespec{1'700'000'000, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times.data(), 0), 0);
                break;
            }
        }
        int reads = 0;
        {
            const testsupport::FaultAt<&sys::CallTable::read> counted;
            ASSERT_TRUE(store_->AddRecord("Ben", {2, 2, 2, 2, 2}).ok());
            reads = counted.calls();
        }
        EXPECT_EQ(reads > 0, c.read) << reads << " reads";
        EXPECT_EQ(ReadFile(), Concat({NumberedRecords(1), RecordBytes("Ann", {1, 1, 1, 1, 1}, 5),
                                      RecordBytes("Ben", {2, 2, 2, 2, 2}, 10)}));
    }
}

// A data file this user may read but not write is refused at every change, and left as it is,
// though its folder would let a new file take its place: a refused change leaves it known, but
// not as one that may be written.
TEST_F(StoreTest, AFileThatMayNotBeWrittenIsRefusedAtEveryChange) {
    const Bytes bytes = NumberedRecords(2);
    WriteFile(bytes);
    ASSERT_EQ(store_->ReadRecords(), 2);
    const std::string file = path_;
    // The system refuses it to be opened for writing, as for a file of another user's.
    const auto openat = testsupport::FaultAt<&sys::CallTable::openat>::Doing(
        [&file](int, const char* path, int flags, mode_t) {
            if ((flags & O_ACCMODE) == O_RDONLY || path != file) return std::optional<int>();
            errno = EACCES;
            return std::optional<int>(-1);
        });
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const Status refused = store_->AddRecord("Ann", {1, 1, 1, 1, 1});
        EXPECT_EQ(refused.ToString(), "open " + path_ + ": Permission denied");
        EXPECT_EQ(ReadFile(), bytes);
    }
    EXPECT_FALSE(TempFileLeft());
}

TEST_F(StoreTest, TableFilledByAnotherCopyRefusesTheAdd) {
    WriteFile(NumberedRecords(99));
    ASSERT_EQ(store_->ReadRecords(), 99);
    CStudents other(path_.c_str());
    ASSERT_EQ(other.ReadRecords(), 99);
    ASSERT_TRUE(other.AddRecord("Last", {1, 1, 1, 1, 1}).ok());
    const Bytes full = ReadFile();

    const Status refused = store_->AddRecord("Extra", {1, 1, 1, 1, 1});
    EXPECT_TRUE(IsTableFull(refused));
    EXPECT_EQ(NotMadeLine(path_, refused),
              "could not add a record to " + path_ + ": the table is full (100 records)");
    EXPECT_EQ(store_->m_nMaxStudents, 100);
    EXPECT_EQ(NameOf(store_->m_studList[99]), "Last");
    EXPECT_EQ(ReadFile(), full);
}

// A copy that saved does not read the file again while it is the file it wrote, with the time
// and the mode it had; a change by hand, in place or by a new file, is seen all the same.
TEST_F(StoreTest, AChangeByHandAfterASaveIsSeenAtTheNextChange) {
    enum class Hand : std::uint8_t { kInPlace, kNewFile };
    struct Case {
        const char* what;
        Hand hand;
    };
    const Case cases[] = {
        {"written in place, the same size, its time moved on", Hand::kInPlace},
        {"a new file of the same size renamed over it", Hand::kNewFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(NumberedRecords(2));
        store_ = std::make_unique<CStudents>(path_.c_str());
        ASSERT_EQ(store_->ReadRecords(), 2);
        ASSERT_TRUE(store_->EditRecord(0, "Ann", {1, 1, 1, 1, 1}).ok());
        const Bytes by_hand =
            Concat({RecordBytes("Hand", {7, 7, 7, 7, 7}, 35), RecordBytes("R1", {}, 0)});
        struct stat saved {};
        ASSERT_EQ(::stat(path_.c_str(), &saved), 0);
        if (c.hand == Hand::kInPlace) {
            const int fd = ::open(path_.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, by_hand.data(), by_hand.size(), 0),
                      static_cast<ssize_t>(by_hand.size()));
            // An editor's write comes later than the save's; within one tick of the clock
            // nothing tells them apart.
            const timespec later{saved.st_mtim.tv_sec + 1, saved.st_mtim.tv_nsec};
            const std::array<timespec, 2> times{later, later};
            ASSERT_EQ(::futimens(fd, times.data()), 0);
            ::close(fd);
        } else {
            const std::string other = path_ + ".by-hand";
            {
                std::ofstream(other, std::ios::binary)
                    << std::string(by_hand.begin(), by_hand.end());
            }
            ASSERT_EQ(::rename(other.c_str(), path_.c_str()), 0);
        }
        EXPECT_TRUE(IsChangedElsewhere(store_->EditRecord(1, "Bo", {2, 2, 2, 2, 2})));
        EXPECT_EQ(NameOf(store_->m_studList[0]), "Hand") << "the table holds the file by hand";
        EXPECT_EQ(ReadFile(), by_hand);
    }
}

// A symlink pointed at another class while this copy runs: the next change goes to the class it
// names now, with the lock beside that file, and a change chosen from the old class's list is
// refused.
// A file written in place after a save, of the same size, is told from the one saved by its
// time, down to the nanosecond either way: the next addition goes behind what the file holds.
TEST_F(StoreTest, AFileWrittenInPlaceIsToldByItsTimeToTheNanosecond) {
    struct Case {
        const char* what;
        long seconds;
        long nanoseconds;
    };
    const Case cases[] = {
        {"a second later", 1, 0},
        {"a nanosecond later", 0, 1},
        {"a nanosecond earlier", 0, -1},
    };
    const Bytes by_hand = RecordBytes("Hand", {7, 7, 7, 7, 7}, 35);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(NumberedRecords(1));
        store_ = std::make_unique<CStudents>(path_.c_str());
        ASSERT_TRUE(store_->AddRecord("Ann", {1, 1, 1, 1, 1}).ok());
        struct stat saved {};
        ASSERT_EQ(::stat(path_.c_str(), &saved), 0);
        const UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid());
        ASSERT_EQ(::pwrite(fd.get(), by_hand.data(), by_hand.size(), 0),
                  static_cast<ssize_t>(by_hand.size()));
        // Within the second the save was made in, so that only the nanoseconds tell; at the
        // second's edge, the other way.
        timespec moved = saved.st_mtim;
        moved.tv_sec += c.seconds;
        moved.tv_nsec += c.nanoseconds;
        if (moved.tv_nsec < 0 || moved.tv_nsec >= 1'000'000'000) {
            moved.tv_nsec = saved.st_mtim.tv_nsec - c.nanoseconds;
        }
        const std::array<timespec, 2> times{moved, moved};
        ASSERT_EQ(::futimens(fd.get(), times.data()), 0);
        ASSERT_TRUE(store_->AddRecord("Cy", {3, 3, 3, 3, 3}).ok());
        EXPECT_EQ(ReadFile(), Concat({by_hand, RecordBytes("Ann", {1, 1, 1, 1, 1}, 5),
                                      RecordBytes("Cy", {3, 3, 3, 3, 3}, 15)}));
    }
}

TEST_F(StoreTest, EachChangeFollowsTheLinkAsItIsNow) {
    const std::string class_a = (dir_ / "classA.bin").string();
    const std::string class_b = (dir_ / "classB.bin").string();
    const Bytes a = NumberedRecords(2);
    const Bytes b = Concat({RecordBytes("Bea", {2, 2, 2, 2, 2}, 10), RecordBytes("Bo", {}, 0)});
    { std::ofstream(class_a, std::ios::binary) << std::string(a.begin(), a.end()); }
    { std::ofstream(class_b, std::ios::binary) << std::string(b.begin(), b.end()); }
    ASSERT_EQ(::symlink("classA.bin", path_.c_str()), 0);
    ASSERT_EQ(store_->ReadRecords(), 2);
    ASSERT_TRUE(store_->EditRecord(0, "Ann", {1, 1, 1, 1, 1}).ok());
    const Bytes a_edited = ReadFile();

    fs::remove(path_);
    ASSERT_EQ(::symlink("classB.bin", path_.c_str()), 0);
    EXPECT_TRUE(IsChangedElsewhere(store_->EditRecord(0, "Zed", {9, 9, 9, 9, 9})));
    EXPECT_EQ(NameOf(store_->m_studList[0]), "Bea") << "the table now holds class B";

    ASSERT_TRUE(store_->EditRecord(1, "Bob", {3, 3, 3, 3, 3}).ok());
    std::ifstream in_a(class_a, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in_a), {}), a_edited) << "class A untouched";
    const Bytes saved = ReadFile();
    ASSERT_EQ(saved.size(), 152U);
    EXPECT_EQ(std::string(saved.begin() + 76, saved.begin() + 79), "Bob");
    EXPECT_TRUE(fs::exists(class_b + ".lock"));
}

// The rule of fs.protected_symlinks, kept whatever the machine's setting: in a sticky,
// world-writable folder a link is followed only when it belongs to the caller or to the folder's
// owner. Otherwise neither a load, a change nor a replaced output follows it to its target.
TEST_F(StoreTest, ALinkOfAnotherUserInAStickyFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    constexpr uid_t kOther = 4321;
    struct Case {
        const char* what;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t link_owner;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a sticky, world-writable folder", 01777, 0, kOther, false},
        {"the caller's own link there", 01777, 0, 0, true},
        {"a link of the folder's owner", 01777, kOther, kOther, true},
        {"another user's link in a folder that is not sticky", 0777, 0, kOther, true},
    };
    const std::string victim = (dir_ / "victim.bin").string();
    const fs::path shared = dir_ / "shared";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(shared);
        ASSERT_TRUE(fs::create_directory(shared));
        ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, 0), 0);
        { std::ofstream(victim, std::ios::binary | std::ios::trunc) << std::string(76, 'v'); }
        const std::string link = (shared / "marks.bin").string();
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.link_owner, 0), 0);

        CStudents store(link.c_str());
        const Status loaded = store.Load();
        const Status added = store.AddRecord("Ann", {1, 2, 3, 4, 5});
        const unsigned char csv[] = {'x', '\n'};
        const Status replaced = ReplaceFile(link, csv);
        for (const Status* result : {&loaded, &added, &replaced}) {
            EXPECT_EQ(result->ok(), c.followed) << result->ToString();
            if (!c.followed) {
                EXPECT_EQ(result->ToString(),
                          "follow " + link +
                              ": a symlink in a sticky, world-writable folder that belongs "
                              "neither to you nor to the folder's owner");
            }
        }
        if (!c.followed) {
            EXPECT_EQ(fs::file_size(victim), 76U);
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_FALSE(fs::exists(link + ".lock"));
        } else {
            EXPECT_EQ(fs::file_size(victim), 2U) << "the output replaced the link's target";
        }
    }
}

// After its flock, a change checks that the lock file's path still names the file it locked. A
// lock file removed or replaced between two changes is opened and locked anew, so this copy
// waits for the copy that holds the new one instead of going on under a lock nobody can see.
TEST_F(StoreTest, ALockFileRemovedOrReplacedIsLockedAnew) {
    const std::string lock = path_ + ".lock";
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        fs::remove(path_);
        store_ = std::make_unique<CStudents>(path_.c_str());
        ASSERT_TRUE(store_->AddRecord("Ann", {1, 2, 3, 4, 5}).ok());  // its lock file now open
        const Bytes before = ReadFile();
        if (replaced) {
            { std::ofstream(lock + ".new") << ""; }
            ASSERT_EQ(::rename((lock + ".new").c_str(), lock.c_str()), 0);
        } else {
            ASSERT_TRUE(fs::remove(lock));
        }
        // Another copy, started since, holds the lock file that the path names now.
        const int holder = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        const Status waited = store_->AddRecord("Bea", {1, 2, 3, 4, 5});
        EXPECT_EQ(waited.call(), "flock") << waited.ToString();
        EXPECT_EQ(ReadFile(), before);
        ::close(holder);
        EXPECT_TRUE(store_->AddRecord("Bea", {1, 2, 3, 4, 5}).ok());
        EXPECT_EQ(fs::file_size(path_), 152U);
    }
}

// The folder fsynced after a save's rename is the one the data file's path goes through now:
// held open from the first change on, and opened anew with the lock when the folder was moved
// away and another put in its place.
TEST_F(StoreTest, TheFolderSyncedIsTheOneThePathNamesNow) {
    const fs::path folder = dir_ / "class";
    ASSERT_TRUE(fs::create_directory(folder));
    const std::string path = (folder / "7b.bin").string();
    CStudents store(path.c_str());
    const auto inode = [](const fs::path& p) {
        struct stat info {};
        return ::stat(p.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    struct Step {
        const char* what;
        bool move_folder;  // before the save: the folder renamed, a copy of it put in its place
    };
    const Step steps[] = {{"the first save", false},
                          {"a save in the same folder", false},
                          {"a save after the folder was moved", true},
                          {"the next save", false}};
    int round = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.move_folder) {
            const fs::path old = dir_ / ("class.old" + std::to_string(round));
            fs::rename(folder, old);
            fs::create_directory(folder);
            fs::copy_file(old / "7b.bin", folder / "7b.bin");
        }
        g_synced_folder = 0;
        ASSERT_TRUE(store.AddRecord("Ann", {1, 2, 3, 4, 5}).ok());
        EXPECT_EQ(g_synced_folder, inode(folder));
        ++round;
    }
    EXPECT_EQ(fs::file_size(path), 4 * kRecordSize) << "each save lands where the path goes";
}

// The lock file is made as the data file is, so that whoever may change the file may lock it:
// root's first change of a user's 0660 file leaves a 0660 lock of that user and group.
TEST_F(StoreTest, LockFileIsMadeWithTheDataFilesOwnerGroupAndBits) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    struct Case {
        bool data_file;
        mode_t mode;
        uid_t owner;
        gid_t group;
        mode_t lock_mode;
    };
    const Case cases[] = {
        {true, 0660, 4321, 8765, 0660},
        {true, 0640, 4321, 8765, 0640},
        {true, 0600, 0, 0, 0600},
        {false, 0, 0, 0, 0600},
    };
    const std::string lock = path_ + ".lock";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove(path_);
        fs::remove(lock);
        if (c.data_file) {
            WriteFile({});
            ASSERT_EQ(::chown(path_.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(::chmod(path_.c_str(), c.mode), 0);
        }
        store_ = std::make_unique<CStudents>(path_.c_str());
        ASSERT_TRUE(store_->AddRecord("Ann", {1, 2, 3, 4, 5}).ok());
        struct stat info {};
        ASSERT_EQ(::stat(lock.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_gid, c.group);
        EXPECT_EQ(info.st_mode & 07777, c.lock_mode);
    }
}

TEST(DriveC, MapsToTheUsersDataDirectoryAndIsMadeByTheFirstSave) {
    const testsupport::TempDir home("scoredex-drive");
    ASSERT_TRUE(home.ok()) << home.error();
    const fs::path& root = home.path();
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1), 0);

    CStudents store("c:\\scoredex.bin");
    EXPECT_EQ(store.ReadRecords(), 0);
    const Status added = store.AddRecord("Ann", {1, 2, 3, 4, 5});
    ASSERT_TRUE(added.ok()) << added.ToString();
    EXPECT_EQ(fs::file_size(root / "data/scoredex/scoredex.bin"), 76U);
    struct stat info {};
    ASSERT_EQ(::stat((root / "data/scoredex").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);

    // A regular file where the directory should be stops every save, root or not.
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (root / "blocked").c_str(), 1), 0);
    fs::create_directory(root / "blocked");
    { std::ofstream(root / "blocked/scoredex") << "not a directory"; }
    CStudents blocked("c:\\scoredex.bin");
    const Status refused = blocked.AddRecord("Ann", {1, 2, 3, 4, 5});
    EXPECT_EQ(blocked.m_nMaxStudents, 0);
    EXPECT_EQ(refused.error_number(), ENOTDIR) << refused.ToString();

    ::unsetenv("XDG_DATA_HOME");
}

TEST(DirectoryOf, IsThePathUpToItsLastSlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"marks/7b.bin", "marks"},
        {"/srv/marks/7b.bin", "/srv/marks"},
        {"/7b.bin", "/"},
        {"7b.bin", "."},
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(DirectoryOf(path), folder) << path;
}

struct PathCase {
    const char* path;
    const char* xdg;
    const char* home;
    const char* expected;  // nullptr: no file
};

TEST(MapDataPath, DriveCIsTheDataDirectory) {
    const PathCase cases[] = {
        {"c:\\scoredex.bin", "/x", "/h", "/x/scoredex/scoredex.bin"},
        {"C:\\scoredex.bin", nullptr, "/h", "/h/.local/share/scoredex/scoredex.bin"},
        {"c:\\scoredex.bin", "relative", "/h", "/h/.local/share/scoredex/scoredex.bin"},
        {"c:\\scoredex.bin", "", "/h", "/h/.local/share/scoredex/scoredex.bin"},
        {"c:\\old\\marks.bin", "/x", "/h", "/x/scoredex/old/marks.bin"},
        {"c:\\scoredex.bin", nullptr, nullptr, nullptr},
        {"d:\\scoredex.bin", "/x", "/h", nullptr},
        {"z:\\scoredex.bin", "/x", "/h", nullptr},  // the letters' ends are drives too
        {"Z:\\scoredex.bin", "/x", "/h", nullptr},
        {"a:\\scoredex.bin", "/x", "/h", nullptr},
        {"A:\\scoredex.bin", "/x", "/h", nullptr},
        {"1:\\scoredex.bin", "/x", "/h", "1:\\scoredex.bin"},  // no letter, no drive
        {"@:m", "/x", "/h", "@:m"},
        {"[:m", "/x", "/h", "[:m"},
        {"`:m", "/x", "/h", "`:m"},
        {"{:m", "/x", "/h", "{:m"},
        {"x", "/x", "/h", "x"},
        {"/tmp/marks.bin", "/x", "/h", "/tmp/marks.bin"},
        {"marks.bin", "/x", "/h", "marks.bin"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        const auto location = MapDataPath(c.path, c.xdg, c.home);
        if (c.expected == nullptr) {
            EXPECT_FALSE(location.has_value());
        } else {
            ASSERT_TRUE(location.has_value());
            EXPECT_EQ(location->path, c.expected);
        }
    }
}

// A path of one letter is no drive, whatever text follows it where the path was cut from.
TEST(MapDataPath, ALetterAloneIsNoDrive) {
    constexpr std::string_view kText = "c:\\scoredex.bin";
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(length);
        const auto location = MapDataPath(kText.substr(0, length), "/x", "/h");
        ASSERT_TRUE(location.has_value());
        EXPECT_EQ(location->path, kText.substr(0, length));
    }
}

}  // namespace
