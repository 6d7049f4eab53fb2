// The keyword table in SMSGW.INI and the conversion of the older ReceiveSMSCommand table.
#include "twoway/keywords.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "tests/config/temp_dir.h"

namespace {

class Keywords : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        setenv("VELMSMS_DATA_DIR", dir.path.c_str(), 1);
        SetConfigurationPaths(dir / "SMSGW.INI", dir / "MMSC.INI");
    }
    std::string Ini() { return ReadFile(dir / "SMSGW.INI"); }
};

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
    WriteSetting("2Way-Keywords", "Keyword1", "EDITED");
    std::string edited = Ini();
    ASSERT_TRUE(MigrateKeywordTable());
    EXPECT_EQ(Ini(), edited);
    EXPECT_NE(before, edited);
}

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

    EXPECT_TRUE(RenameKeyword("two##555", "TWO##556"));  // case-insensitive match
    EXPECT_FALSE(RenameKeyword("TWO", "X"));             // the numbers are part of the entry
    EXPECT_EQ(ReadKeywordTable(), (std::vector<std::string>{"ONE", "TWO##556", "THREE"}));

    EXPECT_TRUE(RemoveKeyword("Two##556"));
    EXPECT_EQ(ReadKeywordTable(), (std::vector<std::string>{"ONE", "THREE"}));
    EXPECT_EQ(ReadSetting("2Way-Keywords", "Keyword3", "gone"), "gone");
    EXPECT_FALSE(RemoveKeyword("missing"));
    EXPECT_TRUE(RemoveKeyword("THREE"));
    EXPECT_TRUE(RemoveKeyword("one"));
    EXPECT_TRUE(ReadKeywordTable().empty());
    EXPECT_EQ(ReadSetting("2Way-Keywords", "Keyword1", "gone"), "gone");

    // Entries longer than any fixed buffer are kept whole, so they still match.
    std::string longEntry(3000, 'K');
    ASSERT_TRUE(AppendKeyword(longEntry));
    ASSERT_TRUE(AppendKeyword("AFTER"));
    EXPECT_TRUE(RemoveKeyword(longEntry));
    EXPECT_EQ(ReadKeywordTable(), (std::vector<std::string>{"AFTER"}));
}

}  // namespace
