// The "Modem Connection" dialog driven through the test host: loading with its fall-backs, the
// returned descriptor, the enabling rules and the routing group with real accounts.
#include "modem/modem_dialog.h"

#include <gtest/gtest.h>

#include "connections/routing_group.h"
#include "tests/accounts/store_faults.h"
#include "tests/connections/accounts_fixture.h"
#include "tests/connections/fixture.h"
#include "ui/testhost.h"

namespace {

// Opens the dialog on a descriptor, runs the script on it, returns the result.
intptr_t OpenModem(TestHost& host, std::string* descriptor, std::function<void(Window*)> script) {
    // The script is registered for the DIALOG_ROUTING template and runs once the modem dialog has
    // opened; the dialog's result is returned, 1 after OK and 0 after Cancel in the tests below.
    host.OnOpen("DIALOG_ROUTING", std::move(script));
    return ModemConnectionDialog(nullptr, descriptor);
}

}  // namespace

TEST(ModemDialog, LoadsPendingThenStoredThenGatewayDefaults) {
    // The stored values are spelled gprs, direct and 1, so they are read without regard to case;
    // AllowPhase2Plus=1 comes back as AllowPhase2Plus=Yes because "1" differs from "Yes" even
    // without case, while "direct" is not written back as it differs from "Direct" only in case.
    GatewayDir dir(
        "[SMSGW]\nReceiveSMS=Yes\nRebootOnModemError=yes\nReceiveMMS=No\n"
        "[Modem - COM1:]\nPhoneNumber=+4411\nPIN=1234\nSMSAccess=gprs\nReceiveTo=direct\n"
        "AllowPhase2Plus=1\nReceiveMMS=Yes\n");
    TestHost host;
    // PIN=9999 is a pending value that differs from the stored 1234.
    std::string d = "COM1:\tPIN=9999";
    OpenModem(host, &d, [&](Window* w) {
        EXPECT_EQ(GetTitle(w), "Modem Connection");
        EXPECT_EQ(GetText(w, IDC_MODEM_ROUTE_NAME), "COM1:");  // no route name: the name
        EXPECT_EQ(GetText(w, IDC_MODEM_PHONE), "+4411");
        EXPECT_EQ(GetText(w, IDC_MODEM_PIN), "9999");  // pending wins
        EXPECT_TRUE(IsChecked(w, IDC_MODEM_ACCESS_GPRS));
        EXPECT_FALSE(IsChecked(w, IDC_MODEM_ACCESS_DEFAULT));
        EXPECT_EQ(GetSelectedText(w, IDC_MODEM_STORAGE), "Direct to Modem - Phase 2+");
        EXPECT_TRUE(IsChecked(w, IDC_RECEIVE_SMS));   // from [SMSGW]
        EXPECT_TRUE(IsChecked(w, IDC_MODEM_REBOOT));  // from [SMSGW]
        EXPECT_TRUE(IsChecked(w, IDC_RECEIVE_MMS));   // the connection's own value
        EXPECT_TRUE(IsEnabled(w, IDC_MMS_SETTINGS));
        EXPECT_EQ(GetFocus(w), IDC_MODEM_ROUTE_NAME);
        host.Click(w, IDOK);
    });
    // Unchanged fields stay out; the gateway-wide fall-backs become explicit values, PIN keeps
    // the pending value because it differs from the stored one.
    EXPECT_EQ(d, "COM1:\tPIN=9999\tReceiveSMS=Yes\tRebootOnModemError=Yes\tAllowPhase2Plus=Yes");
}

