// The SMSC page: the connection list with Add, Properties, Remove, Test and Stats, the live
// queue and status lines, the leave-page warning and the apply; and the type chooser.
#include "connections/smsc_page.h"

#include <algorithm>

#include "config/connections.h"
#include "connections/descriptor.h"

namespace {

// The refresh timer ticks every 1000 ms (set in Init), but a tick only refreshes once more than
// 2000 ms have passed. For example, after a refresh at 0 ms the ticks at 1000 and 2000 ms are
// skipped and the tick at 3000 ms refreshes, unless `refreshed` was cleared meanwhile.
constexpr int kRefreshTimer = 1;
constexpr uint64_t kRefreshAfterMs = 2000;

// Shown in place of the list and its buttons while the page holds no items (see UpdateVisibility).
const char kNoConnections[] =
    "No SMSC connections are currently defined.  Please select the button below to define an "
    "SMS-compatible modem or direct SMSC connection.";

// The page's working copy. Item texts (display text, TAB, descriptor) are kept here in full,
// because a descriptor with a long preference list outgrows any fixed item size; the list box
// shows the display text, a TAB and the connection name.
struct PageState {
    // Set by SetSmscPageHooks before the page exists; any hook may be empty, and every use checks
    // it first.
    SmscPageHooks hooks;
    // Null when no page window is live, which makes SmscPageConnectionNames answer an empty list.
    Window* page = nullptr;
    // Kept in step with `edits.origins`: every append and erase touches both at the same index,
    // and list box row i shows item i.
    std::vector<std::string> items;
    ConnectionListEdits edits;  // the list as loaded, and where each item came from
    uint64_t lastRefresh = 0;
    bool refreshed = false;
    // A counter rather than a flag, so it returns to its previous value once ApplySheet returns.
    int ownApply = 0;  // applies the page starts itself after an action
};

// One state for the page: Init rebuilds it and UI_DESTROY empties it.
PageState g_state;

// Builds the list box text from the display text (before the first TAB), a TAB and the connection
// name, so pending settings never reach the list box. An item without a TAB has no descriptor, so
// its whole text is followed by a TAB and an empty name.
std::string ListText(const std::string& item) {
    std::string_view name = ItemConnectionName(item);
    size_t tab = item.find('\t');
    std::string text = item.substr(0, tab == std::string::npos ? item.size() : tab);
    text.push_back('\t');
    text.append(name);
    return text;
}

// Replaces both the working copy and the matching list row; index must be a valid item.
void SetItem(Window* w, int index, std::string item) {
    g_state.items[index] = std::move(item);
    SetItemText(w, IDC_SMSC_LIST, index, ListText(g_state.items[index]));
}

// origin: the index of the loaded connection the item stands for, -1 for one added here.
int AppendItem(Window* w, std::string item, int origin) {
    // The returned index is the list box's, which equals the item's only while rows and items stay
    // in step.
    g_state.items.push_back(std::move(item));
    g_state.edits.origins.push_back(origin);
    return AddItem(w, IDC_SMSC_LIST, ListText(g_state.items.back()));
}

// Add stays visible in both states, so an empty page can still gain a connection.
void UpdateVisibility(Window* w) {
    bool any = !g_state.items.empty();
    for (int id : {IDC_SMSC_HEADING, IDC_SMSC_LIST, IDC_SMSC_PROPERTIES, IDC_SMSC_TEST,
                   IDC_SMSC_REMOVE, IDC_SMSC_STATS})
        Show(w, id, any);
    Show(w, IDC_SMSC_NONE, !any);
    Show(w, IDC_SMSC_ADD, true);
}

// After an apply the items follow the list as the file now holds it (another console's
// connections joined it); the selection stays on the same connection where it still exists.
void ShowItems(Window* w, const std::string& selectedName, int selectedIndex) {
    // When the row count is unchanged the rows are rewritten in place; otherwise the list is
    // cleared and refilled.
    int count = static_cast<int>(g_state.items.size());
    bool sameCount = ItemCount(w, IDC_SMSC_LIST) == count;
    if (!sameCount) ClearItems(w, IDC_SMSC_LIST);
    int select = -1;
    for (int i = 0; i < count; ++i) {
        const std::string& item = g_state.items[i];
        if (sameCount)
            SetItemText(w, IDC_SMSC_LIST, i, ListText(item));
        else
            AddItem(w, IDC_SMSC_LIST, ListText(item));
        // Matches the first item whose name equals the old selection exactly, letter case
        // included.
        if (select < 0 && !selectedName.empty() && ItemConnectionName(item) == selectedName)
            select = i;
    }
    // Otherwise the old index is kept, clamped to the last row. For example, index 5 with 3 items
    // selects 2. With no items, min gives -1, which leaves nothing selected.
    if (select < 0 && selectedIndex >= 0) select = std::min(selectedIndex, count - 1);
    SetSelection(w, IDC_SMSC_LIST, select);
    UpdateVisibility(w);
}

void Refresh(Window* w) {
    const SmscPageHooks& h = g_state.hooks;
    // A missing queue hook gives -1, which BuildSmscStatus shows as an empty queue line.
    long queue = h.outboundQueueSize ? static_cast<long>(h.outboundQueueSize()) : -1;
    bool active = h.gatewayActive && h.gatewayActive();
    std::vector<std::string> names;
    // Connection names are read only while the gateway is active; otherwise the status is the
    // not-active text and no status files are read.
    if (active) names = ReadConnectionList(1023);
    SmscStatusTexts t = BuildSmscStatus(queue, active, names);
    SetTextIfChanged(w, IDC_SMSC_QUEUE, t.queue);
    SetTextIfChanged(w, IDC_SMSC_STATUS, t.status);
    // The detail text is longer than the 499 characters SetTextIfChanged compares.
    if (GetText(w, IDC_SMSC_DETAIL) != t.detail) SetText(w, IDC_SMSC_DETAIL, t.detail);
    // Both fields feed the UI_TIMER test in SmscPageProc.
    g_state.lastRefresh = UiNowMs();
    g_state.refreshed = true;
}

// A negative select leaves the selection as it is; MarkChanged flags the sheet as having unsaved
// edits.
void Changed(Window* w, int select) {
    if (select >= 0) SetSelection(w, IDC_SMSC_LIST, select);
    UpdateVisibility(w);
    MarkChanged(w);
}

// After an Add, Properties or Remove, whatever its outcome: unsaved edits reach the file now.
void ApplyIfChanged() {
    // Counting ownApply around ApplySheet keeps the UI_PSN_KILLACTIVE handler from warning about
    // an empty list during this page's own apply.
    if (!UnsavedChanges()) return;
    ++g_state.ownApply;
    ApplySheet();
    --g_state.ownApply;
}

int SelectedOrComplain(Window* w) {
    int sel = GetSelection(w, IDC_SMSC_LIST);
    // Also refuses a selection past the end of items, so callers may index items with the result.
    if (sel < 0 || static_cast<size_t>(sel) >= g_state.items.size()) {
        MessageBox(w, "No connection selected", kProgramTitle, MB_OK | MB_ICONERROR);
        return -1;
    }
    return sel;
}

// Answers the hook for the kind; it is null when that hook was never set, and the final return
// covers a value outside the enum.
ConnectionDialogFn DialogFor(ConnectionKind kind) {
    const SmscPageHooks& h = g_state.hooks;
    switch (kind) {
        case ConnectionKind::kSmpp:
            return h.smpp;
        case ConnectionKind::kHttp:
            return h.http;
        case ConnectionKind::kUcp:
            return h.ucp;
        case ConnectionKind::kCimd:
            return h.cimd;
        case ConnectionKind::kAndroid:
            return h.android;
        case ConnectionKind::kModem:
            return h.modem;
    }
    return nullptr;
}

// A null hook counts as a cancel. So does an accepted dialog that leaves the descriptor without a
// name, since such an item would name no connection.
bool RunConnectionDialog(Window* w, ConnectionDialogFn fn, std::string* descriptor) {
    if (!fn) return false;
    intptr_t r = fn(w, descriptor);
    return r != 0 && !DescriptorName(*descriptor).empty();
}

void Properties(Window* w, int sel) {
    // Kept unchanged, so it can be compared with what the dialog hands back.
    const std::string incoming(ItemDescriptor(g_state.items[sel]));
    std::string descriptor = incoming;
    // The kind is taken from the name before the dialog runs, so the dialog that opens matches the
    // stored connection.
    ConnectionKind kind = ConnectionKindOf(DescriptorName(descriptor));
    // What the dialog shows of the stored settings: a value it hands back unchanged is not the
    // user's, and must not undo what another console wrote while the dialog was open.
    LoadedSettings shown = LoadDialogBaseline(incoming);
    if (!RunConnectionDialog(w, DialogFor(kind), &descriptor)) return;
    // The new item is compared as a whole with the old one; an edit that changes nothing is
    // neither stored nor marked as changed.
    std::string item = ConnectionItemText(DropUnchangedSettings(descriptor, incoming, shown));
    const std::string& old = g_state.items[sel];
    // An HTTP edit that changes only letter case is not taken.
    bool same = kind == ConnectionKind::kHttp ? ini::NamesEqual(item, old) : item == old;
    if (same) return;
    SetItem(w, sel, std::move(item));
    Changed(w, sel);
}

void Test(Window* w, int sel) {
    const SmscPageHooks& h = g_state.hooks;
    std::string name(ItemConnectionName(g_state.items[sel]));
    // A modem the gateway does not hold is tested directly; one it holds, by a test message.
    bool modem = ConnectionKindOf(name) == ConnectionKind::kModem;
    // A modem is tested directly when the gateway is inactive, or when there is no test hook at
    // all, even if the gateway is active.
    bool serviceHoldsIt = h.test && h.gatewayActive && h.gatewayActive();
    if (modem && h.testModem && !serviceHoldsIt)
        h.testModem(w, name);
    else if (h.test)
        h.test(w, name);
}

void Add(Window* w) {
    const SmscPageHooks& h = g_state.hooks;
    // Without the SMPP library no chooser appears and the type is a modem. The chooser hides UCP
    // and CIMD when their libraries are not loaded; its cancel falls to the default case.
    int type = h.smppLoaded ? ChooseSmscType(w, h.ucpLoaded, h.cimdLoaded) : kTypeModem;
    ConnectionDialogFn fn = nullptr;
    switch (type) {
        case kTypeModem:
            fn = h.addModem;
            break;
        case kTypeAndroid:
            fn = h.addAndroid;
            break;
        case kTypeSmpp:
            fn = h.smpp;
            break;
        case kTypeHttp:
            fn = h.http;
            break;
        case kTypeUcp:
            fn = h.ucp;
            break;
        case kTypeCimd:
            fn = h.cimd;
            break;
        default:
            return;
    }
    std::string descriptor;
    if (!RunConnectionDialog(w, fn, &descriptor)) return;
    // Origin -1 marks the item as added on the page, so the apply treats it as a new connection.
    int index = AppendItem(w, ConnectionItemText(descriptor), -1);
    Changed(w, index);
    // A new modem or Android phone opens its properties at once and is applied before the test
    // offer below, so the test sees the saved connection.
    if (type == kTypeModem || type == kTypeAndroid) {
        Properties(w, index);
        ApplyIfChanged();
    }
    if (type == kTypeAndroid &&
        MessageBox(w, "Would you like to send a test message via this modem?", kProgramTitle,
                   MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES)
        Test(w, index);
}

void Remove(Window* w, int sel) {
    std::string name(ItemConnectionName(g_state.items[sel]));
    if (MessageBox(w, "Delete this connection?", name, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
        return;
    const SmscPageHooks& h = g_state.hooks;
    // The Android phone's MMS route, account and directory are removed at once, before the list
    // change is applied, and are not restored if that apply fails.
    RemoveAndroidMmsRoute(
        name,
        [&](const std::string& route) {
            if (h.vaspOutDeleteUser) h.vaspOutDeleteUser(route.c_str());
        },
        [&](const std::string& dir) {
            if (h.deleteDirectoryTree) h.deleteDirectoryTree(dir);
        });
    g_state.items.erase(g_state.items.begin() + sel);
    // Erased at the same index as the item, so origins stay aligned with items.
    g_state.edits.origins.erase(g_state.edits.origins.begin() + sel);
    DeleteItem(w, IDC_SMSC_LIST, sel);
    // The item that moved up into sel is selected; when the last item went, the one before it is.
    // For example, removing index 2 of 3 selects 1.
    int next = g_state.items.empty()                          ? -1
               : sel < static_cast<int>(g_state.items.size()) ? sel
                                                              : sel - 1;
    Changed(w, next);
}

void Init(Window* w) {
    g_state.page = w;
    g_state.items.clear();
    g_state.edits = LoadConnectionListEdits();
    // LoadConnectionListEdits already filled origins 0..n-1; they are cleared so that AppendItem
    // rebuilds them in step with items instead of doubling them.
    g_state.edits.origins.clear();
    g_state.refreshed = false;
    SetTimer(w, kRefreshTimer, 1000);
    ClearItems(w, IDC_SMSC_LIST);
    for (size_t i = 0; i < g_state.edits.loaded.size(); ++i)
        AppendItem(w, ConnectionItemText(g_state.edits.loaded[i]), static_cast<int>(i));
    if (!g_state.items.empty()) SetSelection(w, IDC_SMSC_LIST, 0);
    UpdateVisibility(w);
    Refresh(w);
}

intptr_t Notify(Window* w, const Event& e) {
    switch (e.code) {
        case UI_PSN_SETACTIVE:
            // Clearing `refreshed` makes the UI_TIMER test true whatever time has passed.
            g_state.refreshed = false;  // the next tick refreshes at once
            return 0;
        case UI_PSN_KILLACTIVE:
            // The page's own applies after an edit are not a departure from the page.
            if (g_state.ownApply > 0 || !g_state.items.empty()) return 0;
            // Answers 0 only when the user picks Yes; No or Cancel answer 1.
            return MessageBox(w,
                              "No SMSC connections or modems are defined.  SMS Gateway will be "
                              "inactive.\r\n\r\nContinue?",
                              kProgramTitle, MB_YESNOCANCEL | MB_ICONWARNING) == IDYES
                       ? 0
                       : 1;
        case UI_PSN_APPLY: {
            // The selected name is taken before the apply, because a successful apply replaces
            // items with the merged list and their order may change.
            int sel = GetSelection(w, IDC_SMSC_LIST);
            std::string selected;
            if (sel >= 0 && size_t(sel) < g_state.items.size())
                selected = std::string(ItemConnectionName(g_state.items[sel]));
            std::string error;
            if (!ApplyConnectionItems(&g_state.items, &error, &g_state.edits)) {
                MessageBox(w, error, kProgramTitle, MB_OK | MB_ICONERROR);
                return 1;  // refused: the edits stay pending on the page
            }
            ShowItems(w, selected, sel);
            return DefPageProc(w, e);
        }
        default:
            return DefPageProc(w, e);
    }
}

intptr_t ChooserProc(Window* w, const Event& e) {
    struct Choice {
        int id;
        int result;
    };
    // OK tests the buttons in this order.
    static const Choice kChoices[] = {
        {IDC_TYPE_MODEM, kTypeModem}, {IDC_TYPE_SMPP, kTypeSmpp}, {IDC_TYPE_HTTP, kTypeHttp},
        {IDC_TYPE_UCP, kTypeUcp},     {IDC_TYPE_CIMD, kTypeCimd}, {IDC_TYPE_ANDROID, kTypeAndroid},
    };
    if (e.msg == UI_INIT) {
        // The parameter is the two-element array from ChooseSmscType: UCP loaded, then CIMD
        // loaded.
        const bool* libs = static_cast<const bool*>(GetDialogParam(w));
        Show(w, IDC_TYPE_UCP, libs[0]);
        Show(w, IDC_TYPE_CIMD, libs[1]);
        // Android starts checked, so OK without any other choice answers kTypeAndroid.
        SetCheck(w, IDC_TYPE_ANDROID, true);
        return 0;
    }
    if (e.msg == UI_COMMAND && e.id == IDOK) {
        // A checked but hidden button is skipped; with nothing visible checked the result is a
        // cancel.
        int result = kTypeCancel;
        for (const Choice& c : kChoices) {
            if (IsVisible(w, c.id) && IsChecked(w, c.id)) {
                result = c.result;
                break;
            }
        }
        EndDialog(w, result);
        return 1;
    }
    if (e.msg == UI_COMMAND && e.id == IDCANCEL) {
        EndDialog(w, kTypeCancel);
        return 1;
    }
    return 0;
}

const DialogTemplate& ChooserTemplate() {
    // The radio order on screen differs from kChoices; only the kChoices order decides OK's
    // result.
    static const DialogTemplate tpl = {
        "DIALOG_SMSCTYPE",
        "SMSC Connection Type",
        {
            {Label("SMSC Connection Type:")},
            {Radio(IDC_TYPE_ANDROID, "Android Phone", UI_GROUPSTART)},
            {Radio(IDC_TYPE_MODEM, "GSM Modem (USB or COM Port)")},
            {Radio(IDC_TYPE_SMPP, "SMPP over TCP/IP")},
            {Radio(IDC_TYPE_HTTP, "HTTP over TCP/IP")},
            {Radio(IDC_TYPE_UCP, "UCP/EMI over TCP/IP")},
            {Radio(IDC_TYPE_CIMD, "CIMD2 over TCP/IP")},
            {Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")},
        }};
    return tpl;
}

}  // namespace

int ChooseSmscType(Window* owner, bool ucpLoaded, bool cimdLoaded) {
    // The array lives on this stack frame for the whole modal DialogBox call that reads it at
    // UI_INIT.
    bool libs[2] = {ucpLoaded, cimdLoaded};
    return static_cast<int>(DialogBox(owner, ChooserTemplate(), ChooserProc, libs));
}

const DialogTemplate& SmscPageTemplate() {
    static const DialogTemplate tpl = {
        "DIALOG_MODEMS",
        "SMSC",
        {
            {Label("SMSC Connections:", 0, IDC_SMSC_HEADING)},
            // The tab stop pushes the connection name out of view.
            {ListBox(IDC_SMSC_LIST, 70, 10, 0, "500")},
            {TextBlock(kNoConnections, IDC_SMSC_NONE, 70)},
            {Button(IDC_SMSC_PROPERTIES, "&Properties"), Button(IDC_SMSC_TEST, "&Test"),
             Button(IDC_SMSC_REMOVE, "&Remove"), Button(IDC_SMSC_ADD, "&Add"),
             Button(IDC_SMSC_STATS, "&Stats")},
            {Label("", 70, IDC_SMSC_QUEUE)},
            {Label("", 70, IDC_SMSC_STATUS)},
            {TextBlock("", IDC_SMSC_DETAIL, 70)},
        }};
    return tpl;
}

intptr_t SmscPageProc(Window* w, const Event& e) {
    switch (e.msg) {
        case UI_INIT:
            Init(w);
            return 0;
        case UI_TIMER:
            // See kRefreshAfterMs; a page that was just activated refreshes at the first tick.
            if (e.id == kRefreshTimer &&
                (!g_state.refreshed || UiNowMs() - g_state.lastRefresh > kRefreshAfterMs))
                Refresh(w);
            return 0;
        case UI_DESTROY:
            // Clearing the state and page keeps later SmscPageConnectionNames calls from reading
            // items of a destroyed page.
            KillTimer(w, kRefreshTimer);
            if (g_state.page == w) g_state.page = nullptr;
            g_state.items.clear();
            g_state.edits = ConnectionListEdits();
            return 0;
        case UI_NOTIFY:
            return Notify(w, e);
        case UI_COMMAND:
            break;
        default:
            return 0;
    }
    // Declared before the switch, because a case label may not jump past an initialisation.
    int sel;
    switch (e.id) {
        case IDC_SMSC_LIST:
            if (e.code != UI_DBLCLK) return 0;
            // A double-click in the list acts like Properties; any other list notification is
            // ignored.
            [[fallthrough]];
        case IDC_SMSC_PROPERTIES:
            if ((sel = SelectedOrComplain(w)) >= 0) Properties(w, sel);
            // Runs even when nothing was selected or the dialog was cancelled, so earlier unsaved
            // edits are applied too.
            ApplyIfChanged();
            return 1;
        case IDC_SMSC_ADD:
            Add(w);
            ApplyIfChanged();
            return 1;
        case IDC_SMSC_REMOVE:
            if ((sel = SelectedOrComplain(w)) >= 0) Remove(w, sel);
            ApplyIfChanged();
            return 1;
        case IDC_SMSC_TEST:
            if ((sel = SelectedOrComplain(w)) >= 0) Test(w, sel);
            return 1;
        case IDC_SMSC_STATS:
            if ((sel = SelectedOrComplain(w)) >= 0 && g_state.hooks.stats)
                g_state.hooks.stats(w, std::string(ItemConnectionName(g_state.items[sel])));
            return 1;
    }
    return 0;
}

void SetSmscPageHooks(const SmscPageHooks& hooks) {
    g_state.hooks = hooks;
}

PageDef SmscConnectionsPage(const SmscPageHooks& hooks) {
    // The hooks are stored before the page is created, so Init and the handlers see them.
    SetSmscPageHooks(hooks);
    PageDef page;
    // The title is "Modems" when the SMPP library is not loaded, since only modems can be added
    // then.
    page.title = hooks.smppLoaded ? "SMSC" : "Modems";
    page.tpl = &SmscPageTemplate();
    page.proc = SmscPageProc;
    return page;
}

Window* SmscPageWindow() {
    return g_state.page;
}

std::vector<std::string> SmscPageConnectionNames() {
    std::vector<std::string> names;
    // Answers an empty list when no page window is live.
    if (!g_state.page) return names;
    for (const std::string& item : g_state.items) names.emplace_back(ItemConnectionName(item));
    return names;
}
