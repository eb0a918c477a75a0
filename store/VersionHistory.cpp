#include "store/VersionHistory.h"

#include <sys/stat.h>

#include <algorithm>
#include <span>

#include "fs/Folder.h"
#include "fs/OpenFile.h"
#include "fs/Paths.h"
#include "store/ChangeWords.h"
#include "store/Outcome.h"
#include "store/Settings.h"

namespace {

std::size_t RecordCount(std::span<const unsigned char> bytes) {
    return bytes.size() / kRecordSize;
}

}  // namespace

std::vector<VersionName> VersionListing::Names() const {
    std::vector<VersionName> names;
    names.reserve(versions.size());
    for (const VersionFile& version : versions) names.push_back(version.name);
    return names;
}

const VersionFile* VersionListing::Find(std::uint32_t number) const {
    const auto found = std::find_if(versions.begin(), versions.end(),
                                    [&](const VersionFile& v) { return v.name.number == number; });
    return found == versions.end() ? nullptr : &*found;
}

Status ListVersions(const std::string& folder, VersionListing& listing) {
    listing = VersionListing{};
    Folder dir;
    if (Status opened = Folder::Open(folder, dir); !opened.ok()) {
        return opened.IsNotFound() ? Status::Ok() : opened;
    }
    listing.exists = true;
    std::vector<std::string> names;
    if (Status read = dir.List(names); !read.ok()) return read;
    std::sort(names.begin(), names.end());
    // The names that are versions, each with what it parses as.
    struct Named {
        std::string file;
        VersionName name;
        bool pending = false;
    };
    std::vector<Named> named;
    std::vector<std::string> kept;
    for (const std::string& file : names) {
        if (IsPartialVersion(file)) continue;  // a copy being made, or left by a killed one
        const std::optional<VersionName> pending = PendingVersion(file);
        const std::optional<VersionName> name = pending ? pending : ParseVersionName(file);
        if (!name) {
            listing.skipped.push_back("'" + file + "' is no version of this program");
            continue;
        }
        named.push_back({file, *name, pending.has_value()});
        if (name->kept) kept.push_back(file);
    }
    // The versions kept are read together, each as it is looked at: an open in the folder, its
    // fstat and one read, their descriptors closed at the end in a call or two. The entry of a
    // change not kept holds nothing to read.
    std::vector<FolderFile> read;
    if (Status each = dir.ReadEach(kept, kMaxFileBytes, read); !each.ok()) return each;
    auto next_read = read.begin();
    for (const Named& entry : named) {
        VersionFile version;
        FolderFile stated;
        FolderFile& file = entry.name.kept ? *next_read++ : stated;
        if (!entry.name.kept) file.status = dir.Stat(entry.file, file.info);
        const Status& looked = file.status;
        if (looked.IsNotFound()) continue;  // removed while the folder was read
        if ((looked.IsRefused() && looked.call() == "open") ||
            (looked.ok() && !S_ISREG(file.info.st_mode))) {
            listing.skipped.push_back("'" + entry.file + "' is not a regular file");
            continue;
        }
        if (!looked.ok()) return looked;
        version.name = entry.name;
        version.path = std::string(folder).append("/").append(entry.file);
        version.bytes = std::move(file.bytes);
        version.size = static_cast<std::size_t>(file.info.st_size);
        version.modified = file.info.st_mtim;
        version.stamp = StampOf(file.info);
        version.pending = entry.pending;
        version.problem = entry.name.kept ? DataFileSizeProblem(version.size) : std::string();
        listing.versions.push_back(std::move(version));
    }
    std::stable_sort(
        listing.versions.begin(), listing.versions.end(),
        [](const VersionFile& a, const VersionFile& b) { return a.name.number < b.name.number; });
    // Two names with one number: the first in name order stands.
    const auto twin = [](const VersionFile& a, const VersionFile& b) {
        return a.name.number == b.name.number;
    };
    for (auto it = std::adjacent_find(listing.versions.begin(), listing.versions.end(), twin);
         it != listing.versions.end(); it = std::adjacent_find(it, listing.versions.end(), twin)) {
        // Named by their files, which differ where their names do not: a pending version
        // and the one it became.
        const auto file_of = [](const VersionFile& v) {
            return v.path.substr(v.path.rfind('/') + 1);
        };
        listing.skipped.push_back("'" + file_of(*std::next(it)) + "' has the number of '" +
                                  file_of(*it) + "'");
        listing.versions.erase(std::next(it));
    }
    for (std::size_t i = 1; i < listing.versions.size(); ++i) {
        const std::uint32_t from = listing.versions[i - 1].name.number + 1;
        const std::uint32_t to = listing.versions[i].name.number - 1;
        if (from == to)
            listing.skipped.push_back("version " + std::to_string(from) + " is missing");
        if (from < to) {
            listing.skipped.push_back("versions " + std::to_string(from) + " to " +
                                      std::to_string(to) + " are missing");
        }
    }
    return Status::Ok();
}

