// Records named at the shell, as add, edit, delete and list take them: by serial number or by
// name, and the class's subjects by their names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/Settings.h"
#include "store/Student.h"

namespace cli {

// What the class's settings say of its marks: the names it calls its subjects (those it keeps,
// or Sub1 to Sub5) and its range of marks.
struct ClassMarks {
    SubjectNames subjects;
    MarkRange range;
};
// False, the reason said, when the class's settings cannot be read.
bool ReadClassMarks(ClassMarks& marks);

// The records of the table `records` that `who` names, as positions from 0: a serial number as
// the list shows it (digits alone, leading zeros taken), or else a name, every record that holds
// it as the store matches names (MatchName). Empty, `problem` saying why, when it names none.
std::vector<int16_t> RecordsNamed(std::span<const CStudent> records, std::string_view who,
                                  std::string& problem);

// The one record of `records` that `who` names; nullopt, `problem` saying why, when it names none
// or a name names several (the problem then gives their serial numbers).
std::optional<int16_t> RecordNamed(std::span<const CStudent> records, std::string_view who,
                                   std::string& problem);

// "8 Mary Ann O'Connor": `record`, at `pos`, by its serial number and its name, made safe to
// show.
std::string Described(int16_t pos, const CStudent& record);

}  // namespace cli
