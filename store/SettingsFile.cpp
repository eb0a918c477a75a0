// The settings file read, and replaced as a step of the data file's change (store/Change.h).
#include <optional>
#include <span>
#include <string>

#include <sys/stat.h>

#include "fs/Folder.h"
#include "fs/OpenFile.h"
#include "fs/Owner.h"
#include "store/Change.h"
#include "store/DataImage.h"
#include "store/Outcome.h"
#include "store/Settings.h"
#include "store/VersionKeeper.h"

namespace {

constexpr mode_t kReadWriteBits = 0666;

// Who may write the class, asked only where it counts.
using ClassOwner = std::function<DataFileOwner()>;

// Reads the settings file `path`; `existing` gets its owner and mode when it is there. It is
// trusted as the versions folder is, by who may write the class (`owner_of`): one that another
// user could have put there is not used. A file of root's or this user's that not every user
// may write passes without a look at the data file.
Status ReadAt(const std::string& path, const ClassOwner& owner_of, ClassSettings& settings,
              std::optional<ExistingFile>& existing) {
    settings = ClassSettings{};
    existing.reset();
    OpenedFile opened;
    Status read = ReadImage(path, false, opened);
    if (read.IsNotFound()) return Status::Ok();  // nothing kept yet
    if (!read.ok()) return read;
    const ExistingFile& file = *opened.existing;
    const bool plainly_trusted =
        (file.mode & S_IWOTH) == 0 && (file.owner == 0 || file.owner == EffectiveUser());
    if (!plainly_trusted) {
        if (std::string problem = TrustProblem(file.owner, file.group, file.mode, owner_of(),
                                               "the settings file " + path);
            !problem.empty()) {
            return Untrusted(path, std::move(problem));
        }
    }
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
    DataLocation location;
    std::string file;
    if (Status located = LocateDataFile(data_file, location, file); !located.ok()) return located;
    const std::string path = file + ".settings";
    // Who may write the class: a data file that is no regular file is none.
    const ClassOwner owner_of = [&] {
        std::optional<ExistingFile> data;
        struct stat info {};
        if (StatPath(file, info).ok() && S_ISREG(info.st_mode)) {
            data = ExistingFileOf(info);
        }
        return OwnerOfClass(data, file, EffectiveUser());
    };
    std::optional<ExistingFile> existing;
    Status read = ReadAt(path, owner_of, settings, existing);
    if (IsUntrusted(read)) return Untrusted(path, read.reason() + ", so it is not used");
    return read;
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
    const ClassOwner owner_of = [&] {
        return OwnerOfClass(data, settings_change.file(), EffectiveUser());
    };
    Status read = ReadAt(path, owner_of, settings, existing);
    if (IsUntrusted(read)) {
        return Untrusted(
            path, read.reason() + ", so it is not replaced: its owner or root can remove it");
    }
    if (!read.ok()) return read;
    if (!change(settings)) return Status::Ok();
    if (data) existing = ExistingFile{data->mode & kReadWriteBits, data->owner, data->group, {}};
    const std::string text = FormatSettings(settings);
    const std::span bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    if (Status replaced = settings_change.Replace(path, existing, bytes); !replaced.ok()) {
        return replaced;
    }
    // The new settings stand from the rename on; a crash may still take them back.
    if (Status synced = settings_change.Sync(); !synced.ok()) {
        return NotDurable(path, synced.ToString());
    }
    return Status::Ok();
}
