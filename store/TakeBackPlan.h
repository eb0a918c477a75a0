// What an undo or a redo puts back, worked out from the versions' names alone: plain code, with
// no system call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "store/VersionName.h"

// What an undo or a redo puts back: the version `from`, and the change it is about.
struct TakeBackPlan {
    std::uint32_t from = 0;     // the version whose bytes become the data file
    std::uint32_t subject = 0;  // the change undone or redone, for its description
    bool operator==(const TakeBackPlan&) const = default;
};
// The plan of the next undo over `names`, sorted by number: the newest change not yet undone.
// A plan whose `from` is an entry not kept cannot be carried out: see NotKeptReason.
std::optional<TakeBackPlan> NextUndo(std::span<const VersionName> names);
// The plan of the next redo: the newest undo, while no other change has been made since.
std::optional<TakeBackPlan> NextRedo(std::span<const VersionName> names);

// Why a take-back whose version `from` is an entry not kept cannot be done, naming the restore
// that goes further back: the newest kept version before it, in `names`.
std::string NotKeptReason(std::span<const VersionName> names, std::uint32_t from,
                          const std::string& command);
