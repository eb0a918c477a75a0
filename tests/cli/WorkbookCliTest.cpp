// Workbooks through the command line: import of what spreadsheet programs saved, and export
// --format=xlsx read back by this program and by Gnumeric.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Csv.h"
#include "formats/Workbook.h"
#include "formats/WorkbookWire.h"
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

// Gnumeric's converter, at the one path looked at. The test that needs it asserts that the file
// exists, so on a machine without it that test fails instead of being skipped.
constexpr std::string_view kSsconvert = "/usr/bin/ssconvert";

class WorkbookCliTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so the tests can take the directory
    // for granted. The folder tmp_ starts out empty, which is what gives TmpIsEmpty() its meaning
    // later.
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
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the next program starts. Binary mode and trunc make the file exactly these
        // bytes.
        std::ofstream(root_ / path, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string Read(const fs::path& path) const {
        // An absolute path takes the place of root_ in operator/, and Read(Workbooks(...)) counts
        // on that. A file that cannot be opened reads as an empty string, so two absent files
        // would compare equal.
        std::ifstream in(root_ / path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Tells whether an export has cleared away its temporary folder: the fixture puts nothing in
    // tmp_, so an entry there would come from a program that was run.
    bool TmpIsEmpty() const { return fs::is_empty(tmp_); }

    // The order of these three matters: members are initialised as declared, root_ is bound to the
    // path of dir_, and tmp_ is built from root_.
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
    std::string nested;  // 9 KB packed, 7 MiB unpacked
    for (int i = 0; i < 1 << 20; ++i) nested += "<a>";
    for (int i = 0; i < 1 << 20; ++i) nested += "</a>";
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
        {"deep.xlsx",
         testsupport::Xlsx({{"S", nested}}),
         {},
         "scoredex: deep.xlsx: 'xl/worksheets/sheet1.xml': elements nested more than 64 deep, "
         "far deeper than a workbook's" +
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
        // A name that is no more than the extension, in any case.
        {".ods",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n",
         {},
         "scoredex: .ods: named as a workbook, but it is none: .xlsx and .ods files are zip "
         "archives\n"},
        {".xLsX",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n",
         {},
         "scoredex: .xLsX: named as a workbook, but it is none: .xlsx and .ods files are zip "
         "archives\n"},
        {"class7b.xls",
         std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest",
         {},
         "scoredex: class7b.xls: an Excel 97-2003 workbook (.xls) or one locked with a password, "
         "which cannot be read; save it as .xlsx or .ods without a password and import that\n"},
        {"class.csv",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n",
         {"--sheet", "Class 7B"},
         "scoredex: --sheet is for a workbook (.xlsx or .ods); class.csv is CSV\n"},
        // A name that ends in no workbook's extension, none of its letters theirs.
        {"marks",
         "Name,Sub1,Sub2,Sub3,Sub4,Sub5\n",
         {"--sheet", "Class 7B"},
         "scoredex: --sheet is for a workbook (.xlsx or .ods); marks is CSV\n"},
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

struct CutOffCase {
    rlim_t file_size_limit;  // bytes the export's files may reach
    bool whole;              // the workbook fits: the export goes out
};

// A workbook that the file size limit cuts off while the library writes it, which the library
// does not notice, is refused: the program reads the workbook back before it goes out.
TEST_F(WorkbookCliTest, AWorkbookCutOffWhileItIsWrittenIsRefused) {
    const std::vector<unsigned char> image = Encode(testsupport::Numbered(100));
    Write("class.bin", std::string(image.begin(), image.end()));
    const CutOffCase cases[] = {{8192, false}, {16384, false}, {20480, false}, {65536, true}};
    for (const CutOffCase& c : cases) {
        SCOPED_TRACE(c.file_size_limit);
        fs::remove(root_ / "out.xlsx");
        const RunResult r = Run({"-f", "class.bin", "export", "--format=xlsx", "-o", "out.xlsx"},
                                {}, {}, c.file_size_limit);
        EXPECT_TRUE(TmpIsEmpty());
        if (c.whole) {
            EXPECT_EQ(r.status, 0) << r.err;
            const formats::Workbook book = formats::ReadWorkbook(Read("out.xlsx"), std::nullopt);
            EXPECT_EQ(book.rows.size(), 101U);
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(fs::exists(root_ / "out.xlsx"));
        EXPECT_TRUE(r.err.starts_with("scoredex: could not make the workbook: ")) << r.err;
        EXPECT_NE(r.err.find("the workbook made does not read back whole"), std::string::npos)
            << r.err;
    }
}

// A workbook within the bounds that needs more memory than the reader may take is refused, and
// the program that asked goes on to say so: the reader's memory runs out in its own process.
TEST_F(WorkbookCliTest, AWorkbookThatTakesMoreMemoryThanItMayIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the bound leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the bound leaves";
#endif
#endif
    // 80 rows of three cells of 65,000 bytes: 15.6 MB of text, within the sheet's bound.
    const std::string row =
        "<table:table-row table:number-rows-repeated=\"80\"><table:table-cell "
        "table:number-columns-repeated=\"3\" office:value-type=\"string\"><text:p>" +
        std::string(65000, 'x') + "</text:p></table:table-cell></table:table-row>";
    Write("big.ods", testsupport::Ods({{"S", row}}));
    const RunResult r = RunInShell(R"(ulimit -v 49152 && exec "$0" -f class.bin import big.ods)");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "scoredex: big.ods: it needs more memory to read than a workbook may take here; it "
              "is no class list; nothing was imported\n");
    EXPECT_FALSE(fs::exists(root_ / "class.bin"));
}

// The part `name` of the zip archive `zip`, or "" when it is not there.
std::string PartOf(const std::string& zip, const char* name) {
    zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, nullptr);
    zip_t* archive =
        source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, nullptr);
    if (archive == nullptr) {
        zip_source_free(source);
        return {};
    }
    std::string part;
    if (zip_file_t* file = zip_fopen(archive, name, 0); file != nullptr) {
        std::array<char, 4096> chunk{};
        for (zip_int64_t n = 0; (n = zip_fread(file, chunk.data(), chunk.size())) > 0;)
            part.append(chunk.data(), static_cast<std::size_t>(n));
        zip_fclose(file);
    }
    zip_discard(archive);
    return part;
}

struct SameBytesCase {
    std::string environment;  // before the command, as the shell takes it
    std::string created;      // the workbook's time, as docProps/core.xml says it
};

// Two exports of an unchanged class are the same bytes: the workbook's times are the data
// file's last change, or SOURCE_DATE_EPOCH's.
TEST_F(WorkbookCliTest, TwoExportsOfAnUnchangedClassAreTheSameBytes) {
    const std::vector<unsigned char> image = Encode({{"Ann", {1, 2, 3, 4, 5}}});
    Write("class.bin", std::string(image.begin(), image.end()));
    const timespec changed[2] = {{981173106, 0}, {981173106, 0}};  // 2001-02-03 04:05:06 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "class.bin").c_str(), changed, 0), 0);
    const SameBytesCase cases[] = {
        {"", "2001-02-03T04:05:06Z"},
        {"SOURCE_DATE_EPOCH=1000000000", "2001-09-09T01:46:40Z"},
    };
    for (const SameBytesCase& c : cases) {
        SCOPED_TRACE(c.environment);
        for (const char* out : {"a.xlsx", "b.xlsx"}) {
            const RunResult r = RunInShell(c.environment +
                                           R"( "$0" -f class.bin export )"
                                           R"(--format=xlsx -o )" +
                                           out);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const std::string a = Read("a.xlsx");
        EXPECT_EQ(a, Read("b.xlsx"));
        EXPECT_NE(PartOf(a, "docProps/core.xml").find(c.created), std::string::npos)
            << PartOf(a, "docProps/core.xml");
    }
}

struct WriterShapeCase {
    std::string file;
    std::string bytes;
    std::string err;  // all of standard error
};

// Class lists as programs that do not work out formulas write them, and as a flat OpenDocument
// file, import with the marks their formulas give.
TEST_F(WorkbookCliTest, FormulasWithoutValuesAndFlatFilesImportWithTheirMarks) {
    const auto cell = [](std::string_view text) {
        return "<table:table-cell office:value-type=\"string\"><text:p>" + std::string(text) +
               "</text:p></table:table-cell>";
    };
    std::string header = "<table:table-row>";
    for (const char* name : {"Name", "Sub1", "Sub2", "Sub3", "Sub4", "Sub5"}) header += cell(name);
    header += "</table:table-row>";
    // Sub1 is a formula whose stored value its writer never worked out.
    const std::string row = "<table:table-row>" + cell("Ann") +
                            "<table:table-cell table:formula=\"of:=78+1\" "
                            "office:value-type=\"float\" office:value=\"0\"><text:p>0</text:p>"
                            "</table:table-cell><table:table-cell office:value-type=\"float\" "
                            "office:value=\"2\"/><table:table-cell table:formula=\"of:=[.C2]*2\"/>"
                            "<table:table-cell office:value-type=\"float\" office:value=\"4\"/>"
                            "<table:table-cell table:formula=\"of:=SUM([.B2:.E2])\"/>"
                            "</table:table-row>";
    const std::string flat =
        "<?xml version=\"1.0\"?><office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body>"
        "<office:spreadsheet><table:table table:name=\"Class\">" +
        header + row + "</table:table></office:spreadsheet></office:body></office:document>";
    const std::string note =
        "cell B2 held a value that its formula does not give (a program saved it without working "
        "it out); the formula's value is taken\n";
    const WriterShapeCase cases[] = {
        {"stale.ods", testsupport::Ods({{"Class", header + row}}),
         "scoredex: stale.ods, sheet Class: " + note +
             "scoredex: imported 1 record; the table now holds 1\n"},
        {"class.fods", flat,
         "scoredex: class.fods, sheet Class: " + note +
             "scoredex: imported 1 record; the table now holds 1\n"},
    };
    const std::vector<unsigned char> expected = Encode({{"Ann", {79, 2, 4, 4, 89}}});
    for (const WriterShapeCase& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove(root_ / "class.bin");
        Write(c.file, c.bytes);
        const RunResult r = Run({"-f", "class.bin", "import", c.file});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(Read("class.bin"), std::string(expected.begin(), expected.end()));
    }
}

struct FileSizeCase {
    std::string file;
    std::size_t picture;  // bytes of an image part that nothing reads
    std::string err;      // all of standard error
};

// A class list with a logo or a scanned signature in it is imported: the file's own bound is far
// above what the list needs, and the parts the program does not read are never unpacked.
TEST_F(WorkbookCliTest, AWorkbookWithPicturesInItIsRead) {
    const std::string header =
        "<row r=\"1\"><c t=\"inlineStr\"><is><t>Name</t></is></c><c t=\"inlineStr\"><is><t>Sub1"
        "</t></is></c><c t=\"inlineStr\"><is><t>Sub2</t></is></c><c t=\"inlineStr\"><is><t>Sub3"
        "</t></is></c><c t=\"inlineStr\"><is><t>Sub4</t></is></c><c t=\"inlineStr\"><is><t>Sub5"
        "</t></is></c></row><row r=\"2\"><c t=\"inlineStr\"><is><t>Ann</t></is></c><c><v>1</v>"
        "</c><c><v>2</v></c><c><v>3</v></c><c><v>4</v></c><c><v>5</v></c></row>";
    const FileSizeCase cases[] = {
        {"logo.xlsx", std::size_t{3} << 20, "scoredex: imported 1 record; the table now holds 1\n"},
        {"huge.xlsx", std::size_t{65} << 20, "scoredex: read huge.xlsx: File too large\n"},
    };
    for (const FileSizeCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<testsupport::ZipPart> parts = testsupport::XlsxParts({{"S", header}});
        std::string picture(c.picture, '\0');
        std::uint32_t noise = 1;  // bytes no zip packs smaller
        for (char& byte : picture) {
            noise = noise * 1664525U + 1013904223U;
            byte = static_cast<char>(noise >> 24);
        }
        parts.push_back({"xl/media/image1.png", std::move(picture)});
        Write(c.file, testsupport::Zip(parts));
        fs::remove(root_ / "class.bin");
        const RunResult r = Run({"-f", "class.bin", "import", c.file});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.picture < formats::kMaxWorkbookFileBytes ? 0 : 1);
    }
}

// The first sheet with a name column that a spreadsheet shows is read: a hidden one before it,
// as a school system's export keeps last year's list in, is passed over.
TEST_F(WorkbookCliTest, AHiddenSheetIsPassedOverForTheFirstShownWithANameColumn) {
    const auto row = [](int number, const std::vector<std::string>& cells) {
        std::string xml = "<row r=\"" + std::to_string(number) + "\">";
        for (const std::string& cell : cells)
            xml += "<c t=\"inlineStr\"><is><t>" + cell + "</t></is></c>";
        return xml + "</row>";
    };
    const std::string header = row(1, {"Name", "Sub1", "Sub2", "Sub3", "Sub4", "Sub5"});
    std::vector<testsupport::ZipPart> parts =
        testsupport::XlsxParts({{"Notes", row(1, {"Marks of class 7B"})},
                                {"Old", header + row(2, {"Old Pupil", "1", "1", "1", "1", "1"})},
                                {"Class", header + row(2, {"Ann", "1", "2", "3", "4", "5"})}});
    for (testsupport::ZipPart& part : parts) {
        if (const std::size_t at = part.bytes.find("<sheet name=\"Old\""); at != std::string::npos)
            part.bytes.insert(at + 7, "state=\"hidden\" ");
    }
    Write("class.xlsx", testsupport::Zip(parts));
    const RunResult r = Run({"-f", "class.bin", "import", "class.xlsx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "scoredex: class.xlsx: reading the sheet 'Class', the first whose header has a name "
              "column\nscoredex: imported 1 record; the table now holds 1\n");
    const std::vector<unsigned char> expected = Encode({{"Ann", {1, 2, 3, 4, 5}}});
    EXPECT_EQ(Read("class.bin"), std::string(expected.begin(), expected.end()));
}

struct UsageCase {
    std::vector<std::string> args;
    std::string err;  // the first line of standard error
};

TEST_F(WorkbookCliTest, WorkbookOptionsAreForTheirCommandsOnly) {
    // The formats are checked per command: html is good for report but not for export, and xlsx
    // the other way round. No a.xlsx is ever written, so the import cases must be refused for
    // their options before the file matters.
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
        // What follows the first line is left open. Without a newline find() gives npos, and
        // substr() then takes the whole text.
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

struct LoadedCase {
    std::string program;
    bool workbook_libraries;  // loads libzip, expat, libxlsxwriter and libcrypto
};

// The program starts without the workbook libraries; its helper is what loads them.
TEST_F(WorkbookCliTest, OnlyTheWorkbookHelperLoadsTheWorkbookLibraries) {
    const LoadedCase cases[] = {{SCOREDEX_BINARY, false}, {SCOREDEX_WORKBOOK_HELPER, true}};
    for (const LoadedCase& c : cases) {
        SCOPED_TRACE(c.program);
        testsupport::RunOptions options;
        options.env = {{"LD_TRACE_LOADED_OBJECTS", "1"}};
        const RunResult r = testsupport::RunProgram(c.program, options);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string_view library : {"libzip", "libexpat", "libxlsxwriter", "libcrypto"})
            EXPECT_EQ(r.out.find(library) != std::string::npos, c.workbook_libraries) << library;
    }
}

struct HelperPlaceCase {
    std::string program;  // where the program is put, in the test's folder
    std::string helper;   // where its helper is, or empty for none
    std::string err;      // what an export of a workbook says
};

// The program finds its helper beside itself or where make install puts it, and says so when it
// is in neither place.
TEST_F(WorkbookCliTest, TheProgramFindsItsHelperWhereverItIsInstalled) {
    const HelperPlaceCase cases[] = {
        {"build/scoredex", "build/scoredex-workbook", ""},
        {"usr/bin/scoredex", "usr/libexec/scoredex/scoredex-workbook", ""},
        {"alone/bin/scoredex", "",
         "scoredex: could not make the workbook: find scoredex-workbook: the helper program is "
         "missing (looked for ROOT/alone/bin/scoredex-workbook, "
         "ROOT/alone/bin/../libexec/scoredex/scoredex-workbook, " SCOREDEX_HELPER_DIR
         "/scoredex-workbook); install scoredex again\n"},
    };
    const std::vector<unsigned char> image = Encode({{"Ann", {1, 2, 3, 4, 5}}});
    Write("class.bin", std::string(image.begin(), image.end()));
    for (const HelperPlaceCase& c : cases) {
        SCOPED_TRACE(c.program);
        for (const auto& [from, to] :
             {std::pair{std::string(SCOREDEX_BINARY), c.program},
              std::pair{std::string(SCOREDEX_WORKBOOK_HELPER), c.helper}}) {
            if (to.empty()) continue;
            fs::create_directories((root_ / to).parent_path());
            fs::copy_file(from, root_ / to, fs::copy_options::overwrite_existing);
        }
        testsupport::RunOptions options;
        options.args = {"-f", "class.bin", "export", "--format=xlsx", "-o", "out.xlsx"};
        options.env = {{"HOME", root_.string()}, {"TMPDIR", tmp_.string()}};
        options.directory = root_;
        fs::remove(root_ / "out.xlsx");
        const RunResult r = testsupport::RunProgram((root_ / c.program).string(), options);
        EXPECT_EQ(r.err, std::regex_replace(c.err, std::regex("ROOT"), root_.string()));
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(fs::exists(root_ / "out.xlsx"), c.err.empty());
    }
}

struct HelperStatusCase {
    std::string command;  // through the shell, "$0" the helper
    int status;
};

// The helper's exit status says how it ended: 0 with its reply written, 1 when the request could
// not be read or the reply not written, 2 when it was started with arguments it does not take.
TEST_F(WorkbookCliTest, TheHelpersExitStatusSaysHowItEnded) {
    CStudent ann{};
    std::copy_n("Ann", 3, ann.name.begin());
    ann.marks = {1, 2, 3, 4, 5};
    ann.total = 15;
    const std::vector<CStudent> records = {ann};
    Write("request", formats::EncodeWriteRequest(records, std::nullopt, "Marks", 0));
    Write("big", std::string((std::size_t{1} << 20) + 1, 'x'));
    const HelperStatusCase cases[] = {
        {R"("$0")", 2},
        {R"("$0" frob)", 2},
        {R"("$0" read Sheet1 more < /dev/null)", 2},
        {R"("$0" write Sheet1 < request)", 2},
        {R"("$0" read < /dev/null)", 0},  // its reply says why the rows could not be read
        {R"("$0" read > /dev/full < /dev/null)", 1},
        {R"("$0" write < request > /dev/null)", 0},
        {R"("$0" write < request > /dev/full)", 1},
        {R"("$0" write < /dev/null)", 1},
        {R"("$0" write < big)", 1},
    };
    for (const HelperStatusCase& c : cases) {
        SCOPED_TRACE(c.command);
        testsupport::RunOptions options;
        options.args = {"-c", c.command, SCOREDEX_WORKBOOK_HELPER};
        options.directory = root_;
        EXPECT_EQ(testsupport::RunProgram("/bin/sh", options).status, c.status);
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

struct WriterCase {
    const char* workbook;  // in tests/data/workbooks, from tools/make-writer-workbooks.sh
    const char* sheet;     // the sheet read: the first one shown
    std::string note;      // what import says before the columns it takes, "BOOK" the path
};

// Workbooks as the libraries that schools' systems use write them (SheetJS, exceljs,
// xlsx-populate, excel4node) and as Calligra Sheets saves them: formulas saved without working
// them out, a flat OpenDocument file, a hidden first sheet, a picture of over 1 MiB, local
// times 2 s before the zip directory's. Each
// imports the class's five students with their marks.
TEST_F(WorkbookCliTest, WorkbooksTheWritersOfSchoolsSystemsMakeImportTheirStudents) {
    const auto not_worked_out = [](const std::string& cells) {
        return "scoredex: BOOK, sheet Class 7B: cell " + cells +
               " more held a value that its formula does not give (a program saved it without "
               "working it out); the formula's value is taken\n";
    };
    const WriterCase cases[] = {
        {"sheetjs-formulas.ods", "Class 7B", not_worked_out("B2 and 9")},
        {"sheetjs-flat.fods", "Class 7B", not_worked_out("G2 and 4")},
        {"sheetjs-formulas.xlsx", "Class 7B", ""},
        {"sheetjs-hidden.xlsx", "Class 7B", ""},
        {"exceljs-formulas.xlsx", "Class 7B", ""},
        {"exceljs-picture.xlsx", "Class 7B", ""},
        {"xlsx-populate-formulas.xlsx", "Class 7B", ""},
        {"excel4node-formulas.xlsx", "Class 7B", ""},
        {"calligra.ods", "Sheet1", ""},
        {"calligra-times.ods", "Sheet1", ""},
    };
    const std::vector<Record> expected = {
        {"\xC5\x81ukasz W\xC3\xB3jcik", {81, 77, 90, 65, 88}},
        {"Nguy\xE1\xBB\x85n Th\xE1\xBB\x8B Hoa", {92, 85, 79, 88, 95}},
        {"\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA4\x80", {74, 69, 83, 90, 72}},
        {"Jos\xC3\xA9 N\xC3\xBA\xC3\xB1"
         "ez",
         {55, 61, 48, 70, 66}},
        {"Zo\xC3\xAB O'Brien", {100, 0, -3, 45, 12}},
    };
    const std::vector<unsigned char> records = Encode(expected);
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.workbook);
        for (const char* name : {"7b.bin", "7b.bin.settings"}) fs::remove(root_ / name);
        fs::remove_all(root_ / "7b.bin.versions");
        // Zoë's -3 lies within the class's range of marks.
        ASSERT_EQ(Run({"-f", "7b.bin", "settings", "--range=-10-100"}).status, 0);
        const std::string book = Workbooks(c.workbook);
        const RunResult r = Run({"-f", "7b.bin", "import", book});
        EXPECT_EQ(r.status, 0);
        std::string err = c.note;
        for (std::size_t at = err.find("BOOK"); at != std::string::npos; at = err.find("BOOK"))
            err.replace(at, 4, book);
        err.append("scoredex: ")
            .append(book)
            .append(", sheet ")
            .append(c.sheet)
            .append(
                ": taking Maths as Sub1, English as Sub2, Science as Sub3, History as Sub4, "
                "Art as Sub5\nscoredex: imported 5 records; the table now holds 5\n"
                "scoredex: keeping Maths, English, Science, History and Art as the class's "
                "subjects, for report and export; 'scoredex settings' shows and changes "
                "them\n");
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(Read("7b.bin"), std::string(records.begin(), records.end()));
    }
    // The picture makes that workbook larger than a workbook once could be.
    EXPECT_GT(fs::file_size(Workbooks("exceljs-picture.xlsx")), std::uintmax_t{1} << 20);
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
    // The header stays in sight above the rows, and the names have room for 30 characters.
    EXPECT_THAT(xml.out, ::testing::HasSubstr("<pane ySplit=\"1\" topLeftCell=\"A2\""));
    EXPECT_THAT(xml.out, ::testing::HasSubstr("<col min=\"2\" max=\"2\" width=\"30.7109375\""));
}
