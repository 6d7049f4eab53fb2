// The UCP/EMI and CIMD2 connection dialogs through the test host, with the real protocol
// libraries, against the test message centres of tests/peers: what each dialog shows when it
// opens, the checks of OK, the login test and each way it fails, the question while the gateway
// service is active, the name clash suffix, "TEST:", the absent library, and the descriptor
// returned. What the two dialogs share runs as one set of tests over both; the fields only one
// of them has follow.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "connections/cimd_dialog.h"
#include "connections/descriptor.h"
#include "connections/routing_group.h"
#include "connections/smsc_page.h"
#include "connections/ucp_dialog.h"
#include "libs/smscimd/smscimd.h"
#include "libs/smsucp/smsucp.h"
#include "tests/connections/fixture.h"
#include "tests/ucpcimd/smsc_peers.h"
#include "ui/sheet.h"
#include "ui/testhost.h"

namespace {

struct ServiceState {
    bool active = false;
    std::vector<std::string> names;  // the SMSC page's list for the name clash rule
};
ServiceState g_service;

bool ServiceActive() {
    return g_service.active;
}
std::vector<std::string> PageNames() {
    return g_service.names;
}

void InstallUcp(bool present) {
    UcpDialogEnv env;
    if (present) {
        env.connect = UCPConnect;
        env.bind = UCPBind;
        env.errorText = UCPErrorText;
        env.setProgressCallback = UCPSetProgressCallback;
    }
    env.gatewayActive = ServiceActive;
    env.connectionNames = PageNames;
    SetUcpDialogEnv(env);
}

void InstallCimd(bool present) {
    CimdDialogEnv env;
    if (present) {
        env.connect = CIMDConnect;
        env.bind = CIMDBind;
        env.errorText = CIMDErrorText;
        env.logout = CIMDLogout;
        env.setProgressCallback = CIMDSetProgressCallback;
    }
    env.gatewayActive = ServiceActive;
    env.connectionNames = PageNames;
    SetCimdDialogEnv(env);
}

// One of the two dialogs, with what the shared tests need to know of it.
struct Kind {
    const char* name;
    const char* resource;
    const char* title;
    const char* prefix;
    const char* peer;     // the test message centre
    const char* user;     // an account of it (password "secret")
    const char* okText;   // the success message
    const char* server;   // the word in "Unable to connect to ... server at"
    const char* refusal;  // the error text of a wrong password
    int routeName, host, port, user_, password, keepAlive;
    intptr_t (*open)(Window*, std::string*);
    void (*install)(bool present);
};

const Kind kUcp = {"UCP",
                   "DIALOG_UCP",
                   "UCP/EMI Connection",
                   "UCP - ",
                   "ucp_smsc.py",
                   "4930123456",
                   "UCP Connection OK",
                   "UCP",
                   "UCP error 07: Authentication failure",
                   IDC_UCP_ROUTE_NAME,
                   IDC_UCP_HOST,
                   IDC_UCP_PORT,
                   IDC_UCP_USER,
                   IDC_UCP_PASSWORD,
                   IDC_UCP_KEEPALIVE,
                   UcpConnectionDialog,
                   InstallUcp};
const Kind kCimd = {"CIMD",
                    "DIALOG_CIMD",
                    "CIMD2 Connection",
                    "CIMD - ",
                    "cimd_smsc.py",
                    "cimduser",
                    "CIMD Connection OK",
                    "CIMD",
                    "CIMD2 error 100: Invalid login",
                    IDC_CIMD_ROUTE_NAME,
                    IDC_CIMD_HOST,
                    IDC_CIMD_PORT,
                    IDC_CIMD_USER,
                    IDC_CIMD_PASSWORD,
                    IDC_CIMD_KEEPALIVE,
                    CimdConnectionDialog,
                    InstallCimd};

// GoogleTest names the dialog in its messages.
void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.name;
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        UCPSetDebugMode(1);
        CIMDSetDebugMode(1);
        UCPSetResponseTimeout(1500);
        CIMDSetResponseTimeout(1500);
    }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Environment);

