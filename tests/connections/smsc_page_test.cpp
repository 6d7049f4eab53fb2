// The SMSC page on a property sheet, driven through the test host: Properties with the modem
// dialog, Remove, Add through the type chooser, the empty-list warning, the status lines and a
// failing apply.
#include "connections/smsc_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/connections.h"
#include "connections/routing_group.h"
#include "modem/modem_dialog.h"
#include "tests/connections/fixture.h"
#include "ui/testhost.h"

namespace {

// What the stand-ins for the dialogs that other parts of the program own were asked.
struct Calls {
    std::vector<std::string> opened;  // "smpp:", "addModem:", "test:COM1:", ...
    std::string nextDescriptor;       // what an add dialog returns
    bool active = false;
    uint32_t queue = 0;
};
Calls g_calls;

intptr_t AddModemStandIn(Window*, std::string* d) {
    g_calls.opened.push_back("addModem:" + *d);
    *d = g_calls.nextDescriptor;
    return 1;
}
intptr_t SmppStandIn(Window*, std::string* d) {
    g_calls.opened.push_back("smpp:" + *d);
    if (d->empty()) *d = g_calls.nextDescriptor;
    return 1;
}
void TestStandIn(Window*, const std::string& name) {
    g_calls.opened.push_back("test:" + name);
}
int VaspStandIn(const char* route) {
    g_calls.opened.push_back(std::string("vasp:") + route);
    return 1;
}
bool Active() {
    return g_calls.active;
}
uint32_t Queue() {
    return g_calls.queue;
}

const DialogTemplate kServicePage = {"DIALOG_SERVICE", "Service", {{Label("Service page")}}};
intptr_t ServicePageProc(Window* w, const Event& e) {
    return DefPageProc(w, e);
}

struct Sheet {
    SheetDef def;
    Window* sheet = nullptr;
    Window* page = nullptr;
    Sheet(TestHost& host, SmscPageHooks hooks) {
        hooks.gatewayActive = Active;
        hooks.outboundQueueSize = Queue;
        hooks.modem = ModemConnectionDialog;
        def.pages.push_back({"Service", &kServicePage, ServicePageProc});
        def.pages.push_back(SmscConnectionsPage(hooks));
        def.startPage = 1;
        sheet = host.OpenSheet(def);
        page = PageWindow(sheet, 1);
    }
};

std::vector<std::string> ListTexts(Window* page) {
    std::vector<std::string> out;
    for (int i = 0; i < ItemCount(page, IDC_SMSC_LIST); ++i)
        out.push_back(ItemText(page, IDC_SMSC_LIST, i));
    return out;
}

const char kTwoModems[] =
    "[SMSGW]\nModem1=COM1:\nModem2=IPModem - 10.0.0.5:23\n"
    "[Modem - COM1:]\nRouteName=First\nReceiveSMS=No\nReceiveMMS=No\n"
    "[IPModem - 10.0.0.5:23]\nReceiveSMS=No\nReceiveMMS=No\nRoute1=+44\n";

}  // namespace

class SmscPage : public ::testing::Test {
protected:
    void SetUp() override { g_calls = Calls(); }
};

TEST_F(SmscPage, TitleFollowsTheSmppLibrary) {
    SmscPageHooks hooks;
    EXPECT_EQ(SmscConnectionsPage(hooks).title, "Modems");
    hooks.smppLoaded = true;
    EXPECT_EQ(SmscConnectionsPage(hooks).title, "SMSC");
}

