#include "console/Decode.h"

#include <algorithm>

#include "console/Utf8.h"

namespace console {

namespace {

constexpr int kEscape = 0x1B;
constexpr int kBell = 0x07;
constexpr int kCsiByte = 0x9B;        // the 8-bit CSI
constexpr int kMouseReportBytes = 3;  // an X10 mouse report's button, column and row

// ESC and one of these starts a control string: OSC, DCS, SOS, PM, APC.
bool IsControlStringIntroducer(int byte) {
    return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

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

KeyDecoder::KeyDecoder(const Charset& charset)
    : typed_utf8_(charset.typed_utf8()), csi_byte_(charset.csi_byte()) {}

bool KeyDecoder::EndBeforeUnless(bool fits) {
    if (fits) return false;
    ended_before_ = true;
    state_ = State::kDone;
    return true;
}

bool KeyDecoder::Feed(int byte) {
    if (FeedState(byte)) return true;
    // A sequence that runs on ends at the bound; what follows is read as keys again.
    if (++length_ < kMaxLength) return false;
    state_ = State::kDone;
    return true;
}

bool KeyDecoder::FeedState(int byte) {
    // Bytes that may stand in a sequence: the final, parameter and intermediate bytes.
    const bool in_sequence = byte >= 0x20 && byte <= 0x7E;
    switch (state_) {
        case State::kStart:
            first_ = byte;
            if (byte == kEscape) {
                state_ = State::kEscape;
                return false;
            }
            if (byte == kCsiByte && csi_byte_) {
                first_ = kEscape;
                state_ = State::kCsiStart;
                return false;
            }
            if (!typed_utf8_) break;  // each byte is a character
            if (const std::size_t length = Utf8LeadLength(static_cast<unsigned char>(byte));
                length > 1) {
                lead_ = byte;
                continuation_ = static_cast<int>(length) - 1;
                state_ = State::kUtf8;
                return false;
            }
            break;
        case State::kEscape:
        case State::kAltEscape: {
            const bool alt = state_ == State::kAltEscape;
            if (byte == '[' || (byte == kCsiByte && csi_byte_)) {
                state_ = State::kCsiStart;
                return false;
            }
            if (byte == 'O') {
                state_ = State::kSs3;
                return false;
            }
            if (IsControlStringIntroducer(byte)) {
                state_ = State::kString;
                return false;
            }
            if (byte == kEscape && !alt) {
                state_ = State::kAltEscape;
                return false;
            }
            if (typed_utf8_ && byte >= 0xC2 && byte <= 0xF4) {
                // Alt and a character: its bytes follow.
                state_ = State::kStart;
                const bool whole = FeedState(byte);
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
            if (byte == 'M') {
                continuation_ = kMouseReportBytes;
                state_ = State::kMouse;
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
        case State::kMouse:  // each byte is 32 and a value: never a control
            if (EndBeforeUnless(byte >= 0x20)) return true;
            if (--continuation_ > 0) return false;
            break;
        case State::kLinuxConsole:
        case State::kSs3:
            if (EndBeforeUnless(in_sequence)) return true;
            break;
        case State::kString:
            if (byte == kEscape) {
                state_ = State::kStringEscape;
                return false;
            }
            if (byte == kBell) break;
            if (EndBeforeUnless(byte >= 0x20 && byte != 0x7F)) return true;
            return false;
        case State::kStringEscape:
            if (EndBeforeUnless(byte == '\\')) return true;
            break;
        case State::kUtf8:
            if (lead_ == 0xC2 && byte == kCsiByte && csi_byte_) {  // U+009B, the 8-bit CSI
                first_ = kEscape;
                state_ = State::kCsiStart;
                return false;
            }
            // A byte that does not continue the character starts the next key.
            if (EndBeforeUnless(IsUtf8Continuation(static_cast<unsigned char>(byte)))) return true;
            if (--continuation_ > 0) return false;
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

// True when `utf8` holds one of the C1 controls U+0080 to U+009F.
bool HasC1Control(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char c = DecodeUtf8At(utf8, i);
        if (!c.stray && c.code >= 0x80 && c.code <= 0x9F) return true;
        i += c.length;
    }
    return false;
}

// A control sequence's bytes after its CSI: parameters, intermediates and the final byte.
KeyEvent ClassifyCsi(std::string_view body) {
    struct Named {
        std::string_view body;
        KeyKind kind;
    };
    static constexpr Named kNamed[] = {
        // The editing keys, as xterm, rxvt and the Linux console send them.
        {"D", KeyKind::kLeft},
        {"C", KeyKind::kRight},
        {"H", KeyKind::kHome},
        {"F", KeyKind::kEnd},
        {"1~", KeyKind::kHome},
        {"7~", KeyKind::kHome},
        {"4~", KeyKind::kEnd},
        {"8~", KeyKind::kEnd},
        {"3~", KeyKind::kDelete},
        // The bracketed-paste markers; focus in and out.
        {"200~", KeyKind::kNotAKey},
        {"201~", KeyKind::kNotAKey},
        {"I", KeyKind::kNotAKey},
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

// A control string's bytes after its ESC. One that holds a control byte (its BEL or ST among
// them) was sent by the terminal; one without was typed, Alt and a character then more, and is
// text when its bytes are characters.
KeyEvent ClassifyControlString(std::string_view body, const Charset& charset) {
    const auto control = [](char byte) {
        const auto value = static_cast<unsigned char>(byte);
        return value < 0x20 || value == 0x7F;
    };
    KeyEvent typed{KeyKind::kText, {}};
    if (std::any_of(body.begin(), body.end(), control) || !charset.AppendTyped(typed.text, body) ||
        HasC1Control(typed.text)) {
        return Kind(KeyKind::kNotAKey);
    }
    return typed;
}

}  // namespace

KeyEvent ClassifyKey(std::string_view key) {
    return ClassifyKey(key, TerminalCharset());
}

KeyEvent ClassifyKey(std::string_view key, const Charset& charset) {
    if (key.empty()) return Kind(KeyKind::kNotAKey);
    const auto first = static_cast<unsigned char>(key.front());
    if (first == kCsiByte && charset.csi_byte()) return ClassifyCsi(key.substr(1));
    if (charset.typed_utf8() && charset.csi_byte() && key.substr(0, 2) == "\xC2\x9B") {
        return ClassifyCsi(key.substr(2));
    }
    if (first == kEscape) {
        const std::string_view rest = key.substr(1);
        if (rest.empty()) return Kind(KeyKind::kOtherKey);  // Escape alone
        const auto second = static_cast<unsigned char>(rest.front());
        if (second == '[') return ClassifyCsi(rest.substr(1));
        if (second == 'O') return ClassifySs3(rest.substr(1));
        if (IsControlStringIntroducer(second)) return ClassifyControlString(rest, charset);
        // Alt and a key: the key, the Escape dropped (Alt and Escape is Escape). Alt and a
        // control, or with bytes that make no character, is no text.
        KeyEvent alted = ClassifyKey(rest, charset);
        if (alted.kind == KeyKind::kControl ||
            (alted.kind == KeyKind::kText && !IsValidUtf8(alted.text))) {
            return Kind(KeyKind::kOtherKey);
        }
        return alted;
    }
    if (key.size() == 1 && (first < 0x20 || first == 0x7F)) {
        return {KeyKind::kControl, std::string(key)};
    }
    KeyEvent typed{KeyKind::kText, {}};
    if (!charset.AppendTyped(typed.text, key) || HasC1Control(typed.text)) {
        return Kind(KeyKind::kOtherKey);  // no character of the set, or a C1 control
    }
    return typed;
}

void LineFilter::Feed(int byte, std::string& out) {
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
    const KeyEvent event = ClassifyKey(key_, charset_);
    if (event.kind == KeyKind::kText) {
        // A stray byte stays stray: with a character cut short before it (or a key dropped
        // between) it would make a character never typed, a C1 control among them.
        const auto lead = static_cast<unsigned char>(event.text.front());
        if (!(event.text.size() == 1 && IsUtf8Continuation(lead) &&
              CompletesCharacter(out, lead))) {
            out += event.text;
        }
    } else if (event.kind == KeyKind::kControl && IsBlank(event.text.front())) {
        out += event.text;
    }
    key_.clear();
    decoder_ = KeyDecoder(charset_);
}

}  // namespace console
