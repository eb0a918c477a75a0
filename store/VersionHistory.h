// The history of a data file, read from its versions folder: what the folder holds, each
// version's bytes, and the changes in words as `history` lists them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "fs/Status.h"
#include "store/DataImage.h"
#include "store/Settings.h"
#include "store/VersionName.h"

// One entry of the versions folder that is a version.
struct VersionFile {
    VersionName name;
    std::string path;                  // in the folder
    std::size_t size = 0;              // bytes
    std::vector<unsigned char> bytes;  // what it holds, read with the listing; empty with a problem
    timespec modified{};               // when the file it holds was written
    FileStamp stamp;                   // the file itself
    bool pending = false;  // under its pending name: a version only once the data file is there
    std::string problem;   // why it cannot be put back ("5,001 bytes is not ..."); empty: ok
};

// What the versions folder holds.
struct VersionListing {
    bool exists = false;                // there is a versions folder
    std::vector<VersionFile> versions;  // by number, oldest first
    std::vector<std::string> skipped;   // what is there but is no version, said for people
    // The names of the versions, for NextUndo and NextRedo.
    std::vector<VersionName> Names() const;
    // The version numbered `number`, or nullptr.
    const VersionFile* Find(std::uint32_t number) const;
};

// Reads the folder's names and each version, as it looks at it. A folder that is not there is an
// empty listing; one that is no folder (a file, a symlink, a FIFO) is refused with its reason.
Status ListVersions(const std::string& folder, VersionListing& listing);

// One line of `history`: a version, and the change that followed it.
struct HistoryEntry {
    VersionName name;
    std::optional<std::size_t> records_before;  // unknown for a change whose version is not kept
    std::optional<std::size_t> records_after;   // unknown when the data file is gone
    std::optional<timespec> when;               // when the change was made; unknown the same way
    std::string what;                           // the change in words, as DescribeChange gives it
};

// The data file now, as history and a take-back compare the newest version with it.
struct CurrentFile {
    bool exists = false;
    std::vector<unsigned char> bytes;
    timespec modified{};
    FileStamp stamp;  // for telling the newest version from it
};

// Describes every usable version of `listing` (those without a problem), oldest first: each is
// compared with the next usable one, the newest with `current`. A change whose next file cannot
// be read is told by its kind alone ("edited a record").
Status DescribeHistory(const VersionListing& listing, const CurrentFile& current,
                       std::vector<HistoryEntry>& history,
                       const std::optional<SubjectNames>& subjects = std::nullopt);

// What `history` shows of a data file.
struct History {
    std::string folder;                 // the versions folder
    std::vector<HistoryEntry> entries;  // oldest first
    std::vector<std::string> skipped;   // what the folder holds that is no usable version
};

// Reads the history of `data_file` (a path as it is opened, its symlinks not yet followed), the
// marks in its words named by the class's kept subjects.
// NotFound when there is neither the data file nor its versions folder; a data file alone has
// an empty history. A newest version whose change did not complete is left out; the next
// change removes it.
Status ReadHistory(const std::string& data_file, History& history);

// Whether there is anything to take back from: NotFound when there is neither the data file
// nor its versions folder. Two calls, whatever the folder holds.
Status FindHistory(const std::string& data_file);
