// The SMSC page's list logic without a window: apply with renames and orphans, status texts,
// prefix dispatch and the Android route clean-up.
#include "connections/smsc_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "config/connections.h"
#include "connections/descriptor.h"
#include "tests/connections/fixture.h"

namespace {

// ConnectionItemText reads each RouteName from the current fixture's file, so the GatewayDir must
// be created before this call.
std::vector<std::string> Items(const std::vector<std::string>& descriptors) {
    std::vector<std::string> items;
    for (const std::string& d : descriptors) items.push_back(ConnectionItemText(d));
    return items;
}

// True when stat succeeds, for files and directories alike.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

// A bare modem name like COM1: takes its settings from the "Modem - COM1:" section. The display
// text becomes "RouteName (name)". A text without a tab has no name part.
TEST(SmscList, ItemTextHoldsDisplayTextThenDescriptor) {
    GatewayDir dir("[Modem - COM1:]\nRouteName=Main\n");
    std::string item = ConnectionItemText("COM1:\tPIN=1");
    EXPECT_EQ(item, "Main (COM1:)\tCOM1:\tPIN=1");
    EXPECT_EQ(ItemDescriptor(item), "COM1:\tPIN=1");
    EXPECT_EQ(ItemConnectionName(item), "COM1:");
    EXPECT_EQ(ItemConnectionName("no tab"), "");
}

// SaveRoute names the old section. Its stored keys (UserName) move to the new one, pending values
// override them (RouteName), an empty pending value drops a key (Password), and SaveRoute itself
// is never stored. The old section is then gone, which leaves 3 sections.
TEST(SmscList, RenameWithSaveRouteCarriesTheStoredSettingsOver) {
    GatewayDir dir(
        "[SMSGW]\nModem1=UCP - old:5000\nModem2=SMPP - s:2775\n"
        "[UCP - old:5000]\nUserName=u\nPassword=p\nRouteName=Old\n"
        "[SMPP - s:2775]\nRouteName=S\n");
    std::vector<std::string> items = Items({
        "UCP - new:5001\tSaveRoute=UCP - old:5000\tRouteName=New\tPassword=",
        "SMPP - s:2775",
    });
    std::string error;
    ASSERT_TRUE(ApplyConnectionItems(&items, &error)) << error;
    // Clears the settings cache so the reads below see what the apply wrote.
    ini::DropCache();
    EXPECT_EQ(ReadSetting("UCP - new:5001", "UserName"), "u");
    EXPECT_EQ(ReadSetting("UCP - new:5001", "RouteName"), "New");
    EXPECT_FALSE(ini::HasKey(dir.smsgw, "UCP - new:5001", "Password"));
    EXPECT_FALSE(ini::HasKey(dir.smsgw, "UCP - new:5001", "SaveRoute"));
    EXPECT_TRUE(ini::SectionNames(dir.smsgw).size() == 3);  // SMSGW, SMPP, the new UCP
    EXPECT_FALSE(ini::HasKey(dir.smsgw, "UCP - old:5000", "UserName"));
    EXPECT_EQ(ReadConnectionList(), (std::vector<std::string>{"UCP - new:5001", "SMPP - s:2775"}));
    // The pending settings are gone from the items, the display text stays.
    EXPECT_EQ(items[0], "New (UCP - new:5001)\tUCP - new:5001");
    EXPECT_EQ(items[1], "S (SMPP - s:2775)\tSMPP - s:2775");
}

// Without SaveRoute, nothing of the old section carries over: SystemID is lost, and the old
// section is removed as an orphan.
TEST(SmscList, RenameWithoutSaveRouteGetsOnlyThePendingSettings) {
    GatewayDir dir("[SMSGW]\nModem1=SMPP - old:1\n[SMPP - old:1]\nSystemID=me\nRouteName=R\n");
    std::vector<std::string> items = Items({"SMPP - new:2\tRouteName=R"});
    std::string error;
    ASSERT_TRUE(ApplyConnectionItems(&items, &error)) << error;
    ini::DropCache();
    EXPECT_EQ(ReadSetting("SMPP - new:2", "RouteName"), "R");
    EXPECT_EQ(ReadSetting("SMPP - new:2", "SystemID"), "");
    EXPECT_FALSE(ini::HasKey(dir.smsgw, "SMPP - old:1", "SystemID"));
}

// Sections with a connection prefix that match no listed name are removed: COM2, HTTP and
// VelmSMSModem here. SMPP and Keywords stay. The bracketed IPv6 name matches its section stored
// with \x5B and \x5D.
TEST(SmscList, ApplyRemovesOrphansAndKeepsOtherSections) {
    GatewayDir dir(
        "[SMSGW]\nModem1=COM1:\nModem3=IPModem - [fe80::1]:23\n"
        "[Modem - COM1:]\nPIN=1\n[Modem - COM2:]\nPIN=2\n"
        "[IPModem - \\x5Bfe80::1\\x5D:23]\nRouteName=v6\n"
        "[HTTP - gone:80]\nURL=x\n[VelmSMSModem - 10.0.0.9:8800]\nA=1\n"
        "[SMPP]\nSystemID=keep\n[Keywords]\nk=1\n");
    std::vector<std::string> items = Items({"COM1:", "IPModem - [fe80::1]:23"});
    std::string error;
    ASSERT_TRUE(ApplyConnectionItems(&items, &error)) << error;
    ini::DropCache();
    EXPECT_EQ(ini::SectionNames(dir.smsgw),
              (std::vector<std::string>{"SMSGW", "Modem - COM1:", "IPModem - \\x5Bfe80::1\\x5D:23",
                                        "SMPP", "Keywords"}));
    // The gap at Modem2 is closed.
    EXPECT_EQ(ReadSetting("SMSGW", "Modem2"), "IPModem - [fe80::1]:23");
    EXPECT_FALSE(ini::HasKey(dir.smsgw, "SMSGW", "Modem3"));
}

// Fields apply left to right: "PIN=" removes the key, and the later PhoneNumber wins (3). Fields
// with no '=', an empty key or a bracketed key are skipped. CR and LF are stripped from values, so
// "a\r\n[X]" becomes "a[X]" and cannot start a new section.
TEST(SmscList, PendingFieldsAreWrittenInOrderAndUnsafeOnesLeftOut) {
    GatewayDir dir("[SMSGW]\nModem1=COM1:\n[Modem - COM1:]\nPIN=1\nPhoneNumber=1\n");
    std::vector<std::string> items = Items(
        {"COM1:\tPIN=\tPhoneNumber=2\tPhoneNumber=3\tjunk\t=x\t[Evil]=1\tRouteName=a\r\n[X]"});
    std::string error;
    ASSERT_TRUE(ApplyConnectionItems(&items, &error)) << error;
    ini::DropCache();
    EXPECT_FALSE(ini::HasKey(dir.smsgw, "Modem - COM1:", "PIN"));
    EXPECT_EQ(ReadSetting("Modem - COM1:", "PhoneNumber"), "3");
    EXPECT_EQ(ReadSetting("Modem - COM1:", "RouteName"), "a[X]");
    EXPECT_EQ(ini::SectionNames(dir.smsgw).size(), 2u);  // no section was injected
}

// A path inside a directory that does not exist makes the rewrite fail. The apply then returns
// false, leaves the items as they were so the edit can be retried, and names the path in the
// error.
TEST(SmscList, FailedApplyKeepsFileAndPendingSettings) {
    GatewayDir dir("[SMSGW]\nModem1=COM1:\n");
    // The configuration file sits in a directory that does not exist: the rewrite fails.
    SetConfigurationPaths(dir.path + "missing/SMSGW.INI", dir.mmsc);
    std::vector<std::string> items = Items({"COM1:\tPIN=1"});
    std::vector<std::string> before = items;
    std::string error;
    EXPECT_FALSE(ApplyConnectionItems(&items, &error));
    EXPECT_EQ(items, before);
    EXPECT_NE(error.find("missing/SMSGW.INI"), std::string::npos) << error;
}

// The check ignores letter case, drops the "Modem - " prefix to match a bare name, and turns
// \x5B/\x5D back into brackets. Names like SMSGW, SMPP and Outbound are never orphans.
TEST(SmscList, OrphanTestDropsModemPrefixAndRestoresBrackets) {
    std::vector<std::string> names = {"COM1:", "Modem[1]", "SMPP - h:1"};
    struct Case {
        const char* section;
        bool orphan;
    } cases[] = {
        {"Modem - COM1:", false}, {"modem - com1:", false}, {"Modem - Modem\\x5B1\\x5D", false},
        {"SMPP - H:1", false},    {"SMPP - h:2", true},     {"Modem - COM9:", true},
        {"UCP - x:1", true},      {"SMSGW", false},         {"SMPP", false},
        {"Outbound", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOrphanedSection(c.section, names), c.orphan) << c.section;
}

// A status file is named after the connection with ':' turned into '-', and its trailing CR LF is
// trimmed. A RouteName equal to the name apart from letter case is shown alone ("com1:"). The HTTP
// connection has no file, so it adds no line.
TEST(SmscList, StatusTextsFollowQueueServiceAndStatusFiles) {
    GatewayDir dir(
        "[SMSGW]\n[SMPP - host:2775]\nRouteName=Main\n[Modem - COM1:]\nRouteName=com1:\n");
    dir.Write("SMPP - host-2775.ERR", "Timeout\r\n");
    dir.Write("COM1-.ERR", "No SIM");
    std::vector<std::string> names = {"SMPP - host:2775", "COM1:", "HTTP - ok:80"};

    SmscStatusTexts t = BuildSmscStatus(3, true, names);
    EXPECT_EQ(t.queue, "Outbound Message Queue:  3 messages");
    EXPECT_EQ(t.status, "SMSC Status:  ERROR");
    EXPECT_EQ(t.detail, "Main (SMPP - host:2775) : Timeout\r\ncom1: : No SIM\r\n");

    // One message takes the singular. With the service inactive, no status files are read.
    t = BuildSmscStatus(1, false, names);
    EXPECT_EQ(t.queue, "Outbound Message Queue:  1 message");
    EXPECT_EQ(t.status, "SMSC Status:  Service is NOT active");
    EXPECT_EQ(t.detail, "");

    t = BuildSmscStatus(0, true, {"HTTP - ok:80"});
    EXPECT_EQ(t.queue, "Outbound Message Queue:  Empty");
    EXPECT_EQ(t.status, "SMSC Status:  All Connections OK");
    // A negative queue size leaves the queue line blank.
    EXPECT_EQ(BuildSmscStatus(-1, true, {}).queue, "");
}

// Prefixes match regardless of letter case. IPModem and COM ports both count as modems.
TEST(SmscList, KindsByPrefix) {
    EXPECT_EQ(ConnectionKindOf("smpp - h:1"), ConnectionKind::kSmpp);
    EXPECT_EQ(ConnectionKindOf("HTTP - h:1"), ConnectionKind::kHttp);
    EXPECT_EQ(ConnectionKindOf("UCP - h:1"), ConnectionKind::kUcp);
    EXPECT_EQ(ConnectionKindOf("CIMD - h:1"), ConnectionKind::kCimd);
    EXPECT_EQ(ConnectionKindOf("VelmSMSModem - 1.2.3.4"), ConnectionKind::kAndroid);
    EXPECT_EQ(ConnectionKindOf("IPModem - h:23"), ConnectionKind::kModem);
    EXPECT_EQ(ConnectionKindOf("COM1:"), ConnectionKind::kModem);
}

// The route name is the host part between the prefix and ':'. It is empty for "..", a '/', an
// empty host or a name that is not an Android phone.
TEST(SmscList, AndroidRouteNamesNeverLeaveTheRouteDirectory) {
    EXPECT_EQ(AndroidRouteName("VelmSMSModem - 192.168.1.20:8800"), "192.168.1.20");
    EXPECT_EQ(AndroidRouteName("velmsmsmodem - phone"), "phone");
    EXPECT_EQ(AndroidRouteName("VelmSMSModem - ..:80"), "");
    EXPECT_EQ(AndroidRouteName("VelmSMSModem - a/b:80"), "");
    EXPECT_EQ(AndroidRouteName("VelmSMSModem - :80"), "");
    EXPECT_EQ(AndroidRouteName("COM1:"), "");
}

// Only the first phone's VASP.INI names a VelmSMSModem server; "mm1" in lower case still matches.
// The second phone's route, pointing elsewhere, is left alone and the call returns false.
TEST(SmscList, AndroidRouteIsRemovedOnlyWhenItBelongsToThePhone) {
    GatewayDir dir;
    dir.Write("MMSC.INI", "[Outbound MMS Routing]\n10.1.1.1=x\n10.1.1.2=y\n");
    ini::DropCache();
    mkdir((dir.path + "VASPOUT").c_str(), 0755);
    mkdir((dir.path + "VASPOUT/10.1.1.1").c_str(), 0755);
    mkdir((dir.path + "VASPOUT/10.1.1.2").c_str(), 0755);
    dir.Write("VASPOUT/10.1.1.1/VASP.INI", "[VASP]\nProtocol=mm1\nServer=VelmSMSModem_phone1\n");
    dir.Write("VASPOUT/10.1.1.2/VASP.INI", "[VASP]\nProtocol=MM1\nServer=mmsc.example\n");
    std::vector<std::string> users, trees;
    auto user = [&](const std::string& r) { users.push_back(r); };
    auto tree = [&](const std::string& d) {
        trees.push_back(d);
        // The tree callback really deletes, so the Exists check below tests what the removal asked
        // for.
        std::system(("rm -rf '" + d + "'").c_str());
    };
    EXPECT_TRUE(RemoveAndroidMmsRoute("VelmSMSModem - 10.1.1.1:8800", user, tree));
    EXPECT_FALSE(RemoveAndroidMmsRoute("VelmSMSModem - 10.1.1.2:8800", user, tree));
    EXPECT_EQ(users, std::vector<std::string>{"10.1.1.1"});
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_FALSE(Exists(dir.path + "VASPOUT/10.1.1.1"));
    EXPECT_TRUE(Exists(dir.path + "VASPOUT/10.1.1.2/VASP.INI"));
    ini::DropCache();
    EXPECT_EQ(ReadMmscSetting("Outbound MMS Routing", "10.1.1.1"), "");
    EXPECT_EQ(ReadMmscSetting("Outbound MMS Routing", "10.1.1.2"), "y");
}

// A dialog's returned settings, less those equal to what the file held when it opened.
TEST(SmscList, DialogSettingsTheUserLeftAloneAreDropped) {
    // The baseline is the section as loaded plus the pending values in the incoming descriptor.
    // Settings equal to it are dropped, with values compared case-sensitively. A key missing at
    // load that comes back empty is dropped (Route3). A renamed section, or a new connection with
    // empty incoming, has nothing dropped. The section name is compared ignoring case, and fields
    // without '=' are kept.
    GatewayDir dir("[IPModem - h:23]\nRouteName=R\nPIN=1\n");
    struct Case {
        const char* what;
        const char* incoming;
        const char* returned;
        const char* kept;
    } cases[] = {
        {"as loaded: dropped", "IPModem - h:23", "IPModem - h:23\tPIN=1\tPhoneNumber=5",
         "IPModem - h:23\tPhoneNumber=5"},
        {"letter case is a change", "IPModem - h:23", "IPModem - h:23\tRouteName=r",
         "IPModem - h:23\tRouteName=r"},
        {"missing when loaded, empty now", "IPModem - h:23",
         "IPModem - h:23\tRoute3=\tPIN=", "IPModem - h:23\tPIN="},
        {"pending when opened: not from the file", "IPModem - h:23\tPIN=9", "IPModem - h:23\tPIN=1",
         "IPModem - h:23\tPIN=1"},
        {"renamed: another section", "IPModem - h:23", "IPModem - h:24\tPIN=1",
         "IPModem - h:24\tPIN=1"},
        {"same section in other letters", "IPModem - h:23", "IPMODEM - H:23\tPIN=1\tjunk",
         "IPMODEM - H:23\tjunk"},
        {"a new connection", "", "IPModem - h:23\tPIN=1", "IPModem - h:23\tPIN=1"},
    };
    for (const Case& c : cases) {
        LoadedSettings shown = LoadDialogBaseline(c.incoming);
        EXPECT_EQ(DropUnchangedSettings(c.returned, c.incoming, shown), c.kept) << c.what;
    }
}

// Console A removed a connection (and its section) that this page edited meanwhile: it stays
// removed, and the page's pending settings do not bring its section back.
TEST(SmscList, AConnectionRemovedElsewhereStaysRemoved) {
    // The edits are taken before the file changes: another writer keeps only COM2 and deletes
    // COM1's section.
    GatewayDir dir("[SMSGW]\nModem1=COM1:\nModem2=COM2:\n[Modem - COM1:]\nPIN=1\n");
    ConnectionListEdits edits = LoadConnectionListEdits();
    std::vector<std::string> items = Items({"COM1:\tPIN=5", "COM2:\tPIN=7"});
    ASSERT_TRUE(WriteConnectionList({"COM2:"}));
    ASSERT_TRUE(RemoveSettingsSection("Modem - COM1:"));
    std::string error;
    // Passing the edits merges the page's list with the file as it now stands. COM1 is not listed
    // again, and its pending PIN=5 is not written, so its section stays gone.
    ASSERT_TRUE(ApplyConnectionItems(&items, &error, &edits)) << error;
    ini::DropCache();
    EXPECT_EQ(ReadConnectionList(), std::vector<std::string>{"COM2:"});
    EXPECT_EQ(ini::SectionNames(dir.smsgw), (std::vector<std::string>{"SMSGW", "Modem - COM2:"}));
    EXPECT_EQ(ReadSetting("Modem - COM2:", "PIN"), "7");
    EXPECT_EQ(items, std::vector<std::string>{"COM2:\tCOM2:"});
    // The edits are reset to what was just written, so the next apply starts from it.
    EXPECT_EQ(edits.loaded, std::vector<std::string>{"COM2:"});
    EXPECT_EQ(edits.origins, std::vector<int>{0});
}

// A configuration file that is gone tells nothing of other consoles: the page's list is
// written as it stands, not read as "every connection removed".
TEST(SmscList, AMissingFileGetsThePagesList) {
    // Deleting the file after loading makes the apply write both listed connections and COM2's
    // pending PIN.
    GatewayDir dir("[SMSGW]\nModem1=COM1:\nModem2=COM2:\n");
    ConnectionListEdits edits = LoadConnectionListEdits();
    std::vector<std::string> items = Items({"COM1:", "COM2:\tPIN=7"});
    std::remove(dir.smsgw.c_str());
    std::string error;
    ASSERT_TRUE(ApplyConnectionItems(&items, &error, &edits)) << error;
    ini::DropCache();
    EXPECT_EQ(ReadConnectionList(), (std::vector<std::string>{"COM1:", "COM2:"}));
    EXPECT_EQ(ReadSetting("Modem - COM2:", "PIN"), "7");
}
