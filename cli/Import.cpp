// import: rows of a CSV file added behind the records, all of them or none.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "cli/Csv.h"
#include "console/Decode.h"
#include "console/SafeText.h"
#include "console/TextWidth.h"
#include "store/FileRead.h"
#include "store/Students.h"

namespace cli {

namespace {

constexpr std::size_t kMaxProblems = 20;        // said one by one; the rest are counted
constexpr std::size_t kShownValueColumns = 20;  // of a bad value quoted in a message
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The columns import knows, in the order export writes them.
enum Column : std::size_t { kSNo, kName, kSub1, kSub2, kSub3, kSub4, kSub5, kTotal, kColumns };
constexpr std::array<std::string_view, kColumns> kColumnNames = {"SNo",  "Name", "Sub1", "Sub2",
                                                                 "Sub3", "Sub4", "Sub5", "Total"};

// Where each known column is in the file's rows.
struct Layout {
    std::array<std::optional<std::size_t>, kColumns> position;
    std::size_t fields = 0;  // fields in every row
};

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// A value from the file, fit to be quoted in a message on a terminal.
std::string Shown(std::string_view value) {
    return "'" + console::CutToWidth(console::TerminalSafe(value), kShownValueColumns) + "'";
}

bool IsValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = console::Utf8SequenceLength(bytes + i, text.size() - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Says the problems found, FILE:LINE first, up to kMaxProblems of them.
class Problems {
  public:
    explicit Problems(std::string file) : file_(std::move(file)) {}

    void Add(std::size_t line, std::string_view what) {
        if (++count_ > kMaxProblems) return;
        Complain(file_ + ":" + std::to_string(line) + ": " + std::string(what));
    }
    // Counts what was not said; true when there was anything at all.
    bool Close() const {
        if (count_ == 0) return false;
        std::string summary = file_ + ": nothing was imported";
        if (count_ > kMaxProblems) {
            summary += "; " + std::to_string(count_ - kMaxProblems) + " more problems not shown";
        }
        Complain(summary);
        return true;
    }

  private:
    std::string file_;       // the file as the command line named it
    std::size_t count_ = 0;  // problems found so far
};

// A header cell as export writes it: blanks around it, and a quote before a leading =, +, - or @
// taken off.
std::string_view HeaderCell(std::string_view field) {
    std::string_view name = TrimBlanks(field);
    if (name.size() >= 2 && name[0] == '\'' &&
        std::string_view("=+-@").find(name[1]) != std::string_view::npos) {
        name.remove_prefix(1);
    }
    return name;
}

// The known column `name` stands for: one of kColumnNames, or with --subjects a subject's name
// for its mark column.
std::size_t KnownColumn(std::string_view name, const CommandLine& line) {
    if (line.subjects) {
        for (std::size_t m = 0; m < kSubjectCount; ++m) {
            if (EqualsIgnoringCase((*line.subjects)[m], name)) return kSub1 + m;
        }
    }
    const auto known =
        std::find_if(kColumnNames.begin(), kColumnNames.end(),
                     [&](std::string_view c) { return EqualsIgnoringCase(c, name); });
    return static_cast<std::size_t>(known - kColumnNames.begin());
}

std::optional<Layout> ReadHeader(const CsvRow& row, const CommandLine& line, Problems& problems) {
    Layout layout;
    layout.fields = row.fields.size();
    bool ok = true;
    for (std::size_t i = 0; i < row.fields.size(); ++i) {
        const std::string_view name = HeaderCell(row.fields[i]);
        const std::size_t known = KnownColumn(name, line);
        if (known == kColumns) {
            problems.Add(
                row.line,
                "unknown column " + Shown(name) +
                    (line.subjects ? " (the columns are SNo, Name, Sub1 to Sub5 or the "
                                     "subjects --subjects names, and Total)"
                                   : " (the columns are SNo, Name, Sub1 to Sub5 and Total)"));
            ok = false;
            continue;
        }
        auto& position = layout.position[known];
        if (position) {
            problems.Add(row.line,
                         "column " + std::string(kColumnNames[known]) + " is there twice");
            ok = false;
        }
        position = i;
    }
    for (const std::size_t required : {kName, kSub1, kSub2, kSub3, kSub4, kSub5}) {
        if (!layout.position[required]) {
            problems.Add(row.line, "the header lacks " + std::string(kColumnNames[required]) +
                                       " (Name and Sub1 to Sub5 are needed)");
            ok = false;
        }
    }
    return ok ? std::optional<Layout>(layout) : std::nullopt;
}

// The name of a row, or nullopt with the problem said.
std::optional<std::string> ReadName(std::string_view field, std::size_t line, Problems& problems) {
    std::string_view name = TrimBlanks(field);
    // Export guards a name that a spreadsheet would take for a formula with a quote.
    if (name.size() >= 2 && name[0] == '\'' &&
        std::string_view("=+-@").find(name[1]) != std::string_view::npos) {
        name.remove_prefix(1);
    }
    std::string_view problem;
    if (name.empty()) {
        problem = "the name is empty";
    } else if (!IsValidUtf8(name)) {
        problem = "the name is not valid UTF-8";
    } else if (console::TerminalSafe(name) != name) {
        problem = "the name holds a control or format character";
    } else if (name.size() > kMaxNameLength) {
        problems.Add(line, "the name is " + std::to_string(name.size()) + " bytes long; at most " +
                               std::to_string(kMaxNameLength) + " fit");
        return std::nullopt;
    }
    if (!problem.empty()) {
        problems.Add(line, problem);
        return std::nullopt;
    }
    return std::string(name);
}

// A mark or total: a decimal integer from -32768 to 32767, blanks around it allowed.
std::optional<int16_t> ReadNumber(std::string_view field, std::string_view column, std::size_t line,
                                  Problems& problems) {
    const std::string_view text = TrimBlanks(field);
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        problems.Add(line, std::string(column) + " is not a whole number: " + Shown(text));
        return std::nullopt;
    }
    int32_t value = 0;
    for (const char digit : digits) {
        value = value * 10 + (digit - '0');
        if (value > 32768) break;  // out of range whatever follows
    }
    if (negative) value = -value;
    if (value < INT16_MIN || value > INT16_MAX) {
        problems.Add(line,
                     std::string(column) + " is out of range (-32768 to 32767): " + Shown(text));
        return std::nullopt;
    }
    return static_cast<int16_t>(value);
}

// One row as a record, or nullopt with its problems said.
std::optional<CStudent> ReadRow(const CsvRow& row, const Layout& layout, Problems& problems) {
    if (row.fields.size() != layout.fields) {
        problems.Add(row.line, "expected " + std::to_string(layout.fields) + " fields, found " +
                                   std::to_string(row.fields.size()));
        return std::nullopt;
    }
    const auto field = [&](std::size_t column) { return row.fields[*layout.position[column]]; };
    bool ok = true;
    CStudent student{};
    if (const std::optional<std::string> name = ReadName(field(kName), row.line, problems)) {
        std::copy(name->begin(), name->end(), student.name.begin());
    } else {
        ok = false;
    }
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        const std::optional<int16_t> mark =
            ReadNumber(field(kSub1 + m), kColumnNames[kSub1 + m], row.line, problems);
        if (mark) {
            student.marks[m] = *mark;
        } else {
            ok = false;
        }
    }
    student.total = WrappingTotal(student.marks);
    if (layout.position[kTotal]) {
        const std::optional<int16_t> total = ReadNumber(field(kTotal), "Total", row.line, problems);
        if (!total) {
            ok = false;
        } else if (ok && *total != student.total) {
            problems.Add(row.line, "Total is " + std::to_string(*total) +
                                       " but the marks add up to " + std::to_string(student.total));
            ok = false;
        }
    }
    return ok ? std::optional<CStudent>(student) : std::nullopt;
}

bool IsBlankRow(const CsvRow& row) {
    return row.fields.size() == 1 && TrimBlanks(row.fields[0]).empty();
}

// The rows of the file, checked. Line numbers of the records go to `lines`.
class RowReader {
  public:
    RowReader(const CommandLine& line, Problems& problems) : line_(line), problems_(problems) {}

