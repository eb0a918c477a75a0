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

bool KeyDecoder::EndBeforeUnless(bool fits) {
    if (fits) return false;
    ended_before_ = true;
    state_ = State::kDone;
    return true;
}

bool KeyDecoder::Feed(int byte) {
    // Bytes that may stand in a sequence: the final, parameter and intermediate bytes.
    const bool in_sequence = byte >= 0x20 && byte <= 0x7E;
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
        case State::kAltEscape: {
            const bool alt = state_ == State::kAltEscape;
            if (byte == '[') {
                state_ = State::kCsiStart;
                return false;
            }
            if (byte == 'O') {
                state_ = State::kSs3;
                return false;
            }
            if (byte == kEscape && !alt) {
                state_ = State::kAltEscape;
                return false;
            }
            if (byte >= 0xC2 && byte <= 0xF4) {  // Alt and a character: its bytes follow
                state_ = State::kStart;
                const bool whole = Feed(byte);
                first_ = kEscape;
                return whole;
            }
            if (EndBeforeUnless(!IsBlank(byte) && byte != kEscape)) return true;
            break;
        }
        case State::kCsiStart:
            if (byte == '[') {
                state_ = State::kLinuxConsole;
                return false;
            }
            [[fallthrough]];
        case State::kCsiParameters:
            if (byte >= 0x30 && byte <= 0x3F) {
                state_ = State::kCsiParameters;
                return false;
            }
            [[fallthrough]];
        case State::kCsiIntermediate:
            if (byte >= 0x20 && byte <= 0x2F) {
                state_ = State::kCsiIntermediate;
                return false;
            }
            if (EndBeforeUnless(in_sequence)) return true;
            break;
        case State::kLinuxConsole:
        case State::kSs3:
            if (EndBeforeUnless(in_sequence)) return true;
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

bool IsPasteMarker(std::string_view key) {
    return key == "\x1b[200~" || key == "\x1b[201~";
}

namespace {

KeyEvent Kind(KeyKind kind) {
    return {kind, {}};
}

// A control sequence's bytes after its CSI: parameters, intermediates and the final byte.
KeyEvent ClassifyCsi(std::string_view body) {
    struct Named {
        std::string_view body;
        KeyKind kind;
    };
    static constexpr Named kNamed[] = {
        {"D", KeyKind::kLeft},       {"C", KeyKind::kRight},   {"H", KeyKind::kHome},
        {"F", KeyKind::kEnd},        {"1~", KeyKind::kHome},   {"7~", KeyKind::kHome},
        {"4~", KeyKind::kEnd},       {"8~", KeyKind::kEnd},    {"3~", KeyKind::kDelete},
        {"200~", KeyKind::kNotAKey},                            // the bracketed-paste markers
        {"201~", KeyKind::kNotAKey}, {"I", KeyKind::kNotAKey},  // focus in and out
        {"O", KeyKind::kNotAKey},
    };
    for (const Named& named : kNamed) {
        if (body == named.body) return Kind(named.kind);
    }
    // Mouse reports: X10's M and three bytes, and the forms with parameters (SGR's < ... M or m,
    // urxvt's ... M). No key sends a final M.
    if (!body.empty() && (body.front() == 'M' || body.back() == 'M' ||
                          (body.front() == '<' && body.back() == 'm'))) {
        return Kind(KeyKind::kNotAKey);
    }
    return Kind(KeyKind::kOtherKey);
}

KeyEvent ClassifySs3(std::string_view body) {
    if (body == "D") return Kind(KeyKind::kLeft);
    if (body == "C") return Kind(KeyKind::kRight);
    if (body == "H") return Kind(KeyKind::kHome);
    if (body == "F") return Kind(KeyKind::kEnd);
    return Kind(KeyKind::kOtherKey);
}

}  // namespace

KeyEvent ClassifyKey(std::string_view key) {
    if (key.empty()) return Kind(KeyKind::kNotAKey);
    const auto first = static_cast<unsigned char>(key.front());
    if (first == kEscape) {
        const std::string_view rest = key.substr(1);
        if (rest.empty()) return Kind(KeyKind::kOtherKey);  // Escape alone
        if (rest.front() == '[') return ClassifyCsi(rest.substr(1));
        if (rest.front() == 'O') return ClassifySs3(rest.substr(1));
        if (rest.front() == kEscape && rest.size() == 1) return Kind(KeyKind::kOtherKey);
        // Alt and a key: the key, the Escape dropped. Alt and a control is no text.
        KeyEvent alted = ClassifyKey(rest);
        if (rest.front() != kEscape && alted.kind == KeyKind::kControl) {
            return Kind(KeyKind::kOtherKey);
        }
        return alted;
    }
    if (key.size() == 1 && (first < 0x20 || first == 0x7F))
        return {KeyKind::kControl, {key.front()}};
    const Utf8Char c = DecodeUtf8At(key, 0);
    if (!c.stray && ((c.code >= 0x80 && c.code <= 0x9F) || c.length != key.size())) {
        return Kind(KeyKind::kOtherKey);  // a C1 control
    }
    return {KeyKind::kText, std::string(key)};
}

void LineFilter::Feed(int byte, std::string& out) {
    const auto last = key_.empty() ? 0 : static_cast<unsigned char>(key_.back());
    if (last >= 0x80 && byte < 0x80) {
        // A character cut short: its bytes stay as typed (an Alt key with it goes), and this
        // byte starts a key of its own.
        if (static_cast<unsigned char>(key_.front()) >= 0x80) out += key_;
        key_.clear();
        decoder_ = KeyDecoder();
    }
    key_ += static_cast<char>(byte);
    if (!decoder_.Feed(byte)) return;
    if (decoder_.EndedBefore()) {
        key_.pop_back();
        Ended(out);
        Feed(byte, out);
        return;
    }
    Ended(out);
}

void LineFilter::Finish(std::string& out) {
    if (!key_.empty()) Ended(out);
}

namespace {

// True when `byte`, a continuation byte that stands alone, would end a character begun by the
// lead byte of a character cut short at the end of `out`.
bool CompletesCharacter(const std::string& out, unsigned char byte) {
    for (std::size_t back = 1; back <= 3 && back <= out.size(); ++back) {
        const auto at = static_cast<unsigned char>(out[out.size() - back]);
        if (at < 0x80) return false;
        if (at >= 0xC0) {
            std::string tail = out.substr(out.size() - back);
            tail += static_cast<char>(byte);
            return Utf8SequenceLength(reinterpret_cast<const unsigned char*>(tail.data()),
                                      tail.size()) == tail.size();
        }
    }
    return false;
}

}  // namespace

void LineFilter::Ended(std::string& out) {
    const auto lead = static_cast<unsigned char>(key_.front());
    bool kept = false;
    if (lead >= 0x80 && lead <= 0xBF && key_.size() == 1) {
        // A stray byte stays stray: with a character cut short before it (or a key dropped
        // between) it would make a character never typed, a C1 control among them.
        kept = !CompletesCharacter(out, lead);
    } else if (lead >= 0x80) {
        // Text, but for the C1 controls U+0080 to U+009F.
        kept = !(lead == 0xC2 && key_.size() > 1 && static_cast<unsigned char>(key_[1]) <= 0x9F);
    } else if (key_.size() == 1) {
        kept = (lead >= 0x20 && lead != 0x7F) || IsBlank(lead);
    }
    if (kept) out += key_;
    key_.clear();
    decoder_ = KeyDecoder();
}

}  // namespace console
