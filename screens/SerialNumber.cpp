/*
 * Turns a serial number typed below the freshly read list into a zero-based position.
 */
#include "screens/SerialNumber.h"

#include "console/Console.h"
#include "screens/Screens.h"
#include "store/Students.h"

std::optional<int16_t> ChooseRecord(std::string_view prompt) {
    ViewRecords();
    console::Put(prompt);
    int16_t m = 0;
    if (console::ReadInteger(m) != console::ReadStatus::kOk) {
        console::DiscardLine();
        console::ClearInputError();
        return std::nullopt;
    }
    // With 3 records, 1 to 3 become positions 0 to 2; an empty table refuses every number.
    if (m < 1 || m > theStudents.m_nMaxStudents) return std::nullopt;
    return static_cast<int16_t>(m - 1);
}
