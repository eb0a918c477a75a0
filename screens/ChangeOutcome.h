// How the add, edit and delete screens end a change that did not happen: a message, and on the
// row below it the reason the store gave.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/Students.h"

// Writes the closing message for `result` at the cursor; `done` is the one for a saved change. For
// a change that was not saved, the reason follows on the row below, from `column`, cut to the
// screen's width.
void ShowOutcome(ChangeResult result, std::string_view done, int16_t column);
