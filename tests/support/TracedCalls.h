// The system calls of a run that strace logged: how many the whole run made, as the benchmark
// and the tests count them; and, as the kill tests read them, which calls a change made between
// taking the data file's lock and letting it go, each to be named again as a point to kill the
// run at.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// One system call of a traced run: its name, and which call of that name it is from the start.
struct TracedCall {
    std::string name;
    int nth = 0;
};

// How many system calls strace's log at `log` shows, the line of the process's end aside.
inline int CallsMade(const std::filesystem::path& log) {
    std::ifstream in(log);
    int calls = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("+++")) ++calls;
    }
    return calls;
}

// The calls that a run made from taking the data file's lock to letting it go, as strace's log
// at `log` shows them.
inline std::vector<TracedCall> CallsUnderTheLock(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::vector<TracedCall> calls;
    std::map<std::string, int> seen;
    bool locked = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t paren = line.find('(');
        if (paren == std::string::npos || line.starts_with("+++") || line.starts_with("---")) {
            continue;
        }
        const std::string name = line.substr(0, paren);
        const int nth = ++seen[name];
        if (name == "flock" && line.find("LOCK_EX") != std::string::npos) locked = true;
        if (locked) calls.push_back({name, nth});
        if (name == "flock" && line.find("LOCK_UN") != std::string::npos) break;
    }
    return calls;
}

}  // namespace testsupport
