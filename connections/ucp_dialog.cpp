// The UCP/EMI connection dialog: loading the fields, the checks and the name clash rule on OK,
// the login test with the optional local port, and the returned descriptor.
#include "connections/ucp_dialog.h"

#include <errno.h>
#include <string.h>

#include "config/settings.h"
#include "connections/descriptor.h"
#include "connections/network_dialog.h"
#include "connections/routing_group.h"
#include "libs/smsuser/sockets.h"
#include "ui/wait.h"

namespace {

UcpDialogEnv g_env;

const char* const kPrefix = "UCP - ";
const ServerFieldIds kServerFields = {IDC_UCP_ROUTE_NAME, IDC_UCP_HOST, IDC_UCP_PORT, IDC_UCP_USER,
                                      IDC_UCP_PASSWORD};
// Socket closes of the test wait this long for the message centre to finish.
constexpr int kCloseWaitMs = 5000;

struct UcpDialog {
    std::string* descriptor = nullptr;
    std::string oldName;  // the connection name opened with; empty for a new connection
    RoutingGroup routing;
};

bool UcpPresent() {
    return g_env.connect && g_env.bind && g_env.errorText;
}

// A socket that could not be bound to its local port fails for a reason of the port (in use,
// not allowed); anything else is a failure to make a socket at all.
bool IsLocalBindError(int err) {
    return err == EADDRINUSE || err == EACCES || err == EADDRNOTAVAIL || err == EPERM ||
           err == EINVAL;
}

// The login test: socket (bound to the local port when one is given), connect, operation 60.
TestFailure TestLogin(const std::string& host, unsigned port, unsigned localPort,
                      const std::string& user, const std::string& password) {
    PostProgress(localPort ? "Testing the UCP/EMI login from local port " +
                                 std::to_string(localPort) + "..."
                           : std::string("Testing the UCP/EMI login..."));
    int sock = IPV6OpenSocket(0, static_cast<unsigned short>(localPort));
    if (sock < 0) {
        int err = errno;
        PostProgress(std::string("Socket error: ") + strerror(err));
        if (localPort != 0 && IsLocalBindError(err))
            return {"Unable to bind to local UCP port " + std::to_string(localPort) +
                        "\r\n\r\nSave connection?",
                    IDC_UCP_PORT};
        return {"Unable to connect.  General socket error.\r\n\r\nSave connection?", IDC_UCP_HOST};
    }
    int r = g_env.connect(sock, 0, host.c_str(), static_cast<unsigned short>(port));
    if (r != 0) {
        // The library tells the reason itself when its progress lines are on.
        if (!g_env.setProgressCallback) PostProgress(g_env.errorText(r));
        IPV6CloseSocket(sock, kCloseWaitMs);
        return {"Unable to connect to UCP server at " + ServerText(host, port) +
                    "\r\n\r\nSave connection?",
                IDC_UCP_HOST};
    }
    r = g_env.bind(sock, 0, user.c_str(), password.c_str());
    IPV6CloseSocket(sock, kCloseWaitMs);
    if (r == 0) return {};
    const char* text = g_env.errorText(r);
    return {std::string("Unable to login to UCP server with specified parameters.\r\n") +
                (text ? text : "") + "\r\n\r\nSave connection?",
            IDC_UCP_HOST};
}

void Load(Window* w, UcpDialog* d) {
    bool testOnOpen = TakeTestPrefix(d->descriptor);
    ConnectionSettings s;
    if (HasPrefixNoCase(DescriptorName(*d->descriptor), kPrefix)) {
        s = LoadConnectionSettings(*d->descriptor);
        d->oldName = s.name;
        LoadServerFields(w, kServerFields, s, kPrefix);
        SetText(w, IDC_UCP_LOCAL_PORT, SettingValue(s, "LocalPort"));
        SetText(w, IDC_UCP_KEEPALIVE, SettingValue(s, "KeepAlive"));
        SetText(w, IDC_UCP_RECEIVE_PORT, SettingValue(s, "ReceivePort"));
    }
    d->routing.alsoFollowReceive = {IDC_UCP_RECEIVE_PORT_LABEL, IDC_UCP_RECEIVE_PORT};
    d->routing.mmsSettingsNeedDialog = true;
    ReceiveOptionsInit(w, &d->routing, s);
    SenderOptionsInit(w, &d->routing, s);
    RoutingGroupInit(w, &d->routing, s);
    SetFocus(w, IDC_UCP_ROUTE_NAME);
    if (testOnOpen) PostCommand(w, IDOK);
}

std::string BuildDescriptor(Window* w, const UcpDialog& d, const std::string& name,
                            unsigned localPort, unsigned receivePort) {
    StoredSection stored = ReadStoredSection(name);
    std::string out = name;
    std::string route = FieldText(w, IDC_UCP_ROUTE_NAME);
    if (route == name) route.clear();
    SharedOptionValues v = GetSharedOptionValues(w, d.routing);
    // Login values are compared exactly: a message centre tells "Secret" from "secret".
    AppendChangedSettings(&out, stored,
                          {
                              {"RouteName", route, true},
                              {"UserName", FieldText(w, IDC_UCP_USER), true},
                              {"Password", FieldText(w, IDC_UCP_PASSWORD), true},
                              {"Receive", v.receive},
                              {"ReceiveMMS", v.receiveMms},
                              {"LocalPort", PortValue(localPort)},
                              {"ReceivePort", PortValue(receivePort)},
                              {"RouteLocal", v.routeLocal},
                              {"KeepAlive", KeepAliveValue(GetText(w, IDC_UCP_KEEPALIVE))},
                              {"SenderAddress", DescriptorSafe(v.senderAddress)},
                              {"SenderAddressOverride", v.senderOverride},
                          });
    AppendRoutingGroup(w, d.routing, &out, stored);
    // The page carries the old section's other keys over to a new name.
    if (!d.oldName.empty()) AppendPending(&out, "SaveRoute", d.oldName);
    return out;
}

// OK: checks, name, test, descriptor. False keeps the dialog open.
bool Save(Window* w, UcpDialog* d) {
    std::string host;
    unsigned port = 0, receivePort = 0, localPort = 0;
    if (!CheckServerFields(w, IDC_UCP_HOST, IDC_UCP_PORT, &host, &port)) return false;
    // A receive port is only looked at while receiving is on; it is returned empty otherwise.
    if (IsChecked(w, IDC_RECEIVE_SMS) && !CheckOptionalPort(w, IDC_UCP_RECEIVE_PORT, &receivePort))
        return false;
    if (!CheckOptionalPort(w, IDC_UCP_LOCAL_PORT, &localPort)) return false;
    std::string name = UnclashedName(kPrefix, &host, port, d->oldName, g_env.connectionNames);
    std::string user = FieldText(w, IDC_UCP_USER), password = FieldText(w, IDC_UCP_PASSWORD);
    if (!TestIfWanted(
            w, !d->oldName.empty(), g_env.gatewayActive, g_env.setProgressCallback,
            [&] { return TestLogin(host, port, localPort, user, password); }, "UCP Connection OK"))
        return false;
    *d->descriptor = BuildDescriptor(w, *d, name, localPort, receivePort);
    return true;
}

}  // namespace

