// What a file layer operation did, said one way to every caller: it went well, or what stood in
// its way. A failed system call keeps the call, the path it was given and the system's reason, so
// that a message can say "rename /home/ann/.local/share/scoredex/scoredex.bin.tmp: No space left
// on device" without anyone looking at errno afterwards; a file or a step refused keeps a code of
// its own, apart from a call that failed. The codes are the file layer's alone (ok, not found, an
// I/O error, refused); a layer above gives its own outcomes a number of its own (store/Outcome.h)
// and the words that say them, which the file layer carries without knowing them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class [[nodiscard]] Status {
  public:
    enum class Code : std::uint8_t {
        kOk,
        kNotFound,  // the file does not exist
        kIoError,   // a system call failed: call(), path(), reason(), error_number()
        kRefused,   // a file or a path the program will not use: call(), path(), reason()
        kOutcome,   // an outcome of a layer above: outcome() says which, ToString() says it
    };

    Status() = default;  // ok

    static Status Ok() { return {}; }
    // Nothing at `path`; `reason` says what is missing in the caller's words, as in "PATH: no
    // such data file".
    static Status NotFound(std::string path, std::string reason) {
        return {Code::kNotFound, {}, std::move(path), std::move(reason)};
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
    // An outcome that a layer above numbers (from 1) and words: `message` is what ToString
    // gives, `reason` the part of it without the path.
    static Status Outcome(std::uint8_t outcome, std::string path, std::string reason,
                          std::string message) {
        Status status(Code::kOutcome, {}, std::move(path), std::move(reason));
        status.outcome_ = outcome;
        status.message_ = std::move(message);
        return status;
    }

    bool ok() const { return code_ == Code::kOk; }
    Code code() const { return code_; }
    bool IsNotFound() const { return code_ == Code::kNotFound; }
    bool IsIoError() const { return code_ == Code::kIoError; }
    bool IsRefused() const { return code_ == Code::kRefused; }
    // The number of a layer's outcome; 0 for any other code.
    std::uint8_t outcome() const { return outcome_; }

    // The failed or refusing call ("rename"); empty when none was made.
    const std::string& call() const { return call_; }
    // The path the operation was about; empty when ok.
    const std::string& path() const { return path_; }
    // The system's or the refusal's reason, without the call and the path.
    const std::string& reason() const { return reason_; }
    // The error number of a failed system call; 0 when the reason is not the system's.
    int error_number() const { return error_number_; }

    // The whole reason as a message says it: "rename PATH: No space left on device",
    // "PATH: REASON" for a NotFound without a call (with one, "open PATH: No such file or
    // directory"), a layer's outcome in its own words; empty when ok. Paths and reasons are given
    // as they are: whoever shows them makes them safe.
    std::string ToString() const;

  private:
    Status(Code code, std::string call, std::string path, std::string reason)
        : code_(code), call_(std::move(call)), path_(std::move(path)), reason_(std::move(reason)) {}

    Code code_ = Code::kOk;
    std::uint8_t outcome_ = 0;
    int error_number_ = 0;
    std::string call_;
    std::string path_;
    std::string reason_;
    std::string message_;  // a layer's outcome as it says it
};
