// The name-and-marks form of the add and edit screens.
#pragma once

#include "console/LineInput.h"
#include "store/Student.h"

// A name as typed goes into the record's name field unchanged.
static_assert(console::kWordBufferSize == kNameSize, "a typed name must fit the name field");

enum class FormResult {
    kComplete,    // a name and five marks were read
    kEndOfInput,  // input ended first; what was read must not be stored
};

// Clears the screen, draws the form empty and reads a name and five marks into it. A mark that
// is no number is erased and asked for again; marks start at zero.
FormResult ReadForm(console::NameBuffer& name, Marks& marks);

// Form rows the screens write their messages on.
inline constexpr int16_t kFormClosingRow = 12;
inline constexpr int16_t kFormQuestionRow = 14;
inline constexpr int16_t kFormLeftColumn = 10;