// Each case stores a COM1: section, makes one edit and clicks OK; the expected descriptor holds
// only the keys whose new value differs from the stored one.
TEST(ModemDialog, ReturnedValuesFollowTheFieldRules) {
    struct Case {
        const char* name;
        const char* stored;
        std::function<void(TestHost&, Window*)> edit;
        const char* expected;
    } cases[] = {
        {"route name typed equal to the name is stored empty",
         "RouteName=Main\nReceiveSMS=No\nReceiveMMS=No\n",
         [](TestHost& h, Window* w) { h.Type(w, IDC_MODEM_ROUTE_NAME, "COM1:"); },
         "COM1:\tRouteName="},
        {"route name comparison is exact", "RouteName=Main\nReceiveSMS=No\nReceiveMMS=No\n",
         [](TestHost& h, Window* w) { h.Type(w, IDC_MODEM_ROUTE_NAME, "MAIN"); },
         "COM1:\tRouteName=MAIN"},
        {"MMS ticked while SMS is unticked writes No", "ReceiveSMS=No\nReceiveMMS=No\n",
         [](TestHost& h, Window* w) {
             // Ticking SMS enables MMS, MMS is ticked, and unticking SMS disables MMS but leaves
             // it checked; with SMS off the MMS value is No, which equals the stored No, so
             // nothing is appended.
             h.Click(w, IDC_RECEIVE_SMS);
             h.Click(w, IDC_RECEIVE_MMS);
             h.Click(w, IDC_RECEIVE_SMS);
             EXPECT_TRUE(IsChecked(w, IDC_RECEIVE_MMS));
             EXPECT_FALSE(IsEnabled(w, IDC_RECEIVE_MMS));
         },
         "COM1:"},
        {"direct phase 2+ storage", "ReceiveSMS=Yes\nReceiveMMS=No\nReceiveTo=SM\n",
         [](TestHost& h, Window* w) { h.Pick(w, IDC_MODEM_STORAGE, "Direct to Modem - Phase 2+"); },
         "COM1:\tReceiveTo=Direct\tAllowPhase2Plus=Yes"},
        {"back to SIM card empties AllowPhase2Plus",
         "ReceiveSMS=Yes\nReceiveMMS=No\nReceiveTo=Direct\nAllowPhase2Plus=Yes\n",
         [](TestHost& h, Window* w) { h.Pick(w, IDC_MODEM_STORAGE, "SIM Card"); },
         "COM1:\tReceiveTo=SM\tAllowPhase2Plus="},
        {"default access and reboot unticked remove their keys",
         "ReceiveSMS=No\nReceiveMMS=No\nSMSAccess=GSM\nRebootOnModemError=Yes\n",
         [](TestHost& h, Window* w) {
             // Choosing the default access and unticking reboot write empty values, which remove
             // the stored SMSAccess and RebootOnModemError.
             h.Click(w, IDC_MODEM_ACCESS_DEFAULT);
             h.Click(w, IDC_MODEM_REBOOT);
         },
         "COM1:\tSMSAccess=\tRebootOnModemError="},
        {"a case-only change of a value is no change", "ReceiveSMS=no\nReceiveMMS=NO\nPIN=abc\n",
         [](TestHost& h, Window* w) { h.Type(w, IDC_MODEM_PIN, "ABC"); }, "COM1:"},
    };
    // A fresh directory and host for each case, so no state carries from one case to the next.
    for (const Case& c : cases) {
        GatewayDir dir(std::string("[Modem - COM1:]\n") + c.stored);
        TestHost host;
        std::string d = "COM1:";
        intptr_t r = OpenModem(host, &d, [&](Window* w) {
            c.edit(host, w);
            host.Click(w, IDOK);
        });
        EXPECT_EQ(r, 1) << c.name;
        EXPECT_EQ(d, c.expected) << c.name;
        EXPECT_TRUE(host.Failures().empty()) << c.name;
    }
}

