// Settings conventions, directories, status files, connection names and the connection list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "config/connections.h"
#include "config/directories.h"
#include "config/loaded_settings.h"
#include "config/scramble.h"
#include "config/settings.h"
#include "libs/smsuser/smsuser.h"
#include "tests/config/temp_dir.h"

namespace {

// Each test gets its own data directory and configuration files.
class ConfigTest : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        setenv("VELMSMS_DATA_DIR", dir.path.c_str(), 1);
        unsetenv("VELMSMS_PRIVATE_DIR");
        SetConfigurationPaths(dir / "SMSGW.INI", dir / "MMSC.INI");
    }
    bool IsDir(const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
};

TEST(Values, YesNoRule) {
    for (const char* t : {"yes", "Y", "1", "true", "TRUE", "Yellow", "10"})
        EXPECT_TRUE(IsYes(t)) << t;
    for (const char* t : {"No", "0", "", "T", "on", " yes", "true "}) EXPECT_FALSE(IsYes(t)) << t;
}

TEST(Values, NumbersTakeLeadingDigits) {
    struct {
        const char* text;
        uint32_t n;
    } cases[] = {{"2775", 2775}, {"12abc", 12}, {"abc", 0},
                 {"", 0},        {" 5", 0},     {"99999999999", 0xFFFFFFFF}};
    for (auto& c : cases) EXPECT_EQ(ReadNumber(c.text), c.n) << c.text;
}

// A typed port is the number's value: leading zeros never make it too long or overflow.
TEST(Values, PortsTakeTheNumbersValue) {
    const std::string zeros(40, '0');
    struct {
        std::string text;
        bool typedOk;      // ParsePortNumber: a port typed in a field
        unsigned typed;    // its value when accepted
        unsigned leading;  // LeadingPort: a port read from a file or a name
    } cases[] = {
        {"2775", true, 2775, 2775},
        {"002775", true, 2775, 2775},
        {zeros + "2775", true, 2775, 2775},
        {"65535", true, 65535, 65535},
        {"0065535", true, 65535, 65535},
        {"1", true, 1, 1},
        {"0", false, 0, 0},
        {zeros, false, 0, 0},
        {"65536", false, 0, 0},
        {zeros + "65536", false, 0, 0},
        {"99999999999999999999", false, 0, 0},
        {"", false, 0, 0},
        {" 2775", false, 0, 0},
        {"2775 ", false, 0, 2775},
        {"27x5", false, 0, 27},
        {"-1", false, 0, 0},
        {"+1", false, 0, 0},
        {"0x10", false, 0, 0},
    };
    for (const auto& c : cases) {
        unsigned port = 12345;
        EXPECT_EQ(ParsePortNumber(c.text, &port), c.typedOk) << c.text;
        EXPECT_EQ(port, c.typedOk ? c.typed : 12345u) << c.text;
        EXPECT_EQ(LeadingPort(c.text), c.leading) << c.text;
    }
}

TEST(Values, TimestampIsFourteenDigits) {
    EXPECT_TRUE(std::regex_match(Timestamp14(), std::regex("20[0-9]{12}")));
}

TEST_F(ConfigTest, EmptyValuesRemoveTheKey) {
    ASSERT_TRUE(WriteSetting("SMSGW", "WebPort", "8800"));
    EXPECT_EQ(ReadSetting("SMSGW", "webport"), "8800");
    ASSERT_TRUE(WriteSetting("SMSGW", "WebPort", ""));
    EXPECT_EQ(ReadFile(dir / "SMSGW.INI"), "[SMSGW]\n");
    ASSERT_TRUE(WriteSettingKeepEmpty("SMSGW", "Kept", ""));
    EXPECT_EQ(ReadSetting("SMSGW", "Kept", "dflt"), "");
    ASSERT_TRUE(WriteMmscSetting("MMSC", "HTTPPort", "8080"));
    EXPECT_EQ(ReadMmscSetting("mmsc", "httpport"), "8080");
}

