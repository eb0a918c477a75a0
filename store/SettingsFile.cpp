// The settings file read, and replaced as a step of the data file's change (store/Change.h).
#include <optional>
#include <span>
#include <string>

#include "store/Change.h"
#include "store/DataImage.h"
#include "store/Settings.h"

namespace {

constexpr mode_t kReadWriteBits = 0666;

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
    DataLocation location;
    std::string file;
    if (Status located = LocateDataFile(data_file, location, file); !located.ok()) return located;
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
    ChangeHold hold;  // for this change alone; the settings keep no versions
    Change settings_change(data_file, hold);
    if (Status located = settings_change.Locate(); !located.ok()) return located;
    const std::string path = settings_change.file() + ".settings";

    // Whoever may change the class may change its settings: the data file's owner and bits. A
    // data file that is there but no regular file is no class to keep settings for.
    std::optional<ExistingFile> data;
    if (Status looked = settings_change.Look(data); !looked.ok()) return looked;
    if (Status locked = settings_change.Lock(); !locked.ok()) return locked;

    ClassSettings settings;
    std::optional<ExistingFile> existing;
    if (Status read = ReadAt(path, settings, existing); !read.ok()) return read;
    if (!change(settings)) return Status::Ok();
    if (data) existing = ExistingFile{data->mode & kReadWriteBits, data->owner, data->group, {}};
    const std::string text = FormatSettings(settings);
    const std::span bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    if (Status replaced = settings_change.Replace(path, existing, bytes); !replaced.ok())
        return replaced;
    return settings_change.Sync();
}
