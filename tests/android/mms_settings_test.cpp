// "MMS Settings" on the test host: the keys and their order, the routing choices, the GPRS
// controls with the real libmmswap.so (its pppd peers in a scratch directory), the reduced
// layout of a phone, the direct-port warning, the operator lookup over a small database, and the
// GPRS test's dial error on a machine without /dev/ppp.
#include "modem/mms_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "connections/routing_group.h"
#include "modem/android.h"
#include "modem/modem_dialog.h"
#include "platform/process.h"
#include "tests/connections/accounts_fixture.h"
#include "tests/connections/fixture.h"
#include "ui/testhost.h"

namespace {

// The static local loads the library once per process; every later call returns that same handle,
// which is null if loading failed.
void* RealMmswap() {
    static void* lib = proc::LoadLibrary(std::string(VELM_BIN_DIR) + "/libmmswap.so");
    return lib;
}
// Returning null makes the dialogs behave as if libmmswap.so were absent, which disables the GPRS
// controls and the test button.
void* NoMmswap() {
    return nullptr;
}

// A data directory with pppd peers of its own and the dialogs hooked to the given library.
struct MmsDir : GatewayDir {
    // The "gprs" peer names a serial device and carries the login and quoted password read back
    // later as bob and s3cret; the "wired" peer uses a pty, so it is listed without the "Modem: "
    // prefix. The providers file named here does not exist, which hides the operator lookup unless
    // a test points the variable elsewhere.
    explicit MmsDir(const std::string& smsgw, void* (*loader)() = RealMmswap) : GatewayDir(smsgw) {
        mkdir((path + "peers").c_str(), 0755);
        Write("peers/gprs", "/dev/ttyUSB9\n115200\nuser bob\npassword \"s3cret\"\nnoauth\n");
        Write("peers/wired", "pty \"echo\"\nnoauth\n");
        setenv("VELMSMS_PPP_PEERS", (path + "peers").c_str(), 1);
        setenv("VELMSMS_SERVICEPROVIDERS", (path + "none.xml").c_str(), 1);
        HookMmsDialogs(loader);
    }
    // Unsetting both variables keeps later tests from reading this directory's peers and providers
    // file.
    ~MmsDir() {
        unsetenv("VELMSMS_PPP_PEERS");
        unsetenv("VELMSMS_SERVICEPROVIDERS");
    }
    // The connection section's lines in file order.
    std::string Section(const std::string& name) {
        std::vector<std::string> lines;
        // The cache is dropped first so the section is read as the dialog left it on disk.
        ini::DropCache();
        ini::ReadSection(smsgw, name, &lines);
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    }
};

// The script is registered before the dialog opens because it is what presses the buttons; the
// dialog's result is returned, e.g. 1 after OK.
intptr_t OpenFull(TestHost& host, const std::string& name, std::function<void(Window*)> script) {
    host.OnOpen("DIALOG_MMSSETTINGS", std::move(script));
    return MmsSettingsDialog(nullptr, name);
}

std::vector<std::string> Items(Window* w, int id) {
    std::vector<std::string> out;
    for (int i = 0; i < ItemCount(w, id); ++i) out.push_back(ItemText(w, id, i));
    return out;
}

}  // namespace

