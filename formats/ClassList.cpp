// A class list read from its bytes: the encoding, the separator, the header, then the rows.
#include "formats/ClassList.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Decimal.h"
#include "console/CodePages.h"
#include "console/SafeText.h"
#include "console/Utf8.h"
#include "formats/Csv.h"
#include "store/Names.h"

namespace formats {

namespace {

constexpr std::size_t kShownValueColumns = 20;  // of a value quoted in a message
constexpr std::size_t kShownNameColumns = 30;   // of the student a row message names
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kSaveAsUtf8 =
    "save the sheet as \"CSV UTF-8\" (in LibreOffice: Text CSV, character set Unicode (UTF-8)) "
    "and import that";

// The columns import knows, in the order export writes them.
enum Column : std::size_t { kSNo, kName, kSub1, kSub2, kSub3, kSub4, kSub5, kTotal, kColumns };
constexpr std::array<std::string_view, kColumns> kColumnNames = {"SNo",  "Name", "Sub1", "Sub2",
                                                                 "Sub3", "Sub4", "Sub5", "Total"};

using Subjects = std::optional<SubjectNames>;

// Where each known column is in the file's rows.
struct Layout {
    std::array<std::optional<std::size_t>, kColumns> position;
    std::size_t fields;  // fields in every row
    // Without a Name column: a surname and a first name, joined into the name.
    std::optional<std::size_t> surname;
    std::optional<std::size_t> first_name;
};

// Text from the file, fit to be shown in a message on a terminal.
std::string ShownText(std::string_view value, std::size_t columns) {
    return console::CutToWidth(console::TerminalSafe(value), columns);
}
std::string Shown(std::string_view value) {
    return "'" + ShownText(value, kShownValueColumns) + "'";
}

void AddProblem(ClassList& list, std::size_t line, std::string student, std::string what) {
    if (++list.problem_count > kMaxProblems) return;
    list.problems.push_back({line, std::move(student), std::move(what)});
}

// The line that the byte at `offset` is on: LF, CR LF and CR each end one.
std::size_t LineOf(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++line;
    }
    return line;
}

// The file's text as UTF-8, or nullopt with the problem said. A file with no UTF-8 character
// of more than one byte is taken as Windows-1252, what spreadsheets on many systems save; one
// that mixes UTF-8 with bytes that are none is refused, since reading it either way spoils
// some of its names.
std::optional<std::string> TextOf(std::string_view bytes, ClassList& list) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        AddProblem(
            list, 0, {},
            "the file is UTF-16 (a spreadsheet's \"Unicode text\"); " + std::string(kSaveAsUtf8));
        return std::nullopt;
    }
    if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    std::optional<std::size_t> first_stray;
    bool multibyte = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const console::Utf8Char c = console::DecodeUtf8At(bytes, i);
        if (c.stray && !first_stray) first_stray = i;
        if (c.length > 1) multibyte = true;
        i += c.length;
    }
    if (!first_stray) return std::string(bytes);
    if (multibyte) {
        AddProblem(list, LineOf(bytes, *first_stray), {},
                   "a byte that is not UTF-8, in a file that holds UTF-8 elsewhere; " +
                       std::string(kSaveAsUtf8));
        return std::nullopt;
    }
    list.encoding = ClassListEncoding::kWindows1252;
    return console::Windows1252ToUtf8(bytes);
}

// The separator that the header line uses outside quotes: the most frequent of ',', ';' and
// tab, ',' when there is none.
char SeparatorOf(std::string_view text) {
    constexpr std::string_view kSeparators = ",;\t";
    std::array<std::size_t, kSeparators.size()> counts{};
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\r' || c == '\n') break;
        for (std::size_t s = 0; s < kSeparators.size(); ++s) {
            if (c == kSeparators[s]) ++counts[s];
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end());
    return *most == 0 ? ',' : kSeparators[static_cast<std::size_t>(most - counts.begin())];
}

std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += (i + 1 == items.size()) ? " and " : ", ";
        text += items[i];
    }
    return text;
}

