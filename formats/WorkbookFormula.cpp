/*
 * Works out the arithmetic, SUM and AVERAGE formulas of one sheet and puts the results over the
 * values the file stored. Each formula loses its prefix and goes to a Parser of its own, which
 * computes while it reads and builds no tree. For a cell's value the parser asks a callback; if
 * that cell holds a formula too, the callback works it out first, so evaluation recurses from
 * formula to formula. Three answers travel this way: a number, NaN for an empty cell, and nullopt
 * for text or for what cannot be worked out. Bounds on nesting, chain length and cells looked at
 * limit the stack and the time used.
 */
#include "formats/WorkbookFormula.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>

#include "formats/Workbook.h"
#include "formats/WorkbookSheet.h"
#include "formats/WorkbookWords.h"

namespace formats {

namespace {

using ValueOf = std::function<std::optional<double>(std::size_t line, std::size_t column)>;

// NaN can stand for "empty" because NumberIn and Parser::Whole let only finite numbers through, so
// no real value is mistaken for it.
constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();
// Counted in depth_ steps, not in brackets: one pair of parentheses costs two, one in Sum and one
// in Unary. A number inside 15 pairs is read at depth 32; a 16th pair is refused.
constexpr std::size_t kMaxNesting = 32;  // parentheses and calls within one another
constexpr std::size_t kMaxChain = 32;    // formulas whose cells name formulas, in a chain
constexpr std::size_t kMaxRangeCells = kMaxCells;
constexpr std::size_t kMaxCellsLooked = std::size_t{4} << 20;  // over all formulas of a sheet

// A number as a sheet shows it, with the 15 digits a double holds: a whole number below 1e15 in
// full and without a fraction, and zero without its sign.
std::string ShownValue(double value) {
    if (value == 0) return "0";
    // Room enough: a sign, 15 digits, a point and an exponent such as e-308 come to 22 characters.
    std::array<char, 32> text{};
    (void)std::snprintf(text.data(), text.size(), "%.15g", value);
    return text.data();
}

// The whole text must be one number: "12abc", " 5" and the empty text give nullopt and so count as
// text. from_chars ignores the locale, so the decimal mark is a point everywhere. It also reads
// "inf" and "nan", which the isfinite check turns away.
std::optional<double> NumberIn(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The line counts from 1 and the column from 0, as in FormulaCell, so B3 is {3, 1}.
struct CellRef {
    std::size_t line = 0;
    std::size_t column = 0;
};

// One formula read by recursive descent: sum := product (+|- product)*, product := unary
// (*|/ unary)*, unary := (+|-) unary | primary, primary := number | ( sum ) | NAME ( args ) |
// cell.
class Parser {
  public:
    // Keeps views and references only: the formula's text, the callback and the counter must
    // outlive the parser. The counter belongs to the caller so that several parsers can draw on
    // one allowance.
    Parser(std::string_view text, FormulaDialect dialect, const ValueOf& value_of,
           std::size_t& looked)
        : text_(text), dialect_(dialect), value_of_(value_of), looked_(looked) {}

    // Text left over after a full sum refuses the formula, so "A1 B1" or an unsupported operator
    // such as ^ does not pass as its first part. An overflow to infinity is refused too.
    std::optional<double> Whole() {
        std::optional<double> value = Sum();
        Blanks();
        if (!value || at_ != text_.size() || !std::isfinite(*value)) return std::nullopt;
        return value;
    }

  private:
    void Blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n')) ++at_;
    }
    // Skips blanks even when `c` does not follow, so a failed Take may still move at_, though
    // never past anything but blanks.
    bool Take(char c) {
        Blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    char Separator() const { return dialect_ == FormulaDialect::kOds ? ';' : ','; }

    std::optional<double> Sum() {
        ++depth_;  // its terms, one deeper, are held to kMaxNesting
        std::optional<double> value = Product();
        // Folding in a loop keeps the operators left to right: 10-4-3 is (10-4)-3 = 3. A term
        // without a value ends the loop and makes the whole sum nullopt.
        while (value) {
            if (Take('+')) {
                const std::optional<double> next = Product();
                value = next ? std::optional(*value + *next) : std::nullopt;
            } else if (Take('-')) {
                const std::optional<double> next = Product();
                value = next ? std::optional(*value - *next) : std::nullopt;
            } else {
                break;
            }
        }
        --depth_;
        return value;
    }
    std::optional<double> Product() {
        std::optional<double> value = Unary();
        while (value) {
            if (Take('*')) {
                const std::optional<double> next = Unary();
                value = next ? std::optional(*value * *next) : std::nullopt;
            } else if (Take('/')) {
                const std::optional<double> next = Unary();
                // Division by zero gives no value instead of infinity, so the formula counts as
                // one that cannot be worked out.
                value = next && *next != 0 ? std::optional(*value / *next) : std::nullopt;
            } else {
                break;
            }
        }
        return value;
    }
    std::optional<double> Unary() {
        // This early return leaves depth_ raised, which does not matter: nullopt goes straight up
        // to Whole and nothing else is parsed after it.
        if (++depth_ > kMaxNesting) return std::nullopt;
        std::optional<double> value;
        if (Take('-')) {
            // Each sign is a level of recursion and counts towards the depth, so a long run of
            // minus signs stops at the bound too.
            value = Unary();
            if (value) value = -*value;
        } else if (Take('+')) {
            value = Unary();
        } else {
            value = Primary();
        }
        --depth_;
        return value;
    }
    std::optional<double> Primary() {
        Blanks();
        if (at_ >= text_.size()) return std::nullopt;
        const char c = text_[at_];
        if (c == '(') {
            ++at_;
            const std::optional<double> value = Sum();
            return Take(')') ? value : std::nullopt;
        }
        if ((c >= '0' && c <= '9') || c == '.') return Number();
        const std::size_t start = at_;
        // Tried before a function name, since both start with letters; Cell turns down a name that
        // runs into a parenthesis. The corners are compared, not the spelling, so A1:A1 still
        // counts as a single cell.
        if (std::optional<std::pair<CellRef, CellRef>> range = Range()) {
            if (range->first.line != range->second.line ||
                range->first.column != range->second.column) {
                return std::nullopt;  // a range is no value of its own
            }
            return CellNumber(range->first);
        }
        // Range may have read part of the text before it gave up, so the name is read from where
        // the operand began.
        at_ = start;
        return Call();
    }
    std::optional<double> Number() {
        std::size_t end = at_;
        // A sign belongs to the number only right after an E: "1E+5" is read whole, while "1+5"
        // stops at the 1. "1.2.3" is also taken whole, and NumberIn then refuses it.
        while (end < text_.size() && ((text_[end] >= '0' && text_[end] <= '9') ||
                                      text_[end] == '.' || text_[end] == 'E' || text_[end] == 'e' ||
                                      ((text_[end] == '+' || text_[end] == '-') && end > at_ &&
                                       (text_[end - 1] == 'E' || text_[end - 1] == 'e')))) {
            ++end;
        }
        const std::optional<double> value = NumberIn(text_.substr(at_, end - at_));
        at_ = end;
        return value;
    }
    // SUM(...) or AVERAGE(...): of cells and ranges their numbers, text and empty cells left
    // out; of other arguments their values.
    std::optional<double> Call() {
        std::size_t end = at_;
        while (end < text_.size() && ((text_[end] >= 'A' && text_[end] <= 'Z') ||
                                      (text_[end] >= 'a' && text_[end] <= 'z'))) {
            ++end;
        }
        std::string name(text_.substr(at_, end - at_));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char l) { return static_cast<char>(l >= 'a' ? l - 'a' + 'A' : l); });
        at_ = end;
        if ((name != "SUM" && name != "AVERAGE") || !Take('(')) return std::nullopt;
        if (++depth_ > kMaxNesting) return std::nullopt;
        double total = 0;
        std::size_t count = 0;
        // With no arguments the loop is skipped: SUM() is 0, and AVERAGE() has no value as its
        // count is 0.
        bool more = !Take(')');
        while (more) {
            const std::size_t start = at_;
            std::optional<std::pair<CellRef, CellRef>> range = Range();
            Blanks();
            // A reference is added as cells only if it is the entire argument. In SUM(A1*2) the
            // character after A1 is '*', so the argument is read again from its start as a sum.
            // The difference shows with text in A1: SUM(A1) skips it, SUM(A1*2) has no value.
            const bool whole_argument =
                range && at_ < text_.size() && (text_[at_] == Separator() || text_[at_] == ')');
            if (whole_argument) {
                if (!AddRange(range->first, range->second, total, count)) return std::nullopt;
            } else {
                at_ = start;
                const std::optional<double> value = Sum();
                if (!value) return std::nullopt;
                total += *value;
                ++count;
            }
            if (Take(')')) break;
            if (!Take(Separator())) return std::nullopt;
        }
        --depth_;
        if (name == "SUM") return total;
        if (count == 0) return std::nullopt;  // #DIV/0!
        return total / static_cast<double>(count);
    }
    // Needs the corners in order, as Ordered leaves them; otherwise the unsigned subtractions
    // would wrap. Both corners are included: B2:F2 is 1 line by 5 columns.
    bool AddRange(CellRef from, CellRef to, double& total, std::size_t& count) {
        const std::size_t lines = to.line - from.line + 1;
        const std::size_t columns = to.column - from.column + 1;
        // Dividing first keeps the product from being formed for a huge range: for A1:C50000,
        // 100000 / 3 is 33333, less than 50000 lines, so it is refused. looked_ never exceeds
        // kMaxCellsLooked, so the subtraction cannot wrap.
        if (lines > kMaxRangeCells / columns || lines * columns > kMaxCellsLooked - looked_)
            return false;
        // Charged before the cells are read, because reading one may work out another formula that
        // draws on the same counter.
        looked_ += lines * columns;
        for (std::size_t line = from.line; line <= to.line; ++line) {
            for (std::size_t column = from.column; column <= to.column; ++column) {
                const std::optional<double> value = value_of_(line, column);
                if (!value || std::isnan(*value)) continue;  // text, or empty
                total += *value;
                ++count;
            }
        }
        return true;
    }
    std::optional<double> CellNumber(CellRef cell) {
        if (looked_ >= kMaxCellsLooked) return std::nullopt;
        ++looked_;
        const std::optional<double> value = value_of_(cell.line, cell.column);
        if (!value) return std::nullopt;  // text: #VALUE!
        // In arithmetic an empty cell is 0, so A1+1 gives 1 when A1 is empty; AddRange leaves it
        // out instead, which keeps it from lowering an average.
        return std::isnan(*value) ? 0 : *value;
    }

