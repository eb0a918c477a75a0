#include "console/LineEditor.h"

#include <algorithm>

#include "console/Escapes.h"
#include "console/SafeText.h"
#include "console/Utf8.h"

namespace console {

namespace {

// True when the terminal counts `cell` as the program does: printable ASCII, one column.
bool CountedAlike(const std::string& shown) {
    return std::all_of(shown.begin(), shown.end(),
                       [](char byte) { return byte >= 0x20 && byte < 0x7F; });
}

bool IsLineBlank(char byte) {
    return byte == ' ' || byte == '\t';
}

}  // namespace

void LineEditor::Start(int width, int column) {
    column_ = std::max(column, 1);
    line_.clear();
    cursor_ = 0;
    view_ = 0;
    width_ = static_cast<std::size_t>(std::max(width, 1));
    boundaries_known_ = false;  // the empty line's, worked out when asked for
    shown_.clear();
    shown_cursor_ = 0;
}

const std::vector<std::size_t>& LineEditor::Boundaries() {
    if (!boundaries_known_) {
        boundaries_ = ClusterBoundaries(line_);
        boundaries_known_ = true;
    }
    return boundaries_;
}

std::size_t LineEditor::BoundaryAt(std::size_t offset) {
    const std::vector<std::size_t>& boundaries = Boundaries();
    return static_cast<std::size_t>(std::lower_bound(boundaries.begin(), boundaries.end(), offset) -
                                    boundaries.begin());
}

std::size_t LineEditor::SnapCursor() {
    const std::size_t at = BoundaryAt(cursor_);
    cursor_ = Boundaries()[at];
    return at;
}

LineEditor::Cell LineEditor::CellOf(std::size_t cluster) {
    const std::vector<std::size_t>& boundaries = Boundaries();
    const std::string_view bytes = std::string_view(line_).substr(
        boundaries[cluster], boundaries[cluster + 1] - boundaries[cluster]);
    std::string shown = TerminalSafe(bytes);
    charset_.Show(shown, 0);
    const std::size_t columns = charset_.Columns(shown);
    // A mark with no character of the line before it would join what stands left of the field
    // (or of the view): it is shown as "?" instead.
    if (columns == 0) return {"?", 1};
    return {std::move(shown), columns};
}

void LineEditor::Insert(std::string_view text) {
    if (line_.size() + text.size() > kMaxBytes) return;
    line_.insert(cursor_, text);
    cursor_ += text.size();
    boundaries_known_ = false;
}

void LineEditor::Erase(std::size_t from, std::size_t to) {
    // Taking the last cluster leaves the boundaries before it as they were.
    if (boundaries_known_ && to == line_.size() && boundaries_.size() >= 2 &&
        boundaries_[boundaries_.size() - 2] == from) {
        boundaries_.pop_back();
    } else {
        boundaries_known_ = false;
    }
    line_.erase(from, to - from);
    cursor_ = from;
}

void LineEditor::EraseWord() {
    std::size_t from = cursor_;
    while (from > 0 && IsLineBlank(line_[from - 1])) --from;
    while (from > 0 && !IsLineBlank(line_[from - 1])) --from;
    Erase(from, cursor_);
}

LineEditor::Step LineEditor::Feed(const KeyEvent& key) {
    switch (key.kind) {
        case KeyKind::kText:
            Insert(key.text);
            break;
        case KeyKind::kControl: {
            // A control key is one byte; the editing characters switched off are -1, never it.
            const int control = static_cast<unsigned char>(key.text[0]);
            if (control == '\n' || control == '\r') return Step::kLineEnded;
            if (control == keys_.end_of_file) {
                if (line_.empty()) return Step::kEndOfInput;
            } else if (control == keys_.erase) {
                const std::size_t at = SnapCursor();
                if (at > 0) Erase(Boundaries()[at - 1], cursor_);
            } else if (control == keys_.kill) {
                Erase(0, line_.size());
            } else if (control == keys_.word_erase) {
                EraseWord();
            } else if (control == '\f') {
                return Step::kRedraw;
            } else if (control == '\t' || control == '\v') {
                Insert(" ");  // a blank between words, as the reads take it
            }
            break;
        }
        case KeyKind::kLeft: {
            const std::size_t at = SnapCursor();
            if (at > 0) cursor_ = Boundaries()[at - 1];
            break;
        }
        case KeyKind::kRight: {
            const std::size_t at = SnapCursor();
            if (at + 1 < Boundaries().size()) cursor_ = Boundaries()[at + 1];
            break;
        }
        case KeyKind::kHome:
            cursor_ = 0;
            break;
        case KeyKind::kEnd:
            cursor_ = line_.size();
            break;
        case KeyKind::kDelete: {
            const std::size_t at = SnapCursor();
            if (at + 1 < Boundaries().size()) Erase(cursor_, Boundaries()[at + 1]);
            break;
        }
        case KeyKind::kOtherKey:
        case KeyKind::kNotAKey:
            break;
    }
    return Step::kEditing;
}

void LineEditor::Show(std::string& out) {
    const std::size_t at = SnapCursor();
    const std::size_t clusters = Boundaries().size() - 1;
    const std::size_t room = width_ - 1;

    // The clusters from `view_` on are shown; the view moves as little as it must to show the
    // cursor, and back to show more of the line when all that follows fits.
    std::vector<Cell> cells;
    view_ = std::min(view_, at);
    std::vector<std::size_t> columns;  // of each cluster from view_ up to the cursor
    std::size_t before = 0;            // columns from view_ to the cursor
    for (std::size_t i = view_; i < at; ++i) {
        columns.push_back(CellOf(i).columns);
        before += columns.back();
    }
    for (std::size_t i = 0; before > room && i < columns.size(); ++i) {
        before -= columns[i];
        ++view_;
    }
    std::size_t after = 0;  // columns from the cursor to the end
    for (std::size_t i = at; i < clusters && before + after <= room; ++i) {
        after += CellOf(i).columns;
    }
    while (view_ > 0 && before + after <= room) {
        const std::size_t more = CellOf(view_ - 1).columns;
        if (before + after + more > room) break;
        before += more;
        --view_;
    }
    std::size_t used = 0;
    for (std::size_t i = view_; i < clusters; ++i) {
        Cell cell = CellOf(i);
        if (used + cell.columns > room) break;
        used += cell.columns;
        cells.push_back(std::move(cell));
    }
    Draw(cells, at - view_, out);
}

void LineEditor::Finish(std::string& out, std::string& kept) {
    std::vector<Cell> cells;
    std::size_t used = 0;
    const std::size_t clusters = Boundaries().size() - 1;
    kept.clear();
    for (std::size_t i = 0; i < clusters; ++i) {
        Cell cell = CellOf(i);
        if (used + cell.columns > width_ - 1) break;
        used += cell.columns;
        kept += cell.shown;
        cells.push_back(std::move(cell));
    }
    view_ = 0;
    Draw(cells, cells.size(), out);
}

std::string LineEditor::Kept(std::string_view line, int width) const {
    LineEditor cut(keys_, charset_);
    cut.Start(width);
    cut.Insert(line);
    std::string out;
    std::string kept;
    cut.Finish(out, kept);
    return kept;
}

void LineEditor::Redraw(int width, std::string& out) {
    width_ = static_cast<std::size_t>(std::max(width, 1));
    shown_.clear();
    shown_cursor_ = 0;
    Show(out);
}

void LineEditor::Draw(const std::vector<Cell>& cells, std::size_t cursor, std::string& out) {
    // The screen's column of each cell, as the program's table counts them.
    const auto column_of = [&](std::size_t cell) {
        std::size_t column = 0;
        for (std::size_t i = 0; i < cell; ++i) column += cells[i].columns;
        return column_ + static_cast<int>(column);
    };
    // The cells up to the first one beyond ASCII stand where the program counts them.
    std::size_t exact = 0;
    while (exact < cells.size() && CountedAlike(cells[exact].shown)) ++exact;
    // What the field already shows from its start stays; the rest is written again, from the
    // first cell that changed or from the first cell beyond ASCII before it.
    std::size_t same = 0;
    while (same < cells.size() && same < shown_.size() && cells[same] == shown_[same]) ++same;
    std::size_t at = shown_cursor_;  // the cell the terminal's cursor stands before
    if (same < cells.size() || same < shown_.size()) {
        const std::size_t from = std::min(same, exact);
        escape::AppendColumn(out, column_of(from));
        for (std::size_t i = from; i < cells.size(); ++i) out += cells[i].shown;
        // What the old text took beyond the new, however wide the terminal counted it.
        if (from < shown_.size()) out += escape::kClearToEndOfRow;
        at = cells.size();
    }
    if (at != cursor) {
        if (cursor <= exact) {
            escape::AppendColumn(out, column_of(cursor));
        } else {
            escape::AppendColumn(out, column_of(exact));
            for (std::size_t i = exact; i < cursor; ++i) out += cells[i].shown;
        }
    }
    shown_cursor_ = cursor;
    shown_ = cells;
}

}  // namespace console
