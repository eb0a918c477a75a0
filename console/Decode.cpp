#include "console/Decode.h"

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

// The value of `byte` as a digit of `base`, or nullopt.
std::optional<uint32_t> DigitValue(int byte, uint32_t base) {
    std::optional<uint32_t> digit;
    if (byte >= '0' && byte <= '9') {
        digit = byte - '0';
    } else if (byte >= 'a' && byte <= 'f') {
        digit = byte - 'a' + 10;
    } else if (byte >= 'A' && byte <= 'F') {
        digit = byte - 'A' + 10;
    }
    if (digit && *digit < base) return digit;
    return std::nullopt;
}

}  // namespace

bool IsBlank(int byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

bool IntegerScanner::Accept(int byte) {
    const auto add_digit = [this](uint32_t digit) {
        value_ = value_ * base_ + digit;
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
            if (const std::optional<uint32_t> digit = DigitValue(byte, base_)) {
                add_digit(*digit);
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
            if (const std::optional<uint32_t> digit = DigitValue(byte, 8)) {
                base_ = 8;
                add_digit(*digit);
                state_ = State::kDigits;
                return true;
            }
            break;
        case State::kHexPrefix:
            if (const std::optional<uint32_t> digit = DigitValue(byte, 16)) {
                base_ = 16;
                add_digit(*digit);
                state_ = State::kDigits;
                return true;
            }
            break;
        case State::kDigits:
            if (const std::optional<uint32_t> digit = DigitValue(byte, base_)) {
                add_digit(*digit);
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

// SS3 and its final byte: the editing keys, and the keypad's keys in application mode.
KeyEvent ClassifySs3(char final) {
    switch (final) {
        case 'D':
            return Kind(KeyKind::kLeft);
        case 'C':
            return Kind(KeyKind::kRight);
        case 'H':
            return Kind(KeyKind::kHome);
        case 'F':
            return Kind(KeyKind::kEnd);
        case 'M':
            return {KeyKind::kControl, "\r"};  // the keypad's Enter
        default:
            break;
    }
    // The keypad's digits are SS3 p to y; its + - * / . , are SS3 k m j o n l.
    if (final >= 'p' && final <= 'y') {
        return {KeyKind::kText, std::string(1, static_cast<char>('0' + (final - 'p')))};
    }
    static constexpr std::string_view kFinals = "kmjonl";
    static constexpr std::string_view kSigns = "+-*/.,";
    if (const std::size_t at = kFinals.find(final); at != std::string_view::npos) {
        return {KeyKind::kText, std::string(1, kSigns[at])};
    }
    return Kind(KeyKind::kOtherKey);
}

// A control string's bytes after its ESC. The only controls it holds are its BEL or the ESC of
// its ST (any other ends it before): one with them was sent by the terminal; one without, cut
// short of them, was typed, Alt and a character then more, and is text when its bytes are
// characters.
KeyEvent ClassifyControlString(std::string_view body, const Charset& charset) {
    KeyEvent typed{KeyKind::kText, {}};
    if (body.find_first_of("\a\x1b") != std::string_view::npos ||
        !charset.AppendTyped(typed.text, body) || HasC1Control(typed.text)) {
        return Kind(KeyKind::kNotAKey);
    }
    return typed;
}

}  // namespace

KeyDecoder::KeyDecoder(const Charset& charset) : charset_(charset) {}

void KeyDecoder::Reset() {
    state_ = State::kStart;
    first_ = -1;
    lead_ = -1;
    continuation_ = 0;
    alt_ = false;
    body_ = 0;
    character_ = 0;
    length_ = 0;
    bytes_.clear();
}

bool KeyDecoder::EndBeforeUnless(bool fits) {
    if (fits) return false;
    ended_before_ = true;
    state_ = State::kDone;
    return true;
}

bool KeyDecoder::Feed(int byte) {
    if (state_ == State::kDone) Reset();
    ended_before_ = false;
    if (bytes_.empty()) first_ = byte;
    // The bytes of a control string past the bound are passed over, not kept.
    const bool kept = bytes_.size() < kMaxLength;
    if (kept) bytes_ += static_cast<char>(byte);
    ++length_;
    if (Step(byte)) {
        if (ended_before_ && kept) bytes_.pop_back();
        Finish(ended_before_ ? End::kBefore : End::kWhole);
        return true;
    }
    if (length_ < kMaxLength || state_ == State::kString || state_ == State::kStringEscape) {
        return false;
    }
    // A sequence that runs on ends at the bound; what follows is read as keys again.
    ended_in_ = state_;
    Finish(End::kBound);
    return true;
}

bool KeyDecoder::WaitEnded() {
    if (!Waiting()) return false;
    ended_before_ = false;
    ended_in_ = state_;
    Finish(End::kWaited);
    return true;
}

bool KeyDecoder::Step(int byte) {
    ended_in_ = state_;
    // Bytes that may stand in a sequence: the final, parameter and intermediate bytes.
    const bool in_sequence = byte >= 0x20 && byte <= 0x7E;
    const std::size_t after = bytes_.size();  // where what follows this byte begins
    switch (state_) {
        case State::kStart:
            character_ = after - 1;
            if (byte == kEscape) {
                body_ = after;
                state_ = State::kEscape;
                return false;
            }
            if (byte == kCsiByte && charset_.csi_byte()) {
                first_ = kEscape;
                body_ = after;
                state_ = State::kCsiStart;
                return false;
            }
            if (charset_.multi_byte() && byte >= 0x80) {
                state_ = State::kMultiByte;
                return Step(byte);
            }
            if (!charset_.typed_utf8()) break;  // each byte is a character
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
            if (byte == '[' || (byte == kCsiByte && charset_.csi_byte())) {
                body_ = after;
                state_ = State::kCsiStart;
                return false;
            }
            if (byte == 'O') {
                body_ = after;
                state_ = State::kSs3;
                return false;
            }
            if (IsControlStringIntroducer(byte)) {
                body_ = after - 1;  // the introducer on
                state_ = State::kString;
                return false;
            }
            if (byte == kEscape && !alt) {
                body_ = after;
                state_ = State::kAltEscape;
                return false;
            }
            if ((charset_.typed_utf8() && Utf8LeadLength(static_cast<unsigned char>(byte)) > 1) ||
                (charset_.multi_byte() && byte >= 0x80)) {
                // Alt and a character: its bytes follow.
                alt_ = true;
                state_ = State::kStart;
                return Step(byte);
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
            if (lead_ == 0xC2 && byte == kCsiByte && charset_.csi_byte()) {  // U+009B, the CSI
                first_ = kEscape;
                body_ = after;
                state_ = State::kCsiStart;
                return false;
            }
            // A byte that does not continue the character starts the next key.
            if (EndBeforeUnless(IsUtf8Continuation(static_cast<unsigned char>(byte)))) return true;
            if (--continuation_ > 0) return false;
            break;
        case State::kMultiByte: {
            // The set's conversion tells whether the bytes so far make a character.
            std::string ignored;
            const std::string_view typed = std::string_view(bytes_).substr(character_);
            const Charset::Typed read = charset_.ReadTyped(ignored, typed);
            if (read == Charset::Typed::kIncomplete) return false;
            // A byte that makes no character with those before it starts the next key: the
            // character was cut short.
            if (read == Charset::Typed::kNone && typed.size() > 1) return EndBeforeUnless(false);
            break;
        }
        case State::kDone:
            break;
    }
    state_ = State::kDone;
    return true;
}

void KeyDecoder::Finish(End end) {
    state_ = State::kDone;
    const std::string_view bytes = bytes_;
    const bool whole = end == End::kWhole;
    switch (ended_in_) {
        case State::kStart:
        case State::kUtf8:
        case State::kMultiByte: {
            const std::string_view typed = bytes.substr(character_);
            if (!alt_ && typed.size() == 1 &&
                (static_cast<unsigned char>(typed[0]) < 0x20 || typed[0] == 0x7F)) {
                event_ = {KeyKind::kControl, std::string(typed)};
                return;
            }
            // Alt and a control, or with bytes that make no character, is no text.
            event_ = {KeyKind::kText, {}};
            if (typed.empty() || !charset_.AppendTyped(event_.text, typed) ||
                HasC1Control(event_.text) || (alt_ && !IsValidUtf8(event_.text))) {
                event_ = Kind(KeyKind::kOtherKey);  // no character of the set, or a C1 control
            }
            return;
        }
        case State::kEscape:
        case State::kAltEscape: {
            if (!whole) {
                event_ = Kind(KeyKind::kOtherKey);  // Escape alone (Alt and Escape is Escape)
                return;
            }
            // Alt and a one-byte key: the key, unless it is a control.
            const std::string_view typed = bytes.substr(body_);
            const auto value = static_cast<unsigned char>(typed.front());
            event_ = {KeyKind::kText, {}};
            if (value < 0x20 || value == 0x7F || !charset_.AppendTyped(event_.text, typed) ||
                HasC1Control(event_.text) || !IsValidUtf8(event_.text)) {
                event_ = Kind(KeyKind::kOtherKey);
            }
            return;
        }
        case State::kCsiStart:
        case State::kCsiParameters:
        case State::kCsiIntermediate:
        case State::kMouse:
        case State::kLinuxConsole:
            event_ = ClassifyCsi(bytes.substr(body_));
            return;
        case State::kSs3:
            // ESC O that nothing followed, or a byte that cannot end it, was Alt and O.
            event_ = whole ? ClassifySs3(bytes.back()) : KeyEvent{KeyKind::kText, "O"};
            return;
        case State::kString:
        case State::kStringEscape:
            // Too long for anything typed: sent by the terminal.
            if (length_ > kMaxLength) {
                event_ = Kind(KeyKind::kNotAKey);
                return;
            }
            event_ = ClassifyControlString(bytes.substr(body_), charset_);
            return;
        case State::kDone:
            break;
    }
    event_ = Kind(KeyKind::kNotAKey);
}

bool IsPasteMarker(std::string_view key) {
    return key == "\x1b[200~" || key == "\x1b[201~";
}

KeyEvent ClassifyKey(std::string_view key) {
    return ClassifyKey(key, TerminalCharset());
}

KeyEvent ClassifyKey(std::string_view key, const Charset& charset) {
    KeyDecoder decoder(charset);
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (!decoder.Feed(static_cast<unsigned char>(key[i]))) continue;
        // Bytes that make more than one key are no one key.
        if (decoder.EndedBefore() || i + 1 < key.size()) return Kind(KeyKind::kNotAKey);
        return decoder.Event();
    }
    return decoder.WaitEnded() ? decoder.Event() : Kind(KeyKind::kNotAKey);
}

void LineFilter::Feed(int byte, std::string& out) {
    if (!decoder_.Feed(byte)) return;
    Ended(out);
    if (decoder_.EndedBefore()) Feed(byte, out);
}

void LineFilter::Finish(std::string& out) {
    if (decoder_.WaitEnded()) Ended(out);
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
    const KeyEvent& event = decoder_.Event();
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
}

}  // namespace console
