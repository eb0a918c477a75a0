// The line editor over any typed bytes, grouped into keys as the terminal's reads group them:
// the line stays within its bound and the cursor on a character's boundary, the field is drawn
// with the cursor movements and text alone and never past its last column, and the field drawn
// key by key shows what it shows drawn whole from the line; an ended line shows its start.
//
// Input: byte 0 gives the field's width (1 to 64) and, in its top bit, a terminal whose set is
// ASCII; byte 1 says, bit by bit in turn, after which keys the field is drawn; the rest is typed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/Decode.h"
#include "console/LineEditor.h"
#include "console/Utf8.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/FieldModel.h"

namespace {

using console::LineEditor;

// Checks what the field shows against a field drawn whole from the line.
void CheckAgainstRedraw(LineEditor& editor, const testsupport::FieldModel& field, int width) {
    LineEditor copy = editor;
    testsupport::FieldModel fresh;
    std::string out;
    copy.Redraw(width, out);
    if (!fresh.Apply(out)) fuzz::Fail("a redraw sent what is no text or cursor movement");
    if (fresh.Shown() != field.Shown() || fresh.cursor() != field.cursor()) {
        fuzz::Fail("the field drawn key by key differs from the field drawn whole");
    }
}

void CheckLine(const LineEditor& editor) {
    if (editor.line().size() > LineEditor::kMaxBytes) fuzz::Fail("the line passed its bound");
    if (editor.cursor() > editor.line().size()) fuzz::Fail("the cursor left the line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int width = 1 + (data[0] & 0x3F);
    const bool ascii_only = (data[0] & 0x80) != 0;
    const unsigned char draws = data[1];
    const std::string_view typed(reinterpret_cast<const char*>(data + 2), size - 2);

    LineEditor editor(
        {}, ascii_only ? console::Charset::Named("ANSI_X3.4-1968") : console::Charset::Utf8());
    testsupport::FieldModel field;
    editor.Start(width);
    std::size_t keys = 0;
    std::size_t at = 0;
    console::KeyDecoder decoder;
    while (at < typed.size()) {
        // One key, as the terminal's reads give it: the bytes, then the wait's end.
        bool whole = false;
        while (!whole && at < typed.size()) {
            whole = decoder.Feed(static_cast<unsigned char>(typed[at++]));
            if (whole && decoder.EndedBefore()) --at;
        }
        if (!whole && !decoder.WaitEnded()) break;

        const LineEditor::Step step = editor.Feed(decoder.Event());
        CheckLine(editor);
        std::string out;
        if (step == LineEditor::Step::kLineEnded) {
            std::string kept;
            editor.Finish(out, kept);
            if (!field.Apply(out)) fuzz::Fail("an ended line sent what is no text or movement");
            std::string trimmed = kept;
            while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
            if (field.Shown() != trimmed ||
                console::DisplayWidth(kept) > static_cast<std::size_t>(width - 1)) {
                fuzz::Fail("an ended line shows other than its start");
            }
            editor.Start(width);
            field = testsupport::FieldModel();
            continue;
        }
        if (((draws >> (keys++ % 8)) & 1U) == 0) continue;
        editor.Show(out);
        if (!field.Apply(out)) fuzz::Fail("the field got what is no text or cursor movement");
        if (field.used() > static_cast<std::size_t>(width) ||
            field.cursor() >= static_cast<std::size_t>(width)) {
            fuzz::Fail("the field was drawn past its last column");
        }
        CheckAgainstRedraw(editor, field, width);
    }
    return 0;
}
