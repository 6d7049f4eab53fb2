// The routing group and the shared receive and sender options on a dialog.
#include "connections/routing_group.h"

#include "config/settings.h"

namespace {

// Shared by every dialog; null until SetMmsSettingsDialog, and while null a click on "MMS
// Settings" does nothing.
MmsSettingsDialogFn g_mmsSettings = nullptr;

void ShowError(Window* w, const std::string& text) {
    MessageBox(w, text, kProgramTitle, MB_OK | MB_ICONERROR);
}

std::string StoreUnreadableText(const std::string& reason) {
    return "The user account store could not be read (" + reason +
           ").\r\n\r\nThe account settings of this connection are kept as stored: the local "
           "user, and which preference list entries are user accounts. Entries can be added "
           "again once the store can be read.";
}

// Reads the accounts once per dialog, whichever shared piece needs them first, and tells the
// administrator when they cannot be read.
void ReadAccountsOnce(Window* w, RoutingGroup* g) {
    // The flag is set before reading, so a failed read shows its error once even though both
    // RoutingGroupInit and ReceiveOptionsFill call this.
    if (g->accountsRead) return;
    g->accountsRead = true;
    g->accounts = ReadAccountSnapshot();
    if (!g->accounts.readable) ShowError(w, StoreUnreadableText(g->accounts.reason));
}

}  // namespace

void SetMmsSettingsDialog(MmsSettingsDialogFn fn) {
    g_mmsSettings = fn;
}

void AppendRows(TemplateRows* rows, const TemplateRows& more) {
    rows->insert(rows->end(), more.begin(), more.end());
}

TemplateRows RoutingGroupRows() {
    return {
        {GroupBox("Routing", 3)},
        {Check(IDC_ROUTE_ANY_TRAFFIC, "Support any outbound message traffic")},
        {Label("Preferred SMSC Connection for:", 0, IDC_ROUTE_PREF_LABEL),
         Edit(IDC_ROUTE_PREF_TEXT, 24, 0, 500), Button(IDC_ROUTE_ADD, "&Add")},
        {ListBox(IDC_ROUTE_LIST, 40, 6), Button(IDC_ROUTE_REMOVE, "&Remove")},
    };
}

TemplateRows ReceiveOptionRows(const char* localUserCaption) {
    return {
        {Check(IDC_RECEIVE_SMS, "Receive SMS Messages")},
        {Label(localUserCaption, 0, IDC_LOCAL_USER_LABEL), DropDown(IDC_LOCAL_USER, 24)},
        {Check(IDC_RECEIVE_MMS, "Receive MMS Messages"), Button(IDC_MMS_SETTINGS, "MMS Settings")},
    };
}

TemplateRows SenderOptionRows() {
    return {
        {Label("Sender Address:", 0, IDC_SENDER_ADDRESS_LABEL),
         Edit(IDC_SENDER_ADDRESS, 24, 0, 500)},
        {Check(IDC_SENDER_OVERRIDE, "Allow Sender Address Override", UI_DISABLED)},
    };
}

void RoutingGroupInit(Window* w, RoutingGroup* g, const ConnectionSettings& s) {
    // Kept for the "MMS Settings" button, which does nothing while it is empty.
    g->connectionName = s.name;
    ReadAccountsOnce(w, g);
    SetCheck(w, IDC_ROUTE_ANY_TRAFFIC, LoadAnyTraffic(s));
    // families gets one entry per list entry, the same index as in list, which Add and Remove keep
    // parallel.
    g->list = LoadPreferenceList(s, &g->families);
    ClearItems(w, IDC_ROUTE_LIST);
    for (const std::string& entry : g->list) AddItem(w, IDC_ROUTE_LIST, entry);
}

void ReceiveOptionsFill(Window* w, RoutingGroup* g, bool receiveSms, const std::string& routeLocal,
                        bool receiveMms, bool acceptingOnly) {
    // Tells GetSharedOptionValues to read the receive controls on OK.
    g->receiveOptions = true;
    ReadAccountsOnce(w, g);
    // Written back unchanged on OK when the store cannot be read.
    g->storedLocalUser = routeLocal;
    g->localUsers = LocalUserList(g->accounts, acceptingOnly, routeLocal);
    ClearItems(w, IDC_LOCAL_USER);
    for (const std::string& name : g->localUsers) AddItem(w, IDC_LOCAL_USER, name);
    SetCheck(w, IDC_RECEIVE_SMS, receiveSms);
    // An empty RouteLocal, or an account missing from the list, leaves the drop-down without a
    // selection.
    SetSelection(w, IDC_LOCAL_USER, FindLocalUser(g->localUsers, routeLocal));
    SetCheck(w, IDC_RECEIVE_MMS, receiveMms);
    // Runs after the checks are set because it reads their states.
    ApplyReceiveEnabling(w, *g);
}

