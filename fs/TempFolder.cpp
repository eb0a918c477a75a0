#include "fs/TempFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fs/Folder.h"
#include "fs/OpenFile.h"
#include "fs/UniqueFd.h"
#include "sys/System.h"

namespace {

constexpr mode_t kCaptureMode = 0600;  // what a library says there is the user's alone

}  // namespace

Status TempFolder::Make() {
    const char* tmpdir = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe): read only
    const std::string base = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
    const std::string pattern = base + "/scoredex-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes it 0700 whatever the umask.
    if (sys::Calls().mkdtemp(name.data()) == nullptr)
        return Status::IoError("mkdtemp", pattern, errno);
    path_ = name.data();
    return Status::Ok();
}

Status TempFolder::Remove() {
    if (path_.empty()) return Status::Ok();
    const std::string folder = std::move(path_);
    path_.clear();
    Folder dir;
    if (Status opened = Folder::Open(folder, dir); !opened.ok()) return opened;
    std::vector<std::string> names;
    if (Status listed = dir.List(names); !listed.ok()) return listed;
    for (const std::string& name : names) {
        if (Status removed = dir.Remove(name); !removed.ok()) return removed;
    }
    dir.Close();
    if (sys::Calls().rmdir(folder.c_str()) != 0) return Status::IoError("rmdir", folder, errno);
    return Status::Ok();
}

Status StandardErrorCapture::Start(const std::string& path) {
    if (started_) return Status::Refused({}, path, "standard error is already sent elsewhere");
    (void)std::fflush(stderr);
    // A closed standard error is closed again afterwards.
    UniqueFd saved(sys::Calls().fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!saved.valid() && errno != EBADF) return Status::IoError("fcntl", path, errno);
    UniqueFd file;
    if (Status opened = OpenFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file,
                                 kCaptureMode);
        !opened.ok()) {
        return opened;
    }
    // Above the standard three, as every file the program opens is, even with standard error
    // closed; the copy on standard error stays open across exec, as standard error does.
    if (sys::Calls().dup2(file.get(), STDERR_FILENO) < 0)
        return Status::IoError("dup2", path, errno);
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
        if (sys::Calls().close(STDERR_FILENO) != 0) return Status::IoError("close", path_, errno);
        return Status::Ok();
    }
    const int restored = sys::Calls().dup2(saved_.get(), STDERR_FILENO);
    const int error = errno;
    saved_.Reset();
    if (restored < 0) return Status::IoError("dup2", path_, error);
    return Status::Ok();
}
