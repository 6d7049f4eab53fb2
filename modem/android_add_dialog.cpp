// "Add Android Modem" (DIALOG_ADDVELMSMSMODEM): while it is open a background thread runs
// discovery passes one after another; every 2 s the list takes the devices found that are not
// connections yet. "Test and Add Modem" asks the chosen phone for its /init headers.
#include <atomic>
#include <memory>
#include <thread>

#include "config/settings.h"
#include "connections/smsc_page.h"
#include "libs/smsuser/mdns.h"
#include "modem/android.h"
#include "ui/wait.h"

namespace {

constexpr size_t kMaxDeviceText = 499;

struct AddAndroid {
    std::string* result = nullptr;
    // Shared with the discovery thread, which is left to finish its pass on its own: closing
    // the dialog never waits for the network.
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
    ~AddAndroid() { running->store(false); }
};

void Refresh(Window* w) {
    std::vector<std::string> defined = SmscPageConnectionNames();
    for (VelmsmsModemNode* n = VelmsmsModemCacheHead(); n;
         n = __atomic_load_n(&n->next, __ATOMIC_ACQUIRE)) {
        std::string name(n->name);
        if (name.empty() || FindItem(w, IDC_ADDANDROID_LIST, name) >= 0) continue;
        std::string connection = AndroidConnectionName(name);
        bool known = false;
        for (const std::string& d : defined)
            if (ini::NamesEqual(d, connection)) known = true;
        if (!known) AddItem(w, IDC_ADDANDROID_LIST, name);
    }
}

void TestAndAdd(Window* w, AddAndroid* d) {
    std::string text = GetText(w, IDC_ADDANDROID_EDIT).substr(0, kMaxDeviceText);
    if (text.empty()) return;
    int cursor = ShowWaitCursor();
    PostProgress("Asking " + text + " for its device name and id...");
    std::string why;
    bool ok = ProbeAndroidModem(text, &why);
    RestoreCursor(cursor);
    if (!ok) {
        // The reason follows the message, so that the administrator knows where to look.
        MessageBox(w, "Unable to connect to modem" + (why.empty() ? "" : "\r\n\r\n" + why),
                   kProgramTitle, MB_OK | MB_ICONERROR);
        return;
    }
    *d->result = AndroidConnectionName(text) + "\tRouteName=" + AndroidDevicePart(text);
    EndDialog(w, 1);
}

}  // namespace

const DialogTemplate& AddAndroidModemTemplate() {
    static const DialogTemplate tpl = {
        "DIALOG_ADDVELMSMSMODEM",
        "Add Android Modem",
        {
            {TextBlock("Note: The VelmSMS Modem app must be loaded on the device.", 0, 60)},
            // Each caption shares the row of its control, which it then names for readers.
            {Label("Select from list:"), ListBox(IDC_ADDANDROID_LIST, 40, 6)},
            {Label("Or, enter IP address and port:  (example: 10.0.0.200:8990)"),
             Edit(IDC_ADDANDROID_EDIT, 24, 0, int(kMaxDeviceText))},
            {Button(IDC_ADDANDROID_TEST, "Test and Add Modem", UI_DEFAULT),
             Button(IDCANCEL, "Cancel", UI_RIGHT)},
        }};
    return tpl;
}

intptr_t AddAndroidModemProc(Window* w, const Event& e) {
    AddAndroid* d = DialogState<AddAndroid>(w, e);
    switch (e.msg) {
        case UI_INIT:
            d->result = static_cast<std::string*>(GetDialogParam(w));
            d->result->clear();
            std::thread([running = d->running] {
                while (running->load()) FindVelmSMSModem(0, 0, 300);
            }).detach();
            SetTimer(w, kAddAndroidTimer, kAddAndroidRefreshMs);
            Refresh(w);
            return 0;
        case UI_TIMER:
            if (d && e.id == kAddAndroidTimer) Refresh(w);
            return 1;
        case UI_COMMAND:
            if (!d) return 0;
            if (e.id == IDC_ADDANDROID_LIST && (e.code == UI_SELCHANGE || e.code == UI_DBLCLK)) {
                int sel = GetSelection(w, IDC_ADDANDROID_LIST);
                if (sel >= 0)
                    SetText(w, IDC_ADDANDROID_EDIT, ItemText(w, IDC_ADDANDROID_LIST, sel));
                return 1;
            }
            if (e.id == IDC_ADDANDROID_TEST && e.code == UI_CLICKED) {
                TestAndAdd(w, d);
                return 1;
            }
            if (e.id == IDCANCEL) {
                EndDialog(w, 0);
                return 1;
            }
            return 0;
    }
    return 0;
}

intptr_t AddAndroidModemDialog(Window* owner, std::string* descriptor) {
    std::string result;
    intptr_t r = DialogBox(owner, AddAndroidModemTemplate(), AddAndroidModemProc, &result);
    *descriptor = r == 1 ? result : std::string();
    return r == 1 ? 1 : 0;
}