TEST_F(ConfigTest, NumberedListEndsAtFirstEmptyKey) {
    WriteFile(dir / "SMSGW.INI", "[L]\nItem1=a\nItem2=b\nItem3=\nItem4=d\n");
    EXPECT_EQ(ReadNumberedList("L", "Item"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ConfigTest, DirectoryKeysAndDefaults) {
    EXPECT_EQ(GetQueueDirectory(), dir / "Q/");
    EXPECT_TRUE(IsDir(dir / "Q"));
    EXPECT_EQ(GetSmsInboxDirectory(), dir / "SMS-IN/");
    EXPECT_FALSE(IsDir(dir / "SMS-IN"));  // the SMS inbox is not created
    EXPECT_EQ(GetMmsInboxDirectory(), dir / "MMS-IN/");
    EXPECT_TRUE(IsDir(dir / "MMS-IN"));
    EXPECT_EQ(GetPhpDirectory(), dir / "PHP/");
    EXPECT_EQ(GetMmscQueueDirectory(), dir / "VASPQ/");
    EXPECT_EQ(GetVaspConfigDirectory(), dir.path);

    WriteSetting("SMSGW", "QDir", dir / "Queue");
    EXPECT_EQ(GetQueueDirectory(), dir / "Queue/");
    WriteSetting("SMSGW", "SmsInDir", "D:\\In\\");
    EXPECT_EQ(GetSmsInboxDirectory(), "D:\\In/");

    EXPECT_EQ(GetUsersDirectory("alice"), dir / "USERS/alice/");
    EXPECT_TRUE(IsDir(dir / "USERS/alice"));
    EXPECT_EQ(GetUsersDirectory("../../etc"), dir / "USERS/..-..-etc/");
}

TEST_F(ConfigTest, QueueSubdirectoryNames) {
    EXPECT_EQ(GetQueueDirectory("SMPP - host:2775"), dir / "Q/SMPP - host-2775/");
    EXPECT_TRUE(IsDir(dir / "Q/SMPP - host-2775"));
    EXPECT_EQ(GetQueueDirectory("a/b\\c"), dir / "Q/a-b-c/");
    EXPECT_EQ(GetQueueDirectory(".."), dir / "Q/--/");
    // A queue directory whose subdirectory cannot be made: the queue directory itself.
    WriteFile(dir / "Q/blocked", "file in the way");
    EXPECT_EQ(GetQueueDirectory("blocked"), dir / "Q/");
}

// Account directories hold passwords and usage figures: made 0770 whatever the umask, while
// the queue directories stay open to the group and others as before.
TEST_F(ConfigTest, AccountDirectoriesAreClosedToOtherUsers) {
    mode_t old = umask(0);
    std::string users = GetUsersDirectory();
    std::string bob = GetUsersDirectory("bob");
    std::string queue = GetQueueDirectory("SMPP - h:1");
    umask(old);
    auto modeOf = [](const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    EXPECT_EQ(modeOf(users), 0770u);
    EXPECT_EQ(modeOf(bob), 0770u);
    EXPECT_EQ(modeOf(queue), 0775u);
}

TEST_F(ConfigTest, ConnectionStatusFiles) {
    EXPECT_EQ(ReadConnectionStatus("SMPP - 10.0.0.1:2775"), "");
    WriteFile(dir / "SMPP - 10.0.0.1-2775.ERR", "Bind failed\r\n");
    EXPECT_EQ(ReadConnectionStatus("SMPP - 10.0.0.1:2775"), "Bind failed");
    WriteFile(dir / "MMSCROUTE--a-b.ERR", std::string(400, 'x'));
    EXPECT_EQ(ReadMmscRouteStatus("a/b").size(), 250u);
    setenv("VELMSMS_PRIVATE_DIR", (dir / "private").c_str(), 1);
    EXPECT_EQ(ReadConnectionStatus("SMPP - 10.0.0.1:2775"), "");
}

TEST(ConnectionNames, Sections) {
    struct {
        const char* name;
        const char* section;
    } cases[] = {
        {"COM1:", "Modem - COM1:"},
        {"Modem - COM1:", "Modem - COM1:"},  // already carries the prefix: same section
        {"Modem[1]", "Modem - Modem\\x5B1\\x5D"},
        {"IPModem - [fe80::1]:23", "IPModem - \\x5Bfe80::1\\x5D:23"},
        {"SMPP - smsc.example:2775", "SMPP - smsc.example:2775"},
        {"smpp - lower:1", "smpp - lower:1"},
        {"VelmSMSModem - 192.168.1.20:8800", "VelmSMSModem - 192.168.1.20:8800"},
    };
    for (auto& c : cases) EXPECT_EQ(ConnectionSection(c.name), c.section) << c.name;
    EXPECT_EQ(SectionConnectionName("Modem - Modem\\x5B1\\x5D"), "Modem - Modem[1]");
    EXPECT_EQ(SectionConnectionName("a\\x5b\\x5D\\y"), "a\\x5b]\\y");  // only exact escapes
}

TEST(ConnectionNames, SplitHostPort) {
    struct {
        const char* text;
        const char* host;
        unsigned port;
    } cases[] = {{"[::1]:2775", "[::1]", 2775},
                 {"[::1]", "[::1]", 0},
                 {"host", "host", 0},
                 {"host:23", "host", 23},
                 {"h:x", "h", 0},
                 {"[::1]x", "[::1]", 0},
                 {"fe80::1", "fe80", 0},
                 {"[::1]#2:2775", "[::1]#2", 2775},
                 {"host#3:80", "host#3", 80},
                 {"h:99999", "h", 0},
                 {"[bad", "[bad", 0}};
    for (auto& c : cases) {
        HostPort hp = SplitHostPort(c.text);
        EXPECT_EQ(hp.host, c.host) << c.text;
        EXPECT_EQ(hp.port, c.port) << c.text;
    }
}

TEST_F(ConfigTest, ConnectionListGapsAndRewrite) {
    WriteFile(
        dir / "SMSGW.INI",
        "[SMSGW]\nModem1=COM1:\nModem3=SMPP - a:1\nModem250=late\n[SMPP - a:1]\nRouteName=Main\n");
    EXPECT_EQ(ReadConnectionList(), (std::vector<std::string>{"COM1:", "SMPP - a:1"}));
    EXPECT_TRUE(FindConnection("com1:"));
    EXPECT_FALSE(FindConnection("main"));  // the walk of FindConnection stops at the gap
    ASSERT_TRUE(WriteConnectionList(ReadConnectionList()));
    EXPECT_EQ(
        ReadFile(dir / "SMSGW.INI"),
        "[SMSGW]\nModem1=COM1:\nModem250=late\nModem2=SMPP - a:1\n[SMPP - a:1]\nRouteName=Main\n");
    EXPECT_TRUE(FindConnection("MAIN"));
    EXPECT_FALSE(FindConnection("late"));
    EXPECT_EQ(ConnectionRouteName("SMPP - a:1"), "Main");
    EXPECT_EQ(ConnectionRouteName("COM1:"), "COM1:");

    ASSERT_TRUE(WriteConnectionList({"X"}));
    EXPECT_EQ(ReadSetting("SMSGW", "Modem1"), "X");
    EXPECT_EQ(ReadSetting("SMSGW", "Modem2"), "");
    EXPECT_EQ(ReadSetting("SMSGW", "Modem250"), "late");
}

TEST_F(ConfigTest, ConnectionListReadsUpTo201WhateverTheGaps) {
    WriteFile(dir / "SMSGW.INI", "[SMSGW]\nModem200=b\nModem201=c\nModem202=d\nModem5=a\n");
    EXPECT_EQ(ReadConnectionList(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(ConnectionNames, DisplayText) {
    EXPECT_EQ(FormatConnectionDisplayText("", "COM1:"), "COM1:");
    EXPECT_EQ(FormatConnectionDisplayText("Main", "SMPP - a:1"), "Main (SMPP - a:1)");
    EXPECT_EQ(FormatConnectionDisplayText(std::string(200, 'r'), "n").size(), 149u);
}

// One console's edits of the connection list carried onto the list as another console left it.
TEST(ConnectionNames, MergeKeepsWhatAnotherConsoleDid) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        Names loaded;                              // the list when this console loaded it
        Names current;                             // the list in the file now
        std::vector<ConnectionListEntry> entries;  // this console's list
        Names merged;
        std::vector<int> from;  // entry of each merged name, -1 for the file's own
    } cases[] = {
        {"nobody else changed the list",
         {"a", "b"},
         {"a", "b"},
         {{"a", 0}, {"b2", 1}, {"c", -1}},
         {"a", "b2", "c"},
         {0, 1, 2}},
        {"both added one", {"a"}, {"a", "x"}, {{"a", 0}, {"y", -1}}, {"a", "x", "y"}, {0, -1, 1}},
        {"this removed one, the other added one",
         {"a", "b"},
         {"a", "b", "x"},
         {{"b", 1}},
         {"b", "x"},
         {0, -1}},
        {"the other removed one this left alone",
         {"a", "b", "c"},
         {"a", "c"},
         {{"a", 0}, {"b", 1}, {"c", 2}},
         {"a", "c"},
         {0, 2}},
        {"the other removed one this renamed",
         {"a", "b"},
         {"a"},
         {{"a", 0}, {"b2", 1}},
         {"a"},
         {0}},
        {"a rename stays in place",
         {"a", "b", "c"},
         {"x", "a", "b", "c"},
         {{"a", 0}, {"B2", 1}, {"c", 2}},
         {"x", "a", "B2", "c"},
         {-1, 0, 1, 2}},
        {"a letter-case rename",
         {"smpp - h:1"},
         {"SMPP - H:1"},
         {{"SMPP - h:1", 0}},
         {"SMPP - h:1"},
         {0}},
        {"both added the same name", {"a"}, {"a", "Y"}, {{"a", 0}, {"y", -1}}, {"a", "y"}, {0, 1}},
        {"a rename onto the other's addition", {"a"}, {"a", "y"}, {{"Y", 0}}, {"Y"}, {0}},
        {"the other reordered",
         {"a", "b"},
         {"b", "a"},
         {{"a", 0}, {"b", 1}, {"c", -1}},
         {"b", "a", "c"},
         {1, 0, 2}},
        {"duplicates pair up in order",
         {"a", "a", "b"},
         {"a", "b", "a"},
         {{"a", 0}, {"b", 2}},
         {"a", "b"},
         {0, 1}},
        {"the other emptied the list", {"a", "b"}, {}, {{"a", 0}, {"n", -1}}, {"n"}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MergedConnection> merged = MergeConnectionList(c.loaded, c.current, c.entries);
        Names names;
        std::vector<int> from;
        for (const MergedConnection& m : merged) {
            names.push_back(m.name);
            from.push_back(m.entry);
        }
        EXPECT_EQ(names, c.merged);
        EXPECT_EQ(from, c.from);
    }
}

TEST(Scramble, RoundTripsAndKnownForms) {
    std::string all;
    for (int c = 1; c < 256; ++c) all += char(c);
    for (const char* key : {"zaradaz", "k", "gateway.example.com"}) {
        for (const std::string& plain :
             {std::string("secret"), std::string("x"), all, std::string(499, 'p')}) {
            std::string s = ScramblePassword(key, plain);
            EXPECT_EQ(s.size(), plain.size() * 2);
            for (size_t i = 0; i < s.size(); ++i)
                EXPECT_TRUE(i % 2 ? (s[i] >= 'K' && s[i] <= 'Z') : (s[i] >= 'A' && s[i] <= 'P'));
            EXPECT_EQ(UnscramblePassword(key, s), plain);
        }
    }
    EXPECT_EQ(ScramblePassword("k", std::string(600, 'a')).size(), 998u);
    EXPECT_EQ(ScramblePassword("", "a"), "");
    EXPECT_EQ(ScramblePassword("k", ""), "");
    EXPECT_EQ(UnscramblePassword("", "AK"), "");
    // Worked by hand: key "ab", plain "A": b = 0x41^0x61 = 0x20; minus swap('a'=0x61)=0x16 -> 0x0A.
    EXPECT_EQ(ScramblePassword("ab", "A"), "AU");
    // Lower-case letters contribute nothing: "au" decodes as if both halves were zero.
    EXPECT_EQ(UnscramblePassword("ab", "au"), UnscramblePassword("ab", "AK"));
}

// A page's apply writes only what the user changed since the page loaded it: another
// writer's value for a key the page left alone survives, and what the page wrote becomes its
// new starting point.
TEST_F(ConfigTest, LoadedSettingsWriteOnlyWhatChanged) {
    const std::string mmsc = dir / "MMSC.INI";
    const std::string smsgw = dir / "SMSGW.INI";
    WriteFile(mmsc, "[MMSC]\nSMTPPort=25\nName=mmsc\n");
    LoadedSettings page;
    EXPECT_EQ(LoadSetting(&page, mmsc, "MMSC", "HTTPPort", "8080"), "8080");  // the default
    EXPECT_EQ(LoadSetting(&page, mmsc, "mmsc", "smtpport"), "25");
    EXPECT_EQ(LoadSetting(&page, mmsc, "MMSC", "Name"), "mmsc");

    // Another console writes the HTTP port and the name meanwhile.
    ASSERT_TRUE(WriteMmscSetting("MMSC", "HTTPPort", std::string_view("8081")));
    ASSERT_TRUE(WriteMmscSetting("MMSC", "Name", std::string_view("theirs")));
    struct {
        const char* key;
        const char* value;
        bool staged;
    } applies[] = {
        {"HTTPPort", "8080", false},  // as loaded: not the user's change
        {"SMTPPort", "2525", true},
        {"Name", "MMSC", true},  // letter case is a change
        {"Other", "", true},     // never loaded: written (here a removal)
    };
    for (const auto& a : applies)
        EXPECT_EQ(StageSetting(&page, mmsc, "MMSC", a.key, a.value), a.staged) << a.key;
    ASSERT_TRUE(CommitSettings(&page));
    EXPECT_EQ(ReadFile(mmsc), "[MMSC]\nSMTPPort=2525\nName=MMSC\nHTTPPort=8081\n");
    EXPECT_TRUE(page.staged.empty());

    // What was written is the new starting point: applying it again writes nothing, even after
    // another console changed the key once more.
    ASSERT_TRUE(WriteMmscSetting("MMSC", "SMTPPort", std::string_view("26")));
    EXPECT_FALSE(StageSetting(&page, mmsc, "MMSC", "SMTPPort", "2525"));
    EXPECT_TRUE(CommitSettings(&page));
    EXPECT_EQ(ReadMmscSetting("MMSC", "SMTPPort"), "26");

    // An empty value removes the key; one commit writes each file once.
    WriteFile(smsgw, "[S]\nA=1\n");
    LoadSettingsSection(&page, smsgw, "S");  // a key missing from the section loads as empty
    EXPECT_FALSE(StageSetting(&page, smsgw, "S", "Missing", ""));
    EXPECT_TRUE(StageSetting(&page, smsgw, "S", "A", ""));
    EXPECT_TRUE(StageSetting(&page, smsgw, "S", "B", "2"));
    EXPECT_TRUE(StageSetting(&page, mmsc, "MMSC", "SMTPPort", "27"));
    ASSERT_TRUE(CommitSettings(&page));
    EXPECT_EQ(ReadFile(smsgw), "[S]\nB=2\n");
    EXPECT_EQ(ReadMmscSetting("MMSC", "SMTPPort"), "27");
}

// A file that cannot be written keeps its old content, and the value stays a change for the
// next apply.
TEST_F(ConfigTest, LoadedSettingsFailedCommitKeepsTheChange) {
    const std::string missing = dir / "gone/MMSC.INI";
    LoadedSettings page;
    EXPECT_EQ(LoadSetting(&page, missing, "MMSC", "HTTPPort", "8080"), "8080");
    EXPECT_TRUE(StageSetting(&page, missing, "MMSC", "HTTPPort", "9090"));
    errno = 0;
    EXPECT_FALSE(CommitSettings(&page));
    EXPECT_NE(errno, 0);
    EXPECT_TRUE(page.staged.empty());
    EXPECT_TRUE(ChangedSinceLoad(page, missing, "MMSC", "HTTPPort", "9090"));
}

TEST_F(ConfigTest, SupportLibraryReads) {
    WriteFile(dir / "SMSGW.INI", "[SMPP]\nSystemId=gateway\n[Other]\na=1\nb=2\n");
    char buf[32];
    EXPECT_EQ(SMSIniGetProfileString("smpp", "systemid", "d", buf, sizeof buf), 7u);
    EXPECT_STREQ(buf, "gateway");
    EXPECT_EQ(SMSIniGetProfileString("SMPP", "SystemId", "", buf, 4), 3u);
    EXPECT_STREQ(buf, "gat");
    EXPECT_EQ(SMSIniGetProfileString("SMPP", "none", nullptr, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
    char list[64];
    unsigned long n = SMSIniGetProfileString(nullptr, nullptr, "", list, sizeof list);
    EXPECT_EQ(std::string(list, n), std::string("SMPP\0Other\0", 11));
    n = SMSIniGetProfileString("Other", nullptr, "", list, sizeof list);
    EXPECT_EQ(std::string(list, n), std::string("a\0b\0", 4));
    // Written a moment ago through another path: after the reset the library reads it.
    ASSERT_TRUE(WriteSetting("SMPP", "SystemId", "temp"));
    SMSIniGetProfileString(nullptr, nullptr, nullptr, nullptr, 0);
    SMSIniGetProfileString("SMPP", "SystemId", "", buf, sizeof buf);
    EXPECT_STREQ(buf, "temp");
    WriteFile(dir / "MMSC.INI", "[MMSC]\nVASPQDir=/v\n");
    MMSCIniGetProfileString("MMSC", "VASPQDir", "", buf, sizeof buf);
    EXPECT_STREQ(buf, "/v");
}

TEST(SupportLibrary, DirectoriesEndInSlashAndAreCreated) {
    TempDir dir;
    setenv("VELMSMS_DATA_DIR", (dir / "data/deeper").c_str(), 1);
    setenv("VELMSMS_PRIVATE_DIR", (dir / "priv").c_str(), 1);
    setenv("VELMSMS_LOG_DIR", (dir / "logs/").c_str(), 1);
    char buf[260];
    EXPECT_STREQ(GetProgramDataDirectory(buf), (dir / "data/deeper/").c_str());
    EXPECT_STREQ(GetPrivateDataDirectory(buf), (dir / "priv/").c_str());
    EXPECT_STREQ(GetLogDirectory(buf), (dir / "logs/").c_str());
    struct stat st;
    EXPECT_EQ(stat((dir / "data/deeper").c_str(), &st), 0);
    EXPECT_EQ(stat((dir / "priv").c_str(), &st), 0);
    GetRealProgramDirectory(buf);
    EXPECT_EQ(std::string(buf), std::string(VELM_BIN_DIR) + "/");
    // A path that does not fit the caller's buffer is not cut into another directory's name.
    setenv("VELMSMS_DATA_DIR", (dir / std::string(300, 'd')).c_str(), 1);
    EXPECT_STREQ(GetProgramDataDirectory(buf), "");
    unsetenv("VELMSMS_PRIVATE_DIR");
    unsetenv("VELMSMS_LOG_DIR");
}

}  // namespace
