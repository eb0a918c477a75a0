// Choosing a record by its serial number, as the edit and delete screens do.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Shows the list, writes `prompt` below it and reads a serial number. Returns the record's
// position (serial number - 1), or nullopt when the entry names no record. An entry that is no
// number is dropped with the rest of its line, so the main menu reads afresh afterwards.
std::optional<int16_t> ChooseRecord(std::string_view prompt);
