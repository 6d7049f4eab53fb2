// The "MMS Settings" dialogs: the value rules, the lists, opening, OK and the GPRS connection
// test through libmmswap.so.
#include "modem/mms_settings.h"

#include <algorithm>

#include "config/connections.h"
#include "config/directories.h"
#include "config/loaded_settings.h"
#include "config/settings.h"
#include "connections/routing.h"
#include "modem/modem.h"
#include "platform/serial.h"
#include "ui/wait.h"

namespace {

// The optional entry points and flags installed by SetMmsSettingsEnv, shared by every open dialog;
// each function pointer is tested before it is called, so a missing entry only disables its
// feature.
MmsSettingsEnv g_env;

// TestConnection cuts the proxy, APN, login and password to this many bytes before passing them
// on.
constexpr size_t kFieldLimit = 249;  // what the test takes of each field

// First entry of the modem list; Save stores it as an empty UseModem, and TestConnection allocates
// no modem for it.
const char kNone[] = "(none)";
// Shown by Open when the connection name begins with "COM" and no "Modem: <name>" network entry
// exists; any answer but Yes closes the dialog.
const char kComWarning[] =
    "Warning:  Receiving MMS messages will usually not work when connecting directly to a COM "
    "port without a Windows Modem Driver.\r\n\r\nFor best results, please use Phone & Modem "
    "Options in the Windows Control Panel to define a modem driver for this modem.  Then define "
    "the modem to VelmSMS using the named modem driver instead of a direct COM port "
    "reference.\r\n\r\nIf your modem does not have a modem driver, use the Windows Standard "
    "33600bps Modem Driver.\r\n\r\nContinue defining MMS Settings using this modem as a direct "
    "COM port reference?";
// Asked before every connection test; only Yes goes on.
const char kAdminQuestion[] =
    "Administrator rights may be required to configure the network connection.\r\n\r\nIf you "
    "continue, Windows might ask you to confirm that you will allow this application to assume "
    "administrator rights to perform this task.\r\n\r\nDo you wish to continue?";
// Asked by PrepareModemContext after the driver's init strings were updated; No lets the test
// continue.
const char kRebootQuestion[] =
    "VelmSMS has updated your modem driver settings to enable GPRS connectivity.\r\n\r\nYour "
    "system must be rebooted to apply these updates.\r\n\r\nDo you wish to reboot now?";

// The GPRS controls enabled with "Use Specific Network Connection (GPRS Modem)".
const int kGprsControls[] = {IDC_MMS_NETCONN_LABEL,  IDC_MMS_NETCONN,     IDC_MMS_PROXY_LABEL,
                             IDC_MMS_PROXY,          IDC_MMS_MODEM_NOTE,  IDC_MMS_MODEM_LABEL,
                             IDC_MMS_MODEM,          IDC_MMS_LOGIN_LABEL, IDC_MMS_LOGIN,
                             IDC_MMS_PASSWORD_LABEL, IDC_MMS_PASSWORD,    IDC_MMS_TEST};

// Radio buttons of the routing choices with their fields.
struct RouteRow {
    // The routing choice this row stands for, matched against ParseMmsRouting's result when the
    // dialog opens.
    MmsRoute route;
    int radio;
    // 0 for the inbox row, which has no field; ApplyRouteEnabling skips it.
    int field;
};
// Save takes the last checked row in this order, and the inbox when none is checked.
const RouteRow kRouteRows[] = {
    {MmsRoute::kInbox, IDC_MMS_ROUTE_INBOX, 0},
    {MmsRoute::kMm7, IDC_MMS_ROUTE_MM7, IDC_MMS_MM7},
    {MmsRoute::kEmail, IDC_MMS_ROUTE_EMAIL, IDC_MMS_EMAIL},
    {MmsRoute::kLocalUser, IDC_MMS_ROUTE_LOCAL, IDC_MMS_LOCAL},
};

// Per-window state got through DialogState. reduced is set for the template with routing rows
// only, so all GPRS code is skipped; mm7 and localUsers are the lists shown, against which the
// stored routing is matched; loaded holds the section read at opening, into which Save stages
// values and commits them in one step.
struct MmsDialog {
    std::string name, section;
    bool reduced = false;
    // Selection changes of the network list that arrive before this is set are not passed to
    // NetworkChosen, so Open's own choices do not overwrite the stored login, password and modem.
    bool opened = false;  // list choices after this are the user's
    std::vector<std::string> mm7, localUsers;
    LoadedSettings loaded;
};

// Keeps the first n bytes; shorter strings come back unchanged.
std::string Cut(std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// ---- lists -----------------------------------------------------------------------------------

void AddNetworkEntry(void* context, const char* entry) {
    // Callback for the library's list call; context is the vector NetworkConnections passes, and
    // null or empty entries are left out.
    if (entry && *entry) static_cast<std::vector<std::string>*>(context)->push_back(entry);
}

std::vector<std::string> NetworkConnections() {
    std::vector<std::string> entries;
    // Empty when the library is absent or has no list call.
    if (g_env.mmswapPresent && g_env.rasLoadList) g_env.rasLoadList(&entries, AddNetworkEntry, 0);
    return entries;
}

// "(none)"; the modem lines and the connection list's COM entries in alphabetical order; then
// the serial ports that exist, in port order, when not listed yet.
std::vector<std::string> ModemsUsed() {
    // Modem lines first, then connection-list entries that begin with "COM" and contain ':'; the
    // whole lot is sorted by lower-cased text.
    std::vector<std::string> sorted = ListTapiModems();
    for (const std::string& c : ReadConnectionList())
        if (StartsWithNoCase(c, "COM") && c.find(':') != std::string::npos) sorted.push_back(c);
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return LowerAscii(a) < LowerAscii(b);
    });
    std::vector<std::string> list = {kNone};
    // Compares as ini::NamesEqual does, so a later name equal to one already listed is dropped and
    // the first one kept.
    auto listed = [&](const std::string& n) {
        for (const std::string& l : list)
            if (ini::NamesEqual(l, n)) return true;
        return false;
    };
    for (const std::string& s : sorted)
        if (!listed(s)) list.push_back(s);
    // Serial ports come in the order ListModemCandidates returns them, after all sorted entries.
    for (const std::string& c : ListModemCandidates({}).names)
        if (IsSerialPortName(c) && !listed(c)) list.push_back(c);
    return list;
}

