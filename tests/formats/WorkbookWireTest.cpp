// What the program and its workbook helper say to each other, from tables: each message read
// back as it was made, and every message past a bound, cut short or with bytes left over refused.
#include "formats/WorkbookWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Workbook.h"
#include "store/Student.h"

namespace {

using formats::kMaxCellBytes;
using formats::kMaxCells;
using formats::kMaxColumns;
using formats::kMaxRowNumber;
using formats::kMaxSheets;

// One item of a message: its length, a colon and its bytes.
std::string Item(std::string_view bytes) {
    // The length counts bytes, so the bytes themselves may hold colons, digits or NULs without
    // ending the item: Item("a:b") is "3:a:b" and Item("") is just "0:".
    return std::to_string(bytes.size()) + ":" + std::string(bytes);
}
std::string Item(std::size_t number) {
    // A number travels as decimal text inside an ordinary item, so 12 becomes "2:12".
    return Item(std::to_string(number));
}

// A workbook's message: no problem or note, the format and the sheet given, `sheets` (each with
// its hidden flag, "0" or "1") and then `rows` as they are, each already a run of items.
std::string WorkbookMessage(const std::string& format, const std::vector<std::string>& sheets,
                            const std::vector<std::string>& rows) {
    // With no sheets or rows this makes the 16 bytes "0:0:1:01:S1:01:0". The sheet count is taken
    // from the list, so it agrees with the sheets that follow.
    std::string out = Item("") + Item("") + Item(format) + Item("S") + Item(sheets.size());
    for (const std::string& sheet : sheets) out += sheet;
    out += Item(rows.size());
    for (const std::string& row : rows) out += row;
    return out;
}
// A row's items: its line, its width and its fields.
std::string RowItems(std::size_t line, const std::vector<std::string>& fields) {
    std::string out = Item(line) + Item(fields.size());
    for (const std::string& field : fields) out += Item(field);
    return out;
}
std::vector<std::string> Sheets(std::size_t count) {
    // Every sheet has the same name and is not hidden; the case at kMaxSheets therefore also shows
    // that repeated names are accepted.
    return std::vector<std::string>(count, Item("x") + Item("0"));
}

TEST(WorkbookWire, AWorkbookIsReadBackAsItWasSent) {
    formats::Workbook book;
    // This text and the next would mislead a reader that looked for colons or leading digits
    // instead of counting bytes.
    book.problem = "a problem: with a colon";
    book.note = "12:a note that starts like a length";
    book.format = formats::WorkbookFormat::kOds;
    book.sheet = "Class 7B";
    // The names and the hidden flags pair up by index. An empty name must keep its place, or the
    // flags after it would shift.
    book.sheets = {"Notes", "Class 7B", ""};
    book.hidden = {true, false, false};
    // Line numbers jump from 3 to the last one allowed and the widths differ, so neither can be
    // inferred from a row's position. The second row also carries a cell at its full byte bound.
    book.rows = {{3, {"Name", "", "Sub1"}}, {kMaxRowNumber, {std::string(kMaxCellBytes, 'x')}}};
    const std::optional<formats::Workbook> back =
        formats::DecodeWorkbook(formats::EncodeWorkbook(book));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->problem, book.problem);
    EXPECT_EQ(back->note, book.note);
    EXPECT_EQ(back->format, book.format);
    EXPECT_EQ(back->sheet, book.sheet);
    EXPECT_EQ(back->sheets, book.sheets);
    EXPECT_EQ(back->hidden, book.hidden);
    // The loop below indexes the decoded rows by the original's size, so a differing count has to
    // stop the test here.
    ASSERT_EQ(back->rows.size(), book.rows.size());
    for (std::size_t i = 0; i < book.rows.size(); ++i) {
        EXPECT_EQ(back->rows[i].line, book.rows[i].line);
        EXPECT_EQ(back->rows[i].fields, book.rows[i].fields);
    }
    // The other format is sent too, since a decoder that gave kOds for everything would pass the
    // checks above.
    book.format = formats::WorkbookFormat::kXlsx;
    EXPECT_EQ(formats::DecodeWorkbook(formats::EncodeWorkbook(book))->format, book.format);
}

