// A program run to its end as a script would run it: arguments, standard input, environment and
// working directory given; standard output, standard error and the exit status captured.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "store/UniqueFd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): unistd.h has it only sometimes

namespace testsupport {

struct RunOptions {
    std::vector<std::string> args;                         // after the program's name
    std::string input;                                     // all of standard input
    std::vector<std::pair<std::string, std::string>> env;  // the environment (see RunProgram)
    std::filesystem::path directory;                       // working directory; empty: ours
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

struct RunResult {
    int status = -1;         // exit status, 128 + signal when a signal ended it, -1 when not run
    bool timed_out = false;  // killed at the timeout
    std::string out;         // standard output
    std::string err;         // standard error; also why it could not be run
};

// Runs `program` with `options`. The environment is options.env plus the sanitizers' options
// of ours, so a sanitized child reports as we do. The child starts with SIGPIPE at its default.
inline RunResult RunProgram(const std::string& program, const RunOptions& options) {
    RunResult result;
    std::array<int, 2> in{-1, -1};
    std::array<int, 2> out{-1, -1};
    std::array<int, 2> err{-1, -1};
    if (::pipe2(in.data(), O_CLOEXEC) != 0 || ::pipe2(out.data(), O_CLOEXEC) != 0 ||
        ::pipe2(err.data(), O_CLOEXEC) != 0) {
        result.err = std::string("pipe2: ") + std::strerror(errno);
        return result;
    }
    UniqueFd in_read(in[0]), in_write(in[1]), out_read(out[0]), out_write(out[1]), err_read(err[0]),
        err_write(err[1]);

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
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> env_strings;
    for (const auto& [name, value] : options.env) env_strings.push_back(name + '=' += value);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        if (entry.starts_with("ASAN_OPTIONS=") || entry.starts_with("UBSAN_OPTIONS=")) {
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

    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        result.err = "posix_spawn " + program + ": " + std::strerror(spawned);
        return result;
    }
    in_read.Reset();
    out_write.Reset();
    err_write.Reset();
    // Our writes to a child that stopped reading fail with EPIPE instead of ending the test.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t saved_mask;
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved_mask);
    (void)::fcntl(in_write.get(), F_SETFL, O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    std::size_t written = 0;
    if (options.input.empty()) in_write.Reset();
    while (out_read.valid() || err_read.valid()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        std::array<pollfd, 3> fds{{{out_read.get(), POLLIN, 0},
                                   {err_read.get(), POLLIN, 0},
                                   {in_write.get(), POLLOUT, 0}}};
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
        drain(out_read, fds[0].revents, result.out);
        drain(err_read, fds[1].revents, result.err);
        if (in_write.valid() && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t n = ::write(in_write.get(), options.input.data() + written,
                                      options.input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
                in_write.Reset();
            }
        }
    }
    in_write.Reset();
    // A SIGPIPE of ours that came while blocked is taken here, so it never reaches the test.
    const timespec no_wait{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);

    // A child that closed its output may still run: it gets until the deadline too.
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() > deadline) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            (void)::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace testsupport
