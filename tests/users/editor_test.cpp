// The account editor's rules: how it opens from a record and the configuration, and what OK
// stores in the record, the account's SMSGW.INI keys and its credit counter.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "monitor/counters.h"
#include "tests/users/users_fixture.h"
#include "users/account_editor.h"
#include "users/credits.h"
#include "users/usage.h"

namespace {

// Opens the editor on rec, runs script in it, and answers what the dialog returned.
intptr_t Edit(TestHost& host, UserAccountRecord* rec, std::function<void(Window*)> script) {
    // Opens the user file for reading and writing, registers the script for the account dialog,
    // runs it, then closes the handle; the result is 1 after OK and 0 after Cancel.
    int h = 0;
    EXPECT_TRUE(SMSOpenUserFile(&h, GENERIC_READ | GENERIC_WRITE));
    // The script is registered first: AccountEditorDialog returns only after the dialog closes,
    // and the scripts here close it with OK or Cancel.
    host.OnOpen(DIALOG_USERINFO, script);
    intptr_t r = AccountEditorDialog(nullptr, rec, h);
    SMSCloseUserFile(h);
    return r;
}

TEST(AccountEditor, OpensFromTheRecordAndTheConfiguration) {
    // The configuration gives the default limits of 10 a day and 300 a month and turns TLV and a
    // default charset on.
    GatewayDir dir(
        "[SMSGW]\nDefaultMsgLimitPerDay=10\nDefaultMsgLimitPerMonth=300\n"
        "[SMPP]\nUseTLV=Yes\nSMSCCharset=iso-8859-1\nSMSCCharsetDefault=Yes\n");
    UserAccountRecord r = MakeRecord("bob", "Bob Jones");
    std::strcpy(r.password, "pw");
    r.smppLogin = 1;
    r.maxPerDay = 100;
    r.maxPerMonth = 0;
    std::strcpy(r.speedLimit, "5/10");
    r.webMenuOption = USER_WEBMENU_SMS_MMS;
    r.adminAccess = USER_ADMIN_ACCESS;
    ASSERT_TRUE(PutAccount(r));
    ASSERT_TRUE(CreateCreditCounter("bob"));
    // A negative charge adds 1500 thousandths, shown below as "1.5 credits".
    ChargeCredits("bob", -1500, nullptr, 0, false);
    TestHost host;
    EXPECT_EQ(Edit(host, &r,
                   [&](Window* d) {
                       EXPECT_EQ(GetText(d, IDC_USER_PASSWORD), "pw");
                       EXPECT_TRUE(IsChecked(d, IDC_USER_WEB));
                       EXPECT_TRUE(IsChecked(d, IDC_USER_ADMIN));
                       EXPECT_EQ(GetSelectedText(d, IDC_USER_WEBMENU), "SMS, MMS Only");
                       // 100 a day and 0 a month: the defaults are used.
                       EXPECT_TRUE(IsChecked(d, IDC_USER_DEFAULT_LIMITS));
                       EXPECT_FALSE(IsEnabled(d, IDC_USER_DAY));
                       EXPECT_EQ(GetText(d, IDC_USER_DAY), "100");
                       // With a month limit of 0 the month field shows the default 300, while the
                       // day field keeps the record's own 100.
                       EXPECT_EQ(GetText(d, IDC_USER_MONTH), "300");
                       EXPECT_TRUE(IsChecked(d, IDC_USER_SPEED));
                       EXPECT_EQ(GetText(d, IDC_USER_SPEED_TEXT), "5/10");
                       EXPECT_TRUE(IsChecked(d, IDC_USER_TLV));
                       // The "as Default" suffix comes from SMSCCharsetDefault=Yes.
                       EXPECT_EQ(GetSelectedText(d, IDC_USER_CHARSET), "iso-8859-1 as Default");
                       EXPECT_TRUE(IsChecked(d, IDC_USER_CREDIT));
                       EXPECT_EQ(GetText(d, IDC_USER_BALANCE), "1.5 credits");
                       // Unticking web access disables the controls that depend on it.
                       host.Click(d, IDC_USER_WEB);  // web off: its menu and admin box follow
                       EXPECT_FALSE(IsEnabled(d, IDC_USER_WEBMENU));
                       EXPECT_FALSE(IsEnabled(d, IDC_USER_ADMIN));
                       host.Click(d, IDCANCEL);
                   }),
              0);
    UserAccountRecord stored;
    ASSERT_TRUE(GetAccount("bob", &stored));
    // The stored record still equals r byte for byte, so Cancel wrote nothing back.
    EXPECT_EQ(std::memcmp(&stored, &r, sizeof r), 0);  // Cancel changed nothing
}

TEST(AccountEditor, OkBuildsTheRecord) {
    GatewayDir dir("[SMSGW]\nDefaultMsgLimitPerDay=10\nDefaultMsgLimitPerMonth=300\n");
    // An unnamed record is filled entirely through the dialog.
    UserAccountRecord r = MakeRecord("");
    TestHost host;
    ASSERT_EQ(Edit(host, &r,
                   [&](Window* d) {
                       host.Type(d, IDC_USER_NAME, "carol");
                       host.Type(d, IDC_USER_PASSWORD, "secret");
                       host.Click(d, IDC_USER_SMPP);
                       host.Click(d, IDC_USER_SPEED);
                       host.Type(d, IDC_USER_SPEED_TEXT, "x/10");
                       // Unticking the default limits lets the day and month fields be edited.
                       host.Click(d, IDC_USER_DEFAULT_LIMITS);
                       host.Type(d, IDC_USER_DAY, "7");
                       // 99999999999 does not fit in 32 bits; OK stores the largest int32_t,
                       // 0x7FFFFFFF.
                       host.Type(d, IDC_USER_MONTH, "99999999999");
                       host.Pick(d, IDC_USER_WEBMENU, "Text SMS Only");
                       host.Click(d, IDC_USER_ADMIN);
                       // Sixty characters are typed; the record keeps only the first 49.
                       host.Type(d, IDC_USER_IP, std::string(60, '1'));
                       host.Type(d, IDC_USER_SENDER, "Shop");
                       host.Click(d, IDOK);
                   }),
              1);
    EXPECT_STREQ(r.name, "carol");
    EXPECT_STREQ(r.password, "secret");
    EXPECT_EQ(r.webLoginDisabled, 0);
    EXPECT_EQ(r.smppLogin, 1);
    EXPECT_STREQ(r.speedLimit, "");  // does not begin with a digit
    EXPECT_EQ(int32_t(r.maxPerDay), 7);
    EXPECT_EQ(int32_t(r.maxPerMonth), 0x7FFFFFFF);
    EXPECT_EQ(r.webMenuOption, USER_WEBMENU_TEXT_SMS);
    EXPECT_EQ(r.adminAccess, USER_ADMIN_ACCESS);
    EXPECT_EQ(std::string(r.ipRestriction), std::string(49, '1'));
    EXPECT_STREQ(r.forcedSender, "Shop");
    // OK leaves record bytes 327 through 408 all zero.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&r);
    for (size_t i = 327; i < 409; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

// Without gateway-wide limits the limit fields cannot be edited: OK keeps the account's own.
TEST(AccountEditor, LimitsThatCannotBeEditedAreKept) {
    // Only a daily default is configured, so the default-limits box is ticked and disabled.
    GatewayDir dir("[SMSGW]\nDefaultMsgLimitPerDay=10\n");
    UserAccountRecord r = MakeRecord("dan");
    r.maxPerDay = 40;
    r.maxPerMonth = 900;
    TestHost host;
    ASSERT_EQ(Edit(host, &r,
                   [&](Window* d) {
                       EXPECT_TRUE(IsChecked(d, IDC_USER_DEFAULT_LIMITS));
                       EXPECT_FALSE(IsEnabled(d, IDC_USER_DEFAULT_LIMITS));
                       host.Click(d, IDOK);
                   }),
              1);
    // The account's own 40 and 900 survive OK unchanged.
    EXPECT_EQ(int32_t(r.maxPerDay), 40);
    EXPECT_EQ(int32_t(r.maxPerMonth), 900);
}

TEST(AccountEditor, SmppOptionsOverrideOnlyWhereTheyDifferFromTheGateway) {
    struct {
        const char* ini;
        const char* account;  // existing [SMPPServerAsyncWindowSize] value of the account
        bool tlv, async;
        const char* wantTlv;     // the account's UseTLV ("" = no key)
        const char* wantWindow;  // its window size
    } cases[] = {
        {"[SMPP]\nUseTLV=Yes\n", "", true, false, "", ""},
        {"[SMPP]\nUseTLV=Yes\n", "", false, false, "No", ""},
        {"", "", false, false, "", ""},
        {"", "", true, true, "Yes", "5"},
        {"", "20", false, true, "", "20"},
        {"[SMSGW]\nSMPPServerAsyncWindowSize=10\n", "", false, true, "", ""},
        {"[SMSGW]\nSMPPServerAsyncWindowSize=10\n", "", false, false, "", "0"},
    };
    for (const auto& c : cases) {
        // Each case adds an erin entry, possibly empty, under [SMPPServerAsyncWindowSize] after
        // the gateway settings.
        GatewayDir dir(std::string(c.ini) + "\n[SMPPServerAsyncWindowSize]\nerin=" + c.account +
                       "\n");
        UserAccountRecord r = MakeRecord("erin");
        r.smppLogin = 1;
        TestHost host;
        ASSERT_EQ(Edit(host, &r,
                       [&](Window* d) {
                           // Clicking toggles a box, so it is clicked only when its state differs
                           // from the case.
                           if (IsChecked(d, IDC_USER_TLV) != c.tlv) host.Click(d, IDC_USER_TLV);
                           if (IsChecked(d, IDC_USER_ASYNC) != c.async)
                               host.Click(d, IDC_USER_ASYNC);
                           host.Click(d, IDOK);
                       }),
                  1);
        std::string what = std::string(c.ini) + " / " + c.account;
        // A key matching the gateway's behaviour is left out ("Yes" TLV when the gateway has it);
        // a differing one is written ("No", or "Yes" with no gateway TLV). A checked async box
        // writes 5 unless the account has a value (20 is kept) or the gateway sets a window;
        // unchecked over a gateway window writes 0.
        EXPECT_EQ(ReadSetting("SMPPClient - erin", "UseTLV"), c.wantTlv) << what;
        EXPECT_EQ(ReadSetting("SMPPServerAsyncWindowSize", "erin"), c.wantWindow) << what;
    }
}

TEST(AccountEditor, CreditsToAddChangeTheBalanceNotBelowZero) {
    struct {
        bool counter;
        int64_t balance;
        const char* add;
        bool enable;
        bool wantCounter;
        int64_t want;
    } cases[] = {
        {true, 1000, "-2.5", true, true, 0},   {true, 1000, "2.5", true, true, 3500},
        {false, 0, "7.", true, true, 7000},    {true, 5000, "", false, false, kUnlimitedCredits},
        {true, 5000, "abc", true, true, 5000},
    };
    for (const auto& c : cases) {
        GatewayDir dir;
        UserAccountRecord r = MakeRecord("fay");
        if (c.counter) {
            ASSERT_TRUE(CreateCreditCounter("fay"));
            // A negative charge sets the starting balance.
            ChargeCredits("fay", -c.balance, nullptr, 0, false);
        }
        TestHost host;
        ASSERT_EQ(Edit(host, &r,
                       [&](Window* d) {
                           if (IsChecked(d, IDC_USER_CREDIT) != c.enable)
                               host.Click(d, IDC_USER_CREDIT);
                           if (c.enable) host.Type(d, IDC_USER_CREDITS, c.add);
                           host.Click(d, IDOK);
                       }),
                  1);
        EXPECT_EQ(HasCreditCounter("fay"), c.wantCounter) << c.add;
        // A read-only zero charge reports what OK left.
        EXPECT_EQ(ChargeCredits("fay", 0, nullptr, 0, true), c.want) << c.add;
    }
}

TEST(AccountEditor, ShowsTodaysAndThisMonthsUsage) {
    GatewayDir dir;
    int y, m, d;
    LocalToday(&y, &m, &d);
    std::string path = UsageCounterPath("gus", y);
    // The account's directory is created before the usage file is written into it.
    AccountDirectory("gus");
    std::vector<uint32_t> counts(366, 0);
    counts[size_t(DayIndex(y, m, d))] = 3;
    // On the 1st both counts fall on one day, so today reads 7; the month total is 7 either way.
    counts[size_t(DayIndex(y, m, 1))] += 4;
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(counts.data()), 366 * 4);
    }
    UserAccountRecord r = MakeRecord("gus");
    TestHost host;
    Edit(host, &r, [&](Window* dlg) {
        EXPECT_EQ(GetText(dlg, IDC_USER_DAY_USAGE), d == 1 ? "7 today" : "3 today");
        EXPECT_EQ(GetText(dlg, IDC_USER_MONTH_USAGE), "7 this month");
        host.Click(dlg, IDCANCEL);
    });
}

TEST(AccountEditor, AcceptanceWritesTheRoutingAddressesUnderTheName) {
    // Routing addresses live under [Inbound SMS Routing], keyed by the account name.
    GatewayDir dir("[Inbound SMS Routing]\nhal=old\n");
    UserAccountRecord r = MakeRecord("hal");
    r.acceptReceived = 1;
    TestHost host;
    Edit(host, &r, [&](Window* d) {
        // The field opens with the existing entry.
        EXPECT_EQ(GetText(d, IDC_USER_ADDRESSES), "old");
        host.Type(d, IDC_USER_ADDRESSES, "+111,+222");
        host.Click(d, IDOK);
    });
    EXPECT_EQ(ReadSetting("Inbound SMS Routing", "hal"), "+111,+222");
    EXPECT_EQ(r.acceptReceived, 1);
    Edit(host, &r, [&](Window* d) {
        // Unticking acceptance clears both the routing entry and the record's flag.
        host.Click(d, IDC_USER_ACCEPT);
        host.Click(d, IDOK);
    });
    EXPECT_EQ(ReadSetting("Inbound SMS Routing", "hal"), "");
    EXPECT_EQ(r.acceptReceived, 0);
}

}  // namespace
