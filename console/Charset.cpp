#include "console/Charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <memory>

#include "console/SafeText.h"
#include "console/Utf8.h"

namespace console {

namespace {

// What one byte of 0x80 and up is in a set, as iconv reads it alone.
enum class ByteReading : std::uint8_t { kCharacter, kNone, kIncomplete };

struct IconvCloser {
    void operator()(void* descriptor) const { (void)::iconv_close(descriptor); }
};
using IconvPointer = std::unique_ptr<void, IconvCloser>;

ByteReading ReadByte(iconv_t descriptor, unsigned char byte, char32_t& code) {
    (void)::iconv(descriptor, nullptr, nullptr, nullptr, nullptr);  // the initial state
    char in = static_cast<char>(byte);
    std::array<wchar_t, 2> out{};  // room for two characters, to see a byte that makes two
    char* in_at = &in;
    auto* out_at = reinterpret_cast<char*>(out.data());
    std::size_t in_left = 1;
    std::size_t out_left = sizeof(out);
    if (::iconv(descriptor, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
        return errno == EINVAL ? ByteReading::kIncomplete : ByteReading::kNone;
    }
    if (sizeof(out) - out_left != sizeof(wchar_t)) return ByteReading::kNone;  // not one
    code = static_cast<char32_t>(out[0]);
    return ByteReading::kCharacter;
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
    // glibc's wchar_t is a code point, UCS-4.
    const iconv_t opened = ::iconv_open("WCHAR_T", name.c_str());
    // iconv_open says it has no converter for the set with (iconv_t)-1.
    if (opened == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
        return charset;
    }
    const IconvPointer descriptor(opened);
    bool any = false;
    for (std::size_t i = 0; i < charset.high_.size(); ++i) {
        char32_t code = 0;
        switch (ReadByte(descriptor.get(), static_cast<unsigned char>(0x80 + i), code)) {
            case ByteReading::kCharacter:
                charset.high_[i] = code;
                any = true;
                break;
            case ByteReading::kNone:
                charset.high_[i] = kNoCharacter;
                break;
            case ByteReading::kIncomplete:  // a byte that starts a longer character
                return Charset::Named("ANSI_X3.4-1968");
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
    const char32_t code = high_[0x9B - 0x80];
    return code == kNoCharacter || code == 0x9B;
}

bool Charset::AppendTyped(std::string& out, std::string_view typed) const {
    if (kind_ != Kind::kSingleByte) {
        out += typed;
        return true;
    }
    const std::size_t start = out.size();
    for (const char byte : typed) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            out += byte;
            continue;
        }
        const char32_t code = high_[value - 0x80U];
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {  // kNoCharacter too
            out.resize(start);
            return false;
        }
        AppendUtf8(out, code);
    }
    return true;
}

void Charset::Show(std::string& text, std::size_t from) const {
    if (kind_ == Kind::kUtf8) return;
    if (kind_ == Kind::kAsciiOnly) {
        FoldToAscii(text, from);
        return;
    }
    const auto beyond_ascii = [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; };
    if (std::none_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), beyond_ascii)) {
        return;
    }
    const std::string tail = text.substr(from);
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> composed(
        utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(tail.c_str())), &std::free);
    const std::string_view utf8 =
        composed ? std::string_view(reinterpret_cast<const char*>(composed.get())) : tail;
    text.resize(from);
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char c = DecodeUtf8At(utf8, i);
        i += c.length;
        if (!c.stray && c.code < 0x80) {
            text += static_cast<char>(c.code);
            continue;
        }
        // A C1 control (TerminalSafe leaves none) would find a control byte of the set.
        const bool findable = !c.stray && c.code >= 0xA0;
        const auto* found = findable ? std::find(high_.begin(), high_.end(), c.code) : high_.end();
        text += found == high_.end() ? '?' : static_cast<char>(0x80 + (found - high_.begin()));
    }
}

std::size_t Charset::Columns(std::string_view shown) const {
    return kind_ == Kind::kSingleByte ? shown.size() : DisplayWidth(shown);
}

const Charset& TerminalCharset() {
    static const Charset charset = Charset::FromEnvironment();
    return charset;
}

}  // namespace console
