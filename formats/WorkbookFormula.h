// The formulas of a sheet worked out where the program can: numbers, cells of the same sheet,
// + - * / and parentheses, and SUM and AVERAGE of cells and ranges of the same sheet. A program
// that writes a workbook without working its formulas out leaves no value, or a stale one, in
// the cell; the spreadsheets that do work them out store what they got. Plain code.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Csv.h"

namespace formats {

enum class FormulaDialect {
    kXlsx,  // SUM(B2:F2), A1 + $B$1: as an .xlsx cell's <f> holds it, without its '='
    kOds,   // of:=SUM([.B2:.F2]); [.A1]+[.$B$1]: as an .ods cell's table:formula has it
};

// A formula cell of the sheet: where it is, its formula, and the value the file stored.
struct FormulaCell {
    std::size_t line = 0;    // its row's number in the sheet, from 1
    std::size_t column = 0;  // from 0 for A
    std::string formula;
    std::optional<std::string> stored;  // as the sheet shows it; nullopt: the file has none
};

// What working the formulas out found.
struct Formulas {
    std::string problem;  // a formula with no stored value that cannot be worked out; or empty
    std::string note;     // said once: worked-out values that differ from the stored ones
};

// Works out each formula of `cells` on the sheet `rows` (its rows in order, as ReadWorkbook
// gives them before they are made one width) and puts the value it shows into its cell: the
// worked-out value where the formula can be worked out, else the stored one.
Formulas WorkOutFormulas(const std::vector<FormulaCell>& cells, FormulaDialect dialect,
                         std::vector<CsvRow>& rows);

// The value of `formula` with the cells `value_of` gives, or nullopt when it cannot be worked
// out. `value_of` says a cell's value: nullopt for text, NaN for an empty cell.
std::optional<double> EvaluateFormula(
    std::string_view formula, FormulaDialect dialect,
    const std::function<std::optional<double>(std::size_t line, std::size_t column)>& value_of);

}  // namespace formats
