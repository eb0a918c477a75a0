// Records named at the shell, as add, edit, delete and list take them: by serial number or by
// name, and the class's subjects by their names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"
#include "store/Student.h"

namespace cli {

// The names the class calls its subjects: those it keeps, or Sub1 to Sub5. False, the reason
// said, when its settings cannot be read.
bool ClassSubjects(const CommandLine& line, std::array<std::string, kSubjectCount>& names);

// The records of theStudents that `who` names, as positions from 0: a serial number as the list
// shows it (digits alone, leading zeros taken), or else a name, every record of that name. Empty,
// `problem` saying why, when it names none.
std::vector<int16_t> RecordsNamed(std::string_view who, std::string& problem);

// The one record that `who` names; nullopt, `problem` saying why, when it names none or a name
// names several (the problem then gives their serial numbers).
std::optional<int16_t> RecordNamed(std::string_view who, std::string& problem);

// "8 Mary Ann O'Connor": the record at `pos` by its serial number and its name, made safe to
// show.
std::string Described(int16_t pos);

}  // namespace cli