TEST_F(SmscPage, PropertiesEditsAModemAndAppliesAtOnce) {
    GatewayDir dir(kTwoModems);
    TestHost host;
    Sheet s(host, {});
    EXPECT_EQ(ListTexts(s.page),
              (std::vector<std::string>{"First (COM1:)\tCOM1:",
                                        "IPModem - 10.0.0.5:23\tIPModem - 10.0.0.5:23"}));
    EXPECT_EQ(GetSelection(s.page, IDC_SMSC_LIST), 0);
    EXPECT_EQ(SmscPageWindow(), s.page);

    host.OnOpen("DIALOG_ROUTING", [&](Window* w) {
        EXPECT_EQ(GetText(w, IDC_MODEM_ROUTE_NAME), "IPModem - 10.0.0.5:23");
        host.Type(w, IDC_MODEM_ROUTE_NAME, "Backup");
        host.Click(w, IDC_RECEIVE_SMS);
        host.Type(w, IDC_ROUTE_PREF_TEXT, "+33");
        host.Click(w, IDC_ROUTE_ADD);
        host.Click(w, IDOK);
    });
    host.DoubleClick(s.page, IDC_SMSC_LIST, 1);
    ini::DropCache();
    EXPECT_EQ(ReadSetting("IPModem - 10.0.0.5:23", "RouteName"), "Backup");
    EXPECT_EQ(ReadSetting("IPModem - 10.0.0.5:23", "ReceiveSMS"), "Yes");
    EXPECT_EQ(ReadSetting("IPModem - 10.0.0.5:23", "Route2"), "+33");
    EXPECT_EQ(ItemText(s.page, IDC_SMSC_LIST, 1),
              "Backup (IPModem - 10.0.0.5:23)\tIPModem - 10.0.0.5:23");
    EXPECT_EQ(GetSelection(s.page, IDC_SMSC_LIST), 1);
    EXPECT_FALSE(UnsavedChanges());
    EXPECT_EQ(ReadConnectionList(), (std::vector<std::string>{"COM1:", "IPModem - 10.0.0.5:23"}));

    // A dialog closed without changes changes nothing and applies nothing.
    std::string before = dir.Read("SMSGW.INI");
    host.OnOpen("DIALOG_ROUTING", [&](Window* w) { host.Click(w, IDOK); });
    host.Click(s.page, IDC_SMSC_PROPERTIES);
    EXPECT_EQ(dir.Read("SMSGW.INI"), before);
    EXPECT_TRUE(host.Failures().empty());
}

TEST_F(SmscPage, RemoveAsksWithTheNameAndRemovesTheSection) {
    GatewayDir dir(kTwoModems);
    TestHost host;
    Sheet s(host, {});
    host.AnswerNext(IDNO);
    host.Click(s.page, IDC_SMSC_REMOVE);
    EXPECT_EQ(host.LastMessage().text, "Delete this connection?");
    EXPECT_EQ(host.LastMessage().caption, "COM1:");
    EXPECT_EQ(ItemCount(s.page, IDC_SMSC_LIST), 2);

    host.AnswerNext(IDYES);
    host.Click(s.page, IDC_SMSC_REMOVE);
    ini::DropCache();
    EXPECT_EQ(ReadConnectionList(), std::vector<std::string>{"IPModem - 10.0.0.5:23"});
    EXPECT_FALSE(ini::HasKey(dir.smsgw, "SMSGW", "Modem2"));
    EXPECT_FALSE(ini::HasKey(dir.smsgw, "Modem - COM1:", "RouteName"));
    EXPECT_EQ(GetSelection(s.page, IDC_SMSC_LIST), 0);

    // Removing the last one is applied at once too, without the leave-page warning (an
    // unexpected question would be a script failure).
    host.AnswerNext(IDYES);
    host.Click(s.page, IDC_SMSC_REMOVE);
    ini::DropCache();
    EXPECT_TRUE(ReadConnectionList().empty());
    EXPECT_EQ(ini::SectionNames(dir.smsgw), std::vector<std::string>{"SMSGW"});
    EXPECT_TRUE(IsVisible(s.page, IDC_SMSC_NONE));
    EXPECT_FALSE(UnsavedChanges());
    EXPECT_TRUE(host.Failures().empty());
}

