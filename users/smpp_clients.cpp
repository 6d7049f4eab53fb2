// The SMPP client connections dialog.
#include "users/smpp_clients.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/settings.h"
#include "libs/smsuser/accounts.h"
#include "libs/smsuser/activeusers.h"
#include "users/account_editor.h"
#include "users/active_clients.h"
#include "users/credits.h"
#include "users/usage.h"
#include "users/user_stats.h"

namespace {

// Timer id for the periodic list refresh started on UI_INIT; ClientsProc ignores timer events with
// any other id.
constexpr int kRefreshTimer = 1;
constexpr unsigned kRefreshMs = 5000;

// Shown after SuspendUser has stored the disabled login and replaced the credit counter.
const char kSuspended[] =
    "SMPP access disabled for account.\r\nCredit balance for account reset.\r\n\r\nNo more "
    "messages may be submitted by this user, but it may take up to 60 seconds to complete "
    "disconnection.\r\n\r\nTo re-enable account, edit user from SMS Users page.";

const DialogTemplate& ClientsTemplate() {
    static const DialogTemplate tpl = {
        DIALOG_SMPPCLIENTS,
        "SMPP Client Connections",
        {
            {ListBox(IDC_CLIENTS_LIST, 50, 10, UI_SORT, "25"),
             Edit(IDC_CLIENTS_DETAILS, 50, UI_MULTILINE | UI_READONLY, 2047, 10)},
            {Button(IDC_CLIENTS_STATS, "User &Stats"), Button(IDC_CLIENTS_EDIT, "&Edit User"),
             Button(IDC_CLIENTS_SUSPEND, "S&uspend User"),
             Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")},
        }};
    return tpl;
}

// Asked for again on every refresh and every details view rather than kept.
std::string FlagDirectory() {
    char dir[4096];
    return SMSActiveUsersDirectory(dir, sizeof dir);
}

// Keeps the tab, so "bob\t" and "bobby\t" stay distinct keys; a line with no tab is its own
// prefix.
std::string PrefixOf(const std::string& line) {
    size_t tab = line.find('\t');
    return tab == std::string::npos ? line : line.substr(0, tab + 1);
}

// The list line's name without the tab; empty when nothing is selected.
std::string SelectedAccount(Window* w) {
    int sel = GetSelection(w, IDC_CLIENTS_LIST);
    if (sel < 0) return {};
    std::string prefix = PrefixOf(ItemText(w, IDC_CLIENTS_LIST, sel));
    if (!prefix.empty() && prefix.back() == '\t') prefix.pop_back();
    return prefix;
}

void ShowDetails(Window* w) {
    std::string account = SelectedAccount(w);
    SetText(w, IDC_CLIENTS_DETAILS,
            account.empty()
                ? std::string()
                : ActiveAccountDetails(FlagDirectory(), account, ReadAccountUsage(account)));
}

// Updates the list in place: rows whose account is gone are deleted, changed counts are rewritten
// and new accounts are added. Keys are the lowercased name plus tab, matching
// CollectActiveAccounts, which groups flags regardless of letter case.
void Refresh(Window* w) {
    int sel = GetSelection(w, IDC_CLIENTS_LIST);
    // The selected account is remembered by lowercased prefix, because row indexes can move during
    // the update.
    std::string remembered =
        sel >= 0 ? LowerAscii(PrefixOf(ItemText(w, IDC_CLIENTS_LIST, sel))) : "";
    std::vector<std::string> lines;
    std::unordered_map<std::string, size_t> byPrefix;
    for (const ActiveAccount& a : CollectActiveAccounts(FlagDirectory())) {
        lines.push_back(ActiveAccountLine(a));
        byPrefix.emplace(LowerAscii(a.name + "\t"), lines.size() - 1);
    }
    std::vector<bool> listed(lines.size(), false);
    bool changed = false;
    // Walks from the end so that deleting row i does not shift rows still to be visited.
    for (int i = ItemCount(w, IDC_CLIENTS_LIST) - 1; i >= 0; --i) {
        std::string text = ItemText(w, IDC_CLIENTS_LIST, i);
        auto found = byPrefix.find(LowerAscii(PrefixOf(text)));
        if (found == byPrefix.end()) {
            DeleteItem(w, IDC_CLIENTS_LIST, i);
            changed = true;
            continue;
        }
        listed[found->second] = true;
        if (text != lines[found->second]) {
            SetItemText(w, IDC_CLIENTS_LIST, i, lines[found->second]);
            changed = true;
        }
    }
    // Accounts that matched no existing row are appended.
    for (size_t k = 0; k < lines.size(); ++k) {
        if (listed[k]) continue;
        AddItem(w, IDC_CLIENTS_LIST, lines[k]);
        changed = true;
    }
    // When nothing changed, the selection and the details text are left exactly as they were.
    if (!changed) return;
    // The selection is cleared and then restored by name; if that account has disconnected,
    // nothing stays selected and ShowDetails blanks the details.
    SetSelection(w, IDC_CLIENTS_LIST, -1);
    if (!remembered.empty()) {
        for (int i = 0; i < ItemCount(w, IDC_CLIENTS_LIST); ++i) {
            if (LowerAscii(PrefixOf(ItemText(w, IDC_CLIENTS_LIST, i))) == remembered) {
                SetSelection(w, IDC_CLIENTS_LIST, i);
                break;
            }
        }
    }
    ShowDetails(w);
}

void ReportStore(Window* w, int handle, const std::string& what) {
    // The buffer starts with this text, so it is what the message shows if the call leaves the
    // buffer unchanged.
    char why[512] = "unknown error";
    SMSGetUserFileError(handle, why, sizeof why);
    MessageBox(w, what + ": " + why + ".", kProgramTitle, MB_OK | MB_ICONERROR);
}

// Opens the store for writing and fetches the account; reports and answers 0 when it cannot.
int OpenAccount(Window* w, const std::string& account, UserAccountRecord* r) {
    // A handle of 0 means failure. A nonzero handle is left open, and the caller must close it.
    int handle = 0;
    if (!SMSOpenUserFile(&handle, GENERIC_READ | GENERIC_WRITE)) {
        ReportStore(w, 0, "The account store cannot be opened");
        return 0;
    }
    if (!SMSFindUserRecord(handle, account.c_str(), r)) {
        char why[512];
        // Tells a store error apart from an account that is not in the store by whether the store
        // reports an error text.
        if (SMSGetUserFileError(handle, why, sizeof why))
            ReportStore(w, handle, "User " + account + " cannot be read");
        else
            MessageBox(w, "User " + account + " is not defined.", kProgramTitle,
                       MB_OK | MB_ICONERROR);
        SMSCloseUserFile(handle);
        return 0;
    }
    return handle;
}

void EditUser(Window* w, const std::string& account) {
    UserAccountRecord r;
    int handle = OpenAccount(w, account, &r);
    if (!handle) return;
    // The name cannot be changed from here: the editor shows it disabled.
    if (AccountEditorDialog(w, &r, handle, true)) {
        // Runs only when the editor was confirmed; SMSAddUser stores the edited record, as the SMS
        // Users page also does for edits.
        if (!SMSAddUser(handle, &r))
            ReportStore(w, handle, "User " + account + " could not be saved");
    }
    SMSCloseUserFile(handle);
}

void SuspendUser(Window* w, const std::string& account) {
    UserAccountRecord r;
    int handle = OpenAccount(w, account, &r);
    if (!handle) return;
    // The disabled login is stored first; if that fails, the credit counter is left untouched.
    r.smppLogin = 0;
    if (!SMSAddUser(handle, &r)) {
        ReportStore(w, handle, "User " + account + " could not be suspended");
        SMSCloseUserFile(handle);
        return;
    }
    // Deleting and then creating leaves an empty counter, a balance of 0, so any positive charge
    // now goes negative. A writer that was waiting on the old file sees a different inode and
    // locks the new one.
    DeleteCreditCounter(account);
    CreateCreditCounter(account);
    MessageBox(w, kSuspended, kProgramTitle, MB_OK | MB_ICONINFORMATION);
    SMSCloseUserFile(handle);
}

intptr_t ClientsProc(Window* w, const Event& e) {
    switch (e.msg) {
        // The list is filled once at once, then every kRefreshMs through the timer.
        case UI_INIT:
            Refresh(w);
            SetTimer(w, kRefreshTimer, kRefreshMs);
            return 0;
        case UI_TIMER:
            if (e.id == kRefreshTimer) Refresh(w);
            return 0;
        case UI_COMMAND: {
            // A selection change only updates the details; every other notification except a click
            // stops here.
            if (e.id == IDC_CLIENTS_LIST && e.code == UI_SELCHANGE) ShowDetails(w);
            if (e.code != UI_CLICKED) return 0;
            if (e.id == IDOK || e.id == IDCANCEL) {
                EndDialog(w, e.id == IDOK ? 1 : 0);
                return 1;
            }
            std::string account = SelectedAccount(w);
            // The account buttons do nothing when no row is selected.
            if (account.empty()) return 0;
            if (e.id == IDC_CLIENTS_STATS) UserStatsDialog(w, account);
            if (e.id == IDC_CLIENTS_EDIT) EditUser(w, account);
            if (e.id == IDC_CLIENTS_SUSPEND) SuspendUser(w, account);
            return 0;
        }
    }
    return 0;
}

}  // namespace

intptr_t SmppClientsDialog(Window* owner) {
    return DialogBox(owner, ClientsTemplate(), ClientsProc, nullptr);
}
