// What both workbook readers share, from tables: numbers as a sheet shows them, a sheet's cells
// held to their bounds at exactly those bounds, and the sheet chosen by name.
#include "formats/WorkbookSheet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/Csv.h"
#include "formats/Workbook.h"

namespace {

using formats::kMaxCellBytes;
using formats::kMaxColumns;
using formats::kMaxRowNumber;

TEST(WorkbookSheet, NumbersAreShownAsASheetShowsThem) {
    const std::pair<std::string, std::string> cases[] = {
        {"85", "85"},
        {"85.0", "85"},
        {"-0", "0"},
        {"1E+2", "100"},
        {"7.5", "7.5"},
        {"999999999999999", "999999999999999"},    // the largest whole number printed as one
        {"1000000000000000", "1000000000000000"},  // from here on, as the file has it
        {"-1e15", "-1e15"},
        {"1e300", "1e300"},
        {"inf", "inf"},
        {"nan", "nan"},
        {"12abc", "12abc"},
        {" 12", " 12"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(formats::ShownNumber(text), shown);
    }
}

TEST(WorkbookSheet, ColumnsAreNamedAsASheetNamesThem) {
    const std::pair<std::size_t, std::string> cases[] = {
        {0, "A"},    {25, "Z"},    {26, "AA"},    {51, "AZ"},           {52, "BA"},
        {701, "ZZ"}, {702, "AAA"}, {1023, "AMJ"}, {kMaxColumns, "AMK"},
    };
    for (const auto& [column, name] : cases) EXPECT_EQ(formats::ColumnName(column), name);
}

// One cell's text put into a row: where, how many times side by side, and how long.
struct PutStep {
    std::size_t column;
    std::size_t repeat;
    std::size_t bytes;
};
// A row put and then ended as row `number`, repeated `repeat` times.
struct RowStep {
    std::vector<PutStep> cells;
    std::size_t number;
    std::size_t repeat;
};

struct BoundCase {
    const char* what;
    std::vector<RowStep> rows;
    std::string problem;  // of the last step; "" when every step is taken
    std::size_t kept;     // rows kept in the end
};

TEST(WorkbookSheet, ASheetsCellsAreHeldToTheirBoundsExactly) {
    constexpr std::size_t kCell = kMaxCellBytes;  // 256 of these are all the text a sheet holds
    const std::string columns =
        "column AMK or beyond holds something; at most 1024 columns are read";
    const std::string text = "its cells hold more than 16 MiB of text";
    const std::string rows = "a row beyond row 16777216 holds something";
    const BoundCase cases[] = {
        {"the last column", {{{{kMaxColumns - 1, 1, 1}}, 1, 1}}, "", 1},
        {"one past the last column", {{{{kMaxColumns, 1, 1}}, 1, 1}}, columns, 0},
        {"far past it: named by the first column past", {{{{5000, 1, 1}}, 1, 1}}, columns, 0},
        {"repeated up to the last column", {{{{kMaxColumns - 4, 4, 1}}, 1, 1}}, "", 1},
        {"repeated one past it",
         {{{{kMaxColumns - 4, 5, 1}}, 1, 1}},
         "column AMG or beyond holds something; at most 1024 columns are read",
         0},
        {"one cell repeated to all the text a sheet holds", {{{{0, 256, kCell}}, 1, 1}}, "", 1},
        {"and a byte more", {{{{0, 256, kCell}, {256, 1, 1}}, 1, 1}}, text, 0},
        {"a row repeated to all the text a sheet holds", {{{{0, 1, kCell}}, 1, 256}}, "", 256},
        {"and once more", {{{{0, 1, kCell}}, 1, 257}}, text, 0},
        {"a one-byte cell after all the text a sheet holds",
         {{{{0, 256, kCell}}, 1, 1}, {{{0, 1, 1}}, 2, 1}},
         text,
         1},
        {"an empty cell after all of it", {{{{0, 256, kCell}}, 1, 1}, {{{0, 1, 0}}, 2, 1}}, "", 2},
        {"the last row", {{{{0, 1, 1}}, kMaxRowNumber, 1}}, "", 1},
        {"the last two rows", {{{{0, 1, 1}}, kMaxRowNumber - 1, 2}}, "", 2},
        {"repeated one past the last row", {{{{0, 1, 1}}, kMaxRowNumber, 2}}, rows, 0},
        {"one past the last row", {{{{0, 1, 1}}, kMaxRowNumber + 1, 1}}, rows, 0},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        formats::SheetRows sheet;
        std::vector<formats::CsvRow> kept;
        std::string problem;
        bool taken = true;
        for (const RowStep& row : c.rows) {
            for (const PutStep& put : row.cells) {
                taken = taken &&
                        sheet.Put(put.column, put.repeat, std::string(put.bytes, 'x'), problem);
            }
            taken = taken && sheet.EndRow(row.number, row.repeat, kept, problem);
        }
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(taken, c.problem.empty());
        EXPECT_EQ(kept.size(), c.kept);
    }
}

TEST(WorkbookSheet, AMissingSheetIsSaidWithTheFirstTenNames) {
    const auto names = [](std::size_t count) {
        std::vector<std::string> all;
        for (std::size_t i = 1; i <= count; ++i) all.push_back(std::to_string(i));
        return all;
    };
    const std::string ten =
        "there is no sheet 'x'; the sheets are '1', '2', '3', '4', '5', '6', "
        "'7', '8', '9', '10'";
    const std::pair<std::size_t, std::string> cases[] = {
        {1, "there is no sheet 'x'; the sheets are '1'"},
        {10, ten},
        {11, ten + " and 1 more sheets"},
        {25, ten + " and 15 more sheets"},
    };
    for (const auto& [count, said] : cases) {
        SCOPED_TRACE(count);
        std::string problem;
        EXPECT_EQ(formats::ChooseSheet(names(count), {}, std::string("x"), problem), std::nullopt);
        EXPECT_EQ(problem, said);
    }
}

}  // namespace
