/*
 * One loop decodes the input character by character and appends either its own bytes or a
 * replacement; the other two functions build on it.
 */
#include "console/SafeText.h"

#include <unistd.h>

#include "console/Charset.h"
#include "console/CodePages.h"
#include "console/Utf8.h"
#include "sys/System.h"

namespace console {

std::string TerminalSafe(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    AppendTerminalSafe(out, bytes);
    return out;
}

void AppendTerminalSafe(std::string& out, std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Char c = DecodeUtf8At(bytes, i);
        if (c.stray) {
            // A stray byte 0x82 becomes é, two bytes in UTF-8, so `out` can outgrow the reserve.
            AppendUtf8(out, CodePage437Character(static_cast<unsigned char>(c.code)));
        } else if (IsControlOrFormat(c.code)) {
            out += '?';
        } else {
            out.append(bytes.substr(i, c.length));
        }
        i += c.length;
    }
}

std::string StandardErrorSafe(std::string_view message) {
    std::string safe = TerminalSafe(message);
    // Redirected to a file or pipe, the message stays in UTF-8.
    if (sys::Calls().isatty(STDERR_FILENO) != 0) TerminalCharset().Show(safe, 0);
    return safe;
}

}  // namespace console
