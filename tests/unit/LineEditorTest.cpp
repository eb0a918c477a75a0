// The line editor fed from tables of keys: what the line holds, where the cursor stands, and
// what the field shows, drawn key by key on a model of the row.
#include "console/LineEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/Decode.h"
#include "console/Escapes.h"
#include "tests/support/FieldModel.h"

namespace {

using console::ClassifyKey;
using console::LineEditor;
using Step = LineEditor::Step;

// Arrow and editing keys arrive as an ESC [ sequence of several bytes. A test feeds each one as a
// single key, because ClassifyKey is handed a whole key's bytes at a time.
constexpr std::string_view kLeft = "\x1b[D";
constexpr std::string_view kRight = "\x1b[C";
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kEnd = "\x1b[F";
constexpr std::string_view kDelete = "\x1b[3~";

// One run of keys and the state expected after the last of them. The cursor is counted in bytes of
// the line and the column in columns of the screen, so the two part company beyond ASCII: one wide
// character of three bytes gives cursor 3 and column 2, and a letter with a combining accent gives
// cursor 3 and column 1.
struct EditCase {
    const char* what;
    std::vector<std::string_view> keys;  // each one whole key's bytes
    // Text gets one column less than this, as the cursor needs a place after it: a width of 5
    // shows at most four columns, and widths of 1 and 0 show nothing.
    int width;                           // the field's columns
    std::string line;                    // what the line then holds
    std::size_t cursor;                  // where in it the cursor stands
    // Blanks at the end are not part of it: the line "A " is expected as "A", and only the column,
    // 2, tells that the blank is there.
    std::string shown;                   // what the field shows
    std::size_t column;                  // the cursor's column in the field
};

const EditCase kEditCases[] = {
    {"text", {"A", "n", "n"}, 20, "Ann", 3, "Ann", 3},
    {"Backspace takes two bytes of one character",
     {"Z", "o", "\xC3\xAB", "\x7f"},
     20,
     "Zo",
     2,
     "Zo",
     2},
    {"Backspace takes a letter and its accent", {"e", "\xCC\x81", "\x7f"}, 20, "", 0, "", 0},
    {"Backspace goes back two columns after a wide character",
     {"\xE6\x97\xA5", "\xE6\x9C\xAC", "\x7f"},
     20,
     "\xE6\x97\xA5",
     3,
     "\xE6\x97\xA5",
     2},
    {"Backspace on an empty line", {"\x7f"}, 20, "", 0, "", 0},
    {"Backspace in the middle", {"A", "x", "n", kLeft, "\x7f"}, 20, "An", 1, "An", 1},
    {"Ctrl-U erases the whole line", {"A", "b", kLeft, "\x15"}, 20, "", 0, "", 0},
    {"Ctrl-W erases the word and the blanks after it",
     {"A", " ", "B", "o", " ", "\x17"},
     20,
     "A ",
     2,
     "A",
     2},
    {"Ctrl-W over the line's first word and the blanks after it",
     {"A", "b", " ", " ", "\x17"},
     20,
     "",
     0,
     "",
     0},
    {"Ctrl-W leaves the blanks before the word", {" ", "a", "b", "\x17"}, 20, " ", 1, "", 1},
    {"Ctrl-W over blanks alone at the line's start", {" ", " ", "\x17"}, 20, "", 0, "", 0},
    {"Ctrl-W before the cursor only",
     {"A", "b", " ", "c", "d", kLeft, "\x17"},
     20,
     "Ab d",
     3,
     "Ab d",
     3},
    {"Tab is a blank", {"A", "\t", "B"}, 20, "A B", 3, "A B", 3},
    {"Left and Right by characters",
     {"\xE6\x97\xA5", "e", "\xCC\x81", kLeft, kLeft, kRight},
     20,
     "\xE6\x97\xA5"
     "e\xCC\x81",
     3,
     "\xE6\x97\xA5"
     "e\xCC\x81",
     2},
    {"Right to the end", {"a", "b", kLeft, kRight, "c"}, 20, "abc", 3, "abc", 3},
    {"Left at the start, Right at the end stay", {kLeft, "a", kRight, kRight}, 20, "a", 1, "a", 1},
    {"Home, End", {"a", "b", kHome, "x", kEnd, "y"}, 20, "xaby", 4, "xaby", 4},
    {"Delete takes the character at the cursor",
     {"a", "\xC3\xA9", "c", kHome, kRight, kDelete},
     20,
     "ac",
     1,
     "ac",
     1},
    {"Delete at the end does nothing", {"a", kDelete}, 20, "a", 1, "a", 1},
    {"other keys and no keys do nothing",
     {"a", "\x1b[A", "\x1bOP", "\x1b", "\x1b[200~", "\x01", "b"},
     20,
     "ab",
     2,
     "ab",
     2},
    {"Alt and a letter types it",
     {"\x1b"
      "a"},
     20,
     "a",
     1,
     "a",
     1},
    {"a combining mark typed in the middle joins the letter before it",
     {"a", "b", kLeft, "\xCC\x81"},
     20,
     "a\xCC\x81"
     "b",
     3,
     "a\xCC\x81"
     "b",
     1},
    {"the field scrolls to keep the cursor in it",
     {"a", "b", "c", "d", "e", "f", "g"},
     5,
     "abcdefg",
     7,
     "defg",
     4},
    {"... and back", {"a", "b", "c", "d", "e", "f", "g", kHome}, 5, "abcdefg", 0, "abcd", 0},
    {"... and shows more when the line gets shorter",
     {"a", "b", "c", "d", "e", "f", "\x7f", "\x7f", "\x7f"},
     5,
     "abc",
     3,
     "abc",
     3},
    {"a wide character that does not fit is not shown half",
     {"a", "b", "c", "\xE6\x97\xA5", kHome},
     5,
     "abc\xE6\x97\xA5",
     0,
     "abc",
     0},
    {"the view goes back only by the columns of the characters before it",
     {"\xE6\x97\xA5", "a", "\xE6\x97\xA5", "b", "\x7f"},
     5,
     "\xE6\x97\xA5"
     "a\xE6\x97\xA5",
     7,
     "a\xE6\x97\xA5",
     3},
    {"a field of one column shows nothing", {"a", "b"}, 1, "ab", 2, "", 0},
    {"... nor one of no columns", {"a", "b"}, 0, "ab", 2, "", 0},
    {"the cursor stands in the field's last column before it scrolls",
     {"a", "b", "c", "d", "e", "f", kHome, kRight, kRight, kRight, kRight},
     5,
     "abcdef",
     4,
     "abcd",
     4},
    {"a letter typed before a mark takes it: Delete then takes what follows",
     {"\xCC\x81", "x", kHome, "e", kDelete},
     20,
     "e\xCC\x81",
     3,
     "e\xCC\x81",
     1},
    {"a mark with no character before it shows as ?",
     {"\xCC\x81", "a"},
     20,
     "\xCC\x81"
     "a",
     3,
     "?a",
     2},
    {"text in the C1 controls is no text", {"a", "\xC2\x9B", "b"}, 20, "ab", 2, "ab", 2},
};

// Each case runs twice with a new editor and a new field, so that drawing in small steps and
// drawing once at the end are held to the same expected values.
TEST(LineEditorTest, KeysEditTheLineAndTheFieldShowsIt) {
    for (const EditCase& c : kEditCases) {
        SCOPED_TRACE(c.what);
        // Drawn after every key, and once after all of them: the field ends up the same.
        for (const bool every_key : {true, false}) {
            LineEditor editor;
            testsupport::FieldModel field;
            std::string out;
            editor.Start(c.width);
            for (const std::string_view key : c.keys) {
                // A key that ends the line, ends the input or asks for a redraw would fail here;
                // such keys belong in the StepCase table.
                EXPECT_EQ(editor.Feed(ClassifyKey(key)), Step::kEditing);
                if (every_key) editor.Show(out);
            }
            // In the first pass this follows a Show with no key in between, so drawing an
            // unchanged line must leave the field as it is. In the second pass it is the only
            // drawing.
            editor.Show(out);
            // The field gets the output of all the Show calls in one piece, as out is not cleared
            // between them. An ASSERT leaves the whole test, so the cases after a failing one are
            // not run.
            ASSERT_TRUE(field.Apply(out)) << testing::PrintToString(out);
            EXPECT_EQ(editor.line(), c.line);
            EXPECT_EQ(editor.cursor(), c.cursor);
            EXPECT_EQ(field.Shown(), c.shown) << testing::PrintToString(out);
            EXPECT_EQ(field.cursor(), c.column) << testing::PrintToString(out);
            // Means at most c.width, written without a signed comparison; for a width of 0 nothing
            // may be used at all.
            EXPECT_LT(field.used(), static_cast<std::size_t>(c.width) + 1);

            // Drawn again on a blank field, from what it holds: the same.
            testsupport::FieldModel again;
            std::string redrawn;
            editor.Redraw(c.width, redrawn);
            ASSERT_TRUE(again.Apply(redrawn));
            EXPECT_EQ(again.Shown(), c.shown);
            EXPECT_EQ(again.cursor(), c.column);
        }
    }
}

struct ViewCase {
    const char* what;
    std::vector<std::string_view> keys;  // the field drawn after each
    int width;
    std::string shown;
    std::size_t column;
};

// Drawn key by key, the view stays where it is while the cursor moves within it.
TEST(LineEditorTest, TheViewKeepsItsPlaceWhileTheCursorStaysInIt) {
    const ViewCase cases[] = {
        {"Left with a character after the cursor",
         {"a", "b", "c", "d", "e", "f", kLeft},
         5,
         "cdef",
         3},
        {"... and two", {"a", "b", "c", "d", "e", "f", kLeft, kLeft}, 5, "cdef", 2},
        {"... and wide characters",
         {"a", "\xE6\x97\xA5", "b", "c", "\xE6\x97\xA5", kLeft},
         5,
         "bc\xE6\x97\xA5",
         2},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.what);
        LineEditor editor;
        testsupport::FieldModel field;
        std::string out;
        editor.Start(c.width);
        for (const std::string_view key : c.keys) {
            (void)editor.Feed(ClassifyKey(key));
            editor.Show(out);
        }
        ASSERT_TRUE(field.Apply(out)) << testing::PrintToString(out);
        EXPECT_EQ(field.Shown(), c.shown) << testing::PrintToString(out);
        EXPECT_EQ(field.cursor(), c.column) << testing::PrintToString(out);
    }
}

