// Runs a fuzz target on saved inputs without libFuzzer, as a regular test: every file named on
// the command line, and every file in a directory named there, in name order. A directory that
// does not exist holds nothing; finding no input at all fails, so a wrong path cannot pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The inputs `arg` names: itself when it is a file, the files in it when it is a directory.
std::vector<std::string> InputsOf(const std::string& arg) {
    std::error_code error;
    const fs::file_status status = fs::status(arg, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        fuzz::Fail("stat " + arg + ": " + error.message());
    }
    if (!fs::exists(status)) return {};
    if (!fs::is_directory(status)) return {arg};
    std::vector<std::string> files;
    for (fs::directory_iterator it(arg, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) files.push_back(it->path().string());
    }
    if (error) fuzz::Fail("list " + arg + ": " + error.message());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::vector<std::string> found = InputsOf(argv[i]);
        inputs.insert(inputs.end(), found.begin(), found.end());
    }
    if (inputs.empty()) {
        (void)std::fprintf(stderr, "replay: no inputs found\n");
        return 1;
    }
    for (const std::string& input : inputs) {
        const std::optional<fuzz::Bytes> bytes = fuzz::ReadFile(input);
        if (!bytes) fuzz::Fail(input + " went away");
        (void)std::fprintf(stderr, "replay: %s (%zu bytes)\n", input.c_str(), bytes->size());
        LLVMFuzzerTestOneInput(bytes->data(), bytes->size());
    }
    (void)std::printf("replay: %zu inputs, all passed\n", inputs.size());
    return 0;
}