bool HasVisibleCharacter(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const console::Utf8Char c = console::DecodeUtf8At(utf8, i);
        if (!c.stray && console::IsVisible(c.code)) return true;
        i += c.length;
    }
    return false;
}

// A header cell as export writes it: blanks around it, and in a CSV file one leading quote
// taken off.
std::string_view HeaderCell(std::string_view field, CellSource source) {
    std::string_view name = console::TrimUnicodeBlanks(field);
    if (source == CellSource::kCsv && name.starts_with('\'')) name.remove_prefix(1);
    return name;
}

// The known column `name` stands for, as an index of kColumnNames: with `subjects`, a subject's
// name stands for its mark column, and every heading of the name for Name. Headings match as
// HeadingKey has them: case, blanks around them and Unicode normalisation aside. kColumns for
// none.
std::size_t KnownColumn(std::string_view name, const Subjects& subjects) {
    const std::string key = HeadingKey(name);
    if (subjects) {
        for (std::size_t m = 0; m < kSubjectCount; ++m) {
            if (HeadingKey((*subjects)[m]) == key) return kSub1 + m;
        }
    }
    if (IsHeading(name, kNameHeadings)) return kName;
    const auto known = std::find_if(kColumnNames.begin(), kColumnNames.end(),
                                    [&](std::string_view c) { return HeadingKey(c) == key; });
    return static_cast<std::size_t>(known - kColumnNames.begin());
}

// A row that names the students' column: a heading of the name, or a surname and a first name.
bool NamesTheStudents(const CsvRow& row, CellSource source) {
    bool surname = false;
    bool first_name = false;
    for (const std::string& field : row.fields) {
        const std::string_view cell = HeaderCell(field, source);
        if (IsHeading(cell, kNameHeadings)) return true;
        surname = surname || IsHeading(cell, kSurnameHeadings);
        first_name = first_name || IsHeading(cell, kFirstNameHeadings);
    }
    return surname && first_name;
}

// The headings of `fields` of the row, each shown quoted.
std::vector<std::string> ShownHeadings(const CsvRow& row, CellSource source,
                                       const std::vector<std::size_t>& fields) {
    std::vector<std::string> shown;
    shown.reserve(fields.size());
    for (const std::size_t i : fields) shown.push_back(Shown(HeaderCell(row.fields[i], source)));
    return shown;
}

