#include "console/Charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <memory>

#include "console/Utf8.h"

namespace console {

namespace {

// What one byte of 0x80 and up is in a set, as iconv reads it alone.
enum class ByteReading : std::uint8_t { kCharacter, kNone, kIncomplete };

constexpr std::size_t kMostBytesOfACharacter = 4;  // GB18030's longest; EUC-JP's is 3

void CloseIconv(void* descriptor) {
    (void)::iconv_close(descriptor);
}

// A conversion `from` one set `to` another, or nullptr when iconv has none.
std::shared_ptr<void> OpenIconv(const char* to, const char* from) {
    const iconv_t opened = ::iconv_open(to, from);
    // iconv_open says it has no converter for the set with (iconv_t)-1.
    if (opened == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
        return nullptr;
    }
    return {opened, CloseIconv};
}

// Converts `in` whole through `descriptor` from its initial state, appending to `out`. Returns
// 0 when every byte was converted, else iconv's errno: EINVAL for bytes that end inside a
// character, EILSEQ for bytes that make none (or a character the target lacks).
int Convert(void* descriptor, std::string_view in, std::string& out) {
    (void)::iconv(descriptor, nullptr, nullptr, nullptr, nullptr);  // the initial state
    std::string input(in);
    std::array<char, 64> buffer{};
    char* in_at = input.data();
    std::size_t in_left = input.size();
    const std::size_t start = out.size();
    while (in_left > 0) {
        char* out_at = buffer.data();
        std::size_t out_left = buffer.size();
        const std::size_t n = ::iconv(descriptor, &in_at, &in_left, &out_at, &out_left);
        out.append(buffer.data(), buffer.size() - out_left);
        if (n != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        const int error = errno;
        out.resize(start);
        return error;
    }
    char* out_at = buffer.data();
    std::size_t out_left = buffer.size();
    (void)::iconv(descriptor, nullptr, nullptr, &out_at, &out_left);  // a shift back, if any
    out.append(buffer.data(), buffer.size() - out_left);
    return 0;
}

ByteReading ReadByte(void* descriptor, unsigned char byte, char32_t& code) {
    std::string utf8;
    switch (Convert(descriptor, std::string_view(reinterpret_cast<const char*>(&byte), 1), utf8)) {
        case 0:
            break;
        case EINVAL:
            return ByteReading::kIncomplete;
        default:
            return ByteReading::kNone;
    }
    const Utf8Char c = DecodeUtf8At(utf8, 0);
    if (c.stray || c.length != utf8.size()) return ByteReading::kNone;  // not one character
    code = c.code;
    return ByteReading::kCharacter;
}

// Every character beyond ASCII of `text` from `from` on as "?", for a terminal whose set is
// unknown: there the bytes of UTF-8 could be taken for controls (0x9B is CSI on an 8-bit
// terminal). `text` from `from` on is well-formed UTF-8, as TerminalSafe makes it.
void FoldToAscii(std::string& text, std::size_t from) {
    std::size_t to = from;
    for (std::size_t i = from; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            text[to++] = static_cast<char>(byte);
        } else if (byte >= 0xC0) {
            text[to++] = '?';  // a character's first byte; its continuation bytes go
        }
    }
    text.resize(to);
}

// `text` composed (NFC), so that a letter and its accent find a set's one character.
std::string Composed(const std::string& text) {
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> composed(
        utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(text.c_str())), &std::free);
    return composed ? std::string(reinterpret_cast<const char*>(composed.get())) : text;
}

}  // namespace

Charset Charset::Utf8() {
    return Charset();
}

Charset Charset::Utf8File() {
    Charset charset;
    charset.eight_bit_csi_ = false;
    return charset;
}