    void Take(CsvStatus status, CsvDecoder& decoder) {
        switch (status) {
            case CsvStatus::kMore:
                return;
            case CsvStatus::kRow:
                Row(decoder.TakeRow());
                return;
            case CsvStatus::kTextAfterQuote:
                Broken(decoder.line(), "text after the closing quote of a field");
                return;
            case CsvStatus::kUnterminatedQuote:
                Broken(decoder.line(), "a quoted field is never closed");
                return;
        }
    }
    // The file has ended.
    void End() {
        if (!header_seen_)
            problems_.Add(1, "the file is empty; its first row must name the columns");
    }

    std::vector<CStudent> records;
    std::vector<std::size_t> lines;

  private:
    void Broken(std::size_t line, std::string_view what) {
        SayBlankRows();
        problems_.Add(line, what);
        header_seen_ = true;  // a broken first row is a broken header: rows cannot be read
    }
    void Row(const CsvRow& row) {
        if (!header_seen_) {
            header_seen_ = true;
            layout_ = ReadHeader(row, line_, problems_);
            return;
        }
        // Blank lines are fine at the end only; there they are what editors leave.
        if (IsBlankRow(row)) {
            blank_lines_.push_back(row.line);
            return;
        }
        SayBlankRows();
        if (!layout_) return;
        if (const std::optional<CStudent> student = ReadRow(row, *layout_, problems_)) {
            records.push_back(*student);
            lines.push_back(row.line);
        }
    }
    void SayBlankRows() {
        for (const std::size_t line : blank_lines_) problems_.Add(line, "an empty row");
        blank_lines_.clear();
    }

