// Prints the main menu and the list screen as the real program draws them on an 80 x 25
// pseudo-terminal, as Markdown text blocks. With --check FILE it prints nothing and fails
// unless FILE holds each block exactly.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ProgramOnPty.h"
#include "tests/support/TestFiles.h"

namespace {

using testsupport::PtySession;

struct Picture {
    std::string title;
    std::string block;  // the screen's rows, blank rows at the top and bottom left out
};

// The screen's rows with trailing blanks cut, blank rows at the top and bottom dropped.
std::string ScreenBlock(const PtySession& s) {
    std::vector<std::string> rows;
    for (int row = 1; row <= s.rows(); ++row) {
        std::string text = s.Row(row);
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::size_t first = 0;
    while (first < rows.size() && rows[first].empty()) ++first;
    std::string block;
    for (std::size_t i = first; i < rows.size(); ++i) block += rows[i] + "\n";
    return block;
}

bool Capture(const std::filesystem::path& scratch, std::vector<Picture>* pictures,
             std::string* error) {
    const testsupport::TempDir home(scratch, "scoredex-screenshots");
    if (!home.ok()) {
        *error = home.error();
        return false;
    }
    const std::vector<testsupport::Record> records = {
        {"Ann", {90, 80, 70, 60, 50}},
        {"Ben", {72, 65, 88, 91, 79}},
        {"Chloe", {58, 94, 77, 83, 69}},
        {"Dmitri", {100, 85, 92, 78, 88}},
    };
    if (!testsupport::WriteFile(testsupport::DataFileIn(home.path()), testsupport::Encode(records),
                                error)) {
        return false;
    }
    const std::unique_ptr<PtySession> s =
        testsupport::LaunchIn(home.path(), SCOREDEX_BINARY, {}, error);
    if (s == nullptr) return false;
    if (!testsupport::MenuShown(*s)) {
        *error = "no main menu\n" + s->Dump();
        return false;
    }
    pictures->push_back({"The main menu", ScreenBlock(*s)});

    if (!s->Send("3\r") || !testsupport::WaitingForKey(*s) ||
        !s->WaitUntil([&] { return testsupport::RowWith(*s, "Press any key") != 0; })) {
        *error = "no list screen\n" + s->Dump();
        return false;
    }
    pictures->push_back({"The list with four records", ScreenBlock(*s)});

    if (!s->Send("x") || !testsupport::MenuShown(*s) || !s->Send("5\r") || s->WaitForExit() != 0) {
        *error = "the program did not end on 5\n" + s->Dump();
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const bool check = args.size() == 2 && args[0] == "--check";
    if (!args.empty() && !check) {
        (void)std::fprintf(stderr, "usage: %s [--check FILE]\n", argv[0]);
        return 2;
    }
    std::error_code cwd_error;
    const std::filesystem::path scratch = std::filesystem::temp_directory_path(cwd_error);
    if (cwd_error) {
        (void)std::fprintf(stderr, "screenshots: no temporary directory: %s\n",
                           cwd_error.message().c_str());
        return 1;
    }
    std::vector<Picture> pictures;
    std::string error;
    if (!Capture(scratch, &pictures, &error)) {
        (void)std::fprintf(stderr, "screenshots: %s\n", error.c_str());
        return 1;
    }

    if (!check) {
        for (const Picture& picture : pictures) {
            (void)std::printf("%s:\n\n```\n%s```\n\n", picture.title.c_str(),
                              picture.block.c_str());
        }
        return 0;
    }
    const std::string file(args[1]);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        (void)std::fprintf(stderr, "screenshots: cannot read %s\n", file.c_str());
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int missing = 0;
    for (const Picture& picture : pictures) {
        if (text.find("```\n" + picture.block + "```\n") != std::string::npos) continue;
        (void)std::fprintf(stderr,
                           "screenshots: %s lacks this picture (%s) as the program draws it:\n%s",
                           file.c_str(), picture.title.c_str(), picture.block.c_str());
        ++missing;
    }
    if (missing == 0) std::printf("screenshots: %s shows the screens as drawn\n", file.c_str());
    return missing == 0 ? 0 : 1;
}
