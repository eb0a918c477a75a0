// The words that the workbook readers' messages share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/SafeText.h"

namespace formats {

// "8 MiB".
inline std::string MiB(std::size_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// Outside text (a part's, a sheet's or a cell's name) in quotes, made safe to show.
inline std::string Quoted(std::string_view text) {
    return "'" + console::TerminalSafe(text) + "'";
}

}  // namespace formats