TEST(ModemDialog, RebootFallbackOpensCheckedAndIsWrittenToTheConnection) {
    GatewayDir dir(
        "[SMSGW]\nRebootOnModemError=Yes\n[Modem - COM2:]\nReceiveSMS=No\nReceiveMMS=No\n");
    TestHost host;
    std::string d = "COM2:";
    OpenModem(host, &d, [&](Window* w) {
        EXPECT_TRUE(IsChecked(w, IDC_MODEM_REBOOT));
        host.Click(w, IDOK);
    });
    // The fall-back from [SMSGW] is stored explicitly on the connection, since the connection held
    // no value of its own.
    EXPECT_EQ(d, "COM2:\tRebootOnModemError=Yes");
}

TEST(ModemDialog, ReceiveSmsEnablesItsControls) {
    GatewayDir dir("[Modem - COM1:]\nReceiveSMS=No\nReceiveMMS=No\n");
    TestHost host;
    std::string d = "COM1:";
    OpenModem(host, &d, [&](Window* w) {
        // With SMS off, every control that follows it is disabled; ticking SMS enables them all
        // but IDC_MMS_SETTINGS, which also needs MMS ticked.
        const int followers[] = {IDC_MODEM_STORAGE_LABEL, IDC_MODEM_STORAGE, IDC_LOCAL_USER_LABEL,
                                 IDC_LOCAL_USER,          IDC_RECEIVE_MMS,   IDC_MMS_SETTINGS};
        for (int id : followers) EXPECT_FALSE(IsEnabled(w, id)) << id;
        host.Click(w, IDC_RECEIVE_SMS);
        for (int id : followers) EXPECT_EQ(IsEnabled(w, id), id != IDC_MMS_SETTINGS) << id;
        host.Click(w, IDC_RECEIVE_MMS);
        EXPECT_TRUE(IsEnabled(w, IDC_MMS_SETTINGS));
        host.Click(w, IDC_RECEIVE_MMS);
        EXPECT_FALSE(IsEnabled(w, IDC_MMS_SETTINGS));
        host.Click(w, IDCANCEL);
    });
}

TEST(ModemDialog, LocalUserListOffersOnlyAccountsAcceptingMessages) {
    GatewayDir dir("[Modem - COM1:]\nReceiveSMS=Yes\nReceiveMMS=No\nRouteLocal=bob\n");
    // bob does not accept received messages, yet he is the stored local user.
    ASSERT_TRUE(AddAccount("alice", true));
    ASSERT_TRUE(AddAccount("bob", false));
    ASSERT_TRUE(AddAccount("carol", true));
    TestHost host;
    std::string d = "COM1:";
    OpenModem(host, &d, [&](Window* w) {
        // The list holds "(disabled)" followed only by the accounts that accept messages.
        ASSERT_EQ(ItemCount(w, IDC_LOCAL_USER), 3);
        EXPECT_EQ(ItemText(w, IDC_LOCAL_USER, 0), "(disabled)");
        EXPECT_EQ(ItemText(w, IDC_LOCAL_USER, 1), "alice");
        EXPECT_EQ(ItemText(w, IDC_LOCAL_USER, 2), "carol");
        EXPECT_EQ(GetSelection(w, IDC_LOCAL_USER), -1);  // bob no longer accepts messages
        host.Click(w, IDOK);
    });
    // With nothing selected, OK writes an empty RouteLocal, which clears the stored bob.
    EXPECT_EQ(d, "COM1:\tRouteLocal=");

    // The same host is used again for a second run on a fresh descriptor.
    d = "COM1:";
    OpenModem(host, &d, [&](Window* w) {
        host.Pick(w, IDC_LOCAL_USER, "carol");
        host.Click(w, IDOK);
    });
    EXPECT_EQ(d, "COM1:\tRouteLocal=carol");
}

