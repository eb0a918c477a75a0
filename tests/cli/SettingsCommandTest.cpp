// The settings a class keeps beside its data file, as the commands show, change and use them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fs/UniqueFd.h"
#include "tests/support/ClassHome.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Encode;
using testsupport::RunResult;

// The program writes this line at the head of a settings file, so the tests put it before the
// contents they expect. The `file` fields of the case tables leave it out; an empty field there
// means a file with this line alone.
constexpr std::string_view kComment =
    "# The settings of a class, as 'scoredex settings' shows and changes them.\n";
// What 'settings' prints when no setting is kept. Each setting has its line even when unset, with
// its default or "(none)". The same text comes out for a class without a settings file and for one
// whose file holds only the comment.
constexpr std::string_view kNothingKept =
    "title     (none: the data file's name)\n"
    "school    (none)\n"
    "teacher   (none)\n"
    "subjects  (none: Sub1 to Sub5)\n"
    "range     0-100 (the default)\n"
    "pass      (none)\n"
    "grades    (none)\n";
// The end of standard error when a command line is refused with status 2. The failures with status
// 1 in these tests end without it, so a case's status and the end of its message have to change
// together.
constexpr std::string_view kUsageEnd =
    "Usage: scoredex [-f PATH] [COMMAND [ARGS]]\n"
    "Try 'scoredex --help' for more information.\n";

