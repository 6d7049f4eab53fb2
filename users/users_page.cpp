// The "SMS Users" page (DIALOG_SMSUSERS).
#include "users/users_page.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/loaded_settings.h"
#include "config/scramble.h"
#include "config/settings.h"
#include "libs/smsuser/accounts.h"
#include "users/account_editor.h"
#include "users/account_names.h"
#include "users/user_stats.h"

namespace {

// Callbacks installed through SetUsersPageHooks; each one is called only when it is set.
UsersPageHooks g_hooks;

// The page's settings as apply would write them (empty = key removed).
struct PageValues {
    std::string day, month, separate, threshold;
};
// Same order as the PageValues fields, which Apply pairs with these keys by index.
const char* const kKeys[4] = {"DefaultMsgLimitPerDay", "DefaultMsgLimitPerMonth",
                              "SeparateUserQueues", "UserQueueThreshold"};

// Per-page state. A store of 0 means no open store; the destructor closes any open handle.
struct Page {
    int store = 0;
    bool writable = false;
    bool readable = false;
    // Set while Init fills the controls, so that their notifications do not call MarkChanged.
    bool loading = false;
    // Index of the record held in cache, or -1. Refresh drops it, and DeleteSelected drops it
    // before each fetch, because row indexes move when the store changes.
    int cacheIndex = -1;
    UserAccountRecord cache{};
    LoadedSettings loaded;
    PageValues atLoad;  // what apply would have written right after loading
    ~Page() {
        if (store) SMSCloseUserFile(store);
    }
};

// strnlen stops at the field's size, so a name that fills the whole field without a terminator
// still reads correctly.
std::string Name(const UserAccountRecord& r) {
    return std::string(r.name, strnlen(r.name, sizeof r.name));
}

std::string StoreReason(int handle) {
    char why[512];
    if (SMSGetUserFileError(handle, why, sizeof why)) return why;
    return "unknown error";
}

void ReportStore(Window* w, Page* p, const std::string& what) {
    MessageBox(w, what + ": " + StoreReason(p->store) + ".", kProgramTitle, MB_OK | MB_ICONERROR);
}

// The virtual list asks for every column of a row in turn; the one-record cache answers the second
// column without reading the store again. A failed read clears the cache.
bool Fetch(Page* p, int index, UserAccountRecord* out) {
    if (index < 0 || !p->readable) return false;
    if (p->cacheIndex != index) {
        if (!SMSGetUserRecord(p->store, index, &p->cache)) {
            p->cacheIndex = -1;
            return false;
        }
        p->cacheIndex = index;
    }
    if (out) *out = p->cache;
    return true;
}

void ShowStoreState(Window* w, Page* p, const std::string& problem) {
    SetText(w, IDC_USERS_STORE_ERROR, problem);
    // The error label appears only when there is a problem. Stats needs only a readable store;
    // Add, Edit and Delete need a writable one.
    Show(w, IDC_USERS_STORE_ERROR, !problem.empty());
    Enable(w, IDC_USERS_ADD, p->writable);
    Enable(w, IDC_USERS_EDIT, p->writable);
    Enable(w, IDC_USERS_DELETE, p->writable);
    Enable(w, IDC_USERS_STATS, p->readable);
}

// Row count from the store; a store that cannot be read is reported, never shown as empty.
void Refresh(Window* w, Page* p) {
    p->cacheIndex = -1;
    int count = p->readable ? SMSGetRecordCount(p->store) : 0;
    // A negative count is a read failure: both flags are cleared, so every store button is
    // disabled, and the list shows no rows.
    if (count < 0) {
        std::string problem = "The account store cannot be read: " + StoreReason(p->store) + ".";
        p->readable = p->writable = false;
        ShowStoreState(w, p, problem);
        MessageBox(w, problem, kProgramTitle, MB_OK | MB_ICONERROR);
        count = 0;
    }
    SetRowCount(w, IDC_USERS_LIST, count);
    RedrawRows(w, IDC_USERS_LIST);
}

void OpenStore(Window* w, Page* p) {
    std::string problem;
    if (SMSOpenUserFile(&p->store, GENERIC_READ | GENERIC_WRITE)) {
        p->readable = p->writable = true;
        return;
    }
    // The reason is taken from the failed read-write open before the read-only attempt can replace
    // it.
    char why[512] = "";
    SMSGetUserFileError(0, why, sizeof why);
    p->store = 0;
    if (SMSOpenUserFile(&p->store, GENERIC_READ)) {
        p->readable = true;
        problem = std::string("The account store is read-only (") + why +
                  "): accounts cannot be added, edited or deleted.";
    } else {
        p->store = 0;
        problem = std::string("The account store cannot be opened: ") + why + ".";
    }
    ShowStoreState(w, p, problem);
    MessageBox(w, problem, kProgramTitle, MB_OK | MB_ICONERROR);
}

// The older single web login becomes the first account.
void MigrateWebLogin(Window* w, Page* p) {
    // The name is cut to kAccountNameMax; an empty setting means there is nothing to migrate.
    std::string user = ReadSetting("SMSGW", "WebUserName").substr(0, kAccountNameMax);
    if (user.empty()) return;
    std::string pass = UnscramblePassword("zaradaz", ReadSetting("SMSGW", "WebPass"));
    UserAccountRecord r;
    // Zeroing first leaves every copied string terminated and every other field at 0.
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.name, user.data(), user.size());
    std::memcpy(r.fullName, user.data(), user.size());
    // At most size - 1 bytes are copied, so the password's last byte stays 0.
    std::memcpy(r.password, pass.data(), std::min(pass.size(), sizeof r.password - 1));
    // The old settings are removed only once the store holds the account; on failure they stay for
    // the next attempt.
    if (!SMSAddUser(p->store, &r) || SMSGetRecordCount(p->store) < 1) {
        ReportStore(w, p, "The web login " + user + " could not be made a user account");
        return;
    }
    WriteSetting("SMSGW", "WebUserName", std::nullopt);
    WriteSetting("SMSGW", "WebPass", std::nullopt);
}

