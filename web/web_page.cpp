// DIALOG_WEB: loading and applying the web interface and SMPP server settings, the allow and
// block lists, and "Access Web Interface".
#include "web/web_page.h"

#include <cerrno>
#include <string>
#include <vector>

#include "config/settings.h"
#include "libs/smsuser/accounts.h"
#include "platform/host_addresses.h"
#include "platform/httpd.h"
#include "ui/sheet.h"
#include "ui/wait.h"
#include "users/account_editor.h"
#include "web/ip_pattern.h"
#include "web/smppserver_dialog.h"

namespace {

// The first entry of the address drop-down. KeysFromFields turns it into an empty IPAddress, and
// Load selects it when the stored address is empty or not among the local ones.
constexpr const char* kAllAvailable = "(all available)";
// Caps how many local addresses are listed. It is passed to the system query and also applied to a
// list supplied through the environment.
constexpr size_t kMaxAddresses = 100;

// Shared by every instance of the page and set through SetWebPageEnv. It is read for SSL
// availability, for the service check and for the source of local addresses.
WebPageEnv gEnv;
// Decides whether the web SSL port and redirect controls are shown and whether their values are
// written. It is changed only through SetServerCertificatePresent.
bool gServerCert = false;

const DialogTemplate kTemplate = {
    "DIALOG_WEB",
    "Web",
    {
        {GroupBox("Web Interface", 12)},
        {Label("Port number for web interface:"), Edit(IDC_WEB_PORT, 8, 0, 10)},
        {Label("SSL port number for web interface:", 0, IDC_WEB_SSLPORT_LABEL),
         Edit(IDC_WEB_SSLPORT, 8, 0, 10), Check(IDC_WEB_SSLREDIRECT, "SSL Redirect only")},
        {Label("IP Address for web interface:"), DropDown(IDC_WEB_IPADDRESS, 22)},
        {Check(IDC_WEB_MENU, "Enable menu driven web interface")},
        {Check(IDC_WEB_AUTH, "Require Authentication for web interface")},
        {Check(IDC_WEB_MMS, "Enable MMS in web interface")},
        {Check(IDC_WEB_MMWAP, "Enable Web Linked Multimedia in web interface")},
        {Check(IDC_WEB_SENDER, "Display Sender/From in web interface")},
        {Check(IDC_WEB_ROUTE, "Display Message Route Selection in web interface")},
        {Check(IDC_WEB_ADVANCED, "Enable Developer Options in web interface")},
        {Button(IDC_WEB_ACCESS, "Access Web Interface")},
        {GroupBox("SMPP Server", 3)},
        {Check(IDC_WEB_SMPP_ENABLE, "Enable SMPP Server"),
         Button(IDC_WEB_SMPP_OPTIONS, "SMPP Options", UI_RIGHT)},
        {Label("Port number for SMPP Server:", 0, IDC_WEB_SMPP_PORT_LABEL),
         Edit(IDC_WEB_SMPP_PORT, 8, 0, 10)},
        {Label("SSL port number for SMPP Server:", 0, IDC_WEB_SMPP_SSLPORT_LABEL),
         Edit(IDC_WEB_SMPP_SSLPORT, 8, 0, 10)},
        {GroupBox("IP Address Restrictions", 4)},
        {Label("Allowed:", 9), Edit(IDC_WEB_ALLOWED_EDIT, 24, 0, 255),
         Button(IDC_WEB_ALLOWED_ADD, "Add"), Button(IDC_WEB_ALLOWED_REMOVE, "Remove")},
        {Label("", 9), ListBox(IDC_WEB_ALLOWED_LIST, 36, 3, UI_SORT)},
        {Label("Blocked:", 9), Edit(IDC_WEB_BLOCKED_EDIT, 24, 0, 255),
         Button(IDC_WEB_BLOCKED_ADD, "Add"), Button(IDC_WEB_BLOCKED_REMOVE, "Remove")},
        {Label("", 9), ListBox(IDC_WEB_BLOCKED_LIST, 36, 3, UI_SORT)},
    },
};

// The keys the page writes, in the order it writes them.
struct Key {
    // The setting name under SMSGW; CheckPorts and Apply find entries by comparing this text.
    const char* key;
    // The normalised value. When written, an empty string removes the key unless keepEmpty is set.
    std::string value;
    bool keepEmpty;  // an empty value is stored as such (WebPort), not removed
};
using Keys = std::vector<Key>;

// Per-window state from DialogState. Apply compares the fields against baseline and the two lists
// so that only changed keys and changed lists are written.
struct Page {
    // Set during Load so the edit-change notices raised while the fields are filled do not mark
    // the page changed.
    bool loading = false;
    std::string storedAddress;                  // IPAddress as loaded
    Keys baseline;                              // what the fields would write as loaded
    std::vector<std::string> allowed, blocked;  // the lists as loaded
};

// The normalised form of a port field: the number the text begins with, "" for 0 or none.
std::string NormalPort(const std::string& text) {
    // Example: " 0443x" starts at the '0', reads 0443 and yields "443"; "abc", "" and "0" all
    // yield "".
    size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos || text[b] < '0' || text[b] > '9') return std::string();
    unsigned long long v = 0;
    for (size_t i = b; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + static_cast<unsigned>(text[i] - '0');
        // Stops reading digits once the value passes eight digits, so v cannot overflow. The value
        // read so far is still returned, and CheckPorts then rejects it as above 65535.
        if (v > 99999999) break;  // no port; said at apply
    }
    return v == 0 ? std::string() : std::to_string(v);
}

