// The "Modem Connection" dialog: route name, phone number, PIN, SMS access, receiving and
// message storage, the local user, MMS, reboot on modem error, and the routing group.
#include "modem/modem_dialog.h"

#include "config/settings.h"
#include "connections/descriptor.h"
#include "connections/routing_group.h"

namespace {

// Message storage choices: list text, ReceiveTo and AllowPhase2Plus written.
struct Storage {
    // The list text, the ReceiveTo value and the AllowPhase2Plus value written for one storage
    // choice.
    const char* text;
    const char* receiveTo;
    const char* phase2Plus;
};
// The row order is the drop-down's index order: StorageIndex returns 1 to 4 for these rows, and
// Save indexes this table by the selection and checks it against 5, so a new row means changing
// both.
const Storage kStorage[] = {
    {"Default", "", ""},
    {"Device Memory", "ME", ""},
    {"SIM Card", "SM", ""},
    {"Direct to Modem", "Direct", "No"},
    {"Direct to Modem - Phase 2+", "Direct", "Yes"},
};

// A radio button and the SMSAccess value it writes; Default writes the empty value.
struct Access {
    int id;
    const char* value;
};
const Access kAccess[] = {
    {IDC_MODEM_ACCESS_DEFAULT, ""},
    {IDC_MODEM_ACCESS_GSM, "GSM"},
    {IDC_MODEM_ACCESS_GPRS, "GPRS"},
};

// The state of one open dialog: the caller's descriptor, the connection name it loaded, and the
// routing group.
struct ModemDialog {
    std::string* descriptor = nullptr;
    std::string name;
    RoutingGroup routing;
};

// Example: ReceiveTo "Direct" with AllowPhase2Plus "Yes" gives row 4; an empty or unknown
// ReceiveTo gives row 0, Default.
int StorageIndex(const ConnectionSettings& s) {
    std::string to = SettingValue(s, "ReceiveTo");
    if (ini::NamesEqual(to, "ME")) return 1;
    if (ini::NamesEqual(to, "SM")) return 2;
    // AllowPhase2Plus counts only for direct storage.
    if (ini::NamesEqual(to, "Direct")) return IsYes(SettingValue(s, "AllowPhase2Plus")) ? 4 : 3;
    return 0;
}

// A flag of the connection, else the gateway-wide value under [SMSGW].
bool FlagOrGateway(const ConnectionSettings& s, const char* key) {
    // A key the connection has wins even when it says "No"; only an absent key falls back to
    // [SMSGW].
    if (SettingPresent(s, key)) return IsYes(SettingValue(s, key));
    return IsYes(ReadSetting("SMSGW", key));
}

void Load(Window* w, ModemDialog* d) {
    // Defaults are set first, so a new connection (empty name) shows Default storage and Default
    // access.
    ClearItems(w, IDC_MODEM_STORAGE);
    for (const Storage& st : kStorage) AddItem(w, IDC_MODEM_STORAGE, st.text);
    SetSelection(w, IDC_MODEM_STORAGE, 0);
    SetCheck(w, IDC_MODEM_ACCESS_DEFAULT, true);

    // Taken before the settings are parsed; when it was there, IDOK is posted at the end so the
    // dialog closes as if OK were pressed.
    bool testOnOpen = TakeTestPrefix(d->descriptor);
    ConnectionSettings s = LoadConnectionSettings(*d->descriptor);
    d->name = s.name;
    d->routing.alsoFollowReceive = {IDC_MODEM_STORAGE_LABEL, IDC_MODEM_STORAGE};
    if (!d->name.empty()) {
        std::string route = SettingValue(s, "RouteName");
        // An empty RouteName shows the connection name; Save turns that name back into an empty
        // value.
        SetText(w, IDC_MODEM_ROUTE_NAME, route.empty() ? d->name : route);
        SetText(w, IDC_MODEM_PHONE, SettingValue(s, "PhoneNumber"));
        SetText(w, IDC_MODEM_PIN, SettingValue(s, "PIN"));
        std::string access = SettingValue(s, "SMSAccess");
        for (const Access& a : kAccess)
            if (*a.value && ini::NamesEqual(access, a.value)) SetCheck(w, a.id, true);
        SetSelection(w, IDC_MODEM_STORAGE, StorageIndex(s));
        SetCheck(w, IDC_MODEM_REBOOT, FlagOrGateway(s, "RebootOnModemError"));
        ReceiveOptionsFill(w, &d->routing, FlagOrGateway(s, "ReceiveSMS"),
                           SettingValue(s, "RouteLocal"), FlagOrGateway(s, "ReceiveMMS"), true);
    } else {
        // A new connection starts with receiving SMS and MMS off and no local user.
        ReceiveOptionsFill(w, &d->routing, false, "", false, true);
    }
    RoutingGroupInit(w, &d->routing, s);
    SetFocus(w, IDC_MODEM_ROUTE_NAME);
    // Posted rather than handled at once, so the OK runs after initialisation has finished.
    if (testOnOpen) PostCommand(w, IDOK);
}

// The returned descriptor: the name, then every value that differs from the stored one.
std::string Save(Window* w, const ModemDialog& d) {
    // Values are compared with the stored section of the name, so only changed ones are appended.
    StoredSection stored = ReadStoredSection(d.name);
    std::string out = d.name;
    std::string route = GetText(w, IDC_MODEM_ROUTE_NAME);
    if (route == d.name) route.clear();
    AppendIfChanged(&out, stored, "RouteName", route, true);
    AppendIfChanged(&out, stored, "PhoneNumber", GetText(w, IDC_MODEM_PHONE));
    AppendIfChanged(&out, stored, "PIN", GetText(w, IDC_MODEM_PIN));
    const char* access = "";
    // When no access button is checked, access stays empty, the Default value.
    for (const Access& a : kAccess)
        if (IsChecked(w, a.id)) access = a.value;
    AppendIfChanged(&out, stored, "SMSAccess", access);
    bool sms = IsChecked(w, IDC_RECEIVE_SMS);
    // The local user is kept whether or not receiving is on, as the list shows it.
    AppendIfChanged(&out, stored, "RouteLocal",
                    RouteLocalValue(true, GetSelection(w, IDC_LOCAL_USER), d.routing.localUsers));
    AppendIfChanged(&out, stored, "ReceiveSMS", YesNo(sms));
    AppendIfChanged(&out, stored, "ReceiveMMS",
                    ReceiveMmsValue(sms, IsChecked(w, IDC_RECEIVE_MMS)));
    // An unchecked box writes an empty value, not "No".
    AppendIfChanged(&out, stored, "RebootOnModemError",
                    IsChecked(w, IDC_MODEM_REBOOT) ? "Yes" : "");
    int storage = GetSelection(w, IDC_MODEM_STORAGE);
    // A selection outside the table, such as -1 when nothing is selected, saves as Default.
    const Storage& st = kStorage[storage >= 0 && storage < 5 ? storage : 0];
    AppendIfChanged(&out, stored, "ReceiveTo", st.receiveTo);
    AppendIfChanged(&out, stored, "AllowPhase2Plus", st.phase2Plus);
    AppendRoutingGroup(w, d.routing, &out, stored);
    return out;
}

}  // namespace

