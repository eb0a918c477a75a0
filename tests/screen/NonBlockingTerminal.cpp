// Runs a program on a terminal left non-blocking, as an earlier program may leave it: sets
// O_NONBLOCK on the terminal (standard input's open file, which standard output and standard
// error share), runs the program, and once it has ended says whether the flag is set again.
// Exits as the program does.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        (void)std::fprintf(stderr, "usage: %s PROGRAM [ARG...]\n", argv[0]);
        return 2;
    }
    const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    if (flags < 0 || ::fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK) != 0) {
        std::perror("fcntl");
        return 2;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        ::execv(argv[1], argv + 1);
        std::perror("execv");
        _exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        std::perror("waitpid");
        return 2;
    }
    const int after = ::fcntl(STDIN_FILENO, F_GETFL);
    (void)std::printf("\r\nO_NONBLOCK %s\r\n",
                      after >= 0 && (after & O_NONBLOCK) != 0 ? "set again" : "lost");
    (void)std::fflush(stdout);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 2;
}
