// Workbooks read from their bytes: libzip opens the archive in memory, expat reads each XML part
// into a small state machine of its own, and the sheet comes out as rows of cells.
#include "formats/Workbook.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/SafeText.h"

namespace formats {

namespace {

constexpr std::size_t kReadChunk = 65536;
constexpr std::size_t kMaxXlsxRow = 1048576;  // the last row of an .xlsx sheet
constexpr std::size_t kMaxShownSheets = 10;   // of the names a missing sheet's message lists

std::string MiB(std::size_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

std::string Quoted(std::string_view text) {
    return "'" + console::TerminalSafe(text) + "'";
}

// A zip archive opened on bytes that stay in memory, its parts read whole within the bounds.
class Archive {
  public:
    Archive() = default;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive() {
        if (zip_ != nullptr) zip_discard(zip_);
    }

    bool Open(std::string_view bytes, std::string& problem) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (source != nullptr) {
            zip_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
            if (zip_ == nullptr) zip_source_free(source);
        }
        if (zip_ == nullptr) {
            problem =
                std::string("not a zip archive that can be read: ") + zip_error_strerror(&error);
        }
        zip_error_fini(&error);
        return zip_ != nullptr;
    }

    // Part names are found in any case, as Office Open XML has them.
    bool Has(const std::string& name) const {
        return zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE) >= 0;
    }

    // The part `name` unpacked, or nullopt with the problem said.
    std::optional<std::string> Read(const std::string& name, std::string& problem) {
        const zip_int64_t index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
        if (index < 0) {
            problem = "its part " + Quoted(name) + " is missing";
            return std::nullopt;
        }
        const auto at = static_cast<zip_uint64_t>(index);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip_, at, 0, &stat) != 0) {
            problem = Quoted(name) + ": " + zip_strerror(zip_);
            return std::nullopt;
        }
        if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kMaxPartBytes) {
            problem = TooBig(name);
            return std::nullopt;
        }
        const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(zip_, at, 0),
                                                                      &zip_fclose);
        if (file == nullptr) {
            problem = Quoted(name) + ": " + zip_strerror(zip_);
            return std::nullopt;
        }
        std::string text;
        std::string chunk(kReadChunk, '\0');
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), chunk.data(), chunk.size());
            if (n < 0) {
                problem = Quoted(name) + ": " + zip_file_strerror(file.get());
                return std::nullopt;
            }
            if (n == 0) break;
            const auto size = static_cast<std::size_t>(n);
            // The size the archive claims is not trusted: the bytes are counted as they come.
            if (text.size() + size > kMaxPartBytes) {
                problem = TooBig(name);
                return std::nullopt;
            }
            if (unpacked_ + text.size() + size > kMaxUnpackedBytes) {
                problem = "its parts unpack to more than " + MiB(kMaxUnpackedBytes) +
                          ", far more than a class list (a zip bomb?)";
                return std::nullopt;
            }
            text.append(chunk.data(), size);
        }
        unpacked_ += text.size();
        return text;
    }

  private:
    static std::string TooBig(const std::string& name) {
        return "its part " + Quoted(name) + " unpacks to more than " + MiB(kMaxPartBytes) +
               ", far more than a class list (a zip bomb?)";
    }

    zip_t* zip_ = nullptr;
    std::size_t unpacked_ = 0;  // bytes of the parts read so far
};

// An element's or an attribute's name as expat gives it with namespaces: "URI LOCAL", or
// "LOCAL" alone outside any namespace.
struct XmlName {
    std::string_view uri;
    std::string_view local;
};

XmlName SplitName(const XML_Char* name) {
    const std::string_view whole = name;
    const std::size_t space = whole.rfind(' ');
    if (space == std::string_view::npos) return {{}, whole};
    return {whole.substr(0, space), whole.substr(space + 1)};
}

// The value of the attribute `local` in the namespace `uri` ("" for none).
std::optional<std::string_view> Attribute(const XML_Char** attributes, std::string_view uri,
                                          std::string_view local) {
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
        const XmlName name = SplitName(attributes[i]);
        if (name.uri == uri && name.local == local) return std::string_view(attributes[i + 1]);
    }
    return std::nullopt;
}

// What reads one XML part. Fail stops the reading with the first problem.
class XmlHandler {
  public:
    XmlHandler() = default;
    XmlHandler(const XmlHandler&) = delete;
    XmlHandler& operator=(const XmlHandler&) = delete;
    virtual ~XmlHandler() = default;

    virtual void Start(XmlName name, const XML_Char** attributes) = 0;
    virtual void End(XmlName name) = 0;
    virtual void Text(std::string_view /*text*/) {}

