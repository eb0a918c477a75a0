// The file layer's plain code: decimal numbers, and the names of the program's own descriptors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "fs/Decimal.h"
#include "fs/Descriptors.h"

namespace {

struct DecimalCase {
    const char* text;
    std::int64_t lowest;
    std::int64_t highest;
    bool signed_ok;
    DecimalForm form;
    std::int64_t value;  // for kNumber
};

TEST(ParseDecimal, TakesWholeNumbersWithinTheirBoundsOnly) {
    constexpr DecimalForm kNumber = DecimalForm::kNumber;
    constexpr DecimalForm kOut = DecimalForm::kOutOfRange;
    constexpr DecimalForm kNot = DecimalForm::kNotANumber;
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
        EXPECT_EQ(parsed.value, c.form == kNumber ? c.value : 0);
    }
    EXPECT_EQ(ParseDigits("42", 100), std::optional<std::uint64_t>(42));
    EXPECT_EQ(ParseDigits("101", 100), std::nullopt);
    EXPECT_EQ(ParseDigits("-1", 100), std::nullopt);
}

struct NameCase {
    std::string path;
    std::optional<int> fd;
};

TEST(DescriptorNamed, KnowsEveryNameOfTheProgramsOwnDescriptors) {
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
        {"/tmp/1", std::nullopt},
        {"1", std::nullopt},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DescriptorNamed(c.path), c.fd);
    }
}

}  // namespace
