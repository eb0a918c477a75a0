// The file layer's plain code (decimal numbers, the names of the program's own descriptors) and
// its keeper of owner and mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "base/Decimal.h"
#include "fs/Descriptors.h"
#include "fs/Owner.h"
#include "fs/UniqueFd.h"
#include "tests/support/TestFiles.h"

namespace {

// Runs the number parser, the recognizer of descriptor paths and the setter of owner and mode over
// tables of cases, one table to a test. Each loop names its row with a trace, so a failed EXPECT
// tells which row broke and the rows after it still run. The parsing tests only compare results.
// The others touch the process or the disk: one moves the working folder and must put it back, and
// one makes real files and needs root.
struct DecimalCase {
    const char* text;
    std::int64_t lowest;
    std::int64_t highest;
    // When false, a leading sign makes the text no number at all: "-1" against 0 to 999,999,999
    // gives kNotANumber, not kOutOfRange, and "+1" fails though 1 is within the bounds.
    bool signed_ok;
    DecimalForm form;
    std::int64_t value;  // for kNumber
};

TEST(ParseDecimal, TakesWholeNumbersWithinTheirBoundsOnly) {
    constexpr DecimalForm kNumber = DecimalForm::kNumber;
    constexpr DecimalForm kOut = DecimalForm::kOutOfRange;
    constexpr DecimalForm kNot = DecimalForm::kNotANumber;
    // Both bounds are included: 32767 passes and 32768 is out of range. The long runs of nines
    // exceed 64 bits and must still come out as out of range, not wrapped into some value. Leading
    // zeros do not count against a bound, so the ten digits of "0000000001" give 1.
    const DecimalCase cases[] = {
        {"0", -32768, 32767, true, kNumber, 0},
        {"32767", -32768, 32767, true, kNumber, 32767},
        {"-32768", -32768, 32767, true, kNumber, -32768},
        {"+7", -32768, 32767, true, kNumber, 7},
        {"0007", -32768, 32767, true, kNumber, 7},
        {"32768", -32768, 32767, true, kOut, 0},
        {"-32769", -32768, 32767, true, kOut, 0},
        {"99999999999999999999999999", -32768, 32767, true, kOut, 0},
        {"-99999999999999999999999999", -32768, 32767, true, kOut, 0},
        {"", -32768, 32767, true, kNot, 0},
        {"-", -32768, 32767, true, kNot, 0},
        {"+-1", -32768, 32767, true, kNot, 0},
        {"1.5", -32768, 32767, true, kNot, 0},
        {" 1", -32768, 32767, true, kNot, 0},
        {"1 ", -32768, 32767, true, kNot, 0},
        {"0x10", -32768, 32767, true, kNot, 0},
        {"\xd9\xa1", -32768, 32767, true, kNot, 0},  // ARABIC-INDIC DIGIT ONE is no digit here
        {"-1", 0, 999'999'999, false, kNot, 0},
        {"+1", 0, 999'999'999, false, kNot, 0},
        {"999999999", 0, 999'999'999, false, kNumber, 999'999'999},
        {"1000000000", 0, 999'999'999, false, kOut, 0},
        {"0000000001", 0, 999'999'999, false, kNumber, 1},
        {"99999999999999999", 0, 99'999'999'999'999'999, false, kNumber, 99'999'999'999'999'999},
    };
    for (const DecimalCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Decimal parsed = ParseDecimal(c.text, c.lowest, c.highest, c.signed_ok);
        EXPECT_EQ(parsed.form, c.form);
        // A failed parse must leave 0, which is also what "0" gives, so only the form tells the
        // two apart.
        EXPECT_EQ(parsed.value, c.form == kNumber ? c.value : 0);
    }
    // ParseDigits has one answer for every failure: 101 over the limit of 100 and a signed "-1"
    // both give nullopt.
    EXPECT_EQ(ParseDigits("42", 100), std::optional<std::uint64_t>(42));
    EXPECT_EQ(ParseDigits("101", 100), std::nullopt);
    EXPECT_EQ(ParseDigits("-1", 100), std::nullopt);
    EXPECT_EQ(ParseDigits("+1", 100), std::nullopt);
}

struct NameCase {
    std::string path;
    // The number the name spells, or nullopt when the path names no descriptor of this process. No
    // row opens the descriptor it names.
    std::optional<int> fd;
};

TEST(DescriptorNamed, KnowsEveryNameOfTheProgramsOwnDescriptors) {
    // Known only at run time. The same form of path with the parent's id must be refused.
    const std::string pid = std::to_string(::getpid());
    const NameCase cases[] = {
        {"/dev/fd/1", 1},
        {"/dev/fd/12", 12},
        {"/proc/self/fd/2", 2},
        {"/proc/thread-self/fd/1", 1},
        {"/proc/" + pid + "/fd/1", 1},
        {"/dev/fd/../fd/1", 1},  // /proc/self/fd, reached another way
        {"/proc/" + std::to_string(::getppid()) + "/fd/1", std::nullopt},  // another process's
        {"/dev/fd/x", std::nullopt},
        {"/dev/fd/", std::nullopt},
        {"/dev/fd/-1", std::nullopt},
        {"/dev/fd/9999999999", std::nullopt},
        {"/dev/fd/999999999", 999'999'999},  // the most of nine digits
        {"/dev/fd/1000000000", std::nullopt},
        {"/tmp/1", std::nullopt},
        {"1", std::nullopt},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DescriptorNamed(c.path), c.fd);
    }
}

