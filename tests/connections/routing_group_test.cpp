// The shared pieces on a dialog of their own, embedded the way a network connection dialog
// embeds them: sender options, receive options with every account, and the routing group, with
// the keys appended in a network dialog's order.
#include "connections/routing_group.h"

#include <gtest/gtest.h>

#include "tests/accounts/as_nobody.h"
#include "tests/accounts/store_faults.h"
#include "tests/connections/accounts_fixture.h"
#include "tests/connections/fixture.h"
#include "ui/testhost.h"

namespace {

// Dialog parameter: the descriptor to read and rewrite, and the routing group's state, which the
// init, command and OK handling share.
struct Conn {
    std::string* descriptor;
    RoutingGroup routing;
};

const DialogTemplate& ConnTemplate() {
    // The template is built on the first call only: the three shared row groups in a network
    // dialog's order, then the OK and Cancel row.
    static const DialogTemplate tpl = [] {
        DialogTemplate t{"DIALOG_TESTCONN", "Connection", {}};
        AppendRows(&t.rows, SenderOptionRows());
        AppendRows(&t.rows, ReceiveOptionRows("Route SMS to Local User:"));
        AppendRows(&t.rows, RoutingGroupRows());
        AppendRows(&t.rows, {{Button(IDOK, "OK", UI_DEFAULT), Button(IDCANCEL, "Cancel")}});
        return t;
    }();
    return tpl;
}

intptr_t ConnProc(Window* w, const Event& e) {
    Conn* c = static_cast<Conn*>(GetDialogParam(w));
    if (e.msg == UI_INIT) {
        // The settings are loaded once from the descriptor, and each part is initialised from that
        // same copy.
        ConnectionSettings s = LoadConnectionSettings(*c->descriptor);
        RoutingGroupInit(w, &c->routing, s);
        ReceiveOptionsInit(w, &c->routing, s);
        SenderOptionsInit(w, &c->routing, s);
        return 0;
    }
    if (e.msg != UI_COMMAND) return 0;
    // Commands the routing group handles return 1 before OK is looked at.
    if (RoutingGroupCommand(w, &c->routing, e)) return 1;
    if (e.id == IDOK) {
        std::string name(DescriptorName(*c->descriptor));
        StoredSection stored = ReadStoredSection(name);
        // The descriptor is rebuilt from its name alone, so pending fields of the input are not
        // carried over; only control values that differ from the stored section are appended.
        std::string out = name;
        SharedOptionValues v = GetSharedOptionValues(w, c->routing);
        AppendIfChanged(&out, stored, "SenderAddress", v.senderAddress);
        AppendIfChanged(&out, stored, "SenderAddressOverride", v.senderOverride);
        AppendIfChanged(&out, stored, "Receive", v.receive);
        AppendIfChanged(&out, stored, "RouteLocal", v.routeLocal);
        AppendIfChanged(&out, stored, "ReceiveMMS", v.receiveMms);
        AppendRoutingGroup(w, c->routing, &out, stored);
        *c->descriptor = out;
        EndDialog(w, 1);
        return 1;
    }
    return 0;
}

// The script runs, then OK is clicked unless the script has already ended the dialog; the caller's
// descriptor is never modified, and the rewritten copy is returned.
std::string RunConn(TestHost& host, const std::string& descriptor,
                    std::function<void(Window*)> script) {
    std::string d = descriptor;
    // The descriptor and Conn live on this frame, and ConnProc reaches them through the dialog
    // parameter while DialogBox runs.
    Conn c{&d, {}};
    host.OnOpen("DIALOG_TESTCONN", [&](Window* w) {
        script(w);
        if (!host.Ended(w)) host.Click(w, IDOK);
    });
    DialogBox(nullptr, ConnTemplate(), ConnProc, &c);
    return d;
}

}  // namespace