void SetUcpDialogEnv(const UcpDialogEnv& env) {
    g_env = env;
}

const DialogTemplate& UcpConnectionTemplate() {
    static const DialogTemplate tpl = [] {
        DialogTemplate t{"DIALOG_UCP", "UCP/EMI Connection", {}};
        AppendRows(
            &t.rows,
            {
                {Label("VelmSMS Route Name:"), Edit(IDC_UCP_ROUTE_NAME, 30, 0, 499)},
                {Label("Server Host Name:"), Edit(IDC_UCP_HOST, 30, 0, 149)},
                // No length limit: leading zeros are part of a valid port.
                {Label("Server Port:"), Edit(IDC_UCP_PORT, 6, 0, 0)},
                {Label("User Name:"), Edit(IDC_UCP_USER, 24, 0, 149)},
                {Label("Password:"), Edit(IDC_UCP_PASSWORD, 24, UI_PASSWORD, 149)},
                {Label("Local Port:"), Edit(IDC_UCP_LOCAL_PORT, 6, 0, 0), Label("(optional)")},
            });
        AppendRows(&t.rows, SenderOptionRows());
        AppendRows(&t.rows, {{Label("Keep-alive:"), Edit(IDC_UCP_KEEPALIVE, 6, 0, 0),
                              Label("seconds (blank=disable)")}});
        TemplateRows receive = ReceiveOptionRows("Route SMS to Local User:");
        receive.insert(receive.begin() + 1,
                       {Label("Receive Port:", 0, IDC_UCP_RECEIVE_PORT_LABEL),
                        Edit(IDC_UCP_RECEIVE_PORT, 6, 0, 0), Label("(optional)")});
        AppendRows(&t.rows, receive);
        AppendRows(&t.rows, RoutingGroupRows());
        AppendRows(&t.rows, OkCancelRows());
        return t;
    }();
    return tpl;
}

intptr_t UcpConnectionProc(Window* w, const Event& e) {
    static const NetworkDialogSteps<UcpDialog> steps = {UcpPresent, Load, Save};
    return NetworkDialogProc(w, e, steps);
}

intptr_t UcpConnectionDialog(Window* owner, std::string* descriptor) {
    if (!UcpPresent()) return -1;
    return RunDescriptorDialog(owner, UcpConnectionTemplate(), UcpConnectionProc, descriptor);
}
