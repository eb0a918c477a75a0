// An .ods workbook read from content.xml through one state machine: the tables, and the cells of
// the one wanted with their repeats.
#include "formats/Ods.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Decimal.h"
#include "formats/WorkbookFormula.h"
#include "formats/WorkbookSheet.h"
#include "formats/WorkbookWords.h"
#include "formats/Xml.h"

namespace formats {

namespace {

constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kStyleNs = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
constexpr std::string_view kSpreadsheetType = "application/vnd.oasis.opendocument.spreadsheet";

// A repeat count: number-rows-repeated, number-columns-repeated, text:s's c. At least 1, and
// no more than `most`, past which nothing that repeats is read anyway.
std::size_t Repeat(const XML_Char** attributes, std::string_view uri, std::string_view local,
                   std::size_t most) {
    const auto text = Attribute(attributes, uri, local);
    if (!text) return 1;
    const Decimal count = ParseDecimal(*text, 0, static_cast<std::int64_t>(most), false);
    if (count.form == DecimalForm::kOutOfRange) return most;
    if (count.form == DecimalForm::kNotANumber) return 1;
    return std::max<std::size_t>(static_cast<std::size_t>(count.value), 1);
}

// content.xml: the tables of the spreadsheet, and the rows of the one wanted.
class OdsContentHandler : public XmlHandler {
  public:
    explicit OdsContentHandler(const std::optional<std::string>& wanted) : wanted_(wanted) {}

    void Start(XmlName name, const XML_Char** attributes) override {
        if (!root_seen_) {
            root_seen_ = true;
            type = Attribute(attributes, kOfficeNs, "mimetype").value_or("");
        }
        if (name.uri == kTableNs && name.local == "table") {
            StartTable(attributes);
            return;
        }
        if (depth_ == 0 && name.uri == kStyleNs) {
            StartStyle(name.local, attributes);
            return;
        }
        if (!reading_ || depth_ != 1) return;
        if (name.uri == kTableNs && name.local == "table-row") {
            row_repeat_ = Repeat(attributes, kTableNs, "number-rows-repeated", kMaxRowNumber);
            column_ = 0;
        } else if (name.uri == kTableNs &&
                   (name.local == "table-cell" || name.local == "covered-table-cell")) {
            StartCell(attributes);
        } else if (in_cell_ && name.uri == kOfficeNs && name.local == "annotation") {
            ++skipped_;
        } else if (in_cell_ && skipped_ == 0 && name.uri == kTextNs) {
            StartText(name.local, attributes);
        }
    }
    void End(XmlName name) override {
        if (name.uri == kTableNs && name.local == "table") {
            if (depth_ == 1) reading_ = false;
            if (depth_ > 0) --depth_;
            return;
        }
        if (!reading_ || depth_ != 1) return;
        if (name.uri == kTableNs && name.local == "table-row") {
            std::string problem;
            if (!rows_.EndRow(row_number_ + 1, row_repeat_, rows, problem)) Fail(problem);
            row_number_ = std::min(row_number_ + row_repeat_, kMaxRowNumber + 1);
        } else if (name.uri == kTableNs &&
                   (name.local == "table-cell" || name.local == "covered-table-cell")) {
            EndCell();
        } else if (in_cell_ && name.uri == kOfficeNs && name.local == "annotation") {
            --skipped_;
        } else if (in_cell_ && skipped_ == 0 && name.uri == kTextNs &&
                   (name.local == "p" || name.local == "h") && in_paragraph_ > 0) {
            --in_paragraph_;
        }
    }
    void Text(std::string_view text) override {
        if (reading_ && depth_ == 1 && in_cell_ && skipped_ == 0 && in_paragraph_ > 0)
            AppendCellText(text_, text, *this);
    }

    std::vector<std::string> sheets;
    std::string sheet;
    bool found = false;
    std::vector<CsvRow> rows;
    std::vector<FormulaCell> formulas;
    std::string type;          // the root's office:mimetype, which a flat file has
    std::vector<bool> hidden;  // of each sheet: its style does not display it

