// Adding a modem: the candidate list (modem lines, COM links in number order, modems defined
// already left out by name and by device, ports in use described instead of listed), the
// "Add Modem" dialog with its test, and the SMSC page's Add and Test on real peers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "config/connections.h"
#include "connections/smsc_page.h"
#include "modem/addmodem_dialog.h"
#include "modem/modem.h"
#include "modem/modem_dialog.h"
#include "tests/modem/modem_fixture.h"
#include "tests/modem/modem_peer.h"
#include "ui/testhost.h"

namespace {

// The texts a successful modem test shows, in the order the cases expect them; each is a message
// box the host answers with IDOK.
const char kInit115200[] = "Initialised modem at 115200 bps";
const char kPassed[] = "Modem successfully tested!";

// The names of wanted that appear in list, in list order.
std::vector<std::string> Among(const std::vector<std::string>& list,
                               const std::vector<std::string>& wanted) {
    // Keeps the order and repeats of list, not of wanted: narrowing the full candidate list to the
    // ports this test made lets the checks ignore whatever other devices the machine has.
    std::vector<std::string> out;
    for (const std::string& name : list)
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) out.push_back(name);
    return out;
}

// Reads a list control's items through ItemCount and ItemText from index 0 up, so the result is in
// display order.
std::vector<std::string> Items(Window* w, int id) {
    std::vector<std::string> out;
    for (int i = 0; i < ItemCount(w, id); ++i) out.push_back(ItemText(w, id, i));
    return out;
}

}  // namespace

// Builds one MODEMS line, three COM links, a second name for COM2's device, a dangling COM7 link
// and a process holding COM4, then checks which of them ListModemCandidates offers and how.
TEST(AddModem, TheListOffersWhatCanBeAdded) {
    ModemDir dir;
    // Started as 2, 10, 4 so the expected order proves a sort by number: text order would put
    // COM10: before COM2:.
    ModemPeer line, com2, com10, com4;
    ASSERT_TRUE(line.Start(dir.path + "MODEMS/usb-Velm_GSM_Modem-if00"));
    ASSERT_TRUE(com2.Start(dir.Com(2)));
    ASSERT_TRUE(com10.Start(dir.Com(10)));
    ASSERT_TRUE(com4.Start(dir.Com(4)));
    // A second name for the modem on COM2, and a link that leads nowhere.
    ASSERT_EQ(symlink(com2.tty.c_str(), (dir.path + "MODEMS/by-path-alias").c_str()), 0);
    // COM7 leads to a path that does not exist; it is in ours only to prove it is not offered.
    ASSERT_EQ(symlink((dir.path + "gone").c_str(), dir.Com(7).c_str()), 0);
    PeerProcess holder;
    // The holder opens COM4 in another process with lock file and exclusive mode; waiting for its
    // "HELD " line makes sure the port is taken before the list is read.
    ASSERT_TRUE(StartPeer(&holder, {std::string(VELM_TESTS_DIR) + "/modem_port_holder", dir.Com(4)},
                          false));
    ASSERT_TRUE(WaitForLine(&holder, "HELD ", 10000));

    // Every entry the test created, offered or not; Among drops the rest.
    const std::vector<std::string> ours = {
        "usb-Velm_GSM_Modem-if00", "by-path-alias", "COM2:", "COM4:", "COM7:", "COM10:"};
    // Nothing defined yet: lines first (in name order), then COM ports by number.
    ModemCandidates all = ListModemCandidates({});
    // Lines come first, by-path-alias before usb-... by name, then COM2: before COM10: by number;
    // COM4: is absent because it is held, COM7: because its link is dangling.
    EXPECT_EQ(
        Among(all.names, ours),
        (std::vector<std::string>{"by-path-alias", "usb-Velm_GSM_Modem-if00", "COM2:", "COM10:"}));
    // The busy entry names the port, its device, the holder's process name and its pid; the name
    // is the first 15 characters of modem_port_holder.
    std::string busy =
        "COM4: (" + com4.tty + "): modem_port_hold, pid " + std::to_string(holder.pid);
    EXPECT_EQ(Among(all.busy, {busy}), std::vector<std::string>{busy});
    // COM2: defined (in any letter case): neither it nor its other name is offered.
    ModemCandidates some = ListModemCandidates({"com2:", "SMPP - host:2775"});
    EXPECT_EQ(Among(some.names, ours),
              (std::vector<std::string>{"usb-Velm_GSM_Modem-if00", "COM10:"}));
    // Building the list leaves no lock file of its own.
    EXPECT_TRUE(dir.Locks().size() == 1u);  // only the holder's
    StopPeer(&holder);
}