// A message put together by hand, because the cases need shapes that a workbook or request cannot
// be relied on to encode to. Both tables of this kind check only whether it is read, not what it
// holds.
struct MessageCase {
    const char* what;
    std::string message;
    bool read;  // taken as a workbook; refused otherwise
};

TEST(WorkbookWire, AWorkbookPastABoundOrMisshapenIsRefused) {
    const std::string row = RowItems(1, {"a"});
    // Its cells are empty, yet each one counts towards kMaxCells, so the total can be reached with
    // a small message.
    const std::string wide = RowItems(1, std::vector<std::string>(kMaxColumns, ""));
    // Rows of kMaxColumns cells, and a last row of `last` cells.
    const auto rows_of = [&](std::size_t last) {
        std::vector<std::string> rows(kMaxCells / kMaxColumns, wide);
        rows.push_back(RowItems(2, std::vector<std::string>(last, "")));
        return rows;
    };
    // The full rows hold kMaxCells less this remainder. With 1000 cells and 300 columns, say,
    // three full rows would leave 100 cells for the last.
    const std::size_t to_fill = kMaxCells % kMaxColumns;  // the last row's cells that fill them
    // Most bounds come as a pair, one message at the limit and one just past it, so that the limit
    // alone decides. The message cut to 20 of its 25 bytes ends inside the row's width item, after
    // "1" and before its colon. In the last length cases "99:" has nothing behind it, and "2:1"
    // has one byte where two are promised.
    const MessageCase cases[] = {
        {"the least message", WorkbookMessage("0", {}, {}), true},
        {"an .ods", WorkbookMessage("1", {}, {}), true},
        {"a format past the two", WorkbookMessage("2", {}, {}), false},
        {"a format that is no number", WorkbookMessage("x", {}, {}), false},
        {"a hidden flag of 1", WorkbookMessage("0", {Item("x") + Item("1")}, {}), true},
        {"a hidden flag past 1", WorkbookMessage("0", {Item("x") + Item("2")}, {}), false},
        {"as many sheets as are read", WorkbookMessage("0", Sheets(kMaxSheets), {}), true},
        {"a sheet more", WorkbookMessage("0", Sheets(kMaxSheets + 1), {}), false},
        {"the last row", WorkbookMessage("0", {}, {RowItems(kMaxRowNumber, {"a"})}), true},
        {"a row past it", WorkbookMessage("0", {}, {RowItems(kMaxRowNumber + 1, {"a"})}), false},
        {"a row as wide as a sheet", WorkbookMessage("0", {}, {wide}), true},
        {"a row wider",
         WorkbookMessage("0", {}, {RowItems(1, std::vector<std::string>(kMaxColumns + 1, ""))}),
         false},
        {"rows that span all the cells a sheet may", WorkbookMessage("0", {}, rows_of(to_fill)),
         true},
        {"and a cell more", WorkbookMessage("0", {}, rows_of(to_fill + 1)), false},
        {"a cell's text at its bound",
         WorkbookMessage("0", {}, {RowItems(1, {std::string(kMaxCellBytes, 'x')})}), true},
        {"a byte longer",
         WorkbookMessage("0", {}, {RowItems(1, {std::string(kMaxCellBytes + 1, 'x')})}), false},
        {"bytes left over", WorkbookMessage("0", {}, {row}) + "0:", false},
        {"cut short", WorkbookMessage("0", {}, {row}).substr(0, 20), false},
        {"an item longer than what is left", Item("") + "99:", false},
        {"an item a byte longer than what is left", Item("") + Item("") + "2:1", false},
        {"an item's length that is no number", "x:", false},
        {"an item without a colon", "0", false},
        {"nothing", "", false},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(formats::DecodeWorkbook(c.message).has_value(), c.read);
    }
    // The last row counts even if the remainder is 0 and it has no cells, hence the one added to
    // the full rows.
    EXPECT_EQ(formats::DecodeWorkbook(WorkbookMessage("0", {}, rows_of(to_fill)))->rows.size(),
              kMaxCells / kMaxColumns + 1);
}

