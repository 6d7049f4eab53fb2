// "Add Android Modem" and "Android Modem Connection" on the test host, against real phone
// peers: discovery into the list, the check before adding, the phone's MMS defaults, and the
// VASP entry, MMSC account and MMS route the connection dialog writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "connections/routing_group.h"
#include "connections/smsc_page.h"
#include "modem/android.h"
#include "tests/android/phone_peer.h"
#include "tests/connections/accounts_fixture.h"
#include "tests/connections/fixture.h"
#include "ui/testhost.h"

namespace {

std::vector<std::string> g_mmsc;  // what the MMSC library stand-ins were asked

// Records the call and returns 1 each time, the value the dialog gets back for the add.
int AddUser(const char* a) {
    g_mmsc.push_back(std::string("add:") + a);
    return 1;
}
int DeleteUser(const char* a) {
    g_mmsc.push_back(std::string("delete:") + a);
    return 1;
}
void DeleteTree(const std::string& dir) {
    std::system(("rm -rf '" + dir + "'").c_str());
}

struct Env {
    Env() {
        g_mmsc.clear();
        AndroidDialogEnv env;
        env.vaspOutAddUser = AddUser;
        env.vaspOutDeleteUser = DeleteUser;
        env.deleteDirectoryTree = DeleteTree;
        SetAndroidDialogEnv(env);
        SetAndroidQueryTimeout(1500);
    }
    ~Env() {
        SetAndroidDialogEnv({});
        SetAndroidQueryTimeout(10000);
    }
};

// Steady-clock milliseconds, used only for differences: polling limits and elapsed checks.
long long Ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A first page on the sheet, so the SMSC connections page sits at index 1, the start page.
const DialogTemplate kServicePage = {"DIALOG_SERVICE", "Service", {{Label("Service page")}}};
intptr_t ServicePageProc(Window* w, const Event& e) {
    return DefPageProc(w, e);
}

std::vector<std::string> Items(Window* w, int id) {
    std::vector<std::string> out;
    for (int i = 0; i < ItemCount(w, id); ++i) out.push_back(ItemText(w, id, i));
    return out;
}

bool Has(const std::vector<std::string>& v, const std::string& s) {
    for (const std::string& x : v)
        if (x == s) return true;
    return false;
}

// Opens the connection dialog on a descriptor with a script; the dialog's result.
intptr_t OpenAndroid(TestHost& host, std::string* descriptor, std::function<void(Window*)> script) {
    host.OnOpen("DIALOG_VELMSMSMODEM", std::move(script));
    return AndroidModemDialog(nullptr, descriptor);
}

}  // namespace

