// Formulas worked out, from tables: the cells they name, and each of their bounds at exactly
// that bound.
#include "formats/WorkbookFormula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formats/Csv.h"

namespace {

using formats::FormulaDialect;

std::string Times(std::string_view text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

// `count` arguments of SUM: whole columns of 100000 cells, the last of `last` cells.
std::string Ranges(std::size_t count, std::size_t last) {
    std::string out = "SUM(";
    for (std::size_t i = 0; i + 1 < count; ++i) out += "A1:A100000,";
    return out + "A1:A" + std::to_string(last) + ")";
}

struct FormulaCase {
    std::string formula;
    std::optional<double> value;  // nullopt: it cannot be worked out
};

TEST(WorkbookFormula, CellsAreNamedAsASheetNamesThemAndEachBoundHoldsExactly) {
    // Each cell's value is its column, from 1 for A, and its row a thousand times.
    const auto value_of = [](std::size_t line, std::size_t column) -> std::optional<double> {
        return static_cast<double>(column + 1 + 1000 * line);
    };
    // 4 Mi cells are looked at over a sheet's formulas: 41 columns of 100000 and 94304 more.
    constexpr std::size_t kLastOfAll = 94304;
    const FormulaCase cases[] = {
        {"Z1", 1026},
        {"AA1", 1027},
        {"AZ2", 2052},
        {"BA1", 1053},
        {"AMJ1", 2024},  // the last column read
        {"AMK1", std::nullopt},
        {Times("-", 30) + "1", 1},  // unary signs within one another, up to the bound
        {Times("-", 31) + "1", std::nullopt},
        {Times("(", 15) + "2" + Times(")", 15), 2},  // each parenthesis a sum and a sign
        {Times("(", 16) + "2" + Times(")", 16), std::nullopt},
        {Times("-", 29) + "SUM(A1:A1)", -1001},  // a call at the bound
        {Times("-", 30) + "SUM(A1:A1)", std::nullopt},
        {"SUM(A1:B50000)", 2 * 1000.0 * 50000 * 50001 / 2 + 3 * 50000},  // a range's bound
        {"SUM(A1:B50001)", std::nullopt},
        {"AVERAGE(A1:A100000)", 1 + 1000 * 50000.5},
        {"SUM(A1:A100001)", std::nullopt},
        {Ranges(42, kLastOfAll) + "-" + Ranges(1, 1), std::nullopt},
        {"0*" + Ranges(42, kLastOfAll), 0},  // all the cells looked at
        {"0*" + Ranges(42, kLastOfAll + 1), std::nullopt},
        {"0*" + Ranges(42, kLastOfAll - 1) + "+A1", 1001},
        {"0*" + Ranges(42, kLastOfAll) + "+A1", std::nullopt},
    };
    for (const FormulaCase& c : cases) {
        SCOPED_TRACE(c.formula.substr(0, 80));
        const std::optional<double> value =
            formats::EvaluateFormula(c.formula, FormulaDialect::kXlsx, value_of);
        EXPECT_EQ(value.has_value(), c.value.has_value());
        if (value && c.value) {
            EXPECT_DOUBLE_EQ(*value, *c.value);
        }
    }
}

// A chain of `count` formulas on row 1, each naming the cell on its right plus 1, the last 1.
std::vector<formats::FormulaCell> Chain(std::size_t count) {
    std::vector<formats::FormulaCell> cells;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string next = formats::ColumnName(i + 1) + "1";
        cells.push_back({1, i, i + 1 < count ? next + "+1" : "1", std::nullopt});
    }
    return cells;
}

TEST(WorkbookFormula, AChainOfFormulasIsWorkedOutUpToItsBound) {
    const std::pair<std::size_t, std::string> cases[] = {
        {1, ""},
        {32, ""},
        {33,
         "cell A1 holds the formula 'B1+1', which has no value saved and which this program "
         "cannot work out"},
    };
    for (const auto& [count, problem] : cases) {
        SCOPED_TRACE(count);
        std::vector<formats::CsvRow> rows;
        const formats::Formulas formulas =
            formats::WorkOutFormulas(Chain(count), FormulaDialect::kXlsx, rows);
        EXPECT_TRUE(formulas.problem.starts_with(problem)) << formulas.problem;
        if (!problem.empty()) continue;
        ASSERT_EQ(rows.size(), 1U);
        ASSERT_EQ(rows[0].fields.size(), count);
        EXPECT_EQ(rows[0].fields.front(), std::to_string(count)) << "each link adds 1";
        EXPECT_EQ(rows[0].fields.back(), "1");
    }
}

struct SheetCase {
    std::string formula;  // in A1
    std::string shown;
};

// A formula names the cells of its sheet: a row the sheet has, a row between two it has, a row
// or a column past all it has, text and empty cells.
TEST(WorkbookFormula, AFormulaTakesTheCellsItNamesOnItsSheet) {
    const SheetCase cases[] = {
        {"B3+1", "6"}, {"A3+1", "1"},  // empty
        {"A2+1", "1"}, {"B2+1", "1"},  // a row the sheet lacks, before one it has
        {"A9+1", "1"}, {"E3+1", "1"},  // past the last row, just past the row's last cell
        {"Z3+1", "1"}, {"SUM(A2:C3)", "12"}, {"AVERAGE(B3:C5)", "6"},
    };
    for (const SheetCase& c : cases) {
        SCOPED_TRACE(c.formula);
        std::vector<formats::CsvRow> rows = {{3, {"", "5", "7", "x"}}};
        const formats::Formulas formulas = formats::WorkOutFormulas(
            {{1, 0, c.formula, std::nullopt}}, FormulaDialect::kXlsx, rows);
        EXPECT_EQ(formulas.problem, "");
        ASSERT_EQ(rows.size(), 2U);
        EXPECT_EQ(rows[0].line, 1U);
        EXPECT_EQ(rows[0].fields, std::vector<std::string>{c.shown});
    }
}

TEST(WorkbookFormula, ValuesAreShownAsASheetShowsThem) {
    const std::pair<std::string, std::string> cases[] = {
        {"7/2*2", "7"},
        {"0-0", "0"},
        {"-0*1", "0"},
        {"1/4", "0.25"},
        {"2/3", "0.666666666666667"},
        {"999999999999999", "999999999999999"},
        {"-999999999999999", "-999999999999999"},
        {"1000000000000000", "1e+15"},
        {"123456789*1000000", "123456789000000"},
    };
    for (const auto& [formula, shown] : cases) {
        SCOPED_TRACE(formula);
        std::vector<formats::CsvRow> rows;
        const formats::Formulas formulas =
            formats::WorkOutFormulas({{1, 0, formula, std::nullopt}}, FormulaDialect::kXlsx, rows);
        EXPECT_EQ(formulas.problem, "");
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0].fields, std::vector<std::string>{shown});
    }
}

}  // namespace
