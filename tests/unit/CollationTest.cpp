// Names ordered by the locale's collation: the keys made for them compare as strcoll compares
// the names, however much longer than the name a key is.
#include "console/Collation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

namespace {

// Sets an environment variable for as long as it lives, then puts the old value back.
class EnvironmentVariable {
  public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;
    ~EnvironmentVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

struct PairCase {
    std::string_view first;
    std::string_view second;
};

TEST(Collation, KeysCompareAsTheLocaleCollatesTheNames) {
    // en_US.UTF-8 made by localedef from the system's locale sources into a folder of its own.
    testsupport::TempDir folder("scoredex-collation");
    ASSERT_TRUE(folder.ok()) << folder.error();
    testsupport::RunOptions options;
    options.args = {"-i", "en_US", "-f", "UTF-8", (folder.path() / "en_US.UTF-8").string()};
    options.timeout = std::chrono::seconds(60);
    const testsupport::RunResult made = testsupport::RunProgram("/usr/bin/localedef", options);
    ASSERT_EQ(made.status, 0) << made.err;

    const PairCase cases[] = {
        {"Anna", "anna"},  // case alone, at the last levels of a key longer than the guess
        {"Annabelle-Marie Whitfield", "annabelle-marie whitfield"},
        {"\xC3\x89mile", "Emile"},  // an accent alone
        {"\xC5\x81ukasz", "Lukasz"},
        {"Lena", "\xC5\x81ukasz"},
        // A ligature whose key runs to some 20 times its bytes, then case or an accent alone.
        {"\xEF\xB7\xBA"
         "a",
         "\xEF\xB7\xBA"
         "A"},
        {"a\xEF\xB7\xBA", "A\xEF\xB7\xBA"},
        {"\xEF\xB7\xBA"
         "e",
         "\xEF\xB7\xBA"
         "\xC3\xA9"},
        {"\xEF\xB7\xBA\xEF\xB7\xBA", "\xEF\xB7\xBA"},
        {"Bob", "Bob"},
    };
    const EnvironmentVariable locales("LOCPATH", folder.path().string());
    const EnvironmentVariable all("LC_ALL", "en_US.UTF-8");
    const console::Collation collation = console::Collation::FromEnvironment();
    ASSERT_TRUE(collation.ByLocale());
    for (const PairCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.first)) + " and " +
                     testing::PrintToString(std::string(c.second)));
        const std::string first(c.first);
        const std::string second(c.second);
        const int order = std::strcoll(first.c_str(), second.c_str());
        const std::string first_key = collation.Key(first);
        const std::string second_key = collation.Key(second);
        EXPECT_EQ(first_key < second_key, order < 0);
        EXPECT_EQ(second_key<first_key, order> 0);
        EXPECT_EQ(first_key == second_key, order == 0);
    }
}

}  // namespace
