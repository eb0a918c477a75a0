// Word and integer reads over any byte stream, checked call by call against a model of the
// reading rules written here from scratch.
//
// Input: byte 0 is the number of operation bytes that follow; the rest is the typed stream.
// Each operation byte picks ReadWord, ReadInteger, ClearError or DiscardLine (low two bits); its
// other bits fill the read's target beforehand, to show that a failed read leaves it alone. The
// operations are run in turn, over and over, until a bound on their number.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/LineInput.h"
#include "fuzz/FuzzSupport.h"

namespace {

using console::ReadStatus;

constexpr std::size_t kMaxWord = 63;
constexpr int kEnd = -1;

// The stream's bytes, then end of input. A terminal can deliver more after an end of input;
// those must never be read, so a few lines of digits follow that a wrong read would take.
class StreamSource final : public console::ByteSource {
  public:
    explicit StreamSource(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    int ReadByte() override {
        if (next_ < bytes_.size()) return bytes_[next_++];
        if (next_ == bytes_.size()) {
            ++next_;
            return kEnd;
        }
        const std::size_t after = next_++ - bytes_.size() - 1;
        if (after >= kAfterEnd.size()) return kEnd;
        return kAfterEnd[after];
    }

  private:
    static constexpr std::string_view kAfterEnd = "7\n77 7\n";
    std::span<const unsigned char> bytes_;
    std::size_t next_ = 0;  // the next byte to hand out; past the stream after the end
};

bool Blank(int byte) {
    return byte >= 0 &&
           std::string_view(" \t\n\v\f\r").find(static_cast<char>(byte)) != std::string_view::npos;
}

// The value of `byte` as a digit of `base`, or -1.
int Digit(int byte, uint32_t base) {
    static constexpr std::string_view kDigits = "0123456789abcdef";
    if (byte < 0) return -1;
    const auto lower = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
    const std::size_t at = kDigits.substr(0, base).find(lower);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The length of the well-formed UTF-8 character that starts `text`; 1 for a byte that starts none.
std::size_t CharLength(std::string_view text) {
    return std::max<std::size_t>(fuzz::DecodeUtf8(text).length, 1);
}

// What is kept of a word: all of it up to 63 bytes; else whole characters up to 63 bytes.
std::string Kept(const std::string& word) {
    if (word.size() <= kMaxWord) return word;
    std::size_t cut = 0;
    for (;;) {
        const std::size_t step = CharLength(std::string_view(word).substr(cut));
        if (cut + step > kMaxWord) break;
        cut += step;
    }
    return word.substr(0, cut);
}

// What each call should give. `peeked_` mirrors the one byte a reader has to look at before it
// knows a word or number has ended: fetched, not taken.
class Model {
  public:
    explicit Model(std::span<const unsigned char> stream) : stream_(stream) {}

    bool failed() const { return failed_; }
    bool at_end() const { return end_seen_; }

    ReadStatus ReadWord(std::string& word) {
        word.clear();
        if (failed_) return FailedStatus();
        if (!SkipBlanks()) return ReadStatus::kEndOfInput;
        std::string all;
        while (Look() != kEnd && !Blank(Look())) {
            all += static_cast<char>(Look());
            Take();
        }
        word = Kept(all);
        return ReadStatus::kOk;
    }

    ReadStatus ReadInteger(int16_t& value) {
        if (failed_) return FailedStatus();
        if (!SkipBlanks()) return ReadStatus::kEndOfInput;
        const bool negative = Look() == '-';
        if (Look() == '+' || Look() == '-') Take();
        uint32_t base = 10;
        bool any_digit = false;
        if (Look() == '0') {
            Take();
            any_digit = true;
            base = 8;
            if (Look() == 'x' || Look() == 'X') {
                Take();
                any_digit = false;
                base = 16;
            }
        }
        uint32_t low = 0;  // the value so far, modulo 2^16
        for (int digit = Digit(Look(), base); digit >= 0; digit = Digit(Look(), base)) {
            low = (low * base + static_cast<uint32_t>(digit)) % 0x10000U;
            any_digit = true;
            Take();
        }
        if (!any_digit) {
            failed_ = true;
            return ReadStatus::kFailed;
        }
        if (negative) low = (0x10000U - low) % 0x10000U;
        value = static_cast<int16_t>(static_cast<int32_t>(low) - (low >= 0x8000U ? 0x10000 : 0));
        return ReadStatus::kOk;
    }

    void ClearError() { failed_ = false; }

    void DiscardLine() {
        if (!peeked_ && at_line_start_) return;
        while (Look() != kEnd) {
            const bool line_end = Look() == '\n';
            Take();
            if (line_end) return;
        }
    }

  private:
    ReadStatus FailedStatus() const {
        return end_seen_ ? ReadStatus::kEndOfInput : ReadStatus::kFailed;
    }
    int Look() {
        if (pos_ == stream_.size()) {
            end_seen_ = true;
            return kEnd;
        }
        peeked_ = true;
        return stream_[pos_];
    }
    void Take() {
        at_line_start_ = stream_[pos_] == '\n';
        ++pos_;
        peeked_ = false;
    }
    bool SkipBlanks() {
        while (Blank(Look())) Take();
        if (Look() != kEnd) return true;
        failed_ = true;
        return false;
    }

    std::span<const unsigned char> stream_;
    std::size_t pos_ = 0;        // bytes taken
    bool peeked_ = false;        // the byte at pos_ was fetched
    bool end_seen_ = false;      // a look past the last byte found the end
    bool failed_ = false;        // sticky failure
    bool at_line_start_ = true;  // the last byte taken was a line end, or none was taken
};

const char* StatusName(ReadStatus status) {
    switch (status) {
        case ReadStatus::kOk:
            return "ok";
        case ReadStatus::kFailed:
            return "failed";
        case ReadStatus::kEndOfInput:
            return "end of input";
    }
    return "?";
}

[[noreturn]] void Mismatch(std::size_t step, const char* op, const std::string& what,
                           std::span<const unsigned char> stream) {
    fuzz::Fail("step " + std::to_string(step) + ", " + op + ": " + what + "; stream \"" +
               fuzz::Escaped(stream) + "\"");
}

std::span<const unsigned char> BytesOf(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// One ReadWord into a buffer full of `fill`: the same status as the model, and the model's word
// followed by NULs up to the buffer's end.
void CheckReadWord(std::size_t step, char fill, Model& model, console::LineInput& reader,
                   std::span<const unsigned char> stream) {
    console::NameBuffer word{};
    word.fill(fill);
    std::string expected;
    const ReadStatus want = model.ReadWord(expected);
    const ReadStatus got = reader.ReadWord(word);
    console::NameBuffer expected_word{};
    std::copy(expected.begin(), expected.end(), expected_word.begin());
    if (got != want || word != expected_word) {
        Mismatch(step, "ReadWord",
                 std::string(StatusName(got)) + " \"" +
                     fuzz::Escaped(BytesOf({word.data(), word.size()})) + "\", expected " +
                     StatusName(want) + " \"" + fuzz::Escaped(BytesOf(expected)) + "\"",
                 stream);
    }
}

// One ReadInteger into a target holding `before`: the same status and value as the model.
void CheckReadInteger(std::size_t step, int16_t before, Model& model, console::LineInput& reader,
                      std::span<const unsigned char> stream) {
    int16_t value = before;
    int16_t expected = before;
    const ReadStatus want = model.ReadInteger(expected);
    const ReadStatus got = reader.ReadInteger(value);
    if (got != want || value != expected) {
        Mismatch(step, "ReadInteger",
                 std::string(StatusName(got)) + " " + std::to_string(value) + ", expected " +
                     StatusName(want) + " " + std::to_string(expected),
                 stream);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static constexpr std::array<unsigned char, 4> kDefaultOps = {0, 1, 2, 3};
    const std::span<const unsigned char> input(data, size);
    std::span<const unsigned char> ops = kDefaultOps;
    std::span<const unsigned char> stream = input;
    if (!input.empty()) {
        const std::size_t count = std::min<std::size_t>(input[0], input.size() - 1);
        if (count > 0) ops = input.subspan(1, count);
        stream = input.subspan(1 + count);
    }

    StreamSource source(stream);
    console::LineInput reader(source);
    Model model(stream);
    const std::size_t steps = 4 * (stream.size() + ops.size()) + 16;
    for (std::size_t step = 0; step < steps; ++step) {
        const unsigned char op = ops[step % ops.size()];
        const char* name = "";
        switch (op & 3U) {
            case 0:
                name = "ReadWord";
                CheckReadWord(step, static_cast<char>(op | 0x80U), model, reader, stream);
                break;
            case 1:
                name = "ReadInteger";
                CheckReadInteger(step, static_cast<int16_t>((op >> 2U) * 1021 - 32000), model,
                                 reader, stream);
                break;
            case 2:
                name = "ClearError";
                model.ClearError();
                reader.ClearError();
                break;
            default:
                name = "DiscardLine";
                model.DiscardLine();
                reader.DiscardLine();
                break;
        }
        if (reader.failed() != model.failed() || reader.at_end() != model.at_end()) {
            Mismatch(step, name,
                     "failed " + std::to_string(static_cast<int>(reader.failed())) + " at_end " +
                         std::to_string(static_cast<int>(reader.at_end())) + ", expected " +
                         std::to_string(static_cast<int>(model.failed())) + " " +
                         std::to_string(static_cast<int>(model.at_end())),
                     stream);
        }
    }
    return 0;
}