Status FindHistory(const std::string& data_file) {
    std::string target;
    if (Status resolved = ResolveSymlinks(data_file, target); !resolved.ok()) return resolved;
    struct stat info {};
    for (const std::string& path : {target, VersionsFolderOf(target)}) {
        const Status there = StatPath(path, info);
        if (!there.IsNotFound()) return Status::Ok();  // there, or said by what follows
    }
    return NoDataFile(data_file);
}

Status ReadHistory(const std::string& data_file, History& history) {
    history = History{};
    std::string target;
    if (Status resolved = ResolveSymlinks(data_file, target); !resolved.ok()) return resolved;
    history.folder = VersionsFolderOf(target);
    CurrentFile current;
    bool file_there = false;
    OpenedFile opened;
    if (Status read = ReadImage(target, false, opened); read.ok()) {
        file_there = true;
        current.stamp = opened.stamp;
        current.modified = opened.stamp.modified;
        // Only the records a change would keep are compared; a file that is no data file
        // leaves the newest change told by its kind.
        if (DataFileSizeProblem(opened.image.length).empty()) {
            current.exists = true;
            current.bytes = std::move(opened.image.head);
        }
    } else if (!read.IsNotFound()) {
        // Something that is no regular file stands there: the versions are still listed.
        if (!read.IsRefused() || read.call() != "open") return read;
        file_there = true;
    }
    VersionListing listing;
    if (Status listed = ListVersions(history.folder, listing); !listed.ok()) return listed;
    if (!listing.exists && !file_there) return NoDataFile(data_file);
    // A change that did not complete, or that another copy is making now, is none yet: one
    // that makes the file, until the file is there.
    std::erase_if(listing.versions, [&](const VersionFile& v) {
        if (!v.pending) return false;
        if (v.name.kept) return !file_there;
        return !PendingHappened(v.name, v.modified, current.stamp);
    });
    if (!listing.versions.empty() && listing.versions.back().name.kept &&
        !listing.versions.back().pending) {
        const VersionFile& newest = listing.versions.back();
        std::optional<std::span<const unsigned char>> now;
        if (current.exists) now = current.bytes;
        if (NewestUnfinished(newest.stamp, current.stamp, now,
                             [&](std::vector<unsigned char>& bytes) {
                                 bytes = newest.bytes;
                                 return newest.problem.empty();
                             })) {
            listing.versions.pop_back();
        }
    }
    history.skipped = listing.skipped;
    for (const VersionFile& version : listing.versions) {
        if (!version.problem.empty()) {
            history.skipped.push_back("'" + FormatVersionName(version.name) +
                                      "': " + version.problem);
        }
    }
    // Marks are named as the class calls its subjects; a settings file that cannot be read
    // leaves them Sub1 to Sub5, since history only shows what was done.
    ClassSettings settings;
    if (!ReadSettings(data_file, settings).ok()) settings = ClassSettings{};
    return DescribeHistory(listing, current, history.entries, settings.subjects);
}

Status DescribeHistory(const VersionListing& listing, const CurrentFile& current,
                       std::vector<HistoryEntry>& history,
                       const std::optional<SubjectNames>& subjects) {
    history.clear();
    std::vector<const VersionFile*> usable;
    for (const VersionFile& version : listing.versions) {
        if (version.problem.empty()) usable.push_back(&version);
    }
    // Every version listed names a change; only the usable ones have their bytes.
    const std::vector<VersionName> names = listing.Names();
    const VersionBytes bytes_of = [&](std::uint32_t number) -> const std::vector<unsigned char>* {
        for (const VersionFile* version : usable) {
            if (version->name.number == number) return &version->bytes;
        }
        return nullptr;
    };
    std::optional<std::span<const unsigned char>> now;
    if (current.exists) now = current.bytes;
    for (std::size_t i = 0; i < usable.size(); ++i) {
        const VersionName& name = usable[i]->name;
        HistoryEntry entry;
        entry.name = name;
        if (name.kept) entry.records_before = RecordCount(usable[i]->bytes);
        if (i + 1 < usable.size()) {
            // Only the very next version holds the file this change made.
            if (usable[i + 1]->name.number == name.number + 1) {
                entry.when = usable[i + 1]->modified;
                if (usable[i + 1]->name.kept) {
                    entry.records_after = RecordCount(usable[i + 1]->bytes);
                }
            }
        } else if (current.exists && name.number == names.back().number) {
            entry.records_after = RecordCount(current.bytes);
            entry.when = current.modified;
        }
        entry.what = WordsOfChange(names, name.number, bytes_of, now, subjects)
                         .value_or(DescribeKind(name.kind, name.ref));
        if (!name.kept) entry.what += " (" + std::string(kNotKeptWords) + ")";
        history.push_back(std::move(entry));
    }
    return Status::Ok();
}
