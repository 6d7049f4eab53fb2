// The "2-Way" page (DIALOG_RECV).
#include "twoway/twoway_page.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config/directories.h"
#include "config/loaded_settings.h"
#include "config/settings.h"
#include "connections/http_charsets.h"
#include "service/service.h"
#include "twoway/keyword_editor.h"
#include "twoway/keywords.h"

namespace {

// Set by SetTwoWayPageHooks. A default phpSearch searches this machine, and a null restartGateway
// falls back to RestartGatewayService. A null view hook leaves its View button disabled.
TwoWayPageHooks g_hooks;

// Always the first item of the character set list. When it is selected, Current leaves
// ReceiveSMSCharset empty, so Apply removes the key if it was set at load.
constexpr char kDefaultCharset[] = "(default)";

// The keys apply writes, in the order it writes them.
enum Key { kReceiveSms, kReceiveMms, kMmsToSms, kPostUrl, kPhpEnable, kPhpRemote, kCharset, kKeys };
// Indexed by Key, so the names must stay in the enum's order.
const char* const kKeyNames[kKeys] = {"ReceiveSMS",       "ReceiveMMS", "2WayMMSToSMS",
                                      "2WayMMSPostURL",   "PHPEnable",  "PHPAllowRemote",
                                      "ReceiveSMSCharset"};

// The page's settings as apply writes them (empty: the key is removed).
struct Values {
    // Indexed by Key. An empty string means the key is removed on apply.
    std::string v[kKeys];
};

struct Page {
    // While true, Changed does not mark the page changed, so filling the controls in Init does not
    // count as an edit.
    bool loading = false;
    // Filled by LoadSetting in Init. Apply stages its changes into it and commits them.
    LoadedSettings loaded;
    // Apply writes only the keys whose value differs from this. It is replaced after each
    // successful commit, so a later apply writes only newer edits.
    Values atLoad;  // what apply would have written right after loading
};

// A missing key counts as Yes. The result decides whether both View buttons are shown.
bool StatusPageEnabled() {
    return IsYes(ReadSetting("SMSGW", "StatusDialogEnabled", "Yes"));
}

// An IPv6 literal contains ':' and is bracketed so that a port can follow it, for example
// "fe80::1" becomes "[fe80::1]". An already bracketed host is left as it is.
std::string HostForUrl(std::string host) {
    if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
    return host;
}

// The enables follow the boxes in a chain. SMS enables the table, Add and MMS. Edit and Remove
// also need at least one line. MMS to SMS needs MMS. The URL needs MMS without MMS to SMS. PHP
// remote depends only on the PHP box.
void UpdateEnables(Window* w) {
    const bool sms = IsChecked(w, IDC_RECV_SMS);
    const bool any = ItemCount(w, IDC_RECV_TABLE) > 0;
    for (int id : {IDC_RECV_TABLE_LABEL, IDC_RECV_TABLE, IDC_RECV_ADD, IDC_RECV_MMS})
        Enable(w, id, sms);
    Enable(w, IDC_RECV_EDIT, sms && any);
    Enable(w, IDC_RECV_REMOVE, sms && any);
    const bool mms = sms && IsChecked(w, IDC_RECV_MMS);
    Enable(w, IDC_RECV_MMS_TO_SMS, mms);
    const bool url = mms && !IsChecked(w, IDC_RECV_MMS_TO_SMS);
    Enable(w, IDC_RECV_URL_LABEL, url);
    Enable(w, IDC_RECV_URL, url);
    Enable(w, IDC_RECV_PHP_REMOTE, IsChecked(w, IDC_RECV_PHP));
}

// The PHP directory, created when missing; false with the reason when it cannot be.
bool MakePhpDirectory(std::string* dir, std::string* why) {
    *dir = GetPhpDirectory();
    std::error_code ec;
    // The error_code overloads report failures through ec instead of throwing.
    if (std::filesystem::is_directory(*dir, ec)) return true;
    std::filesystem::create_directories(*dir, ec);
    // Checked again so that only an existing directory counts as success. With no error code, the
    // reason given is that the path is not a directory.
    if (!ec && std::filesystem::is_directory(*dir)) return true;
    *why = ec ? ec.message() : "it is not a directory";
    return false;
}

// Enables PHP on the page: the program must be found and the directory must exist. Shows the
// status line; with report, a failure is said in a message box.
bool StartPhp(Window* w, bool report) {
    // By default remember is set, so a found path is written to PHP-CGI.EXE, and a stale one may
    // be removed.
    PhpLocation php = LocatePhpCgi(g_hooks.phpSearch);
    if (!php.found) {
        if (report) MessageBox(w, PhpNotFoundMessage(php), kProgramTitle, MB_OK | MB_ICONERROR);
        return false;
    }
    std::string dir, why;
    // With report (a click), a directory that cannot be created fails. Without report (loading),
    // it still returns true, so PHP opens checked and the status line shows the problem in red.
    if (!MakePhpDirectory(&dir, &why)) {
        if (report) {
            MessageBox(w, "The PHP directory " + dir + " cannot be created: " + why + ".",
                       kProgramTitle, MB_OK | MB_ICONERROR);
            return false;
        }
        SetText(w, IDC_RECV_PHP_STATUS,
                LocalPhpUrl() + " resolves to " + dir + " (it cannot be created: " + why + ")");
        SetTextColor(w, IDC_RECV_PHP_STATUS, UI_COLOR_RED);
        return true;
    }
    SetText(w, IDC_RECV_PHP_STATUS, LocalPhpUrl() + " resolves to " + dir);
    SetTextColor(w, IDC_RECV_PHP_STATUS, UI_COLOR_DEFAULT);
    return true;
}

// Item 0 is the default entry, selected when the stored value is empty. Init passes "utf-8" when
// the key is missing.
void FillCharsets(Window* w, const std::string& stored) {
    ClearItems(w, IDC_RECV_CHARSET);
    AddItem(w, IDC_RECV_CHARSET, kDefaultCharset);
    for (const std::string& name : HttpCharsetList()) AddItem(w, IDC_RECV_CHARSET, name);
    if (stored.empty()) {
        SetSelection(w, IDC_RECV_CHARSET, 0);
    } else if (!SelectItemText(w, IDC_RECV_CHARSET, stored)) {
        // A name this system cannot convert is still the gateway's setting: shown and kept.
        SetSelection(w, IDC_RECV_CHARSET, AddItem(w, IDC_RECV_CHARSET, stored));
    }
}

// A list line is the entry followed by TAB-separated actions. A line without actions is the entry
// itself.
std::string EntryOf(const std::string& listText) {
    return listText.substr(0, listText.find('\t'));
}

// Refills the list from the table; selects the line of entry (when given), else index.
void FillKeywords(Window* w, const std::string* entry, int index) {
    ClearItems(w, IDC_RECV_TABLE);
    for (const std::string& e : ReadKeywordTable()) AddItem(w, IDC_RECV_TABLE, KeywordListText(e));
    const int count = ItemCount(w, IDC_RECV_TABLE);
    int select = count > 0 ? std::min(std::max(index, 0), count - 1) : -1;
    if (entry) {
        for (int i = 0; i < count; ++i) {
            std::string text = ItemText(w, IDC_RECV_TABLE, i);
            // A line matches when it starts with the entry plus TAB, or equals the entry by
            // ini::NamesEqual.
            if (StartsWithNoCase(text, *entry + "\t") || ini::NamesEqual(text, *entry)) {
                select = i;
                break;
            }
        }
    }
    SetSelection(w, IDC_RECV_TABLE, select);
    UpdateEnables(w);
}

Values Current(Window* w) {
    Values c;
    const bool sms = IsChecked(w, IDC_RECV_SMS);
    const bool mms = IsChecked(w, IDC_RECV_MMS);
    c.v[kReceiveSms] = YesNo(sms);
    // ReceiveMMS is Yes only when SMS is also checked.
    c.v[kReceiveMms] = YesNo(sms && mms);
    // Exactly one of 2WayMMSToSMS and 2WayMMSPostURL gets a value. The other stays empty, so Apply
    // removes it when it differs from load.
    if (mms && IsChecked(w, IDC_RECV_MMS_TO_SMS))
        c.v[kMmsToSms] = "Yes";
    else
        c.v[kPostUrl] = GetText(w, IDC_RECV_URL);
    c.v[kPhpEnable] = YesNo(IsChecked(w, IDC_RECV_PHP));
    c.v[kPhpRemote] = YesNo(IsChecked(w, IDC_RECV_PHP_REMOTE));
    std::string charset = GetSelectedText(w, IDC_RECV_CHARSET);
    if (charset != kDefaultCharset) c.v[kCharset] = charset;
    return c;
}

void Init(Window* w, Page* p) {
    p->loading = true;
    const std::string& path = SmsgwIniPath();
    auto load = [&](Key k, const char* def) {
        return LoadSetting(&p->loaded, path, "SMSGW", kKeyNames[k], def);
    };
    // The SMS box is set before FillKeywords because FillKeywords calls UpdateEnables, which reads
    // it.
    FillCharsets(w, load(kCharset, "utf-8"));
    const bool sms = IsYes(load(kReceiveSms, "Yes"));
    SetCheck(w, IDC_RECV_SMS, sms);
    FillKeywords(w, nullptr, 0);
    SetCheck(w, IDC_RECV_MMS, sms && IsYes(load(kReceiveMms, "No")));
    SetText(w, IDC_RECV_URL, load(kPostUrl, ""));
    SetCheck(w, IDC_RECV_MMS_TO_SMS, IsYes(load(kMmsToSms, "No")));
    const bool phpStored = IsYes(load(kPhpEnable, "No"));
    // StartPhp runs only when PHP is stored as enabled. It is called without report, so loading
    // shows no message box.
    SetCheck(w, IDC_RECV_PHP, phpStored && StartPhp(w, false));
    SetCheck(w, IDC_RECV_PHP_REMOTE, IsYes(load(kPhpRemote, "No")));
    const bool views = StatusPageEnabled();
    Show(w, IDC_RECV_SMS_VIEW, views);
    Show(w, IDC_RECV_MMS_VIEW, views);
    Enable(w, IDC_RECV_SMS_VIEW, g_hooks.viewReceivedSms != nullptr);
    Enable(w, IDC_RECV_MMS_VIEW, g_hooks.viewReceivedMms != nullptr);
    UpdateEnables(w);
    // Taken after every control is set, so an untouched page writes nothing on apply.
    p->atLoad = Current(w);
    // PHP stored as enabled that cannot run opens unchecked, and apply then stores "No".
    p->atLoad.v[kPhpEnable] = YesNo(phpStored);
    p->loading = false;
}

void Changed(Window* w, Page* p) {
    if (!p->loading) MarkChanged(w);
}

void PhpClicked(Window* w, Page* p) {
    // Unchecking clears the status line and never fails.
    if (!IsChecked(w, IDC_RECV_PHP)) {
        SetText(w, IDC_RECV_PHP_STATUS, "");
        UpdateEnables(w);
        Changed(w, p);
        return;
    }
    // A failed start unchecks the box again and leaves the page unmarked, since nothing changed.
    if (!StartPhp(w, true)) {
        SetCheck(w, IDC_RECV_PHP, false);
        UpdateEnables(w);
        return;
    }
    UpdateEnables(w);
    Changed(w, p);
}

void AddKeyword(Window* w) {
    std::string entry;
    if (!KeywordEditorDialog(w, &entry)) return;
    if (!AppendKeyword(entry))
        MessageBox(w,
                   "The keyword " + entry +
                       " could not be added to the table: " + LastSettingsWriteFailure() + ".",
                   kProgramTitle, MB_OK | MB_ICONERROR);
    FillKeywords(w, &entry, 0);
}

void EditKeyword(Window* w) {
    const int sel = GetSelection(w, IDC_RECV_TABLE);
    // Double-click and Enter come from the list even while Edit is disabled (SMS off), so the
    // enable is checked here.
    if (sel < 0 || !IsEnabled(w, IDC_RECV_EDIT)) return;
    const std::string old = EntryOf(ItemText(w, IDC_RECV_TABLE, sel));
    std::string entry = old;
    if (!KeywordEditorDialog(w, &entry)) return;
    // A change of letter case alone is a change too: the editor renamed the section.
    if (entry != old && !RenameKeyword(old, entry))
        MessageBox(w,
                   "The keyword " + old + " could not be renamed to " + entry + ": " +
                       LastSettingsWriteFailure() + ".",
                   kProgramTitle, MB_OK | MB_ICONERROR);
    // The edited entry is reselected by its new text, falling back to the old index.
    FillKeywords(w, &entry, sel);
}

void RemoveSelected(Window* w) {
    const int sel = GetSelection(w, IDC_RECV_TABLE);
    if (sel < 0 || !IsEnabled(w, IDC_RECV_REMOVE)) return;
    const std::string entry = EntryOf(ItemText(w, IDC_RECV_TABLE, sel));
    // A second entry of the same text (left by older versions) shares the section: it stays
    // until the last of them goes.
    int same = 0;
    // Counted before removal, by ini::NamesEqual, to know whether other lines still use the
    // section.
    for (const std::string& e : ReadKeywordTable()) same += ini::NamesEqual(e, entry);
    bool ok = RemoveKeyword(entry);
    // The section goes only with the last entry of that text, and only when the table removal
    // succeeded.
    if (ok && same <= 1) ok = RemoveSettingsSection(KeywordSection(entry));
    if (!ok)
        MessageBox(
            w,
            "The keyword " + entry + " could not be removed: " + LastSettingsWriteFailure() + ".",
            kProgramTitle, MB_OK | MB_ICONERROR);
    // The same index is reselected, clamped to the new last line.
    FillKeywords(w, nullptr, sel);
}

bool Apply(Window* w, Page* p) {
    std::string url = GetText(w, IDC_RECV_URL);
    const bool toSms = IsChecked(w, IDC_RECV_MMS) && IsChecked(w, IDC_RECV_MMS_TO_SMS);
    if (!toSms && !url.empty() && url.find("://") == std::string::npos) {
        url = "http://" + url;
        SetText(w, IDC_RECV_URL, url);
    }
    const Values now = Current(w);
    // Read before the commit, so it holds the value stored before this apply. The restart question
    // comes only when PHP is being turned on.
    const bool phpWasOn = IsYes(ReadSetting("SMSGW", "PHPEnable"));
    for (int k = 0; k < kKeys; ++k)
        if (now.v[k] != p->atLoad.v[k])
            StageSetting(&p->loaded, SmsgwIniPath(), "SMSGW", kKeyNames[k], now.v[k]);
    // On failure atLoad is kept, so the next apply stages the same changes again.
    if (!CommitSettings(&p->loaded)) {
        MessageBox(w, "The 2-Way settings could not be saved: " + LastSettingsWriteFailure() + ".",
                   kProgramTitle, MB_OK | MB_ICONERROR);
        return false;
    }
    p->atLoad = now;
    // The restart asks with No as the default button, and uses the hook when one is set.
    if (IsChecked(w, IDC_RECV_PHP) && !phpWasOn &&
        MessageBox(w, kPhpRestartQuestion, kProgramTitle,
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
        if (g_hooks.restartGateway)
            g_hooks.restartGateway(kInteractiveMode);
        else
            RestartGatewayService(kInteractiveMode);
    }
    return true;
}

void Command(Window* w, Page* p, const Event& e) {
    switch (e.id) {
        case IDC_RECV_SMS:
            // Unchecking SMS also unchecks MMS, which Current would otherwise store as No anyway.
            if (!IsChecked(w, IDC_RECV_SMS)) SetCheck(w, IDC_RECV_MMS, false);
            UpdateEnables(w);
            return Changed(w, p);
        case IDC_RECV_MMS:
        case IDC_RECV_MMS_TO_SMS:
        case IDC_RECV_PHP_REMOTE:
            UpdateEnables(w);
            return Changed(w, p);
        case IDC_RECV_URL:
            // Only edit changes count, not other notifications from the box.
            if (e.code == UI_CHANGED) Changed(w, p);
            return;
        case IDC_RECV_CHARSET:
            if (e.code == UI_SELCHANGE) Changed(w, p);
            return;
        case IDC_RECV_PHP:
            return PhpClicked(w, p);
        case IDC_RECV_SMS_VIEW:
            if (g_hooks.viewReceivedSms) g_hooks.viewReceivedSms(w);
            return;
        case IDC_RECV_MMS_VIEW:
            if (g_hooks.viewReceivedMms) g_hooks.viewReceivedMms(w);
            return;
        case IDC_RECV_ADD:
            return AddKeyword(w);
        case IDC_RECV_EDIT:
            return EditKeyword(w);
        case IDC_RECV_REMOVE:
            return RemoveSelected(w);
        case IDC_RECV_TABLE:
            if (e.code == UI_DBLCLK || e.code == UI_KEY_ENTER) EditKeyword(w);
            // Insert adds only while Add is enabled. Delete relies on RemoveSelected's own enable
            // check.
            if (e.code == UI_KEY_INSERT && IsEnabled(w, IDC_RECV_ADD)) AddKeyword(w);
            if (e.code == UI_KEY_DELETE) RemoveSelected(w);
            return;
    }
}

}  // namespace

void SetTwoWayPageHooks(const TwoWayPageHooks& hooks) {
    g_hooks = hooks;
}

std::string LocalPhpUrl() {
    std::string host = ReadSetting("SMSGW", "IPAddress");
    // An empty or wildcard listen address is replaced by the loopback address, so the URL names a
    // host a browser can reach.
    if (host.empty() || host == "0.0.0.0" || host == "::" || host == "*") host = "127.0.0.1";
    unsigned port = LeadingPort(ReadSetting("SMSGW", "WebPort", "8800"));
    if (port == 0) port = 8800;
    std::string url = "http://" + HostForUrl(host);
    if (port != 80) url += ":" + std::to_string(port);
    return url + "/php";
}

const DialogTemplate& TwoWayPageTemplate() {
    // Built once on first call. UI_SORT shows the keyword lines sorted, whatever their table
    // numbers.
    static const DialogTemplate tpl = {
        DIALOG_RECV,
        "2-Way",
        {
            {Check(IDC_RECV_SMS, "Process Received SMS Messages"),
             Button(IDC_RECV_SMS_VIEW, "View", UI_RIGHT)},
            {Label("Received SMS Command Table", 0, IDC_RECV_TABLE_LABEL)},
            {ListBox(IDC_RECV_TABLE, 76, 8, UI_SORT, "20,75")},
            {Button(IDC_RECV_ADD, "&Add"), Button(IDC_RECV_EDIT, "&Edit"),
             Button(IDC_RECV_REMOVE, "&Remove")},
            {Label("Character Set:"), DropDown(IDC_RECV_CHARSET, 24)},
            {Check(IDC_RECV_MMS, "Process received MMS Messages"),
             Button(IDC_RECV_MMS_VIEW, "View", UI_RIGHT)},
            {Check(IDC_RECV_MMS_TO_SMS, "Use SMS 2-Way Commands")},
            {Label("HTTP Post URL for MMS:", 0, IDC_RECV_URL_LABEL),
             Edit(IDC_RECV_URL, 50, 0, 260)},
            {Check(IDC_RECV_PHP, "Enable Local PHP Processing")},
            {Label("", 76, IDC_RECV_PHP_STATUS)},
            {Check(IDC_RECV_PHP_REMOTE, "Allow External Web Access to PHP Scripts")},
        }};
    return tpl;
}

intptr_t TwoWayPageProc(Window* w, const Event& e) {
    Page* p = DialogState<Page>(w, e);
    switch (e.msg) {
        case UI_INIT:
            Init(w, p);
            return 0;
        case UI_COMMAND:
            Command(w, p, e);
            return 0;
        case UI_NOTIFY:
            // A failed save returns 1 without passing the event to DefPageProc. A successful one
            // falls through to it.
            if (e.code == UI_PSN_APPLY && !Apply(w, p)) return 1;
            break;
    }
    return DefPageProc(w, e);
}
