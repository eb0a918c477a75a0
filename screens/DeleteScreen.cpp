#include "console/Console.h"
#include "screens/Screens.h"
#include "screens/SerialNumber.h"
#include "screens/Texts.h"
#include "store/Students.h"

void DeleteRecords() {
    const std::optional<int16_t> pos = ChooseRecord("Enter the serial number you want to delete: ");
    std::string_view message = kInvalidEntry;
    if (pos) {
        message = theStudents.DeleteRecord(*pos)
                      ? "Record deleted. Press any key to return to Main Menu"
                      : kSaveFailedText;
    }
    // Written where the cursor stands: after the echo of Enter, the row below the prompt.
    console::Put(message);
    console::getch();
}