TEST(ModemDialog, PreferenceListPassesUseTheAccountStore) {
    GatewayDir dir(
        "[Modem - COM1:]\nReceiveSMS=No\nReceiveMMS=No\nRoute1=old1\nRoute2=old2\nRoute4=stale\n");
    ASSERT_TRUE(AddAccount("alice", false));
    ASSERT_TRUE(AddAccount("Bob", true));
    TestHost host;
    std::string d = "COM1:";
    OpenModem(host, &d, [&](Window* w) {
        ASSERT_EQ(ItemCount(w, IDC_ROUTE_LIST), 2);  // loading stops at the gap after Route2
        // Trace: "alice" is added as an account even though she does not accept messages; "BOB"
        // matches the account Bob without case and is kept as typed; "ACME" names no account; the
        // second "+44" is a duplicate, which is not added but selects the existing entry at index
        // 2, after old1 and old2.
        for (const char* text : {"+44", "alice", "+33", "BOB", "ACME", "+44"}) {
            host.Type(w, IDC_ROUTE_PREF_TEXT, text);
            host.Click(w, IDC_ROUTE_ADD);
        }
        EXPECT_EQ(GetSelection(w, IDC_ROUTE_LIST), 2);  // the duplicate "+44" was selected
        // The text field is emptied after each Add, the duplicate included.
        EXPECT_EQ(GetText(w, IDC_ROUTE_PREF_TEXT), "");
        // Remove old2, then old1: each time the entry before is selected.
        host.Pick(w, IDC_ROUTE_LIST, 1);
        host.Click(w, IDC_ROUTE_REMOVE);
        EXPECT_EQ(GetSelection(w, IDC_ROUTE_LIST), 0);
        host.Click(w, IDC_ROUTE_REMOVE);
        EXPECT_EQ(GetSelection(w, IDC_ROUTE_LIST), 0);
        EXPECT_EQ(ItemText(w, IDC_ROUTE_LIST, 0), "+44");
        host.Click(w, IDC_ROUTE_ANY_TRAFFIC);
        host.Click(w, IDOK);
    });
    // Account entries become AllowedUser keys and the other entries become Route keys, numbered
    // separately in list order; unticking any-traffic writes RoutePrefOnly=Yes.
    EXPECT_EQ(d,
              "COM1:\tRoutePrefOnly=Yes\tRoute1=+44\tRoute2=+33\tRoute3=ACME\tRoute4="
              "\tAllowedUser1=alice\tAllowedUser2=BOB\tAllowedUserOnly=Yes");
}

TEST(ModemDialog, FullPreferenceListRefusesMore) {
    std::string stored = "[Modem - COM1:]\nReceiveSMS=No\nReceiveMMS=No\n";
    // 5000 stored entries fill the list to its limit.
    for (int i = 1; i <= 5000; ++i)
        stored += "Route" + std::to_string(i) + "=e" + std::to_string(i) + "\n";
    GatewayDir dir(stored);
    TestHost host;
    std::string d = "COM1:";
    OpenModem(host, &d, [&](Window* w) {
        EXPECT_EQ(ItemCount(w, IDC_ROUTE_LIST), 5000);
        host.Type(w, IDC_ROUTE_PREF_TEXT, "one more");
        host.Click(w, IDC_ROUTE_ADD);
        EXPECT_EQ(host.LastMessage().text, "Maximum entries in list");
        EXPECT_EQ(host.LastMessage().flags & MB_ICONERROR, unsigned(MB_ICONERROR));
        EXPECT_EQ(ItemCount(w, IDC_ROUTE_LIST), 5000);
        EXPECT_EQ(GetText(w, IDC_ROUTE_PREF_TEXT), "one more");
        host.Click(w, IDOK);
    });
    // Every entry equals its stored value, so OK writes nothing but the name.
    EXPECT_EQ(d, "COM1:");
}

