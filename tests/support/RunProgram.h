// A program run as a script would run it: arguments, standard input, environment, working
// directory and file size limit given; standard output, standard error and the exit status
// captured. StartProgram leaves it running, so that several can run at once.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fs/UniqueFd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): unistd.h has it only sometimes

namespace testsupport {

struct RunOptions {
    std::vector<std::string> args;                         // after the program's name
    std::string input;                                     // all of standard input
    std::vector<std::pair<std::string, std::string>> env;  // the environment (see StartProgram)
    std::filesystem::path directory;                       // working directory; empty: ours
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
    rlim_t file_size_limit = RLIM_INFINITY;  // the child's RLIMIT_FSIZE: bigger files fail
};

struct RunResult {
    int status = -1;         // exit status, 128 + signal when a signal ended it, -1 when not run
    int signal = 0;          // the signal that ended it, or 0
    bool timed_out = false;  // killed at the timeout
    std::string out;         // standard output
    std::string err;         // standard error; also why it could not be run
};

// A started program. A thread of its own feeds its input and gathers its output until it ends
// or its timeout passes, when the program's process group is killed.
class RunningProgram {
  public:
    RunningProgram() = default;
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    RunningProgram(RunningProgram&&) = delete;
    RunningProgram& operator=(RunningProgram&&) = delete;
    ~RunningProgram() {
        if (pump_.joinable()) pump_.join();
    }

    // The program has not yet ended and been reaped.
    bool Running() const { return !done_.load(); }
    // Its process id, which is also its process group's, while it runs; 0 when it did not start.
    pid_t pid() const { return pid_; }
    // Waits for the end (the timeout bounds it); once only.
    RunResult Wait() {
        if (pump_.joinable()) pump_.join();
        return std::move(result_);
    }

  private:
    friend std::unique_ptr<RunningProgram> StartProgram(const std::string& program,
                                                        const RunOptions& options);

    // Until the program has closed its output and ended: writes its input, reads its output.
    void Pump(pid_t pid, std::string input, std::chrono::milliseconds timeout) {
        // Our writes to a child that stopped reading fail with EPIPE instead of ending the
        // test. The signal is blocked in this thread only, and a pending one goes with it.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        (void)::fcntl(in_.get(), F_SETFL, O_NONBLOCK);

        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const auto kill_all = [&] {
            result_.timed_out = true;
            ::kill(-pid, SIGKILL);
        };
        std::size_t written = 0;
        if (input.empty()) in_.Reset();
        while (out_.valid() || err_.valid()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                kill_all();
                break;
            }
            std::array<pollfd, 3> fds{
                {{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}, {in_.get(), POLLOUT, 0}}};
            if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            const auto drain = [](UniqueFd& fd, short events, std::string& into) {
                if ((events & (POLLIN | POLLHUP | POLLERR)) == 0) return;
                std::array<char, 4096> buf{};
                const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
                if (n > 0) {
                    into.append(buf.data(), static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    fd.Reset();
                }
            };
            drain(out_, fds[0].revents, result_.out);
            drain(err_, fds[1].revents, result_.err);
            if (in_.valid() && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
                const ssize_t n =
                    ::write(in_.get(), input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                    in_.Reset();
                }
            }
        }
        in_.Reset();

        // A child that closed its output may still run: it gets until the deadline too.
        int status = 0;
        for (;;) {
            const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
            if (reaped == pid || (reaped < 0 && errno != EINTR)) break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill_all();
                (void)::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + result_.signal;
        done_.store(true);
    }

    UniqueFd in_, out_, err_;  // our ends of the child's standard input, output and error
    RunResult result_;
    pid_t pid_ = 0;
    std::atomic<bool> done_{false};
    std::thread pump_;
};

// Starts `program` with `options`, in a process group of its own. The environment is
// options.env plus the sanitizers' options of ours that options.env does not set, so a
// sanitized child reports as we do. The child starts with SIGPIPE at its default. When it
// cannot start, Wait says why in err, with status -1.
inline std::unique_ptr<RunningProgram> StartProgram(const std::string& program,
                                                    const RunOptions& options) {
    auto running = std::make_unique<RunningProgram>();
    RunResult& result = running->result_;
    const auto not_run = [&](const std::string& why) {
        result.err = why;
        running->done_.store(true);
        return std::move(running);
    };
    std::array<int, 2> in{-1, -1};
    std::array<int, 2> out{-1, -1};
    std::array<int, 2> err{-1, -1};
    if (::pipe2(in.data(), O_CLOEXEC) != 0 || ::pipe2(out.data(), O_CLOEXEC) != 0 ||
        ::pipe2(err.data(), O_CLOEXEC) != 0) {
        return not_run(std::string("pipe2: ") + std::strerror(errno));
    }
    const UniqueFd in_read(in[0]), out_write(out[1]), err_write(err[1]);
    running->in_ = UniqueFd(in[1]);
    running->out_ = UniqueFd(out[0]);
    running->err_ = UniqueFd(err[0]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
    if (!options.directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> env_strings;
    for (const auto& [name, value] : options.env) env_strings.push_back(name + '=' += value);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        const std::string_view name = entry.substr(0, entry.find('='));
        bool given = false;
        for (const auto& pair : options.env) given = given || pair.first == name;
        if (!given && (name == "ASAN_OPTIONS" || name == "UBSAN_OPTIONS")) {
            env_strings.emplace_back(entry);
        }
    }
    std::vector<char*> env;
    env.reserve(env_strings.size() + 1);
    for (std::string& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_strings = {program};
    arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    argv.reserve(arg_strings.size() + 1);
    for (std::string& a : arg_strings) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child inherits the file size limit, which is ours only while it starts.
    rlimit saved{};
    rlimit limit{};
    const bool limited = options.file_size_limit != RLIM_INFINITY;
    if (limited) {
        if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) {
            return not_run(std::string("getrlimit: ") + std::strerror(errno));
        }
        limit = saved;
        limit.rlim_cur = options.file_size_limit;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return not_run(std::string("setrlimit: ") + std::strerror(errno));
        }
    }
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), env.data());
    if (limited) (void)::setrlimit(RLIMIT_FSIZE, &saved);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return not_run("posix_spawn " + program + ": " + std::strerror(spawned));

    running->pid_ = pid;
    running->pump_ =
        std::thread(&RunningProgram::Pump, running.get(), pid, options.input, options.timeout);
    return running;
}

// Runs `program` with `options` to its end (see StartProgram).
inline RunResult RunProgram(const std::string& program, const RunOptions& options) {
    return StartProgram(program, options)->Wait();
}

}  // namespace testsupport
