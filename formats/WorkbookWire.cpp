/*
 * Turns workbooks, write requests and write replies into strings of length-prefixed items and
 * back. Each Encode function has a Decode partner that takes the same items in the same order, so
 * a change to one needs the same change in the other. Encoding appends through Put and PutNumber;
 * decoding moves one Items reader forward, and an item that cannot be taken makes the whole
 * message nullopt. Counts stand before what they count and are held to a limit before the loop
 * over them.
 */
#include "formats/WorkbookWire.h"

#include <algorithm>
#include <cstdint>

#include "base/Decimal.h"

namespace formats {

namespace {

constexpr std::int64_t kMaxItemBytes = std::int64_t{1} << 30;
constexpr std::size_t kLatestTime = 99'999'999'999;  // seconds: far beyond any year a date shows

// "abc" becomes "3:abc" and an empty text "0:". The bytes need no escaping, since a reader goes by
// the length and never searches them for a colon.
void Put(std::string& out, std::string_view item) {
    out += std::to_string(item.size());
    out += ':';
    out += item;
}

void PutNumber(std::string& out, std::size_t number) {
    Put(out, std::to_string(number));
}

// Items taken one by one from the front of a message.
class Items {
  public:
    explicit Items(std::string_view bytes) : rest_(bytes) {}

    // From "3:abc2:de" this returns "abc" and leaves "2:de". On failure nothing is consumed. The
    // item is a view into the message, so it must not outlive those bytes.
    std::optional<std::string_view> Take() {
        const std::size_t colon = rest_.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const std::optional<std::uint64_t> size =
            ParseDigits(rest_.substr(0, colon), kMaxItemBytes);
        // The size is compared with what follows the colon, so a message cut short is refused here
        // instead of giving a shorter item.
        if (!size || *size > rest_.size() - colon - 1) return std::nullopt;
        const std::string_view item = rest_.substr(colon + 1, *size);
        rest_.remove_prefix(colon + 1 + *size);
        return item;
    }
    std::optional<std::size_t> TakeNumber(std::size_t highest) {
        const std::optional<std::string_view> item = Take();
        if (!item) return std::nullopt;
        const std::optional<std::uint64_t> number =
            ParseDigits(*item, static_cast<std::int64_t>(highest));
        if (!number) return std::nullopt;
        return static_cast<std::size_t>(*number);
    }
    bool TakeText(std::string& text) {
        const std::optional<std::string_view> item = Take();
        if (item) text = *item;
        return item.has_value();
    }
    bool done() const { return rest_.empty(); }

  private:
    std::string_view rest_;
};

// A flag of 0 or 1 comes first; the names follow only after a 1. Their number is not written,
// because the array's size fixes it for both sides.
void PutSubjects(std::string& out, const ExportSubjects& subjects) {
    PutNumber(out, subjects ? 1 : 0);
    if (!subjects) return;
    for (const std::string& name : *subjects) Put(out, name);
}

bool TakeSubjects(Items& items, ExportSubjects& subjects) {
    const std::optional<std::size_t> given = items.TakeNumber(1);
    if (!given) return false;
    if (*given == 0) return true;
    subjects.emplace();
    for (std::string& name : *subjects) {
        if (!items.TakeText(name)) return false;
    }
    return true;
}

}  // namespace

std::string EncodeWorkbook(const Workbook& book) {
    std::string out;
    Put(out, book.problem);
    Put(out, book.note);
    PutNumber(out, book.format == WorkbookFormat::kOds ? 1 : 0);
    Put(out, book.sheet);
    PutNumber(out, book.sheets.size());
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        Put(out, book.sheets[i]);
        // An index that `hidden` does not reach is written as 0, so the decoded workbook has a
        // flag for every sheet.
        PutNumber(out, i < book.hidden.size() && book.hidden[i] ? 1 : 0);
    }
    PutNumber(out, book.rows.size());
    for (const CsvRow& row : book.rows) {
        PutNumber(out, row.line);
        PutNumber(out, row.fields.size());
        for (const std::string& field : row.fields) Put(out, field);
    }
    return out;
}

