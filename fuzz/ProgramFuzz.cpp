// The whole program with any bytes as its standard input (a pipe, no terminal), in a data
// directory of its own. It must end within a time limit, with status 0, or 1 with its reasons on
// standard error (a change refused, or a seeded file that is no data file, which it never
// touches), and leave a data file (if any) of whole records, at most 100, whose totals are the
// 16-bit sums of their marks.
//
// Input: the script the program reads. When it starts with 0xFF, a data file is made first from
// the next six bytes: record count (byte 1, up to 127), bytes of a partial record after them
// (byte 2, modulo 76) and a seed for the records' contents (bytes 3-6); the script follows.
#include <array>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "tests/support/RunProgram.h"

#ifndef SCOREDEX_BINARY
#error "SCOREDEX_BINARY must name the program to run"
#endif

namespace {

constexpr std::size_t kRecordBytes = 76;
constexpr std::size_t kNameBytes = 64;
constexpr std::size_t kMarkCount = 5;
constexpr std::size_t kMaxRecordCount = 100;
constexpr std::size_t kHeaderSize = 7;
constexpr unsigned char kDataMarker = 0xFF;
constexpr std::chrono::seconds kTimeLimit{10};

// Texts of the screens and messages. libFuzzer cannot see coverage inside the program's own
// process, so how often each shows in the output, and how many records the file ends with,
// are handed to it as extra features.
constexpr std::array<std::string_view, 12> kScreenTexts = {
    "Enter your Selection: ",
    "Student Name: ",
    "Do you want to add another record",
    "SNo Student Name",
    "Press any key to return to Main Manu",
    "Enter the serial number you want to edit",
    "Enter the serial number you want to delete",
    "Record updated",
    "Record deleted",
    "Invalid Entry",
    "The table is full",
    "Could not save",
};
constexpr std::size_t kCountBuckets = 8;
constexpr std::size_t kRecordFeatures = kMaxRecordCount + 2;  // 0 to 100 records, or none
constexpr std::size_t kFeatureCount = kScreenTexts.size() * kCountBuckets + kRecordFeatures;

// libFuzzer reads this section after each run as it reads its edge counters.
__attribute__((used, section("__libfuzzer_extra_counters"))) std::array<uint8_t, kFeatureCount>
    g_features;

void NoteFeatures(std::string_view output, std::optional<std::size_t> records) {
    for (std::size_t i = 0; i < kScreenTexts.size(); ++i) {
        std::size_t count = 0;
        for (std::size_t at = output.find(kScreenTexts[i]); at != std::string_view::npos;
             at = output.find(kScreenTexts[i], at + 1)) {
            ++count;
        }
        const std::size_t bucket = std::min<std::size_t>(std::bit_width(count), kCountBuckets - 1);
        g_features[i * kCountBuckets + bucket] = 1;
    }
    const std::size_t record_slot =
        records ? std::min(*records, kMaxRecordCount) : kRecordFeatures - 1;
    g_features[kScreenTexts.size() * kCountBuckets + record_slot] = 1;
}

uint16_t Uint16At(std::span<const unsigned char> bytes, std::size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8U));
}

// The 16-bit wrapping sum of a record's five marks equals its total.
bool TotalIsSum(std::span<const unsigned char> record) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i < kMarkCount; ++i) sum += Uint16At(record, kNameBytes + 2 * i);
    return sum % 0x10000U == Uint16At(record, kNameBytes + 2 * kMarkCount);
}

class Random {
  public:
    explicit Random(uint32_t seed) : state_(seed != 0 ? seed : 0x9E3779B9U) {}
    uint32_t Next() {
        state_ ^= state_ << 13U;
        state_ ^= state_ >> 17U;
        state_ ^= state_ << 5U;
        return state_;
    }
    unsigned char Byte() { return static_cast<unsigned char>(Next() >> 24U); }

  private:
    uint32_t state_;
};

// Records with right totals: mostly a short name, a NUL and junk after it; sometimes a name of
// all 64 bytes with no NUL at all. Then `tail` bytes that make no whole record.
fuzz::Bytes MakeDataFile(std::size_t count, std::size_t tail, uint32_t seed) {
    Random random(seed);
    fuzz::Bytes bytes;
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t name_length =
            random.Next() % 8 == 0 ? kNameBytes : 1 + random.Next() % 63;
        for (std::size_t i = 0; i < kNameBytes; ++i) {
            unsigned char byte = random.Byte();
            if (i < name_length && byte == 0) byte = 'a';
            if (i == name_length) byte = 0;
            bytes.push_back(byte);
        }
        uint32_t sum = 0;
        for (std::size_t i = 0; i <= kMarkCount; ++i) {
            const uint16_t mark = i < kMarkCount ? static_cast<uint16_t>(random.Next() >> 16U)
                                                 : static_cast<uint16_t>(sum % 0x10000U);
            sum += mark;
            bytes.push_back(static_cast<unsigned char>(mark & 0xFFU));
            bytes.push_back(static_cast<unsigned char>(mark >> 8U));
        }
    }
    for (std::size_t i = 0; i < tail; ++i) bytes.push_back(random.Byte());
    return bytes;
}