Charset Charset::Named(std::string_view codeset) {
    Charset charset;
    if (codeset == "UTF-8") return charset;
    charset.kind_ = Kind::kAsciiOnly;
    const std::string name(codeset);
    std::shared_ptr<void> to_utf8 = OpenIconv("UTF-8", name.c_str());
    if (to_utf8 == nullptr) return charset;
    bool any = false;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char32_t code = 0;
        switch (ReadByte(to_utf8.get(), static_cast<unsigned char>(byte), code)) {
            case ByteReading::kCharacter:
                charset.code_page_.SetCharacter(static_cast<unsigned char>(byte), code);
                any = true;
                break;
            case ByteReading::kNone:
                break;
            case ByteReading::kIncomplete: {  // a byte that starts a longer character
                std::shared_ptr<void> from_utf8 = OpenIconv(name.c_str(), "UTF-8");
                if (from_utf8 == nullptr) return charset;
                charset.kind_ = Kind::kMultiByte;
                charset.eight_bit_csi_ = false;
                charset.to_utf8_ = std::move(to_utf8);
                charset.from_utf8_ = std::move(from_utf8);
                return charset;
            }
        }
    }
    if (any) charset.kind_ = Kind::kSingleByte;  // else ASCII, whose bytes stop at 0x7F
    return charset;
}

Charset Charset::FromEnvironment() {
    // setlocale, then the program's own locale put back, so that asking changes nothing of it.
    // (newlocale would do without, but glibc's leaks the folders LOCPATH names.)
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        return Named("ANSI_X3.4-1968");  // an unknown locale: setlocale keeps "C"
    }
    Charset charset = Named(::nl_langinfo(CODESET));
    (void)std::setlocale(LC_CTYPE, saved.c_str());
    return charset;
}

bool Charset::csi_byte() const {
    if (kind_ != Kind::kSingleByte) return eight_bit_csi_;
    const char32_t code = code_page_.Character(0x9B);
    return code == CodePage::kNoCharacter || code == 0x9B;
}

Charset::Typed Charset::ReadTyped(std::string& out, std::string_view typed) const {
    if (kind_ != Kind::kMultiByte)
        return AppendTyped(out, typed) ? Typed::kCharacter : Typed::kNone;
    std::string utf8;
    switch (Convert(to_utf8_.get(), typed, utf8)) {
        case 0:
            break;
        case EINVAL:
            return typed.size() < kMostBytesOfACharacter ? Typed::kIncomplete : Typed::kNone;
        default:
            return Typed::kNone;
    }
    if (!IsValidUtf8(utf8)) return Typed::kNone;
    out += utf8;
    return Typed::kCharacter;
}

bool Charset::AppendTyped(std::string& out, std::string_view typed) const {
    switch (kind_) {
        case Kind::kSingleByte:
            return code_page_.AppendUtf8(out, typed);
        case Kind::kMultiByte: {
            std::string utf8;
            if (Convert(to_utf8_.get(), typed, utf8) != 0 || !IsValidUtf8(utf8)) return false;
            out += utf8;
            return true;
        }
        case Kind::kUtf8:
        case Kind::kAsciiOnly:
            break;
    }
    out += typed;
    return true;
}

void Charset::Show(std::string& text, std::size_t from) const {
    const auto beyond_ascii = [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; };
    if (kind_ == Kind::kUtf8 ||
        std::none_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), beyond_ascii)) {
        return;
    }
    switch (kind_) {
        case Kind::kAsciiOnly:
            FoldToAscii(text, from);
            return;
        case Kind::kSingleByte: {
            std::string composed = Composed(text.substr(from));
            code_page_.Show(composed, 0);
            text.replace(from, std::string::npos, composed);
            return;
        }
        case Kind::kMultiByte: {
            const std::string utf8 = Composed(text.substr(from));
            text.resize(from);
            for (std::size_t i = 0; i < utf8.size();) {
                const Utf8Char c = DecodeUtf8At(utf8, i);
                // A C1 control (TerminalSafe leaves none) would be a control of the set.
                if (c.stray || (c.code >= 0x80 && c.code < 0xA0) ||
                    Convert(from_utf8_.get(), std::string_view(utf8).substr(i, c.length), text) !=
                        0) {
                    text += '?';
                }
                i += c.length;
            }
            return;
        }
        case Kind::kUtf8:
            return;
    }
}

std::size_t Charset::Columns(std::string_view shown) const {
    switch (kind_) {
        case Kind::kSingleByte:
            return shown.size();
        case Kind::kMultiByte: {
            std::string utf8;
            if (Convert(to_utf8_.get(), shown, utf8) != 0) return shown.size();
            return DisplayWidth(utf8);
        }
        case Kind::kUtf8:
        case Kind::kAsciiOnly:
            break;
    }
    return DisplayWidth(shown);
}

const Charset& TerminalCharset() {
    static const Charset charset = Charset::FromEnvironment();
    return charset;
}

}  // namespace console