// The columns the file names, each known one by its index in kColumnNames.
std::optional<Layout> ReadHeader(const CsvRow& row, CellSource source, const Subjects& subjects,
                                 ClassList& list) {
    const auto header_cell = [&](std::size_t i) { return HeaderCell(row.fields[i], source); };
    Layout layout{{}, row.fields.size(), {}, {}};
    std::vector<std::string> reasons;
    std::vector<std::size_t> others;   // fields that name no known column
    std::vector<std::size_t> ignored;  // fields of columns that the class keeps no marks in
    bool names_subjects = false;       // one of the mark columns is named
    for (std::size_t i = 0; i < row.fields.size(); ++i) {
        const std::string_view cell = header_cell(i);
        const std::size_t column = KnownColumn(cell, subjects);
        if (column == kColumns) {
            if (!layout.surname && IsHeading(cell, kSurnameHeadings)) {
                layout.surname = i;
            } else if (!layout.first_name && IsHeading(cell, kFirstNameHeadings)) {
                layout.first_name = i;
            } else if (IsHeading(cell, kIgnoredHeadings)) {
                ignored.push_back(i);
            } else {
                others.push_back(i);
            }
            continue;
        }
        if (column >= kSub1 && column <= kSub5) names_subjects = true;
        auto& position = layout.position[column];
        if (position) {
            reasons.push_back("column " + std::string(kColumnNames[column]) + " is there twice");
        }
        position = i;
    }
    // A Name column is the name; a surname and a first name beside it are set aside.
    if (layout.position[kName] || !layout.surname || !layout.first_name) {
        for (std::optional<std::size_t>* part : {&layout.surname, &layout.first_name}) {
            if (*part) ignored.push_back(**part);
            part->reset();
        }
    }
    const bool has_name = layout.position[kName] || layout.surname;
    if (!has_name) reasons.emplace_back("there is no Name column");
    if (subjects) {
        // The class's subjects by their names; every other column is set aside.
        std::vector<std::string> missing;
        for (std::size_t m = 0; m < kSubjectCount; ++m) {
            if (!layout.position[kSub1 + m]) missing.push_back(Shown((*subjects)[m]));
        }
        if (!missing.empty()) {
            std::string reason = "the subject" + std::string(missing.size() == 1 ? " " : "s ") +
                                 Listed(missing) + (missing.size() == 1 ? " is" : " are") +
                                 " missing";
            if (!others.empty()) {
                reason += ", and the header has " + Listed(ShownHeadings(row, source, others)) +
                          " instead";
            }
            reasons.push_back(reason +
                              "; --subjects=A,B,C,D,E says which columns hold the class's "
                              "subjects, in the class's order");
        } else {
            ignored.insert(ignored.end(), others.begin(), others.end());
            others.clear();
        }
    } else if (!has_name && !names_subjects) {
        // Nothing says which columns are the subjects.
    } else if (names_subjects) {
        std::vector<std::string> missing;
        for (std::size_t column = kSub1; column <= kSub5; ++column) {
            if (!layout.position[column]) missing.emplace_back(kColumnNames[column]);
        }
        if (!missing.empty()) reasons.push_back(Listed(missing) + " missing");
        for (const std::size_t i : others)
            reasons.push_back("unknown column " + Shown(header_cell(i)));
    } else if (others.size() == kSubjectCount) {
        // Subjects by their own names ("Maths", "English" ...), taken in order.
        for (std::size_t m = 0; m < kSubjectCount; ++m) {
            layout.position[kSub1 + m] = others[m];
            // A blank heading (a two-row header's) is named by its column's letters.
            const std::string_view heading = header_cell(others[m]);
            list.subjects.push_back(heading.empty() ? "column " + ColumnName(others[m])
                                                    : ShownText(heading, kShownValueColumns));
            list.subject_names.emplace_back(header_cell(others[m]));
        }
    } else {
        reasons.push_back(std::to_string(others.size()) + " columns besides Name, SNo and Total" +
                          (ignored.empty() ? "" : " and the columns set aside") + ", not 5");
    }
    if (reasons.empty()) {
        std::sort(ignored.begin(), ignored.end());
        for (const std::size_t i : ignored) {
            // A column without a heading is set aside without a word.
            if (!header_cell(i).empty())
                list.ignored.push_back(ShownText(header_cell(i), kShownValueColumns));
        }
        return layout;
    }
    list.subjects.clear();
    list.subject_names.clear();

    std::string what;
    for (const std::string& reason : reasons) what += reason + "; ";
    if (row.fields.size() == 1 && source == CellSource::kCsv) {
        what += "the header is one column, " + Shown(row.fields[0]) +
                ": separate the columns with commas, semicolons or tabs (save the sheet as CSV)";
    } else {
        what += "the header has";
        for (std::size_t i = 0; i < row.fields.size(); ++i) {
            what += (i > 0 ? ", " : " ") + Shown(header_cell(i));
        }
        if (subjects) {
            std::vector<std::string> names;
            for (const std::string& name : *subjects) names.push_back(Shown(name));
            what += "; it needs Name and " + Listed(names) + " in any order";
        } else {
            what +=
                "; it needs Name and Sub1 to Sub5 in any order, or Name and exactly five other "
                "columns, taken as Sub1 to Sub5 in order";
        }
        what += " (SNo and Total may be there too)";
    }
    AddProblem(list, row.line, {}, std::move(what));
    return std::nullopt;
}