    void Fail(std::string problem) {
        if (!problem_.empty()) return;
        problem_ = std::move(problem);
        if (parser_ != nullptr) XML_StopParser(parser_, XML_FALSE);
    }
    const std::string& problem() const { return problem_; }
    void Attach(XML_Parser parser) { parser_ = parser; }

  private:
    XML_Parser parser_ = nullptr;
    std::string problem_;
};

// Reads `xml`, the part `part`, through `handler`; false with the problem said.
bool ParseXml(const std::string& part, std::string_view xml, XmlHandler& handler,
              std::string& problem) {
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(nullptr, ' '), &XML_ParserFree);
    if (parser == nullptr) {
        problem = "no memory to read " + Quoted(part);
        return false;
    }
    handler.Attach(parser.get());
    XML_SetUserData(parser.get(), &handler);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            static_cast<XmlHandler*>(data)->Start(SplitName(name), attributes);
        },
        [](void* data, const XML_Char* name) {
            static_cast<XmlHandler*>(data)->End(SplitName(name));
        });
    XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
        static_cast<XmlHandler*>(data)->Text({text, static_cast<std::size_t>(length)});
    });
    // No workbook part declares a document type: entities are refused before they are defined.
    XML_SetStartDoctypeDeclHandler(parser.get(), [](void* data, const XML_Char*, const XML_Char*,
                                                    const XML_Char*, int) {
        static_cast<XmlHandler*>(data)->Fail("a document type declaration, which no workbook has");
    });
    const XML_Status status =
        XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    handler.Attach(nullptr);
    if (!handler.problem().empty()) {
        problem = Quoted(part) + ": " + handler.problem();
        return false;
    }
    if (status != XML_STATUS_OK) {
        problem = Quoted(part) + " is not well-formed XML (line " +
                  std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                  XML_ErrorString(XML_GetErrorCode(parser.get())) + ")";
        return false;
    }
    return true;
}

// A number as a sheet shows it by default: a whole number without a fraction or an exponent,
// anything else as the file has it.
std::string ShownNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    constexpr double kExactWhole = 1e15;  // whole numbers below this print exactly
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        value != std::floor(value) || std::fabs(value) >= kExactWhole) {
        return std::string(text);
    }
    return std::to_string(static_cast<long long>(value));
}

