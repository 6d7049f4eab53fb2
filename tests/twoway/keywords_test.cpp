// The keyword table in SMSGW.INI and the conversion of the older ReceiveSMSCommand table.
#include "twoway/keywords.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "libs/smsuser/eventlog.h"
#include "tests/config/temp_dir.h"

namespace {

// Each test gets its own temporary directory, and both the VELMSMS_DATA_DIR variable and the
// configuration paths are pointed into it, so no test sees another's SMSGW.INI.
class Keywords : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        setenv("VELMSMS_DATA_DIR", dir.path.c_str(), 1);
        SetConfigurationPaths(dir / "SMSGW.INI", dir / "MMSC.INI");
    }
    std::string Ini() { return ReadFile(dir / "SMSGW.INI"); }
    // The events written so far, one message a line.
    std::string Events() {
        // Reads at most 16 records from the first one; the tests write fewer.
        std::vector<VelmEventRecord> records(16);
        int n = EventLogRead(0, records.data(), int(records.size()));
        std::string out;
        // Each event becomes "source warning: message" or "source other: message", so a comparison
        // only tells warnings apart from every other type.
        for (int i = 0; i < n; ++i)
            out += std::string(records[size_t(i)].source) + " " +
                   (records[size_t(i)].type == VELM_EVENT_WARNING ? "warning" : "other") + ": " +
                   records[size_t(i)].message + "\n";
        return out;
    }
};

// Old entries are TAB-separated: keyword, action, send-response flag, receive numbers. The action
// prefixes match in any letter case, and an action without a prefix becomes Run, URLs included. A
// flag of "No" leaves RunSendResponse empty, "Yes" and "1" store "Yes". A fourth field is joined
// to the keyword with "##". A keyword with no action still gets a table entry.
TEST_F(Keywords, MigrationOfTheOldTable) {
    WriteFile(dir / "SMSGW.INI",
              "[SMSGW]\n"
              "ReceiveSMSCommand1=HELP\treplytext:Send STOP to end\tNo\n"
              "ReceiveSMSCommand2=INFO\t/usr/bin/info.sh\tYes\t12345\n"
              "ReceiveSMSCommand3=PIC\tReplyFile:logo.png\n"
              "ReceiveSMSCommand4=FWD\tMAILTO:ops@example.com\t1\n"
              "ReceiveSMSCommand5=JOIN\tdlistadd:news\n"
              "ReceiveSMSCommand6=LEAVE\tdlistremove:news\n"
              "ReceiveSMSCommand7=BARE\n"
              "ReceiveSMSCommand8=WEB\thttp://example.com/x?a=1\tno\n");
    ASSERT_TRUE(MigrateKeywordTable());
    EXPECT_EQ(ReadSetting("2Way-Keywords", "NewFormat"), "Yes");
    std::vector<std::string> expected = {"HELP", "INFO##12345", "PIC",  "FWD",
                                         "JOIN", "LEAVE",       "BARE", "WEB"};
    EXPECT_EQ(ReadKeywordTable(), expected);
    struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"2Way-Keyword-HELP", "ReplyText", "Send STOP to end"},
        {"2Way-Keyword-HELP", "RunSendResponse", ""},
        {"2Way-Keyword-INFO##12345", "Run", "/usr/bin/info.sh"},
        {"2Way-Keyword-INFO##12345", "RunSendResponse", "Yes"},
        {"2Way-Keyword-PIC", "ReplyFile", "logo.png"},
        {"2Way-Keyword-FWD", "MailTo", "ops@example.com"},
        {"2Way-Keyword-FWD", "RunSendResponse", "Yes"},
        {"2Way-Keyword-JOIN", "DListAdd", "news"},
        {"2Way-Keyword-LEAVE", "DListRemove", "news"},
        {"2Way-Keyword-WEB", "Run", "http://example.com/x?a=1"},
    };
    for (auto& c : cases)
        EXPECT_EQ(ReadSetting(c.section, c.key), c.value) << c.section << " " << c.key;
    // The old keys stay untouched.
    EXPECT_EQ(ReadSetting("SMSGW", "ReceiveSMSCommand1"), "HELP\treplytext:Send STOP to end\tNo");

    // A second start changes nothing, even with the old keys still there.
    std::string before = Ini();
    // An edit to the converted table must survive a second migration. That proves the second run
    // neither rebuilds the table from the old keys nor writes anything else.
    WriteSetting("2Way-Keywords", "Keyword1", "EDITED");
    std::string edited = Ini();
    ASSERT_TRUE(MigrateKeywordTable());
    EXPECT_EQ(Ini(), edited);
    // Shows that the edit really changed the file, without which the comparison above would prove
    // nothing.
    EXPECT_NE(before, edited);
}

