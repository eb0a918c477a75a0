#include "cli/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

#include "fs/Descriptors.h"
#include "fs/OpenFile.h"
#include "fs/Paths.h"
#include "fs/ReadWrite.h"
#include "fs/SaveFile.h"
#include "fs/UniqueFd.h"

namespace {

constexpr std::string_view kStandardOutputName = "-";

Status IsTheDataFile(const std::string& shown, const std::string& data_file) {
    return Status::Refused(
        {}, shown,
        "that is the data file " + data_file + "; writing there would destroy its records");
}

// How a standard descriptor that the program found closed is said: the commands write nothing
// into the /dev/null put in its place.
Status WasClosed(int fd) {
    static constexpr std::string_view kNames[] = {"standard input", "standard output",
                                                  "standard error"};
    return Status::Refused({}, {}, std::string(kNames[fd]) + " is closed");
}

// The replacement of the file `file` (`output` as given), made as a shell's > makes a new file;
// a folder fsync failing after the rename says that the output is there: a crash may still take
// the rename back, and a script must learn of it, as it does of such a save.
Status Replace(const std::string& output, const std::string& file,
               std::span<const unsigned char> bytes) {
    bool renamed = false;
    Status replaced = ReplaceFile(file, bytes, kSharedFileMode, &renamed);
    if (!replaced.ok() && renamed) {
        return Status::Refused({}, output,
                               "written, but it may not survive a crash: " + replaced.ToString());
    }
    return replaced;
}

}  // namespace

Status WriteOutput(const std::string& output, std::span<const unsigned char> bytes,
                   const std::string& data_file) {
    struct stat data {};
    const bool data_exists = StatPath(data_file, data).ok();
    const auto is_data_file = [&](const struct stat& info) {
        return data_exists && SameFile(info, data);
    };

    // Its symlinks are followed as a save follows them, so that a link another user planted in
    // /tmp sends the output nowhere, whatever it names; the walk ends at a name of one of this
    // process's own descriptors.
    std::optional<int> descriptor;
    std::string file;
    if (output == kStandardOutputName) {
        descriptor = STDOUT_FILENO;
    } else if (Status resolved = ResolveSymlinks(output, file,
                                                 [&](const std::string& path) {
                                                     descriptor = DescriptorNamed(path);
                                                     return descriptor.has_value();
                                                 });
               !resolved.ok()) {
        return resolved;
    }
    if (descriptor) {
        if (StandardDescriptorWasClosed(*descriptor)) return WasClosed(*descriptor);
        const std::string shown = output == kStandardOutputName ? "standard output" : output;
        struct stat info {};
        if (Status looked = StatFile(*descriptor, shown, info); !looked.ok()) return looked;
        if (is_data_file(info)) return IsTheDataFile(shown, data_file);
        return WriteAll(*descriptor, bytes, shown);
    }

    // The file is opened without waiting, so that a FIFO nobody reads is an error instead of a
    // hang; a file that cannot be opened this way cannot be replaced either.
    UniqueFd out;
    if (Status opened = OpenFile(file, O_WRONLY | kNoWaitFlags, out); !opened.ok()) {
        if (opened.IsNotFound()) return Replace(output, file, bytes);
        struct stat info {};
        if (opened.error_number() == ENXIO && StatPath(file, info).ok() && S_ISFIFO(info.st_mode)) {
            if (Status may = MayWriteInto(file, info, output); !may.ok()) return may;
            return Status::Refused("open", output, "no program is reading from this FIFO");
        }
        return Status::IoError("open", output, opened.error_number());
    }
    struct stat info {};
    if (Status looked = StatFile(out.get(), output, info); !looked.ok()) return looked;
    if (is_data_file(info)) return IsTheDataFile(output, data_file);
    // Another user's FIFO or file in /tmp is not written, as the kernel's protected_fifos and
    // protected_regular rules would have a shell's > refuse it.
    if (Status may = MayWriteInto(file, info, output); !may.ok()) return may;
    if (S_ISREG(info.st_mode)) {
        out.Reset();
        return Replace(output, file, bytes);
    }

    // A terminal, a FIFO with its reader, a device: written in place, waiting as writes do.
    if (Status written = WriteAll(out.get(), bytes, output); !written.ok()) return written;
    if (!out.Close()) return Status::IoError("close", output, errno);
    return Status::Ok();
}