unsigned long PortValue(Window* w, int id) {
    std::string t = NormalPort(GetText(w, id));
    // NormalPort returns only digits, so stoul parses it; 0 stands for an empty or zero field.
    return t.empty() ? 0 : std::stoul(t);
}

std::vector<std::string> ListItems(Window* w, int id) {
    std::vector<std::string> out;
    // Reads the items in the order the control holds them. For the UI_SORT lists this is sorted
    // order, which is the form Apply compares.
    for (int i = 0; i < ItemCount(w, id); ++i) out.push_back(ItemText(w, id, i));
    return out;
}

void ShowSslControls(Window* w) {
    // The web SSL controls follow the certificate flag, while the SMPP SSL controls follow only
    // whether the SSL library is available.
    bool cert = gServerCert;
    Show(w, IDC_WEB_SSLPORT_LABEL, cert);
    Show(w, IDC_WEB_SSLPORT, cert);
    Show(w, IDC_WEB_SSLREDIRECT, cert);
    Show(w, IDC_WEB_SMPP_SSLPORT_LABEL, gEnv.sslAvailable);
    Show(w, IDC_WEB_SMPP_SSLPORT, gEnv.sslAvailable);
}

// The SMPP SSL port follows "Enable SMPP Server" like the plain port: a port typed while the
// server is off would not be stored, so the field does not invite it.
void ApplySmppEnabling(Window* w) {
    bool on = IsChecked(w, IDC_WEB_SMPP_ENABLE);
    for (int id : {IDC_WEB_SMPP_PORT_LABEL, IDC_WEB_SMPP_PORT, IDC_WEB_SMPP_SSLPORT_LABEL,
                   IDC_WEB_SMPP_SSLPORT})
        Enable(w, id, on);
}

