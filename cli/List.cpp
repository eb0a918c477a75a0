// list [WHO]: the table for a person to read, its columns aligned by the columns their text
// takes on a terminal, so that names of every script line up; nothing is ever cut.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Entry.h"
#include "cli/Report.h"
#include "console/SafeText.h"
#include "console/Utf8.h"
#include "store/Students.h"

namespace cli {

namespace {

constexpr std::size_t kColumnGap = 2;  // blanks between two columns

// SNo, Name, the five subjects, Total.
constexpr std::size_t kListColumns = 3 + kSubjectCount;
constexpr std::size_t kNameColumn = 1;

using Row = std::array<std::string, kListColumns>;

// The rows as text, each cell made safe to show: the name to the left of its column, the
// numbers to the right of theirs.
std::string Aligned(const std::vector<Row>& rows) {
    std::array<std::size_t, kListColumns> widths{};
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < kListColumns; ++c) {
            widths[c] = std::max(widths[c], console::DisplayWidth(row[c]));
        }
    }
    std::string text;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < kListColumns; ++c) {
            const std::size_t pad = widths[c] - console::DisplayWidth(row[c]);
            if (c > 0) line.append(kColumnGap, ' ');
            if (c == kNameColumn) {
                line += row[c];
                line.append(pad, ' ');
            } else {
                line.append(pad, ' ');
                line += row[c];
            }
        }
        text += line + "\n";
    }
    return text;
}

}  // namespace

int RunList(const CommandLine& line) {
    const Loaded loaded = LoadDataFile(DataUse::kRead);
    if (loaded == Loaded::kNothing) return kExitFailure;
    ClassMarks marks;
    if (!ReadClassMarks(marks)) return kExitFailure;
    const SubjectNames& subjects = marks.subjects;
    std::vector<ReportEntry> entries = StudentsInOrder(line.sort);
    if (!line.arguments.empty()) {
        std::string problem;
        const std::vector<int16_t> named = RecordsNamed(
            std::span<const CStudent>(theStudents.m_studList.data(),
                                      static_cast<std::size_t>(theStudents.m_nMaxStudents)),
            line.arguments[0], problem);
        if (named.empty()) {
            Complain(problem);
            return kExitFailure;
        }
        std::erase_if(entries, [&](const ReportEntry& entry) {
            return std::find(named.begin(), named.end(), static_cast<int16_t>(entry.serial - 1)) ==
                   named.end();
        });
    }
    std::vector<Row> rows;
    Row& heading = rows.emplace_back();
    heading[0] = "SNo";
    heading[kNameColumn] = "Name";
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        heading[2 + m] = console::TerminalSafe(subjects[m]);
    }
    heading[kListColumns - 1] = "Total";
    for (const ReportEntry& entry : entries) {
        Row& row = rows.emplace_back();
        row[0] = std::to_string(entry.serial);
        row[kNameColumn] = entry.name;
        for (std::size_t m = 0; m < kSubjectCount; ++m) {
            row[2 + m] = std::to_string(entry.student->marks[m]);
        }
        row[kListColumns - 1] = std::to_string(entry.student->total);
    }
    const bool written = WriteStandardOutput(Aligned(rows));
    return loaded == Loaded::kPart || !written ? kExitFailure : 0;
}

}  // namespace cli