// The byte that `code` has in Windows-1252; nullopt when it has none.
std::optional<unsigned char> Windows1252Byte(char32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<unsigned char>(code);
    for (unsigned byte = 0x80; byte < 0xA0; ++byte) {
        const std::string utf8 =
            console::Windows1252ToUtf8(std::string(1, static_cast<char>(byte)));
        if (console::DecodeUtf8At(utf8, 0).code == code) return static_cast<unsigned char>(byte);
    }
    return std::nullopt;
}

// A name that a program once read as Windows-1252 though it was UTF-8 ("JosÃ©" for "José"):
// its characters, written back in Windows-1252, are UTF-8 of more than ASCII, which this gives.
// nullopt for a name that reads as it is.
std::optional<std::string> MisreadUtf8(std::string_view name) {
    std::string bytes;
    for (std::size_t i = 0; i < name.size();) {
        const console::Utf8Char c = console::DecodeUtf8At(name, i);
        const std::optional<unsigned char> byte = Windows1252Byte(c.code);
        if (c.stray || !byte) return std::nullopt;
        bytes += static_cast<char>(*byte);
        i += c.length;
    }
    bool beyond_ascii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const console::Utf8Char c = console::DecodeUtf8At(bytes, i);
        if (c.stray) return std::nullopt;
        if (c.length > 1) beyond_ascii = true;
        i += c.length;
    }
    if (!beyond_ascii) return std::nullopt;
    return bytes;
}

bool IsMisreadUtf8(std::string_view name) {
    return MisreadUtf8(name).has_value();
}

// The name of a row as the store keeps it, or nullopt with the problem said.
std::optional<std::string> ReadName(std::string_view field, CellSource source, std::size_t line,
                                    const std::string& student, ClassList& list) {
    std::string_view name = console::TrimUnicodeBlanks(field);
    // Export puts a quote before a name that starts with a quote or a blank, or that a
    // spreadsheet would take for a formula; one comes off again, and what it kept stays.
    if (source == CellSource::kCsv && name.starts_with('\'')) name.remove_prefix(1);
    std::string problem;
    std::optional<std::string> stored = StoredName(name, problem);
    if (!stored) AddProblem(list, line, student, std::move(problem));
    return stored;
}

// A mark or total, or nullopt with the problem said.
std::optional<int16_t> ReadNumber(std::string_view field, std::string_view column, std::size_t line,
                                  const std::string& student, ClassList& list) {
    std::string problem;
    const std::optional<int16_t> number = ReadMark(field, column, problem);
    if (!number) AddProblem(list, line, student, std::move(problem));
    return number;
}

// One row as a record, its problems said.
void ReadRow(const CsvRow& row, CellSource source, const Layout& layout, const ListRules& rules,
             ClassList& list) {
    // The name as one cell, or a first name and a surname joined with a blank between.
    const auto cell = [&](std::optional<std::size_t> at) {
        return *at < row.fields.size() ? console::TrimUnicodeBlanks(row.fields[*at])
                                       : std::string_view();
    };
    std::string name_text;
    if (layout.position[kName]) {
        name_text = cell(layout.position[kName]);
    } else {
        name_text = cell(layout.first_name);
        const std::string_view surname = cell(layout.surname);
        if (!name_text.empty() && !surname.empty()) name_text += ' ';
        name_text += surname;
    }
    const std::string student = ShownText(name_text, kShownNameColumns);
    if (row.fields.size() != layout.fields) {
        AddProblem(list, row.line, student,
                   "expected " + std::to_string(layout.fields) + " fields, found " +
                       std::to_string(row.fields.size()));
        return;
    }
    const std::size_t problems_before = list.problem_count;
    const auto field = [&](std::size_t column) { return row.fields[*layout.position[column]]; };
    CStudent student_record{};
    if (const std::optional<std::string> name =
            ReadName(name_text, source, row.line, student, list)) {
        std::copy(name->begin(), name->end(), student_record.name.begin());
    }
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        // A class without subjects of its own takes the ones the header names in order.
        const std::string subject =
            ShownText(rules.subjects || list.subject_names.empty() ? SubjectName(rules.subjects, m)
                                                                   : list.subject_names[m],
                      kShownValueColumns);
        if (console::TrimUnicodeBlanks(field(kSub1 + m)).empty()) {
            AddProblem(list, row.line, student, subject + " is empty; type the mark, or 0");
            continue;
        }
        const std::optional<int16_t> mark =
            ReadNumber(field(kSub1 + m), subject, row.line, student, list);
        if (mark && !rules.range.Holds(*mark)) {
            AddProblem(list, row.line, student, OutOfRange(subject, *mark, rules.range));
        }
        student_record.marks[m] = mark.value_or(0);
    }
    student_record.total = WrappingTotal(student_record.marks);
    // An empty total is no total to check.
    if (layout.position[kTotal] && !console::TrimUnicodeBlanks(field(kTotal)).empty()) {
        const std::optional<int16_t> total =
            ReadNumber(field(kTotal), "Total", row.line, student, list);
        // A total is compared only with marks that were all read.
        if (total && list.problem_count == problems_before && *total != student_record.total) {
            AddProblem(list, row.line, student,
                       "Total is " + std::to_string(*total) + " but the marks add up to " +
                           std::to_string(student_record.total));
        }
    }
    // A row with problems goes with all the others at the end: import is all or nothing.
    list.records.push_back(student_record);
    list.lines.push_back(row.line);
}

