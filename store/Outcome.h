// The store's own outcomes of an operation, beside the file layer's (fs/Status.h): the file is no
// data file of this program, another program changed it, the table is full, or there is no kept
// version to put back. Each is a Status of its own number, with the words that say it.
#pragma once

#include <cstdint>
#include <string>

#include "fs/Status.h"

enum class StoreOutcome : std::uint8_t {
    kNotDataFile = 1,   // the file exists but is no data file of this program
    kChangedElsewhere,  // another program changed the data file since this copy read it
    kTableFull,         // the records would not fit in the table
    kNoVersion,         // no kept version to put back: nothing to undo or redo, or no such N
    kUntrusted,         // a file beside the data file that another user could have put there
    kNotDurable,        // the new file is in place, but its folder's fsync failed
};

// Nothing at the data file's `path`, as the file layer's NotFound (IsNotFound holds): "PATH: no
// such data file".
Status NoDataFile(std::string path);
// `reason` says what makes it no data file, as in "5,001 bytes is not a whole number of 76-byte
// records": "PATH is not a data file of this program: REASON".
Status NotDataFile(std::string path, std::string reason);
// "PATH was changed by another program".
Status ChangedElsewhere(std::string path);
// "the table is full (100 records)": `capacity` is the table's size in records.
Status TableFull(std::string path, int capacity);
// `reason` says which, as in "nothing to undo" or "version 9 is not kept", and is the message.
Status NoVersion(std::string path, std::string reason);

// `reason` says who could have put the file at `path` there, as in "the settings file PATH
// belongs to another user", and is the message.
Status Untrusted(std::string path, std::string reason);

// A file replaced whose folder could not be synced after the rename: the new contents stand, but
// a crash may take them back. `reason` is the failed sync's, and the message.
Status NotDurable(std::string path, std::string reason);

// Whether `status` is that outcome.
bool Is(const Status& status, StoreOutcome outcome);
inline bool IsNotDataFile(const Status& status) {
    return Is(status, StoreOutcome::kNotDataFile);
}
inline bool IsChangedElsewhere(const Status& status) {
    return Is(status, StoreOutcome::kChangedElsewhere);
}
inline bool IsTableFull(const Status& status) {
    return Is(status, StoreOutcome::kTableFull);
}
inline bool IsNoVersion(const Status& status) {
    return Is(status, StoreOutcome::kNoVersion);
}
inline bool IsUntrusted(const Status& status) {
    return Is(status, StoreOutcome::kUntrusted);
}
inline bool IsNotDurable(const Status& status) {
    return Is(status, StoreOutcome::kNotDurable);
}

// The line that tells a script that a change of the data file `data_path` was not made: "could
// not add a record to PATH: the table is full (100 records)" for a full table, "could not save
// PATH: REASON" for anything else.
std::string NotMadeLine(const std::string& data_path, const Status& status);
