// Where a test's class lives and who runs the program on it: the environment that gives the
// program a data folder of the test's own, the plain users that setpriv makes of root (CI runs as
// root), and a folder that a group shares, as a class kept for a department is.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

namespace testsupport {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The environment of a class under `root`: its default data file in `data_home`
// (XDG_DATA_HOME; root/data when empty), and `root` as HOME.
inline Environment ClassHome(const std::filesystem::path& root,
                             const std::filesystem::path& data_home = {}) {
    return {{"XDG_DATA_HOME", (data_home.empty() ? root / "data" : data_home).string()},
            {"HOME", root.string()}};
}

// A plain user as setpriv makes one of root: `uid`, the primary group `gid` (-1: the group of
// the user's own number), and `groups` besides (none: every group of root's is dropped).
struct PlainUser {
    PlainUser(uid_t user, gid_t primary = static_cast<gid_t>(-1), std::vector<gid_t> besides = {})
        : uid(user), gid(primary), groups(std::move(besides)) {}

    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

inline constexpr const char* kSetpriv = "/usr/bin/setpriv";

// setpriv and its arguments up to the program it runs as `user`.
inline std::vector<std::string> AsUser(const PlainUser& user) {
    const gid_t gid = user.gid == static_cast<gid_t>(-1) ? user.uid : user.gid;
    std::vector<std::string> args = {kSetpriv, "--reuid=" + std::to_string(user.uid),
                                     "--regid=" + std::to_string(gid)};
    if (user.groups.empty()) {
        args.emplace_back("--clear-groups");
    } else {
        std::string groups = "--groups=";
        for (const gid_t group : user.groups) {
            if (groups.back() != '=') groups += ',';
            groups += std::to_string(group);
        }
        args.push_back(std::move(groups));
    }
    args.emplace_back("--");
    return args;
}

// Runs `program` with `options` as `user`, through setpriv.
inline RunResult RunAsUser(const PlainUser& user, const std::string& program, RunOptions options) {
    std::vector<std::string> args = AsUser(user);
    args.erase(args.begin());  // setpriv itself is the program run
    args.push_back(program);
    args.insert(args.end(), options.args.begin(), options.args.end());
    options.args = std::move(args);
    return RunProgram(kSetpriv, options);
}

// Makes `folder` in the test's folder `root` a folder that the group `group` shares, as a
// department's classes are kept: `owner`'s and the group's, with `mode`, and `root` opened for
// others to pass through. False, with *error set, on failure.
inline bool MakeSharedFolder(const std::filesystem::path& root, const std::filesystem::path& folder,
                             uid_t owner, gid_t group, mode_t mode, std::string* error) {
    std::error_code failed;
    std::filesystem::permissions(root,
                                 std::filesystem::perms::owner_all |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 failed);
    if (!failed) std::filesystem::create_directories(folder, failed);
    if (failed) {
        *error = folder.string() + ": " + failed.message();
        return false;
    }
    if (::chown(folder.c_str(), owner, group) != 0 || ::chmod(folder.c_str(), mode) != 0) {
        *error = "chown or chmod " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Writes the class `records` to `file`, owned by `owner` and `group` with `mode`, as a class the
// group shares. False, with *error set, on failure.
inline bool MakeSharedClass(const std::filesystem::path& file, const std::vector<Record>& records,
                            uid_t owner, gid_t group, mode_t mode, std::string* error) {
    if (!WriteFile(file, Encode(records), error)) return false;
    if (::chown(file.c_str(), owner, group) != 0 || ::chmod(file.c_str(), mode) != 0) {
        *error = "chown or chmod " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace testsupport