// A row a sheet writes for a blank row (",,,,"), or a blank line.
bool IsEmptyRow(const CsvRow& row) {
    return std::all_of(row.fields.begin(), row.fields.end(), [](const std::string& field) {
        return console::TrimUnicodeBlanks(field).empty();
    });
}

// Of the rows that are not empty, the first this many are looked through for the header.
constexpr std::size_t kHeaderSearchRows = 10;

// A row above the header as a message quotes it: its cells that are not empty, between commas.
std::string RowText(const CsvRow& row) {
    std::string text;
    for (const std::string& field : row.fields) {
        const std::string_view cell = console::TrimUnicodeBlanks(field);
        if (cell.empty()) continue;
        if (!text.empty()) text += ", ";
        text += cell;
    }
    return "'" + ShownText(text, kShownNameColumns * 2) + "'";
}

// The rows of the file, checked, in order.
class RowReader {
  public:
    RowReader(CellSource source, const ListRules& rules, ClassList& list)
        : source_(source), rules_(rules), list_(list) {}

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
        if (!header_seen_ && !above_.empty()) {
            header_seen_ = true;
            layout_ = ReadHeader(above_.front(), source_, rules_.columns, list_);
        }
        if (header_seen_) return;
        AddProblem(list_, 1, {},
                   std::string(source_ == CellSource::kCsv ? "the file" : "the sheet") +
                       " is empty; its first row must name the columns");
    }
    void Row(const CsvRow& row) {
        if (IsEmptyRow(row)) return;
        if (!header_seen_) {
            // The header is the first of the first rows that names the students; the rows
            // above it (a title, a term) are skipped. Without one, the first row is read as
            // the header, to say what it lacks.
            if (!NamesTheStudents(row, source_) && above_.size() + 1 < kHeaderSearchRows) {
                above_.push_back(row);
                return;
            }
            const bool names = NamesTheStudents(row, source_);
            header_seen_ = true;
            if (!names && !above_.empty()) {
                layout_ = ReadHeader(above_.front(), source_, rules_.columns, list_);
                return;
            }
            for (const CsvRow& skipped : above_) list_.skipped.push_back(RowText(skipped));
            above_.clear();
            layout_ = ReadHeader(row, source_, rules_.columns, list_);
            return;
        }
        if (layout_) ReadRow(row, source_, *layout_, rules_, list_);
    }

  private:
    void Broken(std::size_t line, std::string what) {
        AddProblem(list_, line, {}, std::move(what));
        header_seen_ = true;  // a broken first row is a broken header: rows cannot be read
    }
    CellSource source_;
    const ListRules& rules_;
    ClassList& list_;
    bool header_seen_ = false;
    std::vector<CsvRow> above_;     // the rows before the header, while it is looked for
    std::optional<Layout> layout_;  // nullopt until the header, or when it is wrong
};