// Each case runs the whole dialog: pick COM3:, type the PIN, press Test; a passed test ends the
// dialog with 1 and writes the descriptor.
TEST(AddModem, TestAndAddReturnsTheModemWithItsPin) {
    struct Case {
        const char* what;
        const char* script;
        const char* pin;
        std::vector<std::string> messages;
        intptr_t result;
        // The port name alone, or followed by a tab and PIN= when a PIN was typed.
        const char* descriptor;
    } cases[] = {
        {"a PIN typed", R"({"sim": "pin"})", "1234", {kInit115200, kPassed}, 1, "COM3:\tPIN=1234"},
        {"no PIN", "{}", "", {kInit115200, kPassed}, 1, "COM3:"},
        {"a PIN longer than 19 characters is cut",
         "{}",
         "12345678901234567890123",
         {kInit115200, kPassed},
         1,
         "COM3:\tPIN=1234567890123456789"},
    };
    // In the third case 23 digits are typed and 19 are kept; the SIM there asks for no PIN, yet
    // the PIN still goes into the descriptor.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModemDir dir;
        ModemPeer peer;
        ASSERT_TRUE(peer.Start(dir.Com(3), c.script));
        TestHost host;
        // Queued before the dialog opens, one IDOK per expected message, because the messages
        // appear during the Test click inside the OnOpen handler.
        for (size_t i = 0; i < c.messages.size(); ++i) host.AnswerNext(IDOK);
        host.OnOpen("DIALOG_ADDMODEM", [&](Window* w) {
            EXPECT_EQ(GetTitle(w), "Add Modem");
            EXPECT_TRUE(host.Pick(w, IDC_ADDMODEM_LIST, "COM3:"));
            host.Type(w, IDC_ADDMODEM_PIN, c.pin);
            host.Click(w, IDC_ADDMODEM_TEST);
        });
        // Starts non-empty to show the dialog replaces the descriptor rather than appending to it.
        std::string descriptor = "left over";
        EXPECT_EQ(AddModemDialog(nullptr, &descriptor), c.result);
        EXPECT_EQ(descriptor, c.descriptor);
        std::vector<std::string> texts;
        for (const ShownMessage& m : host.Messages()) texts.push_back(m.text);
        EXPECT_EQ(texts, c.messages);
        EXPECT_TRUE(host.Failures().empty());
        // No lock file remains once the dialog has closed the port.
        EXPECT_TRUE(dir.Locks().empty());
    }
}

TEST(AddModem, AFailedTestKeepsTheDialogOpenOnTheSameModem) {
    ModemDir dir;
    ModemPeer other, peer;
    // A second port, so the list holds more than one entry and keeping COM3: selected is a real
    // check.
    ASSERT_TRUE(other.Start(dir.Com(1)));
    ASSERT_TRUE(peer.Start(dir.Com(3), R"({"sim": "pin"})"));
    TestHost host;
    host.OnOpen("DIALOG_ADDMODEM", [&](Window* w) {
        host.Pick(w, IDC_ADDMODEM_LIST, "COM3:");
        host.Type(w, IDC_ADDMODEM_PIN, "9999");
        // Two answers are queued before each Test click, one for each message box that test shows.
        host.AnswerNext(IDOK);
        host.AnswerNext(IDOK);
        host.Click(w, IDC_ADDMODEM_TEST);
        // After the wrong PIN the dialog stays open with COM3: still chosen, so only the PIN has
        // to be typed again.
        EXPECT_FALSE(host.Ended(w));
        EXPECT_EQ(GetSelectedText(w, IDC_ADDMODEM_LIST), "COM3:");
        // The reply lines come first, then the AtErrorMeaning explanation of error 16.
        EXPECT_EQ(host.LastMessage().text,
                  "Invalid PIN --\r\n\r\n+CME ERROR: 16\r\n\r\n+CME ERROR: 16 means \"incorrect "
                  "password\"");
        // The right PIN now.
        host.Type(w, IDC_ADDMODEM_PIN, "1234");
        host.AnswerNext(IDOK);
        host.AnswerNext(IDOK);
        host.Click(w, IDC_ADDMODEM_TEST);
    });
    std::string descriptor;
    EXPECT_EQ(AddModemDialog(nullptr, &descriptor), 1);
    // The descriptor holds the PIN of the passing test, not the rejected one.
    EXPECT_EQ(descriptor, "COM3:\tPIN=1234");
    EXPECT_EQ(host.LastMessage().text, kPassed);
}

TEST(AddModem, CancelReturnsNothingAndABusyPortIsDescribed) {
    ModemDir dir;
    ModemPeer peer;
    // The peer serves COM3 while the holder process keeps it, so the port exists but is busy.
    ASSERT_TRUE(peer.Start(dir.Com(3)));
    PeerProcess holder;
    ASSERT_TRUE(StartPeer(&holder, {std::string(VELM_TESTS_DIR) + "/modem_port_holder", dir.Com(3)},
                          false));
    ASSERT_TRUE(WaitForLine(&holder, "HELD ", 10000));
    TestHost host;
    host.OnOpen("DIALOG_ADDMODEM", [&](Window* w) {
        // COM3: is not an item; it appears only in the note, with its device and its holder.
        EXPECT_EQ(Among(Items(w, IDC_ADDMODEM_LIST), {"COM3:"}), std::vector<std::string>{});
        EXPECT_TRUE(IsVisible(w, IDC_ADDMODEM_NOTE));
        std::string note = GetText(w, IDC_ADDMODEM_NOTE);
        EXPECT_NE(note.find("In use by another program, not listed:\r\nCOM3: (" + peer.tty +
                            "): modem_port_hold, pid " + std::to_string(holder.pid)),
                  std::string::npos)
            << note;
        host.PressEscape(w);
    });
    std::string descriptor = "x";
    // Escape cancels: the dialog returns 0 and empties the descriptor it was given ("x" becomes
    // "").
    EXPECT_EQ(AddModemDialog(nullptr, &descriptor), 0);
    EXPECT_EQ(descriptor, "");
    StopPeer(&holder);
}

