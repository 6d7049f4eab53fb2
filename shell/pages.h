// The property sheet's page list: one slot per page in sheet order. A page's developer fills
// its slot in shell/pages.cpp with the page's template and procedure; a slot left empty shows a
// page with its title only, so the sheet is complete from the start.
#pragma once

#include <vector>

#include "ui/sheet.h"

struct PageSlot {
    const char* title;          // tab title ("SMSC" / "Modems" is chosen at build time)
    const char* resourceName;   // DIALOG_STATUS, ...
    const DialogTemplate* tpl;  // nullptr: not written yet, an empty page with the title
    DialogProc proc;
};

enum PageSlotId {
    kSlotStatus,   // "Service" with the status page enabled
    kSlotService,  // "Service" with the status page disabled
    kSlotModems,   // "SMSC" / "Modems"
    kSlotWeb,
    kSlotSmsUsers,
    kSlotTwoWay,
    kSlotSsl,
    kSlotCount
};

const PageSlot& GetPageSlot(PageSlotId id);

// Fills the sheet: title, Help button, the five fixed pages, the MMSC library's pages, the
// SSL/TLS page when SSL is available or the server certificate exists, and the start page
// ("Service" when [SMSGW] Modem1 is set, else the connections page).
void BuildPropertySheet(SheetDef* sheet);

// The titles of the sheet's pages in order (for tests and diagnostics).
std::vector<std::string> PageTitles(const SheetDef& sheet);
