// An .ods workbook read from content.xml through one state machine: the tables, and the cells of
// the one wanted with their repeats.
#include "formats/Ods.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Decimal.h"
#include "formats/WorkbookSheet.h"
#include "formats/WorkbookWords.h"
#include "formats/Xml.h"

namespace formats {

namespace {

constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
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
        if (name.uri == kTableNs && name.local == "table") {
            StartTable(attributes);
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

  private:
    void StartTable(const XML_Char** attributes) {
        if (++depth_ != 1) return;  // a table inside a cell is part of that cell
        if (sheets.size() >= kMaxSheets) {
            Fail("more than " + std::to_string(kMaxSheets) + " sheets");
            return;
        }
        sheets.emplace_back(Attribute(attributes, kTableNs, "name").value_or(""));
        if (found || (wanted_ && *wanted_ != sheets.back())) return;
        found = reading_ = true;
        sheet = sheets.back();
    }
    // An element of a cell's text: a paragraph, or a space, tab or line break within one.
    void StartText(std::string_view element, const XML_Char** attributes) {
        if (element == "p" || element == "h") {
            if (paragraphs_++ > 0) AppendCellText(text_, "\n", *this);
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
        text_.clear();
        paragraphs_ = 0;
        in_paragraph_ = skipped_ = 0;
        in_cell_ = true;
    }
    void EndCell() {
        in_cell_ = false;
        const bool number =
            value_type_ == "float" || value_type_ == "percentage" || value_type_ == "currency";
        std::string shown = number && !value_.empty() ? ShownNumber(value_) : std::move(text_);
        const std::size_t column = column_;
        column_ = std::min(column_ + cell_repeat_, kMaxColumns + 1);
        if (shown.empty()) return;
        std::string problem;
        if (!rows_.Put(column, cell_repeat_, shown, problem)) Fail(problem);
    }

    const std::optional<std::string>& wanted_;
    bool reading_ = false;  // inside the wanted table
    int depth_ = 0;         // tables open
    SheetRows rows_;
    std::size_t row_number_ = 0;  // rows of the table before the one being read
    std::size_t row_repeat_ = 1;
    std::size_t column_ = 0;
    bool in_cell_ = false;
    std::size_t cell_repeat_ = 1;
    std::string value_type_;
    std::string value_;  // office:value, a number's
    std::string text_;   // the paragraphs, as shown
    std::size_t paragraphs_ = 0;
    int in_paragraph_ = 0;
    int skipped_ = 0;  // annotations open
};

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
    OdsContentHandler content(wanted);
    if (!xml || !ParseXml("content.xml", *xml, content, book.problem)) return;
    book.sheets = content.sheets;
    if (!content.found) {
        (void)ChooseSheet(book.sheets, wanted, book.problem);
        return;
    }
    book.sheet = content.sheet;
    book.rows = std::move(content.rows);
}

}  // namespace formats