// ---- on the SMSC page ------------------------------------------------------------------------

namespace {

// Collects each connection name the page's test hook receives, in call order.
std::vector<std::string> g_testMessages;  // what the test-message stand-in was asked
// The value the page's gatewayActive hook reports; the last test sets it only around one click.
bool g_active = false;

void TestMessageStandIn(Window*, const std::string& name) {
    g_testMessages.push_back(name);
}
bool Active() {
    return g_active;
}

// A second page, so the sheet holds more than the SMSC page and startPage has to select it.
const DialogTemplate kOtherPage = {"DIALOG_SERVICE", "Service", {{Label("Service page")}}};
intptr_t OtherPageProc(Window* w, const Event& e) {
    return DefPageProc(w, e);
}

// Puts the real add, edit and test routines on the SMSC page; only the test-message hook and the
// gateway state are this file's own.
struct ModemSheet {
    SheetDef def;
    Window* page = nullptr;
    explicit ModemSheet(TestHost& host) {
        SmscPageHooks hooks;
        hooks.addModem = AddModemDialog;
        hooks.modem = ModemConnectionDialog;
        hooks.testModem = TestModemConnection;
        hooks.test = TestMessageStandIn;
        hooks.gatewayActive = Active;
        def.pages.push_back({"Service", &kOtherPage, OtherPageProc});
        def.pages.push_back(SmscConnectionsPage(hooks));
        def.startPage = 1;
        // Page 1 is the SMSC page, because the service page was pushed first.
        page = PageWindow(host.OpenSheet(def), 1);
    }
};

}  // namespace

TEST(AddModem, AddOnTheSmscPageTestsAndStoresTheModem) {
    // COM1: is already a connection, so Add must not offer it.
    ModemDir dir("[SMSGW]\nModem1=COM1:\n[Modem - COM1:]\nReceiveSMS=No\n");
    ModemPeer first, peer;
    ASSERT_TRUE(first.Start(dir.Com(1)));
    ASSERT_TRUE(peer.Start(dir.Com(3), R"({"sim": "pin"})"));
    TestHost host;
    ModemSheet sheet(host);
    host.OnOpen("DIALOG_ADDMODEM", [&](Window* w) {
        // COM1: is a connection already.
        EXPECT_EQ(Among(Items(w, IDC_ADDMODEM_LIST), {"COM1:", "COM3:"}),
                  std::vector<std::string>{"COM3:"});
        host.Pick(w, IDC_ADDMODEM_LIST, "COM3:");
        host.Type(w, IDC_ADDMODEM_PIN, "1234");
        host.AnswerNext(IDOK);
        host.AnswerNext(IDOK);
        host.Click(w, IDC_ADDMODEM_TEST);
    });
    // After Add the connection dialog opens with the PIN from Add filled in; OK there stores the
    // connection.
    host.OnOpen("DIALOG_ROUTING", [&](Window* w) {
        EXPECT_EQ(GetText(w, IDC_MODEM_PIN), "1234");
        host.Click(w, IDOK);
    });
    host.Click(sheet.page, IDC_SMSC_ADD);
    EXPECT_TRUE(host.Failures().empty());
    // The new modem is appended after COM1:, and its PIN is kept in its own "Modem - COM3:"
    // section.
    EXPECT_EQ(ReadConnectionList(), (std::vector<std::string>{"COM1:", "COM3:"}));
    EXPECT_EQ(ReadSetting("Modem - COM3:", "PIN"), "1234");

    // Test on the page: the modem test with the stored PIN, while the gateway does not run.
    g_testMessages.clear();
    // Index 1 selects COM3:, the second entry of the list.
    host.Pick(sheet.page, IDC_SMSC_LIST, 1);
    host.AnswerNext(IDOK);
    host.AnswerNext(IDOK);
    host.Click(sheet.page, IDC_SMSC_TEST);
    EXPECT_EQ(host.LastMessage().text, kPassed);
    // The SIM took the PIN at Add and is ready now: it is asked, not sent again.
    EXPECT_EQ(CountOf(peer.Commands(), "AT+CPIN=\"1234\""), 1);
    EXPECT_TRUE(g_testMessages.empty());
    // While the gateway runs it holds the modem: Test sends a test message instead.
    g_active = true;
    host.Click(sheet.page, IDC_SMSC_TEST);
    g_active = false;
    EXPECT_EQ(g_testMessages, std::vector<std::string>{"COM3:"});
}