// A bad entry is skipped with one warning naming its old key and the reason. It stays in [SMSGW]
// and does not stop the entries after it. A keyword that differs from an earlier one only in
// letter case counts as a repeat, while the same keyword with other numbers is a separate entry.
TEST_F(Keywords, EntriesThatCannotBeStoredStayOldAndDoNotStopTheOthers) {
    const std::string kept = "VelmSMS warning: The 2-Way keyword ReceiveSMSCommand";
    const std::string stays = " was not converted and stays in [SMSGW] as it was: ";
    struct Case {
        const char* name;
        const char* old;  // the file
        std::vector<std::string> table;
        std::vector<std::vector<const char*>> keys;  // section, key, value
        std::string events;
    } cases[] = {
        {"a keyword holding \"]\" among good ones",
         "[SMSGW]\n"
         "ReceiveSMSCommand1=HELP\treplytext:Send STOP\tNo\n"
         "ReceiveSMSCommand2=A]B\treplytext:never\n"
         "ReceiveSMSCommand3=LAST\tdlistadd:news\tYes\n",
         {"HELP", "LAST"},
         {{"2Way-Keyword-HELP", "ReplyText", "Send STOP"},
          {"2Way-Keyword-LAST", "DListAdd", "news"},
          {"2Way-Keyword-LAST", "RunSendResponse", "Yes"}},
         kept + "2" + stays +
             "the keyword \"A]B\" contains \"]\", which a keyword section's name cannot "
             "hold.\n"},
        {"an entry without a keyword (its value begins with a TAB), CR LF line ends",
         "[SMSGW]\r\n"
         "ReceiveSMSCommand1=\treplytext:orphan\tYes\t555\r\n"
         "ReceiveSMSCommand2=INFO\t/usr/bin/info.sh\tYes\t12345\r\n",
         {"INFO##12345"},
         {{"2Way-Keyword-INFO##12345", "Run", "/usr/bin/info.sh"},
          {"2Way-Keyword-INFO##12345", "RunSendResponse", "Yes"},
          // The fields did not shift: the command never became a keyword.
          {"2Way-Keyword-replytext:orphan", "Run", ""},
          {"2Way-Keyword-replytext:orphan##555", "Run", ""}},
         kept + "1" + stays + "it has no keyword.\n"},
        {"a keyword repeated in another letter case",
         "[SMSGW]\n"
         "ReceiveSMSCommand1=HELP\treplytext:first\n"
         "ReceiveSMSCommand2=help\tmailto:ops@example.com\n"
         "ReceiveSMSCommand3=HELP\treplytext:other numbers\tNo\t999\n",
         {"HELP", "HELP##999"},
         {{"2Way-Keyword-HELP", "ReplyText", "first"},
          {"2Way-Keyword-HELP", "MailTo", ""},
          {"2Way-Keyword-HELP##999", "ReplyText", "other numbers"}},
         kept + "2" + stays + "the keyword \"help\" is already that of ReceiveSMSCommand1.\n"},
        {"nothing that can be stored",
         "[SMSGW]\n"
         "ReceiveSMSCommand1=\tmailto:a@example.com\nReceiveSMSCommand2=x]\n",
         {},
         {},
         kept + "1" + stays + "it has no keyword.\n" + kept + "2" + stays +
             "the keyword \"x]\" contains \"]\", which a keyword section's name cannot "
             "hold.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "SMSGW.INI", c.old);
        // Clearing the log keeps each case's comparison to its own warnings.
        EventLogClear();
        EXPECT_TRUE(MigrateKeywordTable());
        EXPECT_EQ(ReadKeywordTable(), c.table);
        EXPECT_EQ(ReadSetting("2Way-Keywords", "NewFormat"), "Yes");
        for (const auto& k : c.keys)
            EXPECT_EQ(ReadSetting(k[0], k[1]), k[2]) << k[0] << " " << k[1];
        EXPECT_EQ(Events(), c.events);
        // The old keys stay; a second start neither converts nor reports again.
        EXPECT_NE(Ini().find(c.old), std::string::npos);
        std::string after = Ini();
        EXPECT_TRUE(MigrateKeywordTable());
        EXPECT_EQ(Ini(), after);
        EXPECT_EQ(Events(), c.events);
    }
}

// An empty file converts to nothing and still succeeds; NewFormat is left unset.
TEST_F(Keywords, NothingToConvert) {
    ASSERT_TRUE(MigrateKeywordTable());
    EXPECT_EQ(ReadSetting("2Way-Keywords", "NewFormat"), "");  // an empty table stays unmarked
    EXPECT_TRUE(ReadKeywordTable().empty());
}

TEST_F(Keywords, AppendRenameRemove) {
    ASSERT_TRUE(AppendKeyword("ONE"));
    EXPECT_EQ(ReadSetting("2Way-Keywords", "Keyword1"), "ONE");
    ASSERT_TRUE(AppendKeyword("TWO##555"));
    ASSERT_TRUE(AppendKeyword("THREE"));
    EXPECT_EQ(ReadKeywordTable(), (std::vector<std::string>{"ONE", "TWO##555", "THREE"}));

    // Entries compare without regard to case. The numbers are part of the entry, so "TWO" matches
    // no "TWO##..." entry.
    EXPECT_TRUE(RenameKeyword("two##555", "TWO##556"));  // case-insensitive match
    EXPECT_FALSE(RenameKeyword("TWO", "X"));             // the numbers are part of the entry
    EXPECT_EQ(ReadKeywordTable(), (std::vector<std::string>{"ONE", "TWO##556", "THREE"}));

    EXPECT_TRUE(RemoveKeyword("Two##556"));
    EXPECT_EQ(ReadKeywordTable(), (std::vector<std::string>{"ONE", "THREE"}));
    // After a removal no Keyword3 key is left behind; the default "gone" shows the key is absent,
    // not empty.
    EXPECT_EQ(ReadSetting("2Way-Keywords", "Keyword3", "gone"), "gone");
    EXPECT_FALSE(RemoveKeyword("missing"));
    EXPECT_TRUE(RemoveKeyword("THREE"));
    EXPECT_TRUE(RemoveKeyword("one"));
    EXPECT_TRUE(ReadKeywordTable().empty());
    EXPECT_EQ(ReadSetting("2Way-Keywords", "Keyword1", "gone"), "gone");

    // Entries longer than any fixed buffer are kept whole, so they still match.
    std::string longEntry(3000, 'K');
    // A 3000-character entry must round-trip, so that removing it finds it and leaves only the
    // entry after it.
    ASSERT_TRUE(AppendKeyword(longEntry));
    ASSERT_TRUE(AppendKeyword("AFTER"));
    EXPECT_TRUE(RemoveKeyword(longEntry));
    EXPECT_EQ(ReadKeywordTable(), (std::vector<std::string>{"AFTER"}));
}

}  // namespace
