// Comma-separated values as RFC 4180 has them: rows of fields, CR LF line ends, a field holding
// a comma, quote, CR or LF quoted, its quotes doubled.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

// The name of a column as a sheet shows it, from 0 for A: A to Z, AA, AB ...
std::string ColumnName(std::size_t column);

// Appends one row: the fields, each quoted when it needs it, then CR LF.
void AppendCsvRow(std::string& out, std::span<const std::string> fields);

struct CsvRow {
    std::size_t line = 0;             // the line the row starts on, from 1
    std::vector<std::string> fields;  // at least one; an empty line is one empty field
};

enum class CsvStatus {
    kMore,               // the row goes on
    kRow,                // a whole row is ready: TakeRow
    kTextAfterQuote,     // a quoted field goes on after its closing quote; the row is dropped
    kUnterminatedQuote,  // the input ended inside a quoted field; the row is dropped
};

// Splits bytes into rows, one byte at a time. Lines end with LF, CR LF or CR; fields are
// separated by `separator` (',' unless told). After an error the rest of that line is dropped
// and the next line starts a new row. `line()` of an error is the line its row started on.
class CsvDecoder {
  public:
    explicit CsvDecoder(char separator = ',') : separator_(separator) {}
    CsvStatus Feed(char byte);
    // The input has ended: a last row without a line end is ready (kRow), nothing is left
    // (kMore), or a quoted field never ended (kUnterminatedQuote).
    CsvStatus Finish();
    // The row that kRow announced; the decoder starts the next one.
    CsvRow TakeRow();
    // The line the current (or just reported) row started on.
    std::size_t line() const { return row_.line; }

  private:
    enum class State { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted, kSkipLine };
    CsvStatus EndRow();

    char separator_;                    // what ends a field outside quotes
    State state_ = State::kFieldStart;  // where in a field we are
    CsvRow row_{1, {std::string()}};    // the row being read; its last field is being read
    CsvRow ready_;                      // the last whole row, until TakeRow
    std::size_t line_ = 1;              // the line the next byte is on
    bool row_started_ = false;          // a byte of the current row has been read
    bool previous_cr_ = false;          // the last byte was CR: an LF now ends no other line
    bool swallow_lf_ = false;           // a row just ended with CR: an LF now belongs to it
};

}  // namespace formats
