#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Commands.h"
#include "console/Output.h"
#include "store/Students.h"

namespace cli {

Loaded LoadDataFile(DataUse use) {
    const Status loaded = theStudents.Load();
    if (loaded.ok()) return Loaded::kAll;
    if (loaded.IsNotFound() && use == DataUse::kChange) return Loaded::kAll;
    if (loaded.IsNotDataFile() && use == DataUse::kRead) {
        Complain(loaded.ToString() + "; " + theStudents.LeftOut() + " left out");
        return Loaded::kPart;
    }
    // A failed call says which; the other reasons name the file themselves.
    Complain(loaded.call().empty() ? loaded.ToString()
                                   : "cannot read the data file: " + loaded.ToString());
    return Loaded::kNothing;
}

bool WriteStandardOutput(std::string_view bytes) {
    console::Output out(STDOUT_FILENO);
    out.Append(bytes);
    errno = 0;
    if (out.Flush()) return true;
    Complain(std::string("write standard output: ") + std::strerror(errno != 0 ? errno : EIO));
    return false;
}

bool SayFailedSaves() {
    for (const std::string& failure : theStudents.m_saveFailures) Complain(failure);
    return !theStudents.m_saveFailures.empty();
}

void Complain(std::string_view message) {
    // One call, so that the line reaches standard error whole.
    (void)std::fprintf(stderr, "scoredex: %.*s\n", static_cast<int>(message.size()),
                       message.data());
}

}  // namespace cli
