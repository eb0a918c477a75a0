#include "console/Collation.h"

#include <clocale>
#include <cstring>
#include <utility>

#include "console/Utf8.h"

namespace console {

namespace {

// C, POSIX and C.UTF-8 (C.utf8 and the like): the order of code points, and no more.
bool ByCodePoint(std::string_view name) {
    return name == "C" || name == "POSIX" || name.starts_with("C.") || name.starts_with("C@");
}

}  // namespace

// Through setlocale and strxfrm rather than newlocale and strxfrm_l: glibc's newlocale keeps the
// folders of LOCPATH it searched, a small leak each time it is asked.
Collation Collation::FromEnvironment() {
    const char* current = std::setlocale(LC_COLLATE, nullptr);
    std::string saved = current != nullptr ? current : "C";
    const char* found = std::setlocale(LC_COLLATE, "");
    // A locale that is not installed leaves the collation as it was, and the folded code points.
    if (found == nullptr) return {};
    if (ByCodePoint(found)) {
        (void)std::setlocale(LC_COLLATE, saved.c_str());
        return {};
    }
    return Collation(std::move(saved));
}

Collation::Collation(Collation&& other) noexcept : saved_(std::exchange(other.saved_, {})) {}

Collation& Collation::operator=(Collation&& other) noexcept {
    if (this != &other) {
        PutBack();
        saved_ = std::exchange(other.saved_, {});
    }
    return *this;
}

Collation::~Collation() {
    PutBack();
}

void Collation::PutBack() {
    if (saved_) (void)std::setlocale(LC_COLLATE, saved_->c_str());
    saved_.reset();
}

std::string Collation::Key(std::string_view utf8) const {
    if (!saved_) return SortKey(utf8);
    const std::string text(utf8);
    std::string key(text.size() * 4 + 16, '\0');
    for (;;) {
        const std::size_t length = std::strxfrm(key.data(), text.c_str(), key.size());
        if (length < key.size()) {
            key.resize(length);
            return key;
        }
        key.assign(length + 1, '\0');  // too small: strxfrm said how much it needs
    }
}

}  // namespace console