TEST(RoutingGroupDialog, NewConnectionStartsWithTheDefaults) {
    GatewayDir dir("[SMSGW]\n");
    TestHost host;
    // The connection has no stored section, so every shared control shows its default.
    std::string d = RunConn(host, "SMPP - new:2775", [&](Window* w) {
        EXPECT_TRUE(IsChecked(w, IDC_ROUTE_ANY_TRAFFIC));
        EXPECT_TRUE(IsChecked(w, IDC_SENDER_OVERRIDE));
        EXPECT_FALSE(IsEnabled(w, IDC_SENDER_OVERRIDE));
        EXPECT_EQ(ItemCount(w, IDC_ROUTE_LIST), 0);
        EXPECT_FALSE(IsEnabled(w, IDC_LOCAL_USER));
        EXPECT_FALSE(IsEnabled(w, IDC_RECEIVE_MMS));
    });
    // No RoutePrefOnly: the box stayed ticked.
    EXPECT_EQ(d, "SMPP - new:2775\tSenderAddressOverride=Yes\tReceive=No\tReceiveMMS=No");
}

TEST(RoutingGroupDialog, EmptySenderAddressAlwaysAllowsOverride) {
    GatewayDir dir(
        "[SMPP - h:1]\nSenderAddress=VELM\nSenderAddressOverride=No\nReceive=No\nReceiveMMS=No\n");
    TestHost host;
    std::string d = RunConn(host, "SMPP - h:1", [&](Window* w) {
        EXPECT_TRUE(IsEnabled(w, IDC_SENDER_OVERRIDE));
        EXPECT_FALSE(IsChecked(w, IDC_SENDER_OVERRIDE));
        // Clearing the address disables the override box; on OK, override is written as Yes
        // although the disabled box shows No.
        host.Type(w, IDC_SENDER_ADDRESS, "");
        EXPECT_FALSE(IsEnabled(w, IDC_SENDER_OVERRIDE));
        EXPECT_FALSE(IsChecked(w, IDC_SENDER_OVERRIDE));  // the disabled box still shows No
    });
    EXPECT_EQ(d, "SMPP - h:1\tSenderAddress=\tSenderAddressOverride=Yes");

    d = RunConn(host, "SMPP - h:1\tSenderAddressOverride=", [&](Window* w) {
        EXPECT_TRUE(IsChecked(w, IDC_SENDER_OVERRIDE));  // an empty value counts as Yes
        // Unticking gives No, which equals the stored No, and the pending empty value is not
        // carried over, so only the name is returned.
        host.Click(w, IDC_SENDER_OVERRIDE);
    });
    EXPECT_EQ(d, "SMPP - h:1");
}

TEST(RoutingGroupDialog, LocalUserListsEveryAccountAndForgetsMissingOnes) {
    GatewayDir dir("[SMPP - h:1]\nReceive=Yes\nReceiveMMS=Yes\nRouteLocal=gone\n");
    // alice does not accept messages yet is listed, unlike in the modem dialog; the stored
    // RouteLocal "gone" names no account.
    ASSERT_TRUE(AddAccount("alice", false));
    ASSERT_TRUE(AddAccount("bob", true));
    TestHost host;
    std::string d = RunConn(host, "SMPP - h:1", [&](Window* w) {
        ASSERT_EQ(ItemCount(w, IDC_LOCAL_USER), 3);  // (disabled), alice, bob
        EXPECT_EQ(GetSelection(w, IDC_LOCAL_USER), -1);
        // The MMS settings are enabled because Receive and ReceiveMMS are both stored as Yes.
        EXPECT_TRUE(IsEnabled(w, IDC_MMS_SETTINGS));
    });
    EXPECT_EQ(d, "SMPP - h:1\tSenderAddressOverride=Yes\tRouteLocal=");

    // An account chosen while receiving is off is not stored, and MMS needs SMS.
    d = RunConn(host, "SMPP - h:1", [&](Window* w) {
        host.Pick(w, IDC_LOCAL_USER, "alice");
        host.Click(w, IDC_RECEIVE_SMS);
        EXPECT_FALSE(IsEnabled(w, IDC_LOCAL_USER));
    });
    // Trace: unticking SMS writes Receive=No; alice is dropped because receiving is off, so
    // RouteLocal is written empty; ReceiveMMS is written No because MMS needs SMS.
    EXPECT_EQ(d, "SMPP - h:1\tSenderAddressOverride=Yes\tReceive=No\tRouteLocal=\tReceiveMMS=No");
}

