// peak_rss FILE PROGRAM [ARGS...]: runs PROGRAM and writes its peak resident set in KiB to FILE;
// exits with PROGRAM's status. A child's max RSS as wait4 reports it is never below what its
// parent held when it forked, so the benchmark measures through this small process instead.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        (void)std::fprintf(stderr, "usage: peak_rss FILE PROGRAM [ARGS...]\n");
        return 2;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        (void)std::fprintf(stderr, "peak_rss: fork: %s\n", std::strerror(errno));
        return 1;
    }
    if (pid == 0) {
        ::execv(argv[2], argv + 2);
        (void)std::fprintf(stderr, "peak_rss: exec %s: %s\n", argv[2], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t reaped = -1;
    do {
        reaped = ::wait4(pid, &status, 0, &usage);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != pid) {
        (void)std::fprintf(stderr, "peak_rss: wait4: %s\n", std::strerror(errno));
        return 1;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        (void)std::fprintf(stderr, "peak_rss: open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const bool written = std::fprintf(out, "%ld\n", usage.ru_maxrss) > 0;
    if (std::fclose(out) != 0 || !written) {
        (void)std::fprintf(stderr, "peak_rss: write %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
