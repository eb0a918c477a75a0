// An .xlsx workbook read part by part, each XML part through a small state machine of its own.
#include "formats/Xlsx.h"

#include <algorithm>
#include <cstdint>
#include <optional>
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

constexpr std::size_t kMaxXlsxRow = 1048576;  // the last row of an .xlsx sheet

// One entry of a .rels part. An attribute that is absent is kept as an empty string, and the
// target is as written, still to be resolved against the folder of the part it belongs to.
struct Relationship {
    std::string id;
    std::string type;
    std::string target;
};

// A .rels part: the relationships of the part it belongs to.
class RelsHandler : public XmlHandler {
  public:
    void Start(XmlName name, const XML_Char** attributes) override {
        if (name.local != "Relationship") return;
        // An external target lies outside the package, so there is no part in the archive to read
        // for it.
        if (Attribute(attributes, "", "TargetMode").value_or("") == "External") return;
        if (relationships.size() >= kMaxSheets * 2) {
            Fail("more than " + std::to_string(kMaxSheets * 2) + " relationships");
            return;
        }
        relationships.push_back({std::string(Attribute(attributes, "", "Id").value_or("")),
                                 std::string(Attribute(attributes, "", "Type").value_or("")),
                                 std::string(Attribute(attributes, "", "Target").value_or(""))});
    }
    void End(XmlName /*name*/) override {}

    std::vector<Relationship> relationships;
};

// The first relationship whose type ends with `/kind` ("officeDocument", "sharedStrings").
const Relationship* OfType(const std::vector<Relationship>& relationships, std::string_view kind) {
    const auto found = std::find_if(relationships.begin(), relationships.end(), [&](const auto& r) {
        // The type is a long URI of which only the last segment counts, as its beginning differs
        // between the transitional and the strict form of the format. The slash before `kind`
        // makes it a whole segment, and the size test makes sure that there is a character to look
        // at.
        return r.type.size() > kind.size() && r.type.ends_with(kind) &&
               r.type[r.type.size() - kind.size() - 1] == '/';
    });
    // The pointer goes into the vector passed in, so it holds only while that vector is alive and
    // unchanged.
    return found == relationships.end() ? nullptr : &*found;
}

