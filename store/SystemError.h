// How the store says that a system call failed: the call, the path it was given and the system's
// reason, as in "rename /home/ann/.local/share/scoredex/scoredex.bin.tmp: No space left on device".
#pragma once

#include <cstring>
#include <string>
#include <string_view>

inline std::string SystemError(std::string_view call, std::string_view path, int error_number) {
    std::string message(call);
    message += ' ';
    message += path;
    message += ": ";
    message += std::strerror(error_number);
    return message;
}