TEST_F(SmscPage, RemovingAnAndroidPhoneRemovesItsOwnMmsRoute) {
    GatewayDir dir("[SMSGW]\nModem1=VelmSMSModem - 10.2.2.2:8800\n");
    dir.Write("MMSC.INI", "[Outbound MMS Routing]\n10.2.2.2=route\n");
    mkdir((dir.path + "VASPOUT").c_str(), 0755);
    mkdir((dir.path + "VASPOUT/10.2.2.2").c_str(), 0755);
    dir.Write("VASPOUT/10.2.2.2/VASP.INI", "[VASP]\nProtocol=MM1\nServer=velmsmsmodem_pixel\n");
    ini::DropCache();
    TestHost host;
    SmscPageHooks hooks;
    hooks.vaspOutDeleteUser = VaspStandIn;
    hooks.deleteDirectoryTree = [](const std::string& d) {
        std::system(("rm -rf '" + d + "'").c_str());
    };
    Sheet s(host, hooks);
    host.AnswerNext(IDYES);
    host.Click(s.page, IDC_SMSC_REMOVE);
    EXPECT_EQ(g_calls.opened, std::vector<std::string>{"vasp:10.2.2.2"});
    struct stat st;
    EXPECT_NE(stat((dir.path + "VASPOUT/10.2.2.2").c_str(), &st), 0);
    ini::DropCache();
    EXPECT_EQ(ReadMmscSetting("Outbound MMS Routing", "10.2.2.2"), "");
}

TEST_F(SmscPage, EmptyListShowsTheNoticeAndWarnsOnLeaving) {
    GatewayDir dir("[SMSGW]\n");
    TestHost host;
    Sheet s(host, {});
    EXPECT_TRUE(IsVisible(s.page, IDC_SMSC_NONE));
    EXPECT_FALSE(IsVisible(s.page, IDC_SMSC_LIST));
    EXPECT_FALSE(IsVisible(s.page, IDC_SMSC_PROPERTIES));
    EXPECT_TRUE(IsVisible(s.page, IDC_SMSC_ADD));

    host.AnswerNext(IDNO);
    host.ClickSheetButton(s.sheet, IDOK);
    EXPECT_EQ(host.LastMessage().text,
              "No SMSC connections or modems are defined.  SMS Gateway will be "
              "inactive.\r\n\r\nContinue?");
    EXPECT_EQ(host.LastMessage().flags & 0xF0, unsigned(MB_ICONWARNING));
    EXPECT_FALSE(host.Ended(s.sheet));

    host.AnswerNext(IDCANCEL);
    host.ClickTab(s.sheet, 0);
    EXPECT_EQ(ActivePageIndex(s.sheet), 1);

    host.AnswerNext(IDYES);
    host.ClickTab(s.sheet, 0);
    EXPECT_EQ(ActivePageIndex(s.sheet), 0);
    EXPECT_TRUE(host.Failures().empty());
}

TEST_F(SmscPage, ActionsWithoutSelectionComplain) {
    GatewayDir dir(kTwoModems);
    TestHost host;
    Sheet s(host, {});
    host.Pick(s.page, IDC_SMSC_LIST, -1);
    for (int id : {IDC_SMSC_PROPERTIES, IDC_SMSC_TEST, IDC_SMSC_REMOVE, IDC_SMSC_STATS}) {
        host.ClearMessages();
        host.Click(s.page, id);
        EXPECT_EQ(host.LastMessage().text, "No connection selected") << id;
    }
    EXPECT_TRUE(host.Failures().empty());
}

