// Workbooks read in-process: cells as a spreadsheet shows them, the sheet chosen, and every
// workbook that cannot be read refused with the reason.
#include "formats/Workbook.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ClassList.h"
#include "tests/support/Workbooks.h"

namespace {

using testsupport::Ods;
using testsupport::Xlsx;
using testsupport::Zip;

// The rows as "LINE:CELL|CELL|...", one a row.
std::vector<std::string> Shown(const formats::Workbook& book) {
    // Each row starts with the number it has in the sheet, not its place in the vector, so rows
    // the reader passed over show as gaps, as in "1:..." followed by "3:...". A bar goes before
    // every field but the first: n fields give n - 1 bars, and empty cells at the end stay
    // visible. The fields "", "NameX", "" and "401" of row 3 become "3:|NameX||401".
    std::vector<std::string> shown;
    for (const formats::CsvRow& row : book.rows) {
        std::string line = std::to_string(row.line) + ":";
        for (std::size_t i = 0; i < row.fields.size(); ++i)
            line += (i > 0 ? "|" : "") + row.fields[i];
        shown.push_back(line);
    }
    return shown;
}

// Replaces the first `from` in `text` with `to`.
void Replace(std::string& text, std::string_view from, std::string_view to) {
    // When `from` does not occur, the text is left as it was and nothing is reported. Callers rely
    // on this to try one replacement on every part of a workbook, where only the part holding the
    // pattern changes. It also means each pattern must match, byte for byte, what the builders in
    // testsupport write; otherwise the case runs on an unchanged workbook.
    if (const std::size_t at = text.find(from); at != std::string::npos)
        text.replace(at, from.size(), to);
}

// An .ods cell of the type and value given, showing `text`.
std::string OdsCell(std::string_view type, std::string_view value, std::string_view text) {
    // Both value and text go into the XML as they are, so a caller writes them already escaped. An
    // empty `value` leaves office:value out altogether, which is how the string cells are made:
    // their content is only in the paragraph. Passing a value and a text that differ, such as "85"
    // and "85.00 pts", shows which of the two the reader takes.
    std::string cell = "<table:table-cell office:value-type=\"" + std::string(type) + "\"";
    if (!value.empty()) cell += " office:value=\"" + std::string(value) + "\"";
    return cell + "><text:p>" + std::string(text) + "</text:p></table:table-cell>";
}

// `zip` with each local header's time 2 seconds off its central directory entry's.
std::string LocalTimesApart(std::string zip) {
    // Only local headers begin with this signature; the entries of the central directory begin
    // with "PK\x01\x02", so the scan leaves their times alone and the two copies of each time come
    // to differ.
    constexpr std::string_view kLocalHeader = "PK\x03\x04";
    constexpr std::size_t kTimeAt = 10;  // the header's DOS time, seconds in 2 s steps first
    // The search goes on behind the signature just found; starting again at the same place would
    // find it for ever.
    for (std::size_t at = zip.find(kLocalHeader); at != std::string::npos;
         at = zip.find(kLocalHeader, at + kLocalHeader.size())) {
        // Flipping the lowest bit moves the seconds by one step, up or down, and can never carry
        // into the minutes: a stored 0 becomes 1, which is 2 seconds, and a stored 1 becomes 0.
        // The length of the archive and every offset in it stay the same, so the time is the only
        // difference.
        zip[at + kTimeAt] = static_cast<char>(zip[at + kTimeAt] ^ 1);
    }
    return zip;
}

// An .xlsx workbook of `sheets` whose sheet `hidden` a spreadsheet does not show.
std::string XlsxHiding(const std::vector<testsupport::SheetXml>& sheets, std::string_view hidden) {
    // The parts are edited before they are packed, so the archive's sizes and CRCs fit the changed
    // text. Every part is tried, and the one that lists the sheet by this opening tag is the one
    // that changes. The name must be written as it is in the XML.
    std::vector<testsupport::ZipPart> parts = testsupport::XlsxParts(sheets);
    for (testsupport::ZipPart& part : parts) {
        Replace(part.bytes, "<sheet name=\"" + std::string(hidden) + "\"",
                "<sheet state=\"hidden\" name=\"" + std::string(hidden) + "\"");
    }
    return Zip(parts);
}

// The same as .ods: the table's style does not display it.
std::string OdsHiding(const std::vector<testsupport::SheetXml>& sheets, std::string_view hidden) {
    // The edits below go into the last part, so this depends on OdsParts putting the content
    // there. A table carries no hidden mark of its own here: it names a style, and the style says
    // whether it is displayed. The reader therefore has to join the two to pass the table over.
    std::vector<testsupport::ZipPart> parts = testsupport::OdsParts(sheets);
    std::string& content = parts.back().bytes;
    // The styles added next use the prefix "style:", which must be bound on the root or the XML
    // would not be well-formed. The replacement ends in the text it replaced, so the value of
    // xmlns:text that follows is still attached to its name.
    Replace(content, "xmlns:text=",
            "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" xmlns:text=");
    // Two styles are added, and just the second hides its tables. With "ta1" displaying and "ta2"
    // not, a reader has to look a style up by the name the table gives; going by the first style,
    // or by the mere presence of one that hides, would not be the same test.
    Replace(content, "<office:body>",
            "<office:automatic-styles><style:style style:name=\"ta1\" style:family=\"table\">"
            "<style:table-properties table:display=\"true\"/></style:style><style:style "
            "style:name=\"ta2\" style:family=\"table\"><style:table-properties "
            "table:display=\"false\"/></style:style></office:automatic-styles><office:body>");
    // The style's name is put in front of the table's name in the opening tag of the hidden table
    // alone; the other tables are left without a reference to "ta2" and so stay visible.
    Replace(content, "<table:table table:name=\"" + std::string(hidden) + "\"",
            "<table:table table:style-name=\"ta2\" table:name=\"" + std::string(hidden) + "\"");
    return Zip(parts);
}

// With no `sheet` the reader has to choose one itself, and `read` then says which it must have
// chosen. The rows are written in the form Shown gives. They are as wide as the furthest column
// that holds something in any row of the sheet, so a short row ends in bars: a 7 in column B of a
// sheet six columns wide is "2:|7||||".
struct CellsCase {
    const char* what;
    std::string workbook;
    std::optional<std::string> sheet;
    std::string read;  // the sheet's name
    std::vector<std::string> rows;
};

// Every workbook here must be read without a problem. The checks whose sizes come from the
// reader's own constants stand outside the table, since they also need a second, slightly larger
// workbook or a count of rows instead of a full listing.
TEST(Workbook, CellsReadAsTheSpreadsheetShowsThem) {
    // The workbook and the sheet found by other paths than the usual ones.
    std::vector<testsupport::ZipPart> moved = testsupport::XlsxParts(
        {{"S", "<row r=\"1\"><c r=\"Z1\"><v>26</v></c><c r=\"AA1\"><v>27</v></c></row>"}});
    // The package's target becomes absolute, from the root of the archive. The sheet's is relative
    // to the folder of the workbook part: "../xl/./worksheets/sheet1.xml" leaves "xl", enters it
    // again, stays there for the dot, and ends at "xl/worksheets/sheet1.xml" as before. The cells
    // are Z1 and AA1, the 26th and 27th columns, so 25 empty fields, and thus 25 bars, come before
    // the 26.
    for (testsupport::ZipPart& part : moved) {
        Replace(part.bytes, "Target=\"xl/workbook.xml\"", "Target=\"/xl/workbook.xml\"");
        Replace(part.bytes, "Target=\"worksheets/", "Target=\"../xl/./worksheets/");
    }
    // The hidden sheet holds 1 and the shown one 2, so the rows alone tell which sheet was read,
    // apart from the name the reader reports.
    const std::string hidden_row = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    const std::string shown_row = "<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>";
    const std::string hidden_table =
        "<table:table-row>" + OdsCell("float", "1", "1") + "</table:table-row>";
    const std::string shown_table =
        "<table:table-row>" + OdsCell("float", "2", "2") + "</table:table-row>";
    // Some rows are worth tracing. In the sheet without numbers, the cell after E1 is F1, so row 1
    // is "1|2|||5|6". In the repeated .ods cells, two empty rows are counted first, so the content
    // starts on row 3: a 1, two empty cells, "ab" twice, one covered cell that still takes up a
    // column, and a 9, seven fields in all. The 16000 empty cells behind them widen nothing, and
    // the empty rows at the end add no rows.
    const CellsCase cases[] = {
        {"xlsx: a hidden first sheet is passed over",
         XlsxHiding({{"Old", hidden_row}, {"Class", shown_row}}, "Old"),
         std::nullopt,
         "Class",
         {"1:2"}},
        {"xlsx: a hidden sheet asked for by name is read",
         XlsxHiding({{"Old", hidden_row}, {"Class", shown_row}}, "Old"),
         "Old",
         "Old",
         {"1:1"}},
        {"ods: a table whose style hides it is passed over",
         OdsHiding({{"Old", hidden_table}, {"Class", shown_table}}, "Old"),
         std::nullopt,
         "Class",
         {"1:2"}},
        {"ods: a hidden table asked for by name is read",
         OdsHiding({{"Old", hidden_table}, {"Class", shown_table}}, "Old"),
         "Old",
         "Old",
         {"1:1"}},
        {"a zip whose local times are not its directory's, as some Calligra saves have them",
         LocalTimesApart(
             Ods({{"S", "<table:table-row>" + OdsCell("string", "", "x") + "</table:table-row>"}})),
         std::nullopt,
         "S",
         {"1:x"}},
        {"xlsx: shared, rich and phonetic text, inline text, formulas by their value",
         Xlsx({{"Class 7B",
                "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                "<c r=\"C1\" t=\"inlineStr\"><is><r><t>In</t></r><r><t>line</t></r></is></c></row>"
                "<row r=\"3\"><c r=\"B3\" t=\"str\"><f>A1&amp;B1</f><v>NameX</v></c>"
                "<c r=\"D3\"><f>SUM(Other!A1:A2)</f><v>401</v></c></row>"}},
              {"<t>Name</t>",
               "<r><t>Ng</t></r><r><rPr><b/></rPr><t>uyễn</t></r>"
               "<rPh sb=\"0\" eb=\"1\"><t>pho</t><t>netic</t></rPh>"}),
         std::nullopt,
         "Class 7B",
         {"1:Name|Nguyễn|Inline|", "3:|NameX||401"}},
        {"xlsx: numbers as shown, whole ones without a fraction; booleans, errors, dates",
         Xlsx({{"S",
                "<row r=\"2\"><c r=\"A2\"><v>85.0</v></c><c r=\"B2\" t=\"n\"><v>1E+2</v></c>"
                "<c r=\"C2\"><v>7.5</v></c><c r=\"D2\"><v>-0</v></c><c r=\"E2\" t=\"b\">"
                "<v>1</v></c><c r=\"F2\" t=\"e\"><v>#DIV/0!</v></c><c r=\"G2\" t=\"d\">"
                "<v>2026-12-25</v></c><c r=\"H2\"><v>1e300</v></c></row>"}}),
         std::nullopt,
         "S",
         {"2:85|100|7.5|0|TRUE|#DIV/0!|2026-12-25|1e300"}},
        {"xlsx: cells and rows without their numbers follow the ones before",
         Xlsx({{"S",
                "<row><c><v>1</v></c><c><v>2</v></c><c s=\"r\" r=\"E1\"><v>5</v></c><c>"
                "<v>6</v></c></row><row><c r=\"B2\"><v>7</v></c></row>"}}),
         std::nullopt,
         "S",
         {"1:1|2|||5|6", "2:|7||||"}},
        {"xlsx: cells with a style and no value hold nothing, however far they reach",
         Xlsx({{"S",
                "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"E1\" s=\"3\"/>"
                "<c r=\"F1\" t=\"str\" s=\"3\"><v></v></c></row>"
                "<row r=\"2\"><c r=\"B2\"><v>2</v></c><c r=\"AMJ2\" s=\"3\"/></row>"}}),
         std::nullopt,
         "S",
         {"1:1|", "2:|2"}},
        {"xlsx: columns Z and AA, parts found by absolute and relative paths",
         Zip(moved),
         std::nullopt,
         "S",
         {"1:" + std::string(25, '|') + "26|27"}},
        {"xlsx: a sheet chosen by name",
         Xlsx({{"First", "<row r=\"1\"><c><v>1</v></c></row>"},
               {"Second", "<row r=\"4\"><c><v>2</v></c></row>"}}),
         "Second",
         "Second",
         {"4:2"}},
        {"ods: numbers by their value, text with spaces, spans, tabs and paragraphs",
         Ods({{"Class 7B",
               "<table:table-row>" + OdsCell("float", "85", "85.00 pts") +
                   OdsCell("percentage", "0.5", "50%") +
                   "<table:table-cell office:value-type=\"string\"><text:p>José<text:s "
                   "text:c=\"2\"/><text:span>N</text:span>úñez<text:s/>x<text:tab/"
                   ">y<text:line-break/>z</text:p>"
                   "\n <text:p>t<text:s text:c=\"1\"/>w<text:span>o</text:span></text:p>\n"
                   "</table:table-cell><table:table-cell table:number-columns-repeated=\"1\" "
                   "office:value-type=\"string\"><text:p>last</text:p></table:table-cell>"
                   "</table:table-row>"}}),
         std::nullopt,
         "Class 7B",
         {"1:85|0.5|José  Núñez x\ty\nz\nt wo|last"}},
        {"ods: repeated cells and rows, a comment left out, empty rows only counted",
         Ods({{"S",
               "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
               "table:number-columns-repeated=\"1024\"/></table:table-row>"
               "<table:table-row table:number-rows-repeated=\"2\">" +
                   OdsCell("float", "1", "1") +
                   "<table:table-cell table:number-columns-repeated=\"2\"/>"
                   "<table:table-cell table:number-columns-repeated=\"2\" "
                   "office:value-type=\"string\"><office:annotation><text:p>note</text:p>"
                   "</office:annotation><text:p>ab</text:p></table:table-cell>"
                   "<table:covered-table-cell/>" +
                   OdsCell("float", "9", "9") +
                   "<table:table-cell table:number-columns-repeated=\"16000\"/></table:table-row>"
                   "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
                   "table:number-columns-repeated=\"16384\"/></table:table-row>"}}),
         std::nullopt,
         "S",
         {"3:1|||ab|ab||9", "4:1|||ab|ab||9"}},
        {"ods: an element of another namespace named as a comment is no comment",
         Ods({{"S",
               "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>a"
               "<x:annotation xmlns:x=\"urn:x\">n</x:annotation>b</text:p></table:table-cell>" +
                   OdsCell("float", "2", "2") + "</table:table-row>"}}),
         std::nullopt,
         "S",
         {"1:anb|2"}},
        {"ods: the text of a shape above the rows, however long, is no cell's",
         Ods({{"S",
               "<table:shapes><draw:frame "
               "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\"><draw:text-box>"
               "<text:p>" +
                   std::string(formats::kMaxCellBytes + 1, 'x') +
                   "</text:p></draw:text-box></draw:frame></table:shapes><table:table-row>" +
                   OdsCell("string", "", "a") + OdsCell("float", "2", "2") +
                   "</table:table-row>"}}),
         std::nullopt,
         "S",
         {"1:a|2"}},
        {"ods: a sheet chosen by name, a table inside a cell part of that cell",
         Ods({{"First", "<table:table-row>" + OdsCell("float", "1", "1") + "</table:table-row>"},
              {"Second",
               "<table:table-row><table:table-cell office:value-type=\"string\">"
               "<text:p>a</text:p><table:table table:name=\"inner\"><table:table-row>" +
                   OdsCell("float", "9", "9") +
                   "</table:table-row></table:table></table:table-cell>" +
                   OdsCell("float", "2", "2") + "</table:table-row>"}}),
         "Second",
         "Second",
         {"1:a|2"}},
    };
    // The last rows a sheet may fill: empty rows are only counted, however many.
    const std::string up_to_last = "<table:table-row table:number-rows-repeated=\"" +
                                   std::to_string(formats::kMaxRowNumber - 2) +
                                   "\"><table:table-cell/></table:table-row><table:table-row "
                                   "table:number-rows-repeated=\"2\">" +
                                   OdsCell("string", "", "x") + "</table:table-row>";
    // With a last row of 16777216, the first run counts 16777214 empty rows and the two that hold
    // "x" become rows 16777215 and 16777216, the last one exactly at the bound. Just these two
    // rows come back, under their own numbers.
    const formats::Workbook last = formats::ReadWorkbook(Ods({{"S", up_to_last}}), std::nullopt);
    EXPECT_EQ(last.problem, "");
    EXPECT_EQ(Shown(last),
              (std::vector<std::string>{std::to_string(formats::kMaxRowNumber - 1) + ":x",
                                        std::to_string(formats::kMaxRowNumber) + ":x"}));
    // Three repeats instead of two put the last "x" on row 16777217. The pattern with its closing
    // quote cannot match the first run, whose count is longer, so the change reaches the run that
    // holds something.
    std::string past_last = up_to_last;
    Replace(past_last, "table:number-rows-repeated=\"2\"", "table:number-rows-repeated=\"3\"");
    EXPECT_EQ(formats::ReadWorkbook(Ods({{"S", past_last}}), std::nullopt).problem,
              "'content.xml': a row beyond row 16777216 holds something");

    // As many cells as a sheet may span, a row and then its like repeated: every row read.
    const std::string two = OdsCell("float", "1", "1") + OdsCell("float", "2", "2");
    // The bound is 100000 cells and each row has two, so 50000 rows fill it: one written out and
    // 49999 made by repeating the next. The table of refused workbooks holds the other side of
    // this bound, 50001 such rows, or 100002 cells.
    const formats::Workbook full = formats::ReadWorkbook(
        Ods({{"S", "<table:table-row>" + two +
                       "</table:table-row><table:table-row table:number-rows-repeated=\"" +
                       std::to_string(formats::kMaxCells / 2 - 1) + "\">" + two +
                       "</table:table-row>"}}),
        std::nullopt);
    EXPECT_EQ(full.problem, "");
    EXPECT_EQ(full.rows.size(), formats::kMaxCells / 2);

    // The assertion that the bytes are seen as a zip ends the whole test when it fails, while the
    // expectations after it go on to the next case. The problem is compared first because its text
    // explains the empty name and rows that a refused workbook would give.
    for (const CellsCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(formats::IsZipArchive(c.workbook));
        const formats::Workbook book = formats::ReadWorkbook(c.workbook, c.sheet);
        EXPECT_EQ(book.problem, "");
        EXPECT_EQ(book.sheet, c.read);
        EXPECT_EQ(Shown(book), c.rows);
    }
}

// The note is compared whole, the problem by its beginning. A case that expects a problem has no
// rows, because a sheet with one formula that has neither a stored value nor a result is refused
// altogether, not read in part.
struct FormulaCase {
    const char* what;
    std::string workbook;
    std::vector<std::string> rows;
    std::string note;     // said once
    std::string problem;  // when it cannot be read
};

// An .xlsx cell at `reference` with the formula `formula` and, when given, its stored value.
std::string XlsxFormula(std::string_view reference, std::string_view formula,
                        std::optional<std::string_view> value = std::nullopt) {
    // Leaving out the value means leaving out the <v> element, not writing an empty one: the cell
    // then has nothing to fall back on, and its formula must be worked out. The formula is put in
    // unescaped.
    std::string cell =
        "<c r=\"" + std::string(reference) + "\"><f>" + std::string(formula) + "</f>";
    if (value) cell += "<v>" + std::string(*value) + "</v>";
    return cell + "</c>";
}

// An .ods cell with the formula `formula`, and its stored value when given.
std::string OdsFormula(std::string_view formula, std::optional<std::string_view> value) {
    // Without a value the cell has no type, no value and no text, just its formula. With one it is
    // a number whose shown text equals its value. A formula that gives text needs another type, so
    // the table writes that cell by hand.
    std::string cell = "<table:table-cell table:formula=\"" + std::string(formula) + "\"";
    if (!value) return cell + "/>";
    return cell + " office:value-type=\"float\" office:value=\"" + std::string(*value) +
           "\"><text:p>" + std::string(*value) + "</text:p></table:table-cell>";
}

// Formulas that programs write without working them out are worked out; others are taken by
// their stored value, and one with neither is refused by name.
TEST(Workbook, FormulasAreWorkedOutWhereTheirValueIsMissingOrStale) {
    // These take up A1 to C1, so the formulas of the .xlsx cases begin at D1. The text in C1 is
    // there on purpose: SUM and AVERAGE over A1:C1 pass over it, while C1+1 cannot be worked out.
    // The .ods cells below take up A1 and B1, and their formulas begin at C1.
    const std::string numbers =
        "<c r=\"A1\"><v>10</v></c><c r=\"B1\"><v>20</v></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>x</t></is></c>";
    const std::string ods_numbers = OdsCell("float", "10", "10") + OdsCell("float", "20", "20");
    // Stale values: 78+1 is 79 where 0 was stored, and 10*2 is 20 where 21 was, two cells, so the
    // note says "C1 and 1 more". Missing values: AVERAGE(A1:C1,Z9) is 30/2 = 15, as neither text
    // nor an empty cell counts; (10+20)/4-30*0.5 is -7.5; 2.5E-1*8+1e+1 is 12. In the chain, B1
    // takes A2 from a later row, 4*2 = 8, and A1 adds 1 for 9. Falling back on a stored value
    // leaves no note.
    const FormulaCase cases[] = {
        {"ods: a stale value, as SheetJS stores it",
         Ods({{"S", "<table:table-row>" + ods_numbers + OdsFormula("of:=78+1", "0") +
                        OdsFormula("of:=[.A1]*2", "21") + "</table:table-row>"}}),
         {"1:10|20|79|20"},
         "cell C1 and 1 more held a value that its formula does not give (a program saved it "
         "without working it out); the formula's value is taken",
         ""},
        {"ods: no value, as Calligra saves it",
         Ods({{"S", "<table:table-row>" + ods_numbers +
                        OdsFormula("of:=SUM([.A1:.B1])", std::nullopt) +
                        OdsFormula("of:=AVERAGE([.$A$1];[.B1];3)", std::nullopt) +
                        "</table:table-row>"}}),
         {"1:10|20|30|11"},
         "",
         ""},
        {"xlsx: no value, as exceljs and excel4node write it",
         Xlsx({{"S", "<row r=\"1\">" + numbers + XlsxFormula("D1", "SUM(A1:C1)") +
                         XlsxFormula("E1", "AVERAGE(A1:C1,Z9)") +
                         XlsxFormula("F1", "(A1+$B$1)/4-D1*0.5") +
                         XlsxFormula("G1", "2.5E-1*8+1e+1") + "</row>"}}),
         {"1:10|20|x|30|15|-7.5|12"},
         "",
         ""},
        {"xlsx: a chain of formulas, and one below the cells it names",
         Xlsx({{"S", "<row r=\"1\">" + XlsxFormula("A1", "B1+1") + XlsxFormula("B1", "A2*2") +
                         "</row><row r=\"2\"><c r=\"A2\"><v>4</v></c></row>"}}),
         {"1:9|8", "2:4|"},
         "",
         ""},
        {"xlsx: formulas that cannot be worked out are taken by their stored value",
         Xlsx({{"S", "<row r=\"1\">" + numbers + XlsxFormula("D1", "A1/0", "7") +
                         XlsxFormula("E1", "C1+1", "8") + XlsxFormula("F1", "Other!A1", "9") +
                         XlsxFormula("G1", "MAX(A1:B1)", "20") + "</row>"}}),
         {"1:10|20|x|7|8|9|20"},
         "",
         ""},
        {"ods: a formula of text that cannot be worked out is taken by the text it shows",
         Ods({{"S", "<table:table-row>" + OdsCell("string", "", "Ann") +
                        "<table:table-cell table:formula=\"of:=UPPER([.A1])\" "
                        "office:value-type=\"string\"><text:p>ANN</text:p></table:table-cell>"
                        "</table:table-row>"}}),
         {"1:Ann|ANN"},
         "",
         ""},
        {"xlsx: a formula with no value that cannot be worked out",
         Xlsx({{"S", "<row r=\"1\">" + numbers + XlsxFormula("D1", "MAX(A1:B1)") + "</row>"}}),
         {},
         "",
         "'xl/worksheets/sheet1.xml': cell D1 holds the formula 'MAX(A1:B1)', which has no "
         "value saved and which this program cannot work out: open the file in a spreadsheet, "
         "save it, and import that"},
        {"ods: formulas that name each other, with no value",
         Ods({{"S", "<table:table-row>" + OdsFormula("of:=[.B1]", std::nullopt) +
                        OdsFormula("of:=[.A1]", std::nullopt) + "</table:table-row>"}}),
         {},
         "",
         "'content.xml': cell A1 holds the formula 'of:=[.B1]', which has no value saved"},
    };
    // Any text starts with the empty string, so the first expectation says nothing about a case
    // that expects no problem. The second one closes that gap: a problem must be there exactly
    // when the case names one. The rows are compared for refused workbooks too, where none may be
    // left.
    for (const FormulaCase& c : cases) {
        SCOPED_TRACE(c.what);
        const formats::Workbook book = formats::ReadWorkbook(c.workbook, std::nullopt);
        EXPECT_TRUE(book.problem.starts_with(c.problem)) << book.problem;
        EXPECT_EQ(c.problem.empty(), book.problem.empty()) << book.problem;
        EXPECT_EQ(Shown(book), c.rows);
        EXPECT_EQ(book.note, c.note);
    }
}

// A flat OpenDocument file (.fods): the spreadsheet's XML alone, with its type on its root.
std::string FlatOds(std::string_view type, std::string_view rows) {
    // The line break after the XML declaration matters: the test below finds it to put blanks
    // between the declaration and the root. The office namespace is the first one declared, so it
    // ends near the start of the file, and those blanks alone decide how far in it lies.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:mimetype=\"" +
           std::string(type) +
           "\"><office:body><office:spreadsheet><table:table table:name=\"Class\">" +
           std::string(rows) +
           "</table:table></office:spreadsheet></office:body></office:document>";
}

// The files go through the same ReadWorkbook as the archives, and the rows are in the form Shown
// gives. An empty `problem` means the file must be read.
struct FlatCase {
    const char* what;
    std::string file;
    std::vector<std::string> rows;
    std::string problem;  // how it starts, when it cannot be read
};

// A flat OpenDocument spreadsheet is read as the content of an .ods is, within the same bounds;
// one that is no spreadsheet, or declares a document type, is refused.
TEST(Workbook, FlatOpenDocumentFilesAreReadAsOdsContentIs) {
    // The third cell has a formula and no value, so "1:Ann|7|8" comes out only if formulas are
    // worked out in flat files as well: B1 is 7, and 7+1 is 8.
    const std::string spreadsheet = "application/vnd.oasis.opendocument.spreadsheet";
    const std::string row = "<table:table-row>" + OdsCell("string", "", "Ann") +
                            OdsCell("float", "7", "7") + OdsFormula("of:=[.B1]+1", std::nullopt) +
                            "</table:table-row>";
    // The oversized file is a good one with blanks after its row. The blanks alone fill the 8 MiB,
    // and the markup around them takes the file past it, so its size is its only trouble. The
    // document type stands before everything else in its file, and it is the reason expected.
    const FlatCase cases[] = {
        {"a flat spreadsheet", FlatOds(spreadsheet, row), {"1:Ann|7|8"}, ""},
        {"with a byte order mark", "\xEF\xBB\xBF" + FlatOds(spreadsheet, row), {"1:Ann|7|8"}, ""},
        {"a flat text document",
         FlatOds("application/vnd.oasis.opendocument.text", row),
         {},
         "an OpenDocument file, but no spreadsheet: its type is "
         "'application/vnd.oasis.opendocument.text'"},
        {"a document type",
         "<!DOCTYPE x>" + FlatOds(spreadsheet, row),
         {},
         "'the flat OpenDocument file': a document type declaration"},
        {"larger than a part may be",
         FlatOds(spreadsheet, row + std::string(formats::kMaxPartBytes, ' ')),
         {},
         "a flat OpenDocument file of more than 8 MiB"},
    };
    // The refused files must be recognised as well. Recognising a flat OpenDocument file is a
    // separate and looser step than reading it: a text document or one with a document type still
    // counts as such a file, and the reader can then say what is wrong with it.
    for (const FlatCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(formats::IsFlatOpenDocument(c.file));
        const formats::Workbook book = formats::ReadWorkbook(c.file, std::nullopt);
        EXPECT_TRUE(book.problem.starts_with(c.problem)) << book.problem;
        EXPECT_EQ(c.problem.empty(), book.problem.empty()) << book.problem;
        EXPECT_EQ(Shown(book), c.rows);
    }
    // Comma-separated text with a tag somewhere inside must not be taken for a flat file, or a
    // class list in plain text would be read as XML.
    EXPECT_FALSE(formats::IsFlatOpenDocument("Name,Sub1\n<b>,1\n"));
    // The office's namespace is looked for in the first 4 KiB, blanks before the root and all.
    const std::string flat = FlatOds(spreadsheet, row);
    const std::string_view office = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
    // The position just past the namespace's last byte, which is also the number of bytes needed
    // to see all of it. Here that is 118, far below 4096, so the unsigned subtractions in the next
    // line do not wrap.
    const std::size_t end = flat.find(office) + office.size();
    // With 3978 blanks the namespace ends exactly at byte 4096 and the file is recognised; with
    // 3979 its last character falls outside and the file is not.
    const std::pair<std::size_t, bool> blanks[] = {{4096 - end, true}, {4097 - end, false}};
    for (const auto& [before, is_flat] : blanks) {
        std::string file = flat;
        // The blanks go in right after the first line break, between the XML declaration and the
        // root. An XML declaration has to be the very first thing in a file, so blanks before it
        // would make the file malformed and test something else.
        file.insert(flat.find('\n') + 1, before, ' ');
        EXPECT_EQ(formats::IsFlatOpenDocument(file), is_flat) << before;
        // Recognition looks at the beginning alone, so a recognised file is also read in full, to
        // show that the blanks do not disturb its rows.
        if (is_flat) {
            EXPECT_EQ(Shown(formats::ReadWorkbook(file, std::nullopt)),
                      std::vector<std::string>{"1:Ann|7|8"})
                << before;
        }
    }
}

// Every case has a text in `problem`, so a workbook that is read after all, and thus has an empty
// problem, fails the comparison. A reason is cut short where its remainder comes from a library or
// adds nothing to the case.
struct RefusedCase {
    const char* what;
    std::string workbook;
    std::optional<std::string> sheet;
    std::string problem;  // how it starts
};

// Each of `count` rows holds `cells` numbers.
std::string XlsxRows(std::size_t count, std::size_t cells) {
    // Rows and cells carry no numbers, so each takes the place after the one before, and the cells
    // in use span exactly count times cells. The case with 10001 rows of 10 spans 100010, one row
    // more than the 100000 allowed.
    std::string rows;
    for (std::size_t r = 0; r < count; ++r) {
        rows += "<row>";
        for (std::size_t c = 0; c < cells; ++c) rows += "<c><v>1</v></c>";
        rows += "</row>";
    }
    return rows;
}

// `depth` elements, each inside the one before.
std::string Nested(std::size_t depth) {
    // Each level is "<a>" and "</a>", 7 bytes, which makes the reservation exact. All are opened
    // before any is closed, so the last one lies `depth` deep. For 8 << 20 >> 3 = 1048576 levels
    // that is 7 MiB, still under the 8 MiB a part may unpack to, so the depth is what gets the
    // sheet refused and not its size.
    std::string xml;
    xml.reserve(depth * 7);
    for (std::size_t i = 0; i < depth; ++i) xml += "<a>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</a>";
    return xml;
}

// Most workbooks start as good ones from the builders and have one thing changed, so that the
// reason given can be traced to that change. The parts are changed before packing, except where
// the packed bytes themselves are the point.
TEST(Workbook, AWorkbookThatCannotBeReadIsRefusedWithTheReason) {
    const std::string row = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    // The blanks alone are as many as a part may hold, and the relationships already in the part
    // take it past that. Blanks after the root element are allowed in XML, so the part is still
    // well-formed and its size is the one thing against it.
    std::vector<testsupport::ZipPart> bomb = testsupport::XlsxParts({{"S", row}});
    bomb.back().bytes += std::string(formats::kMaxPartBytes, ' ');  // the workbook's .rels
    // Parts that each fit, and all together do not.
    std::vector<testsupport::ZipPart> bombs = testsupport::XlsxParts({{"S", row}}, {"<t>a</t>"});
    // Each part under "xl/" grows by 4 MiB and so stays below its own 8 MiB. The workbook, its
    // relationships, the sheet and the shared strings are four such parts: 16 MiB of blanks and
    // their own text on top, just past the bound for all. The shared string passed to the builder
    // is there for the fourth part.
    for (testsupport::ZipPart& part : bombs) {
        if (part.name.starts_with("xl/"))
            part.bytes += std::string(formats::kMaxPartBytes / 2, ' ');
    }
    // The entities would unfold to a mere 100 characters, 10 times 10. The workbook is refused for
    // declaring a document type at all, whatever its entities would come to, so a small one is
    // enough.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lol [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">&b;"
        "</office:document-content>";
    const std::string odt_type = "application/vnd.oasis.opendocument.text";
    // Two runs of text, each within the bound and together past it.
    const std::string long_text = std::string(formats::kMaxCellBytes / 2 + 1, 'x') +
                                  "</t></r><r><t>" + std::string(formats::kMaxCellBytes / 2, 'y');
    std::vector<testsupport::SheetXml> sheets;
    // Counting from 0 up to and including the bound gives one sheet more than may be read: 1001,
    // named "0" to "1000". They are empty, since the count alone must be enough to refuse them,
    // and both formats use the same list.
    for (std::size_t i = 0; i <= formats::kMaxSheets; ++i)
        sheets.push_back({std::to_string(i), ""});
    // The type of the relationship is cut down to its last word, which must not be taken for the
    // full one. The reader then finds no shared strings, and the cell that names string 0 is
    // refused as "'0' of 0", although the part with the string is still in the archive.
    std::vector<testsupport::ZipPart> bare_type =
        testsupport::XlsxParts({{"S", "<row><c t=\"s\"><v>0</v></c></row>"}}, {"<t>a</t>"});
    for (testsupport::ZipPart& part : bare_type) {
        Replace(part.bytes,
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships/sharedStrings\"",
                "Type=\"sharedStrings\"");
    }
    // 2000 relationships are added to those the workbook already has, which takes the count past
    // 2000. Each replacement ends with the closing tag it replaced, so the next round finds it
    // again and adds one more in front of it.
    std::vector<testsupport::ZipPart> many_rels = testsupport::XlsxParts({{"S", row}});
    for (std::size_t i = 0; i < 2 * formats::kMaxSheets; ++i) {
        Replace(many_rels.back().bytes, "</Relationships>",
                "<Relationship Id=\"x\" Type=\"y\" Target=\"z\"/></Relationships>");
    }
    std::string far_apart;  // 98 rows of 1024 columns, each with a cell at each end
    // Only 196 cells hold something, but the bound is on the span of rows and columns: 98 times
    // 1024 is 100352, past 100000, where 97 rows would span 99328. The rows have no numbers and
    // are counted from 1, which keeps them in step with the cell references built from `r`.
    for (int r = 1; r <= 98; ++r) {
        const std::string n = std::to_string(r);
        far_apart.append("<row><c r=\"A").append(n).append("\"><v>1</v></c><c r=\"AMJ");
        far_apart.append(n).append("\"><v>1</v></c></row>");
    }
    // The sheet's part left out, and the workbook's own relationships.
    std::vector<testsupport::ZipPart> no_sheet = testsupport::XlsxParts({{"S", row}});
    // The workbook and its relationships still name the sheet, so the reader follows them to a
    // part that is not there and has to say which one.
    std::erase_if(no_sheet, [](const testsupport::ZipPart& part) {
        return part.name == "xl/worksheets/sheet1.xml";
    });
    std::vector<testsupport::ZipPart> no_rels = testsupport::XlsxParts({{"S", row}});
    // As with the oversized part above, this depends on the builder putting the workbook's
    // relationships last.
    no_rels.pop_back();
    // A byte of the last part's packed bytes changed, its CRC left as it was.
    std::string changed = Zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                               {"content.xml", std::string(1000, ' ') + "<a/>"}});
    // The packed bytes of the last part end where the central directory begins, so 4 bytes before
    // its first entry is inside them. Putting the damage there keeps the headers and the directory
    // whole: the archive opens, and the trouble shows only when this part is unpacked.
    const std::size_t directory = changed.find("PK\x01\x02");
    // Flipping one bit changes the byte whatever its value was. The damage may show while
    // unpacking or when the CRC is compared, so the case expects just the name of the part at the
    // start of the reason.
    changed[directory - 4] = static_cast<char>(changed[directory - 4] ^ 0x20);
    // Several sizes lie just past a bound. 1025 repeated cells reach one column beyond the 1024
    // read, and the reason names column A, where the repeat starts. 257 cells of 65536 bytes are
    // one more than the 256 that make 16 MiB, and 99 rows of 3 such cells make 297. The long text
    // is 32769 and 32768 bytes in two runs, 65537 together, so the length has to be added up over
    // a cell's runs.
    const RefusedCase cases[] = {
        {"not a zip", "PK\x03\x04 but nothing after it", std::nullopt,
         "not a zip archive that can be read: "},
        {"a part whose bytes are not those its CRC was made of", changed, std::nullopt,
         "'content.xml': "},
        {"a zip that is no workbook", Zip({{"notes.txt", "hello"}}), std::nullopt,
         "a zip archive, but no workbook: it has neither the parts of an .xlsx file nor those "
         "of an .ods file"},
        {"an .odt text", Zip({{"mimetype", odt_type}, {"content.xml", "<a/>"}}), std::nullopt,
         "an OpenDocument file, but no spreadsheet: its type is '" + odt_type + "'"},
        {"an Office Open XML file whose main part is no workbook",
         Zip({{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<document/>"}}),
         std::nullopt,
         "'xl/workbook.xml': an Office Open XML file, but no spreadsheet: its main part is a "
         "'document'"},
        {"xlsx: a sheet's part missing", Zip(no_sheet), std::nullopt,
         "its part 'xl/worksheets/sheet1.xml' is missing"},
        {"xlsx: the workbook's relationships missing", Zip(no_rels), std::nullopt,
         "its part 'xl/_rels/workbook.xml.rels' is missing"},
        {"xlsx: a missing sheet", Xlsx({{"Class 7B", row}, {"Seniors", row}}), "Class 7C",
         "there is no sheet 'Class 7C'; the sheets are 'Class 7B', 'Seniors'"},
        {"xlsx: every sheet hidden", XlsxHiding({{"Old", row}}, "Old"), std::nullopt,
         "every sheet of the workbook is hidden; --sheet=NAME reads one, as 'Old'"},
        {"ods: every sheet hidden", OdsHiding({{"Old", ""}}, "Old"), std::nullopt,
         "every sheet of the workbook is hidden; --sheet=NAME reads one, as 'Old'"},
        {"ods: a missing sheet", Ods({{"Class 7B", ""}}), "class 7b",
         "there is no sheet 'class 7b'; the sheets are 'Class 7B'"},
        {"a part that unpacks past its bound", Zip(bomb), std::nullopt,
         "its part 'xl/_rels/workbook.xml.rels' unpacks to more than 8 MiB, far more than a "
         "class list (a zip bomb?)"},
        {"parts that unpack past the bound of all", Zip(bombs), std::nullopt,
         "its parts unpack to more than 16 MiB, far more than a class list (a zip bomb?)"},
        {"a document type (entities that multiply)",
         Zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
              {"content.xml", laughs}}),
         std::nullopt, "'content.xml': a document type declaration, which no workbook has"},
        {"XML that is not well-formed", Ods({{"S", "<table:table-row>"}}), std::nullopt,
         "'content.xml' is not well-formed XML (line 1: mismatched tag)"},
        {"a package's relationships that are not well-formed",
         Zip({{"[Content_Types].xml", "<Types/>"}, {"_rels/.rels", "<Relationships>"}}),
         std::nullopt, "'_rels/.rels' is not well-formed XML (line 1: no element found)"},
        {"more relationships than are read", Zip(many_rels), std::nullopt,
         "'xl/_rels/workbook.xml.rels': more than 2000 relationships"},
        {"more sheets than are read", Ods(sheets), std::nullopt,
         "'content.xml': more than 1000 sheets"},
        {"xlsx: more sheets than are read", Xlsx(sheets), std::nullopt,
         "'xl/workbook.xml': more than 1000 sheets"},
        {"a relationship whose type is only a word", Zip(bare_type), std::nullopt,
         "'xl/worksheets/sheet1.xml': cell A1 names shared string '0' of 0"},
        {"a row number that is no number", Xlsx({{"S", "<row r=\"x\"><c><v>1</v></c></row>"}}),
         std::nullopt, "'xl/worksheets/sheet1.xml': a row numbered 'x'"},
        {"a shared string that is not there",
         Xlsx({{"S", "<row><c t=\"s\"><v>1</v></c></row>"}}, {"<t>only</t>"}), std::nullopt,
         "'xl/worksheets/sheet1.xml': cell A1 names shared string '1' of 1"},
        {"a shared string named by no number",
         Xlsx({{"S", "<row><c t=\"s\"><v>x</v></c></row>"}}, {"<t>only</t>"}), std::nullopt,
         "'xl/worksheets/sheet1.xml': cell A1 names shared string 'x' of 1"},
        {"a cell reference that is none", Xlsx({{"S", "<row><c r=\"5\"><v>1</v></c></row>"}}),
         std::nullopt, "'xl/worksheets/sheet1.xml': a cell named '5'"},
        {"rows out of order",
         Xlsx({{"S", "<row r=\"3\"><c><v>1</v></c></row><row r=\"2\"><c><v>1</v></c></row>"}}),
         std::nullopt, "'xl/worksheets/sheet1.xml': row 2 comes after row 3"},
        {"a row numbered twice",
         Xlsx({{"S", "<row r=\"2\"><c><v>1</v></c></row><row r=\"2\"><c><v>1</v></c></row>"}}),
         std::nullopt, "'xl/worksheets/sheet1.xml': row 2 comes after row 2"},
        {"a cell beyond the last column read",
         Xlsx({{"S", "<row r=\"1\"><c r=\"AMK1\"><v>1</v></c></row>"}}), std::nullopt,
         "'xl/worksheets/sheet1.xml': column AMK or beyond holds something; at most 1024 columns "
         "are read"},
        {"ods: repeated cells beyond the last column",
         Ods({{"S",
               "<table:table-row><table:table-cell table:number-columns-repeated=\"1025\" "
               "office:value-type=\"float\" office:value=\"1\"/></table:table-row>"}}),
         std::nullopt, "'content.xml': column A or beyond holds something; at most 1024 columns"},
        {"ods: a row repeated into too many cells",
         Ods({{"S", "<table:table-row table:number-rows-repeated=\"50001\">" +
                        OdsCell("float", "1", "1") + OdsCell("float", "2", "2") +
                        "</table:table-row>"}}),
         std::nullopt, "'content.xml': the rows and columns in use span more than 100000 cells"},
        {"xlsx: too many cells", Xlsx({{"S", XlsxRows(10001, 10)}}), std::nullopt,
         "'xl/worksheets/sheet1.xml': the rows and columns in use span more than 100000 cells"},
        {"rows whose cells are few but far apart", Xlsx({{"S", far_apart}}), std::nullopt,
         "'xl/worksheets/sheet1.xml': the rows and columns in use span more than 100000 cells"},
        {"text that adds up past its bound",
         Ods({{"S",
               "<table:table-row table:number-rows-repeated=\"99\"><table:table-cell "
               "table:number-columns-repeated=\"3\" office:value-type=\"string\"><text:p>" +
                   std::string(formats::kMaxCellBytes, 'x') +
                   "</text:p></table:table-cell></table:table-row>"}}),
         std::nullopt, "'content.xml': its cells hold more than 16 MiB of text"},
        {"text in the cells of one row past its bound",
         Ods({{"S",
               "<table:table-row><table:table-cell table:number-columns-repeated=\"257\" "
               "office:value-type=\"string\"><text:p>" +
                   std::string(formats::kMaxCellBytes, 'x') +
                   "</text:p></table:table-cell></table:table-row>"}}),
         std::nullopt, "'content.xml': its cells hold more than 16 MiB of text"},
        {"too many shared strings",
         Xlsx({{"S", row}}, std::vector<std::string>(formats::kMaxSharedStrings + 1, "<t>a</t>")),
         std::nullopt, "'xl/sharedStrings.xml': more than 100000 shared strings"},
        {"xlsx: elements nested far deeper than a workbook's (8 MiB of them)",
         Xlsx({{"S", Nested(std::size_t{8} << 20 >> 3)}}), std::nullopt,
         "'xl/worksheets/sheet1.xml': elements nested more than 64 deep, far deeper than a "
         "workbook's"},
        {"ods: elements nested deeper than a workbook's", Ods({{"S", Nested(65)}}), std::nullopt,
         "'content.xml': elements nested more than 64 deep"},
        {"a text longer than a cell's",
         Xlsx(
             {{"S", "<row><c t=\"inlineStr\"><is><r><t>" + long_text + "</t></r></is></c></row>"}}),
         std::nullopt, "'xl/worksheets/sheet1.xml': a text longer than 65536 bytes"},
    };
    // Some of these sheets go wrong only after good rows, such as the ones out of order or
    // spanning too many cells. The rows must be empty even then, so that a caller never gets the
    // first part of a sheet as if it were the whole.
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const formats::Workbook book = formats::ReadWorkbook(c.workbook, c.sheet);
        EXPECT_TRUE(book.problem.starts_with(c.problem)) << book.problem;
        EXPECT_TRUE(book.rows.empty());
    }
}

