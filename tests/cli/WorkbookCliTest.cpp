// Workbooks through the command line: import of what spreadsheet programs saved, and export
// --format=xlsx read back by this program and by Gnumeric.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Csv.h"
#include "formats/Workbook.h"
#include "store/Student.h"
#include "tests/support/ClassHome.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Workbooks.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Encode;
using testsupport::Record;
using testsupport::RunResult;

constexpr std::string_view kSsconvert = "/usr/bin/ssconvert";

class WorkbookCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok()) << dir_.error();
        fs::create_directory(tmp_);
    }

    // Runs the program in the test's directory with its own data and temporary folders.
    RunResult Run(const std::vector<std::string>& args, const fs::path& tmpdir = {},
                  const std::string& input = {}, rlim_t file_size_limit = RLIM_INFINITY) const {
        testsupport::RunOptions options;
        options.args = args;
        options.input = input;
        options.file_size_limit = file_size_limit;
        options.env = testsupport::ClassHome(root_);
        options.env.push_back({"TMPDIR", (tmpdir.empty() ? tmp_ : tmpdir).string()});
        options.directory = root_;
        RunResult result = testsupport::RunProgram(SCOREDEX_BINARY, options);
        EXPECT_FALSE(result.timed_out) << "stderr: " << result.err;
        return result;
    }
    // The same through the shell, "$0" the program, so that its redirections are the shell's.
    RunResult RunInShell(const std::string& command) const {
        testsupport::RunOptions options;
        options.args = {"-c", command, SCOREDEX_BINARY};
        options.env = {{"TMPDIR", tmp_.string()}};
        options.directory = root_;
        return testsupport::RunProgram("/bin/sh", options);
    }

    void Write(const fs::path& path, std::string_view bytes) const {
        std::ofstream(root_ / path, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string Read(const fs::path& path) const {
        std::ifstream in(root_ / path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    bool TmpIsEmpty() const { return fs::is_empty(tmp_); }

    testsupport::TempDir dir_{"scoredex-workbook"};
    const fs::path& root_ = dir_.path();
    const fs::path tmp_ = root_ / "tmp";
};

std::string Workbooks(std::string_view name) {
    return std::string(SCOREDEX_WORKBOOKS) + "/" + std::string(name);
}

struct SavedCase {
    std::string workbook;  // in tests/data/workbooks, with WORKBOOK.csv its first sheet as CSV
    std::string sheet;     // the name of its first sheet
};

TEST_F(WorkbookCliTest, WorkbooksTwoProgramsSavedImportAsTheirCsv) {
    const SavedCase cases[] = {
        {"libreoffice.xlsx", "Class 7B"},
        {"libreoffice.ods", "Class 7B"},
        {"gnumeric.xlsx", "Class 7B.csv"},
        {"gnumeric.ods", "Class 7B.csv"},
    };
    const std::string mapping =
        ": taking Maths as Sub1, English as Sub2, Science as Sub3, History as Sub4, Art as "
        "Sub5\nscoredex: imported 5 records; the table now holds 5\nscoredex: keeping Maths, "
        "English, Science, History and Art as the class's subjects, for report and export; "
        "'scoredex settings' shows and changes them\n";
    const std::vector<Record> expected = {
        {"Łukasz Wójcik", {81, 77, 90, 65, 88}}, {"Nguyễn Thị Hoa", {92, 85, 79, 88, 95}},
        {"김민준", {74, 69, 83, 90, 72}},        {"José Núñez", {55, 61, 48, 70, 66}},
        {"Zoë O'Brien", {100, 0, -3, 45, 12}},
    };
    for (const SavedCase& c : cases) {
        SCOPED_TRACE(c.workbook);
        const std::string workbook = Workbooks(c.workbook);
        for (const char* name : {"book.bin", "book.bin.settings", "csv.bin", "csv.bin.settings"}) {
            fs::remove(root_ / name);
        }
        // Zoë's -3 lies within the class's range of marks.
        for (const char* data : {"book.bin", "csv.bin"}) {
            ASSERT_EQ(Run({"-f", data, "settings", "--range=-10-100"}).status, 0);
        }
        const RunResult book = Run({"-f", "book.bin", "import", workbook});
        EXPECT_EQ(book.status, 0);
        std::string said = "scoredex: ";
        said.append(workbook).append(", sheet ").append(c.sheet).append(mapping);
        EXPECT_EQ(book.err, said);
        const RunResult csv =
            Run({"-f", "csv.bin", "import", std::string(workbook).append(".csv")});
        EXPECT_EQ(csv.status, 0) << csv.err;
        EXPECT_EQ(Read("book.bin"), Read("csv.bin"));
        const std::vector<unsigned char> records = Encode(expected);
        EXPECT_EQ(Read("book.bin"), std::string(records.begin(), records.end()));
    }
    // From standard input, known by its bytes alone.
    ASSERT_EQ(Run({"-f", "piped.bin", "settings", "--range=-10-100"}).status, 0);
    const RunResult piped =
        Run({"-f", "piped.bin", "import", "-"}, {}, Read(Workbooks("libreoffice.ods")));
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "scoredex: standard input, sheet Class 7B" + mapping);
    EXPECT_EQ(Read("piped.bin"), Read("book.bin"));

    // The second sheet, by its name.
    const RunResult seniors =
        Run({"-f", "seniors.bin", "import", "--sheet=Seniors.csv", Workbooks("gnumeric.ods")});
    EXPECT_EQ(seniors.status, 0) << seniors.err;
    const std::vector<unsigned char> records =
        Encode({{"Ann Lee", {1, 2, 3, 4, 5}}, {"Bo Li", {10, 20, 30, 40, 50}}});
    EXPECT_EQ(Read("seniors.bin"), std::string(records.begin(), records.end()));
}

struct BadWorkbookCase {
    std::string file;  // what the file is named
    std::string bytes;
    std::vector<std::string> options;  // before the file
    std::string err;                   // all of standard error
};

TEST_F(WorkbookCliTest, ImportOfABadWorkbookSaysWhereAndChangesNothing) {
    const std::string header =
        "<row r=\"1\"><c t=\"inlineStr\"><is><t>Name</t></is></c><c t=\"inlineStr\"><is><t>Sub1"
        "</t></is></c><c t=\"inlineStr\"><is><t>Sub2</t></is></c><c t=\"inlineStr\"><is><t>Sub3"
        "</t></is></c><c t=\"inlineStr\"><is><t>Sub4</t></is></c><c t=\"inlineStr\"><is><t>Sub5"
        "</t></is></c></row>";
    const std::string bad_row =
        "<row r=\"5\"><c t=\"s\"><v>0</v></c><c><v>1</v></c><c><v>7.5</v></c><c><v>3</v></c>"
        "<c><v>4</v></c><c><v>5</v></c></row>";
    std::vector<testsupport::ZipPart> bomb = testsupport::OdsParts({{"S", ""}});
    bomb.back().bytes += std::string(formats::kMaxPartBytes, '\n');
    const std::string none = "; nothing was imported\n";
    const BadWorkbookCase cases[] = {
        {"class7b.xlsx",
         testsupport::Xlsx({{"Class 7B", header + bad_row}}, {"<t>Nguyễn</t>"}),
         {},
         "scoredex: class7b.xlsx, sheet Class 7B, row 5 (Nguyễn): Sub2 is not a whole number: "
         "'7.5'\nscoredex: class7b.xlsx, sheet Class 7B: nothing was imported\n"},
        {"class7b.xlsx",
         testsupport::Xlsx({{"Class 7B", header}}),
         {"--sheet=Class 7C"},
         "scoredex: class7b.xlsx: there is no sheet 'Class 7C'; the sheets are 'Class 7B'" + none},
        {"class.ods",
         testsupport::Zip(bomb),
         {},
         "scoredex: class.ods: its part 'content.xml' unpacks to more than 8 MiB, far more than "
         "a class list (a zip bomb?)" +
             none},
        {"list.zip",
         testsupport::Zip({{"list.csv", "Name\n"}}),
         {},
         "scoredex: list.zip: a zip archive, but no workbook: it has neither the parts of an "
         ".xlsx file nor those of an .ods file" +
             none},
        {"class7b.XLSX",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n",
         {},
         "scoredex: class7b.XLSX: named as a workbook, but it is none: .xlsx and .ods files are "
         "zip archives\n"},
        {"class7b.xls",
         std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest",
         {},
         "scoredex: class7b.xls: an Excel 97-2003 workbook (.xls) or one locked with a password, "
         "which cannot be read; save it as .xlsx or .ods without a password and import that\n"},
        {"class.csv",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n",
         {"--sheet", "Class 7B"},
         "scoredex: --sheet is for a workbook (.xlsx or .ods); class.csv is CSV\n"},
    };
    const std::vector<unsigned char> before = Encode({{"Ann", {1, 2, 3, 4, 5}}});
    const std::string data(before.begin(), before.end());
    Write("class.bin", data);
    for (const BadWorkbookCase& c : cases) {
        SCOPED_TRACE(c.err);
        Write(c.file, c.bytes);
        std::vector<std::string> args = {"-f", "class.bin", "import"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.file);
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(Read("class.bin"), data);
    }
}

// The tricky names, and scripts of several kinds and markup besides.
std::vector<Record> WorkbookRecords() {
    std::vector<Record> records = testsupport::TrickyRecords();
    records.insert(records.end(), {{"Łukasz", {3, 3, 3, 3, 3}},
                                   {"Nguyễn", {4, 4, 4, 4, 4}},
                                   {"김민준", {5, 5, 5, 5, 5}},
                                   {"<b>&amp;</b>", {6, 6, 6, 6, 6}}});
    return records;
}

TEST_F(WorkbookCliTest, AnExportedWorkbookReadsBackWithEveryNameAndMark) {
    const std::vector<Record> records = WorkbookRecords();
    const std::vector<unsigned char> image = Encode(records);
    const std::string data(image.begin(), image.end());
    Write("7b.bin", data);
    const RunResult exported = Run({"-f", "7b.bin", "export", "--format=xlsx", "-o", "7b.xlsx"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "");
    EXPECT_EQ(exported.err, "");
    EXPECT_TRUE(TmpIsEmpty());

    // By this program, into a class that takes every mark a record holds: the same records.
    ASSERT_EQ(Run({"-f", "again.bin", "settings", "--range=-32768-32767"}).status, 0);
    const RunResult imported = Run({"-f", "again.bin", "import", "7b.xlsx"});
    EXPECT_EQ(imported.status, 0);
    EXPECT_EQ(imported.err, "scoredex: imported 12 records; the table now holds 12\n");
    EXPECT_EQ(Read("again.bin"), data);

    // By Gnumeric: names as text, marks and totals as numbers, the sheet named after the file.
    ASSERT_TRUE(fs::exists(kSsconvert)) << "scripts/install-test-deps.sh installs gnumeric";
    testsupport::RunOptions options;
    options.args = {"--export-type=Gnumeric_stf:stf_csv", "7b.xlsx", "7b.csv"};
    options.env = {{"HOME", root_.string()}};
    options.directory = root_;
    options.timeout = std::chrono::seconds(60);
    const RunResult converted = testsupport::RunProgram(std::string(kSsconvert), options);
    ASSERT_EQ(converted.status, 0) << converted.err;
    std::vector<formats::CsvRow> rows;
    formats::CsvDecoder decoder;
    for (const char byte : Read("7b.csv")) {
        if (decoder.Feed(byte) == formats::CsvStatus::kRow) rows.push_back(decoder.TakeRow());
    }
    if (decoder.Finish() == formats::CsvStatus::kRow) rows.push_back(decoder.TakeRow());
    ASSERT_EQ(rows.size(), records.size() + 1);
    EXPECT_EQ(rows[0].fields, (std::vector<std::string>{"SNo", "Name", "Sub1", "Sub2", "Sub3",
                                                        "Sub4", "Sub5", "Total"}));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        std::vector<std::string> expected = {std::to_string(i + 1), record.name};
        for (const int16_t mark : record.marks) expected.push_back(std::to_string(mark));
        expected.push_back(std::to_string(WrappingTotal(record.marks)));
        EXPECT_EQ(rows[i + 1].fields, expected);
    }
    const formats::Workbook book = formats::ReadWorkbook(Read("7b.xlsx"), std::nullopt);
    EXPECT_EQ(book.sheet, "7b");

    // The subjects' names head the mark columns, as given.
    const RunResult named = Run({"-f", "7b.bin", "export", "--format=xlsx", "-o", "named.xlsx",
                                 "--subjects=Maths,=English,Science,'History,Art"});
    ASSERT_EQ(named.status, 0) << named.err;
    const formats::Workbook subjects = formats::ReadWorkbook(Read("named.xlsx"), std::nullopt);
    ASSERT_FALSE(subjects.rows.empty());
    EXPECT_EQ(subjects.rows[0].fields,
              (std::vector<std::string>{"SNo", "Name", "Maths", "=English", "Science", "'History",
                                        "Art", "Total"}));
}

struct XlsxOutputCase {
    std::string command;  // through the shell, "$0" the program
    std::string file;     // where the workbook lands
};

TEST_F(WorkbookCliTest, AWorkbookGoesOutByTheRulesOfEveryExport) {
    const std::vector<unsigned char> image = Encode({{"Ann", {1, 2, 3, 4, 5}}});
    const std::string data(image.begin(), image.end());
    Write("class.bin", data);
    const std::string run = R"(exec "$0" -f class.bin export --format=xlsx )";
    const XlsxOutputCase cases[] = {
        {run + "-o out.xlsx", "out.xlsx"},
        {run + "> out.xlsx", "out.xlsx"},
        {run + "-o /dev/stdout >> out.xlsx", "out.xlsx"},
        {R"("$0" -f class.bin export --format=xlsx | cat > out.xlsx)", "out.xlsx"},
        // The shell holds the FIFO open for reading until the export has ended, so that the
        // export finds a reader whenever cat gets to its open, and cat its end after the export.
        {R"(mkfifo fifo; exec 3<>fifo; cat fifo 3>&- > out.xlsx & )"
         R"("$0" -f class.bin export --format=xlsx -o fifo; s=$?; exec 3>&-; wait; exit $s)",
         "out.xlsx"},
        {run + "-o out.xlsx 2>&-", "out.xlsx"},
    };
    for (const XlsxOutputCase& c : cases) {
        SCOPED_TRACE(c.command);
        fs::remove(root_ / c.file);
        fs::remove(root_ / "fifo");
        const RunResult r = RunInShell(c.command);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const formats::Workbook book = formats::ReadWorkbook(Read(c.file), std::nullopt);
        EXPECT_EQ(book.problem, "");
        ASSERT_EQ(book.rows.size(), 2U);
        EXPECT_EQ(book.rows[1].fields,
                  (std::vector<std::string>{"1", "Ann", "1", "2", "3", "4", "5", "15"}));
        EXPECT_TRUE(TmpIsEmpty());
    }

    // The data file is never the output, and a folder for the workbook that cannot be made
    // leaves the output as it was.
    const RunResult onto_data =
        Run({"-f", "class.bin", "export", "--format=xlsx", "-o", "class.bin"});
    EXPECT_EQ(onto_data.status, 1);
    EXPECT_EQ(onto_data.err,
              "scoredex: class.bin: that is the data file class.bin; writing there would destroy "
              "its records\n");
    EXPECT_EQ(Read("class.bin"), data);
    Write("old.xlsx", "old");
    const fs::path missing = root_ / "missing";
    const RunResult no_folder =
        Run({"-f", "class.bin", "export", "--format=xlsx", "-o", "old.xlsx"}, missing);
    EXPECT_EQ(no_folder.status, 1);
    EXPECT_EQ(no_folder.err, "scoredex: could not make the workbook: mkdtemp " + missing.string() +
                                 "/scoredex-XXXXXX: No such file or directory\n");
    EXPECT_EQ(Read("old.xlsx"), "old");
    EXPECT_TRUE(TmpIsEmpty());

    // A workbook that cannot be written whole (here past the file size limit, which holds for
    // root too) is no output, and its folder goes all the same. The library's own messages are
    // not let through: its last one is the reason, in the program's one line.
    const RunResult too_big =
        Run({"-f", "class.bin", "export", "--format=xlsx", "-o", "old.xlsx"}, {}, {}, 1000);
    EXPECT_EQ(too_big.status, 1);
    const std::regex said(
        "scoredex: could not make the workbook: workbook_close (.*)/scoredex-.{6}/export\\.xlsx: "
        "workbook_close\\(\\): Zip ZIP_ERRNO error while creating xlsx file '.*'\\. System "
        "error = File too large\n");
    EXPECT_TRUE(std::regex_match(too_big.err, said)) << too_big.err;
    EXPECT_EQ(Read("old.xlsx"), "old");
    EXPECT_TRUE(TmpIsEmpty());
}

struct UsageCase {
    std::vector<std::string> args;
    std::string err;  // the first line of standard error
};

TEST_F(WorkbookCliTest, WorkbookOptionsAreForTheirCommandsOnly) {
    const UsageCase cases[] = {
        {{"export", "--format=xls"}, "scoredex: unknown export format 'xls' (csv or xlsx)"},
        {{"export", "--format=html"}, "scoredex: unknown export format 'html' (csv or xlsx)"},
        {{"report", "--format=xlsx"}, "scoredex: unknown report format 'xlsx' (text or html)"},
        {{"import", "--sheet=", "a.xlsx"}, "scoredex: the sheet name is empty"},
        {{"import", "--format=xlsx", "a.xlsx"}, "scoredex: unknown option '--format'"},
        {{"export", "--sheet=S"}, "scoredex: unknown option '--sheet'"},
    };
    for (const UsageCase& c : cases) {
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
    }
}

struct SheetNameCase {
    std::string data_file;
    std::string sheet;
};

TEST_F(WorkbookCliTest, TheSheetIsNamedAfterTheDataFileAsSpreadsheetsAllowIt) {
    const std::vector<unsigned char> image = Encode({{"Ann", {1, 2, 3, 4, 5}}});
    const SheetNameCase cases[] = {
        {"7b.bin", "7b"},
        {"Class 7B.v2.bin", "Class 7B.v2"},
        {"a[1]:b*c?.bin", "a_1__b_c_"},
        {"'quoted'.bin", "quoted"},
        {"''.bin", "Marks"},
        {".hidden", ".hidden"},
        {"Łukasz-klasa-siódma-b-rok-2026-27.dat", "Łukasz-klasa-siódma-b-rok-2026-"},
    };
    for (const SheetNameCase& c : cases) {
        SCOPED_TRACE(c.data_file);
        Write(c.data_file, std::string(image.begin(), image.end()));
        const RunResult r = Run({"-f", c.data_file, "export", "--format=xlsx", "-o", "out.xlsx"});
        ASSERT_EQ(r.status, 0) << r.err;
        const formats::Workbook book = formats::ReadWorkbook(Read("out.xlsx"), std::nullopt);
        EXPECT_EQ(book.problem, "");
        EXPECT_EQ(book.sheet, c.sheet);
    }
}

}  // namespace

struct TeacherCase {
    const char* what;
    std::vector<std::string> settings;  // settings set before the import
    std::vector<std::string> import;    // import's options and file, the workbook's path filled in
    int status;
    std::string err;  // standard error, each "BOOK" the workbook's path
    std::vector<Record> records;
};

// Workbooks laid out as a teacher keeps them, saved by Gnumeric and by LibreOffice
// (tools/make-workbooks.sh).
TEST_F(WorkbookCliTest, WorkbooksAsATeacherLaysThemOutImportUnderTheirSubjects) {
    const std::string subjects = "--subjects=Maths,English,Science,History,Art";
    const std::string sheet_two =
        "scoredex: BOOK: reading the sheet 'Class 9C.csv', the first whose header has a name "
        "column\n";
    // Gnumeric names a sheet after its CSV file, LibreOffice after the file without .csv.
    const auto laid_out = [](const std::string& sheet) {
        return "scoredex: BOOK, sheet " + sheet +
               ": skipping 1 row above the header: 'Class 9C \xE2\x80\x93 Autumn term 2026'\n"
               "scoredex: BOOK, sheet " +
               sheet + ": ignoring the columns Average, Comments\n";
    };
    const auto marks_refused = [](const std::string& sheet) {
        return "scoredex: BOOK, sheet " + sheet +
               ", row 2 (Jos\xC3\xA9 Garc\xC3\xAD"
               "a): English is 105, outside the class's range of marks 0-100 ('scoredex "
               "settings --range=LOW-HIGH' sets another)\n"
               "scoredex: BOOK, sheet " +
               sheet +
               ", row 4 (Siobh\xC3\xA1n N\xC3\xAD Bhriain): Science is empty; type the mark, "
               "or 0\n"
               "scoredex: BOOK, sheet " +
               sheet + ": nothing was imported\n";
    };
    // English comes before Maths in the sheet; the class keeps Maths first.
    const std::vector<Record> class_9c = {
        {"Jos\xC3\xA9 Garc\xC3\xAD"
         "a",
         {55, 70, 61, 48, 66}},
        {"\xC5\x81ukasz Wi\xC5\x9Bniewski", {77, 81, 90, 65, 88}},
        {"V\xC4\x83n An Nguy\xE1\xBB\x85n", {85, 92, 79, 88, 95}},
        {"Mary Ann O'Connor", {72, 64, 58, 81, 77}},
        {"Siobh\xC3\xA1n N\xC3\xAD Bhriain", {68, 75, 83, 90, 72}},
    };
    const std::string imported = "scoredex: imported 5 records; the table now holds 5\n";
    const TeacherCase cases[] = {
        {"a title row, Surname and First name, swapped columns, Average; the marks on sheet 2",
         {subjects},
         {"gnumeric-9c.xlsx"},
         0,
         sheet_two + laid_out("Class 9C.csv") + imported,
         class_9c},
        {"the same as OpenDocument",
         {subjects},
         {"gnumeric-9c.ods"},
         0,
         sheet_two + laid_out("Class 9C.csv") + imported,
         class_9c},
        {"a title row, Surname and First name, swapped columns, Average, saved by LibreOffice",
         {subjects},
         {"libreoffice-9c.xlsx"},
         0,
         laid_out("Class 9C") + imported,
         class_9c},
        {"the same as OpenDocument, saved by LibreOffice",
         {subjects},
         {"libreoffice-9c.ods"},
         0,
         laid_out("Class 9C") + imported,
         class_9c},
        {"Student, a 105 and an empty cell",
         {subjects},
         {"gnumeric-marks.xlsx"},
         1,
         marks_refused("Marks 9C.csv"),
         {}},
        {"Student, a 105 and an empty cell, saved by LibreOffice",
         {subjects},
         {"libreoffice-marks.ods"},
         1,
         marks_refused("Marks 9C"),
         {}},
        {"a sheet of notes read only when named",
         {subjects},
         {"--sheet=Notes.csv", "gnumeric-9c.ods"},
         1,
         "scoredex: BOOK, sheet Notes.csv, row 1: there is no Name column",
         {}},
    };
    for (const TeacherCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"9c.bin", "9c.bin.settings"}) fs::remove(root_ / name);
        fs::remove_all(root_ / "9c.bin.versions");
        std::vector<std::string> settings = {"-f", "9c.bin", "settings"};
        settings.insert(settings.end(), c.settings.begin(), c.settings.end());
        ASSERT_EQ(Run(settings).status, 0);
        std::vector<std::string> args = {"-f", "9c.bin", "import"};
        args.insert(args.end(), c.import.begin(), c.import.end() - 1);
        const std::string book = Workbooks(c.import.back());
        args.push_back(book);
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, c.status);
        std::string err = c.err;
        for (std::size_t at = err.find("BOOK"); at != std::string::npos; at = err.find("BOOK"))
            err.replace(at, 4, book);
        EXPECT_TRUE(r.err.starts_with(err)) << r.err << "\nnot:\n" << err;
        const std::vector<unsigned char> records = Encode(c.records);
        EXPECT_EQ(Read("9c.bin"), std::string(records.begin(), records.end()));
    }

    // The class's list, edited in a spreadsheet (three marks corrected, a student added),
    // brings the records up to date as one change, as each program saves it.
    std::vector<Record> edited = class_9c;
    edited[0].marks[0] = 58;
    edited[2].marks[4] = 97;
    edited[4].marks[2] = 85;
    edited.push_back({"Zofia Kowalczyk", {71, 66, 69, 74, 80}});
    for (const auto& [book, edited_book] :
         {std::pair{"gnumeric-9c.xlsx", "gnumeric-9c-edited.ods"},
          std::pair{"libreoffice-9c.ods", "libreoffice-9c-edited.xlsx"}}) {
        SCOPED_TRACE(edited_book);
        fs::remove(root_ / "9c.bin");
        fs::remove_all(root_ / "9c.bin.versions");
        ASSERT_EQ(Run({"-f", "9c.bin", "import", Workbooks(book)}).status, 0);
        const RunResult updated =
            Run({"-f", "9c.bin", "import", "--update", Workbooks(edited_book)});
        EXPECT_EQ(updated.status, 0) << updated.err;
        EXPECT_TRUE(updated.err.ends_with("scoredex: updated 3 records, added 1, 2 unchanged\n"))
            << updated.err;
        std::vector<unsigned char> records = Encode(edited);
        EXPECT_EQ(Read("9c.bin"), std::string(records.begin(), records.end()));
        EXPECT_EQ(Run({"-f", "9c.bin", "undo"}).status, 0);
        records = Encode(class_9c);
        EXPECT_EQ(Read("9c.bin"), std::string(records.begin(), records.end()));
    }

    // A workbook whose sheets name no students lists them; one of a single sheet says what its
    // header lacks.
    testsupport::RunOptions options;
    options.args = {"--merge-to=notes.xlsx", Workbooks("Notes.csv"), Workbooks("Notes.csv")};
    options.env = {{"HOME", root_.string()}};
    options.directory = root_;
    options.timeout = std::chrono::seconds(60);
    ASSERT_EQ(testsupport::RunProgram(std::string(kSsconvert), options).status, 0);
    const RunResult none = Run({"-f", "9c.bin", "import", "notes.xlsx"});
    EXPECT_EQ(none.status, 1);
    EXPECT_THAT(none.err, ::testing::HasSubstr(
                              "notes.xlsx: no sheet has a header with a name column (Name, "
                              "Student, Pupil, Student name, Full name, or Surname and First "
                              "name) in its first ten rows; the sheets are 'Notes.csv', "));
    options.args = {Workbooks("Notes.csv"), "one.xlsx"};
    ASSERT_EQ(testsupport::RunProgram(std::string(kSsconvert), options).status, 0);
    const RunResult one = Run({"-f", "9c.bin", "import", "one.xlsx"});
    EXPECT_EQ(one.status, 1);
    EXPECT_THAT(one.err,
                ::testing::HasSubstr("one.xlsx, sheet Notes.csv, row 1: there is no Name column"));
}

