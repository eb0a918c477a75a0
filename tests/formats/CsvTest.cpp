// The CSV writer and the decoder, from tables.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formats/Csv.h"

namespace {

using formats::CsvDecoder;
using formats::CsvStatus;

// What the decoder makes of `bytes`, as text: "LINE[field|field]" per row, "LINE!after" for
// text after a closing quote, "LINE!open" for a quote never closed; separated by blanks.
std::string Decoded(std::string_view bytes, char separator) {
    CsvDecoder decoder(separator);
    std::string out;
    const auto take = [&](CsvStatus status) {
        if (status == CsvStatus::kMore) return;
        if (!out.empty()) out += ' ';
        if (status == CsvStatus::kRow) {
            const formats::CsvRow row = decoder.TakeRow();
            out += std::to_string(row.line) + '[';
            for (std::size_t i = 0; i < row.fields.size(); ++i) {
                out += (i > 0 ? "|" : "") + row.fields[i];
            }
            out += ']';
        } else {
            out += std::to_string(decoder.line()) +
                   (status == CsvStatus::kTextAfterQuote ? "!after" : "!open");
        }
    };
    for (const char byte : bytes) take(decoder.Feed(byte));
    take(decoder.Finish());
    return out;
}

struct DecodeCase {
    std::string_view bytes;
    std::string_view rows;
    char separator = ',';
};

constexpr DecodeCase kTestCase[] = {
    {"", ""},
    {"a,b\r\nc\n", "1[a|b] 2[c]"},
    {"a", "1[a]"},
    {"\n", "1[]"},
    {"\na\n", "1[] 2[a]"},
    {",,\r\n", "1[||]"},
    {"\"a,b\",\"c\"\"d\"\r\n", "1[a,b|c\"d]"},
    {"\"\"\n", "1[]"},
    {"\"two\r\nlines\",x\r\ny\r\n", "1[two\r\nlines|x] 3[y]"},
    {"a\rb\r\n\nc", "1[a] 2[b] 3[] 4[c]"},
    {"a\"b,c\n", "1[a\"b|c]"},           // a quote inside a field is text
    {" \"a\" ,b\n", "1[ \"a\" |b]"},     // so is one after a blank
    {"\"ab\"c,d\ne\n", "1!after 2[e]"},  // the rest of the line goes with the error
    {"\"ab\"c\r\n\r\ne", "1!after 2[] 3[e]"},
    {"a\n\"open,x\ny\n", "1[a] 2!open"},
    {"a\n\"x\"", "1[a] 2[x]"},
    {"a;\"b;c\";d,e\n", "1[a|b;c|d,e]", ';'},  // a semicolon list, as where the decimal mark
    {"\"a\";b\n", "1[a|b]", ';'},              // is a comma
    {"\"a\",b\n", "1!after", ';'},
    {"a\tb c,d\t\n", "1[a|b c,d|]", '\t'},
};

TEST(CsvDecoder, SplitsRowsAndFieldsAndCountsLines) {
    for (const DecodeCase& c : kTestCase) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(Decoded(c.bytes, c.separator), c.rows);
    }
}

TEST(CsvWriter, QuotesWhatNeedsItAndReadsBack) {
    const std::vector<std::string> fields = {"plain", "a,b", "q\"q", "cr\r", "lf\n", "", "'=x"};
    std::string out;
    formats::AppendCsvRow(out, fields);
    EXPECT_EQ(out, "plain,\"a,b\",\"q\"\"q\",\"cr\r\",\"lf\n\",,'=x\r\n");

    CsvDecoder decoder;
    std::size_t rows = 0;
    for (const char byte : out) {
        if (decoder.Feed(byte) == CsvStatus::kRow) {
            EXPECT_EQ(decoder.TakeRow().fields, fields);
            ++rows;
        }
    }
    EXPECT_EQ(decoder.Finish(), CsvStatus::kMore);
    EXPECT_EQ(rows, 1U);
}

}  // namespace
