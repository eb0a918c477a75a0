// make bench: the table of the README's Performance section. Each figure is measured beside its
// baseline in the same run, the two taken in turn, batch after batch, so that both see the
// machine in the same state; a figure is the median over the batches.
// - load of 100 records: the store's load, beside a bare open, read and close of the file;
// - list of 100 records: the list screen drawn as the program draws it, beside the floor: the
//   data file read and the same screen bytes written, one call each;
// - one durable save: a change of one record under the lock with the change check and its
//   version kept, beside the floor of a durable save of the same bytes; and the system calls of
//   each (strace), and of a save that keeps no version;
// - the rt_sigaction calls of the screens' start, beside a query and a set per signal;
// - a script of 100 `scoredex add` lines: each add as a whole process beside a minimal C++
//   program, and what it does beyond `scoredex --version` beside the durable floor of its save;
// - start-up: exec to the main menu and exit on 5, beside minimal C++ and C programs; and
//   `scoredex --version` started and ended, beside the minimal C++ program writing the same line;
// - peak memory of `--version` and of a session adding 100 records, beside the minimal C++
//   program;
// - export, report and report --format=html of 100 records as whole processes, each beside `cat`
//   of the bytes it writes.
// Data files go to a directory made under --dir (default: the current directory).
#include <fcntl.h>
#include <spawn.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Floors.h"
#include "console/Console.h"
#include "console/Decode.h"
#include "console/LineEditor.h"
#include "screens/Screens.h"
#include "store/Students.h"
#include "tests/support/ProgramOnPty.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TracedCalls.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::PtySession;

constexpr int kStartUpRuns = 31;
constexpr int kProcessRuns = 101;  // of a whole process that writes and ends
constexpr std::string_view kPressAnyKey = "Press any key to return to Main Manu: ";  // as main's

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
    std::string goal;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A step that may fail: empty, or why it failed.
using Step = std::function<std::string()>;

struct Pair {
    double mine = 0;  // seconds per call, the median over the batches
    double base = 0;
};

// `rounds` batches of `batch` calls of each, in turn; a first round warms the caches.
std::optional<Pair> Compare(const Step& mine, const Step& base, int batch, int rounds,
                            std::string* error) {
    std::vector<double> mine_times;
    std::vector<double> base_times;
    const auto time = [&](const Step& step, std::vector<double>& into, bool keep) {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i) {
            if (std::string failed = step(); !failed.empty()) {
                *error = std::move(failed);
                return false;
            }
        }
        const std::chrono::duration<double> took = Clock::now() - start;
        if (keep) into.push_back(took.count() / batch);
        return true;
    };
    for (int round = 0; round <= rounds; ++round) {
        // Each goes first in every other round.
        const bool mine_first = round % 2 == 0;
        if (!time(mine_first ? mine : base, mine_first ? mine_times : base_times, round > 0) ||
            !time(mine_first ? base : mine, mine_first ? base_times : mine_times, round > 0)) {
            return std::nullopt;
        }
    }
    return Pair{Median(mine_times), Median(base_times)};
}

