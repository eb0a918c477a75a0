/*
 * Fills the one table through which the program reaches the system, and hands it out by reference
 * from Calls(). Nearly every entry is a lambda without captures that passes its arguments on
 * unchanged and returns the call's own result, so errno is left as the call set it. The spawn
 * entry does more: it builds the child's redirections first and reports errors by return value.
 * The table is writable and shared by the whole process, so a replaced entry serves every later
 * call through it until the old pointer is put back. The initializers follow the order of the
 * fields in CallTable, as C++ requires, and a field given no initializer here would be a null
 * pointer.
 */
#include "sys/System.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Declared outside namespace sys on purpose: inside it, this would name a different variable,
// sys::environ, which the C library does not define. The spawn entry passes it on, so a child gets
// the environment as it stands at that moment.
extern char**
    environ;  // NOLINT(readability-redundant-declaration): unistd.h has it with _GNU_SOURCE only

namespace sys {
namespace {

// Made before any code runs: each entry is a plain function, so the table needs no start-up.
CallTable system_calls = {
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .openat = [](int dir, const char* path, int flags,
                 mode_t mode) { return ::openat(dir, path, flags, mode); },
    .close = [](int fd) { return ::close(fd); },
    .close_range = [](unsigned int first, unsigned int last,
                      int flags) { return ::close_range(first, last, flags); },
    .read = [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); },
    .write = [](int fd, const void* bytes, std::size_t size) { return ::write(fd, bytes, size); },
    .lseek = [](int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); },
    .poll = [](pollfd* fds, nfds_t count,
               int timeout_ms) { return ::poll(fds, count, timeout_ms); },
    .fstat = [](int fd, struct stat* info) { return ::fstat(fd, info); },
    .fstatat = [](int dir, const char* path, struct stat* info,
                  int flags) { return ::fstatat(dir, path, info, flags); },
    .stat = [](const char* path, struct stat* info) { return ::stat(path, info); },
    .lstat = [](const char* path, struct stat* info) { return ::lstat(path, info); },
    .fcntl = [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); },
    .fchown = [](int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); },
    .fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
    .futimens = [](int fd, const timespec* times) { return ::futimens(fd, times); },
    .fsync = [](int fd) { return ::fsync(fd); },
    .flock = [](int fd, int operation) { return ::flock(fd, operation); },
    .dup2 = [](int from, int to) { return ::dup2(from, to); },
    .mkdir = [](const char* path, mode_t mode) { return ::mkdir(path, mode); },
    .mkdirat = [](int dir, const char* path, mode_t mode) { return ::mkdirat(dir, path, mode); },
    .mkdtemp = [](char* pattern) { return ::mkdtemp(pattern); },
    .rmdir = [](const char* path) { return ::rmdir(path); },
    .unlink = [](const char* path) { return ::unlink(path); },
    .unlinkat = [](int dir, const char* name, int flags) { return ::unlinkat(dir, name, flags); },
    .rename = [](const char* from, const char* to) { return ::rename(from, to); },
    .renameat2 = [](int from_dir, const char* from, int to_dir, const char* to,
                    unsigned int flags) { return ::renameat2(from_dir, from, to_dir, to, flags); },
    .linkat = [](int from_dir, const char* from, int to_dir, const char* to,
                 int flags) { return ::linkat(from_dir, from, to_dir, to, flags); },
    .readlink = [](const char* path, char* target,
                   std::size_t size) { return ::readlink(path, target, size); },
    .getdents64 = [](int dir, void* buffer,
                     std::size_t size) { return ::getdents64(dir, buffer, size); },
    .fstatfs = [](int fd, struct statfs* info) { return ::fstatfs(fd, info); },
    .statx = [](int dir, const char* path, int flags, unsigned int mask,
                struct statx* info) { return ::statx(dir, path, flags, mask, info); },
    .geteuid = [] { return ::geteuid(); },
    .getpid = [] { return ::getpid(); },
    .access = [](const char* path, int mode) { return ::access(path, mode); },
    .memfd_create = [](const char* name,
                       unsigned int flags) { return ::memfd_create(name, flags); },
    .pipe2 = [](int* ends, int flags) { return ::pipe2(ends, flags); },
    .spawn =
        [](pid_t* pid, const char* path, int in, int out, char* const argv[]) {
            // A list of steps that the child carries out before it starts the new program; the
            // parent's own descriptors 0 and 1 are not touched.
            posix_spawn_file_actions_t actions;
            // The posix_spawn family returns the error number itself instead of -1 with errno, so
            // callers test for non-zero. Nothing needs destroying when init fails, hence the
            // direct return.
            if (const int error = ::posix_spawn_file_actions_init(&actions); error != 0)
                return error;
            // The steps run in the order added: with `in` 5 and `out` 7 the child does dup2(5, 0),
            // then dup2(7, 1). So `in` may be 1, as it is copied before 1 is replaced, but `out`
            // must not be 0, which the first step has already overwritten.
            int error = ::posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
            if (error == 0)
                error = ::posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
            // Reached only when both steps were recorded, so the first error is the one returned.
            // `path` is used as given, with no search of PATH, and `argv` must end with a null
            // pointer. The null attributes leave the child with the caller's signal mask and
            // process group.
            if (error == 0) error = ::posix_spawn(pid, path, &actions, nullptr, argv, environ);
            ::posix_spawn_file_actions_destroy(&actions);
            // Success and failure both come through here after the list is destroyed; the child no
            // longer needs it once posix_spawn has returned.
            return error;
        },
    .waitpid = [](pid_t pid, int* status, int options) { return ::waitpid(pid, status, options); },
    .kill = [](pid_t pid, int signal_number) { return ::kill(pid, signal_number); },
    .setrlimit =
        [](int resource, const struct rlimit* limit) {
            // With _GNU_SOURCE, glibc declares the resource parameter as an enum in C++, and an
            // int does not convert to that by itself. The table keeps a plain int, to which the
            // RLIMIT_ constants convert without a cast.
            return ::setrlimit(static_cast<__rlimit_resource_t>(resource), limit);
        },
    .exit_now = [](int status) { std::_Exit(status); },
    .gethostname = [](char* name, std::size_t size) { return ::gethostname(name, size); },
    .time = [](std::time_t* now) { return ::time(now); },
    .localtime_r = [](const std::time_t* when,
                      std::tm* result) { return ::localtime_r(when, result); },
    .nanosleep = [](const timespec* pause, timespec* left) { return ::nanosleep(pause, left); },
    .isatty = [](int fd) { return ::isatty(fd); },
    .ioctl = [](int fd, unsigned long request,
                void* argument) { return ::ioctl(fd, request, argument); },
    .tcgetattr = [](int fd, termios* modes) { return ::tcgetattr(fd, modes); },
    .tcsetattr = [](int fd, int when,
                    const termios* modes) { return ::tcsetattr(fd, when, modes); },
    .ppoll = [](pollfd* fds, nfds_t count, const timespec* timeout,
                const sigset_t* mask) { return ::ppoll(fds, count, timeout, mask); },
    .sigaction = [](int signal_number, const struct sigaction* action,
                    struct sigaction* old) { return ::sigaction(signal_number, action, old); },
    .sigprocmask = [](int how, const sigset_t* set,
                      sigset_t* old) { return ::sigprocmask(how, set, old); },
    .raise = [](int signal_number) { return ::raise(signal_number); },
};

}  // namespace

// Callers should go through this reference at each call: a copy of the table, or a saved entry,
// would keep the old function after a replacement.
CallTable& Calls() {
    return system_calls;
}

}  // namespace sys
