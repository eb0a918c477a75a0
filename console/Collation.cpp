#include "console/Collation.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/Utf8.h"

namespace console {

namespace {

// The locale setlocale(LC_COLLATE, "") would take: the first of these that is set and not empty.
std::string_view CollateName() {
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

// C, POSIX and C.UTF-8 (C.utf8 and the like): the order of code points, and no more.
bool ByCodePoint(std::string_view name) {
    return name == "C" || name == "POSIX" || name.starts_with("C.") || name.starts_with("C@");
}

}  // namespace

Collation Collation::FromEnvironment() {
    const std::string name(CollateName());
    if (ByCodePoint(name)) return {};
    // A locale that is not installed leaves the folded code points.
    const locale_t locale = ::newlocale(LC_COLLATE_MASK, name.c_str(), nullptr);
    if (locale == nullptr) return {};
    return Collation(locale);
}

Collation::Collation(Collation&& other) noexcept : locale_(std::exchange(other.locale_, nullptr)) {}

Collation& Collation::operator=(Collation&& other) noexcept {
    if (this != &other) {
        if (locale_ != nullptr) ::freelocale(locale_);
        locale_ = std::exchange(other.locale_, nullptr);
    }
    return *this;
}

Collation::~Collation() {
    if (locale_ != nullptr) ::freelocale(locale_);
}

std::string Collation::Key(std::string_view utf8) const {
    if (locale_ == nullptr) return SortKey(utf8);
    const std::string text(utf8);
    std::string key(text.size() * 4 + 16, '\0');
    for (;;) {
        const std::size_t length = ::strxfrm_l(key.data(), text.c_str(), key.size(), locale_);
        if (length < key.size()) {
            key.resize(length);
            return key;
        }
        key.assign(length + 1, '\0');  // too small: strxfrm said how much it needs
    }
}

}  // namespace console
