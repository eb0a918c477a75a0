// A name matched to the records that hold it, and a heading to the one it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store/Names.h"
#include "store/Settings.h"

namespace {

// The record starts zeroed, so the bytes behind the copied name are 0 and end it. The copy checks
// no length: a name has to fit the array record.name.
CStudent Record(std::string_view name) {
    CStudent record{};
    std::copy(name.begin(), name.end(), record.name.begin());
    return record;
}

struct MatchCase {
    const char* what;
    std::string name;
    // Serials count from 1 in the order of the records, lowest first; the list is empty when no
    // record matches.
    std::vector<std::size_t> serials;
};

TEST(Names, MatchesANameToEveryRecordThatHoldsIt) {
    // "José" composed in 1 and decomposed in 2; "Ann" twice.
    const std::vector<CStudent> records = {Record("Jos\xC3\xA9 Garc\xC3\xAD"
                                                  "a"),
                                           Record("Jose\xCC\x81 Lopez"),
                                           Record("Ann"),
                                           Record("ann"),
                                           Record("Ann"),
                                           Record("Mary Ann O'Connor")};
    // The literals break before the surname's last letter because a hex escape takes every hex
    // digit behind it: \xADa would be read as one escape, not as a byte and a letter.
    const MatchCase cases[] = {
        {"composed against composed",
         "Jos\xC3\xA9 Garc\xC3\xAD"
         "a",
         {1}},
        {"decomposed against composed",
         "Jose\xCC\x81 Garci\xCC\x81"
         "a",
         {1}},
        {"composed against decomposed", "Jos\xC3\xA9 Lopez", {2}},
        {"blanks at either end, a no-break space among them",
         " \t\xC2\xA0Mary Ann O'Connor  ",
         {6}},
        {"blanks inside count", "Mary  Ann O'Connor", {}},
        {"case counts", "ANN", {}},
        {"lower case is its own student", "ann", {4}},
        {"two records of one name", "Ann", {3, 5}},
        {"a part of a name is none", "Mary Ann", {}},
        {"nothing", "", {}},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        const NameMatch match = MatchName(records, c.name);
        EXPECT_EQ(match.serials, c.serials);
        // A position is given only for a single match and counts from 0: serial 6 stands at
        // position 5. "Ann", with serials 3 and 5, has none, and neither has a name without a
        // match.
        if (c.serials.size() == 1) {
            EXPECT_EQ(match.position, c.serials[0] - 1);
        } else {
            EXPECT_EQ(match.position, std::nullopt);
        }
    }
}

struct KeyCase {
    std::string text;
    std::string name_key;
    std::string heading_key;
};

TEST(Names, KeysComposeTrimAndFoldHeadingsOnly) {
    const KeyCase cases[] = {
        {"  Maths ", "Maths", "maths"},
        {"E\xCC\x81tude", "\xC3\x89tude", "\xC3\xA9tude"},
        {"\xE3\x80\x80\xC3\x9F\t", "\xC3\x9F", "ss"},  // ideographic space; sharp s folds to ss
        {"a\xFF b ", "a\xFF b", "a\xFF b"},            // no UTF-8: trimmed, left as it is
        {" \t ", "", ""},
    };
    for (const KeyCase& c : cases) {
        // PrintToString keeps blanks, tabs and bytes that are no UTF-8 readable in a failure's
        // trace.
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(NameKey(c.text), c.name_key);
        EXPECT_EQ(HeadingKey(c.text), c.heading_key);
    }
    // Letter case and outer blanks do not matter to a heading, but two blanks inside are not taken
    // for one.
    EXPECT_TRUE(IsHeading(" student NAME", kNameHeadings));
    EXPECT_FALSE(IsHeading("Student  name", kNameHeadings));
    EXPECT_FALSE(IsHeading("Names", kNameHeadings));
}

TEST(Names, ASubjectIsNamedAsTheClassCallsIt) {
    const SubjectNames kept = {"Maths", "English", "Science", "History", "Art"};
    for (std::size_t m = 0; m < kSubjectCount; ++m) {
        // Without kept names the index gives the name, counted from 1: index 0 is Sub1 and index 4
        // is Sub5.
        EXPECT_EQ(SubjectName(std::nullopt, m), "Sub" + std::to_string(m + 1));
        EXPECT_EQ(SubjectName(kept, m), kept[m]);
    }
}

}  // namespace
