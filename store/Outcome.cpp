/*
 * Builds the Status values for the store's own outcomes, recognises them again, and words the line
 * for a change that was not made. The outcome's number travels inside a Status: Make puts it in,
 * and Is compares it when a caller asks. A missing data file is the exception, made as the file
 * layer's NotFound, so Is matches it to no StoreOutcome. Nothing is kept between calls.
 */
#include "store/Outcome.h"

#include <utility>

namespace {

Status Make(StoreOutcome outcome, std::string path, std::string reason, std::string message) {
    return Status::Outcome(static_cast<std::uint8_t>(outcome), std::move(path), std::move(reason),
                           std::move(message));
}

}  // namespace

Status NoDataFile(std::string path) {
    return Status::NotFound(std::move(path), "no such data file");
}

Status NotDataFile(std::string path, std::string reason) {
    // The message is put together while `path` and `reason` are still whole, since the next line
    // moves both away.
    std::string message = path + " is not a data file of this program: " + reason;
    return Make(StoreOutcome::kNotDataFile, std::move(path), std::move(reason), std::move(message));
}

Status ChangedElsewhere(std::string path) {
    std::string message = path + " was changed by another program";
    return Make(StoreOutcome::kChangedElsewhere, std::move(path), {}, std::move(message));
}

Status TableFull(std::string path, int capacity) {
    std::string reason = "the table is full (" + std::to_string(capacity) + " records)";
    // Reason and message are the same text here, so it is copied before `reason` is moved.
    std::string message = reason;
    return Make(StoreOutcome::kTableFull, std::move(path), std::move(reason), std::move(message));
}

Status NoVersion(std::string path, std::string reason) {
    std::string message = reason;
    return Make(StoreOutcome::kNoVersion, std::move(path), std::move(reason), std::move(message));
}

Status Untrusted(std::string path, std::string reason) {
    std::string message = reason;
    return Make(StoreOutcome::kUntrusted, std::move(path), std::move(reason), std::move(message));
}

Status NotDurable(std::string path, std::string reason) {
    std::string message = reason;
    return Make(StoreOutcome::kNotDurable, std::move(path), std::move(reason), std::move(message));
}

bool Is(const Status& status, StoreOutcome outcome) {
    // The outcome number is compared only under kOutcome, the code that Make's statuses carry.
    return status.code() == Status::Code::kOutcome &&
           status.outcome() == static_cast<std::uint8_t>(outcome);
}

std::string NotMadeLine(const std::string& data_path, const Status& status) {
    if (IsTableFull(status)) {
        return "could not add a record to " + data_path + ": " + status.ToString();
    }
    if (IsChangedElsewhere(status)) {
        return "could not save " + data_path +
               ": it was changed by another program since it was listed";
    }
    if (IsNotDataFile(status)) {
        // NotDataFile's message opens with the path already, so the bare reason is used here to
        // avoid naming the file twice in one line.
        return "could not save " + data_path +
               ": it is not a data file of this program: " + status.reason();
    }
    return "could not save " + data_path + ": " + status.ToString();
}