struct ClearCase {
    const char* what;
    std::vector<std::string_view> keys;  // the field drawn after each
    bool cleared;                        // the last key's drawing blanks the row after the text
    std::string_view written;            // the text it writes, its sequences left out
};

// The text drawing ends in `out`, without its control sequences (ESC [ ... and a final byte).
std::string TextOf(std::string_view out) {
    std::string text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '\x1b') {
            text += out[i];
            continue;
        }
        for (i += 2; i < out.size() && (out[i] < 0x40 || out[i] > 0x7E); ++i) {
        }
    }
    return text;
}

// What a key changes is drawn, and no more: the row is blanked after the text only where old
// text may stand beyond the new, and text before the change is written again only from a
// character the terminal may count otherwise than the program.
TEST(LineEditorTest, ADrawingWritesWhatTheKeyChanged) {
    const ClearCase cases[] = {
        {"a letter typed at the end", {"a", "b", "c"}, false, "c"},
        {"... after a blank", {"a", " ", "b", "c"}, false, "c"},
        {"a wide character typed at the end", {"a", "\xE6\x97\xA5"}, false, "\xE6\x97\xA5"},
        {"a letter typed after a wide character",
         {"\xE6\x97\xA5", "a", "b"},
         true,
         "\xE6\x97\xA5"
         "ab"},
        {"Backspace at the end", {"a", "b", "\x7f"}, true, ""},
        {"a letter typed within the line", {"a", "b", kLeft, "x"}, true, "xb"},
        {"Ctrl-U", {"a", "b", "\x15"}, true, ""},
        {"the cursor moved alone", {"a", "b", kLeft}, false, ""},
        // Past a wide character the terminal's own count places the cursor; the text stays.
        {"the cursor moved alone after a wide character",
         {"\xE6\x97\xA5", "a", kLeft},
         false,
         "\xE6\x97\xA5"},
        {"a key that changes nothing after a wide character",
         {"\xE6\x97\xA5", "a", "\x1bOP"},
         false,
         ""},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.what);
        LineEditor editor;
        editor.Start(20);
        std::string out;
        for (const std::string_view key : c.keys) {
            out.clear();
            (void)editor.Feed(ClassifyKey(key));
            editor.Show(out);
        }
        EXPECT_EQ(out.find(console::escape::kClearToEndOfRow) != std::string::npos, c.cleared)
            << testing::PrintToString(out);
        EXPECT_EQ(TextOf(out), c.written) << testing::PrintToString(out);
    }
}