// A name with '?' where a letter stood ("?ukasz", "Nguy?n", "???"), as a spreadsheet writes the
// letters that the character set of its CSV lacks: a '?' beside a letter or another '?', or a
// word of its own.
bool HasLostLetter(std::string_view name) {
    const auto letter_like = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '?' || byte >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    for (std::size_t at = name.find('?'); at != std::string_view::npos;
         at = name.find('?', at + 1)) {
        const char before = at > 0 ? name[at - 1] : ' ';
        const char after = at + 1 < name.size() ? name[at + 1] : ' ';
        if (letter_like(before) || letter_like(after) || (before == ' ' && after == ' ')) {
            return true;
        }
    }
    return false;
}

// Import is all or nothing: a list with a problem gives no records.
void DropRecordsOnProblems(ClassList& list) {
    if (list.problem_count == 0) return;
    list.records.clear();
    list.lines.clear();
}

// Text as the list shows it. A spreadsheet runs a cell that starts with = + - or @ as a
// formula; a leading quote makes it text. Import takes one leading quote off and the blanks
// around a cell, so text that starts with a quote or a blank gets a quote too, and reads back
// as it was.
std::string ExportedText(std::string_view text) {
    std::string name = console::TerminalSafe(text);
    if (name.empty()) return name;
    const bool guarded = std::string_view("'=+-@").find(name.front()) != std::string::npos ||
                         console::IsUnicodeBlank(console::DecodeUtf8At(name, 0).code);
    if (guarded) name.insert(name.begin(), '\'');
    return name;
}

}  // namespace

ClassList ParseClassList(std::string_view bytes, const ListRules& rules) {
    ClassList list;
    const std::optional<std::string> text = TextOf(bytes, list);
    if (!text) return list;
    list.separator = SeparatorOf(*text);
    RowReader reader(CellSource::kCsv, rules, list);
    CsvDecoder decoder(list.separator);
    for (const char byte : *text) reader.Take(decoder.Feed(byte), decoder);
    reader.Take(decoder.Finish(), decoder);
    reader.End();
    DropRecordsOnProblems(list);
    return list;
}

ClassList ReadClassListRows(std::span<const CsvRow> rows, CellSource source,
                            const ListRules& rules) {
    ClassList list;
    RowReader reader(source, rules, list);
    for (const CsvRow& row : rows) reader.Row(row);
    reader.End();
    DropRecordsOnProblems(list);
    return list;
}

std::optional<std::string> StoredName(std::string_view name, std::string& problem) {
    if (name.empty()) {
        problem = "the name is empty";
    } else if (console::TerminalSafe(name) != name) {
        // UTF-8 read once as Windows-1252 turns a letter such as "í" into "Ã" and a soft hyphen.
        const std::optional<std::string> misread = MisreadUtf8(name);
        problem = misread && console::TerminalSafe(*misread) == *misread
                      ? "the name looks spoilt by a wrong character set: it would read '" +
                            ShownText(*misread, kShownNameColumns) + "'; " +
                            std::string(kSaveAsUtf8) + ", or import the .xlsx or .ods file itself"
                      : "the name holds a control or format character";
    } else if (!HasVisibleCharacter(name)) {
        problem = "the name shows nothing visible";
    } else if (name.size() > kMaxNameLength) {
        // A legacy name in code page 437 grows in UTF-8. Stored in code page 437 again, it
        // fits and reads back the same, as long as its bytes are not UTF-8 of something else.
        std::optional<std::string> legacy = console::ToCodePage437(name);
        if (legacy && legacy->size() <= kMaxNameLength && console::TerminalSafe(*legacy) == name)
            return legacy;
        problem = "the name is " + std::to_string(name.size()) + " bytes long; at most " +
                  std::to_string(kMaxNameLength) + " fit";
    } else {
        return std::string(name);
    }
    return std::nullopt;
}