  private:
    void StartTable(const XML_Char** attributes) {
        if (++depth_ != 1) return;  // a table inside a cell is part of that cell
        if (sheets.size() >= kMaxSheets) {
            Fail("more than " + std::to_string(kMaxSheets) + " sheets");
            return;
        }
        sheets.emplace_back(Attribute(attributes, kTableNs, "name").value_or(""));
        const std::string style(Attribute(attributes, kTableNs, "style-name").value_or(""));
        hidden.push_back(hidden_styles_.contains(style) ||
                         Attribute(attributes, kTableNs, "display").value_or("") == "false");
        // Without a name asked for, hidden tables are passed over as a spreadsheet shows them.
        if (found || (wanted_ && *wanted_ != sheets.back()) || (!wanted_ && hidden.back())) return;
        found = reading_ = true;
        sheet = sheets.back();
    }
    // The automatic styles before the tables: a table style that does not display its table.
    void StartStyle(std::string_view element, const XML_Char** attributes) {
        if (element == "style") {
            style_ = Attribute(attributes, kStyleNs, "family").value_or("") == "table"
                         ? std::string(Attribute(attributes, kStyleNs, "name").value_or(""))
                         : std::string();
        } else if (element == "table-properties" && !style_.empty() &&
                   Attribute(attributes, kTableNs, "display").value_or("") == "false") {
            if (hidden_styles_.size() >= kMaxSheets) {
                Fail("more than " + std::to_string(kMaxSheets) + " hidden table styles");
                return;
            }
            hidden_styles_.insert(style_);
        }
    }
    // An element of a cell's text: a paragraph, or a space, tab or line break within one.
    void StartText(std::string_view element, const XML_Char** attributes) {
        if (element == "p" || element == "h") {
            if (paragraph_seen_) AppendCellText(text_, "\n", *this);
            paragraph_seen_ = true;
            ++in_paragraph_;
            return;
        }
        if (in_paragraph_ == 0) return;
        if (element == "s") {
            const std::size_t spaces = Repeat(attributes, kTextNs, "c", kMaxCellBytes + 1);
            AppendCellText(text_, std::string(spaces, ' '), *this);
        } else if (element == "tab") {
            AppendCellText(text_, "\t", *this);
        } else if (element == "line-break") {
            AppendCellText(text_, "\n", *this);
        }
    }
    void StartCell(const XML_Char** attributes) {
        cell_repeat_ = Repeat(attributes, kTableNs, "number-columns-repeated", kMaxColumns + 1);
        value_type_ = Attribute(attributes, kOfficeNs, "value-type").value_or("");
        value_ = Attribute(attributes, kOfficeNs, "value").value_or("");
        formula_ = Attribute(attributes, kTableNs, "formula").value_or("");
        text_.clear();
        paragraph_seen_ = false;
        in_paragraph_ = skipped_ = 0;
        in_cell_ = true;
    }
    void EndCell() {
        in_cell_ = false;
        const bool number =
            value_type_ == "float" || value_type_ == "percentage" || value_type_ == "currency";
        const bool valued = number && !value_.empty();
        std::string shown = valued ? ShownNumber(value_) : std::move(text_);
        const std::size_t column = column_;
        // A formula of a cell or a row repeated would name other cells in each copy: those are
        // taken by their value.
        if (!formula_.empty() && cell_repeat_ == 1 && row_repeat_ == 1) {
            if (formulas.size() >= kMaxCells) {
                Fail("more than " + std::to_string(kMaxCells) + " formulas");
                return;
            }
            // A formula saved without its value has neither office:value nor text.
            formulas.push_back({row_number_ + 1, column, formula_,
                                !shown.empty() ? std::optional(shown) : std::nullopt});
        }
        column_ = std::min(column_ + cell_repeat_, kMaxColumns + 1);
        if (shown.empty()) return;
        std::string problem;
        if (!rows_.Put(column, cell_repeat_, shown, problem)) Fail(problem);
    }

    const std::optional<std::string>& wanted_;
    bool root_seen_ = false;
    std::string style_;                    // the table style being read
    std::set<std::string> hidden_styles_;  // the table styles that hide their tables
    bool reading_ = false;                 // inside the wanted table
    int depth_ = 0;                        // tables open
    SheetRows rows_;
    std::size_t row_number_ = 0;  // rows of the table before the one being read
    std::size_t row_repeat_ = 1;
    std::size_t column_ = 0;
    bool in_cell_ = false;
    std::size_t cell_repeat_ = 1;
    std::string value_type_;
    std::string value_;    // office:value, a number's
    std::string formula_;  // table:formula
    std::string text_;     // the paragraphs, as shown
    // A paragraph of the cell was read: the next one starts a line.
    bool paragraph_seen_ = false;
    int in_paragraph_ = 0;
    int skipped_ = 0;  // annotations open
};

// The spreadsheet's XML, `part`: content.xml, or a flat file whose root says its type.
void ReadContent(const std::string& part, std::string_view xml,
                 const std::optional<std::string>& wanted, bool flat, Workbook& book) {
    OdsContentHandler content(wanted);
    if (!ParseXml(part, xml, content, book.problem)) return;
    if (flat && !content.type.starts_with(kSpreadsheetType)) {
        book.problem = "an OpenDocument file, but no spreadsheet: its type is " +
                       Quoted(content.type.substr(0, kSpreadsheetType.size() + 10));
        return;
    }
    book.sheets = content.sheets;
    book.hidden = content.hidden;
    if (!content.found) {
        (void)ChooseSheet(book.sheets, content.hidden, wanted, book.problem);
        return;
    }
    book.sheet = content.sheet;
    book.rows = std::move(content.rows);
    const Formulas formulas = WorkOutFormulas(content.formulas, FormulaDialect::kOds, book.rows);
    if (!formulas.problem.empty()) {
        book.problem = Quoted(part) + ": " + formulas.problem;
        book.rows.clear();
        return;
    }
    book.note = formulas.note;
}

}  // namespace

void ReadOds(ZipArchive& archive, const std::optional<std::string>& wanted, Workbook& book) {
    book.format = WorkbookFormat::kOds;
    if (archive.Has("mimetype")) {
        const std::optional<std::string> type = archive.Read("mimetype", book.problem);
        if (!type) return;
        if (!type->starts_with(kSpreadsheetType)) {
            book.problem = "an OpenDocument file, but no spreadsheet: its type is " +
                           Quoted(type->substr(0, kSpreadsheetType.size() + 10));
            return;
        }
    }
    const std::optional<std::string> xml = archive.Read("content.xml", book.problem);
    if (!xml) return;
    ReadContent("content.xml", *xml, wanted, false, book);
}

void ReadFlatOds(std::string_view bytes, const std::optional<std::string>& wanted, Workbook& book) {
    book.format = WorkbookFormat::kOds;
    if (bytes.size() > kMaxPartBytes) {
        book.problem = "a flat OpenDocument file of more than " + MiB(kMaxPartBytes) +
                       ", far more than a class list";
        return;
    }
    ReadContent("the flat OpenDocument file", bytes, wanted, true, book);
}

}  // namespace formats