// Only the step of the last key is compared, so a case puts the key it is about at the end.
struct StepCase {
    const char* what;
    std::vector<std::string_view> keys;
    Step last;         // what the last key gives
    std::string line;  // the line then
};

// Ctrl-D depends on the line: after "a" and Backspace the line is empty again and it ends the
// input, while after "a" alone editing goes on. Enter adds nothing to the line, which can still be
// read once it has ended.
TEST(LineEditorTest, EnterEndOfInputAndCtrlL) {
    const StepCase cases[] = {
        {"Enter", {"a", "\n"}, Step::kLineEnded, "a"},
        {"Enter as CR", {"a", "\r"}, Step::kLineEnded, "a"},
        {"Enter on an empty line", {"\n"}, Step::kLineEnded, ""},
        {"Ctrl-D at the start", {"\x04"}, Step::kEndOfInput, ""},
        {"Ctrl-D after an erased line", {"a", "\x7f", "\x04"}, Step::kEndOfInput, ""},
        {"Ctrl-D within a line is nothing", {"a", "\x04"}, Step::kEditing, "a"},
        {"Ctrl-L", {"a", "\x0c"}, Step::kRedraw, "a"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        LineEditor editor;
        editor.Start(20);
        Step step = Step::kEditing;
        for (const std::string_view key : c.keys) step = editor.Feed(ClassifyKey(key));
        EXPECT_EQ(step, c.last);
        EXPECT_EQ(editor.line(), c.line);
    }
}

struct KeysCase {
    const char* what;
    // In the order erase, kill, word erase, end of input, as the cases use them; -1 switches one
    // off.
    console::EditingKeys keys;
    std::vector<std::string_view> typed;
    std::string line;
};

// The editing characters are the terminal's, as its modes name them.
TEST(LineEditorTest, TheEditingCharactersAreTheTerminals) {
    // With erase on Ctrl-H, "ab" loses its b to 0x08, and the 0x7F after it must do nothing, or
    // the line would be empty. With word erase at -1, 0x17 leaves "a b" whole instead of cutting
    // it to "a ".
    const KeysCase cases[] = {
        {"erase is Ctrl-H", {0x08, 0x15, 0x17, 0x04}, {"a", "b", "\x08", "\x7f"}, "a"},
        {"kill is Ctrl-X", {0x7F, 0x18, 0x17, 0x04}, {"a", "\x15", "b", "\x18", "c"}, "c"},
        {"word erase switched off", {0x7F, 0x15, -1, 0x04}, {"a", " ", "b", "\x17"}, "a b"},
    };
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.what);
        LineEditor editor(c.keys, console::Charset::Utf8());
        editor.Start(20);
        for (const std::string_view key : c.typed) (void)editor.Feed(ClassifyKey(key));
        EXPECT_EQ(editor.line(), c.line);
    }
}