// Each entry of `said` is the beginning of a problem, and there must be as many entries as
// problems. The names have a default so that a case with problems can leave them out, and they are
// still compared: such a list must come back with no records at all.
struct ListCase {
    const char* what;
    std::vector<formats::CsvRow> rows;
    std::vector<std::string> said;        // each problem as "LINE (STUDENT): WHAT"
    std::vector<std::string> names = {};  // of the records, when there is no problem
};

// The rows are given directly, without a workbook, so this covers what happens after reading:
// ReadClassListRows is told that the cells come from a sheet, where quotes and separators do not
// mean what they do in a text file.
TEST(Workbook, ASheetsRowsFollowTheClassListRules) {
    const std::vector<std::string> header = {"Name", "Sub1", "Sub2", "Sub3", "Sub4", "Sub5"};
    // The line numbers have gaps, as a sheet's rows may, and a problem must give the sheet's
    // number: the mark 7.5 is on the second row passed in but is reported on row 5. In the first
    // case the row of empty and blank cells is passed over without a problem, " Ann " loses its
    // blanks, and "'Tis" keeps its quote. In ''Sub1' the second quote belongs to the cell and the
    // outer ones to the message.
    const ListCase cases[] = {
        {"a typed text keeps its leading quote, and the sheet's rows are its own",
         {{3, header},
          {5, {"'Tis", "1", "2", "3", "4", "5"}},
          {6, {"", " ", "", "", "", ""}},
          {7, {" Ann ", "1", "2", "3", "4", "5"}}},
         {},
         {"'Tis", "Ann"}},
        {"a mark that is no whole number, on the sheet's row",
         {{1, header}, {5, {"Nguyễn", "1", "7.5", "3", "4", "5"}}},
         {"5 (Nguyễn): Sub2 is not a whole number: '7.5'"}},
        {"a quoted header cell is no column name",
         {{2, {"Name", "'Sub1", "Sub2", "Sub3", "Sub4", "Sub5"}}},
         {"2: Sub1 missing; unknown column ''Sub1'"}},
        {"a sheet of one column is told of no separator",
         {{1, {"Name"}}},
         {"1: 0 columns besides Name, SNo and Total, not 5; the header has 'Name'; it needs"}},
        {"a sheet with nothing in it", {}, {"1: the sheet is empty"}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        const formats::ClassList list =
            formats::ReadClassListRows(c.rows, formats::CellSource::kSheet);
        // The student is put in parentheses only when the problem has one; trouble with the header
        // or an empty sheet belongs to no student and reads "LINE: WHAT".
        std::vector<std::string> said;
        for (const formats::ClassListProblem& p : list.problems) {
            said.push_back(std::to_string(p.line) +
                           (p.student.empty() ? "" : " (" + p.student + ")") + ": " + p.what);
        }
        // This has to stop the test, because the loop after it uses one index for both lists and
        // would read past the end of the shorter one. On a mismatch the first problem is printed,
        // which usually explains the difference.
        ASSERT_EQ(said.size(), c.said.size()) << (said.empty() ? "" : said.front());
        for (std::size_t i = 0; i < said.size(); ++i)
            EXPECT_TRUE(said[i].starts_with(c.said[i])) << said[i];
        // The names are collected in the order of the records, so the comparison also holds the
        // list to the order of the sheet's rows.
        std::vector<std::string> names;
        for (const CStudent& student : list.records) names.emplace_back(NameOf(student));
        EXPECT_EQ(names, c.names);
    }
}

}  // namespace
