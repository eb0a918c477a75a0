// What the .xlsx and .ods readers share: the cells of one sheet within the bounds, numbers and
// columns as a sheet shows them, and the sheet chosen.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Csv.h"
#include "formats/Xml.h"

namespace formats {

// A number as a sheet shows it by default: a whole number without a fraction or an exponent,
// anything else as the file has it.
std::string ShownNumber(std::string_view text);

// The cells of one sheet, as its rows are read, within the bounds: the rows and columns in use
// (every row is as wide as the widest in the end), and the bytes of text they hold.
class SheetRows {
  public:
    // Puts `text` into `column` of the row being read, `repeat` times side by side; false
    // with the problem said when that passes a bound.
    bool Put(std::size_t column, std::size_t repeat, const std::string& text, std::string& problem);
    // Ends the row numbered `number`, repeated `repeat` times below itself.
    bool EndRow(std::size_t number, std::size_t repeat, std::vector<CsvRow>& rows,
                std::string& problem);

  private:
    bool AddBytes(std::size_t bytes, std::size_t times, std::string& problem);

    std::vector<std::string> row_;  // the row being read
    std::size_t rows_ = 0;          // rows kept so far
    std::size_t width_ = 0;         // of the widest of them
    std::size_t bytes_ = 0;         // of the text in their cells
};

// Appends `text` to `to` unless that makes it longer than a cell may be.
bool AppendCellText(std::string& to, std::string_view text, XmlHandler& handler);

// The sheet named `wanted`, or the first that is not `hidden`, as a spreadsheet shows them, as an
// index of `names`; nullopt with the problem said.
std::optional<std::size_t> ChooseSheet(const std::vector<std::string>& names,
                                       const std::vector<bool>& hidden,
                                       const std::optional<std::string>& wanted,
                                       std::string& problem);

}  // namespace formats