PageValues Current(Window* w) {
    PageValues v;
    auto number = [&](int id) {
        uint32_t n = ReadNumber(GetText(w, id));
        return n ? std::to_string(n) : std::string();
    };
    if (IsChecked(w, IDC_USERS_LIMITS)) {
        v.day = number(IDC_USERS_DAY);
        v.month = number(IDC_USERS_MONTH);
    }
    bool separate = IsChecked(w, IDC_USERS_SEPARATE);
    v.separate = YesNo(separate);
    if (separate) v.threshold = number(IDC_USERS_THRESHOLD);
    return v;
}

void EnableSettings(Window* w) {
    bool limits = IsChecked(w, IDC_USERS_LIMITS);
    for (int id : {IDC_USERS_DAY_LABEL, IDC_USERS_DAY, IDC_USERS_MONTH_LABEL, IDC_USERS_MONTH})
        Enable(w, id, limits);
    bool separate = IsChecked(w, IDC_USERS_SEPARATE);
    Enable(w, IDC_USERS_THRESHOLD_LABEL, separate);
    Enable(w, IDC_USERS_THRESHOLD, separate);
}

void Init(Window* w, Page* p) {
    p->loading = true;
    OpenStore(w, p);
    // Migration runs only on a writable store that has no accounts yet.
    if (p->writable && SMSGetRecordCount(p->store) == 0) MigrateWebLogin(w, p);
    Refresh(w, p);
    if (p->readable && SMSGetRecordCount(p->store) > 0) SetSelection(w, IDC_USERS_LIST, 0);
    SetFocus(w, IDC_USERS_LIST);

    const std::string& path = SmsgwIniPath();
    std::string day = LoadSetting(&p->loaded, path, "SMSGW", kKeys[0]);
    std::string month = LoadSetting(&p->loaded, path, "SMSGW", kKeys[1]);
    SetText(w, IDC_USERS_DAY, day);
    SetText(w, IDC_USERS_MONTH, month);
    // The limits box is checked only when both the day and the month limit are set.
    SetCheck(w, IDC_USERS_LIMITS, !day.empty() && !month.empty());
    // A missing SeparateUserQueues key counts as "Yes".
    SetCheck(w, IDC_USERS_SEPARATE, IsYes(LoadSetting(&p->loaded, path, "SMSGW", kKeys[2], "Yes")));
    uint32_t threshold = ReadNumber(LoadSetting(&p->loaded, path, "SMSGW", kKeys[3]));
    SetText(w, IDC_USERS_THRESHOLD, threshold ? std::to_string(threshold) : "Default");
    EnableSettings(w);
    // Taken through Current after the controls are filled, so values it normalises do not differ
    // from what Apply compares them with: a stored "007" reads as "7" both times and causes no
    // write.
    p->atLoad = Current(w);
    p->loading = false;
}