const DialogTemplate& ModemConnectionTemplate() {
    // The template is built once, on the first call, and shared by every later dialog.
    static const DialogTemplate tpl = [] {
        DialogTemplate t{"DIALOG_ROUTING", "Modem Connection", {}};
        AppendRows(
            &t.rows,
            {
                {Label("VelmSMS Route Name:"), Edit(IDC_MODEM_ROUTE_NAME, 30, 0, 499)},
                {Label("Phone Number:"), Edit(IDC_MODEM_PHONE, 20, 0, 500)},
                {Label("Modem PIN:"), Edit(IDC_MODEM_PIN, 10, 0, 500), Label("(if required)")},
                {Label("SMS Access:"), Radio(IDC_MODEM_ACCESS_DEFAULT, "Default", UI_GROUPSTART),
                 Radio(IDC_MODEM_ACCESS_GSM, "GSM"), Radio(IDC_MODEM_ACCESS_GPRS, "GPRS")},
                {Check(IDC_RECEIVE_SMS, "Receive SMS Messages")},
                {Label("SMS Message Storage:", 0, IDC_MODEM_STORAGE_LABEL),
                 DropDown(IDC_MODEM_STORAGE, 28)},
                {Label("Route SMS to local user:", 0, IDC_LOCAL_USER_LABEL),
                 DropDown(IDC_LOCAL_USER, 24)},
                {Check(IDC_RECEIVE_MMS, "Receive MMS Messages"),
                 Button(IDC_MMS_SETTINGS, "MMS Settings")},
                {Check(IDC_MODEM_REBOOT, "Reboot System if this modem is not accessible")},
            });
        AppendRows(&t.rows, RoutingGroupRows());
        AppendRows(&t.rows,
                   {{Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")}});
        return t;
    }();
    return tpl;
}

intptr_t ModemConnectionProc(Window* w, const Event& e) {
    ModemDialog* d = DialogState<ModemDialog>(w, e);
    switch (e.msg) {
        case UI_INIT:
            // The parameter is the in/out descriptor string passed to RunDescriptorDialog.
            d->descriptor = static_cast<std::string*>(GetDialogParam(w));
            Load(w, d);
            return 0;
        case UI_COMMAND:
            // No dialog state means no command can be handled yet.
            if (!d) return 0;
            // The routing group's controls are offered the command before OK and Cancel.
            if (RoutingGroupCommand(w, &d->routing, e)) return 1;
            if (e.id == IDOK) {
                *d->descriptor = Save(w, *d);
                EndDialog(w, 1);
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

intptr_t ModemConnectionDialog(Window* owner, std::string* descriptor) {
    // Returns the value given to EndDialog: 1 after OK, 0 after Cancel.
    return RunDescriptorDialog(owner, ModemConnectionTemplate(), ModemConnectionProc, descriptor);
}
