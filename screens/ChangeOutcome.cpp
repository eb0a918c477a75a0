#include "screens/ChangeOutcome.h"

#include "console/Console.h"
#include "screens/Texts.h"

namespace {

std::string_view OutcomeMessage(ChangeResult result, std::string_view done) {
    switch (result) {
        case ChangeResult::kSaved:
            return done;
        case ChangeResult::kTableFull:
            return kTableFullMessage;
        case ChangeResult::kFileChanged:
            return kFileChangedMessage;
        case ChangeResult::kSaveFailed:
        case ChangeResult::kNothingToTakeBack:  // the screens take nothing back
            break;
    }
    return kSaveFailedMessage;
}

}  // namespace

void ShowOutcome(ChangeResult result, std::string_view done, int16_t column) {
    console::Put(OutcomeMessage(result, done));
    if (result == ChangeResult::kSaveFailed || result == ChangeResult::kFileChanged) {
        console::NextRow(column);
        console::Put(theStudents.m_lastError,
                     static_cast<int16_t>(console::ScreenColumns() - column + 1));
    }
}
