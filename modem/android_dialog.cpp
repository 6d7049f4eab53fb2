// "Android Modem Connection" (DIALOG_VELMSMSMODEM): route name, phone number, receiving with
// the local user, MMS sending through the phone (its VASP entry in the MMSC's configuration,
// with the phone's default MMS settings or the operator's), MMS receiving, and the routing
// group. The VASP entry, the MMSC account and the MMS route are written at once on OK; the
// connection's own keys go back to the page in the descriptor.
#include <optional>

#include "config/directories.h"
#include "config/settings.h"
#include "connections/descriptor.h"
#include "connections/routing_group.h"
#include "connections/smsc_list.h"
#include "modem/android.h"
#include "platform/serial.h"
#include "ui/wait.h"

namespace {

// Copied in whole by SetAndroidDialogEnv; every use checks its entry for null first, so an entry
// left unset only skips its step or disables its control.
AndroidDialogEnv g_env;

// The cap on the text OutboundMmsRoute returns.
constexpr size_t kMaxRouteText = 499;

// What the phone's VASP entry file says about the device part's name. A file that is there but
// cannot be read is not taken for a missing one: nothing is written over it or removed.
enum class VaspState { kNoFile, kOurs, kTakenByOther, kOther, kUnreadable };

// One dialog's state. Load fills it, ApplyEnabling reads it to decide which controls are live, and
// Save turns it and the controls into the descriptor and the MMSC files.
struct AndroidDialog {
    std::string* descriptor = nullptr;
    std::string name, device, part;  // connection name, device text, safe device part
    // Also decides whether the "Use Default MMS Settings" box is shown at all. UseDefaults sets it
    // again each time the box is checked.
    bool hasDefaults = false;
    std::string defUrl, defProxy;
    // Set once by Load. It becomes kTakenByOther when part is empty, so ApplyEnabling keeps MMS
    // sending off.
    VaspState vasp = VaspState::kNoFile;
    RoutingGroup routing;
};

std::string VaspDir(const std::string& part) {
    return GetVaspConfigDirectory() + "VASPOUT/" + part;
}

VaspState ReadVaspState(const std::string& part, std::string* why) {
    if (part.empty()) return VaspState::kNoFile;
    std::string file = VaspDir(part) + "/VASP.INI";
    // A failed check alone does not mean "no file": the directory listing tells a missing VASP.INI
    // from one that exists but cannot be read.
    if (!ini::CheckFile(file)) {
        for (const std::string& entry : serial::ListDirectory(VaspDir(part)))
            if (entry == "VASP.INI") {
                *why = ini::LastFailure();
                return VaspState::kUnreadable;
            }
        return VaspState::kNoFile;
    }
    std::string protocol = ini::ReadString(file, "VASP", "Protocol");
    std::string server = ini::ReadString(file, "VASP", "Server");
    bool mm1 = ini::NamesEqual(protocol, "MM1");
    // 13 is the length of "velmsmsmodem_"; the prefix is compared without regard to case, like the
    // protocol.
    bool phone = server.size() >= 13 && ini::NamesEqual(server.substr(0, 13), "velmsmsmodem_");
    if (mm1 && phone) return VaspState::kOurs;
    if ((!protocol.empty() && !mm1) || (mm1 && !server.empty() && !phone))
        return VaspState::kTakenByOther;
    // Reached, for example, when the file has no Protocol key, or MM1 with an empty Server.
    return VaspState::kOther;
}

// Asks the phone for its defaults under the wait state.
bool AskDefaults(const std::string& device, std::string* url, std::string* proxy) {
    int cursor = ShowWaitCursor();
    PostProgress("Asking " + device + " for its default MMS settings...");
    // 150 bytes each, the size VelmsmsModemHasDefaultSettings writes into; their text is only read
    // when it returned 1.
    char u[150], p[150];
    // Blocks the dialog for up to the query timeout while the phone is asked over the network.
    bool has = VelmsmsModemHasDefaultSettings(device.c_str(), u, p) != 0;
    RestoreCursor(cursor);
    *url = has ? u : "";
    *proxy = has ? p : "";
    return has;
}

// Order matters. The lock clears "Send MMS" before it is read, and "Receive MMS" is cleared unless
// both send and SMS are on before its own check is read for the settings button.
void ApplyEnabling(Window* w, const AndroidDialog& d) {
    bool sms = IsChecked(w, IDC_RECEIVE_SMS);
    bool locked = d.vasp == VaspState::kTakenByOther || d.vasp == VaspState::kUnreadable;
    if (locked) SetCheck(w, IDC_ANDROID_SEND_MMS, false);
    bool send = IsChecked(w, IDC_ANDROID_SEND_MMS);
    if (!(send && sms)) SetCheck(w, IDC_RECEIVE_MMS, false);
    Enable(w, IDC_ANDROID_SEND_MMS, !locked);
    Enable(w, IDC_LOCAL_USER_LABEL, sms);
    // The local user list needs the accounts to be readable as well as SMS receiving.
    Enable(w, IDC_LOCAL_USER, sms && d.routing.accounts.readable);
    bool fields =
        send && !(IsVisible(w, IDC_ANDROID_DEFAULTS) && IsChecked(w, IDC_ANDROID_DEFAULTS));
    Enable(w, IDC_ANDROID_DEFAULTS, send);
    for (int id : {IDC_ANDROID_LOOKUP, IDC_ANDROID_URL_LABEL, IDC_ANDROID_URL,
                   IDC_ANDROID_PROXY_LABEL, IDC_ANDROID_PROXY})
        Enable(w, id, fields);
    // Comes after the loop so that the loop cannot turn the lookup button back on.
    if (!g_env.chooseOperatorSettings) Enable(w, IDC_ANDROID_LOOKUP, false);
    Enable(w, IDC_RECEIVE_MMS, send && sms);
    Enable(w, IDC_ANDROID_MMS_RECEIVE_SETTINGS,
           IsChecked(w, IDC_RECEIVE_MMS) && g_env.mmsReceiveSettings != nullptr);
}

// Order matters. The phone's defaults are fetched before the URL fields, which fall back to them,
// and the VASP state is read before the MMS checks. ApplyEnabling runs last, over the final check
// states.
void Load(Window* w, AndroidDialog* d) {
    bool testOnOpen = TakeTestPrefix(d->descriptor);
    ConnectionSettings s = LoadConnectionSettings(*d->descriptor);
    d->name = s.name;
    d->device = AndroidDeviceText(s.name);
    d->part = AndroidRouteName(s.name);
    // Asked only for a phone connection name; an empty device text leaves hasDefaults false and
    // the box hidden.
    d->hasDefaults = !d->device.empty() && AskDefaults(d->device, &d->defUrl, &d->defProxy);
    Show(w, IDC_ANDROID_DEFAULTS, d->hasDefaults);

    std::string route = SettingValue(s, "RouteName");
    // An empty route name shows the connection name; Save turns that value back into an empty one.
    SetText(w, IDC_ANDROID_ROUTE_NAME, route.empty() ? d->name : route);
    SetText(w, IDC_ANDROID_PHONE, SettingValue(s, "PhoneNumber"));
    // Without its own ReceiveSMS key the connection follows the global SMSGW value, "Yes" when
    // that is absent too.
    bool ownReceiveSms = SettingPresent(s, "ReceiveSMS");
    bool sms = ownReceiveSms ? IsYes(SettingValue(s, "ReceiveSMS"))
                             : IsYes(ReadSetting("SMSGW", "ReceiveSMS", "Yes"));
    ReceiveOptionsFill(w, &d->routing, sms, SettingValue(s, "RouteLocal"), false, true);

    std::string url = SettingValue(s, "VelmsmsModemMMSURL");
    std::string proxy = SettingValue(s, "VelmsmsModemMMSProxy");
    // A key that is present but empty stays empty; only an absent key takes the phone's default.
    // For example, no VelmsmsModemMMSURL key fills in the reported URL.
    if (url.empty() && !SettingPresent(s, "VelmsmsModemMMSURL")) url = d->defUrl;
    if (proxy.empty() && !SettingPresent(s, "VelmsmsModemMMSProxy")) proxy = d->defProxy;
    SetText(w, IDC_ANDROID_URL, url);
    SetText(w, IDC_ANDROID_PROXY, proxy);
    // The box is checked only when both fields equal the phone's defaults, compared without regard
    // to case.
    SetCheck(
        w, IDC_ANDROID_DEFAULTS,
        d->hasDefaults && ini::NamesEqual(url, d->defUrl) && ini::NamesEqual(proxy, d->defProxy));

    std::string why;
    d->vasp = ReadVaspState(d->part, &why);
    // Only a warning: the dialog still opens, with sending left off and locked by ApplyEnabling.
    if (d->vasp == VaspState::kUnreadable)
        MessageBox(w,
                   "The MMS settings of this phone cannot be read, so MMS sending through it "
                   "cannot be changed here:\r\n\r\n" +
                       why,
                   kProgramTitle, MB_OK | MB_ICONWARNING);
    bool send = false, receiveMms = false;
    switch (d->vasp) {
        case VaspState::kOurs:
            send = true;
            receiveMms = sms && IsYes(SettingValue(s, "ReceiveMMS"));
            break;
        case VaspState::kNoFile:
            // A connection that has no ReceiveSMS key of its own is taken as new, and starts with
            // sending and receiving MMS on; an existing one without the file starts with both off.
            send = receiveMms = !ownReceiveSms;  // a new phone starts with MMS on
            break;
        case VaspState::kTakenByOther:
        case VaspState::kOther:
        case VaspState::kUnreadable:
            break;
    }
    if (d->part.empty()) send = receiveMms = false;  // no safe name for the VASP entry
    SetCheck(w, IDC_ANDROID_SEND_MMS, send);
    SetCheck(w, IDC_RECEIVE_MMS, receiveMms);
    RoutingGroupInit(w, &d->routing, s);
    // Done after the checks are set so that ApplyEnabling locks sending for a phone without a
    // usable part.
    if (d->part.empty()) d->vasp = VaspState::kTakenByOther;
    ApplyEnabling(w, *d);
    SetFocus(w, IDC_ANDROID_ROUTE_NAME);
    // Posted rather than called, so the save runs once initialisation has returned.
    if (testOnOpen) PostCommand(w, IDOK);
}

// The outbound MMS route: "*" for any traffic, then every preference entry that is not an
// account, joined by ","; at most 499 characters.
std::string OutboundMmsRoute(Window* w, const RoutingGroup& g) {
    // One flag per preference entry. When accounts cannot be read or checked, KeptFamilies
    // supplies the flags.
    std::vector<char> isAccount;
    std::string reason;
    if (!g.accounts.readable || !CheckAccounts(g.list, &isAccount, &reason))
        isAccount = KeptFamilies(g.list, g.families, g.accounts);
    // Example: with "any traffic" checked and the list {"A", "acct", "B"}, where only acct is an
    // account, the result is "*,A,B".
    std::string text = IsChecked(w, IDC_ROUTE_ANY_TRAFFIC) ? "*" : "";
    for (size_t i = 0; i < g.list.size(); ++i) {
        // Entries beyond the flag vector count as non-accounts and are kept.
        if (i < isAccount.size() && isAccount[i]) continue;
        if (!text.empty()) text += ",";
        text += g.list[i];
    }
    // The cut can end in the middle of an entry.
    return text.substr(0, kMaxRouteText);
}

// Writes the phone's VASP entry; false with the reason when a file could not be written.
bool WriteVaspEntry(const AndroidDialog& d, const std::string& url, const std::string& proxy,
                    std::string* why) {
    // Its result is ignored, and it runs before the directory is created.
    if (g_env.vaspOutAddUser) g_env.vaspOutAddUser(d.part.c_str());
    std::string dir = VaspDir(d.part);
    if (!MakeDirectories(dir)) {
        *why = "The directory " + dir + " could not be created.";
        return false;
    }
    std::string file = dir + "/VASP.INI";
    std::vector<ini::Change> changes = {
        {"VASP", std::string("Protocol"), std::string("MM1")},
        {"VASP", std::string("Server"), "velmsmsmodem_" + d.device},
        {"VASP", std::string("ForceSenderAddress"), std::string("Yes")},
    };
    // An existing MMSVersion is kept, while Protocol, Server, ForceSenderAddress and the two MMS
    // keys are written every time.
    if (!ini::HasKey(file, "VASP", "MMSVersion"))
        changes.push_back({"VASP", std::string("MMSVersion"), std::string("1.2")});
    changes.push_back({"VASP", std::string("VelmsmsModemMMSURL"), url});
    changes.push_back({"VASP", std::string("VelmsmsModemMMSProxy"), proxy});
    if (!ini::Apply(file, changes)) {
        *why = ini::LastFailure();
        return false;
    }
    return true;
}

// OK: the descriptor for the page, and the MMSC side written now. False keeps the dialog open.
bool Save(Window* w, AndroidDialog* d) {
    StoredSection stored = ReadStoredSection(d->name);
    std::string out = d->name;
    std::string route = GetText(w, IDC_ANDROID_ROUTE_NAME);
    // A route name equal to the connection name is stored as empty, matching Load's fallback.
    if (route == d->name) route.clear();
    AppendIfChanged(&out, stored, "RouteName", route, true);
    AppendIfChanged(&out, stored, "PhoneNumber", GetText(w, IDC_ANDROID_PHONE));
    bool sms = IsChecked(w, IDC_RECEIVE_SMS);
    // When accounts cannot be read, the stored local user is passed through unchanged.
    std::string local =
        d->routing.accounts.readable
            ? RouteLocalValue(true, GetSelection(w, IDC_LOCAL_USER), d->routing.localUsers)
            : d->routing.storedLocalUser;
    AppendIfChanged(&out, stored, "RouteLocal", local);
    AppendIfChanged(&out, stored, "ReceiveSMS", YesNo(sms));
    // Without a part there is no VASP directory to write, so sending is treated as off.
    bool send = IsChecked(w, IDC_ANDROID_SEND_MMS) && !d->part.empty();
    std::string url = GetText(w, IDC_ANDROID_URL), proxy = GetText(w, IDC_ANDROID_PROXY);
    if (send) {
        AppendIfChanged(&out, stored, "VelmsmsModemMMSURL", url);
        AppendIfChanged(&out, stored, "VelmsmsModemMMSProxy", proxy);
        std::string why;
        // A failure returns before the descriptor is set, so the dialog stays open with the page
        // unchanged.
        if (!WriteVaspEntry(*d, url, proxy, &why)) {
            MessageBox(w, "Unable to write the MMS settings of this phone.\r\n\r\n" + why,
                       kProgramTitle, MB_OK | MB_ICONERROR);
            return false;
        }
    } else if (d->vasp == VaspState::kOurs) {
        // Only this phone's own entry is removed: a name taken by another MMSC connection keeps
        // that connection's directory and account.
        if (g_env.vaspOutDeleteUser) g_env.vaspOutDeleteUser(d->part.c_str());
        if (g_env.deleteDirectoryTree) g_env.deleteDirectoryTree(VaspDir(d->part));
        WriteMmscSetting("Outbound MMS Routing", d->part, std::nullopt);
    }
    // "Yes" only when MMS sending, SMS receiving and MMS receiving are all on.
    AppendIfChanged(&out, stored, "ReceiveMMS",
                    send && sms && IsChecked(w, IDC_RECEIVE_MMS) ? "Yes" : "No");
    AppendRoutingGroup(w, d->routing, &out, stored);
    if (send) {
        std::string text = OutboundMmsRoute(w, d->routing);
        // An empty route text passes nullopt, which removes the phone's routing key instead of
        // writing an empty value.
        if (!WriteMmscSetting(
                "Outbound MMS Routing", d->part,
                text.empty() ? std::nullopt : std::optional<std::string_view>(text))) {
            MessageBox(
                w,
                "Unable to write the MMS route of this phone.\r\n\r\n" + LastSettingsWriteFailure(),
                kProgramTitle, MB_OK | MB_ICONERROR);
            return false;
        }
    }
    *d->descriptor = out;
    return true;
}

// Checking the box asks the phone again. No answer unchecks it; unchecking keeps the typed fields
// and only re-enables them.
void UseDefaults(Window* w, AndroidDialog* d) {
    if (IsChecked(w, IDC_ANDROID_DEFAULTS)) {
        d->hasDefaults = AskDefaults(d->device, &d->defUrl, &d->defProxy);
        if (!d->hasDefaults) {
            SetCheck(w, IDC_ANDROID_DEFAULTS, false);
        } else {
            SetText(w, IDC_ANDROID_URL, d->defUrl);
            SetText(w, IDC_ANDROID_PROXY, d->defProxy);
        }
    }
    ApplyEnabling(w, *d);
}

// Only the proxy and URL are used; the APN, login and password are discarded.
void LookupOperator(Window* w) {
    if (!g_env.chooseOperatorSettings) return;
    std::string apn, login, password, proxy, url;
    if (!g_env.chooseOperatorSettings(w, &apn, &login, &password, &proxy, &url)) return;
    SetText(w, IDC_ANDROID_PROXY, proxy);
    SetText(w, IDC_ANDROID_URL, url);
}

}  // namespace

