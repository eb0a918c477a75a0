// Names in the order the locale's collation (LC_COLLATE) puts them, as sort(1) does: under
// en_US.UTF-8 or pl_PL.UTF-8 "Łukasz" comes between "Lena" and "Maria". The C and POSIX locales
// and C.UTF-8 order by code point alone, and a locale that is not installed has no collation:
// there names go by code point with case and accents folded (ann, Bob, edgar, Émile, zoe).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console {

class Collation {
  public:
    // The collation the environment names for LC_COLLATE, as setlocale(LC_COLLATE, "") reads it:
    // LC_ALL, else LC_COLLATE, else LANG. While the object lives it is the program's collation;
    // the one before is put back when it goes.
    static Collation FromEnvironment();

    Collation() = default;  // code points, case and accents folded
    Collation(Collation&& other) noexcept;
    Collation& operator=(Collation&& other) noexcept;
    Collation(const Collation&) = delete;
    Collation& operator=(const Collation&) = delete;
    ~Collation();

    // Whether names go by the locale's collation rather than by folded code points.
    bool ByLocale() const { return saved_.has_value(); }
    // What `utf8` is ordered by: two keys compare with < as their texts collate. Meant for text
    // that TerminalSafe has made safe, which holds no zero byte.
    std::string Key(std::string_view utf8) const;

  private:
    explicit Collation(std::string saved) : saved_(std::move(saved)) {}
    void PutBack();
    // The program's collation before this one, to put back; nullopt: folded code points.
    std::optional<std::string> saved_;
};

}  // namespace console
