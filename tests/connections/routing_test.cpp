// The routing group's logic: loading the preference list, Add and Remove, the two numbered
// passes on OK, and the receive option rules.
#include "connections/routing.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/connections/fixture.h"

namespace {

// Builds a flag vector parallel to the list, 1 where the entry is one of the names and 0
// elsewhere. The set lookup is exact, so letter case counts. For example, list {"+44", "alice"}
// with names {"alice"} gives {0, 1}.
std::vector<char> Accounts(const std::vector<std::string>& list, std::set<std::string> names) {
    std::vector<char> out;
    for (const std::string& e : list) out.push_back(names.count(e) ? 1 : 0);
    return out;
}

// The pending part a save produces for a list, against the stored section of "SMPP - h:1".
std::string Save(bool anyTraffic, const std::vector<std::string>& list,
                 const std::set<std::string>& accounts) {
    // Reads the section from the file that the test's GatewayDir wrote, so the fixture must exist
    // before this call. The result is only what the save would change: tab-led key=value pairs, or
    // "" when everything matches the stored section.
    StoredSection st = ReadStoredSection("SMPP - h:1");
    std::string d;
    AppendRoutingSettings(&d, st, anyTraffic, list, Accounts(list, accounts));
    return d;
}

}  // namespace

// Texts are numbered Route1, Route2, … in list order and accounts AllowedUser1, … in list order.
// AllowedUserOnly=Yes goes with any account. Stored numbers past the new end, or past a gap, are
// cleared with an empty value. Values that differ only in letter case produce no output.
TEST(Routing, NumberedPassesSplitAccountsFromTextsInListOrder) {
    struct Case {
        const char* name;
        const char* stored;
        bool anyTraffic;
        std::vector<std::string> list;
        std::set<std::string> accounts;
        const char* expected;
    } cases[] = {
        {"two accounts and three texts, mixed, on a new connection",
         "",
         true,
         {"+44", "alice", "+33", "bob", "ACME"},
         {"alice", "bob"},
         "\tRoute1=+44\tRoute2=+33\tRoute3=ACME\tAllowedUser1=alice\tAllowedUser2=bob"
         "\tAllowedUserOnly=Yes"},
        {"removing the last account empties AllowedUser1 and AllowedUserOnly",
         "AllowedUser1=alice\nAllowedUserOnly=Yes\nRoute1=+44\n",
         true,
         {"+44"},
         {"alice"},
         "\tAllowedUser1=\tAllowedUserOnly="},
        {"a list shortened from five texts to two removes numbers 3 to 5",
         "Route1=a\nRoute2=b\nRoute3=c\nRoute4=d\nRoute5=e\n",
         true,
         {"a", "b"},
         {},
         "\tRoute3=\tRoute4=\tRoute5="},
        {"a change of letter case only is not a change",
         "Route1=Acme\nAllowedUser1=alice\nAllowedUserOnly=yes\nRoutePrefOnly=YES\n",
         false,
         {"alice", "ACME"},
         {"alice"},
         ""},
        {"unticking any traffic stores RoutePrefOnly=Yes first",
         "",
         false,
         {},
         {},
         "\tRoutePrefOnly=Yes"},
        {"ticking it again removes the key",
         "RoutePrefOnly=Yes\n",
         true,
         {},
         {},
         "\tRoutePrefOnly="},
        {"a stored number beyond a gap is removed",
         "Route1=a\nRoute2=b\nRoute4=d\n",
         true,
         {"a", "b"},
         {},
         "\tRoute4="},
        {"an entry that became an account moves to the other family",
         "Route1=carol\nRoute2=x\n",
         true,
         {"carol", "x"},
         {"carol"},
         "\tRoute1=x\tRoute2=\tAllowedUser1=carol\tAllowedUserOnly=Yes"},
    };
    // Each case gets a fresh file holding only the section header and that case's stored lines, so
    // no case sees another's writes.
    for (const Case& c : cases) {
        GatewayDir dir(std::string("[SMPP - h:1]\n") + c.stored);
        EXPECT_EQ(Save(c.anyTraffic, c.list, c.accounts), c.expected) << c.name;
    }
}

