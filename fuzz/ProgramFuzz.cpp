// The whole program with any bytes as its standard input (a file, no terminal), in a data
// directory of its own. It must end within a time limit, with status 0, and leave a data file
// (if any) of whole records, at most 100, whose totals are the 16-bit sums of their marks.
//
// Input: the script the program reads. When it starts with 0xFF, a data file is made first from
// the next six bytes: record count (byte 1, up to 127), bytes of a partial record after them
// (byte 2, modulo 76) and a seed for the records' contents (bytes 3-6); the script follows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

class SpawnActions {
  public:
    SpawnActions() {
        if (const int error = posix_spawn_file_actions_init(&actions_); error != 0) {
            fuzz::Fail(std::string("posix_spawn_file_actions_init: ") + std::strerror(error));
        }
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }

    void Open(int fd, const std::string& path, int flags) {
        const int error =
            posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0600);
        if (error != 0) {
            fuzz::Fail("posix_spawn_file_actions_addopen " + path + ": " + std::strerror(error));
        }
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
};

// The child starts a process group of its own, so that a kill reaches all it started.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        if (const int error = posix_spawnattr_init(&attributes_); error != 0) {
            fuzz::Fail(std::string("posix_spawnattr_init: ") + std::strerror(error));
        }
        int error = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP);
        if (error == 0) error = posix_spawnattr_setpgroup(&attributes_, 0);
        if (error != 0) fuzz::Fail(std::string("posix_spawnattr_set: ") + std::strerror(error));
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }

    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_{};
};

void Reap(pid_t pid, int& status) {
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) fuzz::Fail("waitpid: " + fuzz::Reason());
    }
}

// Runs the program in `dir` with `dir`/script as standard input; its output goes to
// `dir`/stdout and `dir`/stderr. The wait status, or nullopt when it did not end in time.
std::optional<int> RunProgram(const std::string& dir) {
    SpawnActions actions;
    const SpawnAttributes attributes;
    actions.Open(STDIN_FILENO, dir + "/script", O_RDONLY);
    actions.Open(STDOUT_FILENO, dir + "/stdout", O_WRONLY | O_CREAT | O_TRUNC);
    actions.Open(STDERR_FILENO, dir + "/stderr", O_WRONLY | O_CREAT | O_TRUNC);

    std::vector<std::string> env_strings = {
        "XDG_DATA_HOME=" + dir + "/data",
        "HOME=" + dir,
        "ASAN_OPTIONS=detect_leaks=1:symbolize=1",
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1",
    };
    for (const char* name : {"PATH", "ASAN_SYMBOLIZER_PATH"}) {
        if (const char* value = std::getenv(name))
            env_strings.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> env;
    env.reserve(env_strings.size() + 1);
    for (std::string& entry : env_strings) env.push_back(entry.data());
    env.push_back(nullptr);
    std::string program = SCOREDEX_BINARY;
    std::array<char*, 2> argv = {program.data(), nullptr};

    pid_t pid = 0;
    if (const int error = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(),
                                      argv.data(), env.data());
        error != 0) {
        fuzz::Fail("posix_spawn " + program + ": " + std::strerror(error));
    }
    int status = 0;
    const UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (exited.get() < 0) {
        const std::string reason = fuzz::Reason();
        ::kill(-pid, SIGKILL);
        Reap(pid, status);
        fuzz::Fail("pidfd_open: " + reason);
    }
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{exited.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) fuzz::Fail("poll: " + fuzz::Reason());
        if (ready > 0) break;
        if (::kill(-pid, SIGKILL) != 0) fuzz::Fail("kill: " + fuzz::Reason());
        Reap(pid, status);
        return std::nullopt;
    }
    Reap(pid, status);
    return status;
}

[[noreturn]] void Broken(const std::string& what, const std::string& dir,
                         std::span<const unsigned char> script) {
    const std::optional<fuzz::Bytes> errors = fuzz::ReadFile(dir + "/stderr");
    if (errors && !errors->empty()) {
        (void)std::fprintf(stderr, "program's standard error:\n%.*s\n",
                           static_cast<int>(errors->size()),
                           reinterpret_cast<const char*>(errors->data()));
    }
    fuzz::Fail(what + "; script \"" + fuzz::Escaped(script) + "\"");
}

const std::string& WorkDir() {
    static const fuzz::TempDir dir("scoredex-fuzz-program");
    return dir.path();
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
    fuzz::WriteFile(dir + "/script", script);
    if (seeded) {
        fuzz::MakeDirectory(dir + "/data/scoredex");
        fuzz::WriteFile(data_file, *seeded);
    }

    const std::optional<int> status = RunProgram(dir);
    if (!status) {
        Broken("the program did not end within " + std::to_string(kTimeLimit.count()) + " s", dir,
               script);
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        const std::string how = WIFEXITED(*status)
                                    ? "exited with status " + std::to_string(WEXITSTATUS(*status))
                                    : "was killed by signal " + std::to_string(WTERMSIG(*status));
        Broken("the program " + how, dir, script);
    }

    const std::optional<fuzz::Bytes> left = fuzz::ReadFile(data_file);
    std::optional<std::size_t> records;
    if (left && left != seeded) {
        if (left->size() % kRecordBytes != 0 || left->size() > kMaxRecordCount * kRecordBytes) {
            Broken("the data file holds " + std::to_string(left->size()) + " bytes", dir, script);
        }
        for (std::size_t at = 0; at < left->size(); at += kRecordBytes) {
            if (!TotalIsSum(std::span(*left).subspan(at, kRecordBytes))) {
                Broken("record " + std::to_string(at / kRecordBytes + 1) +
                           " has a total that is not the sum of its marks",
                       dir, script);
            }
        }
    }
    if (left) records = left->size() / kRecordBytes;
    if (fuzz::ReadFile(data_file + ".tmp")) {
        Broken("the temporary file was left behind", dir, script);
    }

    const std::optional<fuzz::Bytes> output = fuzz::ReadFile(dir + "/stdout");
    NoteFeatures(
        output ? std::string_view(reinterpret_cast<const char*>(output->data()), output->size())
               : std::string_view(),
        records);
    return 0;
}