std::optional<Workbook> DecodeWorkbook(std::string_view bytes) {
    Items items(bytes);
    Workbook book;
    if (!items.TakeText(book.problem) || !items.TakeText(book.note)) return std::nullopt;
    const std::optional<std::size_t> format = items.TakeNumber(1);
    if (!format || !items.TakeText(book.sheet)) return std::nullopt;
    book.format = *format == 1 ? WorkbookFormat::kOds : WorkbookFormat::kXlsx;
    const std::optional<std::size_t> sheets = items.TakeNumber(kMaxSheets);
    if (!sheets) return std::nullopt;
    book.sheets.resize(*sheets);
    book.hidden.resize(*sheets);
    for (std::size_t i = 0; i < *sheets; ++i) {
        const std::optional<std::size_t> hidden =
            items.TakeText(book.sheets[i]) ? items.TakeNumber(1) : std::nullopt;
        if (!hidden) return std::nullopt;
        book.hidden[i] = *hidden == 1;
    }
    // Rows are added one by one instead of being sized from this count, so a short message that
    // claims many rows ends at the first item it lacks.
    const std::optional<std::size_t> rows = items.TakeNumber(kMaxCells);
    if (!rows) return std::nullopt;
    std::size_t cells = 0;
    for (std::size_t i = 0; i < *rows; ++i) {
        CsvRow row;
        const std::optional<std::size_t> line = items.TakeNumber(kMaxRowNumber);
        const std::optional<std::size_t> width = items.TakeNumber(kMaxColumns);
        // The sum of the widths is held to kMaxCells before the fields are sized. As `cells` never
        // passes that limit, the subtraction cannot wrap.
        if (!line || !width || *width > kMaxCells - cells) return std::nullopt;
        cells += *width;
        row.line = *line;
        row.fields.resize(*width);
        for (std::string& field : row.fields) {
            if (!items.TakeText(field) || field.size() > kMaxCellBytes) return std::nullopt;
        }
        book.rows.push_back(std::move(row));
    }
    // Bytes after the last item mean that the message is not what the encoder gives, so it is
    // refused whole.
    if (!items.done()) return std::nullopt;
    return book;
}

std::string EncodeWriteRequest(std::span<const CStudent> records, const ExportSubjects& subjects,
                               const std::string& sheet, std::int64_t created) {
    std::string out;
    Put(out, sheet);
    // A time below 0 is sent as 0, since an item's number has no sign.
    PutNumber(out, static_cast<std::size_t>(std::max<std::int64_t>(created, 0)));
    PutSubjects(out, subjects);
    PutNumber(out, records.size());
    for (const CStudent& record : records) {
        const RecordImage image = EncodeRecord(record);
        Put(out, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    }
    return out;
}

std::optional<WriteRequest> DecodeWriteRequest(std::string_view bytes) {
    Items items(bytes);
    WriteRequest request;
    if (!items.TakeText(request.sheet)) return std::nullopt;
    const std::optional<std::size_t> created = items.TakeNumber(kLatestTime);
    if (!created || !TakeSubjects(items, request.subjects)) return std::nullopt;
    request.created = static_cast<std::int64_t>(*created);
    // EncodeWriteRequest writes whatever count it is given; a request with 1001 records is refused
    // here as a whole.
    constexpr std::size_t kMostRecords = 1000;
    const std::optional<std::size_t> count = items.TakeNumber(kMostRecords);
    if (!count) return std::nullopt;
    for (std::size_t i = 0; i < *count; ++i) {
        const std::optional<std::string_view> item = items.Take();
        // The exact size matters: the copy below writes into an image of fixed size and has no
        // bound of its own.
        if (!item || item->size() != kRecordSize) return std::nullopt;
        RecordImage image{};
        std::copy(item->begin(), item->end(), image.begin());
        request.records.push_back(DecodeRecord(image));
    }
    if (!items.done()) return std::nullopt;
    return request;
}

std::string EncodeWriteReply(const WriteReply& reply) {
    std::string out;
    Put(out, reply.problem);
    Put(out, reply.workbook);
    return out;
}

// Both texts have to be present, even if empty: a successful reply still starts with "0:" for its
// problem.
std::optional<WriteReply> DecodeWriteReply(std::string_view bytes) {
    Items items(bytes);
    WriteReply reply;
    if (!items.TakeText(reply.problem) || !items.TakeText(reply.workbook) || !items.done())
        return std::nullopt;
    return reply;
}

}  // namespace formats
