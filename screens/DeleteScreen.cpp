#include "console/Console.h"
#include "screens/ChangeOutcome.h"
#include "screens/Screens.h"
#include "screens/SerialNumber.h"
#include "screens/Texts.h"
#include "store/Students.h"

void DeleteRecords() {
    const std::optional<int16_t> pos = ChooseRecord("Enter the serial number you want to delete: ");
    // Written where the cursor stands: after the echo of Enter, the row below the prompt.
    if (pos) {
        ShowOutcome(theStudents.DeleteRecord(*pos),
                    "Record deleted. Press any key to return to Main Menu", 1);
    } else {
        console::Put(kInvalidEntry);
    }
    console::getch();
}