TEST_F(SmscPage, ChooserOffersTheProtocolLibrariesPresent) {
    struct Case {
        bool ucp, cimd;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        GatewayDir dir("[SMSGW]\n");
        TestHost host;
        SmscPageHooks hooks;
        hooks.smppLoaded = true;
        hooks.ucpLoaded = c.ucp;
        hooks.cimdLoaded = c.cimd;
        hooks.smpp = SmppStandIn;
        g_calls.nextDescriptor = "SMPP - smsc.example:2775\tRouteName=Main";
        Sheet s(host, hooks);
        host.OnOpen("DIALOG_SMSCTYPE", [&](Window* w) {
            EXPECT_EQ(GetTitle(w), "SMSC Connection Type");
            EXPECT_TRUE(IsChecked(w, IDC_TYPE_ANDROID));
            EXPECT_EQ(IsVisible(w, IDC_TYPE_UCP), c.ucp);
            EXPECT_EQ(IsVisible(w, IDC_TYPE_CIMD), c.cimd);
            EXPECT_TRUE(IsVisible(w, IDC_TYPE_HTTP));
            host.Click(w, IDC_TYPE_SMPP);
            host.Click(w, IDOK);
        });
        host.Click(s.page, IDC_SMSC_ADD);
        EXPECT_EQ(g_calls.opened, std::vector<std::string>{"smpp:"});
        EXPECT_EQ(
            ListTexts(s.page),
            std::vector<std::string>{"Main (SMPP - smsc.example:2775)\tSMPP - smsc.example:2775"});
        ini::DropCache();
        EXPECT_EQ(ReadSetting("SMPP - smsc.example:2775", "RouteName"), "Main");
        EXPECT_TRUE(IsVisible(s.page, IDC_SMSC_LIST));
        g_calls.opened.clear();

        // Cancel in the chooser opens nothing.
        host.OnOpen("DIALOG_SMSCTYPE", [&](Window* w) { host.Click(w, IDCANCEL); });
        host.Click(s.page, IDC_SMSC_ADD);
        EXPECT_TRUE(g_calls.opened.empty());
        EXPECT_TRUE(host.Failures().empty());
    }
}

TEST_F(SmscPage, WithoutSmppAddGoesStraightToTheModemAndItsProperties) {
    GatewayDir dir("[SMSGW]\n");
    TestHost host;
    SmscPageHooks hooks;
    hooks.addModem = AddModemStandIn;
    g_calls.nextDescriptor = "COM5:";
    Sheet s(host, hooks);
    host.OnOpen("DIALOG_ROUTING", [&](Window* w) {
        host.Type(w, IDC_MODEM_PHONE, "+4470");
        host.Click(w, IDOK);
    });
    host.Click(s.page, IDC_SMSC_ADD);
    EXPECT_EQ(g_calls.opened, std::vector<std::string>{"addModem:"});
    ini::DropCache();
    EXPECT_EQ(ReadConnectionList(), std::vector<std::string>{"COM5:"});
    EXPECT_EQ(ReadSetting("Modem - COM5:", "PhoneNumber"), "+4470");
    EXPECT_EQ(ReadSetting("Modem - COM5:", "ReceiveSMS"), "No");
    EXPECT_TRUE(host.Failures().empty());
}

TEST_F(SmscPage, StatusLinesFollowTheServiceAndTheStatusFiles) {
    GatewayDir dir(
        "[SMSGW]\nModem1=SMPP - host:2775\nModem2=COM1:\n[SMPP - host:2775]\nRouteName=Main\n");
    TestHost host;
    g_calls.active = true;
    g_calls.queue = 0;
    Sheet s(host, {});
    EXPECT_EQ(GetText(s.page, IDC_SMSC_QUEUE), "Outbound Message Queue:  Empty");
    EXPECT_EQ(GetText(s.page, IDC_SMSC_STATUS), "SMSC Status:  All Connections OK");

    host.Advance(1000);  // the first tick after the page became active refreshes at once
    dir.Write("SMPP - host-2775.ERR", "Timeout");
    g_calls.queue = 2;
    host.Advance(2000);  // then only once more than 2 seconds have passed
    EXPECT_EQ(GetText(s.page, IDC_SMSC_STATUS), "SMSC Status:  All Connections OK");
    host.Advance(1000);
    EXPECT_EQ(GetText(s.page, IDC_SMSC_QUEUE), "Outbound Message Queue:  2 messages");
    EXPECT_EQ(GetText(s.page, IDC_SMSC_STATUS), "SMSC Status:  ERROR");
    EXPECT_EQ(GetText(s.page, IDC_SMSC_DETAIL), "Main (SMPP - host:2775) : Timeout\r\n");

    // Coming back to the page refreshes at the next tick.
    g_calls.active = false;
    host.ClickTab(s.sheet, 0);
    host.ClickTab(s.sheet, 1);
    host.Advance(1000);
    EXPECT_EQ(GetText(s.page, IDC_SMSC_STATUS), "SMSC Status:  Service is NOT active");
    EXPECT_EQ(GetText(s.page, IDC_SMSC_DETAIL), "");
}