std::string OutOfRange(std::string_view subject, int16_t mark, const MarkRange& range) {
    return std::string(subject) + " is " + std::to_string(mark) +
           ", outside the class's range of marks " + RangeText(range) +
           " ('scoredex settings --range=LOW-HIGH' sets another)";
}

std::optional<int16_t> ReadMark(std::string_view text, std::string_view subject,
                                std::string& problem) {
    const std::string_view number_text = console::TrimUnicodeBlanks(text);
    const Decimal number = ParseDecimal(number_text, INT16_MIN, INT16_MAX);
    if (number.form == DecimalForm::kNotANumber) {
        problem = std::string(subject) + " is not a whole number: " + Shown(number_text);
        return std::nullopt;
    }
    if (number.form == DecimalForm::kOutOfRange) {
        problem =
            std::string(subject) + " is out of range (-32768 to 32767): " + Shown(number_text);
        return std::nullopt;
    }
    return static_cast<int16_t>(number.value);
}

bool NamesTheStudents(std::span<const CsvRow> rows, CellSource source) {
    std::size_t looked = 0;
    for (const CsvRow& row : rows) {
        if (IsEmptyRow(row)) continue;
        if (NamesTheStudents(row, source)) return true;
        if (++looked == kHeaderSearchRows) return false;
    }
    return false;
}

std::string LostLettersWarning(const ClassList& list) {
    constexpr std::size_t kNamed = 5;  // students named; the rest are counted
    std::vector<std::string> named;
    std::size_t count = 0;
    bool lost = false;
    bool misread = false;
    for (const CStudent& record : list.records) {
        const std::string_view name = NameOf(record);
        const bool has_lost = HasLostLetter(name);
        const bool is_misread = IsMisreadUtf8(name);
        if (!has_lost && !is_misread) continue;
        lost = lost || has_lost;
        misread = misread || is_misread;
        if (++count <= kNamed) named.push_back(ShownText(name, kShownNameColumns));
    }
    if (count == 0) return {};
    std::string warning = count == 1 ? "1 name holds " : std::to_string(count) + " names hold ";
    if (lost) warning += "'?' where a letter stood";
    if (lost && misread) warning += ", or ";
    if (misread) warning += "UTF-8 that was read as Windows-1252 (\xC3\x83\xC2\xA9 for \xC3\xA9)";
    warning += ": ";
    for (std::size_t i = 0; i < named.size(); ++i) warning += (i > 0 ? ", " : "") + named[i];
    if (const std::size_t more = count - named.size(); more > 0) {
        warning += " and " + std::to_string(more) + (more == 1 ? " more name" : " more names");
    }
    warning +=
        "; a program spoilt them before this file was saved: to keep the letters, save the "
        "sheet as "
        "\"CSV UTF-8\" (in LibreOffice: Text CSV, character set Unicode (UTF-8)), or import the "
        ".xlsx or .ods file itself; 'scoredex undo' takes this import back";
    return warning;
}

std::string ExportedCsv(std::span<const CStudent> records,
                        const std::optional<std::array<std::string, kSubjectCount>>& subjects) {
    std::string csv;
    std::array<std::string, 8> header = {"SNo",  "Name", "Sub1", "Sub2",
                                         "Sub3", "Sub4", "Sub5", "Total"};
    // The subjects' names, as given, for the mark columns: import --subjects reads them back.
    if (subjects) {
        for (std::size_t m = 0; m < kSubjectCount; ++m)
            header[2 + m] = ExportedText((*subjects)[m]);
    }
    AppendCsvRow(csv, header);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CStudent& student = records[i];
        std::array<std::string, 8> row;
        row[0] = std::to_string(i + 1);
        row[1] = ExportedText(NameOf(student));
        for (std::size_t m = 0; m < kSubjectCount; ++m)
            row[2 + m] = std::to_string(student.marks[m]);
        row[7] = std::to_string(student.total);
        AppendCsvRow(csv, row);
    }
    return csv;
}

}  // namespace formats