// The descriptor `fd` pointed at `path` until this goes, when it is put back.
class Redirect {
  public:
    Redirect(int fd, const fs::path& path, int flags) : fd_(fd), saved_(::dup(fd)) {
        const UniqueFd to(::open(path.c_str(), flags | O_CLOEXEC, 0600));
        ok_ = saved_.valid() && to.valid() && ::dup2(to.get(), fd_) == fd_;
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;
    ~Redirect() {
        if (saved_.valid()) (void)::dup2(saved_.get(), fd_);
    }
    bool ok() const { return ok_; }

  private:
    int fd_;
    UniqueFd saved_;
    bool ok_ = false;
};

std::optional<std::vector<unsigned char>> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// ---- The store: load and list.

// Reads the data file with the store's load, and with a bare read.
bool MeasureLoad(const fs::path& file, std::size_t size, std::vector<Row>* rows,
                 std::string* error) {
    CStudents students(file.c_str());
    std::vector<unsigned char> buffer(size);
    const std::optional<Pair> pair = Compare(
        [&]() -> std::string {
            if (const Status loaded = students.Load(); !loaded.ok()) {
                return "load: " + loaded.ToString();
            }
            return {};
        },
        [&] { return bench::BareRead(file, buffer); }, 200, 51, error);
    if (!pair) return false;
    rows->push_back(
        {"load of 100 records", Duration(pair->mine),
         "open + read + close of the same " + Count(size) + " bytes: " + Duration(pair->base),
         Ratio(pair->mine, pair->base), "≤ 2"});
    return true;
}

// The list screen as main draws it: the records loaded and drawn, the prompt, and the key wait
// that sends it all in one write. Standard input is at its end, so the wait returns at once.
void ListScreen() {
    ViewRecords();
    console::Put(kPressAnyKey);
    (void)console::getch();
}

bool MeasureList(const fs::path& file, const fs::path& scratch, std::vector<Row>* rows,
                 std::string* error) {
    theStudents = CStudents(file.c_str());
    const Redirect no_input(STDIN_FILENO, "/dev/null", O_RDONLY);
    if (!no_input.ok()) {
        *error = bench::SystemError("redirect standard input to", "/dev/null");
        return false;
    }
    // The screen's bytes, once into a file: what the floor writes.
    const fs::path screen_file = scratch / "list-screen";
    {
        const Redirect to_file(STDOUT_FILENO, screen_file, O_WRONLY | O_CREAT | O_TRUNC);
        if (!to_file.ok()) {
            *error = bench::SystemError("redirect standard output to", screen_file);
            return false;
        }
        ListScreen();
    }
    const std::optional<std::vector<unsigned char>> screen = ReadAll(screen_file);
    if (!screen || screen->empty()) {
        *error = "the list screen wrote nothing to " + screen_file.string();
        return false;
    }

    const Redirect to_null(STDOUT_FILENO, "/dev/null", O_WRONLY);
    if (!to_null.ok()) {
        *error = bench::SystemError("redirect standard output to", "/dev/null");
        return false;
    }
    std::vector<unsigned char> buffer(static_cast<std::size_t>(kMaxRecords) * kRecordSize);
    const std::optional<Pair> pair = Compare(
        [] {
            ListScreen();
            return std::string();
        },
        [&]() -> std::string {
            if (std::string failed = bench::BareRead(file, buffer); !failed.empty()) return failed;
            if (::write(STDOUT_FILENO, screen->data(), screen->size()) !=
                static_cast<ssize_t>(screen->size())) {
                return bench::SystemError("write", "/dev/null");
            }
            return {};
        },
        200, 51, error);
    if (!pair) return false;
    rows->push_back({"list of 100 records (" + Count(screen->size()) + " bytes to the terminal)",
                     Duration(pair->mine),
                     "floor: the data file read, the same bytes written, one call each: " +
                         Duration(pair->base),
                     Ratio(pair->mine, pair->base), "≤ 2"});
    return true;
}

// ---- A key typed into a line.

// A letter typed into a name's field: its byte read by the key decoder, its event fed to the line
// editor and the field brought up to date, with one write; beside the floor of an echo, the byte
// kept and written back. Fifty letters make a line, then a new one begins.
bool MeasureKeyPress(std::vector<Row>* rows, std::string* error) {
    const Redirect to_null(STDOUT_FILENO, "/dev/null", O_WRONLY);
    if (!to_null.ok()) {
        *error = bench::SystemError("redirect standard output to", "/dev/null");
        return false;
    }
    constexpr std::size_t kLineLength = 50;
    console::LineEditor editor;
    editor.Start(58);
    console::KeyDecoder keys;
    std::string out;
    std::string line;
    std::size_t typed = 0;
    const auto written = [](const std::string& bytes) -> std::string {
        if (::write(STDOUT_FILENO, bytes.data(), bytes.size()) !=
            static_cast<ssize_t>(bytes.size())) {
            return bench::SystemError("write", "/dev/null");
        }
        return {};
    };
    const std::optional<Pair> pair = Compare(
        [&]() -> std::string {
            if (editor.line().size() == kLineLength) editor.Start(58);
            if (!keys.Feed('a' + static_cast<int>(editor.line().size() % 26))) {
                return std::string("the key decoder took a letter for part of a longer key");
            }
            (void)editor.Feed(keys.Event());
            out.clear();
            editor.Show(out);
            return written(out);
        },
        [&]() -> std::string {
            if (line.size() == kLineLength) line.clear();
            const std::string key(1, static_cast<char>('a' + typed++ % 26));
            line += key;
            return written(key);
        },
        20000, 51, error);
    if (!pair) return false;
    rows->push_back({"a key typed into a line", Duration(pair->mine),
                     "floor: the byte kept and written back, one write: " + Duration(pair->base),
                     Ratio(pair->mine, pair->base), "-"});
    return true;
}

// ---- The save: time, and system calls under strace.

// A change of one record, saved, beside the durable floor of the same bytes.
bool MeasureSaveTime(const fs::path& scratch, const std::vector<unsigned char>& bytes,
                     std::vector<Row>* rows, std::string* error) {
    const fs::path store_file = scratch / "save-store" / "scoredex.bin";
    const fs::path floor_file = scratch / "save-floor" / "scoredex.bin";
    if (!testsupport::WriteFile(store_file, bytes, error) ||
        !testsupport::WriteFile(floor_file, bytes, error)) {
        return false;
    }
    CStudents students(store_file.c_str());
    if (const Status loaded = students.Load(); !loaded.ok()) {
        *error = "cannot load " + store_file.string() + ": " + loaded.ToString();
        return false;
    }
    int16_t round = 0;
    const fs::path floor_temp = floor_file.string() + ".tmp";
    const std::optional<Pair> pair = Compare(
        [&]() -> std::string {
            round = static_cast<int16_t>(round % 100 + 1);
            const Marks marks = {round, round, round, round, round};
            if (const Status saved = students.EditRecord(0, "Pupil1", marks); !saved.ok()) {
                return "save: " + saved.ToString();
            }
            return {};
        },
        [&] { return bench::DurableSave(floor_temp, floor_file, bytes); }, 1, 201, error);
    if (!pair) return false;
    rows->push_back({"one durable save: a record of 100 changed", Duration(pair->mine),
                     "write + fsync + rename + directory fsync of " + Count(bytes.size()) +
                         " bytes: " + Duration(pair->base),
                     Ratio(pair->mine, pair->base), "≤ 1.15"});
    return true;
}

// The system calls of the driver's first save (`nth` 1) or second (2): the lines of strace's log
// between the getppid calls around it.
std::optional<int> SaveCalls(const std::string& mode, const fs::path& file, const fs::path& log,
                             std::string* error, int nth = 2) {
    testsupport::RunOptions options;
    options.args = {"-qq", "-o", log.string(), "--", SAVE_DRIVER, mode, file.string()};
    options.env = {{"PATH", "/usr/bin:/bin"}};
    const testsupport::RunResult run = testsupport::RunProgram("/usr/bin/strace", options);
    if (run.status != 0) {
        *error = "strace " SAVE_DRIVER " " + mode + " ended with status " +
                 std::to_string(run.status) + " (is strace installed?): " + run.err;
        return std::nullopt;
    }
    std::ifstream in(log);
    std::string line;
    int markers = 0;
    int calls = 0;
    while (std::getline(in, line) && markers <= nth) {
        if (line.starts_with("getppid(")) {
            ++markers;
        } else if (markers == nth) {
            ++calls;
        }
    }
    if (markers != nth + 1) {
        *error = "strace's log " + log.string() + " lacks the driver's markers";
        return std::nullopt;
    }
    return calls;
}

bool MeasureSaveCalls(const fs::path& scratch, const std::vector<unsigned char>& bytes,
                      std::vector<Row>* rows, std::string* error) {
    const fs::path store_file = scratch / "calls-store" / "scoredex.bin";
    const fs::path floor_file = scratch / "calls-floor" / "scoredex.bin";
    if (!testsupport::WriteFile(store_file, bytes, error) ||
        !testsupport::WriteFile(floor_file, bytes, error)) {
        return false;
    }
    const std::optional<int> mine =
        SaveCalls("edit", store_file, scratch / "calls-store.log", error);
    if (!mine) return false;
    const std::optional<int> base =
        SaveCalls("floor", floor_file, scratch / "calls-floor.log", error);
    if (!base) return false;
    const std::optional<int> bare =
        SaveCalls("write", store_file, scratch / "calls-write.log", error);
    if (!bare) return false;
    const std::optional<int> first =
        SaveCalls("edit", store_file, scratch / "calls-first.log", error, 1);
    if (!first) return false;
    rows->push_back({"system calls of one save with its version (the second in a process)",
                     std::to_string(*mine), "the durable floor: " + std::to_string(*base),
                     Ratio(*mine, *base), "≤ 16 calls"});
    rows->push_back({"system calls of a process's first save, with its version",
                     std::to_string(*first), "the durable floor: " + std::to_string(*base),
                     Ratio(*first, *base), "≤ 25 calls"});
    rows->push_back({"system calls of one save that keeps no version", std::to_string(*bare),
                     "the durable floor: " + std::to_string(*base), Ratio(*bare, *base),
                     "≤ 16 calls"});
    return true;
}

// The system calls of `scoredex ARGS` as a whole process under strace, standard input empty:
// run in `home`, with it as HOME, when one is given.
std::optional<int> ProcessCalls(const std::vector<std::string>& args, const fs::path& home,
                                const fs::path& log, std::string* error) {
    testsupport::RunOptions options;
    options.args = {"-qq", "-o", log.string(), "--", SCOREDEX_BINARY};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = {{"PATH", "/usr/bin:/bin"}};
    if (!home.empty()) {
        options.directory = home;
        options.env.emplace_back("HOME", home.string());
    }
    const testsupport::RunResult run = testsupport::RunProgram("/usr/bin/strace", options);
    if (run.status != 0) {
        std::string command = "strace scoredex";
        for (const std::string& arg : args) command += " " + arg;
        *error = command + " ended with status " + std::to_string(run.status) + ": " + run.err;
        return std::nullopt;
    }
    return testsupport::CallsMade(log);
}

// undo with 1 version kept and with 100, of a class of 99 records: what it reads does not grow
// with the versions kept. history before it, which reads every version: its calls per version.
bool MeasureUndoCalls(const fs::path& scratch, const std::vector<unsigned char>& bytes,
                      std::vector<Row>* rows, std::string* error) {
    std::map<int, int> calls;
    std::map<int, int> history;
    for (const int versions : {1, 100}) {
        const fs::path file = scratch / ("undo-" + std::to_string(versions)) / "scoredex.bin";
        if (!testsupport::WriteFile(file, bytes, error)) return false;
        CStudents students(file.c_str());
        if (const Status loaded = students.Load(); !loaded.ok()) {
            *error = "cannot load " + file.string() + ": " + loaded.ToString();
            return false;
        }
        for (int i = 0; i < versions; ++i) {
            const auto mark = static_cast<int16_t>(i % 100);
            if (const Status saved = students.EditRecord(0, "Pupil1", {mark, 0, 0, 0, 0});
                !saved.ok()) {
                *error = "save: " + saved.ToString();
                return false;
            }
        }
        const std::optional<int> listed =
            ProcessCalls({"-f", file.string(), "history"}, {}, scratch / "history.log", error);
        if (!listed) return false;
        history[versions] = *listed;
        const std::optional<int> n =
            ProcessCalls({"-f", file.string(), "undo"}, {}, scratch / "undo.log", error);
        if (!n) return false;
        calls[versions] = *n;
    }
    const std::optional<int> base =
        SaveCalls("floor", scratch / "undo-1" / "scoredex.bin", scratch / "undo-floor.log", error);
    if (!base) return false;
    rows->push_back({"system calls of `scoredex undo`, 1 version kept (the whole process)",
                     std::to_string(calls[1]), "the durable floor: " + std::to_string(*base),
                     Ratio(calls[1], *base), "≤ 120 calls"});
    rows->push_back({"system calls of `scoredex undo`, 100 versions kept (the whole process)",
                     std::to_string(calls[100]), "1 version kept: " + std::to_string(calls[1]),
                     Ratio(calls[100], calls[1]), "≤ " + std::to_string(calls[1] + 10) + " calls"});
    const double per_version = static_cast<double>(history[100] - history[1]) / 99.0;
    rows->push_back({"system calls of `scoredex history` per version kept (100 versions beside 1)",
                     Printf("%.2f", per_version), "1 version kept: " + std::to_string(history[1]),
                     "-", "≤ 3 calls"});
    return true;
}

// ---- The screens' start: the signal handlers it sets.

// The rt_sigaction calls of a run of the screens to the main menu and out, under strace; the
// signals they were about in `signals`.
std::optional<int> SignalCalls(const fs::path& home, const fs::path& log,
                               std::set<std::string>* signals, std::string* error) {
    const std::unique_ptr<PtySession> s = testsupport::LaunchIn(
        home, "/usr/bin/strace",
        {"-qq", "-e", "trace=rt_sigaction", "-o", log.string(), "--", SCOREDEX_BINARY}, error);
    if (s == nullptr) return std::nullopt;
    if (!testsupport::MenuShown(*s) || !s->Send("5\r") || s->WaitForExit() != 0) {
        *error =
            "strace scoredex showed no main menu or did not exit with status 0 (is strace "
            "installed?)\n" +
            s->Dump();
        return std::nullopt;
    }
    std::ifstream in(log);
    int calls = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("rt_sigaction(")) continue;
        ++calls;
        signals->insert(line.substr(13, line.find(',') - 13));
    }
    return calls;
}

