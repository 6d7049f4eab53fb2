// The CIMD2 connection dialog: loading the fields, the checks and the name clash rule on OK,
// the login test, and the returned descriptor.
#include "connections/cimd_dialog.h"

#include <errno.h>
#include <string.h>

#include "config/settings.h"
#include "connections/descriptor.h"
#include "connections/network_dialog.h"
#include "connections/routing_group.h"
#include "libs/smsuser/sockets.h"
#include "ui/wait.h"

namespace {

// Filled only by SetCimdDialogEnv; until then every call pointer is null, so CimdPresent is false
// and CimdConnectionDialog returns -1 without showing anything.
CimdDialogEnv g_env;

// Load reads a connection's fields only when its name begins with this text, letter case ignored;
// other names open the dialog as for a new connection.
const char* const kPrefix = "CIMD - ";
// Field ids handed to the shared load and check helpers, in the order those helpers take them:
// route name, host, port, user, password.
const ServerFieldIds kServerFields = {IDC_CIMD_ROUTE_NAME, IDC_CIMD_HOST, IDC_CIMD_PORT,
                                      IDC_CIMD_USER, IDC_CIMD_PASSWORD};
// Socket closes of the test wait this long for the message centre to finish.
constexpr int kCloseWaitMs = 5000;

// State of one open dialog, created per dialog by NetworkDialogProc and passed to the Load and
// Save steps.
struct CimdDialog {
    // The caller's in/out descriptor; Save overwrites it only after the checks and the test have
    // passed.
    std::string* descriptor = nullptr;
    // Besides marking a new connection, a non-empty name is passed to TestIfWanted and is added as
    // the pending SaveRoute field by BuildDescriptor.
    std::string oldName;  // the connection name opened with; empty for a new connection
    RoutingGroup routing;
};

// Only the three calls the test cannot do without are required; logout and the progress callback
// may stay null.
bool CimdPresent() {
    return g_env.connect && g_env.bind && g_env.errorText;
}

// The login test: socket, connect, login, and a logout when the library offers one.
TestFailure TestLogin(const std::string& host, unsigned port, const std::string& user,
                      const std::string& password) {
    // Every failure below moves the focus to the host field and ends its message with a question,
    // so the caller can offer to save the connection anyway.
    PostProgress("Testing the CIMD2 login...");
    TestFailure failed;
    failed.focus = IDC_CIMD_HOST;
    int sock = IPV6OpenSocket(0, 0);
    if (sock < 0) {
        PostProgress(std::string("Socket error: ") + strerror(errno));
        failed.message = "Unable to connect.  General socket error.\r\n\r\nSave connection?";
        return failed;
    }
    // The port is narrowed to unsigned short for the library call. A non-zero result is a library
    // error code that errorText turns into words.
    int r = g_env.connect("", sock, host.c_str(), static_cast<unsigned short>(port));
    if (r != 0) {
        // The library tells the reason itself when its progress lines are on.
        if (!g_env.setProgressCallback) PostProgress(g_env.errorText(r));
        // The socket is closed on every path that opened it, waiting up to kCloseWaitMs.
        IPV6CloseSocket(sock, kCloseWaitMs);
        failed.message = "Unable to connect to CIMD server at " + ServerText(host, port) +
                         "\r\n\r\nSave connection?";
        return failed;
    }
    // The login goes over the same socket as the connect; a logout is sent only after a login that
    // succeeded, and its result is ignored.
    r = g_env.bind("", sock, user.c_str(), password.c_str());
    if (r == 0 && g_env.logout) g_env.logout("", sock);
    IPV6CloseSocket(sock, kCloseWaitMs);
    if (r == 0) return {};
    // errorText may give null, which becomes an empty line in the message.
    const char* text = g_env.errorText(r);
    failed.message = std::string("Unable to login to CIMD server with specified parameters.\r\n") +
                     (text ? text : "") + "\r\n\r\nSave connection?";
    return failed;
}

void Load(Window* w, CimdDialog* d) {
    // The "TEST:" prefix is removed before the name is read, so the prefix never reaches
    // DescriptorName or LoadConnectionSettings.
    bool testOnOpen = TakeTestPrefix(d->descriptor);
    ConnectionSettings s;
    // For a name without the CIMD prefix, s stays empty, oldName stays empty, and the receive,
    // sender and routing parts below start from empty settings.
    if (HasPrefixNoCase(DescriptorName(*d->descriptor), kPrefix)) {
        s = LoadConnectionSettings(*d->descriptor);
        d->oldName = s.name;
        LoadServerFields(w, kServerFields, s, kPrefix);
        SetText(w, IDC_CIMD_KEEPALIVE, SettingValue(s, "KeepAlive"));
        SetText(w, IDC_CIMD_SENDER_PREFIX, SettingValue(s, "SenderPrefix"));
    }
    d->routing.mmsSettingsNeedDialog = true;
    ReceiveOptionsInit(w, &d->routing, s);
    SenderOptionsInit(w, &d->routing, s);
    RoutingGroupInit(w, &d->routing, s);
    SetFocus(w, IDC_CIMD_ROUTE_NAME);
    // Posting IDOK, rather than calling Save directly, runs the checks and the test after Load has
    // returned.
    if (testOnOpen) PostCommand(w, IDOK);
}

std::string BuildDescriptor(Window* w, const CimdDialog& d, const std::string& name) {
    // Compared against the section of the name being saved to, which may differ from oldName after
    // a rename or a name clash.
    StoredSection stored = ReadStoredSection(name);
    std::string out = name;
    std::string route = FieldText(w, IDC_CIMD_ROUTE_NAME);
    // A route name equal to the connection name is sent as empty, and an empty pending value
    // removes the key.
    if (route == name) route.clear();
    SharedOptionValues v = GetSharedOptionValues(w, d.routing);
    // Login values are compared exactly: a message centre tells "Secret" from "secret".
    AppendChangedSettings(&out, stored,
                          {
                              {"RouteName", route, true},
                              {"UserName", FieldText(w, IDC_CIMD_USER), true},
                              {"Password", FieldText(w, IDC_CIMD_PASSWORD), true},
                              {"Receive", v.receive},
                              {"RouteLocal", v.routeLocal},
                              {"ReceiveMMS", v.receiveMms},
                              {"KeepAlive", KeepAliveValue(GetText(w, IDC_CIMD_KEEPALIVE))},
                              {"SenderPrefix", FieldText(w, IDC_CIMD_SENDER_PREFIX)},
                              {"SenderAddress", DescriptorSafe(v.senderAddress)},
                              {"SenderAddressOverride", v.senderOverride},
                          });
    // Routing settings come after the plain settings, compared against the same stored section.
    AppendRoutingGroup(w, d.routing, &out, stored);
    // The page carries the old section's other keys over to a new name.
    if (!d.oldName.empty()) AppendPending(&out, "SaveRoute", d.oldName);
    return out;
}

// OK: checks, name, test, descriptor. False keeps the dialog open.
bool Save(Window* w, CimdDialog* d) {
    std::string host;
    unsigned port = 0;
    // Host and port come back only when both fields pass; on false the dialog stays open.
    if (!CheckServerFields(w, IDC_CIMD_HOST, IDC_CIMD_PORT, &host, &port)) return false;
    // host is passed by pointer, so the test and the descriptor both use the host as UnclashedName
    // leaves it.
    std::string name = UnclashedName(kPrefix, &host, port, d->oldName, g_env.connectionNames);
    std::string user = FieldText(w, IDC_CIMD_USER), password = FieldText(w, IDC_CIMD_PASSWORD);
    // The lambda defers the login test, so it runs only if TestIfWanted decides to test; a false
    // result keeps the dialog open and leaves the descriptor untouched.
    if (!TestIfWanted(
            w, !d->oldName.empty(), g_env.gatewayActive, g_env.setProgressCallback,
            [&] { return TestLogin(host, port, user, password); }, "CIMD Connection OK"))
        return false;
    *d->descriptor = BuildDescriptor(w, *d, name);
    return true;
}

}  // namespace

