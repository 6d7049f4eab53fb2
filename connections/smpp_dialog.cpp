// The SMPP connection dialog: loading the fields and the advanced settings text, the checks and
// the name clash rule on OK, the connection test of the sending and receiving sides, and the
// returned descriptor.
#include "connections/smpp_dialog.h"

#include <errno.h>
#include <string.h>

#include "config/connections.h"
#include "config/settings.h"
#include "connections/descriptor.h"
#include "connections/network_dialog.h"
#include "connections/routing_group.h"
#include "connections/smppadv_dialog.h"
#include "libs/smssmpp/smssmpp.h"
#include "libs/smsssl/smsssl.h"
#include "libs/smsuser/smsuser.h"
#include "libs/smsuser/sockets.h"
#include "ui/wait.h"

namespace {

SmppDialogEnv g_env;

const char* const kPrefix = "SMPP - ";
const ServerFieldIds kServerFields = {IDC_SMPP_ROUTE_NAME, IDC_SMPP_HOST, IDC_SMPP_PORT,
                                      IDC_SMPP_USER, IDC_SMPP_PASSWORD};
// The advanced settings text of a new connection: new SMPP connections pack long messages
// the alternative way unless the advanced options say otherwise.
const char* const kNewAdvanced = "SMPP - TBD\tLongSMSAlt=Yes";
// Pending settings of an incoming descriptor that travel in the advanced settings text.
const char* const kAdvancedCarried[] = {"WDPAdaptation",
                                        "UseTLV",
                                        "UseDataSM",
                                        "ReRouteReceived",
                                        "EMSServiceType",
                                        "ReceiveSingleConnection",
                                        "GSMPack",
                                        "LongSMSAlt",
                                        "SourceTON",
                                        "SourceNPI",
                                        "DestTON",
                                        "DestNPI",
                                        "BindTON",
                                        "BindNPI",
                                        "KeepAlive",
                                        "SenderPort",
                                        "ReceiverPort",
                                        "SMSCCharset",
                                        "SMSCCharsetDefault",
                                        "WindowSize",
                                        "TransmitterCount",
                                        "ReceiverCount",
                                        "SaveRoute"};

// Socket closes of the test wait this long for the server to finish.
constexpr int kCloseWaitMs = 5000;
// The protocol library reads BindTON and BindNPI of at most this many characters.
constexpr size_t kMaxBindValue = 49;

struct SmppDialog {
    std::string* descriptor = nullptr;
    std::string oldName;   // the connection name opened with; empty for a new connection
    std::string advanced;  // the advanced settings text
    RoutingGroup routing;
};

// What the connection test needs, collected on OK.
struct TestPlan {
    std::string host;   // with its "#n" suffix, if any
    unsigned port = 0;  // "Server Port:"
    bool tls = false;
    int version = 0x34;
    std::string user, password, systemType, addressRange;
    bool receive = false;
    bool transceiver = false;
    bool receiveOnly = false;
    unsigned senderLocal = 0, senderRemote = 0, receiverLocal = 0, receiverRemote = 0;
    std::string bindTon, bindNpi;
};

bool SmppPresent() {
    return g_env.connect && g_env.bind && g_env.unbind && g_env.errorText;
}

bool SslUsable() {
    return g_env.sslAvailable && g_env.sslInitSession && g_env.sslFreeSession;
}

// "local[:remote]": a missing or out-of-range part is 0.
void SplitPortPair(const std::string& value, unsigned* local, unsigned* remote) {
    size_t colon = value.find(':');
    *local = LeadingPort(TrimBlanks(value.substr(0, colon)));
    *remote = colon == std::string::npos ? 0 : LeadingPort(TrimBlanks(value.substr(colon + 1)));
}

// The bind parameters travel to the protocol library through [SMPP] of SMSGW.INI for the length
// of one bind. A value that was stored there before is put back afterwards.
struct TemporaryKey {
    const char* key = nullptr;
    bool had = false;
    std::string old;
};

std::vector<TemporaryKey> WriteBindKeys(const TestPlan& p) {
    std::vector<TemporaryKey> written;
    const std::pair<const char*, std::string> values[] = {
        {"AddressRange", p.addressRange},
        {"BindTON", p.bindTon.substr(0, kMaxBindValue)},
        {"BindNPI", p.bindNpi.substr(0, kMaxBindValue)},
    };
    for (const auto& [key, value] : values) {
        if (value.empty()) continue;
        TemporaryKey t;
        t.key = key;
        t.had = ini::HasKey(SmsgwIniPath(), "SMPP", key);
        if (t.had) t.old = ReadSetting("SMPP", key);
        if (!WriteSetting("SMPP", key, value))
            PostProgress(std::string("Could not write [SMPP] ") + key + " into SMSGW.INI");
        written.push_back(std::move(t));
    }
    return written;
}

void RemoveBindKeys(const std::vector<TemporaryKey>& written) {
    for (const TemporaryKey& t : written) {
        bool ok = t.had ? WriteSettingKeepEmpty("SMPP", t.key, t.old)
                        : WriteSetting("SMPP", t.key, std::nullopt);
        if (!ok) PostProgress(std::string("Could not remove [SMPP] ") + t.key + " from SMSGW.INI");
    }
    // The support library forgets the temporary values as well.
    if (!written.empty()) SMSIniGetProfileString(nullptr, nullptr, nullptr, nullptr, 0);
}

// One side of the test: socket, connect, TLS, bind, unbind. Returns the failure message, or an
// empty text when the side logged in.
std::string TestSide(const TestPlan& p, bool sending) {
    // Each session takes both parts from its own key: SenderPort for the sending side,
    // ReceiverPort for the receiving side; a missing remote part means "Server Port:".
    unsigned local = sending ? p.senderLocal : p.receiverLocal;
    unsigned remote = sending ? p.senderRemote : p.receiverRemote;
    unsigned port = remote != 0 ? remote : p.port;
    int bindType = sending ? (p.transceiver ? SMPP_BIND_TRANSCEIVER : SMPP_BIND_TRANSMITTER)
                           : SMPP_BIND_RECEIVER;
    PostProgress(sending ? (p.transceiver ? "Testing the transceiver session..."
                                          : "Testing the sending side...")
                         : "Testing the receiving side...");

    int sock = IPV6OpenSocket(0, static_cast<unsigned short>(local));
    if (sock < 0) {
        int err = errno;
        PostProgress(std::string("Socket error") +
                     (local ? " (local port " + std::to_string(local) + ")" : std::string()) +
                     ": " + strerror(err));
        return "Unable to connect.  General socket error\r\n\r\nSave connection?";
    }
    int r = g_env.connect(sock, 0, p.host.c_str(), static_cast<unsigned short>(port));
    if (r != 0) {
        // The library tells the reason itself when its progress lines are on.
        if (!g_env.setProgressCallback) PostProgress(g_env.errorText(r));
        IPV6CloseSocket(sock, kCloseWaitMs);
        return "Unable to connect to SMPP server at " + ServerText(p.host, port) +
               "\r\n\r\nSave connection?";
    }
    void* ssl = nullptr;
    if (p.tls) {
        PostProgress("Negotiating SSL/TLS...");
        char reason[SSL_REASON_SIZE] = "";
        ssl = g_env.sslInitSession(sock, reason);
        reason[SSL_REASON_SIZE - 1] = '\0';
        if (ssl == nullptr) {
            PostProgress(std::string("SSL/TLS failed: ") + reason);
            IPV6CloseSocket(sock, kCloseWaitMs);
            return "Unable to negotiate SSL/TLS connection with SMPP server at " +
                   ServerText(p.host, port) + "\r\n\r\n" + reason + "\r\n\r\nSave connection?";
        }
        char info[256] = "";
        if (g_env.sslSessionInfo && g_env.sslSessionInfo(ssl, info, sizeof info) > 0) {
            info[sizeof info - 1] = '\0';
            PostProgress(info);
        }
    }

    std::vector<TemporaryKey> keys = WriteBindKeys(p);
    SMSIniGetProfileString(nullptr, nullptr, nullptr, nullptr, 0);
    r = g_env.bind(sock, ssl, 0, p.version, bindType, p.user.c_str(), p.password.c_str(),
                   p.systemType.c_str());
    RemoveBindKeys(keys);

    std::string failure;
    if (r != 0) {
        const char* text = g_env.errorText(r);
        failure =
            std::string(sending ? "Unable to login to SMPP server with specified parameters.\r\n"
                                : "Unable to login to SMPP server with specified parameters "
                                  "to receive messages.\r\n") +
            (text ? text : "") + "\r\n\r\nSave connection?";
    } else {
        g_env.unbind(sock, ssl, 0, p.version);
    }
    if (ssl) g_env.sslFreeSession(ssl);
    IPV6CloseSocket(sock, kCloseWaitMs);
    return failure;
}

// The whole test (the wait state is the caller's): the first failure, or an empty message.
TestFailure RunTest(const TestPlan& p) {
    TestFailure f;
    if (!p.receiveOnly) f.message = TestSide(p, true);
    if (f.message.empty() && p.receive && !p.transceiver) f.message = TestSide(p, false);
    f.focus = IDC_SMPP_HOST;
    return f;
}

// The advanced settings text of an existing connection: its name and the advanced pending
// settings the incoming descriptor carries (values only stored in the file stay there).
std::string AdvancedText(std::string_view descriptor, const std::string& name) {
    std::string out = name;
    std::string value;
    for (const char* key : kAdvancedCarried)
        if (DescriptorLookup(descriptor, key, &value)) AppendPending(&out, key, value);
    return out;
}

void Load(Window* w, SmppDialog* d) {
    SetCheck(w, IDC_SMPP_V34, true);
    Show(w, IDC_SMPP_SSL, SslUsable());
    bool testOnOpen = TakeTestPrefix(d->descriptor);
    ConnectionSettings s;
    if (HasPrefixNoCase(DescriptorName(*d->descriptor), kPrefix)) {
        s = LoadConnectionSettings(*d->descriptor);
        d->oldName = s.name;
        LoadServerFields(w, kServerFields, s, kPrefix);
        if (ini::NamesEqual(SettingValue(s, "SMPPVersion"), "v3.3"))
            SetCheck(w, IDC_SMPP_V33, true);
        if (SslUsable()) SetCheck(w, IDC_SMPP_SSL, IsYes(SettingValue(s, "UseSSL")));
        SetText(w, IDC_SMPP_ADDRESS_RANGE, SettingValue(s, "AddressRange"));
        SetText(w, IDC_SMPP_SYSTEM_TYPE, SettingValue(s, "SystemType"));
        d->advanced = AdvancedText(*d->descriptor, s.name);
    } else {
        d->advanced = kNewAdvanced;
    }
    ReceiveOptionsInit(w, &d->routing, s);
    SenderOptionsInit(w, &d->routing, s);
    RoutingGroupInit(w, &d->routing, s);
    SetFocus(w, IDC_SMPP_ROUTE_NAME);
    if (testOnOpen) PostCommand(w, IDOK);
}

// A value for the test: the advanced settings text first, the old connection's section second.
std::string AdvancedValue(const SmppDialog& d, const StoredSection& old, const char* key) {
    std::string value;
    if (DescriptorLookup(d.advanced, key, &value)) return value;
    return StoredValue(old, key);
}

TestPlan CollectPlan(Window* w, const SmppDialog& d, const std::string& host, unsigned port) {
    TestPlan p;
    p.host = host;
    p.port = port;
    p.tls = SslUsable() && IsChecked(w, IDC_SMPP_SSL);
    p.version = IsChecked(w, IDC_SMPP_V33) ? 0x33 : 0x34;
    p.user = FieldText(w, IDC_SMPP_USER);
    p.password = FieldText(w, IDC_SMPP_PASSWORD);
    p.systemType = FieldText(w, IDC_SMPP_SYSTEM_TYPE);
    p.addressRange = FieldText(w, IDC_SMPP_ADDRESS_RANGE);
    p.receive = IsChecked(w, IDC_RECEIVE_SMS);
    StoredSection old = ReadStoredSection(d.oldName);
    p.transceiver = IsYes(AdvancedValue(d, old, "ReceiveSingleConnection"));
    std::string tx = AdvancedValue(d, old, "TransmitterCount");
    uint32_t transmitters = (tx.empty() || tx[0] < '0' || tx[0] > '9') ? 1 : ReadNumber(tx);
    p.receiveOnly = !p.transceiver && p.receive && transmitters == 0;
    SplitPortPair(AdvancedValue(d, old, "SenderPort"), &p.senderLocal, &p.senderRemote);
    SplitPortPair(AdvancedValue(d, old, "ReceiverPort"), &p.receiverLocal, &p.receiverRemote);
    p.bindTon = AdvancedValue(d, old, "BindTON");
    p.bindNpi = AdvancedValue(d, old, "BindNPI");
    return p;
}

std::string BuildDescriptor(Window* w, const SmppDialog& d, const std::string& name,
                            const TestPlan& p) {
    StoredSection stored = ReadStoredSection(name);
    std::string out = name;
    std::string route = FieldText(w, IDC_SMPP_ROUTE_NAME);
    if (route == name) route.clear();
    AppendIfChanged(&out, stored, "RouteName", route, true);
    AppendIfChanged(&out, stored, "SMPPVersion", p.version == 0x33 ? "v3.3" : "v3.4");
    // Login values are compared exactly: a server tells "Secret" from "secret".
    AppendIfChanged(&out, stored, "UserName", p.user, true);
    AppendIfChanged(&out, stored, "Password", p.password, true);
    AppendIfChanged(&out, stored, "AddressRange", p.addressRange);
    AppendIfChanged(&out, stored, "SystemType", p.systemType);
    SharedOptionValues v = GetSharedOptionValues(w, d.routing);
    AppendIfChanged(&out, stored, "SenderAddress", DescriptorSafe(v.senderAddress));
    AppendIfChanged(&out, stored, "SenderAddressOverride", v.senderOverride);
    AppendIfChanged(&out, stored, "Receive", v.receive);
    AppendIfChanged(&out, stored, "RouteLocal", v.routeLocal);
    AppendIfChanged(&out, stored, "ReceiveMMS", v.receiveMms);
    AppendIfChanged(&out, stored, "UseSSL", SslUsable() ? YesNo(IsChecked(w, IDC_SMPP_SSL)) : "No");
    AppendRoutingGroup(w, d.routing, &out, stored);
    size_t tab = d.advanced.find('\t');
    if (tab != std::string::npos) out.append(d.advanced, tab, std::string::npos);
    return out;
}

// OK: checks, name, test, descriptor. False keeps the dialog open.
bool Save(Window* w, SmppDialog* d) {
    std::string host;
    unsigned port = 0;
    if (!CheckServerFields(w, IDC_SMPP_HOST, IDC_SMPP_PORT, &host, &port)) return false;
    std::string name = UnclashedName(kPrefix, &host, port, d->oldName, g_env.connectionNames);
    TestPlan plan = CollectPlan(w, *d, host, port);
    if (!TestIfWanted(
            w, !d->oldName.empty(), g_env.gatewayActive, g_env.setProgressCallback,
            [&plan] { return RunTest(plan); }, "SMPP Connection OK"))
        return false;
    *d->descriptor = BuildDescriptor(w, *d, name, plan);
    return true;
}

// "Advanced Settings": the advanced options work on a copy, taken only when they return OK.
bool Command(Window* w, SmppDialog* d, const Event& e) {
    if (e.id != IDC_SMPP_ADVANCED) return false;
    if (e.code == UI_CLICKED) {
        std::string copy = d->advanced;
        if (SmppAdvancedDialog(w, &copy) == 1 && !copy.empty()) d->advanced = std::move(copy);
    }
    return true;
}

}  // namespace