    const CommandLine& line_;
    Problems& problems_;
    bool header_seen_ = false;
    std::optional<Layout> layout_;          // nullopt until the header, or when it is wrong
    std::vector<std::size_t> blank_lines_;  // blank rows not yet followed by another row
};

// Every record has its name and marks in a record of the table as loaded.
bool AllInTable(const std::vector<CStudent>& records) {
    const auto in_table = [](const CStudent& record) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(theStudents.m_nMaxStudents); ++i) {
            const CStudent& kept = theStudents.m_studList[i];
            if (NameOf(kept) == NameOf(record) && kept.marks == record.marks) return true;
        }
        return false;
    };
    return std::all_of(records.begin(), records.end(), in_table);
}

std::string Plural(std::size_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

}  // namespace

int RunImport(const CommandLine& line) {
    std::string file;
    if (const Status read = ReadWholeFile(line.input, file); !read.ok()) {
        Complain(read.ToString());
        return kExitFailure;
    }
    std::string_view bytes = file;
    if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());

    const std::string source = (line.input == "-") ? "standard input" : line.input;
    Problems problems(source);
    RowReader reader(line, problems);
    CsvDecoder decoder;
    for (const char byte : bytes) reader.Take(decoder.Feed(byte), decoder);
    reader.Take(decoder.Finish(), decoder);
    reader.End();
    if (problems.Close()) return kExitFailure;

    if (LoadDataFile(DataUse::kChange) != Loaded::kAll) return kExitFailure;
    if (reader.records.empty()) {
        Complain("imported 0 records; the table now holds " +
                 std::to_string(theStudents.m_nMaxStudents));
        return 0;
    }
    const bool all_there = AllInTable(reader.records);
    const Status added = theStudents.AddRecords(reader.records);
    if (added.IsTableFull()) {
        const auto room = static_cast<std::size_t>(kMaxRecords - theStudents.m_nMaxStudents);
        Problems(source).Add(
            reader.lines[room],
            "the table is full from this row on: the data file holds " +
                Plural(static_cast<std::size_t>(theStudents.m_nMaxStudents), "record") + " of " +
                std::to_string(kMaxRecords) + ", so " + std::to_string(room) + " of the " +
                Plural(reader.records.size(), "row") + " fit");
        return kExitFailure;
    }
    if (!added.ok()) {
        Complain(NotMadeLine(theStudents.DataPath(), added));
        return kExitFailure;
    }
    Complain("imported " + Plural(reader.records.size(), "record") + "; the table now holds " +
             std::to_string(theStudents.m_nMaxStudents));
    // The records may truly repeat, so the import stands; but the likelier slip is a list
    // imported twice, and one command takes that back.
    if (all_there) {
        Complain("warning: " +
                 std::string(reader.records.size() == 1
                                 ? "the row matches a record"
                                 : "all " + std::to_string(reader.records.size()) +
                                       " rows match records") +
                 " already in the table (same name and marks); if the list was imported twice, "
                 "'scoredex undo' takes this import back");
    }
    // A save that stands but may not survive a crash is said too.
    return SayFailedSaves() ? kExitFailure : 0;
}

}  // namespace cli
