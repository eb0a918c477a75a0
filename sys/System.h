// The one seam between the program and the system: every system call that fs/ and console/
// make goes through the table that Calls() gives, as SQLite's table of system calls does. Each
// entry is the system's own call; a unit test puts another in its place to make one call fail,
// sees what its caller makes of the failure, and puts the system's back. Nothing above fs/ and
// console/ includes it: the layers above reach the system through them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <ctime>

namespace sys {

// The calls, each named and typed as the system's (the variadic open and fcntl with their third
// argument always given). They set errno as the system's do.
struct CallTable {
    // Files and folders.
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int dir, const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    // Closes every descriptor from `first` to `last`; ENOSYS on a kernel without it.
    int (*close_range)(unsigned int first, unsigned int last, int flags);
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    ssize_t (*write)(int fd, const void* bytes, std::size_t size);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*poll)(pollfd* fds, nfds_t count, int timeout_ms);
    int (*fstat)(int fd, struct stat* info);
    int (*fstatat)(int dir, const char* path, struct stat* info, int flags);
    int (*stat)(const char* path, struct stat* info);
    int (*lstat)(const char* path, struct stat* info);
    int (*fcntl)(int fd, int command, int argument);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    int (*futimens)(int fd, const timespec* times);
    int (*fsync)(int fd);
    int (*flock)(int fd, int operation);
    int (*dup2)(int from, int to);
    int (*mkdir)(const char* path, mode_t mode);
    int (*mkdirat)(int dir, const char* path, mode_t mode);
    char* (*mkdtemp)(char* pattern);
    int (*rmdir)(const char* path);
    int (*unlink)(const char* path);
    int (*unlinkat)(int dir, const char* name, int flags);
    int (*rename)(const char* from, const char* to);
    int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to,
                     unsigned int flags);
    int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
    ssize_t (*readlink)(const char* path, char* target, std::size_t size);
    ssize_t (*getdents64)(int dir, void* buffer, std::size_t size);
    int (*fstatfs)(int fd, struct statfs* info);
    int (*statx)(int dir, const char* path, int flags, unsigned int mask, struct statx* info);
    // The process.
    uid_t (*geteuid)();
    pid_t (*getpid)();
    int (*access)(const char* path, int mode);
    int (*memfd_create)(const char* name, unsigned int flags);
    int (*pipe2)(int* ends, int flags);  // `ends` has room for the two
    // posix_spawn of `path` with `in` and `out` as its standard input and output; an error
    // number, or 0.
    int (*spawn)(pid_t* pid, const char* path, int in, int out, char* const argv[]);
    pid_t (*waitpid)(pid_t pid, int* status, int options);
    int (*kill)(pid_t pid, int signal_number);
    int (*setrlimit)(int resource, const struct rlimit* limit);
    void (*exit_now)(int status);  // _Exit: it does not return
    int (*gethostname)(char* name, std::size_t size);
    // The clock and the calendar, for the time a lock was taken.
    std::time_t (*time)(std::time_t* now);
    std::tm* (*localtime_r)(const std::time_t* when, std::tm* result);
    int (*nanosleep)(const timespec* pause, timespec* left);
    // The terminal and signals.
    int (*isatty)(int fd);
    int (*ioctl)(int fd, unsigned long request, void* argument);
    int (*tcgetattr)(int fd, termios* modes);
    int (*tcsetattr)(int fd, int when, const termios* modes);
    int (*ppoll)(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask);
    int (*sigaction)(int signal_number, const struct sigaction* action, struct sigaction* old);
    int (*sigprocmask)(int how, const sigset_t* set, sigset_t* old);
    int (*raise)(int signal_number);
};

// The table every call goes through: the system's calls, until a test replaces one.
CallTable& Calls();

}  // namespace sys
