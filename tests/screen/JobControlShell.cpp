// A stand-in for a job-control shell: runs a program as the terminal's foreground job in a
// process group of its own, so that Ctrl-Z stops it as it would under a real shell (a process
// group whose parent is outside the session would not be stopped). Exits as the program does.
//
// With --background it starts the program as `PROGRAM &` does, without the terminal, and plays
// the shell's part in `fg`: each time the program stops, it takes the terminal back, says
// "[1]+  Stopped" and a prompt, and reads lines until one is "fg", which gives the program the
// terminal and continues it. --background-ttou-ignored leaves SIGTTOU ignored in the program,
// as some shells do, so that it can set the terminal's modes from the background.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Writes `text` to the terminal; a shell's prompt that cannot be written is no harm here.
void Say(std::string_view text) {
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) return;
}

// Reads lines from the terminal until "fg"; false at end of input.
bool ReadFg() {
    std::string line;
    for (char byte = 0;;) {
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n <= 0) return false;
        if (byte == '\r' || byte == '\n') {
            if (line == "fg") return true;
            line.clear();
            Say("\r\n$ ");
        } else {
            line += byte;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool background = argc > 1 && std::strncmp(argv[1], "--background", 12) == 0;
    const bool ttou_ignored = argc > 1 && std::strcmp(argv[1], "--background-ttou-ignored") == 0;
    if (background) first = 2;
    if (argc <= first) {
        (void)std::fprintf(stderr, "usage: %s [--background[-ttou-ignored]] PROGRAM [ARG...]\n",
                           argv[0]);
        return 2;
    }
    // The shell itself must not be stopped when it hands the terminal over.
    (void)std::signal(SIGTTOU, SIG_IGN);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        if (::setpgid(0, 0) != 0) std::perror("setpgid");
        if (!background && ::tcsetpgrp(STDIN_FILENO, ::getpid()) != 0) std::perror("tcsetpgrp");
        if (!ttou_ignored) (void)std::signal(SIGTTOU, SIG_DFL);
        ::execv(argv[first], argv + first);
        std::perror("execv");
        _exit(127);
    }
    (void)::setpgid(child, child);
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, background ? WUNTRACED : 0) < 0) {
            std::perror("waitpid");
            return 2;
        }
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        if (WIFSTOPPED(status)) {
            (void)::tcsetpgrp(STDIN_FILENO, ::getpgrp());
            Say("\r\n[1]+  Stopped    scoredex\r\n$ ");
            if (!ReadFg()) return 2;
            (void)::tcsetpgrp(STDIN_FILENO, child);
            (void)::kill(-child, SIGCONT);
        }
    }
}
