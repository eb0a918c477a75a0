/*
 * Builds the status of a failed system call and turns a status into the text a user reads. IoError
 * picks the code and copies the system's words at once, so errno may change afterwards. ToString
 * joins call, path and reason as the code asks, and NotMadeLine puts that text, or a wording of
 * its own, after the data file's path.
 */
#include "fs/Status.h"

#include <cerrno>
#include <cstring>

Status Status::IoError(std::string_view call, std::string path, int error_number) {
    const Code code = error_number == ENOENT ? Code::kNotFound : Code::kIoError;
    Status status(code, std::string(call), std::move(path), std::strerror(error_number));
    status.error_number_ = error_number;
    return status;
}

std::string Status::ToString() const {
    switch (code_) {
        case Code::kOk:
            return {};
        case Code::kNotFound:
            if (!call_.empty()) break;  // a failed call's ENOENT
            return path_ + ": no such data file";
        case Code::kNotDataFile:
            return path_ + " is not a data file of this program: " + reason_;
        case Code::kChangedElsewhere:
            return path_ + " was changed by another program";
        case Code::kTableFull:  // the reason says it: "the table is full (100 records)"
        case Code::kNoVersion:
            return reason_;
        case Code::kIoError:
        case Code::kRefused:
            break;
    }
    if (call_.empty() && path_.empty())
        return reason_;  // about no file: "standard output is closed"
    // Without a call the message starts at the path, "PATH: REASON"; with one it is "rename PATH:
    // REASON".
    std::string message = call_;
    if (!message.empty()) message += ' ';
    message += path_;
    message += ": ";
    message += reason_;
    return message;
}

std::string NotMadeLine(const std::string& data_path, const Status& status) {
    switch (status.code()) {
        case Status::Code::kTableFull:
            // For a full table ToString gives the reason alone, so the path is not said twice.
            return "could not add a record to " + data_path + ": " + status.ToString();
        case Status::Code::kChangedElsewhere:
            return "could not save " + data_path +
                   ": it was changed by another program since it was listed";
        case Status::Code::kNotDataFile:
            // The bare reason is used, since ToString would name the path again.
            return "could not save " + data_path +
                   ": it is not a data file of this program: " + status.reason();
        default:
            return "could not save " + data_path + ": " + status.ToString();
    }
}