void ReceiveOptionsInit(Window* w, RoutingGroup* g, const ConnectionSettings& s) {
    // acceptingOnly is false here, so every account is offered.
    ReceiveOptionsFill(w, g, IsYes(SettingValue(s, "Receive")), SettingValue(s, "RouteLocal"),
                       IsYes(SettingValue(s, "ReceiveMMS")), false);
}

void SenderOptionsInit(Window* w, RoutingGroup* g, const ConnectionSettings& s) {
    // Tells GetSharedOptionValues to read the sender controls on OK.
    g->senderOptions = true;
    std::string sender = SettingValue(s, "SenderAddress");
    SetText(w, IDC_SENDER_ADDRESS, sender);
    // Without a sender address the box stays ticked and disabled, as SenderOverrideValue stores
    // "Yes" then.
    SetCheck(w, IDC_SENDER_OVERRIDE, true);
    Enable(w, IDC_SENDER_OVERRIDE, false);
    if (!sender.empty()) {
        std::string override = SettingValue(s, "SenderAddressOverride");
        Enable(w, IDC_SENDER_OVERRIDE, true);
        // Only a stored value that is neither empty nor a Yes value unticks the box.
        SetCheck(w, IDC_SENDER_OVERRIDE, override.empty() || IsYes(override));
    }
}

void ApplyReceiveEnabling(Window* w, const RoutingGroup& g) {
    ReceiveEnabling en =
        ReceiveOptionsEnabling(IsChecked(w, IDC_RECEIVE_SMS), IsChecked(w, IDC_RECEIVE_MMS));
    Enable(w, IDC_LOCAL_USER_LABEL, en.localUser);
    // Without the accounts the stored local user is shown but cannot be changed.
    Enable(w, IDC_LOCAL_USER, en.localUser && g.accounts.readable);
    Enable(w, IDC_RECEIVE_MMS, en.receiveMms);
    // Needs both receive boxes ticked and, for groups that set mmsSettingsNeedDialog, a registered
    // MMS dialog.
    Enable(w, IDC_MMS_SETTINGS, en.mmsSettings && (!g.mmsSettingsNeedDialog || g_mmsSettings));
    // Extra controls of a dialog, such as its message storage, follow the same rule as the
    // local-user list.
    for (int id : g.alsoFollowReceive) Enable(w, id, en.localUser);
}

