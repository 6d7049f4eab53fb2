// The page list of the property sheet.
#include "shell/pages.h"

#include <string>

#include "config/settings.h"
#include "shell/companions.h"
#include "shell/shell.h"

namespace {

// The slots. Each page's developer puts its template and procedure here.
const PageSlot kSlots[kSlotCount] = {
    {"Service", "DIALOG_STATUS", nullptr, nullptr},
    {"Service", "DIALOG_SERVICE", nullptr, nullptr},
    {"SMSC", "DIALOG_MODEMS", nullptr, nullptr},
    {"Web", "DIALOG_WEB", nullptr, nullptr},
    {"SMS Users", "DIALOG_SMSUSERS", nullptr, nullptr},
    {"2-Way", "DIALOG_RECV", nullptr, nullptr},
    {"SSL/TLS", "DIALOG_SSL", nullptr, nullptr},
};

// Templates of pages not written yet: the page's name and nothing else.
DialogTemplate gEmptyTemplates[kSlotCount];

intptr_t EmptyPageProc(Window* w, const Event& e) {
    return DefPageProc(w, e);
}

PageDef MakePage(PageSlotId id, const char* title) {
    const PageSlot& slot = kSlots[id];
    PageDef p;
    p.title = title;
    if (slot.tpl && slot.proc) {
        p.tpl = slot.tpl;
        p.proc = slot.proc;
    } else {
        DialogTemplate& t = gEmptyTemplates[id];
        t.name = slot.resourceName;
        t.title = slot.title;
        p.tpl = &t;
        p.proc = EmptyPageProc;
    }
    return p;
}

}  // namespace

const PageSlot& GetPageSlot(PageSlotId id) {
    return kSlots[id];
}

void BuildPropertySheet(SheetDef* sheet) {
    sheet->caption = kProgramTitle;
    sheet->help = HelpAvailable();
    sheet->pages.clear();
    sheet->pages.push_back(StatusPageEnabled() ? MakePage(kSlotStatus, "Service")
                                               : MakePage(kSlotService, "Service"));
    sheet->pages.push_back(MakePage(kSlotModems, SmppLibrary() ? "SMSC" : "Modems"));
    sheet->pages.push_back(MakePage(kSlotWeb, "Web"));
    sheet->pages.push_back(MakePage(kSlotSmsUsers, "SMS Users"));
    sheet->pages.push_back(MakePage(kSlotTwoWay, "2-Way"));
    // The table holds twelve pages plus what the MMSC library says it adds.
    int capacity = 12;
    if (const MmscCalls* m = MmscLibrary()) {
        int extra = m->GetNumberOfPropertySheetPages();
        if (extra > 0) capacity += extra;
        AddCompanionPages(*sheet, m->AddPropertySheetPages,
                          capacity - static_cast<int>(sheet->pages.size()));
    }
    if (SslAvailable() || ServerCertPresent())
        sheet->pages.push_back(MakePage(kSlotSsl, "SSL/TLS"));
    sheet->startPage = ReadSetting("SMSGW", "Modem1").empty() ? 1 : 0;
}

std::vector<std::string> PageTitles(const SheetDef& sheet) {
    std::vector<std::string> titles;
    for (const PageDef& p : sheet.pages) titles.push_back(p.title);
    return titles;
}
