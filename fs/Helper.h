// A helper program of scoredex's own, run with bytes in and bytes out: the workbooks are read and
// written in one, so that their libraries are loaded only by the commands that need them, and a
// hostile workbook's parser never runs in the process that holds the data file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fs/Status.h"

// How a helper ended.
struct HelperEnd {
    int exit_status = -1;  // its exit status, or -1 when a signal ended it
    int signal = 0;        // the signal that ended it, or 0
};

// The helper `name` that was installed with this program, or built beside it: beside the running
// program's own file (a build tree), or in ../libexec/scoredex/ from it, or in `installed` (the
// folder the helpers were installed in, for a program run through a link from elsewhere). The
// first that is there and may be run; NotFound naming the places looked in otherwise.
Status FindHelper(std::string_view name, const std::string& installed, std::string& path);

// Runs the program `path` with the arguments `args` (args[0] its name): `input` on its standard
// input, from a memory file, so that a helper that ends early never makes a write fail; its
// standard output read to its end into `output`, and past `limit` bytes the helper is killed and
// the output refused; its standard error this program's. `end` says how it ended.
Status RunHelper(const std::string& path, const std::vector<std::string>& args,
                 std::string_view input, std::size_t limit, std::string& output, HelperEnd& end);

// For the helper itself: bounds its address space to `bytes`, where the system lets it lower the
// bound (a lower bound it was started with stays).
void BoundAddressSpace(std::size_t bytes);
// Ends the process at once with `status`, without the clean-up of exit: for a helper whose memory
// has run out.
void ExitNow(int status);