bool RoutingGroupCommand(Window* w, RoutingGroup* g, const Event& e) {
    if (e.msg != UI_COMMAND) return false;
    switch (e.id) {
        case IDC_ROUTE_ADD: {
            // Notifications other than clicks are still consumed so the dialog's own handler never
            // sees them.
            if (e.code != UI_CLICKED) return true;
            int selected = -1;
            switch (AddPreference(&g->list, GetText(w, IDC_ROUTE_PREF_TEXT), &selected)) {
                case PreferenceAddResult::kFull:
                    MessageBox(w, "Maximum entries in list", kProgramTitle, MB_OK | MB_ICONERROR);
                    return true;
                case PreferenceAddResult::kAdded:
                    // The entry was appended by AddPreference but its family cannot be told, so it
                    // is taken out again before the list control shows it.
                    if (!g->accounts.readable) {
                        // The typed text stays in its field for when the store is back.
                        ShowError(w, "\"" + g->list.back() +
                                         "\" was not added: the user account store could not be "
                                         "read (" +
                                         g->accounts.reason +
                                         "), so it cannot be told whether it names an account.");
                        g->list.pop_back();
                        return true;
                    }
                    // Pushed only after a successful add so families stays parallel with list.
                    g->families.push_back(kAddedHere);
                    AddItem(w, IDC_ROUTE_LIST, g->list.back());
                    break;
                case PreferenceAddResult::kExisting:
                case PreferenceAddResult::kEmpty:
                    break;
            }
            // kEmpty leaves selected at -1, so the current selection stays.
            if (selected >= 0) SetSelection(w, IDC_ROUTE_LIST, selected);
            SetText(w, IDC_ROUTE_PREF_TEXT, "");
            return true;
        }
        case IDC_ROUTE_REMOVE: {
            if (e.code != UI_CLICKED) return true;
            int selected = GetSelection(w, IDC_ROUTE_LIST);
            // Without a valid selection nothing is removed.
            if (selected < 0 || static_cast<size_t>(selected) >= g->list.size()) return true;
            int next = RemovePreference(&g->list, selected);
            // Erased at the same index so families stays parallel with list.
            if (static_cast<size_t>(selected) < g->families.size())
                g->families.erase(g->families.begin() + selected);
            DeleteItem(w, IDC_ROUTE_LIST, selected);
            SetSelection(w, IDC_ROUTE_LIST, next);
            return true;
        }
        case IDC_RECEIVE_SMS:
        case IDC_RECEIVE_MMS:
            if (e.code == UI_CLICKED) ApplyReceiveEnabling(w, *g);
            return true;
        case IDC_SENDER_ADDRESS:
            if (e.code == UI_CHANGED)
                Enable(w, IDC_SENDER_OVERRIDE,
                       SenderOverrideEnabled(GetText(w, IDC_SENDER_ADDRESS)));
            return true;
        case IDC_MMS_SETTINGS:
            // New connections, which have no name yet, and dialogs without a registered MMS dialog
            // ignore the click.
            if (e.code == UI_CLICKED && g_mmsSettings && !g->connectionName.empty())
                g_mmsSettings(w, g->connectionName);
            return true;
        case IDC_ROUTE_ANY_TRAFFIC:
        case IDC_ROUTE_PREF_TEXT:
        case IDC_ROUTE_LIST:
        case IDC_LOCAL_USER:
        // The group's other controls need no handling, but their notifications are consumed here.
        case IDC_SENDER_OVERRIDE:
            return true;
        default:
            // False passes the command on, in NetworkDialogProc to the dialog's own handler and
            // then to OK and Cancel.
            return false;
    }
}

SharedOptionValues GetSharedOptionValues(Window* w, const RoutingGroup& g) {
    SharedOptionValues v;
    if (g.receiveOptions) {
        bool sms = IsChecked(w, IDC_RECEIVE_SMS);
        bool mms = IsChecked(w, IDC_RECEIVE_MMS);
        v.receive = YesNo(sms);
        v.routeLocal = g.accounts.readable
                           ? RouteLocalValue(sms, GetSelection(w, IDC_LOCAL_USER), g.localUsers)
                           : g.storedLocalUser;
        v.receiveMms = ReceiveMmsValue(sms, mms);
    }
    if (g.senderOptions) {
        v.senderAddress = GetText(w, IDC_SENDER_ADDRESS);
        v.senderOverride = SenderOverrideValue(v.senderAddress, IsChecked(w, IDC_SENDER_OVERRIDE));
    }
    return v;
}

void AppendRoutingGroup(Window* w, const RoutingGroup& g, std::string* descriptor,
                        const StoredSection& stored) {
    std::vector<char> isAccount;
    std::string reason;
    // When the store was unreadable at opening, CheckAccounts is not tried again; the stored
    // families are used at once.
    if (!g.accounts.readable || !CheckAccounts(g.list, &isAccount, &reason)) {
        // Told at opening already, unless the store failed since.
        if (g.accounts.readable) ShowError(w, StoreUnreadableText(reason));
        isAccount = KeptFamilies(g.list, g.families, g.accounts);
    }
    AppendRoutingSettings(descriptor, stored, IsChecked(w, IDC_ROUTE_ANY_TRAFFIC), g.list,
                          isAccount);
}

intptr_t RunDescriptorDialog(Window* owner, const DialogTemplate& tpl, DialogProc proc,
                             std::string* descriptor) {
    // The dialog edits a copy; the caller's descriptor changes only on OK, so Cancel leaves it
    // untouched.
    std::string work = *descriptor;
    intptr_t r = DialogBox(owner, tpl, proc, &work);
    if (r == 1) *descriptor = std::move(work);
    // Any result other than 1 (OK) or -1 (library absent, from NetworkDialogProc) comes back as 0.
    return r == 1 || r == -1 ? r : 0;
}
