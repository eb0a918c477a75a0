/*
 * Finds a helper program and runs it as a child process, with its input in a memory file and its
 * output through a pipe. FindHelper settles the path that RunHelper is then given. RunHelper
 * writes the whole input before the child starts, so the two never wait on each other's pipes,
 * then reads the output to its end or limit and reaps the child. The last two functions act on the
 * calling process itself.
 */
#include "fs/Helper.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <span>

#include "fs/ReadWrite.h"
#include "fs/UniqueFd.h"
#include "sys/System.h"

namespace {

// The folder of the running program's own file, from /proc/self/exe; empty when it cannot be
// read.
std::string OwnFolder() {
    std::string path(4096, '\0');
    const ssize_t n = sys::Calls().readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long target short without an error, so a result that fills all 4096 bytes
    // may be incomplete and counts as unreadable.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(n));
    // The slash is kept: "/opt/bin/scoredex" gives "/opt/bin/", to which a name can be appended
    // directly.
    return path.substr(0, path.rfind('/') + 1);
}

// Waits for `pid`; false (errno set) when waitpid failed.
bool Wait(pid_t pid, HelperEnd& end) {
    int status = 0;
    while (sys::Calls().waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    if (WIFEXITED(status)) {
        end = {WEXITSTATUS(status), 0};
    } else {
        // A helper killed by SIGKILL gives {-1, 9}, one that exits with 2 gives {2, 0}.
        end = {-1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
    }
    return true;
}

}  // namespace

Status FindHelper(std::string_view name, const std::string& installed, std::string& path) {
    const std::string own = OwnFolder();
    std::vector<std::string> places;
    if (!own.empty()) {
        places.push_back(own);
        places.push_back(own + "../libexec/scoredex/");
    }
    if (!installed.empty()) places.push_back(installed + "/");
    std::string looked;
    for (const std::string& place : places) {
        const std::string candidate = place + std::string(name);
        if (sys::Calls().access(candidate.c_str(), X_OK) == 0) {
            path = candidate;
            return Status::Ok();
        }
        looked += (looked.empty() ? "" : ", ") + candidate;
    }
    return Status::Refused(
        "find", std::string(name),
        "the helper program is missing (looked for " + looked + "); install scoredex again");
}

Status RunHelper(const std::string& path, const std::vector<std::string>& args,
                 std::string_view input, std::size_t limit, std::string& output, HelperEnd& end) {
    UniqueFd in(sys::Calls().memfd_create("scoredex-input", MFD_CLOEXEC));
    if (!in.valid()) return Status::IoError("memfd_create", path, errno);
    const std::span bytes(reinterpret_cast<const unsigned char*>(input.data()), input.size());
    if (Status written = WriteAll(in.get(), bytes, "the helper's input"); !written.ok())
        return written;
    // The child shares this file offset, which the write left at the end: without the rewind it
    // would read no input.
    if (sys::Calls().lseek(in.get(), 0, SEEK_SET) != 0)
        return Status::IoError("lseek", path, errno);
    int ends[2] = {-1, -1};
    if (sys::Calls().pipe2(ends, O_CLOEXEC) != 0) return Status::IoError("pipe2", path, errno);
    UniqueFd from(ends[0]);
    UniqueFd to(ends[1]);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error is the returned number, not errno.
    if (const int error = sys::Calls().spawn(&pid, path.c_str(), in.get(), to.get(), argv.data());
        error != 0) {
        return Status::IoError("posix_spawn", path, error);
    }
    in.Reset();
    // While this process holds a write end, the pipe never reports its end, and the read below
    // would hang.
    to.Reset();
    output.clear();
    Status read = ReadToEnd(from.get(), limit, output, "the output of " + path);
    // The kill comes before the wait, since a helper blocked on a full pipe would never exit. The
    // wait follows a failed read too, so no zombie is left.
    if (!read.ok()) (void)sys::Calls().kill(pid, SIGKILL);
    if (!Wait(pid, end)) return Status::IoError("waitpid", path, errno);
    return read;
}

void BoundAddressSpace(std::size_t bytes) {
    // Soft and hard limit are both set, so an unprivileged process cannot raise the bound again.
    const rlimit bound{bytes, bytes};
    (void)sys::Calls().setrlimit(RLIMIT_AS, &bound);
}

void ExitNow(int status) {
    sys::Calls().exit_now(status);
}
