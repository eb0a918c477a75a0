// What the benchmark and the screen capture share: a directory of their own, data files written
// there, and the program started on an 80 x 25 pseudo-terminal with its data kept in it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/Harness.h"
#include "store/Student.h"
#include "tests/support/TestFiles.h"

namespace bench {

using screentest::PtySession;
using testsupport::Encode;
using testsupport::Record;
using testsupport::TempDir;

// `count` records named Pupil1, Pupil2, ... with varied marks.
inline std::vector<Record> Numbered(int count) {
    std::vector<Record> records;
    for (int i = 1; i <= count; ++i) {
        Marks marks{};
        for (std::size_t m = 0; m < marks.size(); ++m) {
            marks[m] = static_cast<int16_t>(40 + (i * 7 + static_cast<int>(m) * 13) % 61);
        }
        records.push_back({"Pupil" + std::to_string(i), marks});
    }
    return records;
}

// Writes `bytes` to `path`, making its directory first. False, with *error set, on failure.
inline bool WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes,
                      std::string* error) {
    std::error_code made;
    std::filesystem::create_directories(path.parent_path(), made);
    if (made) {
        *error = "mkdir " + path.parent_path().string() + ": " + made.message();
        return false;
    }
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        *error = "create " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = "write " + path.string() + ": " + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The data file the program uses when XDG_DATA_HOME is `data_home`.
inline std::filesystem::path DataFileIn(const std::filesystem::path& data_home) {
    return data_home / "scoredex" / "scoredex.bin";
}

// Starts `program` (with `args`) on an 80 x 25 pseudo-terminal, with XDG_DATA_HOME and HOME
// set to `data_home`. nullptr, with *error set, on failure.
inline std::unique_ptr<PtySession> Launch(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const std::filesystem::path& data_home,
                                          std::string* error) {
    screentest::LaunchOptions options;
    options.args = args;
    options.env = {{"XDG_DATA_HOME", data_home.string()}, {"HOME", data_home.string()}};
    return PtySession::Launch(program, options, error);
}

// Waits for the main menu's prompt with the cursor behind it.
inline bool MenuShown(PtySession& s) {
    constexpr std::string_view kPrompt = "Enter your Selection: ";
    return s.WaitUntil([&] {
        return s.Text(10, 13, static_cast<int>(kPrompt.size())) == kPrompt && s.CursorRow() == 13 &&
               s.CursorCol() == 32;
    });
}

// Waits until the program reads single keys: the terminal is out of canonical mode.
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

// `row` without the blanks at either end.
inline std::string_view Trimmed(std::string_view row) {
    const std::size_t first = row.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return row.substr(first, row.find_last_not_of(' ') - first + 1);
}

}  // namespace bench