TEST(ModemDialog, UnreadableAccountStoreKeepsTheLocalUserAndTheAccountEntries) {
    // The modem dialog keeps its local user even while receiving is off; without the accounts it
    // keeps the stored one, and the account entries stay AllowedUser entries.
    for (const StoreFault& fault : kStoreFaults) {
        if (fault.permission) continue;  // the same path as any other failed open
        GatewayDir dir(
            "[Modem - COM1:]\nReceiveSMS=Yes\nReceiveMMS=No\nRouteLocal=bob\nAllowedUser1=bob\n"
            "AllowedUserOnly=Yes\nRoute1=+44\n");
        ASSERT_TRUE(AddAccount("bob", true));
        // A TRUNCATE checkpoint copies the journal into the database file and empties the journal,
        // so the account data sits in ACCOUNTS.DB when the fault is applied to that file.
        ASSERT_TRUE(RunSql(dir.path + "USERS/ACCOUNTS.DB", "PRAGMA wal_checkpoint(TRUNCATE)"));
        ASSERT_TRUE(fault.apply(dir.path + "USERS/ACCOUNTS.DB")) << fault.name;
        TestHost host;
        std::string d = "COM1:";
        OpenModem(host, &d, [&](Window* w) {
            // The stored local user stays shown though it cannot be checked, and its control is
            // disabled.
            EXPECT_EQ(GetSelectedText(w, IDC_LOCAL_USER), "bob") << fault.name;
            EXPECT_FALSE(IsEnabled(w, IDC_LOCAL_USER)) << fault.name;
            host.Click(w, IDC_RECEIVE_SMS);
            host.Click(w, IDOK);
        });
        // Only the receive change is written; RouteLocal, AllowedUser1 and Route1 match their
        // stored values.
        EXPECT_EQ(d, "COM1:\tReceiveSMS=No") << fault.name;
        // Exactly one message box is shown, and its text names the fault's reason.
        ASSERT_EQ(host.Messages().size(), 1u) << fault.name;
        EXPECT_NE(host.Messages()[0].text.find(fault.reason), std::string::npos) << fault.name;
    }
}

TEST(ModemDialog, CancelLeavesTheDescriptorAndTestPrefixClosesAtOnce) {
    GatewayDir dir("[Modem - COM1:]\nReceiveSMS=No\nReceiveMMS=No\n");
    TestHost host;
    std::string d = "COM1:\tPIN=1";
    // Cancel returns 0 and leaves the descriptor as given, pending PIN=1 included, despite the
    // typed PIN.
    EXPECT_EQ(OpenModem(host, &d,
                        [&](Window* w) {
                            host.Type(w, IDC_MODEM_PIN, "2");
                            host.Click(w, IDCANCEL);
                        }),
              0);
    EXPECT_EQ(d, "COM1:\tPIN=1");

    // With the test: prefix the dialog ends at once with 1; the prefix is stripped and the pending
    // fields stay.
    d = "test:COM1:\tPhoneNumber=+4412";
    EXPECT_EQ(OpenModem(host, &d, [&](Window* w) { EXPECT_TRUE(host.Ended(w)); }), 1);
    EXPECT_EQ(d, "COM1:\tPhoneNumber=+4412");
    EXPECT_TRUE(host.Failures().empty());
}

TEST(ModemDialog, EmptyDescriptorShowsAnEmptyForm) {
    // Neither [Modem - ] nor the gateway-wide ReceiveSMS=Yes is applied to an empty descriptor, so
    // the receive box stays unticked.
    GatewayDir dir("[SMSGW]\nReceiveSMS=Yes\n[Modem - ]\nPIN=never\n");
    TestHost host;
    std::string d;
    OpenModem(host, &d, [&](Window* w) {
        EXPECT_EQ(GetText(w, IDC_MODEM_ROUTE_NAME), "");
        EXPECT_EQ(GetText(w, IDC_MODEM_PIN), "");
        EXPECT_TRUE(IsChecked(w, IDC_MODEM_ACCESS_DEFAULT));
        EXPECT_FALSE(IsChecked(w, IDC_RECEIVE_SMS));
        EXPECT_TRUE(IsChecked(w, IDC_ROUTE_ANY_TRAFFIC));
        host.Click(w, IDCANCEL);
    });
}