namespace {

// A connection whose routing names accounts, and the accounts it names.
const char kAccountRouting[] =
    "[SMPP - h:1]\nReceive=Yes\nReceiveMMS=No\nSenderAddressOverride=Yes\nRouteLocal=bob\n"
    "AllowedUser1=bob\nAllowedUser2=carol\nAllowedUserOnly=Yes\nRoute1=+44\nRoute2=+33\n";

void MakeAccounts(const GatewayDir& dir) {
    for (const char* a : {"bob", "carol", "dave"}) ASSERT_TRUE(AddAccount(a, true));
    // Close the store the way the gateway leaves it: SQLite's journal moved into the database.
    std::string db = dir.path + "USERS/ACCOUNTS.DB";
    ASSERT_TRUE(RunSql(db, "PRAGMA wal_checkpoint(TRUNCATE)"));
}

// Expected text of the message box shown once per run when the store cannot be read; reason
// carries the database path and the fault's reason.
std::string Unreadable(const std::string& reason) {
    return "message: The user account store could not be read (" + reason +
           ").\r\n\r\nThe account settings of this connection are kept as stored: the local "
           "user, and which preference list entries are user accounts. Entries can be added "
           "again once the store can be read.\n";
}

// Expected text when an Add is refused because the store cannot say whether the text names an
// account.
std::string Refused(const std::string& text, const std::string& reason) {
    return "message: \"" + text + "\" was not added: the user account store could not be read (" +
           reason + "), so it cannot be told whether it names an account.\n";
}

// Runs the test dialog on "SMPP - h:1": the script, then OK. The run as one text: the
// descriptor returned, the message boxes, the local user shown and what was left in the field
// beside "Preferred SMSC Connection for:".
std::string RunOutcome(const std::function<void(TestHost&, Window*)>& script) {
    TestHost host;
    std::string shown;
    std::string d = RunConn(host, "SMPP - h:1", [&](Window* w) {
        script(host, w);
        // OK is clicked inside the script so the controls can still be read after it; RunConn then
        // sees the dialog ended and clicks nothing more.
        host.Click(w, IDOK);
        for (const ShownMessage& m : host.Messages()) shown += "message: " + m.text + "\n";
        shown += "local user: " + GetSelectedText(w, IDC_LOCAL_USER) +
                 (IsEnabled(w, IDC_LOCAL_USER) ? "" : " (fixed)") + "\n";
        shown += "field: " + GetText(w, IDC_ROUTE_PREF_TEXT) + "\n";
        // Everything goes into one string, so an extra message or a changed control shows up in a
        // single comparison.
        for (const std::string& f : host.Failures()) shown += "script failure: " + f + "\n";
    });
    return "descriptor: " + d + "\n" + shown;
}

}  // namespace

// Every fault is tried with both scripts, each on a fresh directory with the accounts made anew.
TEST(RoutingGroupDialog, UnreadableAccountStoreKeepsTheAccountSettingsAsStored) {
    // What the administrator does while the store cannot be read.
    struct Script {
        const char* name;
        std::function<void(TestHost&, Window*)> run;
        const char* descriptor;
        bool refused;  // the Add of "dave" was refused
        const char* field;
    } scripts[] = {
        {"opened and closed with OK", [](TestHost&, Window*) {}, "SMPP - h:1", false, ""},
        {"an account entry and a text removed, an entry added, receiving switched off",
         [](TestHost& h, Window* w) {
             h.Pick(w, IDC_ROUTE_LIST, "carol");
             h.Click(w, IDC_ROUTE_REMOVE);
             h.Pick(w, IDC_ROUTE_LIST, "+33");
             h.Click(w, IDC_ROUTE_REMOVE);
             h.Type(w, IDC_ROUTE_PREF_TEXT, "dave");
             h.Click(w, IDC_ROUTE_ADD);
             h.Click(w, IDC_RECEIVE_SMS);
         },
         "SMPP - h:1\tReceive=No\tRoute2=\tAllowedUser2=", true, "dave"},
    };
    for (const StoreFault& fault : kStoreFaults) {
        for (const Script& script : scripts) {
            GatewayDir dir(kAccountRouting);
            MakeAccounts(dir);
            const std::string db = dir.path + "USERS/ACCOUNTS.DB";
            ASSERT_TRUE(fault.apply(db)) << fault.name;
            const std::string reason = db + ": " + fault.reason;
            const std::string want = "descriptor: " + std::string(script.descriptor) + "\n" +
                                     Unreadable(reason) +
                                     (script.refused ? Refused("dave", reason) : "") +
                                     "local user: bob (fixed)\nfield: " + script.field + "\n";
            auto run = [&] { return RunOutcome(script.run); };
            // A permission fault only bites a user other than the owner, so after the USERS/ path
            // is opened to others the run goes through AsNobody.
            if (fault.permission) {
                OpenPathToOthers(dir.path + "USERS/");
                EXPECT_EQ(AsNobody(run), want) << fault.name << ", " << script.name;
            } else {
                EXPECT_EQ(run(), want) << fault.name << ", " << script.name;
            }
        }
    }
}

