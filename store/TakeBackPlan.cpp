#include "store/TakeBackPlan.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// The undo and redo stacks that the changes in `names` leave. A done entry is a change that
// an undo may take back; an undone entry an undo that a redo may take back.
struct Stacks {
    std::vector<TakeBackPlan> done;
    std::vector<TakeBackPlan> undone;
};

Stacks Replay(std::span<const VersionName> names) {
    Stacks stacks;
    for (const VersionName& name : names) {
        switch (name.kind) {
            case ChangeKind::kUndo: {
                // The change undone is the newest one done; a version pruned or lost may leave
                // it out, and then there is nothing to take off.
                const auto undone =
                    std::find_if(stacks.done.rbegin(), stacks.done.rend(),
                                 [&](const TakeBackPlan& p) { return p.subject == name.ref; });
                if (undone != stacks.done.rend()) stacks.done.erase(std::next(undone).base());
                // Version N holds the file before the undo: the change undone, as it was made.
                stacks.undone.push_back({name.number, name.ref});
                break;
            }
            case ChangeKind::kRedo: {
                const auto redone =
                    std::find_if(stacks.undone.rbegin(), stacks.undone.rend(),
                                 [&](const TakeBackPlan& p) { return p.from == name.ref; });
                std::uint32_t subject = name.number;
                if (redone != stacks.undone.rend()) {
                    subject = redone->subject;
                    stacks.undone.erase(std::next(redone).base());
                }
                // Undoing the redo puts back the file before it, which the undo had made.
                stacks.done.push_back({name.number, subject});
                break;
            }
            default:
                // Any other change starts a new line of changes: nothing is left to redo.
                stacks.done.push_back({name.number, name.number});
                stacks.undone.clear();
                break;
        }
    }
    return stacks;
}

}  // namespace

std::optional<TakeBackPlan> NextUndo(std::span<const VersionName> names) {
    const Stacks stacks = Replay(names);
    if (stacks.done.empty()) return std::nullopt;
    return stacks.done.back();
}

std::optional<TakeBackPlan> NextRedo(std::span<const VersionName> names) {
    const Stacks stacks = Replay(names);
    if (stacks.undone.empty()) return std::nullopt;
    return stacks.undone.back();
}

std::string NotKeptReason(std::span<const VersionName> names, std::uint32_t from,
                          const std::string& command) {
    std::string reason = "change " + std::to_string(from) +
                         " was saved without its version, so it "
                         "cannot be undone";
    const auto before = std::find_if(names.rbegin(), names.rend(), [&](const VersionName& n) {
        return n.number < from && n.kept;
    });
    if (before != names.rend()) {
        const std::string number = std::to_string(before->number);
        reason += "; this puts back the file as it was before change " + number + ": " + command +
                  " restore " + number;
    }
    return reason;
}