// The MM7 connections: VASPOUT subdirectories (not beginning with ".") whose VASP.INI says
// Protocol=MM7.
std::vector<std::string> Mm7Connections() {
    std::vector<std::string> out;
    std::string dir = GetVaspConfigDirectory() + "VASPOUT/";
    for (const std::string& entry : serial::ListDirectory(dir)) {
        // Skipping names that begin with '.' also leaves out "." and "..".
        if (entry.empty() || entry[0] == '.') continue;
        std::string file = dir + entry + "/VASP.INI";
        if (ini::NamesEqual(ini::ReadString(file, "VASP", "Protocol"), "MM7")) out.push_back(entry);
    }
    // Natural order, so "VASP2" comes before "VASP10".
    std::sort(out.begin(), out.end(),
              [](const std::string& a, const std::string& b) { return serial::NaturalLess(a, b); });
    return out;
}

// "" first, then every account that accepts received messages.
std::vector<std::string> LocalUsers() {
    // The empty first entry gives the drop-down a blank choice.
    std::vector<std::string> out = {""};
    AccountSnapshot a = ReadAccountSnapshot();
    // An account whose accepting flag is missing (vector shorter than names) counts as not
    // accepting.
    for (size_t i = 0; i < a.names.size(); ++i)
        if (i < a.accepting.size() && a.accepting[i]) out.push_back(a.names[i]);
    return out;
}

void Fill(Window* w, int id, const std::vector<std::string>& items) {
    // Replaces what the list held before.
    ClearItems(w, id);
    for (const std::string& i : items) AddItem(w, id, i);
}

// ---- enabling --------------------------------------------------------------------------------

