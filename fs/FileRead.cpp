/*
 * Fetches a file's change time by its path, and reads a file or standard input to its end through
 * one descriptor, passing failures back as a Status.
 */
#include "fs/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs/OpenFile.h"
#include "fs/ReadWrite.h"
#include "fs/UniqueFd.h"
#include "sys/System.h"

// The fraction of a second is dropped, so two changes within one second look alike; on failure
// `seconds` keeps its old value.
Status ModifiedTime(const std::string& path, std::int64_t& seconds) {
    struct stat info {};
    if (sys::Calls().stat(path.c_str(), &info) != 0) return Status::IoError("stat", path, errno);
    seconds = info.st_mtim.tv_sec;
    return Status::Ok();
}

Status ReadWholeFile(const std::string& path, std::string& bytes, std::size_t limit) {
    const bool from_stdin = (path == "-");
    const std::string name = from_stdin ? "standard input" : path;
    UniqueFd owned;
    int fd = STDIN_FILENO;
    if (!from_stdin) {
        if (Status opened = OpenFile(path, O_RDONLY | O_CLOEXEC | O_NOCTTY, owned); !opened.ok()) {
            return opened;
        }
        fd = owned.get();
    }
    if (Status read = ReadToEnd(fd, limit, bytes, name); !read.ok()) return read;
    // For "-" `owned` stays empty, so standard input is left open for the rest of the process.
    if (owned.valid() && !owned.Close()) return Status::IoError("close", name, errno);
    return Status::Ok();
}