// One call per signal handled, which returns the old action as it sets the new; beside the
// baseline of a query and a set for each.
bool MeasureSignalCalls(const fs::path& scratch, std::vector<Row>* rows, std::string* error) {
    const testsupport::TempDir home(scratch, "signals");
    if (!home.ok()) {
        *error = home.error();
        return false;
    }
    std::set<std::string> signals;
    const std::optional<int> calls =
        SignalCalls(home.path(), scratch / "signals.log", &signals, error);
    if (!calls) return false;
    const auto baseline = static_cast<int>(2 * signals.size());
    rows->push_back({"rt_sigaction calls of the screens' start and exit (" +
                         std::to_string(signals.size()) + " signals)",
                     std::to_string(*calls),
                     "a query and a set per signal: " + std::to_string(baseline),
                     Ratio(*calls, baseline), "≤ 60 calls"});
    return true;
}

// ---- add at the shell: a script that adds a class, each student a process of its own.

// Runs `program` with `args` in `home`, standard input empty, and waits for its end; empty when
// it ended with status 0, otherwise why.
std::string RunToEnd(const std::string& program, const std::vector<std::string>& args,
                     const fs::path& home) {
    testsupport::RunOptions options;
    options.args = args;
    options.directory = home;
    options.env = {
        {"XDG_DATA_HOME", home.string()}, {"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
    const testsupport::RunResult run = testsupport::RunProgram(program, options);
    if (run.status == 0) return {};
    return program + " ended with status " + std::to_string(run.status) + ": " + run.err;
}

// The arguments that add the student `record`.
std::vector<std::string> AddArgs(const testsupport::Record& record) {
    std::vector<std::string> args = {"-f", "class.bin", "add", record.name};
    for (const int16_t mark : record.marks) args.push_back(std::to_string(mark));
    return args;
}

// A script of 100 `scoredex add` lines that makes a class, timed whole, beside 100 runs of the
// minimal C++ program and of `scoredex --version` (the same process with nothing to do), and
// beside the durable floor of the 100 saves the script makes, the class's bytes as each add
// leaves them; all in turn, script after script.
bool MeasureAddScript(const fs::path& scratch, const std::vector<unsigned char>& bytes,
                      std::vector<Row>* rows, std::string* error) {
    constexpr int kScripts = 5;
    const testsupport::TempDir home(scratch, "add");
    if (!home.ok()) {
        *error = home.error();
        return false;
    }
    const std::vector<testsupport::Record> records =
        testsupport::Numbered(kMaxRecords, testsupport::SpreadMarks);
    const fs::path data = home.path() / "class.bin";
    const fs::path floor_file = home.path() / "floor" / "class.bin";
    if (!testsupport::WriteFile(floor_file, {}, error)) return false;
    std::vector<double> add;
    std::vector<double> minimal;
    std::vector<double> version;
    std::vector<double> floor;
    const auto per_add = [](Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count() / kMaxRecords;
    };
    for (int script = 0; script <= kScripts; ++script) {
        std::error_code ignored;
        fs::remove(data, ignored);
        fs::remove_all(home.path() / "class.bin.versions", ignored);
        auto start = Clock::now();
        for (const testsupport::Record& record : records) {
            if (*error = RunToEnd(SCOREDEX_BINARY, AddArgs(record), home.path()); !error->empty())
                return false;
        }
        const double add_time = per_add(start);
        if (std::error_code size_error; fs::file_size(data, size_error) != bytes.size()) {
            *error = "the script of 100 adds left " + data.string() + " without 100 records";
            return false;
        }
        start = Clock::now();
        for (int i = 0; i < kMaxRecords; ++i) {
            if (*error = RunToEnd(MINIMAL_MENU, {""}, home.path()); !error->empty()) return false;
        }
        const double minimal_time = per_add(start);
        start = Clock::now();
        for (int i = 0; i < kMaxRecords; ++i) {
            if (*error = RunToEnd(SCOREDEX_BINARY, {"--version"}, home.path()); !error->empty())
                return false;
        }
        const double version_time = per_add(start);
        start = Clock::now();
        for (std::size_t i = 1; i <= static_cast<std::size_t>(kMaxRecords); ++i) {
            const std::vector<unsigned char> saved(
                bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(i * kRecordSize));
            if (*error = bench::DurableSave(floor_file.string() + ".tmp", floor_file, saved);
                !error->empty())
                return false;
        }
        const double floor_time = per_add(start);
        if (script == 0) continue;  // the first script warms the caches
        add.push_back(add_time);
        minimal.push_back(minimal_time);
        version.push_back(version_time);
        floor.push_back(floor_time);
    }
    const double beyond = Median(add) - Median(version);
    rows->push_back({"`scoredex add` as a whole process, in a script adding 100 students (per add)",
                     Duration(Median(add)),
                     "minimal C++ program, exec to exit: " + Duration(Median(minimal)),
                     Ratio(Median(add), Median(minimal)), "-"});
    rows->push_back({"what one add of that script does beyond `scoredex --version`",
                     Duration(beyond),
                     "one durable save of the class as it grows: " + Duration(Median(floor)),
                     Ratio(beyond, Median(floor)), "≤ 1.5"});

    // The calls of one add to a class of 99, beyond those of a process with nothing to do.
    const fs::path calls_file = home.path() / "calls.bin";
    if (!testsupport::WriteFile(calls_file, {bytes.begin(), bytes.end() - kRecordSize}, error))
        return false;
    std::vector<std::string> args = AddArgs(records.back());
    args[1] = calls_file.string();
    const std::optional<int> add_calls =
        ProcessCalls(args, home.path(), scratch / "add.log", error);
    if (!add_calls) return false;
    const std::optional<int> version_calls =
        ProcessCalls({"--version"}, home.path(), scratch / "version.log", error);
    if (!version_calls) return false;
    const std::optional<int> base =
        SaveCalls("floor", floor_file, scratch / "add-floor.log", error);
    if (!base) return false;
    rows->push_back({"system calls of `scoredex add` beyond `scoredex --version` (whole processes)",
                     std::to_string(*add_calls - *version_calls),
                     "the durable floor: " + std::to_string(*base),
                     Ratio(*add_calls - *version_calls, *base), "≤ 40 calls"});
    return true;
}

// ---- Start-up and peak memory, beside the minimal programs.

// Seconds from starting the program to its main menu on the screen and its end after "5".
std::optional<double> StartUp(const std::string& program, const std::vector<std::string>& args,
                              const fs::path& home, std::string* error) {
    const auto start = Clock::now();
    const std::unique_ptr<PtySession> s = testsupport::LaunchIn(home, program, args, error);
    if (s == nullptr) return std::nullopt;
    if (!testsupport::MenuShown(*s) || !s->Send("5\r")) {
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
    const std::unique_ptr<PtySession> s = testsupport::LaunchIn(home, SCOREDEX_BINARY, {}, error);
    if (s == nullptr) return std::nullopt;
    if (!testsupport::MenuShown(*s)) {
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

// Runs argv with `input` as standard input, through peak_rss; its peak resident set in KiB.
std::optional<long> PeakKiB(const std::vector<std::string>& argv, const std::string& input,
                            const fs::path& home, std::string* error) {
    const fs::path figure = home / "peak-rss.txt";
    testsupport::RunOptions options;
    options.args = {figure.string()};
    options.args.insert(options.args.end(), argv.begin(), argv.end());
    options.input = input;
    options.env = {
        {"XDG_DATA_HOME", home.string()}, {"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
    options.timeout = std::chrono::seconds(60);
    const testsupport::RunResult run = testsupport::RunProgram(PEAK_RSS, options);
    if (run.status != 0) {
        *error = argv[0] + " ended with status " + std::to_string(run.status) +
                 " under peak_rss: " + run.err;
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

// Seconds from starting argv, standard input /dev/null and standard output `out`, to its end
// with status 0.
std::optional<double> ProcessTime(const std::vector<std::string>& argv, const fs::path& out,
                                  std::string* error) {
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        *error = "posix_spawn_file_actions_init failed";
        return std::nullopt;
    }
    (void)::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    (void)::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        *error = "posix_spawn " + argv[0] + ": " + std::strerror(spawned);
        return std::nullopt;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            *error = "waitpid: " + std::string(std::strerror(errno));
            return std::nullopt;
        }
    }
    const auto end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = argv[0] + " did not end with status 0";
        return std::nullopt;
    }
    return std::chrono::duration<double>(end - start).count();
}

// The medians of `mine` and `base` run in turn, kProcessRuns times after one to warm the caches.
std::optional<Pair> CompareProcesses(const std::vector<std::string>& mine, const fs::path& mine_out,
                                     const std::vector<std::string>& base, const fs::path& base_out,
                                     std::string* error) {
    std::vector<double> mine_times;
    std::vector<double> base_times;
    for (int run = 0; run <= kProcessRuns; ++run) {
        const std::optional<double> a = ProcessTime(mine, mine_out, error);
        const std::optional<double> b = ProcessTime(base, base_out, error);
        if (!a || !b) return std::nullopt;
        if (run == 0) continue;
        mine_times.push_back(*a);
        base_times.push_back(*b);
    }
    return Pair{Median(mine_times), Median(base_times)};
}

// `scoredex --version`: its start and end, and its peak memory, beside the minimal C++ program
// writing the same line.
bool MeasureVersion(const fs::path& home, std::vector<Row>* rows, std::string* error) {
    const std::string line = "scoredex " SCOREDEX_VERSION "\n";
    const std::optional<Pair> times = CompareProcesses({SCOREDEX_BINARY, "--version"}, "/dev/null",
                                                       {MINIMAL_MENU, line}, "/dev/null", error);
    if (!times) return false;
    rows->push_back(
        {"start-up and exit: `scoredex --version` (median of " + std::to_string(kProcessRuns) + ")",
         Duration(times->mine), "minimal C++ program: " + Duration(times->base),
         Ratio(times->mine, times->base), "≤ 1.15"});
    const std::optional<long> mine_kib = PeakKiB({SCOREDEX_BINARY, "--version"}, "", home, error);
    const std::optional<long> minimal_kib = PeakKiB({MINIMAL_MENU, line}, "", home, error);
    if (!mine_kib || !minimal_kib) return false;
    rows->push_back(
        {"peak memory (max RSS): `scoredex --version`",
         Count(static_cast<std::size_t>(*mine_kib)) + " KiB",
         "minimal C++ program: " + Count(static_cast<std::size_t>(*minimal_kib)) + " KiB",
         Ratio(static_cast<double>(*mine_kib), static_cast<double>(*minimal_kib)), "≤ 1.1"});
    return true;
}

struct OutputCase {
    std::vector<std::string> command;  // after scoredex -f FILE
    std::string goal;
};

// export, report and report --format=html of 100 records, each a whole process with its output
// to a file, beside `cat` of the same bytes to a file.
bool MeasureOutputs(const fs::path& file, const fs::path& scratch, std::vector<Row>* rows,
                    std::string* error) {
    const OutputCase cases[] = {
        {{"export"}, "≤ 2"}, {{"report"}, "≤ 2"}, {{"report", "--format=html"}, "≤ 2.2"}};
    const fs::path out = scratch / "output";
    const fs::path bytes = scratch / "output-bytes";
    for (const OutputCase& c : cases) {
        std::vector<std::string> argv = {SCOREDEX_BINARY, "-f", file.string()};
        argv.insert(argv.end(), c.command.begin(), c.command.end());
        if (!ProcessTime(argv, bytes, error)) return false;
        std::error_code size_error;
        const std::uintmax_t size = fs::file_size(bytes, size_error);
        const std::optional<Pair> times =
            CompareProcesses(argv, out, {"/bin/cat", bytes.string()}, out, error);
        if (!times) return false;
        std::string what = "`scoredex";
        for (const std::string& word : c.command) what += " " + word;
        what += "` of 100 records (" + Count(static_cast<std::size_t>(size)) + " bytes)";
        rows->push_back({what, Duration(times->mine),
                         "`cat` of its bytes: " + Duration(times->base),
                         Ratio(times->mine, times->base), c.goal});
    }
    return true;
}

bool MeasureProcess(const fs::path& scratch, std::vector<Row>* rows, std::string* error) {
    const testsupport::TempDir home(scratch, "home");
    if (!home.ok()) {
        *error = home.error();
        return false;
    }
    const std::optional<std::string> menu = MenuBytes(home.path(), error);
    if (!menu) return false;

    // Interleaved, so all three programs see the machine in the same state.
    std::vector<double> mine;
    std::vector<double> cxx;
    std::vector<double> c;
    for (int run = 0; run <= kStartUpRuns; ++run) {
        const std::optional<double> a = StartUp(SCOREDEX_BINARY, {}, home.path(), error);
        const std::optional<double> b = StartUp(MINIMAL_MENU, {*menu}, home.path(), error);
        const std::optional<double> d = StartUp(MINIMAL_MENU_C, {*menu}, home.path(), error);
        if (!a || !b || !d) return false;
        if (run == 0) continue;  // the first run warms the caches
        mine.push_back(*a);
        cxx.push_back(*b);
        c.push_back(*d);
    }
    const std::string what = "start-up: exec to the main menu, exit on 5 (median of " +
                             std::to_string(kStartUpRuns) + ")";
    rows->push_back({what, Duration(Median(mine)),
                     "minimal C++ program (iostream): " + Duration(Median(cxx)),
                     Ratio(Median(mine), Median(cxx)), "level"});
    rows->push_back({what, Duration(Median(mine)),
                     "minimal C program (stdio): " + Duration(Median(c)),
                     Ratio(Median(mine), Median(c)), "-"});

    // A session that adds 100 records, one form after another.
    std::string script = "1\n";
    for (const testsupport::Record& record : testsupport::Numbered(kMaxRecords)) {
        script += record.name;
        for (const int16_t mark : record.marks) script.append(1, ' ').append(std::to_string(mark));
        script += record.name == "Pupil100" ? "\nn\n" : "\ny\n";
    }
    script += "5\n";
    const fs::path data = testsupport::DataFileIn(home.path());
    std::error_code ignored;
    fs::remove(data, ignored);
    const std::optional<long> mine_kib = PeakKiB({SCOREDEX_BINARY}, script, home.path(), error);
    if (!mine_kib) return false;
    std::error_code size_error;
    const std::uintmax_t saved = fs::file_size(data, size_error);
    if (size_error || saved != static_cast<std::uintmax_t>(kMaxRecords) * kRecordSize) {
        *error = "the session that adds 100 records left " + data.string() + " with " +
                 (size_error ? size_error.message() : std::to_string(saved) + " bytes");
        return false;
    }
    const std::optional<long> minimal_kib =
        PeakKiB({MINIMAL_MENU, *menu}, "5\n", home.path(), error);
    if (!minimal_kib) return false;
    rows->push_back(
        {"peak memory (max RSS): a session adding 100 records",
         Count(static_cast<std::size_t>(*mine_kib)) + " KiB",
         "minimal C++ program: " + Count(static_cast<std::size_t>(*minimal_kib)) + " KiB",
         Ratio(static_cast<double>(*mine_kib), static_cast<double>(*minimal_kib)), "≤ 1.25"});
    return MeasureVersion(home.path(), rows, error);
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

bool MeasureAll(const fs::path& scratch, std::vector<Row>* rows, std::string* error) {
    const fs::path file = scratch / "store" / "scoredex.bin";
    const std::vector<unsigned char> bytes =
        testsupport::Encode(testsupport::Numbered(kMaxRecords, testsupport::SpreadMarks));
    if (!testsupport::WriteFile(file, bytes, error)) return false;
    Say("load and list...");
    if (!MeasureLoad(file, bytes.size(), rows, error) || !MeasureList(file, scratch, rows, error)) {
        return false;
    }
    Say("a key press...");
    if (!MeasureKeyPress(rows, error)) return false;
    Say("saves...");
    if (!MeasureSaveTime(scratch, bytes, rows, error) ||
        !MeasureSaveCalls(scratch, bytes, rows, error) ||
        !MeasureUndoCalls(scratch, bytes, rows, error)) {
        return false;
    }
    Say("signal handlers...");
    if (!MeasureSignalCalls(scratch, rows, error)) return false;
    Say("a script of 100 adds...");
    if (!MeasureAddScript(scratch, bytes, rows, error)) return false;
    Say("start-up and memory...");
    if (!MeasureProcess(scratch, rows, error)) return false;
    Say("export and reports...");
    return MeasureOutputs(file, scratch, rows, error);
}

}  // namespace

int main(int argc, char** argv) {
    std::error_code cwd_error;
    fs::path dir = fs::current_path(cwd_error);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--dir=")) {
            dir = arg.substr(6);
        } else {
            Say(std::string("usage: ") + argv[0] + " [--dir=DIR]");
            return 2;
        }
    }
    if (cwd_error && dir.empty()) {
        Say("no current directory: " + cwd_error.message());
        return 1;
    }
    const testsupport::TempDir scratch(dir, "scoredex-bench");
    if (!scratch.ok()) {
        Say(scratch.error());
        return 1;
    }

    std::vector<Row> rows;
    std::string error;
    if (!MeasureAll(scratch.path(), &rows, &error)) {
        Say(error);
        return 1;
    }

    std::string table = "scoredex benchmarks: " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) +
                        " cores, data files on " + FileSystemOf(scratch.path()) + "\n\n";
    table += "| measurement | scoredex | baseline | ratio | goal |\n|---|---|---|---|---|\n";
    for (const Row& row : rows) {
        table += "| " + row.what + " | " + row.scoredex + " | " + row.baseline + " | " + row.ratio +
                 " | " + row.goal + " |\n";
    }
    if (std::fputs(table.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        Say(std::string("writing the table: ") + std::strerror(errno));
        return 1;
    }
    return 0;
}