// Route3 is missing, so Route4 is never read. Accounts come before texts, and a lowercase "yes"
// for RoutePrefOnly still turns any traffic off.
TEST(Routing, LoadingStopsAtTheFirstEmptyNumberAndPutsAccountsFirst) {
    GatewayDir dir(
        "[SMPP - h:1]\nRoute1=r1\nRoute2=r2\nRoute4=r4\nAllowedUser1=u1\nAllowedUser2=u2\n"
        "RoutePrefOnly=yes\n");
    EXPECT_EQ(LoadPreferenceList(LoadConnectionSettings("SMPP - h:1")),
              (std::vector<std::string>{"u1", "u2", "r1", "r2"}));
    // Pending settings take precedence, an empty pending value ends the run.
    ConnectionSettings s =
        LoadConnectionSettings("SMPP - h:1\tRoute2=\tAllowedUser3=u3\tRoutePrefOnly=No");
    // Pending values beat the file. "Route2=" ends the texts after r1, "AllowedUser3=u3" extends
    // the accounts, and "RoutePrefOnly=No" overrides the stored yes.
    EXPECT_EQ(LoadPreferenceList(s), (std::vector<std::string>{"u1", "u2", "u3", "r1"}));
    EXPECT_TRUE(LoadAnyTraffic(s));
    EXPECT_FALSE(LoadAnyTraffic(LoadConnectionSettings("SMPP - h:1")));
    // A descriptor with no section loads with any traffic on.
    EXPECT_TRUE(LoadAnyTraffic(LoadConnectionSettings("")));
}

// Loading all 5000 numbers and saving them unchanged must produce an empty result. Any entry lost
// on load would show up here as a diff.
TEST(Routing, SaveAfterLoadOfAFullListChangesNothing) {
    std::string stored = "[SMPP - h:1]\n";
    std::vector<std::string> list;
    for (int i = 1; i <= 5000; ++i) {
        stored += "Route" + std::to_string(i) + "=+4470000" + std::to_string(i) + "\n";
    }
    GatewayDir dir(stored);
    list = LoadPreferenceList(LoadConnectionSettings("SMPP - h:1"));
    ASSERT_EQ(list.size(), 5000u);
    EXPECT_EQ(Save(true, list, {}), "");
    list.erase(list.begin());  // dropping the first entry renumbers every other one
    std::string d = Save(true, list, {});
    // The trailing tab makes sure Route1 holds exactly +44700002, not a longer value that merely
    // starts with it.
    EXPECT_NE(d.find("\tRoute1=+44700002\t"), std::string::npos);
    // After the shift, number 4999 takes the old Route5000 value and Route5000 is cleared.
    EXPECT_NE(d.find("\tRoute4999=+44700005000\tRoute5000="), std::string::npos);
}

// With 10002 entries, the last entry must still be written under its own number.
TEST(Routing, ListsLongerThanThePassesLoseNoEntry) {
    GatewayDir dir("[SMPP - h:1]\n");
    std::vector<std::string> list;
    for (int i = 1; i <= 10002; ++i) list.push_back("t" + std::to_string(i));
    std::string d = Save(true, list, {});
    EXPECT_NE(d.find("\tRoute10002=t10002"), std::string::npos);
}

