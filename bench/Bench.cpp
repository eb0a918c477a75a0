// make bench: one table of figures, each beside a baseline measured in the same run.
// - the store: loading and saving 100 records (timed by Google Benchmark), beside bare calls
//   that read or write, fsync and rename the same 7,600 bytes;
// - the screens: the write calls and bytes the program sends for each screen (counted by
//   strace), beside the screen's visible text;
// - start-up and peak memory, beside a minimal C++ program that writes the same menu bytes.
// Data files go to a directory made under --dir (default: the current directory).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSupport.h"
#include "store/Students.h"

namespace {

namespace fs = std::filesystem;
using bench::PtySession;
using Clock = std::chrono::steady_clock;

constexpr int kStartUpRuns = 31;
constexpr std::string_view kFormRule =
    "__________________________________________________________";  // 58, under the form

// ---- How figures are written in the table.

std::string Printf(const char* format, double value) {
    std::array<char, 64> text{};
    (void)std::snprintf(text.data(), text.size(), format, value);
    return text.data();
}

std::string Duration(double seconds) {
    if (seconds < 1e-3) return Printf("%.1f µs", seconds * 1e6);
    if (seconds < 1.0) return Printf("%.2f ms", seconds * 1e3);
    return Printf("%.2f s", seconds);
}

// 7600 as "7,600".
std::string Count(std::size_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string Ratio(double value, double baseline) {
    return baseline > 0 ? Printf("%.2f", value / baseline) : "-";
}

struct Row {
    std::string what;
    std::string scoredex;
    std::string baseline;
    std::string ratio;
};

// ---- The store, timed by Google Benchmark.

// Keeps each benchmark's time per iteration (the median when repetitions are asked for).
class Collector : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context& /*context*/) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.error_occurred) {
                errors_[name] = run.error_message;
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            if (!median && medians_.count(name) != 0) continue;
            if (median) medians_[name] = true;
            if (run.iterations > 0) {
                seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }

    std::optional<double> Seconds(const std::string& name) const {
        const auto found = seconds_.find(name);
        if (found == seconds_.end()) return std::nullopt;
        return found->second;
    }
    std::string Error(const std::string& name) const {
        const auto found = errors_.find(name);
        return found == errors_.end() ? "not run" : found->second;
    }

  private:
    std::map<std::string, double> seconds_;      // per iteration, by benchmark name
    std::map<std::string, bool> medians_;        // names whose figure is a median
    std::map<std::string, std::string> errors_;  // by benchmark name
};

std::string SystemError(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// What the store's load does at least: open the file, read its bytes, close it.
std::string BareRead(const fs::path& path, std::vector<unsigned char>& buffer) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return SystemError("open", path);
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SystemError("read", path);
        if (n == 0 || got + static_cast<std::size_t>(n) == buffer.size()) break;
        got += static_cast<std::size_t>(n);
    }
    return {};
}

// What the store's save does at least: write a temporary file, fsync it, rename it over.
std::string BareSave(const fs::path& temp, const fs::path& target,
                     const std::vector<unsigned char>& bytes) {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid()) return SystemError("create", temp);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return SystemError("write", temp);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return SystemError("fsync", temp);
    if (!fd.Close()) return SystemError("close", temp);
    if (::rename(temp.c_str(), target.c_str()) != 0) return SystemError("rename", temp);
    return {};
}

// The files the store's benchmarks work on, set before they run.
struct StoreFiles {
    std::string program;               // the data file the store loads and saves
    fs::path bare;                     // the file the bare calls read and replace
    std::vector<unsigned char> bytes;  // 100 records
};
StoreFiles g_store;

void LoadRecords(benchmark::State& state) {
    CStudents students(g_store.program.c_str());
    while (state.KeepRunning()) {
        const int16_t loaded = students.ReadRecords();
        if (loaded != kMaxRecords) {
            state.SkipWithError(
                ("loaded " + std::to_string(loaded) + " records; " + students.m_lastError).c_str());
            break;
        }
        benchmark::DoNotOptimize(students.m_studList.data());
    }
}