// A decimal number of at most 9 digits, nothing else.
std::optional<std::size_t> Count(std::string_view digits) {
    constexpr std::size_t kMaxDigits = 9;
    if (digits.empty() || digits.size() > kMaxDigits ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// The name of a column as a sheet shows it: A to Z, AA, AB ...
std::string ColumnName(std::size_t column) {
    std::string name;
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

// The cells of one sheet, as its rows are read, within the bounds: the rows and columns in use
// (every row is as wide as the widest in the end), and the bytes of text they hold.
class SheetRows {
  public:
    // Puts `text` into `column` of the row being read, `repeat` times side by side; false
    // with the problem said when that passes a bound.
    bool Put(std::size_t column, std::size_t repeat, const std::string& text,
             std::string& problem) {
        if (column >= kMaxColumns || repeat > kMaxColumns - column) {
            problem = "column " + ColumnName(std::min(column, kMaxColumns)) +
                      " or beyond holds something; at most " + std::to_string(kMaxColumns) +
                      " columns are read";
            return false;
        }
        if (!AddBytes(text.size(), repeat, problem)) return false;
        if (row_.size() < column + repeat) row_.resize(column + repeat);
        std::fill_n(row_.begin() + static_cast<std::ptrdiff_t>(column), repeat, text);
        return true;
    }
    // Ends the row numbered `number`, repeated `repeat` times below itself.
    bool EndRow(std::size_t number, std::size_t repeat, std::vector<CsvRow>& rows,
                std::string& problem) {
        std::vector<std::string> fields = std::exchange(row_, {});
        if (fields.empty()) return true;
        if (number > kMaxRowNumber || repeat > kMaxRowNumber - number + 1) {
            problem = "a row beyond row " + std::to_string(kMaxRowNumber) + " holds something";
            return false;
        }
        width_ = std::max(width_, fields.size());
        if (repeat > kMaxCells / width_ || rows_ > kMaxCells / width_ - repeat) {
            problem = "the rows and columns in use span more than " + std::to_string(kMaxCells) +
                      " cells";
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

  private:
    bool AddBytes(std::size_t bytes, std::size_t times, std::string& problem) {
        if (bytes > 0 && times > (kMaxSheetBytes - bytes_) / bytes) {
            problem = "its cells hold more than " + MiB(kMaxSheetBytes) + " of text";
            return false;
        }
        bytes_ += bytes * times;
        return true;
    }

    std::vector<std::string> row_;  // the row being read
    std::size_t rows_ = 0;          // rows kept so far
    std::size_t width_ = 0;         // of the widest of them
    std::size_t bytes_ = 0;         // of the text in their cells
};

// Appends `text` to `to` unless that makes it longer than a cell may be.
bool AppendCellText(std::string& to, std::string_view text, XmlHandler& handler) {
    if (text.size() > kMaxCellBytes - std::min(to.size(), kMaxCellBytes)) {
        handler.Fail("a text longer than " + std::to_string(kMaxCellBytes) + " bytes");
        return false;
    }
    to.append(text);
    return true;
}

// The sheet named `wanted`, or the first, as an index of `names`; nullopt with the problem said.
std::optional<std::size_t> ChooseSheet(const std::vector<std::string>& names,
                                       const std::optional<std::string>& wanted,
                                       std::string& problem) {
    if (names.empty()) {
        problem = "the workbook has no sheet";
        return std::nullopt;
    }
    if (!wanted) return 0;
    const auto found = std::find(names.begin(), names.end(), *wanted);
    if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
    problem = "there is no sheet " + Quoted(*wanted) + "; the sheets are";
    for (std::size_t i = 0; i < names.size() && i < kMaxShownSheets; ++i)
        problem += (i > 0 ? ", " : " ") + Quoted(names[i]);
    if (names.size() > kMaxShownSheets)
        problem += " and " + std::to_string(names.size() - kMaxShownSheets) + " more";
    return std::nullopt;
}

// ---- Office Open XML (.xlsx) ----------------------------------------------------------------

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
        return r.type.size() > kind.size() && r.type.ends_with(kind) &&
               r.type[r.type.size() - kind.size() - 1] == '/';
    });
    return found == relationships.end() ? nullptr : &*found;
}

// The part a relationship's target names, from the folder `base` ("" or ending in '/'): an
// absolute target from the package's root, "." and ".." taken as paths take them.
std::string ResolvePart(std::string_view base, std::string_view target) {
    std::string path = target.starts_with('/') ? std::string(target.substr(1))
                                               : std::string(base) + std::string(target);
    std::vector<std::string_view> segments;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = std::min(rest.find('/'), rest.size());
        const std::string_view segment = rest.substr(0, slash);
        rest.remove_prefix(std::min(slash + 1, rest.size()));
        if (segment == "..") {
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

std::string FolderOf(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// The relationships part of `part`: FOLDER/_rels/NAME.rels.
std::string RelsOf(std::string_view part) {
    const std::string folder = FolderOf(part);
    return folder + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

// xl/workbook.xml: the sheets in order, each with its relationship.
class XlsxWorkbookHandler : public XmlHandler {
  public:
    void Start(XmlName name, const XML_Char** attributes) override {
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
            if (!attribute.uri.empty() && attribute.local == "id") id = attributes[i + 1];
        }
        names.emplace_back(Attribute(attributes, "", "name").value_or(""));
        ids.push_back(std::move(id));
    }
    void End(XmlName /*name*/) override {}

    std::vector<std::string> names;
    std::vector<std::string> ids;

  private:
    bool root_seen_ = false;
};

// Text made of <t> runs, as a shared string and an inline string hold it: plain or rich text,
// the phonetic runs (<rPh>) left out.
class TextRuns {
  public:
    void Start(XmlName name) {
        if (name.local == "rPh") ++phonetic_;
        if (name.local == "t" && phonetic_ == 0) in_text_ = true;
    }
    void End(XmlName name) {
        if (name.local == "rPh" && phonetic_ > 0) --phonetic_;
        if (name.local == "t") in_text_ = false;
    }
    void Text(std::string_view text, XmlHandler& handler) {
        if (in_text_) AppendCellText(text_, text, handler);
    }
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
    std::size_t column = 0;
    std::size_t letters = 0;
    for (; letters < reference.size() && reference[letters] >= 'A' && reference[letters] <= 'Z';
         ++letters) {
        column = column * 26 + static_cast<std::size_t>(reference[letters] - 'A' + 1);
    }
    if (letters == 0 || letters > kMaxLetters) return std::nullopt;
    return column - 1;
}

// A worksheet part: its rows and cells.
class XlsxSheetHandler : public XmlHandler {
  public:
    explicit XlsxSheetHandler(const std::vector<std::string>& shared) : shared_(shared) {}

    void Start(XmlName name, const XML_Char** attributes) override {
        if (name.local == "row") {
            StartRow(attributes);
        } else if (name.local == "c" && in_row_) {
            StartCell(attributes);
        } else if (in_cell_ && name.local == "v") {
            in_value_ = true;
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
            if (!rows_.EndRow(row_number_, 1, rows, problem)) Fail(problem);
        } else if (name.local == "c" && in_cell_) {
            EndCell();
        } else if (name.local == "v") {
            in_value_ = false;
        } else if (name.local == "is") {
            in_inline_ = false;
        } else if (in_inline_) {
            runs_.End(name);
        }
    }
    void Text(std::string_view text) override {
        if (in_value_) AppendCellText(value_, text, *this);
        if (in_inline_) runs_.Text(text, *this);
    }

    std::vector<CsvRow> rows;

  private:
    void StartRow(const XML_Char** attributes) {
        std::size_t number = row_number_ + 1;
        if (const auto r = Attribute(attributes, "", "r")) {
            const std::optional<std::size_t> given = Count(*r);
            if (!given || *given == 0 || *given > kMaxXlsxRow) {
                Fail("a row numbered " + Quoted(*r));
                return;
            }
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
        column_ = next_column_;
        if (const auto r = Attribute(attributes, "", "r")) {
            const std::optional<std::size_t> column = ColumnOf(*r);
            if (!column) {
                Fail("a cell named " + Quoted(*r));
                return;
            }
            column_ = *column;
        }
        type_ = Attribute(attributes, "", "t").value_or("n");
        value_.clear();
        (void)runs_.Take();
        in_cell_ = true;
    }
    void EndCell() {
        in_cell_ = in_value_ = in_inline_ = false;
        next_column_ = column_ + 1;
        std::string shown;
        if (type_ == "s") {
            const std::optional<std::size_t> index = Count(value_);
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
            shown = value_ == "1" ? "TRUE" : value_ == "0" ? "FALSE" : value_;
        } else if (type_ == "n") {
            shown = ShownNumber(value_);
        } else {
            shown = value_;  // str (a formula's text), e (an error such as #DIV/0!), d (a date)
        }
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
    std::string value_;  // its <v>
    TextRuns runs_;      // its inline string
    bool in_row_ = false;
    bool in_cell_ = false;
    bool in_value_ = false;
    bool in_inline_ = false;
};

void ReadXlsx(Archive& archive, const std::optional<std::string>& wanted, Workbook& book) {
    book.format = WorkbookFormat::kXlsx;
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
    book.sheets = workbook.names;
    const std::optional<std::size_t> chosen = ChooseSheet(book.sheets, wanted, book.problem);
    if (!chosen) return;
    book.sheet = book.sheets[*chosen];

    RelsHandler rels;
    const std::string rels_part = RelsOf(workbook_part);
    const std::optional<std::string> rels_xml = archive.Read(rels_part, book.problem);
    if (!rels_xml || !ParseXml(rels_part, *rels_xml, rels, book.problem)) return;
    const std::string folder = FolderOf(workbook_part);
    std::vector<std::string> shared;
    if (const Relationship* strings = OfType(rels.relationships, "sharedStrings")) {
        const std::string part = ResolvePart(folder, strings->target);
        const std::optional<std::string> xml = archive.Read(part, book.problem);
        SharedStringsHandler handler;
        if (!xml || !ParseXml(part, *xml, handler, book.problem)) return;
        shared = std::move(handler.strings);
    }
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
    book.rows = std::move(sheet.rows);
}

// ---- OpenDocument (.ods) --------------------------------------------------------------------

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
    const std::optional<std::size_t> count = Count(*text);
    if (!count) return text->find_first_not_of("0123456789") == std::string_view::npos ? most : 1;
    return std::clamp<std::size_t>(*count, 1, most);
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

void ReadOds(Archive& archive, const std::optional<std::string>& wanted, Workbook& book) {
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

}  // namespace

bool IsZipArchive(std::string_view bytes) {
    return bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06");
}

Workbook ReadWorkbook(std::string_view bytes, const std::optional<std::string>& sheet) {
    Workbook book;
    Archive archive;
    if (!archive.Open(bytes, book.problem)) return book;
    if (archive.Has("[Content_Types].xml")) {
        ReadXlsx(archive, sheet, book);
    } else if (archive.Has("mimetype") || archive.Has("content.xml")) {
        ReadOds(archive, sheet, book);
    } else {
        book.problem =
            "a zip archive, but no workbook: it has neither the parts of an .xlsx file nor those "
            "of an .ods file";
    }
    if (!book.problem.empty()) {
        book.rows.clear();
        return book;
    }
    // Every row as wide as the widest, as a sheet saved as CSV has them.
    std::size_t width = 0;
    for (const CsvRow& row : book.rows) width = std::max(width, row.fields.size());
    for (CsvRow& row : book.rows) row.fields.resize(width);
    return book;
}

}  // namespace formats