TEST_F(SmscPage, FailedApplyIsReportedAndKeepsTheEdit) {
    GatewayDir dir(kTwoModems);
    TestHost host;
    Sheet s(host, {});
    SetConfigurationPaths(dir.path + "gone/SMSGW.INI", dir.mmsc);
    host.OnOpen("DIALOG_ROUTING", [&](Window* w) {
        host.Type(w, IDC_MODEM_PHONE, "+1");
        host.Click(w, IDOK);
    });
    host.Click(s.page, IDC_SMSC_PROPERTIES);
    EXPECT_NE(host.LastMessage().text.find("could not be saved"), std::string::npos)
        << host.LastMessage().text;
    EXPECT_TRUE(UnsavedChanges());
    // Once the file can be written again, the next apply stores the pending edit.
    SetConfigurationPaths(dir.smsgw, dir.mmsc);
    host.ClickSheetButton(s.sheet, IDAPPLY);
    ini::DropCache();
    EXPECT_EQ(ReadSetting("Modem - COM1:", "PhoneNumber"), "+1");
    EXPECT_FALSE(UnsavedChanges());
}

TEST_F(SmscPage, AddingAnAndroidPhoneOffersATestMessage) {
    GatewayDir dir("[SMSGW]\n");
    TestHost host;
    SmscPageHooks hooks;
    hooks.smppLoaded = true;
    hooks.addAndroid = AddModemStandIn;
    hooks.android = SmppStandIn;  // the edit dialog keeps the descriptor
    hooks.test = TestStandIn;
    g_calls.nextDescriptor = "VelmSMSModem - 10.3.3.3:8800";
    Sheet s(host, hooks);
    host.OnOpen("DIALOG_SMSCTYPE",
                [&](Window* w) { host.Click(w, IDOK); });  // Android is preselected
    host.AnswerNext(IDYES);
    host.Click(s.page, IDC_SMSC_ADD);
    EXPECT_EQ(host.LastMessage().text, "Would you like to send a test message via this modem?");
    EXPECT_EQ(g_calls.opened,
              (std::vector<std::string>{"addModem:", "smpp:VelmSMSModem - 10.3.3.3:8800",
                                        "test:VelmSMSModem - 10.3.3.3:8800"}));
    ini::DropCache();
    EXPECT_EQ(ReadConnectionList(), std::vector<std::string>{"VelmSMSModem - 10.3.3.3:8800"});

    // Test and Stats act on the selection; Stats opens nothing while no dialog is provided.
    g_calls.opened.clear();
    host.Click(s.page, IDC_SMSC_TEST);
    host.Click(s.page, IDC_SMSC_STATS);
    EXPECT_EQ(g_calls.opened, std::vector<std::string>{"test:VelmSMSModem - 10.3.3.3:8800"});
    EXPECT_TRUE(host.Failures().empty());
}