// An exported workbook's sheet is named after the class's title, as a sheet's name may be, and
// each total is a formula over its row's marks with its value stored.
TEST_F(WorkbookCliTest, AnExportedWorkbookNamesItsSheetAfterTheTitleAndSumsEachRow) {
    const std::vector<unsigned char> image = Encode(
        {{"Ann", {1, 2, 3, 4, 5}}, {"Bo", {10, 20, 30, 40, 50}}, {"Cy", {32767, 1, 0, 0, 0}}});
    Write("9c.bin", std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    const std::pair<std::string, std::string> titles[] = {
        {"", "9c"},
        {"Class 9C", "Class 9C"},
        {"Class 9C: Autumn [2026] a/b\\c*d?e", "Class 9C_ Autumn _2026_ a_b_c_d"},
        {"'Quoted'", "Quoted"},
    };
    for (const auto& [title, sheet] : titles) {
        SCOPED_TRACE(title);
        ASSERT_EQ(Run({"-f", "9c.bin", "settings", "--title=" + title}).status, 0);
        const RunResult exported =
            Run({"-f", "9c.bin", "export", "--format=xlsx", "-o", "9c.xlsx"});
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(formats::ReadWorkbook(Read("9c.xlsx"), std::nullopt).sheet, sheet);
    }
    testsupport::RunOptions options;
    options.args = {"-p", "9c.xlsx", "xl/worksheets/sheet1.xml"};
    options.directory = root_;
    const RunResult xml = testsupport::RunProgram("/usr/bin/unzip", options);
    ASSERT_EQ(xml.status, 0) << xml.err;
    EXPECT_THAT(xml.out, ::testing::HasSubstr("<c r=\"H2\"><f>SUM(C2:G2)</f><v>15</v></c>"));
    EXPECT_THAT(xml.out, ::testing::HasSubstr("<c r=\"H3\"><f>SUM(C3:G3)</f><v>150</v></c>"));
    // A total that wraps is no sum a spreadsheet would make: it stays a number.
    EXPECT_THAT(xml.out, ::testing::HasSubstr("<c r=\"H4\"><v>-32768</v></c>"));
}
