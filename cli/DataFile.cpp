// The data file loaded, and standard output and error written, for every command.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

#include "base/Decimal.h"
#include "cli/Commands.h"
#include "cli/OutputFile.h"
#include "console/SafeText.h"
#include "fs/Descriptors.h"
#include "fs/ReadWrite.h"
#include "store/Outcome.h"
#include "store/Students.h"

namespace cli {

std::optional<std::int64_t> SourceDateEpoch() {
    // The latest taken: far beyond any year a date can show.
    constexpr std::int64_t kLatestEpoch = 99'999'999'999'999'999;
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr) return std::nullopt;
    const std::optional<std::uint64_t> seconds = ParseDigits(epoch, kLatestEpoch);
    if (!seconds) return std::nullopt;
    return static_cast<std::int64_t>(*seconds);
}

namespace {

std::span<const unsigned char> AsBytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace

Loaded LoadDataFile(DataUse use) {
    const Status loaded = theStudents.Load();
    if (loaded.ok()) return Loaded::kAll;
    if (loaded.IsNotFound() && use == DataUse::kChange) return Loaded::kAll;
    if (IsNotDataFile(loaded) && use == DataUse::kRead) {
        Complain(loaded.ToString() + "; " + theStudents.LeftOut() + " left out");
        return Loaded::kPart;
    }
    // A failed call says which; the other reasons name the file themselves.
    Complain(loaded.call().empty() ? loaded.ToString()
                                   : "cannot read the data file: " + loaded.ToString());
    return Loaded::kNothing;
}

bool WriteStandardOutput(std::string_view bytes) {
    Status written = Status::Refused({}, {}, "standard output is closed");
    if (!StandardDescriptorWasClosed(STDOUT_FILENO)) {
        written = WriteAll(STDOUT_FILENO, AsBytes(bytes), "standard output");
    }
    if (written.ok()) return true;
    Complain(written.ToString());
    return false;
}

bool WriteCommandOutput(const std::string& output, std::string_view bytes) {
    const std::span<const unsigned char> image = AsBytes(bytes);
    // Without -o, standard output: the same rules, so that even a >> onto the data file is
    // refused.
    const std::string destination = output.empty() ? "-" : output;
    if (const Status written = WriteOutput(destination, image, theStudents.DataPath());
        !written.ok()) {
        Complain(written.ToString());
        return false;
    }
    return true;
}

bool SayFailedSaves() {
    for (const std::string& notice : theStudents.SaveNotices()) Complain(notice);
    for (const std::string& failure : theStudents.m_saveFailures) Complain(failure);
    return !theStudents.m_saveFailures.empty();
}

void Complain(std::string_view message) {
    // Paths, arguments and file names come from outside: shown as the screens show them, in
    // the terminal's character set. One call, so that the line reaches standard error whole.
    (void)std::fprintf(stderr, "scoredex: %s\n", console::StandardErrorSafe(message).c_str());
}

std::string CommandFor(const CommandLine& line) {
    if (line.data_file.empty()) return "scoredex";
    const std::string& path = line.data_file;
    const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_-./+,:@%=").find(c) != std::string_view::npos;
    });
    if (plain) return "scoredex -f " + path;
    std::string quoted = "'";
    for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "scoredex -f " + quoted + "'";
}

}  // namespace cli