// The account's keys in both sections and its own section are removed in one batch.
void RemoveAccountSettings(const std::string& name) {
    SettingsBatch batch;
    batch.Write("Inbound SMS Routing", name, std::nullopt);
    batch.Write("SMPPServerAsyncWindowSize", name, std::nullopt);
    batch.RemoveSection("SMPPClient - " + name);
    batch.Commit();
}

bool Store(Window* w, Page* p, const UserAccountRecord& r) {
    if (SMSAddUser(p->store, &r)) return true;
    ReportStore(w, p, "User " + Name(r) + " could not be saved");
    return false;
}

void EditSelected(Window* w, Page* p) {
    if (!p->writable) return;
    UserAccountRecord r;
    if (!Fetch(p, GetSelection(w, IDC_USERS_LIST), &r)) return;
    std::string oldName = Name(r);
    // False when the editor was cancelled; nothing has changed in that case.
    if (!AccountEditorDialog(w, &r, p->store)) return;
    std::string newName = Name(r);
    // The edited account is stored before the old name goes, so that a store that refuses the
    // write loses nothing.
    if (!Store(w, p, r)) return Refresh(w, p);
    // On a rename the old record, directory, settings and hook registration follow the new name; a
    // failed delete of the old record is reported, but the remaining steps still run.
    if (!SameAccountName(oldName, newName)) {
        if (!SMSDeleteUser(p->store, oldName.c_str()))
            ReportStore(w, p, "User " + oldName + " could not be removed after the rename");
        std::string from = AccountDirectoryPath(oldName), to = AccountDirectoryPath(newName);
        // The directory is renamed only when both names give a path.
        if (!from.empty() && !to.empty()) std::rename(from.c_str(), to.c_str());
        RemoveAccountSettings(oldName);
        if (g_hooks.vaspOutDeleteUser) g_hooks.vaspOutDeleteUser(oldName.c_str());
        if (g_hooks.vaspOutAddUser) g_hooks.vaspOutAddUser(newName.c_str());
    }
    Refresh(w, p);
}

void AddAccount(Window* w, Page* p) {
    if (!p->writable) return;
    UserAccountRecord r;
    // A zeroed record opens the editor blank.
    std::memset(&r, 0, sizeof r);
    AccountCredit credit;
    if (!AccountEditorDialog(w, &r, p->store, false, &credit)) return;
    std::string name = Name(r);
    if (Store(w, p, r)) {
        // The directory and credit are set up only after the store has accepted the account.
        AccountDirectory(name);
        ApplyAccountCredit(name, credit);
        if (g_hooks.vaspOutAddUser) g_hooks.vaspOutAddUser(name.c_str());
    } else {
        // The editor wrote the name's settings before the store refused the account: they go
        // again, unless the name is an account after all (another console added it meanwhile).
        UserAccountRecord found;
        if (!SMSFindUserRecord(p->store, name.c_str(), &found)) RemoveAccountSettings(name);
    }
    Refresh(w, p);
}

