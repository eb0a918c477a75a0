// Prints the main menu and the list screen as the real program draws them on an 80 x 25
// pseudo-terminal, and a report as the program writes it, as Markdown text blocks. With
// --check FILE it prints nothing and fails unless FILE holds each block exactly.
// --web-page PAGE writes the web report of the same class to PAGE, for the README's picture of
// it (tools/web-picture.sh draws it); with --check, PAGE must hold that report exactly, so a
// picture of an older page fails the check.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ProgramOnPty.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

namespace {

using testsupport::PtySession;

struct Picture {
    std::string title;
    std::string block;          // the screen's rows, blank rows at the top and bottom left out
    std::string fence = "```";  // the block's opening line
};

// A report's day, so that the pictures stay the same from day to day: 2026-12-22.
constexpr const char* kReportEpoch = "1797897600";
const std::vector<std::string> kReportOptions = {
    "--title=Class 7b, autumn term", "--subjects=Maths,English,Science,History,Art", "--pass=60"};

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

// scoredex ARGS run in `home` on its data file, as a script runs it; its standard output.
bool RunReport(const std::filesystem::path& home, const std::vector<std::string>& args,
               std::string* out, std::string* error) {
    testsupport::RunOptions options;
    options.args = {"-f", "7b.bin", "report"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = {{"HOME", home.string()}, {"SOURCE_DATE_EPOCH", kReportEpoch}};
    options.directory = home;
    const testsupport::RunResult r = testsupport::RunProgram(SCOREDEX_BINARY, options);
    if (r.status != 0) {
        *error = "scoredex report failed (" + std::to_string(r.status) + "): " + r.err;
        return false;
    }
    *out = r.out;
    return true;
}

// The report of the README's class, as text (a picture) and as a web page (`web_page`).
bool CaptureReports(const std::filesystem::path& scratch, std::vector<Picture>* pictures,
                    std::string* web_page, std::string* error) {
    const testsupport::TempDir home(scratch, "scoredex-report");
    if (!home.ok()) {
        *error = home.error();
        return false;
    }
    const std::vector<testsupport::Record> records = {
        {"Ann Lee", {90, 80, 70, 60, 50}},           {"Ben Okafor", {72, 65, 88, 91, 79}},
        {"Mary Jane Watts", {88, 92, 75, 80, 60}},   {"Dmitri Ivanov", {100, 85, 92, 78, 88}},
        {"Zo\xC3\xAB Martin", {55, 71, 64, 49, 58}}, {"Kwame Mensah", {61, 58, 73, 66, 70}},
        {"Priya Shah", {94, 89, 97, 85, 91}},        {"Tom O'Neil", {45, 52, 38, 60, 41}},
    };
    if (!testsupport::WriteFile(home.path() / "7b.bin", testsupport::Encode(records), error)) {
        return false;
    }
    std::string text;
    if (!RunReport(home.path(), kReportOptions, &text, error)) return false;
    std::string command = "$ scoredex -f 7b.bin report";
    for (const std::string& option : kReportOptions) {
        // Quoted as a shell needs it: --title='Class 7b, autumn term'.
        const std::size_t value = option.find('=') + 1;
        command += option.find(' ') == std::string::npos
                       ? " " + option
                       : " " + option.substr(0, value) + "'" + option.substr(value) + "'";
    }
    pictures->push_back({"The report of a class", command + "\n" + text, "```console"});
    std::vector<std::string> html_options = kReportOptions;
    html_options.emplace_back("--format=html");
    return RunReport(home.path(), html_options, web_page, error);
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

std::string ReadAll(const std::string& file, bool* ok) {
    std::ifstream in(file, std::ios::binary);
    *ok = static_cast<bool>(in);
    return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
}

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string web_file;
    if (args.size() >= 2 && args[args.size() - 2] == "--web-page") {
        web_file = args.back();
        args.resize(args.size() - 2);
    }
    const bool check = args.size() == 2 && args[0] == "--check";
    if (!args.empty() && !check) {
        (void)std::fprintf(stderr, "usage: %s [--check FILE] [--web-page PAGE]\n", argv[0]);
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
    std::string web_page;
    std::string error;
    if (!Capture(scratch, &pictures, &error) ||
        !CaptureReports(scratch, &pictures, &web_page, &error)) {
        (void)std::fprintf(stderr, "screenshots: %s\n", error.c_str());
        return 1;
    }

    if (!check) {
        for (const Picture& picture : pictures) {
            (void)std::printf("%s:\n\n%s\n%s```\n\n", picture.title.c_str(), picture.fence.c_str(),
                              picture.block.c_str());
        }
        if (web_file.empty()) return 0;
        std::ofstream out(web_file, std::ios::binary | std::ios::trunc);
        out << web_page;
        out.close();
        if (!out) {
            (void)std::fprintf(stderr, "screenshots: cannot write %s\n", web_file.c_str());
            return 1;
        }
        return 0;
    }
    const std::string file(args[1]);
    bool read = false;
    const std::string text = ReadAll(file, &read);
    if (!read) {
        (void)std::fprintf(stderr, "screenshots: cannot read %s\n", file.c_str());
        return 1;
    }
    int missing = 0;
    if (!web_file.empty() && ReadAll(web_file, &read) != web_page) {
        (void)std::fprintf(stderr,
                           "screenshots: %s is not the web report the program writes now; "
                           "make screenshots draws it and its picture again\n",
                           web_file.c_str());
        ++missing;
    }
    for (const Picture& picture : pictures) {
        if (text.find(picture.fence + "\n" + picture.block + "```\n") != std::string::npos) {
            continue;
        }
        (void)std::fprintf(stderr,
                           "screenshots: %s lacks this picture (%s) as the program draws it:\n%s",
                           file.c_str(), picture.title.c_str(), picture.block.c_str());
        ++missing;
    }
    if (missing == 0) std::printf("screenshots: %s shows the screens as drawn\n", file.c_str());
    return missing == 0 ? 0 : 1;
}
