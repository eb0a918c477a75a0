// A change in words, as history lists it and an undo or a redo says what it took back: plain
// code on the versions' names and bytes, with no system call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/Settings.h"
#include "store/VersionName.h"

// A change of `kind` in words, from the data file's bytes before and after it: "added Ann",
// "edited 2 Ben (was Benn): Maths 78 -> 8", "deleted 3 Chloe", "imported 30 records", "updated
// 3 records, added 1, 22 unchanged", "replaced 25 records with 26", "restored version 7". Marks
// are named by `subjects` (Sub1 to Sub5 without), names as they are: whoever shows them makes
// them safe. Undo and redo are described by the change they are about: see DescribeTakeBack.
std::string DescribeChange(ChangeKind kind, std::uint32_t ref,
                           std::span<const unsigned char> before,
                           std::span<const unsigned char> after,
                           const std::optional<SubjectNames>& subjects = std::nullopt);
// `undid "deleted 3 Chloe"` or `redid "deleted 3 Chloe"`, from the description of the change
// undone or redone; `undid change 42` when that is not known.
std::string DescribeTakeBack(ChangeKind kind, std::uint32_t subject,
                             const std::optional<std::string>& subject_description);
// A change told by its kind alone, when the files around it cannot be compared.
std::string DescribeKind(ChangeKind kind, std::uint32_t ref);
// What history says of a change whose version was not kept.
inline constexpr std::string_view kNotKeptWords = "not kept: cannot be undone";

// The bytes of version `number`, or nullptr when they cannot be had.
using VersionBytes = std::function<const std::vector<unsigned char>*(std::uint32_t number)>;

// The words of change `number` among `names` (the versions by number), the one way history and a
// take-back say it: compared with the next version when that is the very next number and kept, or
// for the newest with `current`, the data file's bytes now (nullopt: not known); by its kind
// alone when there is nothing to compare; an undo or a redo by the change it is about. nullopt
// when `number` is no change there, or its own version cannot be read. The words of a change
// whose version was not kept are its kind's, without the note that says so.
std::optional<std::string> WordsOfChange(
    std::span<const VersionName> names, std::uint32_t number, const VersionBytes& bytes_of,
    std::optional<std::span<const unsigned char>> current,
    const std::optional<SubjectNames>& subjects = std::nullopt);