TEST(AddAndroidModem, ListsDiscoveredPhonesThatAreNotConnectionsAndAddsTheChosenOne) {
    // Both names carry the process id, so they differ from the names used by other test processes
    // running at once.
    std::string fresh = "Fresh " + std::to_string(getpid());
    std::string defined = "Defined " + std::to_string(getpid());
    // Modem1 makes the "defined" phone an existing connection on the page, so the add dialog must
    // leave it out of the list.
    GatewayDir dir("[SMSGW]\nModem1=VelmSMSModem - " + defined + "\n");
    Env env;
    PhonePeer a, b;
    ASSERT_TRUE(a.Start({"--name", fresh}));
    ASSERT_TRUE(b.Start({"--name", defined}));
    TestHost host;
    SmscPageHooks hooks;
    SheetDef def;
    def.pages.push_back({"Service", &kServicePage, ServicePageProc});
    def.pages.push_back(SmscConnectionsPage(hooks));
    def.startPage = 1;
    Window* sheet = host.OpenSheet(def);
    Window* page = PageWindow(sheet, 1);
    ASSERT_NE(page, nullptr);

    std::string result = "stale";
    Window* w = host.Open(AddAndroidModemTemplate(), AddAndroidModemProc, &result, page);
    EXPECT_EQ(GetTitle(w), "Add Android Modem");
    EXPECT_EQ(result, "");
    // The background passes find the phones; the 2-second refresh shows them.
    long long start = Ms();
    // Polls for up to 15 s of real time. Each pass sleeps 300 ms so the background discovery can
    // run, then advances the host's clock by one refresh interval so the list is refilled.
    while (!Has(Items(w, IDC_ADDANDROID_LIST), fresh) && Ms() - start < 15000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        host.Advance(kAddAndroidRefreshMs);
    }
    std::vector<std::string> items = Items(w, IDC_ADDANDROID_LIST);
    ASSERT_TRUE(Has(items, fresh));
    EXPECT_FALSE(Has(items, defined));  // already a connection on the page
    // A second refresh adds nothing twice.
    host.Advance(kAddAndroidRefreshMs);
    // After another refresh the count is unchanged, so a phone already listed is not added twice.
    EXPECT_EQ(Items(w, IDC_ADDANDROID_LIST).size(), items.size());

    // Picking a list entry copies it into the edit field. A passing check ends the dialog with 1
    // and a descriptor of the name plus RouteName.
    ASSERT_TRUE(host.Pick(w, IDC_ADDANDROID_LIST, fresh));
    EXPECT_EQ(GetText(w, IDC_ADDANDROID_EDIT), fresh);
    host.Click(w, IDC_ADDANDROID_TEST);
    ASSERT_TRUE(host.Ended(w));
    EXPECT_EQ(host.Result(w), 1);
    EXPECT_EQ(result, "VelmSMSModem - " + fresh + "\tRouteName=" + fresh);
    EXPECT_TRUE(host.Failures().empty());
}