void ApplyRouteEnabling(Window* w, const MmsDialog& d) {
    // Each field is enabled only while its radio is checked; with no MM7 connection the MM7 radio
    // and list are disabled whatever is checked.
    for (const RouteRow& r : kRouteRows)
        if (r.field) Enable(w, r.field, IsChecked(w, r.radio));
    if (d.mm7.empty()) {
        Enable(w, IDC_MMS_ROUTE_MM7, false);
        Enable(w, IDC_MMS_MM7, false);
    }
}

void ApplyGprsEnabling(Window* w, const MmsDialog& d) {
    // The reduced template has none of these controls.
    if (d.reduced) return;
    Enable(w, IDC_MMS_USEDIAL, g_env.mmswapPresent);
    // The GPRS controls need both the library and the ticked box; the APN additionally needs a
    // network entry starting with "Modem:" in any case.
    bool on = g_env.mmswapPresent && IsChecked(w, IDC_MMS_USEDIAL);
    for (int id : kGprsControls) Enable(w, id, on);
    bool modemEntry = StartsWithNoCase(GetSelectedText(w, IDC_MMS_NETCONN), "Modem:");
    Enable(w, IDC_MMS_APN_LABEL, on && modemEntry);
    Enable(w, IDC_MMS_APN, on && modemEntry);
}

// ---- opening ---------------------------------------------------------------------------------

std::string Load(MmsDialog* d, const char* key) {
    // Read through d->loaded, which Open fills with the connection's section first.
    return LoadSetting(&d->loaded, SmsgwIniPath(), d->section, key);
}

// Returns false only when the user declines the COM warning; MmsSettingsProc then posts IDCANCEL.
// LoadMmswapCalls runs before any g_env use below.
bool Open(Window* w, MmsDialog* d) {
    LoadMmswapCalls();
    // The reduced form is recognised by the resource name of the Android template.
    d->reduced = ini::NamesEqual(ResourceName(w), "DIALOG_VELMSMSMODEM_MMSSETTINGS");
    d->section = ConnectionSection(d->name);
    LoadSettingsSection(&d->loaded, SmsgwIniPath(), d->section);
    d->mm7 = Mm7Connections();
    d->localUsers = LocalUsers();
    Fill(w, IDC_MMS_MM7, d->mm7);
    Fill(w, IDC_MMS_LOCAL, d->localUsers);
    std::string url = Load(d, "MMSURL");
    if (!d->reduced) {
        // The lookup button shows only when the operator list reports itself available and the
        // chooser exists.
        Show(w, IDC_MMS_LOOKUP,
             g_env.operatorListAvailable && g_env.operatorListAvailable() &&
                 g_env.chooseOperatorSettings);
        Fill(w, IDC_MMS_NETCONN, NetworkConnections());
        Fill(w, IDC_MMS_MODEM, ModemsUsed());
        // "(none)" by default; a stored UseModem below replaces it.
        SetSelection(w, IDC_MMS_MODEM, 0);
        SetText(w, IDC_MMS_URL, url);
        // With no URL stored, the network entry "Modem: <connection>" is chosen; without one, the
        // modem list gets the connection's own name after the COM warning.
        if (url.empty()) {
            // Settings not made yet: the modem's own network connection when there is one.
            if (!SelectItemText(w, IDC_MMS_NETCONN, "Modem: " + d->name)) {
                if (StartsWithNoCase(d->name, "COM") &&
                    MessageBox(w, kComWarning, kProgramTitle, MB_YESNOCANCEL | MB_ICONWARNING) !=
                        IDYES)
                    return false;
                SelectItemText(w, IDC_MMS_MODEM, d->name);
            }
        }
        SetText(w, IDC_MMS_PROXY, Load(d, "WAPGatewayIP"));
        SetCheck(w, IDC_MMS_USEDIAL, IsYes(Load(d, "UseDial")));
        std::string profile = Load(d, "DialUpProfile");
        // A stored profile overrides the default choice made above.
        if (!profile.empty()) SelectItemText(w, IDC_MMS_NETCONN, profile);
        std::string modem = Load(d, "UseModem");
        if (!modem.empty()) SelectItemText(w, IDC_MMS_MODEM, modem);
        SetText(w, IDC_MMS_APN, Load(d, "APN"));
        SetText(w, IDC_MMS_LOGIN, Load(d, "APNLogin"));
        SetText(w, IDC_MMS_PASSWORD, Load(d, "APNPass"));
    }
    std::string field;
    // A stored MM7 name or user no longer listed falls back to the inbox.
    MmsRoute route = ParseMmsRouting(Load(d, "MMSRouting"), d->mm7, d->localUsers, &field);
    // Exactly one radio ends up checked, since each route has one row.
    for (const RouteRow& r : kRouteRows) SetCheck(w, r.radio, r.route == route);
    if (route == MmsRoute::kMm7) SelectItemText(w, IDC_MMS_MM7, field);
    if (route == MmsRoute::kEmail) SetText(w, IDC_MMS_EMAIL, field);
    if (route == MmsRoute::kLocalUser) SelectItemText(w, IDC_MMS_LOCAL, field);
    // Run after the values are set, so enabling follows the loaded state.
    ApplyRouteEnabling(w, *d);
    ApplyGprsEnabling(w, *d);
    d->opened = true;
    return true;
}