struct FinishCase {
    const char* what;
    std::vector<std::string_view> keys;
    int width;
    bool ascii_only;
    std::string kept;  // what stays shown once the line ends
};

// A terminal whose set is ASCII alone.
const console::Charset kAscii = console::Charset::Named("ANSI_X3.4-1968");

// An ended line stays shown from its start, as much as fits before the field's last column.
TEST(LineEditorTest, AnEndedLineIsShownFromItsStart) {
    // The long line had scrolled to "defg" with its cursor at the end, yet "abcd" is what stays.
    // The lone byte 0x82 comes out as C3 A9, the UTF-8 form of é, and in the ASCII case the two
    // bytes of ë give one ?, not two.
    const FinishCase cases[] = {
        {"a short line", {"a", "b"}, 20, false, "ab"},
        {"a long line, its cursor at the end",
         {"a", "b", "c", "d", "e", "f", "g"},
         5,
         false,
         "abcd"},
        {"bytes that are no UTF-8, safely", {"a", "\x82"}, 20, false, "a\xC3\xA9"},
        {"beyond ASCII outside UTF-8", {"Z", "o", "\xC3\xAB"}, 20, true, "Zo?"},
    };
    for (const FinishCase& c : cases) {
        SCOPED_TRACE(c.what);
        LineEditor editor({}, c.ascii_only ? kAscii : console::Charset::Utf8());
        testsupport::FieldModel field;
        std::string out;
        std::string kept;
        editor.Start(c.width);
        for (const std::string_view key : c.keys) (void)editor.Feed(ClassifyKey(key));
        // Drawn first, so that Finish starts from a field that already shows the line, scrolled if
        // it is long; the model then gets both outputs in order.
        editor.Show(out);
        editor.Finish(out, kept);
        ASSERT_TRUE(field.Apply(out));
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(field.Shown(), c.kept);
        // The cursor must end right behind the kept text, measured in columns and not in bytes.
        EXPECT_EQ(field.cursor(), console::DisplayWidth(c.kept));
    }
}

