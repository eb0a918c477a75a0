#include "console/Decode.h"

#include "console/Utf8.h"

namespace console {

namespace {

constexpr int kEscape = 0x1B;

// The value of `byte` as a digit of `base`, or -1.
int DigitValue(int byte, uint32_t base) {
    int digit = -1;
    if (byte >= '0' && byte <= '9') {
        digit = byte - '0';
    } else if (byte >= 'a' && byte <= 'f') {
        digit = byte - 'a' + 10;
    } else if (byte >= 'A' && byte <= 'F') {
        digit = byte - 'A' + 10;
    }
    return (digit >= 0 && static_cast<uint32_t>(digit) < base) ? digit : -1;
}

}  // namespace

bool IsBlank(int byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

bool IntegerScanner::Accept(int byte) {
    const auto add_digit = [this](int digit) {
        value_ = value_ * base_ + static_cast<uint32_t>(digit);
        has_digit_ = true;
    };
    switch (state_) {
        case State::kStart:
            if (byte == '+' || byte == '-') {
                negative_ = (byte == '-');
                state_ = State::kSign;
                return true;
            }
            [[fallthrough]];
        case State::kSign:
            if (byte == '0') {
                has_digit_ = true;
                state_ = State::kZero;
                return true;
            }
            if (DigitValue(byte, 10) >= 0) {
                base_ = 10;
                add_digit(DigitValue(byte, base_));
                state_ = State::kDigits;
                return true;
            }
            break;
        case State::kZero:
            if (byte == 'x' || byte == 'X') {
                has_digit_ = false;  // "0x" needs hex digits after it
                state_ = State::kHexPrefix;
                return true;
            }
            if (DigitValue(byte, 8) >= 0) {
                base_ = 8;
                add_digit(DigitValue(byte, base_));
                state_ = State::kDigits;
                return true;
            }
            break;
        case State::kHexPrefix:
            if (DigitValue(byte, 16) >= 0) {
                base_ = 16;
                add_digit(DigitValue(byte, base_));
                state_ = State::kDigits;
                return true;
            }
            break;
        case State::kDigits:
            if (DigitValue(byte, base_) >= 0) {
                add_digit(DigitValue(byte, base_));
                return true;
            }
            break;
        case State::kDone:
            break;
    }
    state_ = State::kDone;
    return false;
}

std::optional<int16_t> IntegerScanner::Value() const {
    if (!has_digit_) return std::nullopt;
    const uint32_t signed_value = negative_ ? 0U - value_ : value_;
    return static_cast<int16_t>(static_cast<uint16_t>(signed_value & 0xFFFFU));
}

bool WordScanner::Accept(int byte) {
    if (byte < 0 || IsBlank(byte)) return false;
    if (length_ < kKeep) bytes_[length_++] = static_cast<char>(byte);
    return true;
}

std::string WordScanner::Word() const {
    if (length_ <= kMaxLength) return {bytes_.data(), length_};
    // Cut at 63 bytes, or before the character that would reach past them.
    const auto* text = reinterpret_cast<const unsigned char*>(bytes_.data());
    std::size_t cut = 0;
    while (cut < kMaxLength) {
        std::size_t step = Utf8SequenceLength(text + cut, length_ - cut);
        if (step == 0) step = 1;
        if (cut + step > kMaxLength) break;
        cut += step;
    }
    return {bytes_.data(), cut};
}

bool KeyDecoder::Feed(int byte) {
    switch (state_) {
        case State::kStart:
            first_ = byte;
            if (byte == kEscape) {
                state_ = State::kEscape;
                return false;
            }
            if (const std::size_t length = Utf8LeadLength(static_cast<unsigned char>(byte));
                length > 1) {
                continuation_ = static_cast<int>(length) - 1;
                state_ = State::kUtf8;
                return false;
            }
            break;
        case State::kEscape:
            if (byte == '[') {
                state_ = State::kCsi;
                return false;
            }
            if (byte == 'O') {
                state_ = State::kSs3;
                return false;
            }
            break;
        case State::kCsi:
            if (byte >= 0x20 && byte <= 0x3F) return false;  // parameters and intermediates
            break;
        case State::kSs3:
            break;
        case State::kUtf8:
            if (IsUtf8Continuation(static_cast<unsigned char>(byte)) && --continuation_ > 0) {
                return false;
            }
            break;
        case State::kDone:
            break;
    }
    state_ = State::kDone;
    return true;
}

}  // namespace console