// Duplicates are found regardless of letter case: "ALICE" selects index 0 and adds nothing. An
// empty text is refused.
TEST(Routing, AddSelectsDuplicatesIgnoresEmptyAndStopsAtTheLimit) {
    std::vector<std::string> list = {"Alice"};
    int sel = -1;
    EXPECT_EQ(AddPreference(&list, "bob", &sel), PreferenceAddResult::kAdded);
    EXPECT_EQ(sel, 1);
    EXPECT_EQ(AddPreference(&list, "ALICE", &sel), PreferenceAddResult::kExisting);
    EXPECT_EQ(sel, 0);
    EXPECT_EQ(AddPreference(&list, "", &sel), PreferenceAddResult::kEmpty);
    EXPECT_EQ(list.size(), 2u);

    list.assign(kMaxPreferenceEntries, "x");
    // This sentinel value shows that a refused add leaves the selection untouched.
    sel = -7;
    EXPECT_EQ(AddPreference(&list, "new", &sel), PreferenceAddResult::kFull);
    EXPECT_EQ(list.size(), kMaxPreferenceEntries);
    EXPECT_EQ(sel, -7);
}

// With {a, b, c}, removing index 2 selects 1, the entry before it. Removing index 0 selects the
// new first entry.
TEST(Routing, RemoveSelectsTheEntryBefore) {
    std::vector<std::string> list = {"a", "b", "c"};
    EXPECT_EQ(RemovePreference(&list, 2), 1);
    EXPECT_EQ(RemovePreference(&list, 0), 0);  // the first removed: the new first is selected
    EXPECT_EQ(list, std::vector<std::string>{"b"});
    EXPECT_EQ(RemovePreference(&list, -1), -1);  // no selection: nothing happens
    // An index past the end is ignored like -1: the list keeps its one entry.
    EXPECT_EQ(RemovePreference(&list, 5), -1);
    EXPECT_EQ(list.size(), 1u);
    // Removing the only entry leaves nothing to select.
    EXPECT_EQ(RemovePreference(&list, 0), -1);
    EXPECT_TRUE(list.empty());
}

// Nothing is enabled until the SMS box is ticked, and the MMS settings need both boxes.
// ReceiveMmsValue gives "Yes" only when both are ticked, so MMS ticked alone stores "No".
TEST(Routing, ReceiveOptionsFollowTheirBoxes) {
    struct Case {
        bool sms, mms;
        ReceiveEnabling en;
        const char* mmsValue;
    } cases[] = {
        {false, false, {false, false, false}, "No"},
        {false, true, {false, false, false}, "No"},
        {true, false, {true, true, false}, "No"},
        {true, true, {true, true, true}, "Yes"},
    };
    for (const Case& c : cases) {
        ReceiveEnabling en = ReceiveOptionsEnabling(c.sms, c.mms);
        EXPECT_EQ(en.localUser, c.en.localUser);
        EXPECT_EQ(en.receiveMms, c.en.receiveMms);
        EXPECT_EQ(en.mmsSettings, c.en.mmsSettings);
        EXPECT_STREQ(ReceiveMmsValue(c.sms, c.mms), c.mmsValue);
    }
    // Index 0 holds the "(disabled)" entry and counts as no user, like -1 or an unticked box; in
    // each of these cases the value is "".
    std::vector<std::string> users = {"(disabled)", "alice", "Bob"};
    EXPECT_EQ(RouteLocalValue(true, 2, users), "Bob");
    EXPECT_EQ(RouteLocalValue(false, 2, users), "");
    EXPECT_EQ(RouteLocalValue(true, 0, users), "");
    EXPECT_EQ(RouteLocalValue(true, -1, users), "");
    // The lookup ignores letter case. An unknown name or an empty name gives -1.
    EXPECT_EQ(FindLocalUser(users, "BOB"), 2);
    EXPECT_EQ(FindLocalUser(users, "gone"), -1);
    EXPECT_EQ(FindLocalUser(users, ""), -1);
    // An empty first argument gives "Yes" whatever the flag; otherwise the flag decides.
    EXPECT_STREQ(SenderOverrideValue("", false), "Yes");
    EXPECT_STREQ(SenderOverrideValue("VELM", false), "No");
    EXPECT_STREQ(SenderOverrideValue("VELM", true), "Yes");
}
