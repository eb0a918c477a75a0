// Decimal numbers as the program reads them from names, arguments and files: plain code, the one
// parser behind every number it takes in.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// What a text is as a whole decimal number.
enum class DecimalForm : std::uint8_t {
    kNumber,      // a whole number within the bounds asked for
    kOutOfRange,  // a whole number, beyond them
    kNotANumber,  // anything else
};

struct Decimal {
    DecimalForm form = DecimalForm::kNotANumber;
    std::int64_t value = 0;  // for kNumber
};

// `text` as a whole decimal number from `lowest` to `highest` (within ±10^17, so that no digit
// overflows): ASCII digits, at least one, with one + or - in front when `signed_ok`. Leading
// zeros are taken.
constexpr Decimal ParseDecimal(std::string_view text, std::int64_t lowest, std::int64_t highest,
                               bool signed_ok = true) {
    const bool negative = signed_ok && text.starts_with('-');
    if (signed_ok && (text.starts_with('-') || text.starts_with('+'))) text.remove_prefix(1);
    if (text.empty()) return {};
    for (const char c : text) {
        if (c < '0' || c > '9') return {};
    }
    // Past the larger bound no digit brings it back: there the value stops growing.
    const std::int64_t limit = highest > -lowest ? highest : -lowest;
    std::int64_t value = 0;
    bool beyond = false;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        if (value > limit) {
            beyond = true;
            break;
        }
    }
    if (negative) value = -value;
    if (beyond || value < lowest || value > highest) return {DecimalForm::kOutOfRange, 0};
    return {DecimalForm::kNumber, value};
}

// `digits` alone (no sign) as a number from 0 to `highest`; nullopt for anything else.
constexpr std::optional<std::uint64_t> ParseDigits(std::string_view digits, std::int64_t highest) {
    const Decimal parsed = ParseDecimal(digits, 0, highest, false);
    if (parsed.form != DecimalForm::kNumber) return std::nullopt;
    return static_cast<std::uint64_t>(parsed.value);
}