void DeleteSelected(Window* w, Page* p) {
    if (!p->writable) return;
    std::vector<int> rows = GetSelections(w, IDC_USERS_LIST);
    if (rows.empty()) return;
    std::string question =
        rows.size() == 1 ? "Delete User?" : "Delete " + std::to_string(rows.size()) + " users?";
    if (MessageBox(w, question, kProgramTitle, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // The names first: indexes move as accounts go.
    std::vector<std::string> names;
    for (int row : rows) {
        p->cacheIndex = -1;
        UserAccountRecord r;
        if (Fetch(p, row, &r)) names.push_back(Name(r));
    }
    for (const std::string& name : names) {
        if (!SMSDeleteUser(p->store, name.c_str())) {
            ReportStore(w, p, "User " + name + " could not be deleted");
            // Stops at the first failure; accounts already deleted stay deleted.
            break;
        }
        std::string dir = AccountDirectoryPath(name);
        // The account's directory tree is removed only through the hook.
        if (!dir.empty() && g_hooks.deleteDirectoryTree) g_hooks.deleteDirectoryTree(dir);
        RemoveAccountSettings(name);
        if (g_hooks.vaspOutDeleteUser) g_hooks.vaspOutDeleteUser(name.c_str());
    }
    SetSelection(w, IDC_USERS_LIST, -1);
    Refresh(w, p);
    // The row at the first selected position is selected again, or the last row if that is past
    // the end. Deleting rows 4 and 5 of 6 leaves 4 rows, so row 3 is selected.
    int first = rows.front();
    int count = SMSGetRecordCount(p->store);
    if (count > 0) SetSelection(w, IDC_USERS_LIST, first < count ? first : count - 1);
}

void StatsSelected(Window* w, Page* p) {
    UserAccountRecord r;
    if (Fetch(p, GetSelection(w, IDC_USERS_LIST), &r)) UserStatsDialog(w, Name(r));
}

bool Apply(Window* w, Page* p) {
    PageValues now = Current(w);
    const std::string* values[4] = {&now.day, &now.month, &now.separate, &now.threshold};
    const std::string* loaded[4] = {&p->atLoad.day, &p->atLoad.month, &p->atLoad.separate,
                                    &p->atLoad.threshold};
    // Only keys whose value differs from the one at load are staged, so settings the user did not
    // touch are not rewritten.
    for (int i = 0; i < 4; ++i)
        if (*values[i] != *loaded[i])
            StageSetting(&p->loaded, SmsgwIniPath(), "SMSGW", kKeys[i], *values[i]);
    if (!CommitSettings(&p->loaded)) {
        MessageBox(w,
                   "The SMS Users settings could not be saved: " + LastSettingsWriteFailure() + ".",
                   kProgramTitle, MB_OK | MB_ICONERROR);
        return false;
    }
    // atLoad moves on only after a successful commit, so a failed apply stages the same values
    // again next time.
    p->atLoad = now;
    return true;
}

void Command(Window* w, Page* p, const Event& e) {
    switch (e.id) {
        case IDC_USERS_LIST:
            // In the list, double-click or Enter edits, Insert adds and Delete deletes.
            if (e.code == UI_DBLCLK || e.code == UI_KEY_ENTER) EditSelected(w, p);
            if (e.code == UI_KEY_INSERT) AddAccount(w, p);
            if (e.code == UI_KEY_DELETE) DeleteSelected(w, p);
            return;
        case IDC_USERS_EDIT:
            return EditSelected(w, p);
        case IDC_USERS_ADD:
            return AddAccount(w, p);
        case IDC_USERS_DELETE:
            return DeleteSelected(w, p);
        case IDC_USERS_STATS:
            return StatsSelected(w, p);
        case IDC_USERS_LIMITS:
        case IDC_USERS_SEPARATE:
            EnableSettings(w);
            // Checking boxes from Init also sends commands; loading keeps them from marking the
            // page as changed.
            if (!p->loading) MarkChanged(w);
            return;
        case IDC_USERS_DAY:
        case IDC_USERS_MONTH:
        case IDC_USERS_THRESHOLD:
            // The threshold counts too: an edit that Cancel would drop without a question is lost.
            if (e.code == UI_CHANGED && !p->loading) MarkChanged(w);
            return;
    }
}

}  // namespace

void SetUsersPageHooks(const UsersPageHooks& hooks) {
    g_hooks = hooks;
}

const DialogTemplate& UsersPageTemplate() {
    static const DialogTemplate tpl = {
        DIALOG_SMSUSERS,
        "SMS Users",
        {
            {ListView(IDC_USERS_LIST, "User Name:35|Full Name:35", 10, UI_VIRTUAL | UI_MULTISEL,
                      70)},
            {Button(IDC_USERS_STATS, "&Stats"), Button(IDC_USERS_EDIT, "&Edit"),
             Button(IDC_USERS_ADD, "&Add"), Button(IDC_USERS_DELETE, "&Delete")},
            {Check(IDC_USERS_LIMITS, "Enable message sending limits on user accounts")},
            {Label("Max Messages per Day:", 26, IDC_USERS_DAY_LABEL),
             Edit(IDC_USERS_DAY, 12, UI_NUMBER, 10)},
            {Label("Max Messages per Month:", 26, IDC_USERS_MONTH_LABEL),
             Edit(IDC_USERS_MONTH, 12, UI_NUMBER, 10)},
            {Check(IDC_USERS_SEPARATE, "Separate outbound message queues for each user")},
            {Label("User Queue Size Threshold:", 26, IDC_USERS_THRESHOLD_LABEL),
             Edit(IDC_USERS_THRESHOLD, 12, 0, 10)},
            // Shown only when the account store cannot be opened or read.
            {Label("", 70, IDC_USERS_STORE_ERROR)},
        }};
    return tpl;
}

intptr_t UsersPageProc(Window* w, const Event& e) {
    Page* p = DialogState<Page>(w, e);
    switch (e.msg) {
        case UI_INIT:
            Show(w, IDC_USERS_STORE_ERROR, false);
            Init(w, p);
            return 0;
        case UI_GETROW: {
            UserAccountRecord r;
            // A row that cannot be fetched leaves e.text as the list gave it.
            if (e.text && Fetch(p, e.row, &r))
                *e.text = e.col == 0
                              ? Name(r)
                              : std::string(r.fullName, strnlen(r.fullName, sizeof r.fullName));
            return 0;
        }
        case UI_FINDROW: {
            // Type-ahead search: answers the found index plus 1, or -1 when there is no match or
            // no text.
            if (!p->readable || !e.text || e.text->empty()) return -1;
            UserAccountRecord r;
            int index = SMSFindFirstUserRecord(p->store, e.text->c_str(), &r);
            if (index < 0) return -1;
            // The found record is cached so that the list's next request for that row needs no
            // read.
            p->cache = r;
            p->cacheIndex = index;
            return index + 1;
        }
        case UI_COMMAND:
            Command(w, p, e);
            return 0;
        case UI_NOTIFY:
            // Reread on activation, so that accounts changed elsewhere, for example a user edited
            // from the SMPP clients dialog, are shown.
            if (e.code == UI_PSN_SETACTIVE && p && p->readable) Refresh(w, p);
            // A failed apply returns 1 here instead of passing the notification on to DefPageProc.
            if (e.code == UI_PSN_APPLY && !Apply(w, p)) return 1;
            break;
    }
    return DefPageProc(w, e);
}
