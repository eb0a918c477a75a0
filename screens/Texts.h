// Texts that more than one screen shows, and the drawing helpers they share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/Console.h"

inline constexpr std::string_view kTitle = "Welcome to Student Scoredex Application";
inline constexpr std::string_view kInvalidEntry =
    "Invalid Entry. Press any key to return to Main Menu";
inline constexpr std::string_view kSaveFailedMessage =
    "Could not save the data file. Press any key to return to Main Menu";
inline constexpr std::string_view kFileChangedMessage =
    "Changed by another program. Press any key to return to Main Menu";
inline constexpr std::string_view kTableFullMessage =
    "The table is full (100 records). Press any key to return to Main Menu";

// A row of `length` underscores.
inline std::string Underline(std::size_t length) {
    return std::string(length, '_');
}

// The head that every screen starts with: the screen cleared, the title at column `left` of row 4
// and a rule `width` long under it.
inline void DrawHeading(int16_t left, std::size_t width) {
    console::ClearScreen();
    console::gotoxy(left, 4);
    console::Put(kTitle);
    console::gotoxy(left, 5);
    console::Put(Underline(width));
}