TEST(RoutingGroupDialog, AccountStoreFailingBeforeOkKeepsWhatWasKnown) {
    // The store read well when the dialog opened and fails before OK: stored entries keep their
    // family, added ones are told by the accounts read at opening.
    for (const StoreFault& fault : kStoreFaults) {
        if (fault.permission) continue;
        GatewayDir dir(kAccountRouting);
        MakeAccounts(dir);
        const std::string db = dir.path + "USERS/ACCOUNTS.DB";
        // The adds run while the store still reads well, and the fault is applied before OK.
        std::string outcome = RunOutcome([&](TestHost& h, Window* w) {
            for (const char* t : {"dave", "+49"}) {
                h.Type(w, IDC_ROUTE_PREF_TEXT, t);
                h.Click(w, IDC_ROUTE_ADD);
            }
            EXPECT_TRUE(fault.apply(db)) << fault.name;
        });
        // dave was an account when the dialog opened and becomes AllowedUser3, after the stored
        // bob and carol; +49 becomes Route3; only the message at OK appears, and the local user is
        // not fixed.
        EXPECT_EQ(outcome, "descriptor: SMPP - h:1\tRoute3=+49\tAllowedUser3=dave\n" +
                               Unreadable(db + ": " + fault.reason) + "local user: bob\nfield: \n")
            << fault.name;
    }
}

TEST(RoutingGroupDialog, AccountCheckIgnoresLetterCaseForShortAndLongLists) {
    GatewayDir dir("[SMPP - h:1]\nReceive=No\nReceiveMMS=No\nSenderAddressOverride=Yes\n");
    // None of the three accounts accepts messages, which makes no difference to the account check.
    for (const char* a : {"alice", "bob", "carol"}) ASSERT_TRUE(AddAccount(a, false));
    // Fewer entries than accounts (each entry looked up), then more (the accounts read once).
    struct Case {
        std::vector<const char*> entries;
        const char* expected;
    } cases[] = {
        {{"ALICE", "+44"}, "SMPP - h:1\tRoute1=+44\tAllowedUser1=ALICE\tAllowedUserOnly=Yes"},
        {{"+44", "Carol", "dave", "alice "},
         "SMPP - h:1\tRoute1=+44\tRoute2=dave\tRoute3=alice "
         "\tAllowedUser1=Carol\tAllowedUserOnly=Yes"},
    };
    // First case: "ALICE" matches alice without case and is kept as typed. Second case: "Carol"
    // matches, "dave" names no account, and "alice " with its trailing space matches nothing, so
    // it stays a Route entry.
    for (const Case& c : cases) {
        TestHost host;
        std::string d = RunConn(host, "SMPP - h:1", [&](Window* w) {
            for (const char* t : c.entries) {
                host.Type(w, IDC_ROUTE_PREF_TEXT, t);
                host.Click(w, IDC_ROUTE_ADD);
            }
        });
        EXPECT_EQ(d, c.expected);
    }
}
