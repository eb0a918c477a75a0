// The settings file read and replaced, through the file layer's lock, read and replacement.
#include <cerrno>
#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "fs/FileLock.h"
#include "fs/SaveFile.h"
#include "store/Change.h"
#include "store/DataPath.h"
#include "store/Settings.h"

namespace {

// As long as a change of the data file waits for the lock.
constexpr std::chrono::milliseconds kLockTimeout{2000};
constexpr mode_t kReadWriteBits = 0666;

// The data file itself, its symlinks followed; `drive_dir` gets the data directory that the
// first change makes, or empty.
Status Locate(const std::string& data_file, std::string& file, std::string& drive_dir) {
    const std::optional<DataLocation> location = MapDataPath(data_file);
    if (!location) return NoDataDirectory(data_file);
    drive_dir = location->drive_dir;
    return ResolveSymlinks(location->path, file);
}

// Reads the settings file `path`; `existing` gets its owner and mode when it is there.
Status ReadAt(const std::string& path, ClassSettings& settings,
              std::optional<ExistingFile>& existing) {
    settings = ClassSettings{};
    existing.reset();
    OpenedFile opened;
    Status read = ReadImage(path, false, opened);
    if (read.IsNotFound()) return Status::Ok();  // nothing kept yet
    if (!read.ok()) return read;
    if (opened.image.length > kMaxSettingsSize) {
        return Status::Refused("read", path,
                               Grouped(opened.image.length) +
                                   " bytes; a settings file holds at most " +
                                   Grouped(kMaxSettingsSize));
    }
    if (opened.image.head.size() != opened.image.length) {
        return Status::Refused("read", path, "the file changed while it was read");
    }
    const std::string text(opened.image.head.begin(), opened.image.head.end());
    if (std::optional<std::string> problem = ParseSettings(text, settings)) {
        return Status::Refused("read", path, std::move(*problem));
    }
    existing = opened.existing;
    return Status::Ok();
}

}  // namespace

Status SettingsPath(const std::string& data_file, std::string& path) {
    std::string file;
    std::string drive_dir;
    if (Status located = Locate(data_file, file, drive_dir); !located.ok()) return located;
    path = file + ".settings";
    return Status::Ok();
}

Status ReadSettings(const std::string& data_file, ClassSettings& settings) {
    std::string path;
    if (Status located = SettingsPath(data_file, path); !located.ok()) return located;
    std::optional<ExistingFile> existing;
    return ReadAt(path, settings, existing);
}

Status ChangeSettings(const std::string& data_file,
                      const std::function<bool(ClassSettings&)>& change) {
    std::string file;
    std::string drive_dir;
    if (Status located = Locate(data_file, file, drive_dir); !located.ok()) return located;
    const std::string path = file + ".settings";

    // Whoever may change the class may change its settings: the data file's owner and bits. A
    // data file that is there but no regular file is no class to keep settings for.
    OpenedFile data;
    Status data_read = ReadImage(file, false, data);
    if (!data_read.ok() && !data_read.IsNotFound()) return data_read;

    FileLock lock(file);
    Status locked = lock.Acquire(kLockTimeout);
    // The data directory is made by the first change, as a change of the records makes it.
    if (!locked.ok() && locked.error_number() == ENOENT && !drive_dir.empty() &&
        DirectoryOf(file) == drive_dir) {
        if (Status made = MakeDirectories(drive_dir); !made.ok()) return made;
        locked = lock.Acquire(kLockTimeout);
    }
    if (!locked.ok()) return locked;
    const LockHold hold(lock);

    ClassSettings settings;
    std::optional<ExistingFile> existing;
    if (Status read = ReadAt(path, settings, existing); !read.ok()) return read;
    if (!change(settings)) return Status::Ok();
    if (data_read.ok()) {
        existing = ExistingFile{
            data.existing->mode & kReadWriteBits, data.existing->owner, data.existing->group, {}};
    }
    const std::string text = FormatSettings(settings);
    Replacement replacement(path);
    const std::span bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    if (Status written = replacement.Write(existing, bytes); !written.ok()) return written;
    if (Status renamed = replacement.RenameOver(); !renamed.ok()) return renamed;
    return replacement.SyncFolder();
}