// The keys as the fields say, in the order of writing.
Keys KeysFromFields(Window* w) {
    bool cert = gServerCert;
    bool smpp = IsChecked(w, IDC_WEB_SMPP_ENABLE);
    std::string webPort = NormalPort(GetText(w, IDC_WEB_PORT));
    // Without a certificate the SSL port is written as empty, whatever the hidden field holds.
    std::string sslPort = cert ? NormalPort(GetText(w, IDC_WEB_SSLPORT)) : std::string();
    std::string address = GetSelectedText(w, IDC_WEB_IPADDRESS);
    if (address == kAllAvailable) address.clear();
    auto yesNo = [w](int id) { return std::string(IsChecked(w, id) ? "Yes" : "No"); };
    // The three Disable keys are stored inverted: a checked box gives an empty value, which
    // removes the key, and an unchecked one gives "Yes".
    auto inverted = [w](int id) { return std::string(IsChecked(w, id) ? "" : "Yes"); };
    // Apply and CheckPorts compare this list with the baseline index by index, which holds because
    // both are built by this function in the same order.
    return {
        {"WebAuth", yesNo(IDC_WEB_AUTH), false},
        {"WebMenu", yesNo(IDC_WEB_MENU), false},
        {"WebDisableMMS", inverted(IDC_WEB_MMS), false},
        {"WebDisableMMWAP", inverted(IDC_WEB_MMWAP), false},
        {"WebDisableAdvOption", inverted(IDC_WEB_ADVANCED), false},
        {"WebDisplaySender", yesNo(IDC_WEB_SENDER), false},
        {"WebDisplayRoute", yesNo(IDC_WEB_ROUTE), false},
        {"WebPort", webPort, true},
        {"WebPortSSL", sslPort, false},
        {"SSLRedirect", IsChecked(w, IDC_WEB_SSLREDIRECT) && !sslPort.empty() ? "Yes" : "", false},
        {"IPAddress", address, false},
        {"SMPPPort", smpp ? NormalPort(GetText(w, IDC_WEB_SMPP_PORT)) : std::string(), false},
        {"SMPPPortSSL",
         smpp && gEnv.sslAvailable ? NormalPort(GetText(w, IDC_WEB_SMPP_SSLPORT)) : std::string(),
         false},
    };
}

void FillAddressList(Window* w, const std::string& stored) {
    ClearItems(w, IDC_WEB_IPADDRESS);
    AddItem(w, IDC_WEB_IPADDRESS, kAllAvailable);
    std::vector<std::string> addresses =
        gEnv.localAddresses ? gEnv.localAddresses() : hostaddr::LocalIpv4Addresses(kMaxAddresses);
    for (size_t i = 0; i < addresses.size() && i < kMaxAddresses; ++i)
        AddItem(w, IDC_WEB_IPADDRESS, addresses[i]);
    // A stored address that is not among the local ones falls back to item 0, "(all available)".
    if (stored.empty() || !SelectItemText(w, IDC_WEB_IPADDRESS, stored))
        SetSelection(w, IDC_WEB_IPADDRESS, 0);
}

