/*
 * Makes and removes a private temporary folder, and swaps descriptor 2 for a file and back. Remove
 * undoes Make and Stop undoes Start, and the destructors call them too. Both clear their mark
 * (path_ or started_) before any step that can fail, so a second call returns Ok without trying
 * again. Start sets its members only once the swap has succeeded.
 */
#include "fs/TempFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fs/UniqueFd.h"

Status TempFolder::Make() {
    const char* tmpdir = ::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe): read only
    const std::string base = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
    const std::string pattern = base + "/scoredex-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable, terminated
    // copy; pattern stays whole for the error.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes it 0700 whatever the umask.
    if (::mkdtemp(name.data()) == nullptr) return Status::IoError("mkdtemp", pattern, errno);
    path_ = name.data();
    return Status::Ok();
}

Status TempFolder::Remove() {
    if (path_.empty()) return Status::Ok();
    const std::string folder = std::move(path_);
    path_.clear();
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return Status::IoError("open", folder, errno);
    // closedir also closes the descriptor under its stream, so the stream gets a duplicate and fd
    // stays open for unlinkat.
    const int dup_fd = ::dup(fd.get());
    if (dup_fd < 0) return Status::IoError("dup", folder, errno);
    DIR* dir = ::fdopendir(dup_fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(dup_fd);
        return Status::IoError("fdopendir", folder, error);
    }
    // Names are gathered before the first is removed, so the folder does not change under readdir.
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno, cleared before each
        // call, tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);  // NOLINT(concurrency-mt-unsafe): own stream
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int read_error = errno;
    ::closedir(dir);
    if (read_error != 0) return Status::IoError("readdir", folder, read_error);
    for (const std::string& name : names) {
        // With flag 0 a folder is not removed: one found here ends the work with an error, and the
        // names after it stay.
        if (::unlinkat(fd.get(), name.c_str(), 0) != 0)
            return Status::IoError("unlink", std::string(folder).append("/").append(name), errno);
    }
    fd.Reset();
    if (::rmdir(folder.c_str()) != 0) return Status::IoError("rmdir", folder, errno);
    return Status::Ok();
}

Status StandardErrorCapture::Start(const std::string& path) {
    if (started_) return Status::Refused({}, path, "standard error is already sent elsewhere");
    (void)std::fflush(stderr);
    // A closed standard error is closed again afterwards.
    UniqueFd saved(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!saved.valid() && errno != EBADF) return Status::IoError("fcntl", path, errno);
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return Status::IoError("open", path, errno);
    // With standard error closed, the file may already be it.
    if (file.get() == STDERR_FILENO) {
        (void)file.Release();
    } else if (::dup2(file.get(), STDERR_FILENO) < 0) {
        return Status::IoError("dup2", path, errno);
    }
    saved_ = std::move(saved);
    path_ = path;
    started_ = true;
    return Status::Ok();
}

Status StandardErrorCapture::Stop() {
    if (!started_) return Status::Ok();
    started_ = false;
    (void)std::fflush(stderr);
    if (!saved_.valid()) {
        if (::close(STDERR_FILENO) != 0) return Status::IoError("close", path_, errno);
        return Status::Ok();
    }
    const int restored = ::dup2(saved_.get(), STDERR_FILENO);
    // Kept before Reset, whose close may change errno.
    const int error = errno;
    saved_.Reset();
    if (restored < 0) return Status::IoError("dup2", path_, error);
    return Status::Ok();
}