// A name relative to the working folder names a descriptor when that folder is /proc/self/fd.
TEST(DescriptorNamed, KnowsADescriptorNamedFromInsideItsFolder) {
    // The working folder belongs to the whole process, so it is saved here and restored after the
    // loop. The checks between are EXPECTs, which do not return early and skip the restoring.
    const std::filesystem::path before = std::filesystem::current_path();
    ASSERT_EQ(::chdir("/proc/self/fd"), 0) << std::strerror(errno);
    const NameCase cases[] = {
        {"1", 1},
        {"./2", 2},
        {"x", std::nullopt},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DescriptorNamed(c.path), c.fd);
    }
    std::filesystem::current_path(before);
}

struct OwnerCase {
    const char* what;
    bool path_only;  // the descriptor reaches no file's contents: chown and chmod fail on it
    OwnerPolicy policy;
    const char* failed_call;  // empty when it went well
};

// Strict, a failed chown is said; best effort, it is borne and the mode is still set.
TEST(KeepOwnerAndMode, GivesOwnerGroupAndModeAsThePolicySays) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    // Neither id is root's 0, so a file just made by root cannot pass the owner check unchanged.
    constexpr uid_t kOther = 4321;
    constexpr gid_t kGroup = 8765;
    const OwnerCase cases[] = {
        {"strict", false, OwnerPolicy::kStrict, ""},
        {"best effort", false, OwnerPolicy::kBestEffort, ""},
        {"strict, chown fails", true, OwnerPolicy::kStrict, "chown"},
        {"best effort, chown fails", true, OwnerPolicy::kBestEffort, "chmod"},
    };
    testsupport::TempDir dir("scoredex-owner");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const std::string path = (dir.path() / "made").string();
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.what);
        (void)::unlink(path.c_str());
        // The file of the row before is unlinked first, as O_EXCL refuses an existing one. Each
        // row thus starts without the owner an earlier row gave.
        const UniqueFd made(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(made.valid()) << std::strerror(errno);
        // The mode wanted already: the change of owner clears its set-group-ID bit, which then
        // has to be set again.
        ASSERT_EQ(::fchmod(made.get(), 02750), 0);
        // On an O_PATH descriptor fchown and fchmod fail with EBADF, even for root, which gives a
        // sure failure here.
        const UniqueFd fd(c.path_only ? ::open(path.c_str(), O_PATH | O_CLOEXEC)
                                      : ::dup(made.get()));
        ASSERT_TRUE(fd.valid()) << std::strerror(errno);
        // With both calls failing, the policy shows in which one is reported: strict stops at
        // "chown", while best effort passes over it and reports "chmod".
        const Status kept = KeepOwnerAndMode(fd.get(), path, {kOther, kGroup, 02750}, c.policy);
        EXPECT_EQ(kept.call(), c.failed_call) << kept.ToString();
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        if (*c.failed_call != '\0') {
            EXPECT_FALSE(kept.ok());
            continue;
        }
        EXPECT_TRUE(kept.ok()) << kept.ToString();
        EXPECT_EQ(info.st_uid, kOther);
        EXPECT_EQ(info.st_gid, kGroup);
        // The mask drops the file type and keeps the set-ID and sticky bits, so a lost
        // set-group-ID bit would show as 0750.
        EXPECT_EQ(info.st_mode & 07777, 02750U);
    }
}

}  // namespace