void SetAndroidDialogEnv(const AndroidDialogEnv& env) {
    g_env = env;
}

const AndroidDialogEnv& GetAndroidDialogEnv() {
    return g_env;
}

const DialogTemplate& AndroidModemTemplate() {
    // Built once, on first use, from the fixed rows, the routing group's rows and the buttons.
    static const DialogTemplate tpl = [] {
        DialogTemplate t{"DIALOG_VELMSMSMODEM", "Android Modem Connection", {}};
        AppendRows(&t.rows,
                   {
                       {Label("VelmSMS Route Name:"), Edit(IDC_ANDROID_ROUTE_NAME, 30, 0, 499)},
                       {Label("Phone Number:"), Edit(IDC_ANDROID_PHONE, 20, 0, 500)},
                       {Check(IDC_RECEIVE_SMS, "Receive SMS Messages")},
                       {Label("Route SMS to local user:", 0, IDC_LOCAL_USER_LABEL),
                        DropDown(IDC_LOCAL_USER, 24)},
                       {Check(IDC_ANDROID_SEND_MMS, "Send MMS Messages")},
                       {Check(IDC_ANDROID_DEFAULTS, "Use Default MMS Settings"),
                        Button(IDC_ANDROID_LOOKUP, "&Lookup Operator MMS Settings")},
                       {Label("MMS Server URL:", 0, IDC_ANDROID_URL_LABEL),
                        Edit(IDC_ANDROID_URL, 40, 0, 499)},
                       {Label("MMS Proxy (if required):", 0, IDC_ANDROID_PROXY_LABEL),
                        Edit(IDC_ANDROID_PROXY, 30, 0, 499)},
                       {Check(IDC_RECEIVE_MMS, "Receive MMS Messages"),
                        Button(IDC_ANDROID_MMS_RECEIVE_SETTINGS, "MMS Receive Settings")},
                   });
        AppendRows(&t.rows, RoutingGroupRows());
        AppendRows(&t.rows,
                   {{Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")}});
        return t;
    }();
    return tpl;
}

intptr_t AndroidModemProc(Window* w, const Event& e) {
    // UI_COMMAND checks d for null before use, so commands without state are left unhandled.
    AndroidDialog* d = DialogState<AndroidDialog>(w, e);
    switch (e.msg) {
        case UI_INIT:
            d->descriptor = static_cast<std::string*>(GetDialogParam(w));
            Load(w, d);
            return 0;
        case UI_COMMAND:
            if (!d) return 0;
            switch (e.id) {
                case IDC_RECEIVE_SMS:
                case IDC_RECEIVE_MMS:
                case IDC_ANDROID_SEND_MMS:
                    // Any of the three boxes can change what the others allow, so the enabling is
                    // worked out again.
                    if (e.code == UI_CLICKED) ApplyEnabling(w, *d);
                    return 1;
                case IDC_ANDROID_DEFAULTS:
                    if (e.code == UI_CLICKED) UseDefaults(w, d);
                    return 1;
                case IDC_ANDROID_LOOKUP:
                    if (e.code == UI_CLICKED) LookupOperator(w);
                    return 1;
                case IDC_ANDROID_MMS_RECEIVE_SETTINGS:
                    // Needs a connection name to open the receive settings for.
                    if (e.code == UI_CLICKED && g_env.mmsReceiveSettings && !d->name.empty())
                        g_env.mmsReceiveSettings(w, d->name);
                    return 1;
                case IDOK:
                    if (Save(w, d)) EndDialog(w, 1);
                    return 1;
                case IDCANCEL:
                    EndDialog(w, 0);
                    return 1;
            }
            // Commands not handled above go to the routing group; it returns 1 only when that
            // group took the command.
            return RoutingGroupCommand(w, &d->routing, e) ? 1 : 0;
    }
    return 0;
}

intptr_t AndroidModemDialog(Window* owner, std::string* descriptor) {
    return RunDescriptorDialog(owner, AndroidModemTemplate(), AndroidModemProc, descriptor);
}