// Runs the program in `dir` with `script` as standard input, and its data directory there.
testsupport::RunResult Run(const std::string& dir, std::span<const unsigned char> script) {
    testsupport::RunOptions options;
    options.input.assign(script.begin(), script.end());
    options.env = {
        {"XDG_DATA_HOME", dir + "/data"},
        {"HOME", dir},
        {"ASAN_OPTIONS", "detect_leaks=1:symbolize=1"},
        {"UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1"},
    };
    for (const char* name : {"PATH", "ASAN_SYMBOLIZER_PATH"}) {
        if (const char* value = std::getenv(name)) options.env.emplace_back(name, value);
    }
    options.timeout = kTimeLimit;
    return testsupport::RunProgram(SCOREDEX_BINARY, options);
}

[[noreturn]] void Broken(const std::string& what, const testsupport::RunResult& run,
                         std::span<const unsigned char> script) {
    if (!run.err.empty()) {
        (void)std::fprintf(stderr, "program's standard error:\n%s\n", run.err.c_str());
    }
    fuzz::Fail(what + "; script \"" + fuzz::Escaped(script) + "\"");
}

const std::string& WorkDir() {
    static const testsupport::TempDir dir("scoredex-fuzz-program");
    static const std::string path = fuzz::PathOf(dir);
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::span<const unsigned char> script(data, size);
    std::optional<fuzz::Bytes> seeded;
    if (size >= kHeaderSize && data[0] == kDataMarker) {
        uint32_t seed = 0;
        for (std::size_t i = 6; i >= 3; --i) seed = (seed << 8U) | data[i];
        seeded = MakeDataFile(data[1] % 128U, data[2] % kRecordBytes, seed);
        script = script.subspan(kHeaderSize);
    }

    const std::string dir = WorkDir() + "/run";
    const std::string data_file = dir + "/data/scoredex/scoredex.bin";
    fuzz::RemoveTree(dir);
    fuzz::MakeDirectory(dir);
    fuzz::MakeDirectory(dir + "/data");
    if (seeded) {
        fuzz::MakeDirectory(dir + "/data/scoredex");
        fuzz::WriteFile(data_file, *seeded);
    }

    const testsupport::RunResult run = Run(dir, script);
    if (run.status < 0) fuzz::Fail(run.err);  // it could not be started
    if (run.timed_out) {
        Broken("the program did not end within " + std::to_string(kTimeLimit.count()) + " s", run,
               script);
    }
    const bool no_data_file = seeded && (seeded->size() % kRecordBytes != 0 ||
                                         seeded->size() > kMaxRecordCount * kRecordBytes);
    const bool said = run.status == 1 && run.signal == 0 && run.err.starts_with("scoredex: ");
    if (run.status != 0 && !said) {
        const std::string how = run.signal == 0
                                    ? "exited with status " + std::to_string(run.status)
                                    : "was killed by signal " + std::to_string(run.signal);
        Broken("the program " + how, run, script);
    }

    const std::optional<fuzz::Bytes> left = fuzz::ReadFile(data_file);
    if (no_data_file && (run.status != 1 || left != seeded)) {
        Broken("a file that is no data file was not refused as it is", run, script);
    }
    std::optional<std::size_t> records;
    if (left && left != seeded) {
        if (left->size() % kRecordBytes != 0 || left->size() > kMaxRecordCount * kRecordBytes) {
            Broken("the data file holds " + std::to_string(left->size()) + " bytes", run, script);
        }
        for (std::size_t at = 0; at < left->size(); at += kRecordBytes) {
            if (!TotalIsSum(std::span(*left).subspan(at, kRecordBytes))) {
                Broken("record " + std::to_string(at / kRecordBytes + 1) +
                           " has a total that is not the sum of its marks",
                       run, script);
            }
        }
    }
    if (left) records = left->size() / kRecordBytes;
    if (fuzz::ReadFile(data_file + ".tmp")) {
        Broken("the temporary file was left behind", run, script);
    }

    NoteFeatures(run.out, records);
    return 0;
}