// Gives each test a temporary folder of its own, which is also the working directory of the
// programs it runs. That is why the tests can name files as "7b.bin" and why the messages they
// expect show short relative paths.
class SettingsCommandTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps googletest from running the test's body, which would otherwise
    // work on a folder that was never made.
    void SetUp() override { ASSERT_TRUE(dir_.ok()) << dir_.error(); }

    // Runs the program in the test's folder and returns its status and both outputs. A run that
    // hangs is recorded as a failure with EXPECT, because ASSERT cannot be used in a function that
    // returns a value; the caller still gets the result to compare.
    RunResult Run(const std::vector<std::string>& args) const {
        testsupport::RunOptions options;
        options.args = args;
        options.env = testsupport::ClassHome(root_);
        options.directory = root_;
        RunResult result = testsupport::RunProgram(SCOREDEX_BINARY, options);
        EXPECT_FALSE(result.timed_out) << "stderr: " << result.err;
        return result;
    }
    // Runs the program as the plain user `uid`, whose group is `uid` too.
    RunResult RunAs(uid_t uid, const std::vector<std::string>& args) const {
        testsupport::RunOptions options;
        options.args = args;
        // HOME is the only variable passed here, where Run() takes its environment from ClassHome.
        // The callers name the data file with -f, so they do not rest on where the default one
        // lies.
        options.env = {{"HOME", root_.string()}};
        options.directory = root_;
        return testsupport::RunAsUser({uid}, SCOREDEX_BINARY, options);
    }

    // Replaces the contents in place: a file already there keeps its owner and mode, which the
    // tests on ownership count on. The temporary stream closes at the end of the statement, so the
    // bytes are written before the next program starts.
    void Write(const fs::path& path, std::string_view bytes) const {
        std::ofstream(root_ / path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // Takes the bytes of a data file as Encode gives them. The cast only changes how they are
    // viewed; the length is passed along, so zero bytes among them do not cut the contents short.
    void Write(const fs::path& path, const std::vector<unsigned char>& bytes) const {
        Write(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // A file that is missing reads as an empty string, the same as an empty file. Tests that mean
    // "no such file" therefore ask fs::exists instead of comparing with "".
    std::string Read(const fs::path& path) const {
        std::ifstream in(root_ / path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The mask drops the file type from st_mode and keeps the permission, set-ID and sticky bits,
    // so the result compares directly with values such as 0640. If stat fails, the failure is
    // recorded and the zeroed struct gives 0.
    mode_t ModeOf(const fs::path& path) const {
        struct stat info {};
        EXPECT_EQ(::stat((root_ / path).c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    // Must stay above root_: members are initialised in the order they are declared, and root_ is
    // a reference taken from this object.
    testsupport::TempDir dir_{"scoredex-settings"};
    const fs::path& root_ = dir_.path();
};

// One run of the program and all it must leave behind. The outputs are compared whole, not
// searched, so a changed word in a message has to be changed here too.
struct Step {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::string file;  // what 7b.bin.settings holds afterwards, its comment left out; "-": none
};

// Runs a list of commands on one class, one after the other, then looks at where the settings file
// goes for a symlink, for the default data file and for a path that is a folder.
TEST_F(SettingsCommandTest, SettingsAreShownSetAndCleared) {
    // The file holds a line only for what is set, while the listing below has a line for all seven
    // settings. Clearing a setting thus removes its line from the file and turns its shown value
    // back to "(none)" or the default.
    const std::string all = "title=Class 7B\nsubjects=Maths,English,Science,History,Art\npass=40\n";
    const std::string shown_all =
        "title     Class 7B\n"
        "school    (none)\n"
        "teacher   (none)\n"
        "subjects  Maths,English,Science,History,Art\n"
        "range     0-100 (the default)\n"
        "pass      40\n"
        "grades    (none)\n";
    // Status 2 goes with arguments that are wrong in themselves, status 1 with those that clash
    // with what the class keeps or with its default. So --pass=150 alone gives 1 against the range
    // 0-100, while --range=0-120 with --pass=150 gives 2, as the two disagree within one command.
    const std::string usage = std::string(kUsageEnd);
    // The order matters: each step starts from the file the step before it left, so adding, moving
    // or removing one that changes settings alters what later steps must expect. A refused step
    // repeats the contents before it, which proves that nothing was written. The title with the
    // bytes \xE2\x80\xAE shows that the listing puts one '?' in their place while the file keeps
    // them as given.
    const Step steps[] = {
        {{"settings"}, 0, std::string(kNothingKept), "", "-"},
        {{"settings", "--title=", "--pass="}, 0, std::string(kNothingKept), "", ""},
        {{"settings", "--title=Class 7B", "--subjects=Maths,English,Science,History,Art",
          "--pass=40"},
         0,
         shown_all,
         "",
         all},
        {{"settings"}, 0, shown_all, "", all},
        {{"settings", "--pass=50"},
         0,
         "title     Class 7B\nschool    (none)\nteacher   (none)\nsubjects  "
         "Maths,English,Science,History,Art\nrange     0-100 (the default)\npass      50\n"
         "grades    (none)\n",
         "",
         "title=Class 7B\nsubjects=Maths,English,Science,History,Art\npass=50\n"},
        {{"settings", "--title=", "--subjects="},
         0,
         "title     (none: the data file's name)\nschool    (none)\nteacher   (none)\nsubjects  "
         "(none: Sub1 to Sub5)\nrange     0-100 (the default)\npass      50\ngrades    (none)\n",
         "",
         "pass=50\n"},
        // The last of an option given twice counts, as for every other option.
        {{"settings", "--title=A",
          "--title=B \xC3\xA9\xE2\x80\xAE"
          "x"},
         0,
         "title     B \xC3\xA9?x\nschool    (none)\nteacher   (none)\nsubjects  (none: Sub1 to "
         "Sub5)\nrange     0-100 (the default)\npass      50\ngrades    (none)\n",
         "",
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        // What the file could not keep is refused before anything is changed.
        {{"settings", "--subjects=a,b,c,d"},
         2,
         "",
         "scoredex: --subjects takes five names separated by commas, not 4\n" + usage,
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        {{"settings", "--title=a\nb"},
         2,
         "",
         "scoredex: settings: the title holds a control character\n" + usage,
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        {{"settings", "--pass=x"},
         2,
         "",
         "scoredex: --pass takes a mark, a whole number from -32768 to 32767\n" + usage,
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        {{"settings", "--sort=name"},
         2,
         "",
         "scoredex: unknown option '--sort'\n" + usage,
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        // The range of marks, and the pass mark held within it however they are set.
        {{"settings", "--pass=150"},
         1,
         "",
         "scoredex: settings: the pass mark 150 lies outside the range of marks 0-100; nothing "
         "was changed\n",
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        {{"settings", "--range=0-120", "--pass=150"},
         2,
         "",
         "scoredex: settings: the pass mark 150 lies outside the range of marks 0-120\n" + usage,
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        {{"settings", "--range=0-40"},
         1,
         "",
         "scoredex: settings: the pass mark 50 lies outside the range of marks 0-40; nothing "
         "was changed\n",
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        {{"settings", "--range=100-0"},
         2,
         "",
         "scoredex: --range takes LOW-HIGH, two marks from -32768 to 32767 with LOW at most "
         "HIGH, as in 0-100\n" +
             usage,
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        {{"settings", "--range=-10-120", "--pass=110"},
         0,
         "title     B \xC3\xA9?x\nschool    (none)\nteacher   (none)\nsubjects  (none: Sub1 to "
         "Sub5)\nrange     -10-120\npass      110\ngrades    (none)\n",
         "",
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\nrange=-10-120\npass=110\n"},
        {{"settings", "--range=", "--pass=50"},
         0,
         "title     B \xC3\xA9?x\nschool    (none)\nteacher   (none)\nsubjects  (none: Sub1 to "
         "Sub5)\nrange     0-100 (the default)\npass      50\ngrades    (none)\n",
         "",
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        // No subject takes the name of another column.
        {{"settings", "--subjects=Sub2,Sub1,Sub3,Sub4,Sub5"},
         2,
         "",
         "scoredex: settings: subject 1, 'Sub2', is the name of column Sub2\n" + usage,
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        {{"settings", "--subjects=Maths,English,Total,History,Art"},
         2,
         "",
         "scoredex: settings: subject 3, 'Total', is the name of a column that is no "
         "subject's\n" +
             usage,
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        {{"settings", "--subjects=Maths,English,Art,History,ART"},
         2,
         "",
         "scoredex: settings: subject 5 has the name of another\n" + usage,
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        {{"settings", "extra"},
         2,
         "",
         "scoredex: settings takes no arguments; 'extra' is one\n" + usage,
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        {{"settings", "--grades=A:50,B:60"},
         2,
         "",
         "scoredex: --grades: grade 2's bound 60 is not below 50: the grades go from the highest "
         "down\n" +
             usage,
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        {{"settings", "--teacher=a\tb"},
         2,
         "",
         "scoredex: settings: the teacher holds a control character\n" + usage,
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        // Grades lie within the range, whether it is set with them or kept.
        {{"settings", "--grades=A:80,F:-5"},
         1,
         "",
         "scoredex: settings: grade F's bound -5 lies outside the range of marks 0-100; nothing "
         "was changed\n",
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        {{"settings", "--range=0-50", "--grades=A:80,F:0"},
         2,
         "",
         "scoredex: settings: grade A's bound 80 lies outside the range of marks 0-50\n" + usage,
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
        {{"settings", "--school=Hill Street", "--teacher=Ms Reed", "--grades=A:80,B+:65,F:0"},
         0,
         "title     B \xC3\xA9?x\nschool    Hill Street\nteacher   Ms Reed\n"
         "subjects  (none: Sub1 to Sub5)\nrange     0-100 (the default)\npass      50\n"
         "grades    A:80,B+:65,F:0\n",
         "",
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\nschool=Hill Street\nteacher=Ms Reed\npass=50\ngrades=A:80,B+:65,F:0\n"},
        // A range set later holds the kept grades too.
        {{"settings", "--range=0-70"},
         1,
         "",
         "scoredex: settings: grade A's bound 80 lies outside the range of marks 0-70; nothing "
         "was changed\n",
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\nschool=Hill Street\nteacher=Ms Reed\npass=50\ngrades=A:80,B+:65,F:0\n"},
        {{"settings", "--school=", "--teacher=", "--grades="},
         0,
         "title     B \xC3\xA9?x\nschool    (none)\nteacher   (none)\n"
         "subjects  (none: Sub1 to Sub5)\nrange     0-100 (the default)\npass      50\n"
         "grades    (none)\n",
         "",
         "title=B \xC3\xA9\xE2\x80\xAE"
         "x\npass=50\n"},
    };
    // EXPECT is used throughout the loop, so a wrong step is reported with its arguments and the
    // following ones still run. As they share one file, a first failure can bring on others after
    // it; read the first one first.
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::PrintToString(step.args));
        std::vector<std::string> args = {"-f", "7b.bin"};
        args.insert(args.end(), step.args.begin(), step.args.end());
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, step.status);
        EXPECT_EQ(r.out, step.out);
        EXPECT_EQ(r.err, step.err);
        // "-" and "" differ: the first demands that there be no file, the second a file with only
        // the comment. The second step shows why, since clearing settings that were never set
        // still makes the file.
        if (step.file == "-") {
            EXPECT_FALSE(fs::exists(root_ / "7b.bin.settings"));
        } else {
            EXPECT_EQ(Read("7b.bin.settings"), std::string(kComment) + step.file);
        }
    }
    EXPECT_FALSE(fs::exists(root_ / "7b.bin")) << "settings make no data file";
    // The new contents go through this temporary name, so neither a change that succeeded nor one
    // that was refused may leave it behind.
    EXPECT_FALSE(fs::exists(root_ / "7b.bin.settings.tmp"));

    // Beside the file the data file's symlinks end at, as its lock and versions are; and in
    // the data directory, which the first change makes, for the default data file.
    fs::create_directory(root_ / "marks");
    // The link's target is relative to the folder of the link, so it ends at marks/8c.bin. That
    // file does not exist, which the program has to accept: the settings still go into "marks",
    // not beside the link.
    fs::create_symlink("marks/8c.bin", root_ / "8c.bin");
    EXPECT_EQ(Run({"-f", "8c.bin", "settings", "--pass=1"}).status, 0);
    EXPECT_EQ(Read("marks/8c.bin.settings"), std::string(kComment) + "pass=1\n");
    EXPECT_FALSE(fs::exists(root_ / "8c.bin.settings"));
    // Without -f the default data file is meant. Its folder, data/scoredex, is not there before
    // this run and has to be made on the way.
    EXPECT_EQ(Run({"settings", "--pass=2"}).status, 0);
    EXPECT_EQ(Read("data/scoredex/scoredex.bin.settings"), std::string(kComment) + "pass=2\n");

    // A data file that is there but no regular file is no class: nothing is made beside it.
    const RunResult folder = Run({"-f", "marks", "settings", "--pass=3"});
    // The folder itself is named as the data file. The run must fail before it takes the lock, or
    // marks.lock would be left beside it.
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err,
              "scoredex: could not keep the settings: open marks: not a regular file\n");
    EXPECT_FALSE(fs::exists(root_ / "marks.lock"));
    EXPECT_FALSE(fs::exists(root_ / "marks.settings"));
}

// The lines are compared as a full list, so a case fails on a line that is missing, repeated, out
// of order, or wanted by another case but not by this one.
struct UseCase {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // lines standard output holds, in this order
};

// Each line of `text` that is one of `wanted`, in order.
std::vector<std::string> LinesAmong(const std::string& text,
                                    const std::vector<std::string>& wanted) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        // The last line may lack its newline; find then gives npos and the minimum turns that into
        // the end of the text. For "a\nb" the ends are 1 and 3, giving "a" and "b", and start
        // becomes 4, which ends the loop. Splitting is at '\n' alone, so a '\r' before it stays
        // part of the line.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) found.push_back(line);
        start = end + 1;
    }
    return found;
}

// Checks that the kept settings fill in what a run leaves out, and that an option given to report
// or export wins for that run. The later cases expect the kept values again, so an option must not
// find its way into the settings file.
TEST_F(SettingsCommandTest, ReportAndExportUseTheKeptSettingsUnlessTheRunSaysOtherwise) {
    // The first marks, 40 and 30, lie on either side of the pass mark 40, so a run with --pass=30
    // gives a different count from one that uses the kept mark.
    Write("7b.bin", Encode({{"Ann", {40, 50, 60, 70, 80}}, {"Ben", {30, 60, 60, 60, 60}}}));
    ASSERT_EQ(Run({"-f", "7b.bin", "settings", "--title=Class 7B",
                   "--subjects=Maths,English,Science,History,Art", "--pass=40",
                   "--school=Hill Street", "--teacher=Ms Reed", "--grades=A:55,B:40"})
                  .status,
              0);
    // The '\r' is there because the exported rows end in CRLF and LinesAmong cuts only at the
    // '\n'.
    const std::string kept_header = "SNo,Name,Maths,English,Science,History,Art,Total\r";
    const std::string own_header = "SNo,Name,M,E,S,H,A,Total\r";
    // From the marks 40 and 30: the mean and the median are both 35.0, the lowest 30 and the
    // highest 40. One of the two reaches the kept pass mark 40, hence 1 and 50.0%.
    const std::string kept_maths =
        "Maths              35.0    35.0      30       40          1   50.0%";
    // The same two marks under the run's own name and its pass mark of 30: both reach it, hence 2
    // and 100.0%.
    const std::string own_maths =
        "M                  35.0    35.0      30       40          2  100.0%";
    const std::string pass_40 =
        "Subject            Mean  Median  Lowest  Highest        At least 40";
    const std::string pass_30 =
        "Subject            Mean  Median  Lowest  Highest        At least 30";
    // This heading holds the kept subject names, so it is expected only where the run does not
    // name its own. The report with --subjects=M,E,S,H,A leaves it out of its lines for that
    // reason.
    const std::string grade =
        "Rank SNo Name Maths English Science History Art Total Average Passed Grade";
    const UseCase cases[] = {
        {{"export"}, {kept_header}},
        {{"export", "--subjects=M,E,S,H,A"}, {own_header}},
        {{"report"},
         {"Class 7B", "School: Hill Street", "Teacher: Ms Reed", grade, pass_40, kept_maths}},
        {{"report", "--title=Other", "--school=Low Road", "--teacher=Mr Ode"},
         {"Other", "School: Low Road", "Teacher: Mr Ode", grade, pass_40, kept_maths}},
        {{"report", "--subjects=M,E,S,H,A", "--pass=30"},
         {"Class 7B", "School: Hill Street", "Teacher: Ms Reed", pass_30, own_maths}},
        {{"report", "--format=html"}, {"<title>Class 7B</title>", "<h1>Class 7B</h1>"}},
    };
    // The lines of all the cases together, not those of one case. Searching for all of them
    // catches a value from the wrong source: if a report with --title=Other also printed "Class
    // 7B" on a line of its own, that line would be found and the comparison would fail.
    const std::vector<std::string> wanted = {kept_header,
                                             own_header,
                                             kept_maths,
                                             own_maths,
                                             pass_40,
                                             pass_30,
                                             "Class 7B",
                                             "Other",
                                             "<title>Class 7B</title>",
                                             "<h1>Class 7B</h1>",
                                             "School: Hill Street",
                                             "Teacher: Ms Reed",
                                             "School: Low Road",
                                             "Teacher: Mr Ode",
                                             grade};
    for (const UseCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"-f", "7b.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(LinesAmong(r.out, wanted), c.lines) << r.out;
    }
}

// In a sticky, world-writable folder another user can put a settings file beside a class before
// its owner makes it. It is trusted as the versions folder is, or not used: the commands that
// would use or replace it say whose it is, and it stays as it is.
TEST_F(SettingsCommandTest, AnotherUsersSettingsFileIsNotUsed) {
    // Giving files to other users and running the program as one of them both need root.
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root";
    // The numbers need no accounts on the machine, as chown takes any numeric ID. They only have
    // to differ from each other and from root's.
    constexpr uid_t kOwner = 4411;
    constexpr uid_t kOther = 4412;
    const fs::path shared = root_ / "shared";
    fs::create_directory(shared);
    // Set with chmod because the mode create_directory gives is cut down by the umask. The sticky
    // bit lets anyone add a file here, but only a file's owner, the folder's owner or root can
    // rename or remove it.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    // Lets the plain user pass through the test's folder to "shared" by name, without being able
    // to list or write the folder itself.
    ASSERT_EQ(::chmod(root_.c_str(), 0711), 0);
    // These contents are well formed, so the refusal has to come from the file's owner and not
    // from a line that cannot be read.
    const std::string foreign = "title=Not yours\nsubjects=B,A,C,D,E\npass=1\n";
    Write("shared/7b.bin.settings", foreign);
    ASSERT_EQ(::chown((shared / "7b.bin.settings").c_str(), kOther, kOther), 0);
    // Readable by all, so the program run as kOwner could open and read the file. A failure by
    // plain lack of permission would not show that the owner is checked.
    ASSERT_EQ(::chmod((shared / "7b.bin.settings").c_str(), 0644), 0);
    const auto records = Encode({{"Ann", {40, 50, 60, 70, 80}}});
    Write("shared/7b.bin", records);
    ASSERT_EQ(::chown((shared / "7b.bin").c_str(), kOwner, kOwner), 0);
    Write("shared/list.csv", "Name,Sub1,Sub2,Sub3,Sub4,Sub5\nBen,1,2,3,4,5\n");
    ASSERT_EQ(::chmod((shared / "list.csv").c_str(), 0644), 0);

    // There are two messages because the commands fail at different points: those that need the
    // settings refuse to use the file, while a change refuses to replace it and says who can
    // remove it.
    const std::string not_used =
        "scoredex: cannot read the class's settings: the settings file shared/7b.bin.settings "
        "belongs to another user, so it is not used\n";
    const std::string not_replaced =
        "scoredex: could not keep the settings: the settings file shared/7b.bin.settings "
        "belongs to another user, so it is not replaced: its owner or root can remove it\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"report"}, not_used},
        {{"export"}, not_used},
        {{"import", "shared/list.csv"}, not_used},
        {{"settings"}, not_used},
        {{"settings", "--pass=50"}, not_replaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"-f", "shared/7b.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Run as the owner of the data file, so the settings file is the one thing here that
        // belongs to a stranger.
        const RunResult r = RunAs(kOwner, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // Both files are compared after each command. The import case needs the second check: the
        // list it is given is valid, yet no record may be added while the settings cannot be used.
        EXPECT_EQ(Read("shared/7b.bin.settings"), foreign);
        EXPECT_EQ(Read("shared/7b.bin"), std::string(records.begin(), records.end()));
    }
}

// Once the new settings file is renamed into place, a failing folder fsync says that the
// settings stand but may not survive a crash, as a save and an output say, in the exit status too.
TEST_F(SettingsCommandTest, SettingsWhoseFolderFsyncFailsAreSaidSetButNotDurable) {
    Write("7b.bin", Encode({{"Ann", {1, 2, 3, 4, 5}}}));
    // The program runs under strace, which makes its second fsync fail with EIO and lets the first
    // one through. The trace goes to /dev/null and -qq silences strace's own messages, so standard
    // error holds only what the program says. If a change adds or removes an fsync before the
    // folder's, the number after "when=" has to follow.
    testsupport::RunOptions options;
    // The second fsync is the folder's, after the temporary file's.
    options.args = {"-f",       "-qq",           "-o", "/dev/null",
                    "-e",       "trace=fsync",   "-e", "inject=fsync:error=EIO:when=2",
                    "--",       SCOREDEX_BINARY, "-f", "7b.bin",
                    "settings", "--pass=50"};
    // LeakSanitizer cannot work under ptrace.
    options.env = {{"HOME", root_.string()}, {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};
    options.directory = root_;
    const RunResult r = testsupport::RunProgram("/usr/bin/strace", options);
    // strace ends with the status of the program it ran, so this is the program's own 1, although
    // the settings were changed.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "scoredex: the settings were set, but may not survive a crash: fsync .: "
              "Input/output error\n");
    // The settings as set are shown all the same.
    EXPECT_NE(r.out.find("\npass      50\n"), std::string::npos) << r.out;
    // The rename came before the failing call, so the new contents are in place and must not be
    // undone.
    EXPECT_EQ(Read("7b.bin.settings"), std::string(kComment) + "pass=50\n");
}

// One import and what it says and leaves. Only the part of standard error about keeping the
// subjects is compared, as the other messages have their own tests.
struct ImportCase {
    std::string csv;
    std::string said;  // the line about the subjects; "" for none
    std::string file;  // what 7b.bin.settings holds afterwards, its comment left out; "-": none
};

// Subjects are kept from an import only if it succeeds, its header has names other than Sub1 to
// Sub5, and the class has none yet.
TEST_F(SettingsCommandTest, AnImportThatNamesSubjectsKeepsThemWhileTheClassHasNone) {
    const std::string keeping =
        "scoredex: keeping Maths, English, Science, History and Art as the class's subjects, "
        "for report and export; 'scoredex settings' shows and changes them\n";
    const std::string kept = "subjects=Maths,English,Science,History,Art\n";
    // The cases share one class, so their order carries the test. The first three must leave no
    // settings file: default names, a subject too few, and a mark that is no number. The fourth
    // keeps its names, and the last two find them there, so the sixth, with five other names,
    // neither speaks nor replaces them.
    const ImportCase cases[] = {
        {"Name,Sub1,Sub2,Sub3,Sub4,Sub5\nAnn,1,2,3,4,5\n", "", "-"},
        {"Name,Maths,English,Science,History\nAnn,1,2,3,4\n", "", "-"},  // refused: no change
        {"Name,Maths,English,Science,History,Art\nAnn,1,2,3,4,x\n", "", "-"},
        {"Name,Maths,English,Science,History,Art\nAnn,1,2,3,4,5\n", keeping, kept},
        {"Name,Maths,English,Science,History,Art\nBen,1,2,3,4,5\n", "", kept},  // said once
        {"SNo,Name,Biology,Chemistry,Physics,Latin,Greek,Total\n1,Cy,1,1,1,1,1,5\n", "", kept},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.csv);
        Write("in.csv", c.csv);
        const RunResult r = Run({"-f", "7b.bin", "import", "in.csv"});
        const std::size_t said = r.err.find("scoredex: keeping");
        // The text is taken from the message to the end of standard error, so the message also has
        // to be the last thing said. The status is not compared, since some of the cases are
        // refused on purpose.
        EXPECT_EQ(said == std::string::npos ? "" : r.err.substr(said), c.said);
        if (c.file == "-") {
            EXPECT_FALSE(fs::exists(root_ / "7b.bin.settings"));
        } else {
            EXPECT_EQ(Read("7b.bin.settings"), std::string(kComment) + c.file);
        }
    }
    // Export and report read the settings; they never make them.
    Write("8c.bin", Encode({{"Ann", {1, 2, 3, 4, 5}}}));
    EXPECT_EQ(Run({"-f", "8c.bin", "export"}).status, 0);
    EXPECT_EQ(Run({"-f", "8c.bin", "report"}).status, 0);
    EXPECT_EQ(Run({"-f", "8c.bin", "settings"}).status, 0);
    EXPECT_FALSE(fs::exists(root_ / "8c.bin.settings"));

    // Names that the file could not keep are said, and the import stands.
    Write("in.csv", std::string_view("Name,\"Maths, pure\",English,Science,History,Art\n"
                                     "Ann,1,2,3,4,5\n"));
    const RunResult comma = Run({"-f", "9d.bin", "import", "in.csv"});
    EXPECT_EQ(comma.status, 0);
    // Only the end is compared, as the import says other things first. The name "Maths, pure" is
    // one quoted CSV field, but the settings file separates subjects by commas and would read it
    // back as two.
    EXPECT_TRUE(comma.err.ends_with(
        "scoredex: the subjects of the first row are not kept as the class's: subject 1 holds a "
        "comma\n"))
        << comma.err;
    EXPECT_FALSE(fs::exists(root_ / "9d.bin.settings"));
    // A record takes 76 bytes and the file holds nothing else, so this size means that Ann was
    // taken.
    EXPECT_EQ(fs::file_size(root_ / "9d.bin"), 76U);

    // A settings file that cannot be read stays as it is, and the class, whose subjects and
    // range it keeps, takes nothing.
    Write("9d.bin.settings", std::string_view("colour=red\n"));
    Write("in.csv", std::string_view("Name,Maths,English,Science,History,Art\nBen,1,2,3,4,5\n"));
    const RunResult unreadable = Run({"-f", "9d.bin", "import", "in.csv"});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.err,
              "scoredex: cannot read the class's settings: read 9d.bin.settings: line 1: unknown "
              "setting 'colour' (title, school, teacher, subjects, range, pass or grades); correct "
              "the file or remove it, "
              "then 'scoredex settings' sets them anew\n");
    EXPECT_EQ(Read("9d.bin.settings"), "colour=red\n");
    // Still one record: Ben's row is valid, but the import stopped before adding it.
    EXPECT_EQ(fs::file_size(root_ / "9d.bin"), 76U);
}

// An import that brings records up to date or replaces them keeps the subjects it names too.
TEST_F(SettingsCommandTest, AnUpdateOrReplaceThatNamesSubjectsKeepsThem) {
    const std::string keeping =
        "scoredex: keeping Maths, English, Science, History and Art as the class's subjects, "
        "for report and export; 'scoredex settings' shows and changes them\n";
    // Each mode starts from a class with one record and no settings file. Without the removal the
    // second mode would find the subjects the first one kept, and would say nothing.
    for (const std::string mode : {"--update", "--replace"}) {
        SCOPED_TRACE(mode);
        fs::remove(root_ / "7b.bin.settings");
        Write("7b.bin", Encode({{"Ann", {1, 2, 3, 4, 5}}}));
        Write("in.csv", std::string_view("Name,Maths,English,Science,History,Art\n"
                                         "Ann,5,4,3,2,1\n"));
        const RunResult r = Run({"-f", "7b.bin", "import", mode, "in.csv"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.ends_with(keeping)) << r.err;
        EXPECT_EQ(Read("7b.bin.settings"),
                  std::string(kComment) + "subjects=Maths,English,Science,History,Art\n");
    }
}

// Pairs the mode of the data file with the mode the settings file must get from it.
struct ModeCase {
    mode_t data;      // the data file's mode; 0 for no data file
    mode_t settings;  // the settings file's mode once the settings are set
};

TEST_F(SettingsCommandTest, TheSettingsFileHasTheDataFilesOwnerAndBits) {
    // Read and write bits carry over as they are, while 0755 becomes 0644 because execute bits are
    // dropped. With no data file to take a mode from, the settings are for their owner alone,
    // 0600.
    const ModeCase cases[] = {
        {0600, 0600}, {0640, 0640}, {0664, 0664}, {0755, 0644}, {0400, 0400}, {0, 0600},
    };
    for (const ModeCase& c : cases) {
        // The trace prints the mode in decimal, so a failure for 0640 is marked 416.
        SCOPED_TRACE(c.data);
        fs::remove(root_ / "7b.bin");
        // The lock and the settings go along with the data file, so that no mode from the case
        // before is carried into this one.
        fs::remove(root_ / "7b.bin.lock");
        fs::remove(root_ / "7b.bin.settings");
        if (c.data != 0) {
            Write("7b.bin", Encode({{"Ann", {1, 2, 3, 4, 5}}}));
            ASSERT_EQ(::chmod((root_ / "7b.bin").c_str(), c.data), 0);
        }
        ASSERT_EQ(Run({"-f", "7b.bin", "settings", "--pass=40"}).status, 0);
        EXPECT_EQ(ModeOf("7b.bin.settings"), c.settings);
        // A data file made private later makes the settings private at their next change.
        if (c.data != 0) {
            ASSERT_EQ(::chmod((root_ / "7b.bin").c_str(), 0600), 0);
            // Sets a different pass mark, so the file is written anew and takes the data file's
            // mode of that moment. The chmod alone does not touch the settings file.
            ASSERT_EQ(Run({"-f", "7b.bin", "settings", "--pass=41"}).status, 0);
            EXPECT_EQ(ModeOf("7b.bin.settings"), 0600U);
        }
    }

    // The checks above need no root and have run by now; only the part about owners is left out. A
    // failure among them still counts, though the test ends here.
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root";
    // Root setting a teacher's class leaves the settings the teacher's to change.
    constexpr uid_t kTeacher = 4411;
    fs::remove(root_ / "7b.bin.lock");  // made by a run before there was a data file
    fs::remove(root_ / "7b.bin.settings");
    Write("7b.bin", Encode({{"Ann", {1, 2, 3, 4, 5}}}));
    ASSERT_EQ(::chown((root_ / "7b.bin").c_str(), kTeacher, kTeacher), 0);
    ASSERT_EQ(Run({"-f", "7b.bin", "settings", "--title=Class 7B"}).status, 0);
    struct stat info {};
    ASSERT_EQ(::stat((root_ / "7b.bin.settings").c_str(), &info), 0);
    // The run was root's, so a file left with the owner it was created with would belong to root.
    // Owner and group must be those of the data file instead.
    EXPECT_EQ(info.st_uid, kTeacher);
    EXPECT_EQ(info.st_gid, kTeacher);
    // This sets the mode to 0701: the teacher can reach files in the folder by name but cannot
    // create any. The next run has to fail for that reason, even though the settings file is the
    // teacher's own.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
    const RunResult by_teacher = RunAs(kTeacher, {"-f", "7b.bin", "settings", "--pass=40"});
    EXPECT_EQ(by_teacher.status, 1) << "the folder is not the teacher's to write";
    ASSERT_EQ(::chown(root_.c_str(), kTeacher, kTeacher), 0);
    const RunResult again = RunAs(kTeacher, {"-f", "7b.bin", "settings", "--pass=40"});
    EXPECT_EQ(again.status, 0) << again.err;
    // The title that root set is still there beside the new pass mark, so the teacher's run could
    // read the file as well as replace it.
    EXPECT_EQ(Read("7b.bin.settings"), std::string(kComment) + "title=Class 7B\npass=40\n");
}

// One settings file that must be refused. The reason is the same for the commands tried on it, and
// only the words before it differ.
struct RefusedCase {
    const char* what;
    std::string contents;  // the settings file's bytes; "fifo" and "dir" for those
    std::string reason;    // what standard error says after "scoredex: WHAT: "
};

// Tries commands that show, change and use the settings on each bad file. They must fail without
// output and leave the file for the user to mend, not replace it with a fresh one.
TEST_F(SettingsCommandTest, ASettingsFileThatCannotBeReadIsRefusedAndLeftAsItIs) {
    Write("7b.bin", Encode({{"Ann", {1, 2, 3, 4, 5}}}));
    const std::string path = (root_ / "7b.bin.settings").string();
    // Ends the reasons for a regular file whose contents are wrong. A FIFO or a folder in its
    // place holds no lines to correct, so those two cases go without it.
    const std::string mend =
        "; correct the file or remove it, then 'scoredex settings' sets them anew\n";
    // The size in the third case is 6 bytes for "title=", 5,000 for the value and 1 for the
    // newline, 5,007 in all, which is above the 4,096 allowed. The FIFO has no writer, so an
    // ordinary blocking open for reading would wait for ever; Run() would then report a timeout.
    const RefusedCase cases[] = {
        {"an unknown setting", "title=a\ncolour=red\n",
         "read 7b.bin.settings: line 2: unknown setting 'colour' (title, school, teacher, "
         "subjects, range, pass or grades)" +
             mend},
        {"a setting twice", "pass=1\npass=2\n",
         "read 7b.bin.settings: line 2: pass is there twice" + mend},
        {"too big", "title=" + std::string(5000, 'x') + "\n",
         "read 7b.bin.settings: 5,007 bytes; a settings file holds at most 4,096" + mend},
        {"a FIFO, never waited on", "fifo", "open 7b.bin.settings: not a regular file\n"},
        {"a folder", "dir", "open 7b.bin.settings: not a regular file\n"},
    };
    // Taken while there is no settings file, to be compared with the report at the end, when the
    // bad files are gone again.
    const std::string report_before = Run({"-f", "7b.bin", "report"}).out;
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all, because the case before may have left a folder under this name; it also
        // accepts a path that is not there.
        fs::remove_all(path);
        if (c.contents == "fifo") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else if (c.contents == "dir") {
            fs::create_directory(path);
        } else {
            Write("7b.bin.settings", c.contents);
        }
        // A change starts from the settings already kept, so it fails for the same reason as the
        // commands that only read, under its own heading.
        const struct {
            std::vector<std::string> args;
            std::string what;
        } runs[] = {
            {{"settings"}, "cannot read the class's settings: "},
            {{"settings", "--title=New"}, "could not keep the settings: "},
            {{"report"}, "cannot read the class's settings: "},
            {{"export", "-o", "out.csv"}, "cannot read the class's settings: "},
        };
        for (const auto& run : runs) {
            SCOPED_TRACE(run.args.front());
            std::vector<std::string> args = {"-f", "7b.bin"};
            args.insert(args.end(), run.args.begin(), run.args.end());
            const RunResult r = Run(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "scoredex: " + run.what + c.reason);
        }
        // A FIFO is left out because opening it here would block the test itself, and a folder has
        // no bytes to compare.
        if (c.contents != "fifo" && c.contents != "dir") {
            EXPECT_EQ(Read("7b.bin.settings"), c.contents);
        }
        // The export must fail before it creates its output file, or an empty out.csv would be
        // left.
        EXPECT_FALSE(fs::exists(root_ / "out.csv"));
        EXPECT_FALSE(fs::exists(root_ / "7b.bin.settings.tmp"));
    }
    fs::remove_all(path);
    EXPECT_EQ(Run({"-f", "7b.bin", "report"}).out, report_before);
}

// Whether a process other than this one has `path` open, as /proc shows it.
bool OpenElsewhere(const fs::path& path) {
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives an empty range instead
    // of an exception.
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        // In /proc the folders named by digits alone are the processes; the other entries are
        // passed over.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // The test holds the lock file open itself, so without this line the answer would be true
        // from the start.
        if (pid == std::to_string(::getpid())) continue;
        std::error_code gone;  // a process may end while it is looked at
        // The descriptors of another user's process may not be listed; such a process then counts
        // as not having the file open.
        for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", gone)) {
            // A descriptor's link shows the resolved absolute path, so `path` must be in that form
            // to match. A link that has vanished reads as an empty path and matches nothing.
            if (fs::read_symlink(fd.path(), gone) == path) return true;
        }
    }
    return false;
}

// A copy that holds the data file's lock, as a change of the records or of the settings does,
// keeps another copy from changing the settings meanwhile; the other copy reads them only once
// it has the lock, so that what the first one changed stays.
TEST_F(SettingsCommandTest, AnotherCopyHoldingTheLockKeepsTheSettingsAsTheyAre) {
    // Besides setting the title, this run creates the lock file, which the open below expects to
    // find, as it is called without O_CREAT.
    ASSERT_EQ(Run({"-f", "7b.bin", "settings", "--title=A"}).status, 0);
    const std::string before = Read("7b.bin.settings");
    // Made canonical because OpenElsewhere compares it with the paths in /proc, where symlinks on
    // the way to the temporary folder are already resolved.
    const fs::path lock_path = fs::canonical(root_) / "7b.bin.lock";
    // O_CLOEXEC matters here: a flock belongs to the open file, which a child process shares.
    // Without the flag a started copy would keep the descriptor, and OpenElsewhere would find it
    // before the copy had opened the lock file itself.
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(lock.valid());
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    const RunResult held = Run({"-f", "7b.bin", "settings", "--title=B"});
    // The copy does not wait without end: it gives up after the 2000 ms named in its message and
    // leaves the file as it was.
    EXPECT_EQ(held.status, 1);
    EXPECT_EQ(held.err,
              "scoredex: could not keep the settings: flock 7b.bin.lock"
              ": still held by another program after 2000 ms\n");
    EXPECT_EQ(Read("7b.bin.settings"), before);

    // A copy that waits for the lock, once it has the lock file open ...
    testsupport::RunOptions options;
    options.args = {"-f", "7b.bin", "settings", "--title=C"};
    options.directory = root_;
    const std::unique_ptr<testsupport::RunningProgram> waiting =
        testsupport::StartProgram(SCOREDEX_BINARY, options);
    // The wait has three ways out: the copy has the lock file open, the copy has ended, or five
    // seconds have passed. A broken program thus fails the check below instead of hanging the
    // test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!OpenElsewhere(lock_path) && waiting->Running() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(OpenElsewhere(lock_path)) << "the copy never opened the lock file";
    // ... while this one, holding it, changes the settings and lets go.
    Write("7b.bin.settings", std::string(kComment) + "title=A\npass=7\n");
    // The file must be rewritten before this line, as the waiting copy may go on as soon as the
    // lock is free. Both steps also have to fit into the 2000 ms the copy is willing to wait.
    ASSERT_EQ(::flock(lock.get(), LOCK_UN), 0);
    const RunResult after = waiting->Wait();
    EXPECT_EQ(after.status, 0) << after.err;
    // title=C is the copy's own change and pass=7 was written while it waited. A copy that had
    // read the settings before it got the lock would have known only title=A, and pass=7 would be
    // lost.
    EXPECT_EQ(Read("7b.bin.settings"), std::string(kComment) + "title=C\npass=7\n");
}

// One import into a new class whose settings may be set beforehand. The number of records is
// checked through the size of the data file.
struct RangeCase {
    std::vector<std::string> settings;  // settings set before the import
    std::string csv;
    int status;
    std::string err;
    std::size_t records;  // the data file's records afterwards
};

// Both ends of the range belong to it, and one mark outside refuses the whole import, including
// the rows that are in order.
TEST_F(SettingsCommandTest, ImportTakesOnlyMarksWithinTheClasssRange) {
    const std::string header = "Name,Maths,English,Science,History,Art\n";
    const std::string subjects = "--subjects=Maths,English,Science,History,Art";
    // A class without subjects of its own takes the header's, and names the marks by them.
    const std::string taking =
        "scoredex: in.csv: taking Maths as Sub1, English as Sub2, Science as Sub3, History as "
        "Sub4, Art as Sub5\n";
    // 0 and 100 pass under the default range, 120 passes and 121 fails under 0-120, and -5 passes
    // under -5-120. In the second case one row has two marks outside and the next row one, so
    // three messages come, and Ann's valid row is not taken either. The name is split after \xAD
    // because the 'a' that follows would otherwise be read as another hex digit of the escape.
    const RangeCase cases[] = {
        {{},
         header + "Ann,0,100,50,50,50\n",
         0,
         taking + "scoredex: imported 1 record; the table now holds 1\n",
         1},
        // Every row outside the range is said, by its subject, and none is taken.
        {{subjects},
         header + "Ann,1,2,3,4,5\nJos\xC3\xA9 Garc\xC3\xAD"
                  "a,70,105,3,-3,5\nBo,150,2,3,4,5\n",
         1,
         "scoredex: in.csv:3 (Jos\xC3\xA9 Garc\xC3\xAD"
         "a): English is 105, outside the class's range "
         "of marks 0-100 ('scoredex settings --range=LOW-HIGH' sets another)\n"
         "scoredex: in.csv:3 (Jos\xC3\xA9 Garc\xC3\xAD"
         "a): History is -3, outside the class's range "
         "of marks 0-100 ('scoredex settings --range=LOW-HIGH' sets another)\n"
         "scoredex: in.csv:4 (Bo): Maths is 150, outside the class's range of marks 0-100 "
         "('scoredex settings --range=LOW-HIGH' sets another)\n"
         "scoredex: in.csv: nothing was imported\n",
         0},
        {{"--range=0-120"},
         header + "Ann,120,0,0,0,0\nBo,121,0,0,0,0\n",
         1,
         taking + "scoredex: in.csv:3 (Bo): Maths is 121, outside the class's range of marks 0-120 "
                  "('scoredex settings --range=LOW-HIGH' sets another)\n"
                  "scoredex: in.csv: nothing was imported\n",
         0},
        {{"--range=-5-120", subjects},
         header + "Ann,120,-5,0,0,0\n",
         0,
         "scoredex: imported 1 record; the table now holds 1\n",
         1},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.csv);
        // Both files go, so that neither records nor a range from the case before are carried
        // over.
        for (const char* name : {"7b.bin", "7b.bin.settings"}) fs::remove(root_ / name);
        // With no arguments 'settings' would only show what is kept, so the run is left out for
        // such a case.
        if (!c.settings.empty()) {
            std::vector<std::string> args = {"-f", "7b.bin", "settings"};
            args.insert(args.end(), c.settings.begin(), c.settings.end());
            ASSERT_EQ(Run(args).status, 0);
        }
        Write("in.csv", c.csv);
        const RunResult r = Run({"-f", "7b.bin", "import", "in.csv"});
        EXPECT_EQ(r.status, c.status);
        const std::size_t keeping = r.err.find("scoredex: keeping");
        // The message about keeping the subjects is cut off, as the import tests above compare it
        // in full. Without that message find gives npos, and substr then returns the whole text.
        EXPECT_EQ(r.err.substr(0, keeping), c.err);
        // A refused import into a new class may leave no data file at all, which counts as 0 bytes
        // and so as 0 records.
        const std::size_t size = fs::exists(root_ / "7b.bin") ? fs::file_size(root_ / "7b.bin") : 0;
        EXPECT_EQ(size, c.records * 76U);
    }
}

}  // namespace