    // A cell or a range of the same sheet, in the dialect's spelling; the two corners in order.
    std::optional<std::pair<CellRef, CellRef>> Range() {
        Blanks();
        if (dialect_ == FormulaDialect::kOds) {
            // In this dialect a reference with nothing before its point is on the same sheet; one
            // that names a sheet there fails here.
            if (!Take('[') || !Take('.')) return std::nullopt;
            const std::optional<CellRef> from = Cell();
            std::optional<CellRef> to = from;
            if (from && Take(':')) to = Take('.') ? Cell() : std::nullopt;
            if (!to || !Take(']')) return std::nullopt;
            return Ordered(*from, *to);
        }
        const std::optional<CellRef> from = Cell();
        if (!from) return std::nullopt;
        std::optional<CellRef> to = from;
        if (at_ < text_.size() && text_[at_] == ':') {
            ++at_;
            to = Cell();
        }
        if (!to) return std::nullopt;
        return Ordered(*from, *to);
    }
    // Lines and columns are sorted apart, so any two opposite corners will do: B1:A5 becomes
    // A1:B5.
    static std::pair<CellRef, CellRef> Ordered(CellRef a, CellRef b) {
        return {{std::min(a.line, b.line), std::min(a.column, b.column)},
                {std::max(a.line, b.line), std::max(a.column, b.column)}};
    }
    // A1, $A1, A$1, $A$1.
    std::optional<CellRef> Cell() {
        // Works on a copy of the position and moves at_ only on success, so a caller can try
        // something else at the same place.
        std::size_t end = at_;
        if (end < text_.size() && text_[end] == '$') ++end;
        std::size_t column = 0;
        std::size_t letters = 0;
        for (; end < text_.size() && text_[end] >= 'A' && text_[end] <= 'Z'; ++end, ++letters) {
            // Base 26 with digits 1 to 26 and no zero: Z is 26, AA is 1*26+1 = 27, and AMJ is
            // 1024, the last one allowed. Checking the bound at each letter also keeps a long word
            // from overflowing.
            column = column * 26 + static_cast<std::size_t>(text_[end] - 'A' + 1);
            if (column > kMaxColumns) return std::nullopt;
        }
        if (letters == 0) return std::nullopt;
        if (end < text_.size() && text_[end] == '$') ++end;
        std::size_t line = 0;
        std::size_t digits = 0;
        for (; end < text_.size() && text_[end] >= '0' && text_[end] <= '9'; ++end, ++digits) {
            line = line * 10 + static_cast<std::size_t>(text_[end] - '0');
            if (line > kMaxRowNumber) return std::nullopt;
        }
        if (digits == 0 || line == 0) return std::nullopt;
        if (end < text_.size() &&
            (text_[end] == '(' || text_[end] == '!' || (text_[end] >= 'A' && text_[end] <= 'Z'))) {
            return std::nullopt;  // a function's name, or another sheet's
        }
        at_ = end;
        return CellRef{line, column - 1};
    }

