/*
 * Names sheet columns, writes rows as CSV text and splits CSV bytes into rows. The decoder is a
 * state machine fed byte by byte: Feed builds the current row and hands it to EndRow at a line end
 * outside quotes. Each kRow calls for a TakeRow before more input, since the next finished row
 * replaces it. Finish must follow the last byte, or a last row without a line end is lost.
 */
#include "formats/Csv.h"

#include <utility>

namespace formats {

std::string ColumnName(std::size_t column) {
    std::string name;
    // Letters count from 1, with no zero digit, hence the n - 1: column 25 gives Z, column 26 has
    // n = 27 and gives A, then n = 1 and A again, so AA.
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

namespace {

bool NeedsQuotes(std::string_view field) {
    return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

bool IsLineEnd(char byte) {
    return byte == '\r' || byte == '\n';
}

}  // namespace

void AppendCsvRow(std::string& out, std::span<const std::string> fields) {
    bool first = true;
    for (const std::string& field : fields) {
        if (!first) out += ',';
        first = false;
        if (!NeedsQuotes(field)) {
            out += field;
            continue;
        }
        out += '"';
        for (const char c : field) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
}

CsvStatus CsvDecoder::Feed(char byte) {
    const bool swallow = swallow_lf_;
    swallow_lf_ = false;
    const std::size_t line_of_byte = line_;
    // CR LF counts once, at the CR; line ends inside quotes count too.
    if (byte == '\r' || (byte == '\n' && !previous_cr_)) ++line_;
    previous_cr_ = (byte == '\r');
    // Must come before the row is started, or the LF of a CR LF would make an empty row.
    if (swallow && byte == '\n') return CsvStatus::kMore;
    if (!row_started_) {
        row_.line = line_of_byte;
        row_started_ = true;
    }

    std::string& field = row_.fields.back();
    switch (state_) {
        case State::kSkipLine:
            if (IsLineEnd(byte)) {
                swallow_lf_ = (byte == '\r');
                // Replaced only here, so that line() still gives the failed row's start after the
                // error.
                row_ = CsvRow{line_, {std::string()}};
                row_started_ = false;
                state_ = State::kFieldStart;
            }
            return CsvStatus::kMore;
        case State::kFieldStart:
            if (byte == '"') {
                state_ = State::kQuoted;
                return CsvStatus::kMore;
            }
            [[fallthrough]];
        case State::kUnquoted:
            break;
        case State::kQuoted:
            if (byte == '"') {
                state_ = State::kQuoteInQuoted;
            } else {
                field += byte;
            }
            return CsvStatus::kMore;
        case State::kQuoteInQuoted:
            if (byte == '"') {
                field += '"';
                state_ = State::kQuoted;
                return CsvStatus::kMore;
            }
            if (byte != separator_ && !IsLineEnd(byte)) {
                state_ = State::kSkipLine;
                return CsvStatus::kTextAfterQuote;
            }
            break;
    }
    // Outside quotes: the separator ends the field, a line end the row, anything else is text.
    if (byte == separator_) {
        // This may move the fields, so `field` must not be used after it.
        row_.fields.emplace_back();
        state_ = State::kFieldStart;
        return CsvStatus::kMore;
    }
    if (IsLineEnd(byte)) {
        swallow_lf_ = (byte == '\r');
        return EndRow();
    }
    field += byte;
    state_ = State::kUnquoted;
    return CsvStatus::kMore;
}

CsvStatus CsvDecoder::Finish() {
    // Input that ends with a line end has no row started, so no empty row is added.
    if (!row_started_ || state_ == State::kSkipLine) return CsvStatus::kMore;
    if (state_ == State::kQuoted) return CsvStatus::kUnterminatedQuote;
    return EndRow();
}

CsvRow CsvDecoder::TakeRow() {
    return std::exchange(ready_, CsvRow{});
}

CsvStatus CsvDecoder::EndRow() {
    ready_ = std::exchange(row_, CsvRow{line_, {std::string()}});
    row_started_ = false;
    state_ = State::kFieldStart;
    return CsvStatus::kRow;
}

}  // namespace formats
