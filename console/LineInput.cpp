/*
 * Reads words and integers with one byte of lookahead. Peek fetches a byte and Consume takes it,
 * so a scanner can refuse the byte that ends a token and leave it for the next read. A failure
 * sticks: both reads return at once until ClearError.
 */
#include "console/LineInput.h"

#include <cstring>

#include "console/Decode.h"

namespace console {

int LineInput::Peek() {
    if (lookahead_ < 0 && !at_end_) {
        lookahead_ = source_.ReadByte();
        if (lookahead_ < 0) at_end_ = true;
    }
    return lookahead_;
}

void LineInput::Consume() {
    // Judged from the byte Peek left in lookahead_, so a Peek must come first.
    at_line_start_ = (lookahead_ == '\n');
    lookahead_ = -1;
}

bool LineInput::SkipBlanks() {
    while (IsBlank(Peek())) Consume();
    if (Peek() < 0) {
        failed_ = true;
        return false;
    }
    return true;
}

ReadStatus LineInput::ReadWord(NameBuffer& word) {
    word.fill('\0');
    if (failed_) return at_end() ? ReadStatus::kEndOfInput : ReadStatus::kFailed;
    if (!SkipBlanks()) return ReadStatus::kEndOfInput;
    WordScanner scanner;
    while (scanner.Accept(Peek())) Consume();
    const std::string text = scanner.Word();
    std::memcpy(word.data(), text.data(), text.size());
    return ReadStatus::kOk;
}

ReadStatus LineInput::ReadInteger(int16_t& value) {
    if (failed_) return at_end() ? ReadStatus::kEndOfInput : ReadStatus::kFailed;
    if (!SkipBlanks()) return ReadStatus::kEndOfInput;
    IntegerScanner scanner;
    while (scanner.Accept(Peek())) Consume();
    const std::optional<int16_t> number = scanner.Value();
    if (!number) {
        failed_ = true;
        return ReadStatus::kFailed;
    }
    value = *number;
    return ReadStatus::kOk;
}

void LineInput::DiscardLine() {
    // After "12" and Enter, ReadInteger leaves the line end in lookahead_, so a first call takes
    // it; a second returns here instead of waiting for typing.
    if (lookahead_ < 0 && at_line_start_) return;  // nothing of this line is left
    while (Peek() >= 0) {
        const bool line_end = (Peek() == '\n');
        Consume();
        if (line_end) return;
    }
}

}  // namespace console