void SaveRecords(benchmark::State& state) {
    CStudents students(g_store.program.c_str());
    if (students.ReadRecords() != kMaxRecords) {
        state.SkipWithError(
            ("cannot load " + g_store.program + "; " + students.m_lastError).c_str());
        return;
    }
    while (state.KeepRunning()) {
        if (students.WriteRecords() != kMaxRecords) {
            state.SkipWithError(("save failed: " + students.m_lastError).c_str());
            break;
        }
    }
}

void ReadBare(benchmark::State& state) {
    std::vector<unsigned char> buffer(g_store.bytes.size());
    while (state.KeepRunning()) {
        if (const std::string error = BareRead(g_store.bare, buffer); !error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}

void SaveBare(benchmark::State& state) {
    const fs::path temp = g_store.bare.string() + ".tmp";
    while (state.KeepRunning()) {
        if (const std::string error = BareSave(temp, g_store.bare, g_store.bytes); !error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}

BENCHMARK(LoadRecords)->UseRealTime();
BENCHMARK(ReadBare)->UseRealTime();
BENCHMARK(SaveRecords)->UseRealTime();
BENCHMARK(SaveBare)->UseRealTime();

bool MeasureStore(const fs::path& scratch, std::vector<Row>* rows, std::string* error) {
    g_store.program = (scratch / "store" / "scoredex.bin").string();
    g_store.bare = scratch / "bare" / "scoredex.bin";
    g_store.bytes = bench::Encode(bench::Numbered(kMaxRecords));
    if (!bench::WriteFile(g_store.program, g_store.bytes, error) ||
        !bench::WriteFile(g_store.bare, g_store.bytes, error)) {
        return false;
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    const std::string size = Count(g_store.bytes.size()) + " bytes";
    const struct {
        const char* what;
        const char* name;
        std::string baseline_what;
        const char* baseline;
    } figures[] = {
        {"store: load 100 records", "LoadRecords", "bare open + read + close of " + size,
         "ReadBare"},
        {"store: save 100 records", "SaveRecords", "bare write + fsync + rename of " + size,
         "SaveBare"},
    };
    for (const auto& figure : figures) {
        const std::optional<double> mine = collector.Seconds(figure.name);
        const std::optional<double> base = collector.Seconds(figure.baseline);
        rows->push_back(
            {figure.what, mine ? Duration(*mine) : "failed: " + collector.Error(figure.name),
             figure.baseline_what + ": " +
                 (base ? Duration(*base) : "failed: " + collector.Error(figure.baseline)),
             mine && base ? Ratio(*mine, *base) : "-"});
    }
    return true;
}

// ---- The screens, through the pseudo-terminal harness and strace.

enum class Screen { kMenu, kForm, kList };

struct ScreenCase {
    const char* what;
    Screen screen;
    int records;  // in the data file at start
};

struct WriteGroup {
    int writes = 0;
    std::size_t bytes = 0;
};

// strace's lines as groups of writes to standard output, a new group after each read of
// standard input: what the program sent for each screen before it waited.
std::vector<WriteGroup> WriteGroups(const fs::path& log) {
    std::vector<WriteGroup> groups(1);
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t open = line.find('(');
        const std::size_t comma = line.find(',', open);
        if (open == std::string::npos || comma == std::string::npos) continue;
        const std::string_view call(line.data(), open);
        const std::string_view fd(line.data() + open + 1, comma - open - 1);
        if (fd == "0" && call.starts_with("read")) {
            if (groups.back().writes != 0) groups.emplace_back();
            continue;
        }
        if (fd != "1" || !(call.starts_with("write") || call.starts_with("pwrite"))) continue;
        ++groups.back().writes;
        const std::size_t equals = line.rfind(" = ");
        long sent = 0;
        if (equals != std::string::npos) {
            (void)std::from_chars(line.data() + equals + 3, line.data() + line.size(), sent);
        }
        if (sent > 0) groups.back().bytes += static_cast<std::size_t>(sent);
    }
    if (groups.back().writes == 0) groups.pop_back();
    return groups;
}

// The bytes of the screen's text, each row (and each row it scrolled off, after the first
// `scrollback_before`) from its first to its last visible character.
std::size_t TextBytes(const PtySession& s, std::size_t scrollback_before) {
    std::size_t total = 0;
    const std::vector<std::string> scrolled = s.Scrollback();
    for (std::size_t i = scrollback_before; i < scrolled.size(); ++i) {
        total += bench::Trimmed(scrolled[i]).size();
    }
    for (int row = 1; row <= s.rows(); ++row) total += bench::Trimmed(s.Row(row)).size();
    return total;
}

// Drives the program under strace to the screen, then out; fills the screen's row.
bool MeasureScreen(const ScreenCase& c, const fs::path& scratch, Row* row, std::string* error) {
    const bench::TempDir home(scratch, "scoredex-bench");
    if (!home.ok()) {
        *error = home.error();
        return false;
    }
    if (c.records > 0 && !bench::WriteFile(bench::DataFileIn(home.path()),
                                           bench::Encode(bench::Numbered(c.records)), error)) {
        return false;
    }
    const fs::path log = home.path() / "strace.log";
    const std::vector<std::string> args = {
        "-qq",
        "-o",
        log.string(),
        "-s",
        "0",
        "-e",
        "trace=read,readv,write,writev,pwrite64,pwritev,pwritev2",
        "--",
        SCOREDEX_BINARY};
    const std::unique_ptr<PtySession> s = bench::Launch("strace", args, home.path(), error);
    if (s == nullptr) return false;
    if (!bench::MenuShown(*s)) {
        *error = "no main menu under strace (is strace installed?)\n" + s->Dump();
        return false;
    }

    std::size_t group = 0;  // which group of writes draws the screen
    std::size_t text = 0;
    bool drawn = true;
    const std::size_t scrolled = s->Scrollback().size();
    switch (c.screen) {
        case Screen::kMenu:
            text = TextBytes(*s, scrolled);
            drawn = s->Send("5\r");
            break;
        case Screen::kForm:
            group = 1;
            drawn = s->Send("1\r") && s->WaitUntil([&] {
                return s->Text(10, 12, static_cast<int>(kFormRule.size())) == kFormRule &&
                       s->CursorCol() == 23 && s->CursorRow() == 6;
            });
            text = TextBytes(*s, scrolled);
            drawn = drawn && s->Send("\x04");  // end of input: back to the menu, which ends
            break;
        case Screen::kList:
            group = 1;
            drawn = s->Send("3\r") && bench::WaitingForKey(*s) &&
                    s->WaitUntil([&] { return bench::RowWith(*s, "Press any key") != 0; });
            text = TextBytes(*s, scrolled);
            drawn = drawn && s->Send("x") && bench::MenuShown(*s) && s->Send("5\r");
            break;
    }
    if (!drawn || s->WaitForExit() != 0) {
        *error = std::string("the program did not draw ") + c.what + " and end\n" + s->Dump();
        return false;
    }
    const std::vector<WriteGroup> groups = WriteGroups(log);
    if (groups.size() <= group) {
        *error = "strace's log " + log.string() + " shows no writes for " + c.what;
        return false;
    }
    const WriteGroup& g = groups[group];
    *row = {std::string("screen: ") + c.what,
            std::to_string(g.writes) + (g.writes == 1 ? " write, " : " writes, ") + Count(g.bytes) +
                " bytes",
            "visible text: " + Count(text) + " bytes",
            Ratio(static_cast<double>(g.bytes), static_cast<double>(text))};
    return true;
}

// ---- Start-up and peak memory, beside the minimal program.

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds from starting the program to its main menu on the screen and its end after "5".
std::optional<double> StartUp(const std::string& program, const std::vector<std::string>& args,
                              const fs::path& home, std::string* error) {
    const auto start = Clock::now();
    const std::unique_ptr<PtySession> s = bench::Launch(program, args, home, error);
    if (s == nullptr) return std::nullopt;
    if (!bench::MenuShown(*s) || !s->Send("5\r")) {
        *error = program + " showed no main menu\n" + s->Dump();
        return std::nullopt;
    }
    // Waits for the end without reaping the child, which the session still does.
    siginfo_t info{};
    int waited = 0;
    do {
        waited = ::waitid(P_PID, static_cast<id_t>(s->pid()), &info, WEXITED | WNOWAIT);
    } while (waited != 0 && errno == EINTR);
    if (waited != 0) {
        *error = "waitid " + std::to_string(s->pid()) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const auto end = Clock::now();
    if (s->WaitForExit() != 0) {
        *error = program + " did not exit with status 0\n" + s->Dump();
        return std::nullopt;
    }
    return std::chrono::duration<double>(end - start).count();
}

// The bytes the program writes for its main menu, as the terminal got them.
std::optional<std::string> MenuBytes(const fs::path& home, std::string* error) {
    const std::unique_ptr<PtySession> s = bench::Launch(SCOREDEX_BINARY, {}, home, error);
    if (s == nullptr) return std::nullopt;
    if (!bench::MenuShown(*s)) {
        *error = "no main menu\n" + s->Dump();
        return std::nullopt;
    }
    std::string bytes = s->RawOutput();  // nothing typed yet, so nothing echoed
    if (!s->Send("5\r") || s->WaitForExit() != 0) {
        *error = "the program did not exit with status 0\n" + s->Dump();
        return std::nullopt;
    }
    return bytes;
}

// Runs argv with standard input read from `input` and output thrown away, through peak_rss;
// its peak resident set in KiB.
std::optional<long> PeakKiB(const std::vector<std::string>& argv, const fs::path& input,
                            const fs::path& home, std::string* error) {
    const fs::path figure = home / "peak-rss.txt";
    posix_spawn_file_actions_t actions;
    if (const int e = posix_spawn_file_actions_init(&actions); e != 0) {
        *error = std::string("posix_spawn_file_actions_init: ") + std::strerror(e);
        return std::nullopt;
    }
    int e = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    if (e == 0) {
        e = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<std::string> env_strings = {"XDG_DATA_HOME=" + home.string(),
                                            "HOME=" + home.string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    env.reserve(env_strings.size() + 1);
    for (std::string& entry : env_strings) env.push_back(entry.data());
    env.push_back(nullptr);
    std::vector<std::string> args = {PEAK_RSS, figure.string()};
    args.insert(args.end(), argv.begin(), argv.end());
    std::vector<char*> arg_pointers;
    arg_pointers.reserve(args.size() + 1);
    for (std::string& arg : args) arg_pointers.push_back(arg.data());
    arg_pointers.push_back(nullptr);
    pid_t pid = -1;
    if (e == 0) {
        e = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(), env.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) {
        *error = "posix_spawn " + args[0] + ": " + std::strerror(e);
        return std::nullopt;
    }
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != pid) {
        *error = "waitpid " + std::to_string(pid) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = argv[0] + " did not exit with status 0 under peak_rss";
        return std::nullopt;
    }
    std::ifstream in(figure);
    long kib = 0;
    if (!(in >> kib) || kib <= 0) {
        *error = "peak_rss wrote no figure to " + figure.string();
        return std::nullopt;
    }
    return kib;
}

bool MeasureProcess(const fs::path& scratch, std::vector<Row>* rows, std::string* error) {
    const bench::TempDir home(scratch, "scoredex-bench");
    if (!home.ok()) {
        *error = home.error();
        return false;
    }
    const std::optional<std::string> menu = MenuBytes(home.path(), error);
    if (!menu) return false;

    // Interleaved, so both programs see the machine in the same state.
    std::vector<double> mine;
    std::vector<double> minimal;
    for (int run = 0; run <= kStartUpRuns; ++run) {
        const std::optional<double> a = StartUp(SCOREDEX_BINARY, {}, home.path(), error);
        const std::optional<double> b = StartUp(MINIMAL_MENU, {*menu}, home.path(), error);
        if (!a || !b) return false;
        if (run == 0) continue;  // the first run warms the caches
        mine.push_back(*a);
        minimal.push_back(*b);
    }
    const double mine_median = Median(mine);
    const double minimal_median = Median(minimal);
    rows->push_back({"start-up: exec to the main menu, exit on 5 (median of " +
                         std::to_string(kStartUpRuns) + ")",
                     Duration(mine_median), "minimal C++ program: " + Duration(minimal_median),
                     Ratio(mine_median, minimal_median)});

    // A session that adds 100 records, one form after another.
    std::string script = "1\n";
    for (const bench::Record& record : bench::Numbered(kMaxRecords)) {
        script += record.name;
        for (const int16_t mark : record.marks) script.append(1, ' ').append(std::to_string(mark));
        script += record.name == "Pupil100" ? "\nn\n" : "\ny\n";
    }
    script += "5\n";
    const fs::path adds = home.path() / "adds.txt";
    const fs::path quit = home.path() / "quit.txt";
    if (!bench::WriteFile(adds, {script.begin(), script.end()}, error) ||
        !bench::WriteFile(quit, {'5', '\n'}, error)) {
        return false;
    }
    const fs::path data = bench::DataFileIn(home.path());
    std::error_code ignored;
    fs::remove(data, ignored);
    const std::optional<long> mine_kib = PeakKiB({SCOREDEX_BINARY}, adds, home.path(), error);
    if (!mine_kib) return false;
    std::error_code size_error;
    const std::uintmax_t saved = fs::file_size(data, size_error);
    if (size_error || saved != static_cast<std::uintmax_t>(kMaxRecords) * kRecordSize) {
        *error = "the session that adds 100 records left " + data.string() + " with " +
                 (size_error ? size_error.message() : std::to_string(saved) + " bytes");
        return false;
    }
    const std::optional<long> minimal_kib =
        PeakKiB({MINIMAL_MENU, *menu}, quit, home.path(), error);
    if (!minimal_kib) return false;
    rows->push_back(
        {"peak memory (max RSS): a session adding 100 records",
         Count(static_cast<std::size_t>(*mine_kib)) + " KiB",
         "minimal C++ program: " + Count(static_cast<std::size_t>(*minimal_kib)) + " KiB",
         Ratio(static_cast<double>(*mine_kib), static_cast<double>(*minimal_kib))});
    return true;
}

// A line on standard error, where progress and failures go.
void Say(const std::string& line) {
    (void)std::fprintf(stderr, "scoredex_bench: %s\n", line.c_str());
}

// The file system's name for the table's heading.
std::string FileSystemOf(const fs::path& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return "an unknown file system";
    const std::map<long, const char*> names = {
        {0xEF53, "ext4"},      {0x01021994, "tmpfs"},     {0x58465342, "xfs"},
        {0x9123683E, "btrfs"}, {0x794C7630, "overlayfs"}, {0x2FC12FC1, "zfs"},
        {0x6969, "nfs"},       {0x65735546, "fuse"},
    };
    const auto found = names.find(static_cast<long>(info.f_type));
    if (found != names.end()) return found->second;
    std::array<char, 32> hex{};
    (void)std::snprintf(hex.data(), hex.size(), "file system 0x%lx",
                        static_cast<unsigned long>(info.f_type));
    return hex.data();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::error_code cwd_error;
    fs::path dir = fs::current_path(cwd_error);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--dir=")) {
            dir = arg.substr(6);
        } else {
            Say(std::string("usage: ") + argv[0] + " [--dir=DIR] [--benchmark_...]");
            return 2;
        }
    }
    if (cwd_error && dir.empty()) {
        Say("no current directory: " + cwd_error.message());
        return 1;
    }
    const bench::TempDir scratch(dir, "scoredex-bench");
    if (!scratch.ok()) {
        Say(scratch.error());
        return 1;
    }

    std::vector<Row> rows;
    std::string error;
    Say("the store...");
    if (!MeasureStore(scratch.path(), &rows, &error)) {
        Say(error);
        return 1;
    }
    Say("the screens...");
    const ScreenCase screens[] = {
        {"main menu", Screen::kMenu, 0},           {"form", Screen::kForm, 0},
        {"list, 0 records", Screen::kList, 0},     {"list, 15 records", Screen::kList, 15},
        {"list, 100 records", Screen::kList, 100},
    };
    for (const ScreenCase& c : screens) {
        Row row;
        if (!MeasureScreen(c, scratch.path(), &row, &error)) {
            Say(error);
            return 1;
        }
        rows.push_back(row);
    }
    Say("start-up and memory...");
    if (!MeasureProcess(scratch.path(), &rows, &error)) {
        Say(error);
        return 1;
    }

    std::string table = "scoredex benchmarks: " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) +
                        " cores, data files on " + FileSystemOf(scratch.path()) + "\n\n";
    table += "| measurement | scoredex | baseline | ratio |\n|---|---|---|---|\n";
    for (const Row& row : rows) {
        table += "| " + row.what + " | " + row.scoredex + " | " + row.baseline + " | " + row.ratio +
                 " |\n";
    }
    if (std::fputs(table.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        Say(std::string("writing the table: ") + std::strerror(errno));
        return 1;
    }
    return 0;
}
