// The program on the harness's 80 x 25 pseudo-terminal with a data directory of its own, and
// the states of its screens that drivers wait for.
#pragma once

#include <termios.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Harness.h"

namespace testsupport {

using screentest::PtySession;

inline constexpr std::string_view kMenuPrompt = "Enter your Selection: ";

// The data file the program uses when XDG_DATA_HOME is `data_home`.
inline std::filesystem::path DataFileIn(const std::filesystem::path& data_home) {
    return data_home / "scoredex" / "scoredex.bin";
}

// Starts `program` (with `args`) on an 80 x 25 pseudo-terminal, with XDG_DATA_HOME and HOME
// set to `data_home`. nullptr, with *error set, on failure.
inline std::unique_ptr<PtySession> LaunchIn(const std::filesystem::path& data_home,
                                            const std::string& program,
                                            const std::vector<std::string>& args,
                                            std::string* error) {
    screentest::LaunchOptions options;
    options.args = args;
    options.env = {{"XDG_DATA_HOME", data_home.string()}, {"HOME", data_home.string()}};
    return PtySession::Launch(program, options, error);
}

// Waits for the main menu's prompt with the cursor behind it.
inline bool MenuShown(PtySession& s) {
    return s.WaitUntil([&] {
        return s.Text(10, 13, static_cast<int>(kMenuPrompt.size())) == kMenuPrompt &&
               s.CursorRow() == 13 && s.CursorCol() == 32;
    });
}

// Waits until the program reads the keyboard itself, key by key: the terminal is out of
// canonical mode. The program then takes what is typed in order, at a key wait or in a line, so
// a driver that has to know it has reached a wait waits for what that wait shows.
inline bool WaitingForKey(PtySession& s) {
    return s.WaitUntil([&] {
        termios modes{};
        return ::tcgetattr(s.master_fd(), &modes) == 0 && (modes.c_lflag & ICANON) == 0;
    });
}

// The row of the screen that holds `text`, or 0.
inline int RowWith(const PtySession& s, std::string_view text) {
    for (int row = 1; row <= s.rows(); ++row) {
        if (s.Row(row).find(text) != std::string::npos) return row;
    }
    return 0;
}

}  // namespace testsupport