CStudent Student(std::string_view name, int16_t mark) {
    CStudent student{};
    // Only the name's bytes are copied; the zeroed record supplies what follows them. The copy
    // checks no bound, so a name must fit the field.
    std::copy(name.begin(), name.end(), student.name.begin());
    student.marks = {mark, mark, mark, mark, mark};
    // The product is an int, and the cast keeps its value only for marks from -6553 to 6553.
    student.total = static_cast<int16_t>(5 * mark);
    return student;
}

TEST(WorkbookWire, AWriteRequestIsReadBackOrRefused) {
    // The negative mark, with its total of -10, checks that signs survive the trip.
    const std::vector<CStudent> records = {Student("Ann", 1), Student("Ben", -2)};
    // One subject is empty and has to come back as an empty name in its own place.
    const formats::ExportSubjects subjects =
        std::array<std::string, kSubjectCount>{"Maths", "", "Art", "B", "C"};
    const std::optional<formats::WriteRequest> back = formats::DecodeWriteRequest(
        formats::EncodeWriteRequest(records, subjects, "Class 7B", 1797897600));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->sheet, "Class 7B");
    EXPECT_EQ(back->created, 1797897600);
    EXPECT_EQ(back->subjects, subjects);
    ASSERT_EQ(back->records.size(), 2U);
    // The records are compared in their encoded form.
    EXPECT_EQ(EncodeRecord(back->records[1]), EncodeRecord(records[1]));
    EXPECT_EQ(formats::DecodeWriteRequest(formats::EncodeWriteRequest({}, {}, "S", -5))->created, 0)
        << "a time before 1970 goes as 1970";

    // A record's length is what these cases vary; its filler bytes are accepted as they are.
    const std::string record = Item(std::string(kRecordSize, 'r'));
    const auto request = [&](std::string_view created, std::string_view given, std::size_t count) {
        std::string out = Item("S") + Item(created) + Item(given);
        // Names follow any flag but "0", so the request with flag "2" is otherwise whole and is
        // refused for the flag itself.
        if (given != "0") {
            for (std::size_t m = 0; m < kSubjectCount; ++m) out += Item("A");
        }
        out += Item(count);
        for (std::size_t i = 0; i < count; ++i) out += record;
        return out;
    };
    // The request cut to 12 bytes ends exactly after its first subject, "1:S1:01:11:A", so every
    // item present is whole and the refusal must come from those that are absent.
    const MessageCase cases[] = {
        {"the latest time", request("99999999999", "0", 0), true},
        {"a second later", request("100000000000", "0", 0), false},
        {"the subjects named", request("0", "1", 0), true},
        {"a flag for them past 1", request("0", "2", 0), false},
        {"a thousand records", request("0", "0", 1000), true},
        {"a record more", request("0", "0", 1001), false},
        {"a record a byte short",
         Item("S") + Item("0") + Item("0") + Item(1) + Item(std::string(kRecordSize - 1, 'r')),
         false},
        {"a record a byte long",
         Item("S") + Item("0") + Item("0") + Item(1) + Item(std::string(kRecordSize + 1, 'r')),
         false},
        {"a count that is no number", Item("S") + Item("0") + Item("0") + Item("x"), false},
        {"bytes left over", request("0", "0", 1) + "0:", false},
        {"cut short", request("0", "1", 0).substr(0, 12), false},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(formats::DecodeWriteRequest(c.message).has_value(), c.read);
    }
}

TEST(WorkbookWire, AWriteReplyIsReadBackOrRefused) {
    // A workbook's bytes with a NUL and what looks like an item in them.
    const std::string workbook = std::string("PK\x03\x04\0", 5) + ":1:";
    // The workbook is 8 bytes: five taken by explicit length, which keeps the NUL, and then ":1:".
    const std::optional<formats::WriteReply> back =
        formats::DecodeWriteReply(formats::EncodeWriteReply({"", workbook}));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->problem, "");
    EXPECT_EQ(back->workbook, workbook);
    // A reply is exactly two items: a third is refused even when empty, and so is a reply with
    // only the first.
    EXPECT_FALSE(formats::DecodeWriteReply(Item("") + Item("w") + "0:").has_value());
    EXPECT_FALSE(formats::DecodeWriteReply(Item("")).has_value());
}

}  // namespace