void SetCimdDialogEnv(const CimdDialogEnv& env) {
    g_env = env;
}

const DialogTemplate& CimdConnectionTemplate() {
    // Built once on first use and kept for the process.
    static const DialogTemplate tpl = [] {
        DialogTemplate t{"DIALOG_CIMD", "CIMD2 Connection", {}};
        AppendRows(&t.rows,
                   {
                       {Label("VelmSMS Route Name:"), Edit(IDC_CIMD_ROUTE_NAME, 30, 0, 499)},
                       {Label("Server Host Name:"), Edit(IDC_CIMD_HOST, 30, 0, 149)},
                       // No length limit: leading zeros are part of a valid port.
                       {Label("Server Port:"), Edit(IDC_CIMD_PORT, 6, 0, 0)},
                       {Label("User Name:"), Edit(IDC_CIMD_USER, 24, 0, 149)},
                       {Label("Password:"), Edit(IDC_CIMD_PASSWORD, 24, UI_PASSWORD, 149)},
                   });
        AppendRows(&t.rows, SenderOptionRows());
        AppendRows(&t.rows, {{Label("Sender Address Prefix:"),
                              Edit(IDC_CIMD_SENDER_PREFIX, 24, 0, 149), Label("(optional)")},
                             {Label("Keep-alive:"), Edit(IDC_CIMD_KEEPALIVE, 6, 0, 0),
                              Label("seconds (blank=disable)")}});
        AppendRows(&t.rows, ReceiveOptionRows("Route SMS to Local User:"));
        AppendRows(&t.rows, RoutingGroupRows());
        AppendRows(&t.rows, OkCancelRows());
        return t;
    }();
    return tpl;
}

intptr_t CimdConnectionProc(Window* w, const Event& e) {
    // Static, so one set of steps serves every dialog opened.
    static const NetworkDialogSteps<CimdDialog> steps = {CimdPresent, Load, Save};
    return NetworkDialogProc(w, e, steps);
}

intptr_t CimdConnectionDialog(Window* owner, std::string* descriptor) {
    // The check happens before the dialog is created, so an absent library shows nothing.
    if (!CimdPresent()) return -1;
    return RunDescriptorDialog(owner, CimdConnectionTemplate(), CimdConnectionProc, descriptor);
}