TEST(AddAndroidModem, APhoneThatDoesNotAnswerProperlyIsRefusedAndTheDialogStays) {
    GatewayDir dir;
    Env env;
    struct Case {
        const char* mode;
        const char* reason;
    } cases[] = {
        {"no-name", "without its name"},      {"empty-name", "without its name"},
        {"no-id", "without its id"},          {"silence", "No answer within 1 s"},
        {"no-end", "did not end within 1 s"}, {"close", "closed the connection"},
    };
    for (const Case& c : cases) {
        const char* mode = c.mode;
        PhonePeer phone;
        // Each mode makes the phone peer answer the check wrongly in one way: name or id missing
        // or empty, silence, no end of reply, or a closed connection.
        ASSERT_TRUE(phone.Start({"--mode", mode}, false));
        TestHost host;
        std::string result;
        Window* w = host.Open(AddAndroidModemTemplate(), AddAndroidModemProc, &result);
        host.Type(w, IDC_ADDANDROID_EDIT, phone.Address());
        // Answers the error message box the failed check shows, so Click returns with the dialog
        // still open.
        host.AnswerNext(IDOK);
        long long start = Ms();
        host.Click(w, IDC_ADDANDROID_TEST);
        // With the 1500 ms query wait, every case must be reported well within 5 s.
        EXPECT_LT(Ms() - start, 5000) << mode;
        EXPECT_FALSE(host.Ended(w)) << mode;
        std::string text = host.LastMessage().text;
        // The message starts with a fixed heading and an empty line; the reason follows.
        EXPECT_EQ(text.rfind("Unable to connect to modem\r\n\r\n", 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(host.LastMessage().flags & MB_ICONERROR, unsigned(MB_ICONERROR)) << mode;
        EXPECT_EQ(GetText(w, IDC_ADDANDROID_EDIT), phone.Address()) << mode;
        EXPECT_EQ(result, "") << mode;
        host.Click(w, IDCANCEL);
    }
}

TEST(AddAndroidModem, ATypedAddressBecomesTheNameAndItsHostTheRouteName) {
    GatewayDir dir;
    Env env;
    PhonePeer phone;
    ASSERT_TRUE(phone.Start({}, false));
    TestHost host;
    std::string result;
    Window* w = host.Open(AddAndroidModemTemplate(), AddAndroidModemProc, &result);
    // With an empty edit field, the check button neither ends the dialog nor shows a message.
    host.Click(w, IDC_ADDANDROID_TEST);  // empty: nothing happens
    EXPECT_FALSE(host.Ended(w));
    EXPECT_TRUE(host.Messages().empty());
    host.Type(w, IDC_ADDANDROID_EDIT, phone.Address());
    host.PressEnter(w);
    ASSERT_TRUE(host.Ended(w));
    // The whole typed address becomes the connection name, and RouteName is only its host part,
    // 127.0.0.1.
    EXPECT_EQ(result, "VelmSMSModem - " + phone.Address() + "\tRouteName=127.0.0.1");
}

TEST(AndroidModemDialog, NewPhoneWithDefaultsSendsAndReceivesMms) {
    GatewayDir dir("[SMSGW]\n");
    Env env;
    PhonePeer phone;
    ASSERT_TRUE(
        phone.Start({"--mms-url", "http://mms.op/mmsc", "--mms-proxy", "10.9.9.9:8080"}, false));
    TestHost host;
    std::string name = "VelmSMSModem - " + phone.Address();
    std::string d = name + "\tRouteName=127.0.0.1";
    // The descriptor is the connection name followed by tab-separated Key=Value pairs. The dialog
    // reads RouteName from it and writes its settings back.
    intptr_t r = OpenAndroid(host, &d, [&](Window* w) {
        EXPECT_EQ(GetTitle(w), "Android Modem Connection");
        EXPECT_EQ(GetText(w, IDC_ANDROID_ROUTE_NAME), "127.0.0.1");
        EXPECT_TRUE(IsChecked(w, IDC_RECEIVE_SMS));  // [SMSGW] has none: "Yes"
        EXPECT_TRUE(IsVisible(w, IDC_ANDROID_DEFAULTS));
        EXPECT_TRUE(IsChecked(w, IDC_ANDROID_DEFAULTS));
        EXPECT_EQ(GetText(w, IDC_ANDROID_URL), "http://mms.op/mmsc");
        EXPECT_EQ(GetText(w, IDC_ANDROID_PROXY), "10.9.9.9:8080");
        // While the defaults box is checked, the URL, proxy and lookup controls cannot be edited.
        for (int id : {IDC_ANDROID_URL, IDC_ANDROID_PROXY, IDC_ANDROID_LOOKUP})
            EXPECT_FALSE(IsEnabled(w, id)) << id;
        EXPECT_TRUE(IsChecked(w, IDC_ANDROID_SEND_MMS));  // new phone, no VASP entry yet
        EXPECT_TRUE(IsChecked(w, IDC_RECEIVE_MMS));
        EXPECT_EQ(GetFocus(w), IDC_ANDROID_ROUTE_NAME);
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    // Keys are written in this order: RouteName, ReceiveSMS, URL, proxy, ReceiveMMS. No key here
    // holds Send MMS; that setting is carried by the VASP entry checked next.
    EXPECT_EQ(d, name +
                     "\tRouteName=127.0.0.1\tReceiveSMS=Yes"
                     "\tVelmsmsModemMMSURL=http://mms.op/mmsc\tVelmsmsModemMMSProxy=10.9.9.9:8080"
                     "\tReceiveMMS=Yes");
    // The VASP entry's directory is named after the route name. Its Server value ties it to this
    // phone as "velmsmsmodem_" followed by the address.
    std::string vasp = dir.path + "VASPOUT/127.0.0.1/VASP.INI";
    EXPECT_EQ(ini::ReadString(vasp, "VASP", "Protocol"), "MM1");
    EXPECT_EQ(ini::ReadString(vasp, "VASP", "Server"), "velmsmsmodem_" + phone.Address());
    EXPECT_EQ(ini::ReadString(vasp, "VASP", "ForceSenderAddress"), "Yes");
    EXPECT_EQ(ini::ReadString(vasp, "VASP", "MMSVersion"), "1.2");
    EXPECT_EQ(ini::ReadString(vasp, "VASP", "VelmsmsModemMMSURL"), "http://mms.op/mmsc");
    EXPECT_EQ(ini::ReadString(vasp, "VASP", "VelmsmsModemMMSProxy"), "10.9.9.9:8080");
    // "*" is the any-traffic route. The one add call uses the route name, not the full address.
    EXPECT_EQ(ini::ReadString(dir.mmsc, "Outbound MMS Routing", "127.0.0.1"), "*");
    EXPECT_EQ(g_mmsc, std::vector<std::string>{"add:127.0.0.1"});
}

TEST(AndroidModemDialog, DefaultsBoxFollowsWhatThePhoneReports) {
    struct Case {
        std::vector<std::string> args;
        bool visible;
        const char* url;
        const char* proxy;
    } cases[] = {
        {{"--mms-url", "http://u/"}, true, "http://u/", ""},  // URL without proxy works
        {{}, false, "", ""},
    };
    for (const Case& c : cases) {
        GatewayDir dir;
        Env env;
        PhonePeer phone;
        ASSERT_TRUE(phone.Start(c.args, false));
        TestHost host;
        std::string d = "VelmSMSModem - " + phone.Address();
        OpenAndroid(host, &d, [&](Window* w) {
            // A phone that reports only a URL still gets the defaults box, with an empty proxy. A
            // phone reporting nothing gets no box, and its fields are editable and empty.
            EXPECT_EQ(IsVisible(w, IDC_ANDROID_DEFAULTS), c.visible);
            EXPECT_EQ(IsChecked(w, IDC_ANDROID_DEFAULTS), c.visible);
            EXPECT_EQ(GetText(w, IDC_ANDROID_URL), c.url);
            EXPECT_EQ(GetText(w, IDC_ANDROID_PROXY), c.proxy);
            // The URL field is editable exactly when the defaults box is not shown.
            EXPECT_EQ(IsEnabled(w, IDC_ANDROID_URL), !c.visible);
            if (c.visible) {
                // Unchecking frees the fields; checking again puts the defaults back.
                host.Click(w, IDC_ANDROID_DEFAULTS);
                EXPECT_TRUE(IsEnabled(w, IDC_ANDROID_URL));
                host.Type(w, IDC_ANDROID_URL, "http://mine/");
                // Checking the box again replaces the typed URL with the phone's value and locks
                // the field.
                host.Click(w, IDC_ANDROID_DEFAULTS);
                EXPECT_EQ(GetText(w, IDC_ANDROID_URL), c.url);
                EXPECT_FALSE(IsEnabled(w, IDC_ANDROID_URL));
            }
            host.Click(w, IDCANCEL);
        });
    }
}

TEST(AndroidModemDialog, SendMmsOffRemovesOnlyThePhonesOwnEntry) {
    GatewayDir dir(
        "[SMSGW]\nModem1=VelmSMSModem - 127.0.0.1:1\n"
        "[VelmSMSModem - 127.0.0.1:1]\nReceiveSMS=Yes\nReceiveMMS=Yes\n");
    // The second routing key belongs to another connection and must survive the removal.
    dir.Write("MMSC.INI", "[Outbound MMS Routing]\n127.0.0.1=*\nother=*\n");
    Env env;
    mkdir((dir.path + "VASPOUT").c_str(), 0755);
    mkdir((dir.path + "VASPOUT/127.0.0.1").c_str(), 0755);
    dir.Write("VASPOUT/127.0.0.1/VASP.INI",
              "[VASP]\nProtocol=MM1\nServer=velmsmsmodem_127.0.0.1:1\nMMSVersion=1.0\n");
    // An extra file in the entry's directory shows that the whole directory goes, not just
    // VASP.INI.
    dir.Write("VASPOUT/127.0.0.1/extra.txt", "x");
    TestHost host;
    std::string d = "VelmSMSModem - 127.0.0.1:1";
    OpenAndroid(host, &d, [&](Window* w) {
        EXPECT_TRUE(IsChecked(w, IDC_ANDROID_SEND_MMS));
        EXPECT_TRUE(IsChecked(w, IDC_RECEIVE_MMS));
        host.Click(w, IDC_ANDROID_SEND_MMS);
        // Turning Send MMS off also clears and disables Receive MMS, and locks the MMS fields.
        EXPECT_FALSE(IsChecked(w, IDC_RECEIVE_MMS));
        EXPECT_FALSE(IsEnabled(w, IDC_RECEIVE_MMS));
        EXPECT_FALSE(IsEnabled(w, IDC_ANDROID_URL));
        host.Click(w, IDOK);
    });
    EXPECT_EQ(d, "VelmSMSModem - 127.0.0.1:1\tReceiveMMS=No");
    // The phone's directory is removed while VASPOUT itself stays. There is one delete call, and
    // only this route's key leaves the MMSC routing section.
    EXPECT_FALSE(Exists(dir.path + "VASPOUT/127.0.0.1"));
    EXPECT_TRUE(Exists(dir.path + "VASPOUT"));
    EXPECT_EQ(g_mmsc, std::vector<std::string>{"delete:127.0.0.1"});
    EXPECT_FALSE(ini::HasKey(dir.mmsc, "Outbound MMS Routing", "127.0.0.1"));
    EXPECT_EQ(ini::ReadString(dir.mmsc, "Outbound MMS Routing", "other"), "*");
}

TEST(AndroidModemDialog, ANameTakenByAnotherMmscConnectionIsLeftAlone) {
    struct Case {
        const char* vasp;
        bool disabled;
    } cases[] = {
        {"[VASP]\nProtocol=MM7\n", true},
        {"[VASP]\nProtocol=MM1\nServer=mmsc.example.com\n", true},
        {"[VASP]\nMMSVersion=1.2\n", false},  // other content: both boxes off
    };
    for (const Case& c : cases) {
        GatewayDir dir(
            "[SMSGW]\nModem1=VelmSMSModem - 127.0.0.1:1\n"
            "[VelmSMSModem - 127.0.0.1:1]\nReceiveSMS=Yes\nReceiveMMS=Yes\n");
        Env env;
        mkdir((dir.path + "VASPOUT").c_str(), 0755);
        mkdir((dir.path + "VASPOUT/127.0.0.1").c_str(), 0755);
        dir.Write("VASPOUT/127.0.0.1/VASP.INI", c.vasp);
        TestHost host;
        std::string d = "VelmSMSModem - 127.0.0.1:1";
        OpenAndroid(host, &d, [&](Window* w) {
            EXPECT_FALSE(IsChecked(w, IDC_ANDROID_SEND_MMS)) << c.vasp;
            EXPECT_FALSE(IsChecked(w, IDC_RECEIVE_MMS)) << c.vasp;
            EXPECT_EQ(IsEnabled(w, IDC_ANDROID_SEND_MMS), !c.disabled) << c.vasp;
            host.Click(w, IDOK);
        });
        // Even after OK, the file stays byte for byte the same and no add or delete call is made.
        EXPECT_EQ(dir.Read("VASPOUT/127.0.0.1/VASP.INI"), c.vasp);
        EXPECT_TRUE(g_mmsc.empty()) << c.vasp;
    }
}

TEST(AndroidModemDialog, OutboundMmsRouteListsTheEntriesThatAreNotAccounts) {
    GatewayDir dir(
        "[SMSGW]\nModem1=VelmSMSModem - 127.0.0.1:1\n"
        "[VelmSMSModem - 127.0.0.1:1]\nReceiveSMS=Yes\nRoute1=A\nRoute2=B\nAllowedUser1=alice\n"
        "AllowedUserOnly=Yes\n");
    ASSERT_TRUE(AddAccount("alice", true));
    Env env;
    mkdir((dir.path + "VASPOUT").c_str(), 0755);
    mkdir((dir.path + "VASPOUT/127.0.0.1").c_str(), 0755);
    dir.Write("VASPOUT/127.0.0.1/VASP.INI",
              "[VASP]\nProtocol=MM1\nServer=velmsmsmodem_127.0.0.1:1\nMMSVersion=1.0\n");
    TestHost host;
    std::string d = "VelmSMSModem - 127.0.0.1:1";
    OpenAndroid(host, &d, [&](Window* w) {
        EXPECT_TRUE(IsChecked(w, IDC_ROUTE_ANY_TRAFFIC));
        host.Click(w, IDOK);
    });
    // The route is "*" for any traffic, followed by the entries in their Route order.
    EXPECT_EQ(ini::ReadString(dir.mmsc, "Outbound MMS Routing", "127.0.0.1"), "*,A,B");
    // MMSVersion is written only when not yet set.
    EXPECT_EQ(ini::ReadString(dir.path + "VASPOUT/127.0.0.1/VASP.INI", "VASP", "MMSVersion"),
              "1.0");
    // Without any traffic and without entries the route is removed.
    d = "VelmSMSModem - 127.0.0.1:1";
    OpenAndroid(host, &d, [&](Window* w) {
        host.Click(w, IDC_ROUTE_ANY_TRAFFIC);
        // Each pass selects and removes the first list item. After three passes no entry is left,
        // and with any traffic off the route has nothing to hold.
        for (int i = 0; i < 3; ++i) {
            host.Pick(w, IDC_ROUTE_LIST, 0);
            host.Click(w, IDC_ROUTE_REMOVE);
        }
        host.Click(w, IDOK);
    });
    EXPECT_FALSE(ini::HasKey(dir.mmsc, "Outbound MMS Routing", "127.0.0.1"));
}

TEST(AndroidModemDialog, AnUnreadableVaspEntryIsReportedAndKept) {
    GatewayDir dir(
        "[SMSGW]\nModem1=VelmSMSModem - 127.0.0.1:1\n"
        "[VelmSMSModem - 127.0.0.1:1]\nReceiveSMS=Yes\nReceiveMMS=Yes\n");
    Env env;
    mkdir((dir.path + "VASPOUT").c_str(), 0755);
    mkdir((dir.path + "VASPOUT/127.0.0.1").c_str(), 0755);
    // The explicit length keeps the bytes after the embedded NUL, which a plain C string would cut
    // off.
    const std::string binary("[VASP]\nProtocol=MM1\0\x01garbage", 29);
    dir.Write("VASPOUT/127.0.0.1/VASP.INI", binary);
    TestHost host;
    // The answer is queued before opening, because the message box appears while the dialog loads,
    // before the script runs.
    host.AnswerNext(IDOK);
    std::string d = "VelmSMSModem - 127.0.0.1:1";
    OpenAndroid(host, &d, [&](Window* w) {
        EXPECT_EQ(host.LastMessage().text.rfind("The MMS settings of this phone cannot be read", 0),
                  0u);
        EXPECT_FALSE(IsChecked(w, IDC_ANDROID_SEND_MMS));
        EXPECT_FALSE(IsEnabled(w, IDC_ANDROID_SEND_MMS));
        host.Click(w, IDOK);
    });
    // The unreadable file is kept unchanged and nothing is added or deleted, even though the
    // dialog ended with OK.
    EXPECT_EQ(dir.Read("VASPOUT/127.0.0.1/VASP.INI"), binary);
    EXPECT_TRUE(g_mmsc.empty());
}

TEST(AndroidModemDialog, ADeviceNameThatIsNoSafeDirectoryNameGetsNoVaspEntry) {
    GatewayDir dir;
    Env env;
    TestHost host;
    // "../" in the device name would make the route directory point outside VASPOUT. The dialog
    // must disable Send MMS and create no directory.
    std::string d = "VelmSMSModem - ../../escape:1";
    OpenAndroid(host, &d, [&](Window* w) {
        EXPECT_FALSE(IsChecked(w, IDC_ANDROID_SEND_MMS));
        EXPECT_FALSE(IsEnabled(w, IDC_ANDROID_SEND_MMS));
        host.Click(w, IDOK);
    });
    EXPECT_FALSE(Exists(dir.path + "VASPOUT"));
    // Neither VASPOUT nor a directory above the data directory may appear, and no add call is
    // made.
    EXPECT_FALSE(Exists(dir.path + "../escape"));
    EXPECT_TRUE(g_mmsc.empty());
}