    std::string_view text_;
    FormulaDialect dialect_;
    const ValueOf& value_of_;
    std::size_t& looked_;
    // The next character to read.
    std::size_t at_ = 0;
    std::size_t depth_ = 0;
};

// A formula as the dialect writes it, without what comes before it: an .ods formula's
// namespace ("of:") and its '='.
std::string_view Bare(std::string_view formula, FormulaDialect dialect) {
    if (dialect == FormulaDialect::kOds) {
        // For "of:=SUM([.B2:.F2])" the colon is at 2, which leaves "=SUM([.B2:.F2])". A ":=" that
        // comes after a bracket or parenthesis lies inside the formula and is no namespace mark.
        if (const std::size_t colon = formula.find(":=");
            colon != std::string_view::npos &&
            formula.substr(0, colon).find_first_of("[(") == std::string_view::npos) {
            formula.remove_prefix(colon + 1);
        }
    }
    if (formula.starts_with('=')) formula.remove_prefix(1);
    return formula;
}

}  // namespace

std::optional<double> EvaluateFormula(std::string_view formula, FormulaDialect dialect,
                                      const ValueOf& value_of) {
    // A single formula gets the full allowance of cells to itself.
    std::size_t looked = 0;
    return Parser(Bare(formula, dialect), dialect, value_of, looked).Whole();
}

