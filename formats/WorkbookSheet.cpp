// The cells of one sheet, and what else the .xlsx and .ods readers share.
#include "formats/WorkbookSheet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/Workbook.h"
#include "formats/WorkbookWords.h"

namespace formats {

namespace {

constexpr std::size_t kMaxShownSheets = 10;  // of the names a missing sheet's message lists

}  // namespace

// The whole text has to parse as one finite number, or it comes back unchanged. "3.0" gives "3"
// and "1e3" gives "1000", while "2.5", "12 kg" and an empty text stay as they are.
std::string ShownNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The bound also keeps the cast below well inside the range of long long, where a larger
    // double would be undefined.
    constexpr double kExactWhole = 1e15;  // whole numbers below this print exactly
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        value != std::floor(value) || std::fabs(value) >= kExactWhole) {
        return std::string(text);
    }
    return std::to_string(static_cast<long long>(value));
}

bool SheetRows::Put(std::size_t column, std::size_t repeat, const std::string& text,
                    std::string& problem) {
    // The repeat is compared with the room left, not added to the column, because that sum could
    // wrap for a huge repeat. The first test has to come first: it keeps the subtraction from
    // going below zero.
    if (column >= kMaxColumns || repeat > kMaxColumns - column) {
        problem = "column " + ColumnName(std::min(column, kMaxColumns)) +
                  " or beyond holds something; at most " + std::to_string(kMaxColumns) +
                  " columns are read";
        return false;
    }
    if (!AddBytes(text.size(), repeat, problem)) return false;
    // The row only grows here. Columns skipped on the way become empty fields, so a first Put into
    // column 3 leaves 0 to 2 empty.
    if (row_.size() < column + repeat) row_.resize(column + repeat);
    std::fill_n(row_.begin() + static_cast<std::ptrdiff_t>(column), repeat, text);
    return true;
}
bool SheetRows::EndRow(std::size_t number, std::size_t repeat, std::vector<CsvRow>& rows,
                       std::string& problem) {
    // Taking the fields out leaves row_ empty for the next row, on the failing paths too. A row
    // with nothing put into it is not kept, however often it repeats; later rows still carry their
    // own numbers.
    std::vector<std::string> fields = std::exchange(row_, {});
    if (fields.empty()) return true;
    if (number > kMaxRowNumber || repeat > kMaxRowNumber - number + 1) {
        problem = "a row beyond row " + std::to_string(kMaxRowNumber) + " holds something";
        return false;
    }
    width_ = std::max(width_, fields.size());
    // Rows are counted at the widest width so far: three rows of 2 columns and then one of 10 span
    // 4 * 10 = 40 cells, not 16. Dividing avoids an overflowing product, width_ is at least 1
    // here, and the first test keeps the subtraction from wrapping.
    if (repeat > kMaxCells / width_ || rows_ > kMaxCells / width_ - repeat) {
        problem =
            "the rows and columns in use span more than " + std::to_string(kMaxCells) + " cells";
        return false;
    }
    std::size_t bytes = 0;
    for (const std::string& field : fields) bytes += field.size();
    // The row's own text was counted as it was put; each copy of it counts again.
    if (!AddBytes(bytes, repeat - 1, problem)) return false;
    for (std::size_t k = 0; k < repeat; ++k) rows.push_back({number + k, fields});
    rows_ += repeat;
    return true;
}

bool SheetRows::AddBytes(std::size_t bytes, std::size_t times, std::string& problem) {
    // The division keeps bytes * times from overflowing, and empty text is let through first so
    // that nothing divides by zero.
    if (bytes > 0 && times > (kMaxSheetBytes - bytes_) / bytes) {
        problem = "its cells hold more than " + MiB(kMaxSheetBytes) + " of text";
        return false;
    }
    bytes_ += bytes * times;
    return true;
}

bool AppendCellText(std::string& to, std::string_view text, XmlHandler& handler) {
    if (text.size() > kMaxCellBytes - std::min(to.size(), kMaxCellBytes)) {
        handler.Fail("a text longer than " + std::to_string(kMaxCellBytes) + " bytes");
        return false;
    }
    to.append(text);
    return true;
}

std::optional<std::size_t> ChooseSheet(const std::vector<std::string>& names,
                                       const std::vector<bool>& hidden,
                                       const std::optional<std::string>& wanted,
                                       std::string& problem) {
    if (names.empty()) {
        problem = "the workbook has no sheet";
        return std::nullopt;
    }
    if (!wanted) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i >= hidden.size() || !hidden[i]) return i;
        }
        problem = "every sheet of the workbook is hidden; --sheet=NAME reads one, as " +
                  Quoted(names.front());
        return std::nullopt;
    }
    // A name asked for is matched exactly and found even when its sheet is hidden; of equal names
    // the first wins.
    const auto found = std::find(names.begin(), names.end(), *wanted);
    if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
    problem = "there is no sheet " + Quoted(*wanted) + "; the sheets are";
    for (std::size_t i = 0; i < names.size() && i < kMaxShownSheets; ++i)
        problem += (i > 0 ? ", " : " ") + Quoted(names[i]);
    if (names.size() > kMaxShownSheets)
        problem += " and " + std::to_string(names.size() - kMaxShownSheets) + " more sheets";
    return std::nullopt;
}

}  // namespace formats
