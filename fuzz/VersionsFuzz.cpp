// Any bytes as the names in a versions folder, one name a line, each file holding some bytes of
// its line. Reading the folder, describing its history and choosing the next undo and redo never
// fail or crash, and they keep to what they say:
// - a name that parses is written back exactly as it was (one name for one version);
// - the versions come out by number, each number once, each a name that was there (or there
//   under its pending name);
// - every name that is not a version, and every version of a foreign size, is said as skipped;
//   an entry of a change whose version was not kept has no size to be wrong;
// - the next undo and redo put back versions that are there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "store/ChangeWords.h"
#include "store/TakeBackPlan.h"
#include "store/VersionHistory.h"
#include "store/VersionKeeper.h"
#include "store/VersionName.h"

namespace {

const std::string& WorkDir() {
    static const testsupport::TempDir dir("scoredex-fuzz-versions");
    static const std::string path = fuzz::PathOf(dir);
    return path;
}

constexpr std::size_t kMaxNameBytes = 255;  // what a Linux file system takes

bool Usable(std::string_view name) {
    return !name.empty() && name.size() <= kMaxNameBytes && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The bytes of a file for `name`: its line repeated, cut so that some are whole records.
fuzz::Bytes ContentsOf(std::string_view name) {
    fuzz::Bytes bytes;
    const std::size_t size = (name.size() % 4 == 0) ? 76 * (name.size() % 3) : name.size();
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<unsigned char>(name[i % name.size()]));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string folder = WorkDir() + "/class.bin.versions";
    fuzz::RemoveTree(folder);
    fuzz::MakeDirectory(folder);

    std::set<std::string> made;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        const std::string name(input.substr(start, end - start));
        start = end + 1;
        if (!Usable(name) || !made.insert(name).second) continue;
        fuzz::WriteFile(std::string(folder).append("/").append(name), ContentsOf(name));

        const std::optional<VersionName> parsed = ParseVersionName(name);
        if (parsed && FormatVersionName(*parsed) != name) {
            fuzz::Fail("'" + name + "' parses, but is written back as '" +
                       FormatVersionName(*parsed) + "'");
        }
    }

    VersionListing listing;
    if (const Status listed = ListVersions(folder, listing); !listed.ok()) {
        fuzz::Fail("listing the folder failed: " + listed.ToString());
    }
    std::uint32_t last = 0;
    for (const VersionFile& version : listing.versions) {
        if (version.name.number <= last) fuzz::Fail("versions out of order or twice");
        last = version.name.number;
        const std::string name = FormatVersionName(version.name);
        if (made.count(version.pending ? name + std::string(kPendingSuffix) : name) == 0) {
            fuzz::Fail("version " + FormatVersionName(version.name) + " was never made");
        }
        if (version.problem !=
            (version.name.kept ? DataFileSizeProblem(version.size) : std::string())) {
            fuzz::Fail("the problem of " + version.path + " is not its size's");
        }
    }
    std::size_t not_versions = 0;
    for (const std::string& name : made) {
        if (!ParseVersionName(name) && !IsPartialVersion(name) && !PendingVersion(name)) {
            ++not_versions;
        }
    }
    if (listing.skipped.size() < not_versions) {
        fuzz::Fail(std::to_string(not_versions) + " names are no version, but only " +
                   std::to_string(listing.skipped.size()) + " were said as skipped");
    }

    const std::vector<VersionName> names = listing.Names();
    for (const std::optional<TakeBackPlan>& plan : {NextUndo(names), NextRedo(names)}) {
        if (plan && listing.Find(plan->from) == nullptr) {
            fuzz::Fail("a take-back needs version " + std::to_string(plan->from) +
                       ", which is not there");
        }
    }

    CurrentFile current;
    current.exists = true;
    std::vector<HistoryEntry> history;
    if (const Status described = DescribeHistory(listing, current, history); !described.ok()) {
        fuzz::Fail("describing the history failed: " + described.ToString());
    }
    for (const HistoryEntry& entry : history) {
        const VersionFile* version = listing.Find(entry.name.number);
        if (version == nullptr || !version->problem.empty()) {
            fuzz::Fail("history tells of version " + std::to_string(entry.name.number) +
                       ", which is no usable version");
        }
        if (entry.what.empty()) fuzz::Fail("history leaves a change without words");
    }
    return 0;
}
