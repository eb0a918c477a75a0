/*
 * Turns a data path that may carry a drive letter into one for this system. Paths without a letter
 * pass unchanged, drive C becomes a folder below the user's data directory, and other drives give
 * nullopt. The one-argument form only supplies the environment's values to the other.
 */
#include "store/DataPath.h"

#include <cstdlib>

namespace {

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

}  // namespace

bool HasDriveLetter(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') return false;
    const char letter = path[0];
    return (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
}

std::optional<DataLocation> MapDataPath(std::string_view path, const char* xdg_data_home,
                                        const char* home) {
    // The empty folder keeps Change::Lock from making directories for such a path.
    if (!HasDriveLetter(path)) return DataLocation{std::string(path), {}};
    if (path[0] != 'c' && path[0] != 'C') return std::nullopt;

    std::string dir;
    // An unset, empty or relative value is passed over for the next choice.
    if (IsAbsolute(xdg_data_home)) {
        dir = xdg_data_home;
    } else if (IsAbsolute(home)) {
        dir = std::string(home) + "/.local/share";
    } else {
        return std::nullopt;
    }
    dir += "/scoredex";

    // "c:\a\b" and "c:a\b" both name a/b below the drive's root.
    std::string_view rest = path.substr(2);
    while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
    // With only HOME=/home/u set, "c:\a\b" gives /home/u/.local/share/scoredex/a/b.
    std::string file = dir;
    file += '/';
    for (const char c : rest) file += (c == '\\') ? '/' : c;
    return DataLocation{file, dir};
}

std::optional<DataLocation> MapDataPath(std::string_view path) {
    return MapDataPath(path, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}