void Load(Window* w, Page* p) {
    p->loading = true;
    bool cert = gServerCert;
    ShowSslControls(w);
    std::string sslPort = NormalPort(ReadSetting("SMSGW", "WebPortSSL"));
    // Example: with a certificate and WebPortSSL 443, a missing WebPort shows an empty field; in
    // every other case a missing WebPort shows 8800.
    std::string webDefault = cert && !sslPort.empty() ? "" : "8800";
    std::string webPort = NormalPort(ReadSetting("SMSGW", "WebPort", webDefault));
    SetText(w, IDC_WEB_PORT, webPort);
    SetText(w, IDC_WEB_SSLPORT, sslPort);
    // The redirect box shows checked only when there is a web port to redirect from and a
    // certificate.
    SetCheck(w, IDC_WEB_SSLREDIRECT,
             !webPort.empty() && cert && IsYes(ReadSetting("SMSGW", "SSLRedirect", "No")));
    p->storedAddress = ReadSetting("SMSGW", "IPAddress");
    FillAddressList(w, p->storedAddress);
    SetCheck(w, IDC_WEB_MENU, IsYes(ReadSetting("SMSGW", "WebMenu", "Yes")));
    SetCheck(w, IDC_WEB_AUTH, IsYes(ReadSetting("SMSGW", "WebAuth", "Yes")));
    SetCheck(w, IDC_WEB_MMS, !IsYes(ReadSetting("SMSGW", "WebDisableMMS")));
    SetCheck(w, IDC_WEB_MMWAP, !IsYes(ReadSetting("SMSGW", "WebDisableMMWAP")));
    SetCheck(w, IDC_WEB_SENDER, IsYes(ReadSetting("SMSGW", "WebDisplaySender", "Yes")));
    SetCheck(w, IDC_WEB_ROUTE, IsYes(ReadSetting("SMSGW", "WebDisplayRoute", "Yes")));
    SetCheck(w, IDC_WEB_ADVANCED, !IsYes(ReadSetting("SMSGW", "WebDisableAdvOption")));
    std::string smppPort = NormalPort(ReadSetting("SMSGW", "SMPPPort"));
    std::string smppSsl = NormalPort(ReadSetting("SMSGW", "SMPPPortSSL"));
    SetText(w, IDC_WEB_SMPP_PORT, smppPort);
    SetText(w, IDC_WEB_SMPP_SSLPORT, smppSsl);
    // SMPP counts as enabled when a plain port is stored, or when an SSL port is stored and the
    // SSL library is available.
    SetCheck(w, IDC_WEB_SMPP_ENABLE, !smppPort.empty() || (!smppSsl.empty() && gEnv.sslAvailable));
    // Must come after the checkbox is set so that the port fields' enabled state matches it.
    ApplySmppEnabling(w);

    const std::string& path = SmsgwIniPath();
    p->allowed = ReadIpRestrictions(path, "Allowed");
    p->blocked = ReadIpRestrictions(path, "Blocked");
    ClearItems(w, IDC_WEB_ALLOWED_LIST);
    ClearItems(w, IDC_WEB_BLOCKED_LIST);
    for (const std::string& a : p->allowed) AddItem(w, IDC_WEB_ALLOWED_LIST, a);
    for (const std::string& b : p->blocked) AddItem(w, IDC_WEB_BLOCKED_LIST, b);
    // The lists are read back after filling so that the stored copies hold the sorted order.
    // Comparing against the stored, unsorted order would make Apply see a change when nothing was
    // edited.
    p->allowed = ListItems(w, IDC_WEB_ALLOWED_LIST);  // as the sorted list holds them
    p->blocked = ListItems(w, IDC_WEB_BLOCKED_LIST);
    // Taken after every field is filled, so an Apply with nothing edited writes no SMSGW key apart
    // from the two adjusted below when they differ.
    p->baseline = KeysFromFields(w);
    // Two keys are compared with what the service reads rather than with what the page shows:
    // a stored address that is no longer local shows "(all available)" and is removed by the
    // next apply (the service could not listen on it); and an empty web port field over a
    // missing WebPort key (shown so beside an SSL port) is written as an empty value, since the
    // service would otherwise listen on its default 8800.
    for (Key& k : p->baseline) {
        if (std::string(k.key) == "IPAddress") k.value = p->storedAddress;
        // With WebPort missing, the baseline becomes "8800". An empty field then differs from it,
        // and Apply writes WebPort as an empty value.
        if (std::string(k.key) == "WebPort")
            k.value = NormalPort(ReadSetting("SMSGW", "WebPort", "8800"));
    }
    p->loading = false;
}

// Shows the error, moves focus to the offending field and returns false, so callers can return its
// result directly.
bool Fail(Window* w, const std::string& text, int focus) {
    MessageBox(w, text, kProgramTitle, MB_OK | MB_ICONERROR);
    SetFocus(w, focus);
    return false;
}