namespace {
// A dialog that hands back the name in capitals, as an edit that changed only letter case.
intptr_t UpperCaseStandIn(Window*, std::string* d) {
    for (char& c : *d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return 1;
}
}  // namespace

TEST_F(SmscPage, ALetterCaseEditIsTakenExceptForHttp) {
    GatewayDir dir("[SMSGW]\nModem1=HTTP - web:80\nModem2=SMPP - smsc:2775\n");
    TestHost host;
    SmscPageHooks hooks;
    hooks.http = UpperCaseStandIn;
    hooks.smpp = UpperCaseStandIn;
    Sheet s(host, hooks);
    host.Click(s.page, IDC_SMSC_PROPERTIES);
    EXPECT_EQ(ItemText(s.page, IDC_SMSC_LIST, 0), "HTTP - web:80\tHTTP - web:80");
    host.Pick(s.page, IDC_SMSC_LIST, 1);
    host.Click(s.page, IDC_SMSC_PROPERTIES);
    EXPECT_EQ(ItemText(s.page, IDC_SMSC_LIST, 1), "SMPP - SMSC:2775\tSMPP - SMSC:2775");
    ini::DropCache();
    EXPECT_EQ(ReadConnectionList(),
              (std::vector<std::string>{"HTTP - web:80", "SMPP - SMSC:2775"}));
}

// Two consoles on one data directory: console B's page was loaded before console A applied its
// own edits to the list; B's applies carry only B's edits onto the file as A left it.
TEST_F(SmscPage, TwoConsolesKeepEachOthersConnections) {
    GatewayDir dir(kTwoModems);
    TestHost host;
    SmscPageHooks hooks;
    hooks.smppLoaded = true;
    hooks.smpp = SmppStandIn;
    g_calls.nextDescriptor = "SMPP - b.example:2775\tRouteName=B";
    Sheet s(host, hooks);

    // Console A adds a connection with its settings.
    ASSERT_TRUE(ini::Apply(
        dir.smsgw, {{"SMSGW", std::string("Modem3"), std::string("SMPP - a.example:2775")},
                    {"SMPP - a.example:2775", std::string("RouteName"), std::string("A")},
                    {"SMPP - a.example:2775", std::string("UserName"), std::string("alice")}}));
    // Console B adds one too.
    host.OnOpen("DIALOG_SMSCTYPE", [&](Window* w) {
        host.Click(w, IDC_TYPE_SMPP);
        host.Click(w, IDOK);
    });
    host.Click(s.page, IDC_SMSC_ADD);
    ini::DropCache();
    EXPECT_EQ(ReadConnectionList(),
              (std::vector<std::string>{"COM1:", "IPModem - 10.0.0.5:23", "SMPP - a.example:2775",
                                        "SMPP - b.example:2775"}));
    EXPECT_EQ(ReadSetting("SMPP - a.example:2775", "UserName"), "alice");
    EXPECT_EQ(ReadSetting("SMPP - b.example:2775", "RouteName"), "B");
    // B's page now shows A's connection too, and keeps its selection on the one it added.
    EXPECT_EQ(ListTexts(s.page),
              (std::vector<std::string>{
                  "First (COM1:)\tCOM1:", "IPModem - 10.0.0.5:23\tIPModem - 10.0.0.5:23",
                  "A (SMPP - a.example:2775)\tSMPP - a.example:2775",
                  "B (SMPP - b.example:2775)\tSMPP - b.example:2775"}));
    EXPECT_EQ(GetSelection(s.page, IDC_SMSC_LIST), 3);

    // A removes COM1: and B, which still lists it, removes the IP modem: neither comes back,
    // and B removes only the section of the connection it removed itself.
    ASSERT_TRUE(ini::Apply(dir.smsgw,
                           {{"SMSGW", std::string("Modem1"), std::string("IPModem - 10.0.0.5:23")},
                            {"SMSGW", std::string("Modem2"), std::string("SMPP - a.example:2775")},
                            {"SMSGW", std::string("Modem3"), std::string("SMPP - b.example:2775")},
                            {"SMSGW", std::string("Modem4"), std::nullopt}}));
    host.Pick(s.page, IDC_SMSC_LIST, 1);
    host.AnswerNext(IDYES);
    host.Click(s.page, IDC_SMSC_REMOVE);
    ini::DropCache();
    EXPECT_EQ(ReadConnectionList(),
              (std::vector<std::string>{"SMPP - a.example:2775", "SMPP - b.example:2775"}));
    EXPECT_FALSE(ini::HasKey(dir.smsgw, "IPModem - 10.0.0.5:23", "Route1"));
    // COM1:'s section is A's to remove (A's own apply removes it), not B's.
    EXPECT_EQ(ReadSetting("Modem - COM1:", "RouteName"), "First");
    EXPECT_EQ(ItemCount(s.page, IDC_SMSC_LIST), 2);
    EXPECT_FALSE(UnsavedChanges());
    EXPECT_TRUE(host.Failures().empty());
}

// Sections that were orphans when the page loaded are the page's to clean up; a section that
// appears while the page is open belongs to whoever wrote it.
TEST_F(SmscPage, ApplyRemovesOnlyTheOrphansItLoaded) {
    GatewayDir dir(std::string(kTwoModems) + "[SMPP - stale:1]\nUserName=old\n");
    TestHost host;
    SmscPageHooks hooks;
    hooks.smppLoaded = true;
    hooks.smpp = SmppStandIn;
    g_calls.nextDescriptor = "SMPP - b.example:2775";
    Sheet s(host, hooks);
    // Another console writes a connection's section first and lists it with its next write.
    ASSERT_TRUE(WriteSetting("SMPP - a.example:2775", "UserName", std::string_view("alice")));
    host.OnOpen("DIALOG_SMSCTYPE", [&](Window* w) {
        host.Click(w, IDC_TYPE_SMPP);
        host.Click(w, IDOK);
    });
    host.Click(s.page, IDC_SMSC_ADD);
    ini::DropCache();
    EXPECT_EQ(ReadSetting("SMPP - a.example:2775", "UserName"), "alice");
    EXPECT_FALSE(ini::HasKey(dir.smsgw, "SMPP - stale:1", "UserName"));
    EXPECT_EQ(ReadConnectionList().back(), "SMPP - b.example:2775");
}

// A connection dialog compares with the file as it stands at OK; a value that another console
// changed while the dialog was open comes back as the dialog showed it, and is not written.
TEST_F(SmscPage, ADialogKeepsWhatAnotherConsoleChangedWhileItWasOpen) {
    GatewayDir dir(kTwoModems);
    TestHost host;
    Sheet s(host, {});
    host.OnOpen("DIALOG_ROUTING", [&](Window* w) {
        EXPECT_EQ(GetText(w, IDC_MODEM_ROUTE_NAME), "IPModem - 10.0.0.5:23");
        // Console A, meanwhile: a route name, another preference entry, a phone number.
        ASSERT_TRUE(ini::Apply(
            dir.smsgw,
            {{"IPModem - 10.0.0.5:23", std::string("RouteName"), std::string("Backup")},
             {"IPModem - 10.0.0.5:23", std::string("Route1"), std::string("+49")},
             {"IPModem - 10.0.0.5:23", std::string("Route2"), std::string("+44")},
             {"IPModem - 10.0.0.5:23", std::string("PhoneNumber"), std::string("+100")}}));
        host.Type(w, IDC_MODEM_PIN, "1234");    // B's own edit
        host.Type(w, IDC_MODEM_PHONE, "+200");  // B changed this one too: B's value wins
        host.Click(w, IDOK);
    });
    host.DoubleClick(s.page, IDC_SMSC_LIST, 1);
    ini::DropCache();
    const std::pair<const char*, const char*> stored[] = {
        {"PIN", "1234"},   {"PhoneNumber", "+200"}, {"RouteName", "Backup"},
        {"Route1", "+49"}, {"Route2", "+44"},
    };
    for (const auto& [key, value] : stored)
        EXPECT_EQ(ReadSetting("IPModem - 10.0.0.5:23", key), value) << key;
    EXPECT_EQ(ItemText(s.page, IDC_SMSC_LIST, 1),
              "Backup (IPModem - 10.0.0.5:23)\tIPModem - 10.0.0.5:23");
    EXPECT_TRUE(host.Failures().empty());
}
