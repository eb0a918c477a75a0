/*
 * Builds the Status of a failed system call, and puts any Status into words from the parts it
 * keeps.
 */
#include "fs/Status.h"

#include <cerrno>
#include <cstring>

Status Status::IoError(std::string_view call, std::string path, int error_number) {
    const Code code = error_number == ENOENT ? Code::kNotFound : Code::kIoError;
    // strerror's text is copied into the Status at once, as a later call may overwrite it.
    Status status(code, std::string(call), std::move(path), std::strerror(error_number));
    status.error_number_ = error_number;
    return status;
}

std::string Status::ToString() const {
    switch (code_) {
        case Code::kOk:
            return {};
        case Code::kOutcome:
            return message_;
        case Code::kNotFound:
        case Code::kIoError:
        case Code::kRefused:
            break;
    }
    // Without this, a refusal that names neither, as RenameOver's of a file open elsewhere, would
    // begin with ": ".
    if (call_.empty() && path_.empty())
        return reason_;  // about no file: "standard output is closed"
    std::string message = call_;
    if (!message.empty()) message += ' ';
    message += path_;
    message += ": ";
    message += reason_;
    return message;
}