// "Add" beside a list: the entry in its normalised form or the address a host name has.
void AddRestriction(Window* w, int editId, int listId, bool allowedList) {
    std::string typed = GetText(w, editId);
    std::string normal, trimmed;
    IpPatternKind kind = ParseIpPattern(typed, &normal, &trimmed);
    if (trimmed.empty()) {
        SetText(w, editId, "");
        return;
    }
    // Text already listed exactly as typed only clears the edit box, with no message.
    if (FindItem(w, listId, trimmed) >= 0) {
        SetText(w, editId, "");
        return;
    }
    if (kind == IpPatternKind::Invalid) {
        Fail(w,
             "\"" + trimmed +
                 "\" is neither an IP address pattern nor a host name.\r\nType four numbers "
                 "from 0 to 255 separated by dots, any of them \"*\" (such as 192.168.1.*), "
                 "or a host name.",
             editId);
        return;
    }
    if (kind == IpPatternKind::HostName) {
        bool hasIpv6 = false;
        std::vector<std::string> found;
        // The name lookup can block, so a wait cursor is shown; it is restored before any message
        // box appears.
        int cursor = ShowWaitCursor();
        found = hostaddr::ResolveIpv4(trimmed, &hasIpv6);
        RestoreCursor(cursor);
        if (found.empty()) {
            std::string text = "Host name " + trimmed + " not resolved";
            if (hasIpv6) text += "\r\nIt has IPv6 addresses only; the lists hold IPv4 addresses.";
            Fail(w, text, editId);
            return;
        }
        std::string question = "Host name " + trimmed + " resolves to IP address " + found[0] +
                               ".\r\nAdd to " + (allowedList ? "allowed" : "blocked") + " list?";
        if (MessageBox(w, question, kProgramTitle, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
        // Only the first IPv4 address found is offered and added.
        normal = found[0];
    }
    // The normalised form or the resolved address may already be listed even when the typed text
    // was not. In that case nothing is added and the page is not marked changed.
    if (FindItem(w, listId, normal) < 0) {
        AddItem(w, listId, normal);
        MarkChanged(w);
    }
    SetText(w, editId, "");
}

void RemoveRestriction(Window* w, int listId) {
    int sel = GetSelection(w, listId);
    if (sel < 0) return;
    DeleteItem(w, listId, sel);
    int count = ItemCount(w, listId);
    // Example: removing item 2 selects item 1, and removing item 0 selects the new item 0. An
    // emptied list is left with no selection.
    if (count > 0) SetSelection(w, listId, sel > 0 ? sel - 1 : 0);
    MarkChanged(w);
}

// True when another program listens on the port on any address.
bool PortTaken(unsigned port) {
    httpd::Listener l;
    std::string error;
    // Binds on all IPv4 addresses. Only EADDRINUSE counts as taken, so any other failure of Listen
    // reports the port as free.
    int rc = httpd::Listen("0.0.0.0", static_cast<int>(port), false, &l, &error);
    // The listener is closed however Listen ended.
    httpd::CloseListener(&l);
    return rc == EADDRINUSE;
}

// The port checks of apply; false (the page stays) with the message shown.
bool CheckPorts(Window* w, const Page* p) {
    const int fields[] = {IDC_WEB_PORT, IDC_WEB_SSLPORT, IDC_WEB_SMPP_PORT, IDC_WEB_SMPP_SSLPORT};
    for (int id : fields) {
        // Hidden SSL fields are not checked, matching KeysFromFields, which does not write them.
        if ((id == IDC_WEB_SSLPORT && !gServerCert) ||
            (id == IDC_WEB_SMPP_SSLPORT && !gEnv.sslAvailable))
            continue;
        std::string t = GetText(w, id);
        size_t b = t.find_first_not_of(' ');
        size_t e = t.find_last_not_of(' ');
        // Example: " 80 " passes, while "8 0" and "80a" fail. An empty or all-space field passes
        // and counts as 0.
        bool digitsOnly =
            b == std::string::npos ||
            t.substr(b, e - b + 1).find_first_not_of("0123456789") == std::string::npos;
        // Example: "70000" passes the digit check but fails here.
        if (!digitsOnly || PortValue(w, id) > 65535)
            return Fail(w, "Port numbers must be from 1 to 65535", id);
    }
    unsigned long web = PortValue(w, IDC_WEB_PORT);
    unsigned long ssl = gServerCert ? PortValue(w, IDC_WEB_SSLPORT) : 0;
    unsigned long smpp = PortValue(w, IDC_WEB_SMPP_PORT);
    unsigned long smppSsl = PortValue(w, IDC_WEB_SMPP_SSLPORT);
    // An SMPP port alone is not enough; the web interface needs its plain or SSL port.
    if (web == 0 && ssl == 0)
        return Fail(w, "A port number is required to enable the web interface", IDC_WEB_PORT);
    const char* unique = "Port numbers must be unique";
    // Reached only when at least one of the two is set, so equality means both hold the same
    // number.
    if (web == ssl) return Fail(w, unique, IDC_WEB_SSLPORT);
    if (smpp != 0 && (smpp == web || smpp == ssl)) return Fail(w, unique, IDC_WEB_SMPP_PORT);
    if (smppSsl != 0 && (smppSsl == web || smppSsl == ssl || smppSsl == smpp))
        return Fail(w, unique, IDC_WEB_SMPP_SSLPORT);

    // A port the user changed that another program holds: the gateway could not listen there.
    Keys now = KeysFromFields(w);
    // Pairs each port key with the field that receives focus when the user declines to save.
    const std::pair<const char*, int> ports[] = {{"WebPort", IDC_WEB_PORT},
                                                 {"WebPortSSL", IDC_WEB_SSLPORT},
                                                 {"SMPPPort", IDC_WEB_SMPP_PORT},
                                                 {"SMPPPortSSL", IDC_WEB_SMPP_SSLPORT}};
    for (const auto& [key, id] : ports) {
        for (size_t i = 0; i < now.size(); ++i) {
            // Only ports that are set and differ from the loaded value at the same index are
            // probed. A port left unchanged, which the gateway itself may already hold, is never
            // reported.
            if (std::string(now[i].key) != key || now[i].value.empty() ||
                now[i].value == p->baseline[i].value)
                continue;
            // The value came from NormalPort and passed the range check above, so it parses and
            // fits.
            unsigned port = static_cast<unsigned>(std::stoul(now[i].value));
            if (!PortTaken(port)) continue;
            std::string q = "Port " + now[i].value +
                            " is in use by another program, so the gateway cannot listen on it."
                            "\r\n\r\nSave this port anyway?";
            // MB_DEFBUTTON2 makes "No" the default answer.
            if (MessageBox(w, q, kProgramTitle, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) !=
                IDYES) {
                SetFocus(w, id);
                return false;
            }
        }
    }
    return true;
}

void StageList(SettingsBatch* batch, const char* prefix, const std::vector<std::string>& items) {
    // Counts keys found empty. Scanning stops after 50 of them, counted over the whole scan rather
    // than in a row.
    int missing = 0;
    for (unsigned n = 1; missing < 50; ++n) {
        std::string key = std::string(prefix) + std::to_string(n);
        if (ReadSetting("IPRestrictions", key).empty()) ++missing;
        // Every scanned key is staged for removal, empty or not, so old entries beyond the new
        // list's length do not remain.
        batch->Write("IPRestrictions", key, std::nullopt);
    }
    // The new entries are numbered from 1 in list order and staged after the removals.
    for (size_t i = 0; i < items.size(); ++i)
        batch->Write("IPRestrictions", std::string(prefix) + std::to_string(i + 1), items[i]);
}

bool Apply(Window* w, Page* p) {
    // The port checks run before anything is staged, so an error or a declined question writes
    // nothing.
    if (!CheckPorts(w, p)) return false;
    Keys now = KeysFromFields(w);
    SettingsBatch batch;
    for (size_t i = 0; i < now.size(); ++i) {
        if (now[i].value == p->baseline[i].value) continue;
        // WebPort cleared is staged as a raw change with an empty value instead of going through
        // Write, per keepEmpty.
        if (now[i].keepEmpty && now[i].value.empty())
            batch.changes.push_back(ini::Change{"SMSGW", now[i].key, std::string()});
        else
            batch.Write("SMSGW", now[i].key, now[i].value);
    }
    std::vector<std::string> allowed = ListItems(w, IDC_WEB_ALLOWED_LIST);
    std::vector<std::string> blocked = ListItems(w, IDC_WEB_BLOCKED_LIST);
    // A list is rewritten as a whole only when its sorted contents differ from the loaded ones.
    if (allowed != p->allowed) StageList(&batch, "Allowed", allowed);
    if (blocked != p->blocked) StageList(&batch, "Blocked", blocked);
    // Nothing is committed when nothing changed. A failed commit leaves the baseline as it was, so
    // the next apply stages the same changes again.
    if (!batch.changes.empty() && !batch.Commit()) {
        MessageBox(w, "The web settings could not be saved: " + LastSettingsWriteFailure(),
                   kProgramTitle, MB_OK | MB_ICONERROR);
        return false;
    }
    // After a successful save the baseline becomes what was written, so a second apply writes
    // nothing.
    p->baseline = now;
    p->allowed = allowed;
    p->blocked = blocked;
    for (const Key& k : now)
        if (std::string(k.key) == "IPAddress") p->storedAddress = k.value;
    return true;
}

// Whether an account exists for the web login, offering to create one; false to stop.
bool EnsureAccount(Window* w) {
    int h = 0;
    // A failure to open returns false without a message of its own.
    if (!SMSOpenUserFile(&h, GENERIC_READ | GENERIC_WRITE)) return false;
    UserAccountRecord r{};
    // Whether record 0 can be read tells whether at least one account exists.
    bool any = SMSGetUserRecord(h, 0, &r) != 0;
    char why[256] = "";
    // With no record, an error text from the store separates an unreadable store from an empty
    // one.
    if (!any && SMSGetUserFileError(h, why, sizeof why)) {
        SMSCloseUserFile(h);
        MessageBox(w, std::string("The account store cannot be read: ") + why, kProgramTitle,
                   MB_OK | MB_ICONERROR);
        return false;
    }
    if (!any &&
        MessageBox(w,
                   "No user accounts are defined.\r\nCreate a user account to access the web "
                   "interface?",
                   kProgramTitle, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        UserAccountRecord fresh{};
        // The editor gets the open handle, and only a result of 1 leads to storing the new
        // account.
        if (AccountEditorDialog(w, &fresh, h) == 1) {
            if (SMSAddUser(h, &fresh))
                any = true;
            else
                MessageBox(w, "The user account could not be stored", kProgramTitle,
                           MB_OK | MB_ICONERROR);
        }
    }
    SMSCloseUserFile(h);
    // False when no account existed and none was created, which stops AccessWebInterface.
    return any;
}

void AccessWebInterface(Window* w) {
    // A null gatewayActive in the environment counts as an inactive service.
    if (!gEnv.gatewayActive || !gEnv.gatewayActive()) {
        MessageBox(w, "VelmSMS Service is not active", kProgramTitle, MB_OK | MB_ICONERROR);
        return;
    }
    // Uses the stored settings, not the page's fields, so edits not yet applied do not change
    // where the browser goes or whether an account is required.
    if (IsYes(ReadSetting("SMSGW", "WebAuth", "Yes")) && !EnsureAccount(w)) return;
    std::string address = ReadSetting("SMSGW", "IPAddress");
    // An empty address means the service listens on all addresses, so the loopback address is
    // opened.
    if (address.empty()) address = "127.0.0.1";
    std::string webPort = ReadSetting("SMSGW", "WebPort");
    unsigned port = LeadingPort(webPort);
    // A web interface served on its SSL port only (the web port stored empty) is opened there;
    // the default port would find nothing.
    unsigned sslPort = LeadingPort(ReadSetting("SMSGW", "WebPortSSL"));
    // The "-" default tells a missing WebPort from one stored empty. Only the stored-empty case,
    // which Apply writes when the web port is cleared, opens https, and only with a certificate.
    if (port == 0 && sslPort != 0 && gServerCert && ReadSetting("SMSGW", "WebPort", "-").empty()) {
        OpenUrl("https://" + address + ":" + std::to_string(sslPort) + "/");
        return;
    }
    OpenUrl("http://" + address + ":" + std::to_string(port == 0 ? 8800 : port) + "/");
}

void Command(Window* w, Page* p, const Event& e) {
    switch (e.id) {
        case IDC_WEB_PORT:
        case IDC_WEB_SSLPORT:
        case IDC_WEB_SMPP_PORT:
        case IDC_WEB_SMPP_SSLPORT:
            // Only edit-change notices mark the page, and not those raised while Load fills the
            // fields.
            if (e.code == UI_CHANGED && !p->loading) MarkChanged(w);
            break;
        case IDC_WEB_SMPP_ENABLE:
            // Toggling the box enables or disables the SMPP port fields at once.
            ApplySmppEnabling(w);
            MarkChanged(w);
            break;
        case IDC_WEB_SSLREDIRECT:
        case IDC_WEB_MENU:
        case IDC_WEB_AUTH:
        case IDC_WEB_MMS:
        case IDC_WEB_MMWAP:
        case IDC_WEB_SENDER:
        case IDC_WEB_ROUTE:
        case IDC_WEB_ADVANCED:
            MarkChanged(w);
            break;
        case IDC_WEB_IPADDRESS:
            // Choosing the stored address again does not mark the page changed.
            if (e.code == UI_SELCHANGE &&
                !ini::NamesEqual(GetSelectedText(w, IDC_WEB_IPADDRESS), p->storedAddress))
                MarkChanged(w);
            break;
        case IDC_WEB_ALLOWED_ADD:
            AddRestriction(w, IDC_WEB_ALLOWED_EDIT, IDC_WEB_ALLOWED_LIST, true);
            break;
        case IDC_WEB_BLOCKED_ADD:
            AddRestriction(w, IDC_WEB_BLOCKED_EDIT, IDC_WEB_BLOCKED_LIST, false);
            break;
        case IDC_WEB_ALLOWED_REMOVE:
            RemoveRestriction(w, IDC_WEB_ALLOWED_LIST);
            break;
        case IDC_WEB_BLOCKED_REMOVE:
            RemoveRestriction(w, IDC_WEB_BLOCKED_LIST);
            break;
        case IDC_WEB_SMPP_OPTIONS:
            SmppServerOptionsDialog(w);
            break;
        case IDC_WEB_ACCESS:
            AccessWebInterface(w);
            break;
    }
}

}  // namespace

void SetWebPageEnv(const WebPageEnv& env) {
    // Stored by value; the function pointers in env are called later, from Load and
    // AccessWebInterface.
    gEnv = env;
}

void SetServerCertificatePresent(bool present) {
    gServerCert = present;
}

bool ServerCertificatePresent() {
    return gServerCert;
}

const DialogTemplate& WebPageTemplate() {
    return kTemplate;
}

intptr_t WebPageProc(Window* w, const Event& e) {
    // Per-window Page state, shared by Load, Command and Apply for this window.
    Page* p = DialogState<Page>(w, e);
    switch (e.msg) {
        case UI_INIT:
            Load(w, p);
            return 1;
        case UI_COMMAND:
            Command(w, p, e);
            return 0;
        case UI_NOTIFY:
            // Controls are refreshed on each activation because the SSL/TLS page may change the
            // certificate flag while the sheet is open.
            if (e.code == UI_PSN_SETACTIVE) {
                ShowSslControls(w);
                ApplySmppEnabling(w);
            }
            // A failed apply returns 1 here without reaching DefPageProc.
            if (e.code == UI_PSN_APPLY && !Apply(w, p)) return 1;
            break;
    }
    return DefPageProc(w, e);
}