// Without the library only the URL, stripped of its scheme, and the routing are saved, plus
// UseDial=No.
TEST(MmsSettings, WithoutTheLibraryOnlyUrlAndRoutingAreWritten) {
    MmsDir dir("[SMSGW]\nModem1=SMPP - smsc:2775\n[SMPP - smsc:2775]\nReceive=Yes\n", NoMmswap);
    TestHost host;
    intptr_t r = OpenFull(host, "SMPP - smsc:2775", [&](Window* w) {
        EXPECT_EQ(GetTitle(w), "MMS Settings");
        EXPECT_FALSE(IsEnabled(w, IDC_MMS_USEDIAL));
        EXPECT_FALSE(IsEnabled(w, IDC_MMS_TEST));
        EXPECT_FALSE(IsVisible(w, IDC_MMS_LOOKUP));  // no operator database
        EXPECT_TRUE(IsChecked(w, IDC_MMS_ROUTE_INBOX));
        EXPECT_FALSE(IsEnabled(w, IDC_MMS_ROUTE_MM7));  // no MM7 connection
        host.Type(w, IDC_MMS_URL, "HTTP://mms.example/mmsc");
        host.Click(w, IDC_MMS_ROUTE_EMAIL);
        EXPECT_TRUE(IsEnabled(w, IDC_MMS_EMAIL));
        host.Type(w, IDC_MMS_EMAIL, "ops@example.com");
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    // New keys follow the existing Receive line in the order the dialog writes them.
    EXPECT_EQ(dir.Section("SMPP - smsc:2775"),
              "Receive=Yes\nMMSURL=mms.example/mmsc\nMMSRouting=ops@example.com\nUseDial=No\n");
}

// Only "Partner" is offered for MM7: ".hidden" starts with a dot and "Phone" uses MM1, while "mm7"
// in lower case still counts; the local list holds the empty entry and alice, since carol was
// added with false.
TEST(MmsSettings, RoutingChoicesFromWhatIsStored) {
    struct Case {
        const char* stored;
        int radio;
        const char* written;  // MMSRouting after OK without changes; null: key absent
    } cases[] = {
        {"localuser:alice", IDC_MMS_ROUTE_LOCAL, "localuser:alice"},
        {"localuser:carol", IDC_MMS_ROUTE_INBOX, nullptr},  // carol takes no received messages
        {"Partner", IDC_MMS_ROUTE_MM7, "Partner"},
        {".hidden", IDC_MMS_ROUTE_INBOX, nullptr},
        {"Phone", IDC_MMS_ROUTE_INBOX, nullptr},  // an MM1 connection is no MM7 route
        {"a@b", IDC_MMS_ROUTE_EMAIL, "a@b"},
    };
    for (const Case& c : cases) {
        MmsDir dir(
            std::string("[SMSGW]\n[Modem - COM1:]\nMMSURL=mms\nMMSRouting=") + c.stored + "\n",
            NoMmswap);
        ASSERT_TRUE(AddAccount("alice", true));
        ASSERT_TRUE(AddAccount("carol", false));
        // Repeating the parent mkdir does no harm, as mkdir on an existing directory only fails.
        for (const char* v : {"Partner", ".hidden", "Phone"}) {
            mkdir((dir.path + "VASPOUT").c_str(), 0755);
            mkdir((dir.path + "VASPOUT/" + v).c_str(), 0755);
        }
        dir.Write("VASPOUT/Partner/VASP.INI", "[VASP]\nProtocol=mm7\n");
        dir.Write("VASPOUT/.hidden/VASP.INI", "[VASP]\nProtocol=MM7\n");
        dir.Write("VASPOUT/Phone/VASP.INI", "[VASP]\nProtocol=MM1\n");
        TestHost host;
        OpenFull(host, "COM1:", [&](Window* w) {
            EXPECT_TRUE(IsChecked(w, c.radio)) << c.stored;
            EXPECT_EQ(Items(w, IDC_MMS_MM7), std::vector<std::string>{"Partner"});
            EXPECT_EQ(Items(w, IDC_MMS_LOCAL), (std::vector<std::string>{"", "alice"}));
            // The local-user list is enabled only when its radio button is the one checked.
            EXPECT_EQ(IsEnabled(w, IDC_MMS_LOCAL), c.radio == IDC_MMS_ROUTE_LOCAL);
            host.Click(w, IDOK);
        });
        // The file is read fresh here because the dialog wrote it after the last cached read.
        ini::DropCache();
        EXPECT_EQ(ini::HasKey(dir.smsgw, "Modem - COM1:", "MMSRouting"), c.written != nullptr)
            << c.stored;
        if (c.written)
            EXPECT_EQ(ini::ReadString(dir.smsgw, "Modem - COM1:", "MMSRouting"), c.written);
    }
}

// The routing buttons exclude each other, and ending on Inbox removes MMSRouting, leaving only the
// URL and UseDial=No.
TEST(MmsSettings, OneRoutingChoiceAtATime) {
    MmsDir dir("[SMSGW]\n[Modem - COM1:]\nMMSURL=mms\nMMSRouting=a@b\n", NoMmswap);
    TestHost host;
    OpenFull(host, "COM1:", [&](Window* w) {
        host.Click(w, IDC_MMS_ROUTE_INBOX);
        EXPECT_FALSE(IsChecked(w, IDC_MMS_ROUTE_EMAIL));
        EXPECT_FALSE(IsEnabled(w, IDC_MMS_EMAIL));
        host.Click(w, IDC_MMS_ROUTE_LOCAL);
        EXPECT_FALSE(IsChecked(w, IDC_MMS_ROUTE_INBOX));
        host.Click(w, IDC_MMS_ROUTE_INBOX);
        host.Click(w, IDOK);
    });
    EXPECT_EQ(dir.Section("Modem - COM1:"), "MMSURL=mms\nUseDial=No\n");
}

// The stored a@b keeps the e-mail choice, but typed text without '@' is not saved, so MMSRouting
// disappears instead of holding it.
TEST(MmsSettings, AnAddressWithoutAtIsNotStored) {
    MmsDir dir("[SMSGW]\n[Modem - COM1:]\nMMSURL=mms\nMMSRouting=a@b\n", NoMmswap);
    TestHost host;
    OpenFull(host, "COM1:", [&](Window* w) {
        host.Type(w, IDC_MMS_EMAIL, "not an address");
        host.Click(w, IDOK);
    });
    EXPECT_EQ(dir.Section("Modem - COM1:"), "MMSURL=mms\nUseDial=No\n");
}

// With the library, the network list shows both peers, the modem list starts with "(none)", the
// proxy follows the UseDial box, the APN is enabled only for a modem connection, and the login and
// password come from the chosen peer file.
TEST(MmsSettings, GprsFieldsWithTheLibrary) {
    MmsDir dir("[SMSGW]\nModem1=COM3:\n[Modem - COM3:]\nMMSURL=mms.op/mmsc\n");
    TestHost host;
    OpenFull(host, "COM3:", [&](Window* w) {
        EXPECT_TRUE(IsEnabled(w, IDC_MMS_USEDIAL));
        std::vector<std::string> entries = Items(w, IDC_MMS_NETCONN);
        EXPECT_NE(std::find(entries.begin(), entries.end(), "Modem: gprs"), entries.end());
        EXPECT_NE(std::find(entries.begin(), entries.end(), "wired"), entries.end());
        std::vector<std::string> modems = Items(w, IDC_MMS_MODEM);
        ASSERT_FALSE(modems.empty());
        EXPECT_EQ(modems[0], "(none)");
        EXPECT_NE(std::find(modems.begin(), modems.end(), "COM3:"), modems.end());
        EXPECT_FALSE(IsEnabled(w, IDC_MMS_PROXY));
        host.Click(w, IDC_MMS_USEDIAL);
        EXPECT_TRUE(IsEnabled(w, IDC_MMS_PROXY));
        host.Pick(w, IDC_MMS_NETCONN, "wired");
        EXPECT_FALSE(IsEnabled(w, IDC_MMS_APN));  // not a modem connection
        host.Pick(w, IDC_MMS_NETCONN, "Modem: gprs");
        EXPECT_TRUE(IsEnabled(w, IDC_MMS_APN));
        EXPECT_EQ(GetText(w, IDC_MMS_LOGIN), "bob");  // from the peer file
        EXPECT_EQ(GetText(w, IDC_MMS_PASSWORD), "s3cret");
        host.Type(w, IDC_MMS_PROXY, "010.000.000.001  ");
        host.Type(w, IDC_MMS_APN, "mms.op");
        host.Pick(w, IDC_MMS_MODEM, "COM3:");
        host.Click(w, IDOK);
    });
    EXPECT_EQ(dir.Section("Modem - COM3:"),
              "MMSURL=mms.op/mmsc\nUseDial=Yes\nWAPGatewayIP=10.0.0.1\n"
              "DialUpProfile=Modem: gprs\nUseModem=COM3:\nAPN=mms.op\nAPNLogin=bob\n"
              "APNPass=s3cret\n");
    // Unchecking removes every GPRS key and writes UseDial=No.
    OpenFull(host, "COM3:", [&](Window* w) {
        // Reopening shows the stored choice, so the saved GPRS keys are read back into the same
        // controls.
        EXPECT_TRUE(IsChecked(w, IDC_MMS_USEDIAL));
        EXPECT_EQ(GetSelectedText(w, IDC_MMS_NETCONN), "Modem: gprs");
        EXPECT_EQ(GetSelectedText(w, IDC_MMS_MODEM), "COM3:");
        host.Click(w, IDC_MMS_USEDIAL);
        host.Click(w, IDOK);
    });
    EXPECT_EQ(dir.Section("Modem - COM3:"), "MMSURL=mms.op/mmsc\nUseDial=No\n");
}

// COM3: has no peer of its own: answering No or Cancel to the warning returns 0 without opening
// the form and leaves SMSGW.INI byte for byte as before, and Yes opens it with COM3: chosen, where
// Cancel again writes nothing.
TEST(MmsSettings, ADirectPortWithoutItsOwnConnectionIsWarnedAbout) {
    MmsDir dir("[SMSGW]\nModem1=COM3:\n[Modem - COM3:]\nReceiveSMS=Yes\n");
    const std::string before = dir.Read("SMSGW.INI");
    for (int answer : {IDNO, IDCANCEL}) {
        TestHost host;
        host.AnswerNext(answer);
        EXPECT_EQ(MmsSettingsDialog(nullptr, "COM3:"), 0);
        EXPECT_EQ(host.LastMessage().text.rfind("Warning:  Receiving MMS messages will usually", 0),
                  0u);
        EXPECT_EQ(host.LastMessage().flags & MB_ICONWARNING, unsigned(MB_ICONWARNING));
        EXPECT_EQ(dir.Read("SMSGW.INI"), before);
    }
    {
        TestHost host;
        host.AnswerNext(IDYES);
        OpenFull(host, "COM3:", [&](Window* w) {
            EXPECT_EQ(GetSelectedText(w, IDC_MMS_MODEM), "COM3:");
            host.Click(w, IDCANCEL);
        });
        EXPECT_EQ(dir.Read("SMSGW.INI"), before);
    }
    // A peer named after the modem is its own connection: no warning, that entry chosen.
    dir.Write("peers/COM3:", "/dev/ttyS2\n");
    TestHost quiet;
    OpenFull(quiet, "COM3:", [&](Window* w) {
        EXPECT_EQ(GetSelectedText(w, IDC_MMS_NETCONN), "Modem: COM3:");
        quiet.Click(w, IDCANCEL);
    });
    EXPECT_TRUE(quiet.Messages().empty());
}

// Only keys this dialog changed are written, so the URL another console stored while the dialog
// was open survives and the routing is added after UseDial.
TEST(MmsSettings, OnlyChangedKeysAreWrittenOverAnotherConsolesChange) {
    MmsDir dir("[SMSGW]\n[Modem - COM1:]\nMMSURL=old\nUseDial=No\n", NoMmswap);
    TestHost host;
    OpenFull(host, "COM1:", [&](Window* w) {
        // Another console changes the URL meanwhile; this dialog changes only the routing.
        ini::WriteString(dir.smsgw, "Modem - COM1:", "MMSURL", "theirs");
        host.Click(w, IDC_MMS_ROUTE_EMAIL);
        host.Type(w, IDC_MMS_EMAIL, "x@y");
        host.Click(w, IDOK);
    });
    EXPECT_EQ(dir.Section("Modem - COM1:"), "MMSURL=theirs\nUseDial=No\nMMSRouting=x@y\n");
}

// The phone's form saves no URL or GPRS keys: MMSURL, WAPGatewayIP, the APN keys, DialUpProfile
// and UseModem are all removed, UseDial becomes No, ReceiveSMS stays, and the routing is appended.
TEST(MmsSettings, ReducedLayoutOfAPhone) {
    MmsDir dir(
        "[SMSGW]\n[VelmSMSModem - Pixel]\nMMSURL=x\nUseDial=Yes\nWAPGatewayIP=1.2.3.4\n"
        "APN=a\nAPNLogin=l\nAPNPass=p\nDialUpProfile=d\nUseModem=m\nReceiveSMS=Yes\n");
    ASSERT_TRUE(AddAccount("alice", true));
    TestHost host;
    host.OnOpen("DIALOG_VELMSMSMODEM_MMSSETTINGS", [&](Window* w) {
        EXPECT_EQ(GetTitle(w), "MMS Settings");
        EXPECT_FALSE(IsVisible(w, IDC_MMS_URL));  // not in the layout
        host.Click(w, IDC_MMS_ROUTE_LOCAL);
        host.Pick(w, IDC_MMS_LOCAL, "alice");
        host.Click(w, IDOK);
    });
    EXPECT_EQ(AndroidMmsSettingsDialog(nullptr, "VelmSMSModem - Pixel"), 1);
    EXPECT_EQ(dir.Section("VelmSMSModem - Pixel"),
              "UseDial=No\nReceiveSMS=Yes\nMMSRouting=localuser:alice\n");
    EXPECT_TRUE(host.Failures().empty());
}

// The providers file holds one country and one provider, so both are preselected; OK copies APN,
// login, password, proxy and the URL with its scheme, and checks UseDial.
TEST(MmsSettings, OperatorLookupFillsTheFields) {
    MmsDir dir("[SMSGW]\n[Modem - COM1:]\nMMSURL=x\n");
    dir.Write("ops.xml",
              "<serviceproviders><country code=\"ad\"><provider><name>Andorra Telecom</name><gsm>"
              "<apn value=\"mms\"><usage type=\"mms\"/><mmsc>http://mms.ad/mmsc</mmsc>"
              "<mmsproxy>192.168.21.50:8080</mmsproxy><username>u</username>"
              "<password>p</password></apn></gsm></provider></country></serviceproviders>");
    setenv("VELMSMS_SERVICEPROVIDERS", (dir.path + "ops.xml").c_str(), 1);
    TestHost host;
    host.OnOpen("DIALOG_OPERATORS", [&](Window* o) {
        EXPECT_EQ(GetSelectedText(o, IDC_OPS_COUNTRY), "Andorra");
        EXPECT_EQ(GetSelectedText(o, IDC_OPS_OPERATOR), "Andorra Telecom");
        host.Click(o, IDOK);
    });
    OpenFull(host, "COM1:", [&](Window* w) {
        ASSERT_TRUE(IsVisible(w, IDC_MMS_LOOKUP));
        EXPECT_FALSE(IsChecked(w, IDC_MMS_USEDIAL));
        host.Click(w, IDC_MMS_LOOKUP);
        EXPECT_EQ(GetText(w, IDC_MMS_APN), "mms");
        EXPECT_EQ(GetText(w, IDC_MMS_LOGIN), "u");
        EXPECT_EQ(GetText(w, IDC_MMS_PASSWORD), "p");
        EXPECT_EQ(GetText(w, IDC_MMS_PROXY), "192.168.21.50:8080");
        EXPECT_EQ(GetText(w, IDC_MMS_URL), "http://mms.ad/mmsc");
        EXPECT_TRUE(IsChecked(w, IDC_MMS_USEDIAL));
        host.Click(w, IDCANCEL);
    });
    EXPECT_TRUE(host.Failures().empty());
}

// Skipped where /dev/ppp exists, since the dial would then really be attempted and the error text
// below would differ.
TEST(MmsSettings, GprsTestNamesTheDialErrorAndRequiresItsFields) {
    struct stat st;
    if (stat("/dev/ppp", &st) == 0) GTEST_SKIP() << "this machine has /dev/ppp";
    MmsDir dir("[SMSGW]\n[Modem - COM1:]\nMMSURL=mms\n");
    TestHost host;
    OpenFull(host, "COM1:", [&](Window* w) {
        host.Click(w, IDC_MMS_USEDIAL);
        // An answer is queued before each click because the click itself raises the message box.
        host.AnswerNext(IDOK);
        host.Click(w, IDC_MMS_TEST);
        EXPECT_EQ(host.LastMessage().text, "Field is required!");
        // The first missing required field, the network connection, gets the focus; after it is
        // chosen, the empty proxy does.
        EXPECT_EQ(GetFocus(w), IDC_MMS_NETCONN);
        host.Pick(w, IDC_MMS_NETCONN, "Modem: gprs");
        host.AnswerNext(IDOK);
        host.Click(w, IDC_MMS_TEST);
        EXPECT_EQ(GetFocus(w), IDC_MMS_PROXY);
        host.Type(w, IDC_MMS_PROXY, "http://127.0.0.1:9");
        host.AnswerNext(IDNO);  // the rights question: No stops the test
        host.Click(w, IDC_MMS_TEST);
        EXPECT_EQ(host.LastMessage().text.rfind("Administrator rights may be required", 0), 0u);
        host.AnswerNext(IDYES);
        // Yes answers the rights question and OK dismisses the dial failure that follows.
        host.AnswerNext(IDOK);
        host.Click(w, IDC_MMS_TEST);
        std::string text = host.LastMessage().text;
        EXPECT_EQ(text.rfind("Connection Failed\r\nRAS Error 634\r\n", 0), 0u) << text;
        EXPECT_NE(text.find("/dev/ppp is missing"), std::string::npos) << text;
        EXPECT_LE(text.size(), 500u);
        // A wait depth of 0 shows that the failed test left no wait state behind.
        EXPECT_EQ(host.WaitDepth(), 0);
        host.Click(w, IDCANCEL);
    });
}

// The modem dialog's routing button opens the full form showing the stored URL, and the phone
// dialog's receive button opens the reduced form.
TEST(MmsSettings, TheConnectionDialogsOpenTheirForm) {
    MmsDir dir(
        "[SMSGW]\nModem1=COM1:\n[Modem - COM1:]\nReceiveSMS=Yes\nReceiveMMS=Yes\nMMSURL=mms\n"
        "[VelmSMSModem - 127.0.0.1:1]\nReceiveSMS=Yes\nReceiveMMS=Yes\n",
        NoMmswap);
    TestHost host;
    // The modem dialog's "MMS Settings" (the routing group's button) opens the full form.
    bool full = false;
    host.OnOpen("DIALOG_ROUTING", [&](Window* w) {
        ASSERT_TRUE(IsEnabled(w, IDC_MMS_SETTINGS));
        host.Click(w, IDC_MMS_SETTINGS);
        host.Click(w, IDCANCEL);
    });
    host.OnOpen("DIALOG_MMSSETTINGS", [&](Window* m) {
        full = true;
        EXPECT_EQ(GetText(m, IDC_MMS_URL), "mms");
        host.Click(m, IDCANCEL);
    });
    std::string d = "COM1:";
    ModemConnectionDialog(nullptr, &d);
    EXPECT_TRUE(full);
    // The phone's "MMS Receive Settings" opens the reduced one.
    bool reduced = false;
    host.OnOpen("DIALOG_VELMSMSMODEM", [&](Window* w) {
        ASSERT_TRUE(IsEnabled(w, IDC_ANDROID_MMS_RECEIVE_SETTINGS));
        host.Click(w, IDC_ANDROID_MMS_RECEIVE_SETTINGS);
        host.Click(w, IDCANCEL);
    });
    host.OnOpen("DIALOG_VELMSMSMODEM_MMSSETTINGS", [&](Window* m) {
        reduced = true;
        host.Click(m, IDCANCEL);
    });
    // The phone's VASPOUT entry uses MM1, and its Server is the same address as the connection the
    // dialog opens.
    mkdir((dir.path + "VASPOUT").c_str(), 0755);
    mkdir((dir.path + "VASPOUT/127.0.0.1").c_str(), 0755);
    dir.Write("VASPOUT/127.0.0.1/VASP.INI",
              "[VASP]\nProtocol=MM1\nServer=velmsmsmodem_127.0.0.1:1\n");
    d = "VelmSMSModem - 127.0.0.1:1";
    AndroidModemDialog(nullptr, &d);
    EXPECT_TRUE(reduced);
    EXPECT_TRUE(host.Failures().empty());
}
