// How the add, edit and delete screens end a change: a message, and for a change that was not
// made, on the row below it the reason the store gave.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs/Status.h"

// Writes the closing message for `result` at the cursor; `done` is the one for a saved change. For
// a change that was not made, the reason follows on the row below, from `column`, cut to the
// screen's width, and the change is counted among ChangesNotMade.
void ShowOutcome(const Status& result, std::string_view done, int16_t column);

// Every change of this run that was not made, as a line for standard error at exit.
const std::vector<std::string>& ChangesNotMade();