void SetSmppDialogEnv(const SmppDialogEnv& env) {
    g_env = env;
}

const SmppDialogEnv& GetSmppDialogEnv() {
    return g_env;
}

const DialogTemplate& SmppConnectionTemplate() {
    static const DialogTemplate tpl = [] {
        DialogTemplate t{"DIALOG_SMPP", "SMPP Connection", {}};
        AppendRows(&t.rows,
                   {
                       {Label("VelmSMS Route Name:"), Edit(IDC_SMPP_ROUTE_NAME, 30, 0, 499)},
                       {Label("Server Host Name:"), Edit(IDC_SMPP_HOST, 30, 0, 149)},
                       // No length limit: leading zeros are part of a valid port.
                       {Label("Server Port:"), Edit(IDC_SMPP_PORT, 6, 0, 0),
                        Check(IDC_SMPP_SSL, "Use SSL/TLS")},
                       {Label("SMPP Version:"), Radio(IDC_SMPP_V33, "v3.3", UI_GROUPSTART),
                        Radio(IDC_SMPP_V34, "v3.4")},
                       {Label("User Name:"), Edit(IDC_SMPP_USER, 24, 0, 149)},
                       {Label("Password:"), Edit(IDC_SMPP_PASSWORD, 24, UI_PASSWORD, 149)},
                       {Label("Address Range:"), Edit(IDC_SMPP_ADDRESS_RANGE, 24, 0, 149)},
                       {Label("System Type:"), Edit(IDC_SMPP_SYSTEM_TYPE, 24, 0, 149)},
                   });
        AppendRows(&t.rows, SenderOptionRows());
        AppendRows(&t.rows, ReceiveOptionRows("Route SMS to Local User:"));
        AppendRows(&t.rows, {{Button(IDC_SMPP_ADVANCED, "Advanced Settings")}});
        AppendRows(&t.rows, RoutingGroupRows());
        AppendRows(&t.rows, OkCancelRows());
        return t;
    }();
    return tpl;
}

intptr_t SmppConnectionProc(Window* w, const Event& e) {
    static const NetworkDialogSteps<SmppDialog> steps = {SmppPresent, Load, Save, Command};
    return NetworkDialogProc(w, e, steps);
}

intptr_t SmppConnectionDialog(Window* owner, std::string* descriptor) {
    if (!SmppPresent()) return -1;
    return RunDescriptorDialog(owner, SmppConnectionTemplate(), SmppConnectionProc, descriptor);
}
