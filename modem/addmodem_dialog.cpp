// The "Add Modem" dialog: the candidate list, the PIN, "Test and Add Modem".
#include "modem/addmodem_dialog.h"

#include "connections/smsc_page.h"
#include "modem/modem.h"

namespace {

constexpr size_t kMaxPin = 19;

// What the note under the list says: why the list is empty, and the ports left out because
// another program holds them (ModemManager, most often).
std::string NoteText(const ModemCandidates& c) {
    std::string note;
    if (c.names.empty())
        note =
            "No modem was found.  A USB modem is listed once it is plugged in and its "
            "device has appeared.";
    if (!c.busy.empty()) {
        if (!note.empty()) note += "\r\n";
        note += "In use by another program, not listed:";
        for (const std::string& b : c.busy) note += "\r\n" + b;
    }
    return note;
}

void Init(Window* w) {
    std::string* descriptor = static_cast<std::string*>(GetDialogParam(w));
    descriptor->clear();
    ModemCandidates c = ListModemCandidates(SmscPageConnectionNames());
    ClearItems(w, IDC_ADDMODEM_LIST);
    for (const std::string& name : c.names) AddItem(w, IDC_ADDMODEM_LIST, name);
    if (!c.names.empty()) SetSelection(w, IDC_ADDMODEM_LIST, 0);
    std::string note = NoteText(c);
    SetText(w, IDC_ADDMODEM_NOTE, note);
    Show(w, IDC_ADDMODEM_NOTE, !note.empty());
}

void TestAndAdd(Window* w) {
    std::string name = GetSelectedText(w, IDC_ADDMODEM_LIST);
    if (name.empty()) return;
    std::string pin = GetText(w, IDC_ADDMODEM_PIN).substr(0, kMaxPin);
    // On failure the dialog stays open with the same choice, for another modem or another PIN.
    if (!TestModem(w, name, pin)) return;
    std::string* descriptor = static_cast<std::string*>(GetDialogParam(w));
    *descriptor = name;
    if (!pin.empty()) *descriptor += "\tPIN=" + pin;
    EndDialog(w, 1);
}

}  // namespace

const DialogTemplate& AddModemTemplate() {
    static const DialogTemplate tpl = {
        "DIALOG_ADDMODEM",
        "Add Modem",
        {
            {Label("Select Available Modem:"), DropDown(IDC_ADDMODEM_LIST, 44)},
            {Label("Modem PIN:"), Edit(IDC_ADDMODEM_PIN, 10, 0, int(kMaxPin)),
             Label("(if required)")},
            {TextBlock("", IDC_ADDMODEM_NOTE, 60)},
            {Button(IDC_ADDMODEM_TEST, "Test and Add Modem", UI_DEFAULT),
             Button(IDCANCEL, "Cancel", UI_RIGHT)},
        }};
    return tpl;
}

intptr_t AddModemProc(Window* w, const Event& e) {
    if (e.msg == UI_INIT) {
        Init(w);
        return 0;
    }
    if (e.msg != UI_COMMAND) return 0;
    if (e.id == IDC_ADDMODEM_TEST && e.code == UI_CLICKED) {
        TestAndAdd(w);
        return 1;
    }
    if (e.id == IDCANCEL) {
        EndDialog(w, 0);
        return 1;
    }
    return 0;
}

intptr_t AddModemDialog(Window* owner, std::string* descriptor) {
    std::string result;
    intptr_t r = DialogBox(owner, AddModemTemplate(), AddModemProc, &result);
    *descriptor = r == 1 ? result : std::string();
    return r == 1 ? 1 : 0;
}