// ---- OK --------------------------------------------------------------------------------------

bool Save(Window* w, MmsDialog* d) {
    // All keys are staged first and written by one CommitSettings; on failure the message shows
    // ini::LastFailure and the dialog stays open.
    const std::string& path = SmsgwIniPath();
    auto stage = [&](const char* key, const std::string& value) {
        StageSetting(&d->loaded, path, d->section, key, value);
    };
    stage("MMSURL", d->reduced ? std::string() : WithoutHttpScheme(GetText(w, IDC_MMS_URL)));
    MmsRoute route = MmsRoute::kInbox;
    std::string field;
    for (const RouteRow& r : kRouteRows)
        if (IsChecked(w, r.radio)) route = r.route;
    if (route == MmsRoute::kMm7) field = GetSelectedText(w, IDC_MMS_MM7);
    if (route == MmsRoute::kEmail) field = GetText(w, IDC_MMS_EMAIL);
    if (route == MmsRoute::kLocalUser) field = GetSelectedText(w, IDC_MMS_LOCAL);
    // An email without '@' or an empty local user gives an empty value, which opens next time as
    // the inbox.
    stage("MMSRouting", MmsRoutingValue(route, field));
    // False in the reduced dialog, so UseDial is staged as no and every GPRS key as empty.
    bool dial = !d->reduced && IsChecked(w, IDC_MMS_USEDIAL);
    stage("UseDial", YesNo(dial));
    std::string modem = dial ? GetSelectedText(w, IDC_MMS_MODEM) : "";
    if (modem == kNone) modem.clear();
    stage("WAPGatewayIP", dial ? CanonicalProxyAddress(GetText(w, IDC_MMS_PROXY)) : "");
    stage("DialUpProfile", dial ? GetSelectedText(w, IDC_MMS_NETCONN) : "");
    stage("UseModem", modem);
    stage("APN", dial ? GetText(w, IDC_MMS_APN) : "");
    stage("APNLogin", dial ? GetText(w, IDC_MMS_LOGIN) : "");
    stage("APNPass", dial ? GetText(w, IDC_MMS_PASSWORD) : "");
    if (!CommitSettings(&d->loaded)) {
        MessageBox(w, "Unable to save the MMS settings.\r\n\r\n" + ini::LastFailure(),
                   kProgramTitle, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

// ---- while open ------------------------------------------------------------------------------

void NetworkChosen(Window* w, const MmsDialog& d) {
    // The library's stored login and password replace the fields only when either is non-empty, so
    // an entry without them keeps what was typed.
    std::string entry = GetSelectedText(w, IDC_MMS_NETCONN);
    if (g_env.rasGetUserAndPassword) {
        char login[256] = {}, password[256] = {};
        g_env.rasGetUserAndPassword(entry.c_str(), login, password);
        if (*login || *password) {
            SetText(w, IDC_MMS_LOGIN, login);
            SetText(w, IDC_MMS_PASSWORD, password);
        }
    }
    if (g_env.rasGetModemName) {
        char modem[256] = {};
        // The modem is selected only when the call succeeds and names one.
        if (g_env.rasGetModemName(entry.c_str(), modem) && *modem)
            SelectItemText(w, IDC_MMS_MODEM, modem);
    }
    // Re-run because the APN's enabling depends on the "Modem:" prefix of the entry just chosen.
    ApplyGprsEnabling(w, d);
}

void LookupOperator(Window* w, const MmsDialog& d) {
    if (!g_env.chooseOperatorSettings) return;
    std::string apn, login, password, proxy, url;
    // On success all five fields are overwritten, empty results included, and the GPRS box is
    // ticked.
    if (!g_env.chooseOperatorSettings(w, &apn, &login, &password, &proxy, &url)) return;
    SetText(w, IDC_MMS_APN, apn);
    SetText(w, IDC_MMS_LOGIN, login);
    SetText(w, IDC_MMS_PASSWORD, password);
    SetText(w, IDC_MMS_PROXY, proxy);
    SetText(w, IDC_MMS_URL, url);
    SetCheck(w, IDC_MMS_USEDIAL, true);
    ApplyGprsEnabling(w, d);
}

// Shows a message with the wait state lifted, then takes the wait state again.
int TestMessage(Window* w, int* cursor, const std::string& text, unsigned flags) {
    // The wait cursor is given back during the message and taken again after it; *cursor receives
    // the new value for the caller's later RestoreCursor.
    RestoreCursor(*cursor);
    int answer = MessageBox(w, text, kProgramTitle, flags);
    *cursor = ShowWaitCursor();
    return answer;
}

// Sets up the modem's packet data context for the APN. False when the test ends here (the
// machine is being restarted).
bool PrepareModemContext(Window* w, int* cursor, const std::string& modem, const std::string& apn) {
    // setup 0 only asks, setup 1 sets the context up; the answer is kept as 16 bits and 0 means no
    // context.
    auto cid = [&](int setup) {
        return static_cast<uint16_t>(g_env.modemGetCidForApn(modem.c_str(), apn.c_str(), setup));
    };
    PostProgress("Checking the modem's packet data context for " + apn);
    // A context already exists for the APN: nothing to do.
    if (cid(0) != 0) return true;
    uint16_t set = cid(1);
    if (set == 0) {
        TestMessage(w, cursor,
                    "Warning:  Modem is not responding to GPRS commands.  Testing will continue.",
                    MB_OK | MB_ICONWARNING);
        return true;
    }
    // When asking again returns the context just set up, it stayed and the driver is left alone;
    // without the update call the test goes on as well.
    if (cid(0) == set || !g_env.modemDriverUpdateInitStrings) return true;
    if (!g_env.modemDriverUpdateInitStrings(modem.c_str(), apn.c_str())) {
        TestMessage(w, cursor,
                    "Warning:  Modem is not responding properly to GPRS commands.  Testing will "
                    "continue.",
                    MB_OK | MB_ICONWARNING);
        return true;
    }
    // Declining the reboot lets the test go on.
    if (TestMessage(w, cursor, kRebootQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) return true;
    RestoreCursor(*cursor);
    // When the restart call is missing or fails, the user is asked to restart by hand; either way
    // the test ends without a result.
    if (!g_env.rebootSystem || !g_env.rebootSystem())
        MessageBox(w, "Please restart your system before continuing", kProgramTitle,
                   MB_OK | MB_ICONINFORMATION);
    *cursor = ShowWaitCursor();
    return false;
}

// Only codes 600 to 799 get "RAS Error <n>" and the library's text for it; the whole text is cut
// to 500 bytes.
std::string FailureText(int code) {
    std::string text = "Connection Failed";
    if (code >= 600 && code <= 799) {
        text += "\r\nRAS Error " + std::to_string(code) + "\r\n";
        if (g_env.rasGetErrorString) {
            char buf[512] = {};
            g_env.rasGetErrorString(code, buf, sizeof buf);
            text += buf;
        }
    }
    return Cut(text, 500);
}

void TestConnection(Window* w) {
    // Without the library or its dial call the button does nothing.
    if (!g_env.mmswapPresent || !g_env.rasDial) return;
    std::string proxy = Cut(GetText(w, IDC_MMS_PROXY), kFieldLimit);
    std::string apn = Cut(GetText(w, IDC_MMS_APN), kFieldLimit);
    std::string login = Cut(GetText(w, IDC_MMS_LOGIN), kFieldLimit);
    std::string password = Cut(GetText(w, IDC_MMS_PASSWORD), kFieldLimit);
    std::string entry = GetSelectedText(w, IDC_MMS_NETCONN);
    // The network entry and proxy are required; APN, login and password may be empty.
    if (entry.empty()) {
        MessageBox(w, "Field is required!", kProgramTitle, MB_OK | MB_ICONERROR);
        SetFocus(w, IDC_MMS_NETCONN);
        return;
    }
    if (proxy.empty()) {
        MessageBox(w, "Field is required!", kProgramTitle, MB_OK | MB_ICONERROR);
        SetFocus(w, IDC_MMS_PROXY);
        return;
    }
    // The scheme is removed after the required check.
    proxy = WithoutHttpScheme(proxy);
    if (MessageBox(w, kAdminQuestion, kProgramTitle, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
        return;
    int cursor = ShowWaitCursor();
    PostProgress("Connection test in progress.\r\n\r\nPlease be patient...");
    std::string modem = GetSelectedText(w, IDC_MMS_MODEM);
    // Stays 0 when no modem is chosen; modemRelease still gets it, so every path past allocation
    // releases, including the reboot one.
    intptr_t handle = 0;
    if (!modem.empty() && modem != kNone && g_env.modemAllocate) {
        PostProgress("Asking the gateway service for the modem " + modem);
        int state = 0;
        handle = g_env.modemAllocate(modem.c_str(), 30, &state);
        if (handle == 0) {
            RestoreCursor(cursor);
            MessageBox(w, "Unable to allocate modem, modem in use by VelmSMS", kProgramTitle,
                       MB_OK | MB_ICONINFORMATION);
            return;
        }
    }
    bool goOn = true;
    // Only entries beginning "Modem: " with an APN; substr(7) drops those seven characters to get
    // the modem name.
    if (g_env.modemGetCidForApn && !apn.empty() && StartsWithNoCase(entry, "Modem: "))
        goOn = PrepareModemContext(w, &cursor, entry.substr(7), apn);
    int code = -1;
    if (goOn) {
        if (g_env.rasSetCheckUrl) g_env.rasSetCheckUrl(GetText(w, IDC_MMS_URL).c_str());
        PostProgress("Bringing up " + entry + " and asking the WAP gateway " + proxy);
        code = g_env.rasDial(entry.c_str(), apn.c_str(), login.c_str(), password.c_str(),
                             proxy.c_str());
        // Hung up only after a successful dial.
        if (code == 0 && g_env.rasHangUp) g_env.rasHangUp(entry.c_str());
    }
    if (g_env.modemRelease) g_env.modemRelease(handle);
    RestoreCursor(cursor);
    if (!goOn) return;
    // 0 means success, 1 that the WAP gateway did not answer, any other code goes through
    // FailureText.
    if (code == 0)
        MessageBox(w, "Connection Test OK!", kProgramTitle, MB_OK | MB_ICONINFORMATION);
    else if (code == 1)
        MessageBox(w, "Unable to connect to WAP Gateway", kProgramTitle, MB_OK | MB_ICONERROR);
    else
        MessageBox(w, FailureText(code), kProgramTitle, MB_OK | MB_ICONERROR);
}

}  // namespace

void SetMmsSettingsEnv(const MmsSettingsEnv& env) {
    // Copied whole; since g_env is read at each use, open dialogs see the new values too.
    g_env = env;
}

const MmsSettingsEnv& GetMmsSettingsEnv() {
    return g_env;
}

std::string CanonicalProxyAddress(std::string_view text) {
    size_t end = text.find_last_not_of(' ');
    std::string_view kept =
        end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
    // find_first_not_of gives npos for all spaces, which min clamps to the size: an empty view.
    std::string_view t = kept.substr(std::min(kept.size(), kept.find_first_not_of(' ')));
    if (t.empty() || t.find_first_not_of("0123456789.") != std::string_view::npos)
        return std::string(kept);
    unsigned parts[4] = {0, 0, 0, 0};
    size_t n = 0;
    for (char c : t) {
        if (c == '.') {
            if (++n > 3) return std::string(kept);
            continue;
        }
        // Long runs of zeros are fine ("000010"); the value decides.
        parts[n] = parts[n] * 10 + static_cast<unsigned>(c - '0');
        if (parts[n] > 255) return std::string(kept);
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
           std::to_string(parts[2]) + "." + std::to_string(parts[3]);
}

std::string WithoutHttpScheme(std::string_view text) {
    if (StartsWithNoCase(text, "http://")) text.remove_prefix(7);
    return std::string(text);
}

// Tried in order: an exact MM7 name, then any '@' as an email, then "localuser:" (any case) naming
// a listed non-empty account, as "localuser:bob" gives kLocalUser with field "bob"; anything else
// is the inbox with an empty field.
MmsRoute ParseMmsRouting(std::string_view value, const std::vector<std::string>& mm7,
                         const std::vector<std::string>& localUsers, std::string* field) {
    field->clear();
    if (value.empty()) return MmsRoute::kInbox;
    for (const std::string& m : mm7)
        if (m == value) {
            *field = m;
            return MmsRoute::kMm7;
        }
    if (value.find('@') != std::string_view::npos) {
        *field = std::string(value);
        return MmsRoute::kEmail;
    }
    if (StartsWithNoCase(value, "localuser:")) {
        std::string_view account = value.substr(10);
        for (const std::string& u : localUsers)
            if (!u.empty() && u == account) {
                *field = u;
                return MmsRoute::kLocalUser;
            }
    }
    return MmsRoute::kInbox;
}

// The inverse of ParseMmsRouting: the inbox, an email without '@' and an empty local user all give
// an empty value.
std::string MmsRoutingValue(MmsRoute route, std::string_view field) {
    switch (route) {
        case MmsRoute::kInbox:
            return std::string();
        case MmsRoute::kMm7:
            return std::string(field);
        case MmsRoute::kEmail:
            return field.find('@') != std::string_view::npos ? std::string(field) : std::string();
        case MmsRoute::kLocalUser:
            return field.empty() ? std::string() : "localuser:" + std::string(field);
    }
    return std::string();
}

namespace {

// Shared by both templates; UI_GROUPSTART marks the first radio.
std::vector<std::vector<Ctrl>> RoutingRows() {
    return {
        {GroupBox("MMSC Routing for Recieved Messages:", 4)},
        {Radio(IDC_MMS_ROUTE_INBOX, "Receive to MMS-IN Directory", UI_GROUPSTART)},
        {Radio(IDC_MMS_ROUTE_MM7, "Route via MM7"), DropDown(IDC_MMS_MM7, 30)},
        {Radio(IDC_MMS_ROUTE_EMAIL, "Forward to E-Mail Address"), Edit(IDC_MMS_EMAIL, 30, 0, 499)},
        {Radio(IDC_MMS_ROUTE_LOCAL, "Route to Local User:"), DropDown(IDC_MMS_LOCAL, 24)},
    };
}

const std::vector<Ctrl> kOkCancel = {Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT),
                                     Button(IDCANCEL, "Cancel")};

}  // namespace

const DialogTemplate& MmsSettingsTemplate() {
    // Built once, on the first call, as a function-local static.
    static const DialogTemplate tpl = [] {
        DialogTemplate t{"DIALOG_MMSSETTINGS", "MMS Settings", {}};
        t.rows = {
            {Label("MMS Server URL:"), Edit(IDC_MMS_URL, 40, 0, 499)},
            {Check(IDC_MMS_USEDIAL, "Use Specific Network Connection (GPRS Modem)")},
            {Label("Network Connection:", 0, IDC_MMS_NETCONN_LABEL), DropDown(IDC_MMS_NETCONN, 36)},
            {Label("MMS Proxy Address:", 0, IDC_MMS_PROXY_LABEL), Edit(IDC_MMS_PROXY, 30, 0, 499)},
            {TextBlock("If the GPRS network connection uses a modem configured for SMS use by "
                       "VelmSMS, please specify it below.",
                       IDC_MMS_MODEM_NOTE, 60)},
            {Label("Modem Used:", 0, IDC_MMS_MODEM_LABEL), DropDown(IDC_MMS_MODEM, 36)},
            {Label("MMS APN:", 0, IDC_MMS_APN_LABEL), Edit(IDC_MMS_APN, 30, 0, 499)},
            {Label("Login Name:", 0, IDC_MMS_LOGIN_LABEL), Edit(IDC_MMS_LOGIN, 24, 0, 499)},
            {Label("Password:", 0, IDC_MMS_PASSWORD_LABEL),
             Edit(IDC_MMS_PASSWORD, 24, UI_PASSWORD, 499)},
            {Button(IDC_MMS_LOOKUP, "&Lookup Operator Settings"),
             Button(IDC_MMS_TEST, "Test Connection")},
        };
        for (const auto& row : RoutingRows()) t.rows.push_back(row);
        t.rows.push_back(kOkCancel);
        return t;
    }();
    return tpl;
}

const DialogTemplate& AndroidMmsSettingsTemplate() {
    static const DialogTemplate tpl = [] {
        // This resource name is what Open checks to set reduced.
        DialogTemplate t{"DIALOG_VELMSMSMODEM_MMSSETTINGS", "MMS Settings", {}};
        t.rows = RoutingRows();
        t.rows.push_back(kOkCancel);
        return t;
    }();
    return tpl;
}

intptr_t MmsSettingsProc(Window* w, const Event& e) {
    MmsDialog* d = DialogState<MmsDialog>(w, e);
    switch (e.msg) {
        case UI_INIT: {
            // The parameter is the std::string the dialog functions pass, alive while their
            // DialogBox call runs; an empty name or a failed Open posts IDCANCEL.
            const std::string* name = static_cast<const std::string*>(GetDialogParam(w));
            d->name = name ? *name : std::string();
            if (d->name.empty() || !Open(w, d)) PostCommand(w, IDCANCEL);
            return 0;
        }
        case UI_COMMAND:
            // Commands arriving without state are ignored.
            if (!d) return 0;
            for (const RouteRow& r : kRouteRows)
                if (e.id == r.radio) {
                    // The choices stand in rows with their fields between them, so the window
                    // system does not take them for one group: the dialog keeps one checked.
                    for (const RouteRow& other : kRouteRows)
                        SetCheck(w, other.radio, other.radio == r.radio);
                    ApplyRouteEnabling(w, *d);
                    return 1;
                }
            switch (e.id) {
                case IDC_MMS_USEDIAL:
                    if (e.code == UI_CLICKED) ApplyGprsEnabling(w, *d);
                    return 1;
                case IDC_MMS_NETCONN:
                    if (e.code == UI_SELCHANGE && d->opened) NetworkChosen(w, *d);
                    return 1;
                case IDC_MMS_LOOKUP:
                    if (e.code == UI_CLICKED) LookupOperator(w, *d);
                    return 1;
                case IDC_MMS_TEST:
                    if (e.code == UI_CLICKED) TestConnection(w);
                    return 1;
                case IDOK:
                    // The dialog stays open when saving failed.
                    if (Save(w, d)) EndDialog(w, 1);
                    return 1;
                case IDCANCEL:
                    EndDialog(w, 0);
                    return 1;
            }
            return 0;
    }
    return 0;
}

intptr_t MmsSettingsDialog(Window* owner, const std::string& connectionName) {
    if (connectionName.empty()) return 0;
    std::string name = connectionName;
    // 1 only when the dialog ended through a successful OK.
    return DialogBox(owner, MmsSettingsTemplate(), MmsSettingsProc, &name) == 1 ? 1 : 0;
}

intptr_t AndroidMmsSettingsDialog(Window* owner, const std::string& connectionName) {
    if (connectionName.empty()) return 0;
    std::string name = connectionName;
    return DialogBox(owner, AndroidMmsSettingsTemplate(), MmsSettingsProc, &name) == 1 ? 1 : 0;
}

void OpenMmsSettings(Window* owner, const std::string& connectionName) {
    // The result is not used.
    MmsSettingsDialog(owner, connectionName);
}

void OpenAndroidMmsSettings(Window* owner, const std::string& connectionName) {
    AndroidMmsSettingsDialog(owner, connectionName);
}
