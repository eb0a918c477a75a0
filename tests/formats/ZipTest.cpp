// A workbook's zip archive read part by part: found in any case, and held to the bounds of one
// part and of all parts at exactly those bounds.
#include "formats/Zip.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/Workbook.h"
#include "tests/support/Workbooks.h"

namespace {

using formats::kMaxPartBytes;

// One read and its expected outcome; `problem` is empty when the read should succeed.
struct ReadStep {
    std::string name;
    std::optional<std::size_t> size;  // of what is read; nullopt: refused with `problem`
    std::string problem;
};

// The reads share an archive because the bound on all parts adds up over them, which makes their
// order matter.
struct ArchiveCase {
    const char* what;
    std::vector<testsupport::ZipPart> parts;
    std::vector<ReadStep> reads;  // in this order, from one archive
};

TEST(Zip, PartsAreReadWholeWithinTheirBoundsExactly) {
    // Two parts of this size, 8 MiB each, reach the 16 MiB total exactly.
    const std::string full(kMaxPartBytes, ' ');
    const std::string too_big =
        "its part 'big.xml' unpacks to more than 8 MiB, far more than a class list (a zip bomb?)";
    const std::string all =
        "its parts unpack to more than 16 MiB, far more than a class list (a zip bomb?)";
    // In the last case "a" and "b" use up the total. The empty "d" still fits, and then the single
    // byte of "c" goes over.
    const ArchiveCase cases[] = {
        {"a part found in any case, an empty one, and one that is missing",
         {{"Content.xml", "<a/>"}, {"empty", ""}},
         {{"CONTENT.XML", 4, ""},
          {"empty", 0, ""},
          {"content.xml.bak", std::nullopt, "its part 'content.xml.bak' is missing"}}},
        {"a part as big as a part may be", {{"big.xml", full}}, {{"big.xml", kMaxPartBytes, ""}}},
        {"a byte bigger", {{"big.xml", full + " "}}, {{"big.xml", std::nullopt, too_big}}},
        {"parts as big as all of them may be, and a byte more",
         {{"a", full}, {"b", full}, {"c", " "}, {"d", ""}},
         {{"a", kMaxPartBytes, ""},
          {"b", kMaxPartBytes, ""},
          {"d", 0, ""},
          {"c", std::nullopt, all}}},
    };
    for (const ArchiveCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = testsupport::Zip(c.parts);
        ASSERT_FALSE(bytes.empty());
        // A new archive for each case keeps one case's reads from counting in another's total.
        formats::ZipArchive archive;
        std::string problem;
        ASSERT_TRUE(archive.Open(bytes, problem)) << problem;
        for (const ReadStep& step : c.reads) {
            SCOPED_TRACE(step.name);
            // A message left from an earlier step would fail the comparison after a good read.
            problem.clear();
            // A part refused for its size is still there, so only a "missing" problem goes with
            // Has being false.
            EXPECT_EQ(archive.Has(step.name), step.problem.find("missing") == std::string::npos);
            const std::optional<std::string> read = archive.Read(step.name, problem);
            EXPECT_EQ(problem, step.problem);
            EXPECT_EQ(read.has_value(), step.size.has_value());
            // Sizes are compared only if both exist; a mismatch in that is already reported above.
            if (read && step.size) {
                EXPECT_EQ(read->size(), *step.size);
            }
        }
    }
}

TEST(Zip, BytesThatAreNoZipArchiveAreSaidToBeNone) {
    // The first string begins with a zip entry's signature but has no archive behind it; the
    // second lacks even that.
    for (const std::string& bytes :
         {std::string("PK\x03\x04 and nothing after"), std::string("plain text")}) {
        SCOPED_TRACE(bytes);
        formats::ZipArchive archive;
        std::string problem;
        EXPECT_FALSE(archive.Open(bytes, problem));
        // Only the opening words are fixed here, as a reason follows the colon.
        EXPECT_TRUE(problem.starts_with("not a zip archive that can be read: ")) << problem;
    }
}

}  // namespace