class Dialog : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        g_service = ServiceState();
        GetParam().install(true);
    }
    const Kind& K() const { return GetParam(); }
    intptr_t Run(TestHost& host, std::string* d, std::function<void(Window*)> script) {
        host.OnOpen(K().resource, std::move(script));
        return K().open(nullptr, d);
    }
    void Fill(TestHost& host, Window* w, const std::string& port, const char* password = "secret") {
        host.Type(w, K().host, "127.0.0.1");
        host.Type(w, K().port, port);
        host.Type(w, K().user_, K().user);
        host.Type(w, K().password, password);
    }
    std::string Name(const std::string& port) const { return K().prefix + ("127.0.0.1:" + port); }
    // The descriptor of a new connection with the peer's account and nothing else changed.
    std::string NewDescriptor(const std::string& port) const {
        return Name(port) + "\tUserName=" + K().user +
               "\tPassword=secret\tReceive=No\tReceiveMMS=No\tSenderAddressOverride=Yes";
    }
    std::string Failure(const std::string& why) const { return why + "\r\n\r\nSave connection?"; }
};

bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST_P(Dialog, NewConnectionOpensWithDefaultsLogsInAndReturnsWhatDiffers) {
    GatewayDir dir;
    TextSmsc smsc;
    ASSERT_TRUE(StartTextSmsc(&smsc, K().peer));
    TestHost host;
    std::string d;
    intptr_t r = Run(host, &d, [&](Window* w) {
        EXPECT_EQ(GetTitle(w), K().title);
        EXPECT_EQ(GetText(w, K().routeName), "");
        EXPECT_EQ(GetFocus(w), K().routeName);
        EXPECT_TRUE(IsChecked(w, IDC_ROUTE_ANY_TRAFFIC));
        EXPECT_TRUE(IsChecked(w, IDC_SENDER_OVERRIDE));
        EXPECT_FALSE(IsEnabled(w, IDC_SENDER_OVERRIDE));
        EXPECT_FALSE(IsEnabled(w, IDC_LOCAL_USER));
        EXPECT_FALSE(IsEnabled(w, IDC_RECEIVE_MMS));
        // Both receive boxes ticked: "MMS Settings" still has no dialog to open.
        host.Click(w, IDC_RECEIVE_SMS);
        host.Click(w, IDC_RECEIVE_MMS);
        EXPECT_TRUE(IsEnabled(w, IDC_LOCAL_USER));
        EXPECT_FALSE(IsEnabled(w, IDC_MMS_SETTINGS));
        host.Click(w, IDC_RECEIVE_SMS);
        Fill(host, w, smsc.Port());
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text, K().okText);
    EXPECT_EQ(host.LastMessage().caption, kProgramTitle);
    EXPECT_EQ(host.LastMessage().flags, unsigned(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(d, NewDescriptor(smsc.Port()));
    // The centre received the login with the password typed.
    std::vector<std::string> frames = smsc.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(JsonField(frames[0], "user"), K().user);
    EXPECT_EQ(JsonField(frames[0], "password"), "secret");
    // Under the overlay: the frames both ways, the password as stars, and the outcome.
    std::vector<std::string> progress = host.ProgressLines();
    EXPECT_TRUE(Has(progress, "Connected to 127.0.0.1:" + smsc.Port()));
    EXPECT_TRUE(Has(progress, "> <STX>"));
    EXPECT_TRUE(Has(progress, "< <STX>"));
    EXPECT_TRUE(Has(progress, "********"));
    EXPECT_TRUE(Has(progress, "Login accepted"));
    EXPECT_FALSE(Has(progress, "secret"));
    EXPECT_EQ(host.WaitDepth(), 0);
    EXPECT_TRUE(host.Failures().empty());
}

TEST_P(Dialog, ChecksOfOkKeepTheDialogOpen) {
    GatewayDir dir;
    struct Case {
        const char* host;
        const char* port;
        const char* message;
        bool focusPort;
    } cases[] = {
        {"", "5000", "Field is required", false},
        {"   ", "5000", "Field is required", false},
        {"smsc", "", "Field is required", true},
        {"smsc", " ", "Field is required", true},
        {"smsc", "0", "Invalid Port Number", true},
        {"smsc", "65536", "Invalid Port Number", true},
        {"smsc", "50x0", "Invalid Port Number", true},
        {"smsc", "-1", "Invalid Port Number", true},
        {"smsc", "99999999999", "Invalid Port Number", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("host '") + c.host + "' port '" + c.port + "'");
        TestHost host;
        std::string d;
        intptr_t r = Run(host, &d, [&](Window* w) {
            host.Type(w, K().host, c.host);
            host.Type(w, K().port, c.port);
            host.Click(w, IDOK);
            EXPECT_FALSE(host.Ended(w));
            EXPECT_EQ(GetFocus(w), c.focusPort ? K().port : K().host);
            host.Click(w, IDCANCEL);
        });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(d, "");
        ASSERT_EQ(host.Messages().size(), 1u);
        EXPECT_EQ(host.LastMessage().text, c.message);
        EXPECT_EQ(host.LastMessage().flags, unsigned(MB_OK | MB_ICONERROR));
        EXPECT_TRUE(host.ProgressLines().empty()) << "nothing may be contacted";
    }
}

// Every failure of the test offers to save anyway (No by default): No keeps the dialog open
// with the focus on the host, Yes returns the descriptor exactly as a successful test would.
TEST_P(Dialog, FailuresOfferToSaveAnyway) {
    struct Case {
        const char* mode;  // the centre's behaviour; nullptr: nobody listens on the port
        const char* password;
        std::function<std::string(const Kind&, const std::string& port)> message;
    } cases[] = {
        {nullptr, "secret",
         [](const Kind& k, const std::string& port) {
             return std::string("Unable to connect to ") + k.server +
                    " server at 127.0.0.1:" + port;
         }},
        {"normal", "wrong",
         [](const Kind& k, const std::string&) {
             return std::string("Unable to login to ") + k.server +
                    " server with specified parameters.\r\n" + k.refusal;
         }},
        {"silent", "secret",
         [](const Kind& k, const std::string&) {
             return std::string("Unable to login to ") + k.server +
                    " server with specified parameters.\r\n" + k.server + "_ERR_TIMEOUT: No " +
                    (k.server[0] == 'U' ? "result" : "response") + " from the " + k.server +
                    " server within 1.5 seconds";
         }},
        {"garbage", "secret",
         [](const Kind& k, const std::string&) {
             return std::string("Unable to login to ") + k.server +
                    " server with specified parameters.\r\n" + k.server +
                    "_ERR_MALFORMED: Malformed " + (k.server[0] == 'U' ? "result" : "response") +
                    " (the server does not speak " + (k.server[0] == 'U' ? "UCP/EMI" : "CIMD2") +
                    ")";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode ? c.mode : "refused");
        GatewayDir dir;
        TextSmsc smsc;
        std::string port = std::to_string(FreePort());
        if (c.mode) {
            ASSERT_TRUE(StartTextSmsc(&smsc, K().peer, c.mode));
            port = smsc.Port();
        }
        TestHost host;
        std::string d;
        intptr_t r = Run(host, &d, [&](Window* w) {
            Fill(host, w, port, c.password);
            host.AnswerNext(IDNO);
            host.Click(w, IDOK);
            EXPECT_FALSE(host.Ended(w));
            EXPECT_EQ(GetFocus(w), K().host);
            host.Type(w, K().password, "secret");
            host.AnswerNext(IDYES);
            host.Click(w, IDOK);
        });
        EXPECT_EQ(r, 1);
        ASSERT_EQ(host.Messages().size(), 2u);
        std::string expected = Failure(c.message(K(), port));
        // A wrong password is put right before the second try.
        EXPECT_EQ(host.Messages()[0].text, expected);
        EXPECT_EQ(host.Messages()[0].flags, unsigned(MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2));
        if (std::string(c.password) != "wrong") EXPECT_EQ(host.Messages()[1].text, expected);
        EXPECT_EQ(d, NewDescriptor(port));
        EXPECT_EQ(host.WaitDepth(), 0);
    }
}

TEST_P(Dialog, LoadsPendingSettingsFirstAndTheStoredSectionSecond) {
    std::string name = std::string(K().prefix) + "smsc.example#2:5016";
    GatewayDir dir("[" + name +
                   "]\nUserName=stored\nPassword=pw\nKeepAlive=60\nReceive=Yes\n"
                   "SenderAddress=Velm\nSenderAddressOverride=No\nRoutePrefOnly=Yes\n"
                   "Route1=+49\nRoute2=+44\nRoute4=+1\n");
    TestHost host;
    g_service.active = true;  // an existing connection: the question comes, No skips the test
    std::string d = name + "\tUserName=pending\tRouteName=Main";
    intptr_t r = Run(host, &d, [&](Window* w) {
        EXPECT_EQ(GetText(w, K().host), "smsc.example#2");
        EXPECT_EQ(GetText(w, K().port), "5016");
        EXPECT_EQ(GetText(w, K().routeName), "Main");
        EXPECT_EQ(GetText(w, K().user_), "pending");
        EXPECT_EQ(GetText(w, K().password), "pw");
        EXPECT_EQ(GetText(w, K().keepAlive), "60");
        EXPECT_TRUE(IsChecked(w, IDC_RECEIVE_SMS));
        EXPECT_TRUE(IsEnabled(w, IDC_RECEIVE_MMS));
        EXPECT_EQ(GetText(w, IDC_SENDER_ADDRESS), "Velm");
        EXPECT_TRUE(IsEnabled(w, IDC_SENDER_OVERRIDE));
        EXPECT_FALSE(IsChecked(w, IDC_SENDER_OVERRIDE));
        EXPECT_FALSE(IsChecked(w, IDC_ROUTE_ANY_TRAFFIC));
        EXPECT_EQ(ItemCount(w, IDC_ROUTE_LIST), 2);  // the run ends at the first gap
        host.AnswerNext(IDNO);
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text,
              "Gateway service is active.  Do you wish to test the SMSC connection?");
    EXPECT_EQ(host.LastMessage().flags, unsigned(MB_YESNO | MB_ICONQUESTION));
    EXPECT_TRUE(host.ProgressLines().empty()) << "No must not contact the server";
    // Unchanged values stay out; the gap entry is removed; the old name always comes back.
    EXPECT_EQ(
        d, name + "\tRouteName=Main\tUserName=pending\tReceiveMMS=No\tRoute4=\tSaveRoute=" + name);
}

TEST_P(Dialog, KeepAliveIsTheNumberItsTextBeginsWith) {
    std::string name = std::string(K().prefix) + "smsc:5016";
    struct Case {
        const char* stored;    // nullptr: none stored
        const char* typed;     // nullptr: left as shown
        const char* returned;  // nullptr: no KeepAlive returned
    } cases[] = {
        {"60", nullptr, nullptr},   {"60", "", ""},         {"60", "0", ""},
        {"60", "  0060 ", nullptr}, {nullptr, "30s", "30"}, {nullptr, "0", nullptr},
        {nullptr, "s30", nullptr},  {"60", "45", "45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "-") + " / " + (c.typed ? c.typed : "-"));
        GatewayDir dir("[" + name + "]\nReceive=No\nReceiveMMS=No\nSenderAddressOverride=Yes\n" +
                       (c.stored ? std::string("KeepAlive=") + c.stored + "\n" : ""));
        g_service.active = true;
        TestHost host;
        std::string d = name;
        Run(host, &d, [&](Window* w) {
            if (c.typed) host.Type(w, K().keepAlive, c.typed);
            host.AnswerNext(IDNO);
            host.Click(w, IDOK);
        });
        std::string value;
        bool present = DescriptorLookup(d, "KeepAlive", &value);
        EXPECT_EQ(present, c.returned != nullptr) << d;
        if (c.returned) EXPECT_EQ(value, c.returned);
    }
}

// Editing: the old name always comes back as SaveRoute, so the page moves the stored keys along
// with a renamed connection; a new connection never carries one.
TEST_P(Dialog, EditsReturnTheOldNameAddsDoNot) {
    GatewayDir dir;
    g_service.active = true;
    const std::string p = std::to_string(FreePort());
    struct Case {
        std::string opened;
        const char* port;  // typed, nullptr: unchanged
        std::string name;
        bool saveRoute;
    } cases[] = {
        {Name(p), nullptr, Name(p), true},
        {Name(p), "5017", Name("5017"), true},
        {std::string("TEST:") + Name(p), nullptr, Name(p), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        TestHost host;
        std::string d = c.opened;
        bool testOnOpen = c.opened.rfind("TEST:", 0) == 0;
        // The service is active: the question comes, and No skips the test. With "TEST:" the
        // dialog presses OK by itself as it opens.
        host.AnswerNext(IDNO);
        Run(host, &d, [&](Window* w) {
            if (testOnOpen) return;
            if (c.port) host.Type(w, K().port, c.port);
            host.Click(w, IDOK);
        });
        EXPECT_TRUE(host.Failures().empty());
        ASSERT_EQ(host.Messages().size(), 1u);
        EXPECT_EQ(host.LastMessage().text,
                  "Gateway service is active.  Do you wish to test the SMSC connection?");
        EXPECT_EQ(std::string(DescriptorName(d)), c.name);
        std::string saved;
        EXPECT_EQ(DescriptorLookup(d, "SaveRoute", &saved), c.saveRoute) << d;
        EXPECT_EQ(saved, DescriptorName(c.opened.substr(testOnOpen ? 5 : 0)));
    }
}

// "TEST:" acts as OK at once: a new connection is tested and, on success, the dialog closes.
TEST_P(Dialog, TestPrefixPressesOkAtOnce) {
    GatewayDir dir;
    TextSmsc smsc;
    ASSERT_TRUE(StartTextSmsc(&smsc, K().peer));
    std::string name = Name(smsc.Port());
    dir.Write("SMSGW.INI", "[" + name + "]\nUserName=" + K().user + "\nPassword=secret\n");
    ini::DropCache();
    TestHost host;
    std::string d = "test:" + name;
    bool scripted = false;
    intptr_t r = Run(host, &d, [&](Window*) { scripted = true; });
    EXPECT_TRUE(scripted);
    EXPECT_EQ(r, 1);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text, K().okText);
    EXPECT_EQ(DescriptorName(d), name);
    EXPECT_EQ(smsc.Frames().size() >= 1, true);
}

TEST_P(Dialog, NewConnectionIsTestedWithoutTheQuestion) {
    GatewayDir dir;
    g_service.active = true;
    TextSmsc smsc;
    ASSERT_TRUE(StartTextSmsc(&smsc, K().peer));
    TestHost host;
    std::string d;
    Run(host, &d, [&](Window* w) {
        Fill(host, w, smsc.Port());
        host.Click(w, IDOK);
    });
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text, K().okText);
    EXPECT_FALSE(smsc.Frames().empty());
}

TEST_P(Dialog, NameClashesGetANumberedSuffix) {
    GatewayDir dir;
    g_service.active = true;
    const std::string p = std::to_string(FreePort());
    auto name = [&](const std::string& host) { return K().prefix + host + ":" + p; };
    g_service.names = {"COM1:", name("127.0.0.1"), name("127.0.0.1#2"), name("smsc")};
    struct Case {
        std::string opened;
        const char* host;
        std::string expected;
    } cases[] = {
        {"", "127.0.0.1", name("127.0.0.1#3")},
        {"", "127.0.0.1#2", name("127.0.0.1#3")},
        {"", "127.0.0.9", name("127.0.0.9")},
        {name("smsc"), "SMSC", name("SMSC")},
        {name("smsc"), "127.0.0.1", name("127.0.0.1#3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened + " -> " + c.host);
        TestHost host;
        std::string d = c.opened;
        Run(host, &d, [&](Window* w) {
            host.Type(w, K().host, c.host);
            if (c.opened.empty()) host.Type(w, K().port, p);
            host.AnswerNext(c.opened.empty() ? IDYES : IDNO);  // nobody listens: save anyway
            host.Click(w, IDOK);
        });
        EXPECT_EQ(std::string(DescriptorName(d)), c.expected);
        if (c.opened.empty())  // the test used the suffixed host
            EXPECT_EQ(host.Messages()[0].text,
                      Failure(std::string("Unable to connect to ") + K().server + " server at " +
                              c.expected.substr(strlen(K().prefix))));
    }
}

TEST_P(Dialog, AbsentLibraryOpensNothing) {
    GatewayDir dir;
    K().install(false);
    TestHost host;
    std::string d = Name("5016");
    bool opened = false;
    host.OnOpen(K().resource, [&](Window*) { opened = true; });
    EXPECT_EQ(K().open(nullptr, &d), -1);
    EXPECT_FALSE(opened);
    EXPECT_EQ(d, Name("5016"));
    EXPECT_TRUE(host.Messages().empty());
}

// On the SMSC page: a connection whose port is changed in its dialog takes every stored key
// of its old section along (those the dialog does not show too), gets the changed ones on top,
// and leaves no old section behind.
TEST_P(Dialog, RenameOnThePageCarriesTheStoredSettingsOver) {
    const std::string p = std::to_string(FreePort());
    std::string old = std::string(K().prefix) + "127.0.0.1:" + p;
    GatewayDir dir("[SMSGW]\nModem1=" + old + "\n[" + old + "]\nUserName=" + K().user +
                   "\nPassword=secret\nReceive=No\nReceiveMMS=No\nSenderAddressOverride=Yes\n"
                   "WindowSize=7\nRouteName=Main\n");
    TestHost host;
    SheetDef sheet;
    SmscPageHooks hooks;
    hooks.smppLoaded = hooks.ucpLoaded = hooks.cimdLoaded = true;
    hooks.ucp = UcpConnectionDialog;
    hooks.cimd = CimdConnectionDialog;
    sheet.pages.push_back(SmscConnectionsPage(hooks));
    Window* page = PageWindow(host.OpenSheet(sheet), 0);
    g_service.names = {old};
    const std::string moved = std::to_string(FreePort());
    host.OnOpen(K().resource, [&](Window* w) {
        EXPECT_EQ(GetText(w, K().routeName), "Main");
        host.Type(w, K().port, moved);
        host.Type(w, K().password, "changed");
        host.AnswerNext(IDYES);  // nobody listens on the new port: save anyway
        host.Click(w, IDOK);
    });
    host.Click(page, IDC_SMSC_PROPERTIES);
    ini::DropCache();
    std::string renamed = std::string(K().prefix) + "127.0.0.1:" + moved;
    EXPECT_EQ(ReadSetting("SMSGW", "Modem1"), renamed);
    EXPECT_EQ(ReadSetting(renamed, "WindowSize"), "7");  // a key only the old section held
    EXPECT_EQ(ReadSetting(renamed, "RouteName"), "Main");
    EXPECT_EQ(ReadSetting(renamed, "UserName"), K().user);
    EXPECT_EQ(ReadSetting(renamed, "Password"), "changed");
    EXPECT_FALSE(ini::HasKey(dir.smsgw, renamed, "SaveRoute"));
    EXPECT_EQ(dir.Read("SMSGW.INI").find("[" + old + "]"), std::string::npos)
        << dir.Read("SMSGW.INI");
}

INSTANTIATE_TEST_SUITE_P(UcpAndCimd, Dialog, ::testing::Values(kUcp, kCimd),
                         [](const ::testing::TestParamInfo<Kind>& i) { return i.param.name; });

// ---- the fields of one dialog only ----

class UcpDialogFields : public ::testing::Test {
protected:
    void SetUp() override {
        g_service = ServiceState();
        InstallUcp(true);
    }
};

TEST_F(UcpDialogFields, ReceivePortFollowsReceiveAndIsCheckedOnlyThen) {
    GatewayDir dir;
    g_service.active = true;
    struct Case {
        bool receive;
        const char* typed;
        const char* error;     // nullptr: accepted
        const char* returned;  // the ReceivePort returned (nullptr: none)
    } cases[] = {
        {true, "5001", nullptr, "5001"},
        {true, "005001", nullptr, "5001"},
        {true, "70000", "Invalid Port Number", nullptr},
        {true, "x", "Invalid Port Number", nullptr},
        {false, "70000", nullptr, nullptr},  // receiving off: ignored, returned empty
        {true, "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.receive ? "receive " : "") + c.typed);
        TestHost host;
        host.OnOpen("DIALOG_UCP", [&](Window* w) {
            EXPECT_FALSE(IsEnabled(w, IDC_UCP_RECEIVE_PORT));
            EXPECT_FALSE(IsEnabled(w, IDC_UCP_RECEIVE_PORT_LABEL));
            if (c.receive) host.Click(w, IDC_RECEIVE_SMS);
            EXPECT_EQ(IsEnabled(w, IDC_UCP_RECEIVE_PORT), c.receive);
            if (c.receive) host.Type(w, IDC_UCP_RECEIVE_PORT, c.typed);
            if (!c.error) host.AnswerNext(IDNO);
            host.Click(w, IDOK);
            if (c.error) {
                EXPECT_FALSE(host.Ended(w));
                EXPECT_EQ(GetFocus(w), IDC_UCP_RECEIVE_PORT);
                host.Click(w, IDCANCEL);
            }
        });
        std::string d = "UCP - smsc:5016";
        UcpConnectionDialog(nullptr, &d);
        if (c.error) {
            EXPECT_EQ(host.LastMessage().text, c.error);
            continue;
        }
        std::string value;
        EXPECT_EQ(DescriptorLookup(d, "ReceivePort", &value), c.returned != nullptr) << d;
        if (c.returned) EXPECT_EQ(value, c.returned);
    }
}

// "Local Port:" binds the test's socket: the centre sees the connection come from it; a port
// in use is reported with its number and the focus goes to "Server Port:".
TEST_F(UcpDialogFields, LocalPortBindsTheTestSocket) {
    GatewayDir dir;
    TextSmsc smsc;
    ASSERT_TRUE(StartTextSmsc(&smsc, "ucp_smsc.py"));
    const int local = FreePort();
    {
        TestHost host;
        std::string d;
        host.OnOpen("DIALOG_UCP", [&](Window* w) {
            host.Type(w, IDC_UCP_HOST, "127.0.0.1");
            host.Type(w, IDC_UCP_PORT, smsc.Port());
            host.Type(w, IDC_UCP_USER, "4930123456");
            host.Type(w, IDC_UCP_PASSWORD, "secret");
            host.Type(w, IDC_UCP_LOCAL_PORT, "00" + std::to_string(local));
            host.Click(w, IDOK);
        });
        EXPECT_EQ(UcpConnectionDialog(nullptr, &d), 1);
        EXPECT_EQ(host.LastMessage().text, "UCP Connection OK");
        std::string value;
        ASSERT_TRUE(DescriptorLookup(d, "LocalPort", &value)) << d;
        EXPECT_EQ(value, std::to_string(local));
        std::string connected;
        ASSERT_TRUE(WaitForLine(&smsc.p, "\"connected\": ", 2000, &connected));
        EXPECT_EQ(JsonField(connected, "connected"), std::to_string(local));
    }

    // A listener holds the port now (the first test's connection may linger in TIME_WAIT).
    int busy = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(busy, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(local));
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    TestHost second;
    std::string d2;
    second.OnOpen("DIALOG_UCP", [&](Window* w) {
        second.Type(w, IDC_UCP_HOST, "127.0.0.1");
        second.Type(w, IDC_UCP_PORT, smsc.Port());
        second.Type(w, IDC_UCP_LOCAL_PORT, std::to_string(local));
        second.AnswerNext(IDNO);
        second.Click(w, IDOK);
        EXPECT_FALSE(second.Ended(w));
        EXPECT_EQ(GetFocus(w), IDC_UCP_PORT);
        // An out-of-range local port is refused before anything is tried.
        second.Type(w, IDC_UCP_LOCAL_PORT, "65536");
        second.Click(w, IDOK);
        EXPECT_EQ(GetFocus(w), IDC_UCP_LOCAL_PORT);
        second.Click(w, IDCANCEL);
    });
    EXPECT_EQ(UcpConnectionDialog(nullptr, &d2), 0);
    ASSERT_EQ(second.Messages().size(), 2u);
    EXPECT_EQ(second.Messages()[0].text, "Unable to bind to local UCP port " +
                                             std::to_string(local) + "\r\n\r\nSave connection?");
    EXPECT_EQ(second.Messages()[1].text, "Invalid Port Number");
    close(busy);
}

TEST(CimdDialogFields, SenderPrefixAndTheLogoutAfterTheLogin) {
    GatewayDir dir("[CIMD - 127.0.0.1:1]\nSenderPrefix=+49\n");
    g_service = ServiceState();
    InstallCimd(true);
    TextSmsc smsc;
    ASSERT_TRUE(StartTextSmsc(&smsc, "cimd_smsc.py"));
    TestHost host;
    std::string d = "CIMD - 127.0.0.1:1";
    host.OnOpen("DIALOG_CIMD", [&](Window* w) {
        EXPECT_EQ(GetText(w, IDC_CIMD_SENDER_PREFIX), "+49");
        host.Type(w, IDC_CIMD_SENDER_PREFIX, "+4930");
        host.Type(w, IDC_CIMD_PORT, smsc.Port());
        host.Type(w, IDC_CIMD_USER, "cimduser");
        host.Type(w, IDC_CIMD_PASSWORD, "secret");
        host.Click(w, IDOK);
    });
    EXPECT_EQ(CimdConnectionDialog(nullptr, &d), 1);
    EXPECT_EQ(host.LastMessage().text, "CIMD Connection OK");
    std::string prefix;
    ASSERT_TRUE(DescriptorLookup(d, "SenderPrefix", &prefix)) << d;
    EXPECT_EQ(prefix, "+4930");
    std::string saved;
    ASSERT_TRUE(DescriptorLookup(d, "SaveRoute", &saved));
    EXPECT_EQ(saved, "CIMD - 127.0.0.1:1");
    // Login, then logout: the session ends the way the centre expects.
    std::vector<std::string> frames = smsc.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(JsonField(frames[0], "op"), "1");
    EXPECT_EQ(JsonField(frames[1], "op"), "2");
}