// `rows` must be sorted by line, as the binary searches rely on it. On a problem the work stops at
// that cell, with the results of earlier cells already written into `rows`.
Formulas WorkOutFormulas(const std::vector<FormulaCell>& cells, FormulaDialect dialect,
                         std::vector<CsvRow>& rows) {
    Formulas result;
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> formula_at;
    for (std::size_t i = 0; i < cells.size(); ++i) formula_at[{cells[i].line, cells[i].column}] = i;
    // nullopt: not yet worked out; NaN inside: cannot be.
    std::vector<std::optional<double>> worked(cells.size());
    // Marks the formulas being worked out at this moment; meeting one again means it depends on
    // itself.
    std::vector<bool> working(cells.size(), false);
    // Shared by all the formulas below, so many formulas over large ranges cannot together exceed
    // the bound.
    std::size_t looked = 0;
    std::size_t chain = 0;

    const auto shown_at = [&](std::size_t line, std::size_t column) -> const std::string* {
        const auto row =
            std::lower_bound(rows.begin(), rows.end(), line,
                             [](const CsvRow& r, std::size_t n) { return r.line < n; });
        if (row == rows.end() || row->line != line || column >= row->fields.size()) return nullptr;
        return &row->fields[column];
    };
    // Declared before it is filled because value_of and work_out call each other.
    std::function<std::optional<double>(std::size_t)> work_out;
    const ValueOf value_of = [&](std::size_t line, std::size_t column) -> std::optional<double> {
        // Formula cells are looked up before the shown text, since the text in `rows` may be the
        // stale stored value. If the formula fails, the stored value stands in.
        if (const auto formula = formula_at.find({line, column}); formula != formula_at.end()) {
            const std::optional<double> value = work_out(formula->second);
            if (value) return value;
            const std::optional<std::string>& stored = cells[formula->second].stored;
            if (!stored) return std::nullopt;
            return stored->empty() ? kEmpty : NumberIn(*stored);
        }
        const std::string* shown = shown_at(line, column);
        if (shown == nullptr || shown->empty()) return kEmpty;
        return NumberIn(*shown);
    };
    work_out = [&](std::size_t i) -> std::optional<double> {
        if (worked[i]) {
            if (std::isnan(*worked[i])) return std::nullopt;
            return worked[i];
        }
        // Returned without a note in `worked`: a formula refused only because the chain was too
        // long gets another try on its own turn. Columns where A3 needs A2 and A2 needs A1 stay
        // shallow when listed in order, as each finds the one before already in `worked`.
        if (working[i] || chain >= kMaxChain) return std::nullopt;  // a circle, or too long
        working[i] = true;
        ++chain;
        const std::optional<double> value =
            Parser(Bare(cells[i].formula, dialect), dialect, value_of, looked).Whole();
        --chain;
        working[i] = false;
        worked[i] = value.value_or(kEmpty);
        return value;
    };

    std::size_t differ = 0;
    std::string first_differing;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const FormulaCell& cell = cells[i];
        const std::string name = ColumnName(cell.column) + std::to_string(cell.line);
        const std::optional<double> value = work_out(i);
        if (!value) {
            if (cell.stored) continue;  // taken by its stored value, already in its cell
            result.problem = "cell " + name + " holds the formula " + Quoted(cell.formula) +
                             ", which has no value saved and which this program cannot work out: "
                             "open the file in a spreadsheet, save it, and import that";
            return result;
        }
        const std::string shown = ShownValue(*value);
        const std::optional<double> stored = cell.stored ? NumberIn(*cell.stored) : std::nullopt;
        // The tolerance is relative, so digits lost in saving do not count: for 66.6666666666667 a
        // stored 66.6666666667 is off by about 3e-11, within about 7e-8. A result of 0 matches
        // only a stored 0, and a stored text or empty value counts as different.
        if (cell.stored && (!stored || std::fabs(*stored - *value) > 1e-9 * std::fabs(*value))) {
            if (differ++ == 0) first_differing = name;
        }
        auto row = std::lower_bound(rows.begin(), rows.end(), cell.line,
                                    [](const CsvRow& r, std::size_t n) { return r.line < n; });
        // A cell saved without a value may have no row yet; inserting at the place found keeps the
        // rows in order.
        if (row == rows.end() || row->line != cell.line) row = rows.insert(row, {cell.line, {}});
        // Grows a short row just far enough: column 6 in a row of 3 fields makes it 7, with the
        // new ones empty.
        if (row->fields.size() <= cell.column) row->fields.resize(cell.column + 1);
        row->fields[cell.column] = shown;
    }
    if (differ > 0) {
        result.note = "cell " + first_differing +
                      (differ > 1 ? " and " + std::to_string(differ - 1) + " more" : "") +
                      " held a value that its formula does not give (a program saved it without "
                      "working it out); the formula's value is taken";
    }
    return result;
}

}  // namespace formats