TEST(LineEditorTest, ALineHoldsAtMostItsBound) {
    LineEditor editor;
    editor.Start(80);
    const std::string chunk(1000, 'a');
    // The two extra rounds make the text fed exceed the bound by more than 1000 bytes, whatever
    // the division drops. For a bound of 4096 that would be six chunks, 6000 bytes.
    for (std::size_t i = 0; i < LineEditor::kMaxBytes / 1000 + 2; ++i) {
        (void)editor.Feed({console::KeyKind::kText, chunk});
    }
    EXPECT_LE(editor.line().size(), LineEditor::kMaxBytes);
    // Leaves open whether a chunk that does not fit is cut or dropped whole: dropped whole, the
    // line still ends less than one chunk below the bound. It also fails an editor that stops
    // taking text too early.
    EXPECT_GT(editor.line().size(), LineEditor::kMaxBytes - 1000);
}

struct BoundCase {
    std::size_t typed;     // bytes typed first, one key each
    std::string_view key;  // then this key
    std::size_t line;      // the bytes the line then holds
};

// A line holds up to 65,536 bytes: a key that would take it past them is dropped whole.
TEST(LineEditorTest, AKeyPastTheLinesBoundIsDroppedWhole) {
    constexpr BoundCase kCases[] = {
        {65535, "a", 65536},
        {65536, "a", 65536},
        {65534, "\xC3\xA9", 65536},
        {65535, "\xC3\xA9", 65535},
        {65533, "\xE2\x82\xAC", 65536},
        {65534, "\xE2\x82\xAC", 65534},
    };
    for (const BoundCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.typed) + " bytes, then " +
                     testing::PrintToString(std::string(c.key)));
        LineEditor editor;
        editor.Start(80);
        const console::KeyEvent letter = ClassifyKey("b");
        for (std::size_t i = 0; i < c.typed; ++i) (void)editor.Feed(letter);
        ASSERT_EQ(editor.line().size(), c.typed);
        (void)editor.Feed(ClassifyKey(c.key));
        EXPECT_EQ(editor.line().size(), c.line);
        EXPECT_EQ(editor.cursor(), c.line);
    }
}

}  // namespace

// A field asked for at a column before the first is the field at the first column: the text
// and the cursor are drawn where they would be there, key after key.
TEST(LineEditorTest, AFieldBeforeTheFirstColumnIsDrawnFromTheFirst) {
    const std::vector<std::string_view> keys = {"a", "\xE6\x97\xA5", "b", "\x1b[D", "\x7f"};
    const auto drawn = [&](int column) {
        LineEditor editor;
        editor.Start(20, column);
        std::string out;
        for (const std::string_view key : keys) {
            (void)editor.Feed(ClassifyKey(key));
            editor.Show(out);
        }
        return out;
    };
    std::string at_first;
    console::escape::AppendColumn(at_first, 1);
    ASSERT_NE(drawn(1).find(at_first), std::string::npos) << "the field is placed by its column";
    for (const int column : {0, -1, -80}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(drawn(column), drawn(1));
    }
}
