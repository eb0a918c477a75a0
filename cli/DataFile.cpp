#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "cli/Commands.h"
#include "console/Output.h"
#include "console/SafeText.h"
#include "store/DataPath.h"
#include "store/FileRead.h"
#include "store/Students.h"

namespace cli {

bool LoadDataFile() {
    // ReadRecords gives 0 both for an empty file and for one it cannot read; only a failure
    // leaves a reason.
    if (theStudents.ReadRecords() > 0 || theStudents.m_lastError.empty()) return true;
    if (DataFileMissing(theStudents.m_fileName.data())) return true;
    Complain("cannot read the data file: " + theStudents.m_lastError);
    return false;
}

std::string DataFileName() {
    const std::optional<DataLocation> location = MapDataPath(theStudents.m_fileName.data());
    return location ? location->path : std::string(theStudents.m_fileName.data());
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
    // Paths, arguments and file names come from outside: shown as the screens show them.
    (void)std::fprintf(stderr, "scoredex: %s\n", console::TerminalSafe(message).c_str());
}

}  // namespace cli