// The part a relationship's target names, from the folder `base` ("" or ending in '/'): an
// absolute target from the package's root, "." and ".." taken as paths take them.
std::string ResolvePart(std::string_view base, std::string_view target) {
    // From "xl/", the target "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", "../a.xml"
    // gives "a.xml", and "/xl/b.xml" gives "xl/b.xml" whatever the base is.
    std::string path = target.starts_with('/') ? std::string(target.substr(1))
                                               : std::string(base) + std::string(target);
    // The segments are views into `path`, which therefore has to stay unchanged until they are
    // joined.
    std::vector<std::string_view> segments;
    std::string_view rest = path;
    while (!rest.empty()) {
        // Without a further slash, find gives npos and the minimum turns that into the rest's
        // whole length, so the last segment needs no case of its own.
        const std::size_t slash = std::min(rest.find('/'), rest.size());
        const std::string_view segment = rest.substr(0, slash);
        rest.remove_prefix(std::min(slash + 1, rest.size()));
        if (segment == "..") {
            // A ".." with nothing left to drop is ignored, so the result never climbs above the
            // package's root.
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
    }
    std::string resolved;
    for (const std::string_view segment : segments) {
        if (!resolved.empty()) resolved += '/';
        resolved += segment;
    }
    return resolved;
}

// The slash is kept, as ResolvePart expects of its base: "xl/workbook.xml" gives "xl/", and a part
// at the root gives "".
std::string FolderOf(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// The relationships part of `part`: FOLDER/_rels/NAME.rels.
std::string RelsOf(std::string_view part) {
    const std::string folder = FolderOf(part);
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
    return folder + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

// xl/workbook.xml: the sheets in order, each with its relationship.
class XlsxWorkbookHandler : public XmlHandler {
  public:
    void Start(XmlName name, const XML_Char** attributes) override {
        // Only the first element is checked for being a workbook. A document or a presentation has
        // the same kind of package, and its main part is told apart here by its root's name.
        if (!root_seen_) {
            root_seen_ = true;
            if (name.local != "workbook") {
                Fail("an Office Open XML file, but no spreadsheet: its main part is a " +
                     Quoted(name.local));
            }
            return;
        }
        if (name.local != "sheet") return;
        if (names.size() >= kMaxSheets) {
            Fail("more than " + std::to_string(kMaxSheets) + " sheets");
            return;
        }
        std::string id;
        for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
            const XmlName attribute = SplitName(attributes[i]);
            // The relationship's id is the attribute "id" within a namespace, usually written
            // r:id. Any namespace will do, because the transitional and strict forms use different
            // ones.
            if (!attribute.uri.empty() && attribute.local == "id") id = attributes[i + 1];
        }
        // The three vectors grow together, so one index serves a sheet's name, its relationship id
        // and its hidden flag. ReadXlsx relies on that after ChooseSheet.
        names.emplace_back(Attribute(attributes, "", "name").value_or(""));
        ids.push_back(std::move(id));
        const std::string_view state = Attribute(attributes, "", "state").value_or("visible");
        hidden.push_back(state == "hidden" || state == "veryHidden");
    }
    void End(XmlName /*name*/) override {}

    std::vector<std::string> names;
    std::vector<std::string> ids;
    std::vector<bool> hidden;  // state="hidden" or "veryHidden": not shown

  private:
    bool root_seen_ = false;
};

// Text made of <t> runs, as a shared string and an inline string hold it: plain or rich text,
// the phonetic runs (<rPh>) left out.
class TextRuns {
  public:
    // Text is collected only between the start and end of a "t" that is not inside an "rPh". Rich
    // text with the runs "AB" and "CD" and a phonetic run "x" therefore gives "ABCD".
    void Start(XmlName name) {
        if (name.local == "rPh") ++phonetic_;
        if (name.local == "t" && phonetic_ == 0) in_text_ = true;
    }
    void End(XmlName name) {
        if (name.local == "rPh" && phonetic_ > 0) --phonetic_;
        if (name.local == "t") in_text_ = false;
    }
    void Text(std::string_view text, XmlHandler& handler) {
        // The result can be ignored: AppendCellText has already told the handler of a text that is
        // too long.
        if (in_text_) AppendCellText(text_, text, handler);
    }
    // Hands over the text and resets the state. The handlers also call it just to clear what an
    // earlier item or cell may have left.
    std::string Take() {
        in_text_ = false;
        phonetic_ = 0;
        return std::exchange(text_, {});
    }

  private:
    std::string text_;
    bool in_text_ = false;
    int phonetic_ = 0;
};

// xl/sharedStrings.xml: the texts that cells name by number.
class SharedStringsHandler : public XmlHandler {
  public:
    void Start(XmlName name, const XML_Char** /*attributes*/) override {
        if (name.local == "si") {
            in_item_ = true;
            (void)runs_.Take();
        } else if (in_item_) {
            runs_.Start(name);
        }
    }
    // Cells name a string by its position, so each finished item is stored, even an empty one;
    // leaving one out would shift the numbers of all that follow.
    void End(XmlName name) override {
        if (!in_item_) return;
        if (name.local != "si") {
            runs_.End(name);
            return;
        }
        in_item_ = false;
        if (strings.size() >= kMaxSharedStrings) {
            Fail("more than " + std::to_string(kMaxSharedStrings) + " shared strings");
            return;
        }
        strings.push_back(runs_.Take());
    }
    void Text(std::string_view text) override {
        if (in_item_) runs_.Text(text, *this);
    }

    std::vector<std::string> strings;

  private:
    bool in_item_ = false;
    TextRuns runs_;
};

// A cell reference's column: the letters of "B5", from 0 for A.
std::optional<std::size_t> ColumnOf(std::string_view reference) {
    constexpr std::size_t kMaxLetters = 4;  // past XFD, the last column of any sheet
    // The letters are digits in base 26 that run from A = 1 to Z = 26, with 1 taken off at the
    // end. "B5" gives 2 - 1 = 1, and "AA1" gives 1 * 26 + 1 - 1 = 26, the column after Z. The
    // row's digits are not looked at, and lowercase letters give nullopt.
    std::size_t column = 0;
    std::size_t letters = 0;
    for (; letters < reference.size() && reference[letters] >= 'A' && reference[letters] <= 'Z';
         ++letters) {
        column = column * 26 + static_cast<std::size_t>(reference[letters] - 'A' + 1);
    }
    // A long run of letters may wrap the unsigned sum above, but its count is refused here before
    // the sum is used. What four letters can still name beyond the sheet is left to
    // SheetRows::Put, which holds a column to kMaxColumns.
    if (letters == 0 || letters > kMaxLetters) return std::nullopt;
    return column - 1;
}

// A worksheet part: its rows and cells.
class XlsxSheetHandler : public XmlHandler {
  public:
    // The strings are held by reference, so they have to outlive the handler and be complete
    // before parsing starts.
    explicit XlsxSheetHandler(const std::vector<std::string>& shared) : shared_(shared) {}

    // The flags give each element its context: a "c" counts only inside a row, and "v", "f" and
    // "is" only inside a cell. Whatever else stands within an inline string goes on to the text
    // runs.
    void Start(XmlName name, const XML_Char** attributes) override {
        if (name.local == "row") {
            StartRow(attributes);
        } else if (name.local == "c" && in_row_) {
            StartCell(attributes);
        } else if (in_cell_ && name.local == "v") {
            // has_value_ stays set after the element ends, so a "v" that is present but empty can
            // be told from none at all.
            in_value_ = has_value_ = true;
        } else if (in_cell_ && name.local == "f") {
            in_formula_ = true;
        } else if (in_cell_ && name.local == "is") {
            in_inline_ = true;
        } else if (in_inline_) {
            runs_.Start(name);
        }
    }
    void End(XmlName name) override {
        if (name.local == "row" && in_row_) {
            in_row_ = false;
            std::string problem;
            // Rows without any shown cell are dropped by EndRow, so `rows` may skip numbers; each
            // row carries its own.
            if (!rows_.EndRow(row_number_, 1, rows, problem)) Fail(problem);
        } else if (name.local == "c" && in_cell_) {
            EndCell();
        } else if (name.local == "v") {
            in_value_ = false;
        } else if (name.local == "f") {
            in_formula_ = false;
        } else if (name.local == "is") {
            in_inline_ = false;
        } else if (in_inline_) {
            runs_.End(name);
        }
    }
    // The parser may deliver one text in several pieces, which is why each piece is appended and
    // nothing is interpreted before EndCell.
    void Text(std::string_view text) override {
        if (in_value_) AppendCellText(value_, text, *this);
        if (in_formula_) AppendCellText(formula_, text, *this);
        if (in_inline_) runs_.Text(text, *this);
    }

    std::vector<CsvRow> rows;
    std::vector<FormulaCell> formulas;

  private:
    void StartRow(const XML_Char** attributes) {
        // A row without an "r" attribute follows the last one; the first such row is 1.
        std::size_t number = row_number_ + 1;
        if (const auto r = Attribute(attributes, "", "r")) {
            const std::optional<std::uint64_t> given = ParseDigits(*r, kMaxXlsxRow);
            if (!given || *given == 0) {
                Fail("a row numbered " + Quoted(*r));
                return;
            }
            // Row numbers have to rise strictly, so `rows` stays in order without duplicates.
            // After row 5, a row 7 is taken and leaves 6 out, while another 5 or a 4 fails.
            if (*given <= row_number_) {
                Fail("row " + std::string(*r) + " comes after row " + std::to_string(row_number_));
                return;
            }
            number = *given;
        }
        row_number_ = number;
        next_column_ = 0;
        in_row_ = true;
    }
    void StartCell(const XML_Char** attributes) {
        // A cell without a reference stands right of the one before it: after "B5", which is
        // column 1, it lands in column 2.
        column_ = next_column_;
        if (const auto r = Attribute(attributes, "", "r")) {
            const std::optional<std::size_t> column = ColumnOf(*r);
            if (!column) {
                Fail("a cell named " + Quoted(*r));
                return;
            }
            column_ = *column;
        }
        // A cell that names no type holds a number.
        type_ = Attribute(attributes, "", "t").value_or("n");
        // These members are reused from cell to cell, so whatever the last one left has to go
        // before the new cell's text arrives.
        value_.clear();
        formula_.clear();
        has_value_ = false;
        (void)runs_.Take();
        in_cell_ = true;
    }
    void EndCell() {
        in_cell_ = in_value_ = in_inline_ = in_formula_ = false;
        next_column_ = column_ + 1;
        std::string shown;
        if (type_ == "s") {
            // The limit here only bounds the number itself; the comparison with the list's size is
            // what keeps the lookup below within it.
            const std::optional<std::uint64_t> index = ParseDigits(value_, kMaxSharedStrings);
            if (!index || *index >= shared_.size()) {
                Fail("cell " + ColumnName(column_) + std::to_string(row_number_) +
                     " names shared string " + Quoted(value_) + " of " +
                     std::to_string(shared_.size()));
                return;
            }
            shown = shared_[*index];
        } else if (type_ == "inlineStr") {
            shown = runs_.Take();
        } else if (type_ == "b") {
            // Only "1" and "0" are translated; any other content is shown as it stands.
            shown = value_ == "1" ? "TRUE" : value_ == "0" ? "FALSE" : value_;
        } else if (type_ == "n") {
            shown = ShownNumber(value_);
        } else {
            shown = value_;  // str (a formula's text), e (an error such as #DIV/0!), d (a date)
        }
        // A shared formula's other cells hold none of its text: they are taken by their value.
        if (!formula_.empty()) {
            // Formulas need a limit of their own, since a cell with a formula but no value never
            // reaches Put and so is not counted there.
            if (formulas.size() >= kMaxCells) {
                Fail("more than " + std::to_string(kMaxCells) + " formulas");
                return;
            }
            // This comes before the return for empty cells, so that a formula stored without a
            // value is still recorded. Its value is then nullopt, which differs from an empty text
            // that the file does give.
            formulas.push_back(
                {row_number_, column_, formula_, has_value_ ? std::optional(shown) : std::nullopt});
        }
        // A cell that shows nothing, such as one that is only formatted, is not put. It neither
        // widens its row nor keeps an otherwise empty row.
        if (shown.empty()) return;
        std::string problem;
        if (!rows_.Put(column_, 1, shown, problem)) Fail(problem);
    }

    const std::vector<std::string>& shared_;
    SheetRows rows_;
    std::size_t row_number_ = 0;  // the row being read, or the last one
    std::size_t next_column_ = 0;
    std::size_t column_ = 0;  // of the cell being read
    std::string type_;
    std::string value_;    // its <v>
    std::string formula_;  // its <f>
    bool has_value_ = false;
    bool in_formula_ = false;
    TextRuns runs_;  // its inline string
    bool in_row_ = false;
    bool in_cell_ = false;
    bool in_value_ = false;
    bool in_inline_ = false;
};

}  // namespace

// Follows the package from its root relationships to the workbook part, then to that part's own
// relationships, the shared strings and the chosen sheet. Each step needs the one before it. The
// outcome is left in `book`: a step that fails returns early, and what was filled in until then
// stays.
void ReadXlsx(ZipArchive& archive, const std::optional<std::string>& wanted, Workbook& book) {
    book.format = WorkbookFormat::kXlsx;
    // The usual place, used when the root relationships are absent or name no main part.
    std::string workbook_part = "xl/workbook.xml";
    if (archive.Has("_rels/.rels")) {
        const std::optional<std::string> xml = archive.Read("_rels/.rels", book.problem);
        RelsHandler rels;
        if (!xml || !ParseXml("_rels/.rels", *xml, rels, book.problem)) return;
        if (const Relationship* main = OfType(rels.relationships, "officeDocument"))
            workbook_part = ResolvePart("", main->target);
    }
    if (!archive.Has(workbook_part)) {
        book.problem =
            "an Office Open XML file, but no spreadsheet: it has no part " + Quoted(workbook_part);
        return;
    }
    const std::optional<std::string> workbook_xml = archive.Read(workbook_part, book.problem);
    XlsxWorkbookHandler workbook;
    if (!workbook_xml || !ParseXml(workbook_part, *workbook_xml, workbook, book.problem)) return;
    // The names are stored before a sheet is chosen, so `book` lists them even when the wanted one
    // is not there.
    book.sheets = workbook.names;
    book.hidden = workbook.hidden;
    const std::optional<std::size_t> chosen =
        ChooseSheet(book.sheets, workbook.hidden, wanted, book.problem);
    if (!chosen) return;
    book.sheet = book.sheets[*chosen];

    RelsHandler rels;
    const std::string rels_part = RelsOf(workbook_part);
    const std::optional<std::string> rels_xml = archive.Read(rels_part, book.problem);
    if (!rels_xml || !ParseXml(rels_part, *rels_xml, rels, book.problem)) return;
    const std::string folder = FolderOf(workbook_part);
    std::vector<std::string> shared;
    // A workbook may have no shared strings, and the list then stays empty. They have to be read
    // before the sheet, because EndCell looks them up while the sheet is being parsed.
    if (const Relationship* strings = OfType(rels.relationships, "sharedStrings")) {
        const std::string part = ResolvePart(folder, strings->target);
        const std::optional<std::string> xml = archive.Read(part, book.problem);
        SharedStringsHandler handler;
        if (!xml || !ParseXml(part, *xml, handler, book.problem)) return;
        shared = std::move(handler.strings);
    }
    // The sheet's part is found by relationship id and not by position or file name: the second
    // sheet in the list may well be stored as sheet1.xml.
    const auto sheet_rel =
        std::find_if(rels.relationships.begin(), rels.relationships.end(),
                     [&](const Relationship& r) { return r.id == workbook.ids[*chosen]; });
    if (sheet_rel == rels.relationships.end()) {
        book.problem = "sheet " + Quoted(book.sheet) + " has no part in " + Quoted(rels_part);
        return;
    }
    const std::string sheet_part = ResolvePart(folder, sheet_rel->target);
    const std::optional<std::string> sheet_xml = archive.Read(sheet_part, book.problem);
    XlsxSheetHandler sheet(shared);
    if (!sheet_xml || !ParseXml(sheet_part, *sheet_xml, sheet, book.problem)) return;
    // The rows move into `book` first because the formulas are worked out against book.rows. The
    // handler's list of formulas is not touched by the move.
    book.rows = std::move(sheet.rows);
    const Formulas formulas = WorkOutFormulas(sheet.formulas, FormulaDialect::kXlsx, book.rows);
    if (!formulas.problem.empty()) {
        // The rows are already in `book` at this point, so a caller has to look at `problem`
        // before using them.
        book.problem = Quoted(sheet_part) + ": " + formulas.problem;
        return;
    }
    book.note = formulas.note;
}

}  // namespace formats
