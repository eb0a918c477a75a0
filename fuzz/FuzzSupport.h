// What the fuzz targets share: a loud stop when a property breaks, whole-file reads and writes,
// and a UTF-8 decoder of their own. Their private temporary directories are the tests' TempDir.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/UniqueFd.h"
#include "tests/support/TestFiles.h"

namespace fuzz {

using Bytes = std::vector<unsigned char>;

// Says what broke and aborts: libFuzzer keeps the input as a crash, the replay driver fails.
[[noreturn]] inline void Fail(std::string_view what) {
    (void)std::fprintf(stderr, "fuzz: %.*s\n", static_cast<int>(what.size()), what.data());
    (void)std::fflush(stderr);
    std::abort();
}

// The system's reason for the last failed call.
inline std::string Reason() {
    return std::strerror(errno);
}

// Bytes written as C would write them in a string literal, cut after `limit` bytes.
inline std::string Escaped(std::span<const unsigned char> bytes, std::size_t limit = 400) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const unsigned char byte = bytes[i];
        if (byte == '\n') {
            text += "\\n";
        } else if (byte == '\\' || byte == '"') {
            text += '\\';
            text += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            std::array<char, 5> hex{};
            (void)std::snprintf(hex.data(), hex.size(), "\\x%02x", byte);
            text += hex.data();
        }
    }
    if (bytes.size() > limit) text += "...";
    return text;
}

// Makes `path` with mode 0600, holding `bytes`.
inline void WriteFile(const std::string& path, std::span<const unsigned char> bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) Fail("open " + path + ": " + Reason());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("write " + path + ": " + Reason());
        done += static_cast<std::size_t>(n);
    }
    if (!fd.Close()) Fail("close " + path + ": " + Reason());
}

// The whole file at `path`, or nullopt when there is none.
inline std::optional<Bytes> ReadFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 && errno == ENOENT) return std::nullopt;
    if (fd.get() < 0) Fail("open " + path + ": " + Reason());
    Bytes bytes;
    std::array<unsigned char, 65536> chunk{};
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("read " + path + ": " + Reason());
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    return bytes;
}

inline void MakeDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0) Fail("mkdir " + path + ": " + Reason());
}

// Removes `path` and everything below it; a path that is not there is fine.
inline void RemoveTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) Fail("remove " + path + ": " + error.message());
}

struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 0;  // 0 when no well-formed character starts the text
};

// The well-formed UTF-8 character that starts `text`, worked out by decoding it: no overlong
// form, no surrogate, nothing past U+10FFFF. The targets check the product's UTF-8 handling
// against this, so it shares no code with it.
inline Utf8Char DecodeUtf8(std::string_view text) {
    if (text.empty()) return {};
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80U) return {lead, 1};
    std::size_t length = 0;
    uint32_t payload = 0;   // the lead byte's bits that belong to the code point
    uint32_t smallest = 0;  // the smallest code point that needs `length` bytes
    if ((lead & 0xE0U) == 0xC0U) {
        length = 2;
        payload = 0x1FU;
        smallest = 0x80;
    } else if ((lead & 0xF0U) == 0xE0U) {
        length = 3;
        payload = 0x0FU;
        smallest = 0x800;
    } else if ((lead & 0xF8U) == 0xF0U) {
        length = 4;
        payload = 0x07U;
        smallest = 0x10000;
    } else {
        return {};
    }
    if (text.size() < length) return {};
    uint32_t code = lead & payload;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0U) != 0x80U) return {};
        code = (code << 6U) | (next & 0x3FU);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (code < smallest || surrogate || code > 0x10FFFF) return {};
    return {code, length};
}

// The path of `dir`, a directory of this process's own; one that could not be made stops the run.
inline std::string PathOf(const testsupport::TempDir& dir) {
    if (!dir.ok()) Fail(dir.error());
    return dir.path().string();
}

}  // namespace fuzz
