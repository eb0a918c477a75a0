// Any bytes as a class's settings file.
//
// ParseSettings never crashes. What it takes can be kept (SettingsProblem finds nothing), and
// what FormatSettings writes of it reads back as the same settings. What it refuses says the
// line, within the file's lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "store/Settings.h"

namespace {

[[noreturn]] void Broken(const std::string& what, std::string_view input) {
    fuzz::Fail(what + "; input \"" +
               fuzz::Escaped({reinterpret_cast<const unsigned char*>(input.data()), input.size()}) +
               "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ClassSettings settings;
    if (const std::optional<std::string> problem = ParseSettings(input, settings)) {
        if (!problem->starts_with("line "))
            Broken("a refusal without its line: " + *problem, input);
        const auto lines = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n'));
        if (std::stoul(problem->substr(5)) > lines + 1) Broken("a line past the end", input);
        if (settings != ClassSettings{}) Broken("settings beside a refusal", input);
        return 0;
    }
    if (const std::string problem = SettingsProblem(settings); !problem.empty())
        Broken("taken, but cannot be kept: " + problem, input);
    ClassSettings again;
    const std::string written = FormatSettings(settings);
    if (const std::optional<std::string> problem = ParseSettings(written, again))
        Broken("what is written does not read: " + *problem, input);
    if (again != settings) Broken("written and read, the settings changed", input);
    return 0;
}
