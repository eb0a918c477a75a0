// A stand-in for a job-control shell: runs a program as the terminal's foreground job in a
// process group of its own, so that Ctrl-Z stops it as it would under a real shell (a process
// group whose parent is outside the session would not be stopped). Exits as the program does.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        (void)std::fprintf(stderr, "usage: %s PROGRAM [ARG...]\n", argv[0]);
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
        if (::tcsetpgrp(STDIN_FILENO, ::getpid()) != 0) std::perror("tcsetpgrp");
        (void)std::signal(SIGTTOU, SIG_DFL);
        ::execv(argv[1], argv + 1);
        std::perror("execv");
        _exit(127);
    }
    (void)::setpgid(child, child);
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, 0) < 0) {
            std::perror("waitpid");
            return 2;
        }
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    }
}
