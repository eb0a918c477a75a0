// Where a data file path names a file on this system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct DataLocation {
    std::string path;  // the file to open
    std::string
        drive_dir;  // the directory drive C stands for, made by a save; empty for plain paths
};

// Whether `path` starts with a drive letter and a colon ("c:", "D:").
bool HasDriveLetter(std::string_view path);

// A path that starts with drive C ("c:\..." or "C:\...") names a file in the user's data
// directory: $XDG_DATA_HOME/scoredex, or $HOME/.local/share/scoredex when XDG_DATA_HOME is
// unset or not absolute; backslashes become slashes. Another drive letter, or drive C without
// a usable HOME, names no file here (nullopt). A path without a drive letter is used as it is.
// `xdg_data_home` and `home` are the environment's values, nullptr when unset.
std::optional<DataLocation> MapDataPath(std::string_view path, const char* xdg_data_home,
                                        const char* home);

// MapDataPath with the values of the process environment.
std::optional<DataLocation> MapDataPath(std::string_view path);
