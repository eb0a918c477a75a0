// One row of a terminal as the line editor draws on it: text written at the cursor, cluster by
// cluster, the cursor moved right and left (CSI n C, CSI n D) or to a column (CSI n G, the
// field beginning in column 1), and the row blanked from the cursor (CSI K). Enough to check
// what a field shows without a terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/Utf8.h"

namespace testsupport {

class FieldModel {
  public:
    // Applies the editor's bytes; false for a byte the editor should never send.
    bool Apply(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            if (bytes[i] == '\x1b') {
                if (bytes.substr(i, 3) == "\x1b[K") {
                    if (cells_.size() > cursor_) cells_.resize(cursor_);
                    i += 3;
                    continue;
                }
                const std::size_t end = bytes.find_first_of("CDG", i);
                if (end == std::string_view::npos || bytes.substr(i, 2) != "\x1b[") return false;
                const std::string digits(bytes.substr(i + 2, end - i - 2));
                if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
                    return false;
                const std::size_t n = std::stoul(digits);
                if (bytes[end] == 'C') {
                    cursor_ += n;
                } else if (bytes[end] == 'G') {
                    if (n < 1) return false;  // before the field
                    cursor_ = n - 1;
                } else {
                    if (n > cursor_) return false;  // before the field
                    cursor_ -= n;
                }
                i = end + 1;
                continue;
            }
            if (static_cast<unsigned char>(bytes[i]) < 0x20 || bytes[i] == 0x7F) return false;
            // The text up to the next escape, cluster by cluster.
            const std::size_t end = std::min(bytes.find('\x1b', i), bytes.size());
            const std::string_view text = bytes.substr(i, end - i);
            const std::vector<std::size_t> bounds = console::ClusterBoundaries(text);
            for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
                const std::string cluster(text.substr(bounds[k], bounds[k + 1] - bounds[k]));
                const std::size_t width = console::DisplayWidth(cluster);
                if (cells_.size() < cursor_ + width) cells_.resize(cursor_ + width, " ");
                if (width == 0) {  // shown with the column before it, if any
                    if (cursor_ > 0) cells_[cursor_ - 1] += cluster;
                    continue;
                }
                cells_[cursor_] = cluster;
                for (std::size_t w = 1; w < width; ++w) cells_[cursor_ + w] = "";
                cursor_ += width;
            }
            i = end;
        }
        return true;
    }
    // What the row shows from the field's start, trailing blanks dropped.
    std::string Shown() const {
        std::string shown;
        for (const std::string& cell : cells_) shown += cell;
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        return shown;
    }
    std::size_t cursor() const { return cursor_; }
    // The columns written so far, blanks included.
    std::size_t used() const { return cells_.size(); }

  private:
    std::vector<std::string> cells_;  // each column's cluster; "" for the second half of a wide
                                      // one or a column not written
    std::size_t cursor_ = 0;
};

}  // namespace testsupport
