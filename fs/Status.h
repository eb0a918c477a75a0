// What a file layer or store operation did, said one way to every caller: it went well, or what
// stood in its way. A failed system call keeps the call, the path it was given and the system's
// reason, so that a message can say "rename /home/ann/.local/share/scoredex/scoredex.bin.tmp: No
// space left on device" without anyone looking at errno afterwards; a file or a step refused
// keeps a code of its own, apart from a call that failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class [[nodiscard]] Status {
  public:
    enum class Code : std::uint8_t {
        kOk,
        kNotFound,          // the file does not exist
        kNotDataFile,       // the file exists but is no data file of this program
        kChangedElsewhere,  // another program changed the data file since this copy read it
        kTableFull,         // the records would not fit in the table
        kNoVersion,         // no kept version to put back: nothing to undo or redo, or no such N
        kIoError,           // a system call failed: call(), path(), reason(), error_number()
        kRefused,           // a file or a path the program will not use: call(), path(), reason()
    };

    Status() = default;  // ok

    static Status Ok() { return {}; }
    // No data file at `path`.
    static Status NotFound(std::string path) { return {Code::kNotFound, {}, std::move(path), {}}; }
    // `reason` says what makes it no data file, as in "5,001 bytes is not a whole number of
    // 76-byte records".
    static Status NotDataFile(std::string path, std::string reason) {
        return {Code::kNotDataFile, {}, std::move(path), std::move(reason)};
    }
    static Status ChangedElsewhere(std::string path) {
        return {Code::kChangedElsewhere, {}, std::move(path), {}};
    }
    // `capacity` is the table's size in records.
    static Status TableFull(std::string path, int capacity) {
        return {Code::kTableFull,
                {},
                std::move(path),
                "the table is full (" + std::to_string(capacity) + " records)"};
    }
    // `reason` says which, as in "nothing to undo" or "version 9 is not kept".
    static Status NoVersion(std::string path, std::string reason) {
        return {Code::kNoVersion, {}, std::move(path), std::move(reason)};
    }
    // A system call that failed with `error_number`. ENOENT is NotFound, here and nowhere
    // else, with the call kept: "open PATH: No such file or directory".
    static Status IoError(std::string_view call, std::string path, int error_number);
    // A call that did its job but found what cannot be used, as in "open PATH: not a regular
    // file", or a step the program will not take, as in "follow PATH: a symlink in a sticky,
    // world-writable folder ..."; `call` may be empty.
    static Status Refused(std::string_view call, std::string path, std::string reason) {
        return {Code::kRefused, std::string(call), std::move(path), std::move(reason)};
    }

    bool ok() const { return code_ == Code::kOk; }
    Code code() const { return code_; }
    bool IsNotFound() const { return code_ == Code::kNotFound; }
    bool IsNotDataFile() const { return code_ == Code::kNotDataFile; }
    bool IsChangedElsewhere() const { return code_ == Code::kChangedElsewhere; }
    bool IsTableFull() const { return code_ == Code::kTableFull; }
    bool IsNoVersion() const { return code_ == Code::kNoVersion; }
    bool IsIoError() const { return code_ == Code::kIoError; }
    bool IsRefused() const { return code_ == Code::kRefused; }

    // The failed or refusing call ("rename"); empty when none was made.
    const std::string& call() const { return call_; }
    // The path the operation was about; empty when ok.
    const std::string& path() const { return path_; }
    // The system's or the store's reason, without the call and the path.
    const std::string& reason() const { return reason_; }
    // The error number of a failed system call; 0 when the reason is not the system's.
    int error_number() const { return error_number_; }

    // The whole reason as a message says it: "rename PATH: No space left on device",
    // "PATH: no such data file" (with a call, "open PATH: No such file or directory"), "PATH is not
    // a data file of this program: REASON", "PATH was changed by another program", "the table is
    // full (100 records)", "nothing to undo"; empty when ok. Paths and reasons are given as they
    // are: whoever shows them makes them safe.
    std::string ToString() const;

  private:
    Status(Code code, std::string call, std::string path, std::string reason)
        : code_(code), call_(std::move(call)), path_(std::move(path)), reason_(std::move(reason)) {}

    Code code_ = Code::kOk;
    int error_number_ = 0;
    std::string call_;
    std::string path_;
    std::string reason_;
};

// The line that tells a script that a change of the data file `data_path` was not made: "could
// not add a record to PATH: the table is full (100 records)" for a full table, "could not save
// PATH: REASON" for anything else.
std::string NotMadeLine(const std::string& data_path, const Status& status);
