// The SMS Users page through the test host with a real account store: the list and its
// type-ahead, the web login's migration, add with good and bad names, rename and delete with
// their side effects, the page's settings, and stores that are damaged or locked.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "config/scramble.h"
#include "tests/accounts/as_nobody.h"
#include "tests/accounts/store_faults.h"
#include "tests/users/users_fixture.h"
#include "users/account_editor.h"
#include "users/credits.h"

namespace {

// Each hook appends one entry here, in call order. `Hooks()` clears it, so a sheet built with
// `Hooks()` starts from an empty record, and tests compare it against exact sequences.
std::vector<std::string> g_calls;
// Records the page's request as "add:<name>" and returns 1, so the page goes on as if the MMS
// account was made.
int VaspAdd(const char* a) {
    g_calls.push_back(std::string("add:") + a);
    return 1;
}
// Records the page's request as "delete:<name>" and returns 1, so the page sees success.
int VaspDelete(const char* a) {
    g_calls.push_back(std::string("delete:") + a);
    return 1;
}
// Records "rmtree:<dir>" before removing, so a test can count the removals. The `error_code`
// overload keeps a missing or unremovable tree from throwing out of the page.
void RemoveTree(const std::string& dir) {
    g_calls.push_back("rmtree:" + dir);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
// Clears `g_calls` and wires all three recorders. Each test passes the result to `UsersSheet`, so
// entries from an earlier loop pass are gone before the page opens.
UsersPageHooks Hooks() {
    g_calls.clear();
    UsersPageHooks h;
    h.vaspOutAddUser = VaspAdd;
    h.vaspOutDeleteUser = VaspDelete;
    h.deleteDirectoryTree = RemoveTree;
    return h;
}

// True for files and directories alike; any `stat` failure counts as absent.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The store file's path as the account library builds it. Tests use it to damage the file or to
// open it with sqlite directly.
std::string DbPath() {
    char buf[1024];
    return SMSUserFilePath(buf, sizeof buf);
}

// Three accounts in a fresh directory. The list shows name in column 0 and full name in column 1,
// and asking for row 3 (one past the end) yields an empty string.
TEST(UsersPage, ListsAccountsAndTypeAheadFindsThemThroughTheStore) {
    GatewayDir dir;
    for (auto [n, f] : {std::pair{"alice", "Alice Smith"}, {"bob", "Bob Jones"}, {"Carol", ""}})
        ASSERT_TRUE(PutAccount(MakeRecord(n, f)));
    TestHost host;
    UsersSheet s(host, Hooks());
    ASSERT_EQ(ItemCount(s.page, IDC_USERS_LIST), 3);
    EXPECT_EQ(host.RowText(s.page, IDC_USERS_LIST, 0, 0), "alice");
    EXPECT_EQ(host.RowText(s.page, IDC_USERS_LIST, 0, 1), "Alice Smith");
    EXPECT_EQ(host.RowText(s.page, IDC_USERS_LIST, 1, 1), "Bob Jones");
    EXPECT_EQ(host.RowText(s.page, IDC_USERS_LIST, 3, 0), "");  // past the end: blank
    EXPECT_EQ(GetSelection(s.page, IDC_USERS_LIST), 0);

    // The cases run in sequence on one page, so each expected row is where the selection stands
    // after that typing. "CAR" reaching row 2 ("Carol") shows that matching ignores case. "zz" and
    // "alicex" find nothing and follow "al", so row 0 holds whether a miss moves the selection or
    // leaves it.
    struct {
        const char* typed;
        int row;
    } cases[] = {{"b", 1}, {"CAR", 2}, {"al", 0}, {"zz", 0}, {"alicex", 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(host.TypeAhead(s.page, IDC_USERS_LIST, c.typed));
        EXPECT_EQ(GetSelection(s.page, IDC_USERS_LIST), c.row) << c.typed;
    }
    EXPECT_TRUE(host.Failures().empty());
}

// With WebUserName "admin", opening the page creates account "admin", with the unscrambled
// password and the name as full name, and removes both keys from SMSGW.INI. With an empty
// WebUserName no account is made and WebPass stays.
TEST(UsersPage, TheOldWebLoginBecomesTheFirstAccount) {
    struct {
        const char* user;
        bool migrated;
    } cases[] = {{"admin", true}, {"", false}};
    for (const auto& c : cases) {
        GatewayDir dir("[SMSGW]\nWebUserName=" + std::string(c.user) +
                       "\nWebPass=" + ScramblePassword("zaradaz", "s3cret") + "\n");
        TestHost host;
        UsersSheet s(host, Hooks());
        UserAccountRecord r;
        EXPECT_EQ(GetAccount(c.user, &r), c.migrated) << c.user;
        if (c.migrated) {
            EXPECT_STREQ(r.password, "s3cret");
            EXPECT_STREQ(r.fullName, "admin");
            EXPECT_EQ(ItemCount(s.page, IDC_USERS_LIST), 1);
        }
        EXPECT_EQ(ReadSetting("SMSGW", "WebPass").empty(), c.migrated);
        EXPECT_EQ(dir.Read("SMSGW.INI").find("WebUserName") == std::string::npos, c.migrated);
    }
}

// Add through the editor with each kind of name: refused with its message (the editor stays
// open, nothing stored) or stored.
TEST(UsersPage, AddRefusesNamesThatCannotBeAccounts) {
    // The 100-character name is cut to the field's 50 on typing and then stored. The UTF-8 case is
    // 26 ASCII characters followed by a lone lead byte, which is refused, while "J\xC3\xB6rg" with
    // a complete two-byte sequence is stored as typed.
    const std::string hundred(100, 'x');
    const char kPath[] =
        "A user name cannot contain / \\ : = [ ] ; or control characters, cannot begin or end "
        "with a space, and cannot be \".\" or \"..\".";
    struct {
        std::string typed;
        std::string message;  // empty: accepted
        std::string stored;
    } cases[] = {
        {"", "Field is required!", ""},
        {hundred, "", std::string(50, 'x')},  // the field holds 50 characters
        {"../etc", kPath, ""},
        {"a/b", kPath, ""},
        {"a\\b", kPath, ""},
        {"..", kPath, ""},
        {".", kPath, ""},
        {"x=y", kPath, ""},
        {"[x]", kPath, ""},
        {" lead", kPath, ""},
        {"tab\there", kPath, ""},
        {"john.smith", "", "john.smith"},
        {"john smith", "", "john smith"},
        {"J\xC3\xB6rg", "", "J\xC3\xB6rg"},
        {"a" + std::string(25, 'x') + "\xC3", "A user name must be UTF-8 text.", ""},
        {"Bob", "User Bob is already defined.", ""},
        {"BOB", "User BOB is already defined.", ""},
    };
    // Each case gets a fresh directory holding only "bob", so the duplicate cases ("Bob", "BOB")
    // and the expected store contents start alike.
    for (const auto& c : cases) {
        GatewayDir dir;
        ASSERT_TRUE(PutAccount(MakeRecord("bob")));
        TestHost host;
        UsersSheet s(host, Hooks());
        // When a refusal is expected, its message box is answered before OK is clicked. A dialog
        // still open after OK must have put focus back on the name field, and is then cancelled so
        // nothing is stored.
        host.OnOpen(DIALOG_USERINFO, [&](Window* d) {
            host.Type(d, IDC_USER_NAME, c.typed);
            if (!c.message.empty()) host.AnswerNext(IDOK);
            host.Click(d, IDOK);
            if (!host.Ended(d)) {
                EXPECT_EQ(GetFocus(d), IDC_USER_NAME);
                host.Click(d, IDCANCEL);
            }
        });
        host.Click(s.page, IDC_USERS_ADD);
        EXPECT_EQ(host.LastMessage().text, c.message) << c.typed;
        // `AccountNames` walks the store by index, so an added account is expected after "bob".
        std::vector<std::string> want = {"bob"};
        if (!c.stored.empty()) want.push_back(c.stored);
        EXPECT_EQ(AccountNames(), want) << c.typed;
        EXPECT_EQ(ItemCount(s.page, IDC_USERS_LIST), int(want.size()));
        if (!c.stored.empty()) {
            // An accepted name also gets its directory under USERS and exactly one add hook call,
            // with the stored (possibly truncated) name.
            EXPECT_TRUE(Exists(dir.path + "USERS/" + c.stored)) << c.typed;
            EXPECT_EQ(g_calls, std::vector<std::string>{"add:" + c.stored});
        }
        // Nothing escaped the users directory.
        EXPECT_FALSE(Exists(dir.path + "etc"));
        EXPECT_TRUE(host.Failures().empty()) << c.typed;
    }
}

// Settings keyed by "alice" in three places: a key in the routing section, a key in the
// window-size section, and a whole per-client section. "keep" belongs to no account and must
// survive.
const char kAliceSettings[] =
    "[SMSGW]\n"
    "[Inbound SMS Routing]\nalice=+4470000\nkeep=1\n"
    "[SMPPServerAsyncWindowSize]\nalice=20\n"
    "[SMPPClient - alice]\nUseTLV=Yes\n";

// Double-clicking row 0 opens the editor for "alice", which shows her routing address. Renaming to
// "bob" moves the record after "zed", removes the old directory, carries the credit balance and
// every "alice" setting over, and calls the MMS hooks delete-then-add.
TEST(UsersPage, RenameMovesTheDirectoryAndTheOldNamesSettings) {
    GatewayDir dir(kAliceSettings);
    UserAccountRecord alice = MakeRecord("alice", "Alice");
    alice.smppLogin = 1;
    alice.acceptReceived = 1;
    ASSERT_TRUE(PutAccount(alice));
    ASSERT_TRUE(PutAccount(MakeRecord("zed")));
    // The counter must exist before the charge. The balance this leaves is read back under the new
    // name with the last argument true.
    ASSERT_TRUE(CreateCreditCounter("alice"));
    ChargeCredits("alice", -7000, nullptr, 0, false);
    TestHost host;
    UsersSheet s(host, Hooks());
    host.OnOpen(DIALOG_USERINFO, [&](Window* d) {
        EXPECT_EQ(GetText(d, IDC_USER_ADDRESSES), "+4470000");
        host.Type(d, IDC_USER_NAME, "bob");
        host.Click(d, IDOK);
    });
    host.DoubleClick(s.page, IDC_USERS_LIST, 0);
    EXPECT_EQ(AccountNames(), (std::vector<std::string>{"zed", "bob"}));
    EXPECT_FALSE(Exists(dir.path + "USERS/alice"));
    EXPECT_EQ(ChargeCredits("bob", 0, nullptr, 0, true), 7000);  // the balance moved with it
    EXPECT_EQ(ReadSetting("Inbound SMS Routing", "bob"), "+4470000");
    EXPECT_EQ(ReadSetting("Inbound SMS Routing", "alice"), "");
    EXPECT_EQ(ReadSetting("Inbound SMS Routing", "keep"), "1");
    EXPECT_EQ(ReadSetting("SMPPServerAsyncWindowSize", "alice"), "");
    EXPECT_EQ(ReadSetting("SMPPServerAsyncWindowSize", "bob"), "20");
    EXPECT_EQ(dir.Read("SMSGW.INI").find("SMPPClient - alice"), std::string::npos);
    EXPECT_EQ(ReadSetting("SMPPClient - bob", "UseTLV"), "Yes");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"delete:alice", "add:bob"}));
    EXPECT_EQ(host.RowText(s.page, IDC_USERS_LIST, 1, 0), "bob");
}

// Only the letter case changes, so the stored name becomes "Alice". The directory and the settings
// keep their lower-case key, and no hook is called.
TEST(UsersPage, ALetterCaseChangeIsNoRename) {
    GatewayDir dir(kAliceSettings);
    UserAccountRecord alice = MakeRecord("alice");
    alice.acceptReceived = 1;
    ASSERT_TRUE(PutAccount(alice));
    // Prepares the directory that must still exist after the edit.
    AccountDirectory("alice");
    TestHost host;
    UsersSheet s(host, Hooks());
    host.OnOpen(DIALOG_USERINFO, [&](Window* d) {
        host.Type(d, IDC_USER_NAME, "Alice");
        host.Click(d, IDOK);
    });
    // Edit works on the current selection, which is row 0 when the page opens.
    host.Click(s.page, IDC_USERS_EDIT);
    EXPECT_EQ(AccountNames(), std::vector<std::string>{"Alice"});
    EXPECT_TRUE(Exists(dir.path + "USERS/alice"));
    EXPECT_EQ(ReadSetting("Inbound SMS Routing", "alice"), "+4470000");
    EXPECT_EQ(ReadSetting("SMPPServerAsyncWindowSize", "alice"), "20");
    EXPECT_TRUE(g_calls.empty());
}

// Rows 0, 1 and 3 ("a", "b", "d") are picked and Delete is pressed. One question names the count.
// With No, nothing changes and no hook runs. With Yes, the three records, their directories, their
// routing keys, b's client section and d's window size are gone, and "c" stays whole.
TEST(UsersPage, DeleteAsksOnceAndRemovesEverySelectedAccount) {
    for (int answer : {IDNO, IDYES}) {
        GatewayDir dir(
            "[Inbound SMS Routing]\na=1\nb=2\nd=4\n[SMPPClient - b]\nUseTLV=No\n"
            "[SMPPServerAsyncWindowSize]\nd=9\n");
        for (const char* n : {"a", "b", "c", "d"}) {
            ASSERT_TRUE(PutAccount(MakeRecord(n)));
            AccountDirectory(n);
        }
        TestHost host;
        UsersSheet s(host, Hooks());
        ASSERT_TRUE(host.PickMany(s.page, IDC_USERS_LIST, {0, 1, 3}));
        host.AnswerNext(answer);
        host.Key(s.page, IDC_USERS_LIST, UI_KEY_DELETE);
        EXPECT_EQ(host.LastMessage().text, "Delete 3 users?");
        EXPECT_EQ(host.LastMessage().caption, "Velm SMS/MMS Gateway v2015.10.21");
        if (answer == IDNO) {
            EXPECT_EQ(AccountNames().size(), 4u);
            EXPECT_TRUE(g_calls.empty());
            continue;
        }
        EXPECT_EQ(AccountNames(), std::vector<std::string>{"c"});
        EXPECT_EQ(ItemCount(s.page, IDC_USERS_LIST), 1);
        for (const char* n : {"a", "b", "d"}) EXPECT_FALSE(Exists(dir.path + "USERS/" + n)) << n;
        EXPECT_TRUE(Exists(dir.path + "USERS/c"));
        std::string ini = dir.Read("SMSGW.INI");
        for (const char* gone : {"a=1", "b=2", "d=4", "SMPPClient - b", "d=9"})
            EXPECT_EQ(ini.find(gone), std::string::npos) << gone;
        // Exactly one "delete:b" shows the hook runs once per account, not once per selection
        // pass.
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "delete:b"), 1);
    }
}

// With one row selected (row 0 by default), the question is the singular text, not a count.
TEST(UsersPage, OneSelectedAccountAsksDeleteUser) {
    GatewayDir dir;
    ASSERT_TRUE(PutAccount(MakeRecord("a")));
    TestHost host;
    UsersSheet s(host, Hooks());
    host.AnswerNext(IDYES);
    host.Click(s.page, IDC_USERS_DELETE);
    EXPECT_EQ(host.LastMessage().text, "Delete User?");
    EXPECT_TRUE(AccountNames().empty());
}

// An account whose name is a path step (left by an older tool) is deleted without its
// "directory", which would be the users directory's parent.
TEST(UsersPage, DeletingAnAccountNamedDotDotLeavesTheDataDirectory) {
    // The stored ".." record is deleted, but the gateway directory still exists and no tree
    // removal is requested at all.
    GatewayDir dir("[SMSGW]\nDefaultMsgLimitPerDay=5\n");
    ASSERT_TRUE(PutAccount(MakeRecord("..")));
    TestHost host;
    UsersSheet s(host, Hooks());
    host.AnswerNext(IDYES);
    host.Click(s.page, IDC_USERS_DELETE);
    EXPECT_TRUE(AccountNames().empty());
    EXPECT_TRUE(Exists(dir.smsgw));
    EXPECT_EQ(std::count_if(g_calls.begin(), g_calls.end(),
                            [](const std::string& c) { return c.rfind("rmtree:", 0) == 0; }),
              0);
}

// Each case starts from its own INI. Typing "0" in the day field removes the day limit only.
// Toggling the limits box off removes both keys. Toggling it on with "0050" stores "50". "Default"
// in the threshold removes it. Toggling separate queues writes "No" and drops the threshold.
TEST(UsersPage, ApplyWritesOnlyTheSettingsTheUserChanged) {
    struct {
        const char* ini;
        std::function<void(TestHost&, Window*)> edit;
        std::vector<std::pair<const char*, const char*>> expect;  // key, value ("" = absent)
    } cases[] = {
        {"[SMSGW]\nDefaultMsgLimitPerDay=10\nDefaultMsgLimitPerMonth=300\n",
         [](TestHost& h, Window* p) { h.Type(p, IDC_USERS_DAY, "0"); },
         {{"DefaultMsgLimitPerDay", ""}, {"DefaultMsgLimitPerMonth", "300"}}},
        {"[SMSGW]\nDefaultMsgLimitPerDay=10\nDefaultMsgLimitPerMonth=300\n",
         [](TestHost& h, Window* p) { h.Click(p, IDC_USERS_LIMITS); },
         {{"DefaultMsgLimitPerDay", ""}, {"DefaultMsgLimitPerMonth", ""}}},
        {"[SMSGW]\n",
         [](TestHost& h, Window* p) {
             h.Click(p, IDC_USERS_LIMITS);
             h.Type(p, IDC_USERS_DAY, "0050");
             h.Type(p, IDC_USERS_MONTH, "900");
         },
         {{"DefaultMsgLimitPerDay", "50"}, {"DefaultMsgLimitPerMonth", "900"}}},
        {"[SMSGW]\nUserQueueThreshold=250\n",
         [](TestHost& h, Window* p) {
             EXPECT_EQ(GetText(p, IDC_USERS_THRESHOLD), "250");
             h.Type(p, IDC_USERS_THRESHOLD, "Default");
         },
         {{"UserQueueThreshold", ""}, {"SeparateUserQueues", ""}}},
        {"[SMSGW]\nUserQueueThreshold=250\n",
         [](TestHost& h, Window* p) { h.Click(p, IDC_USERS_SEPARATE); },
         {{"UserQueueThreshold", ""}, {"SeparateUserQueues", "No"}}},
    };
    for (const auto& c : cases) {
        GatewayDir dir(c.ini);
        TestHost host;
        UsersSheet s(host, Hooks());
        c.edit(host, s.page);
        EXPECT_TRUE(IsApplyEnabled(s.sheet));
        // Another console changes a key of this page that the user did not touch.
        WriteSetting("SMSGW", "StatusDialogEnabled", "No");
        host.ClickSheetButton(s.sheet, IDAPPLY);
        for (auto [key, value] : c.expect) EXPECT_EQ(ReadSetting("SMSGW", key), value) << key;
        EXPECT_EQ(ReadSetting("SMSGW", "StatusDialogEnabled"), "No");
    }
}

// Two kinds of damage give different message prefixes. The answer is queued before the sheet opens
// because the message appears while the page loads.
TEST(UsersPage, ADamagedStoreIsReportedAndNothingIsDerivedFromIt) {
    struct {
        const char* name;
        bool (*damage)(const std::string&);
        const char* says;
    } cases[] = {
        {"first bytes", FirstBytesOverwritten, "The account store cannot be opened: "},
        {"table pages", TablePagesOverwritten, "The account store cannot be read: "},
    };
    for (const auto& c : cases) {
        GatewayDir dir("[SMSGW]\nWebUserName=admin\nWebPass=AB\n");
        ASSERT_TRUE(PutAccount(MakeRecord("bob")));
        ASSERT_TRUE(c.damage(DbPath())) << c.name;
        std::string before = dir.Read("USERS/ACCOUNTS.DB");
        TestHost host;
        host.AnswerNext(IDOK);
        UsersSheet s(host, Hooks());
        // `rfind(..., 0) == 0` tests that the text starts with the expected prefix.
        EXPECT_EQ(host.LastMessage().text.rfind(c.says, 0), 0u) << host.LastMessage().text;
        EXPECT_TRUE(IsVisible(s.page, IDC_USERS_STORE_ERROR)) << c.name;
        EXPECT_FALSE(IsEnabled(s.page, IDC_USERS_ADD));
        EXPECT_FALSE(IsEnabled(s.page, IDC_USERS_DELETE));
        EXPECT_EQ(ItemCount(s.page, IDC_USERS_LIST), 0);
        // No migration into a store that only looked empty; the store file is untouched.
        EXPECT_EQ(ReadSetting("SMSGW", "WebUserName"), "admin") << c.name;
        EXPECT_EQ(dir.Read("USERS/ACCOUNTS.DB"), before) << c.name;
        EXPECT_TRUE(host.Failures().empty()) << c.name;
    }
}

// A store the console's user may not write (here: another user's, closed to others as the
// library creates it) is reported by its reason; the page offers no change, and nothing is lost.
TEST(UsersPage, AStoreThatCannotBeWrittenIsReportedAndNotChanged) {
    // The store is made by the test's user, then USERS is made read-only and the page runs as
    // nobody.
    GatewayDir dir("[SMSGW]\n");
    ASSERT_TRUE(PutAccount(MakeRecord("bob", "Bob")));
    std::string db = DbPath();
    std::string before = dir.Read("USERS/ACCOUNTS.DB");
    OpenPathToOthers(dir.path + "USERS/x");
    for (const char* f : {"SMSGW.INI", "MMSC.INI"}) chmod((dir.path + f).c_str(), 0644);
    chmod((dir.path + "USERS").c_str(), 0555);
    // The page's state is collected into one string inside `AsNobody`. It joins the message, the
    // list count, row 0's text and the add button's state, then appends the number of messages
    // after Delete.
    std::string seen = AsNobody([&] {
        TestHost host;
        host.AnswerNext(IDOK);
        UsersSheet s(host, Hooks());
        std::string out = host.LastMessage().text + "|" +
                          std::to_string(ItemCount(s.page, IDC_USERS_LIST)) + "|" +
                          host.RowText(s.page, IDC_USERS_LIST, 0, 0) + "|" +
                          (IsEnabled(s.page, IDC_USERS_ADD) ? "add" : "no add");
        host.Key(s.page, IDC_USERS_LIST, UI_KEY_DELETE);  // refused without a question
        return out + "|" + std::to_string(host.Messages().size());
    });
    // Write access is given back so the checks below and the fixture can read and clean the
    // directory.
    chmod((dir.path + "USERS").c_str(), 0770);
    // The trailing "|1" means the opening message was the only one, so Delete asked nothing. The
    // empty row text and "no add" show nothing was listed or offered.
    EXPECT_EQ(seen,
              "The account store cannot be opened: " + db + ": Permission denied.|0||no add|1");
    EXPECT_EQ(AccountNames(), std::vector<std::string>{"bob"});
    EXPECT_EQ(dir.Read("USERS/ACCOUNTS.DB"), before);
}

// Another writer holds the store: the add is refused with the reason and nothing is lost.
TEST(UsersPage, AStoreLockedByAnotherWriterRefusesTheAdd) {
    // A second connection holds an exclusive transaction, so the page's write to the store fails
    // with a lock error.
    GatewayDir dir;
    ASSERT_TRUE(PutAccount(MakeRecord("bob")));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    TestHost host;
    UsersSheet s(host, Hooks());
    host.OnOpen(DIALOG_USERINFO, [&](Window* d) {
        host.Type(d, IDC_USER_NAME, "carol");
        // A credit limit and received messages: a counter and settings for the name.
        if (!IsChecked(d, IDC_USER_CREDIT)) host.Click(d, IDC_USER_CREDIT);
        host.Type(d, IDC_USER_CREDITS, "5");
        if (!IsChecked(d, IDC_USER_ACCEPT)) host.Click(d, IDC_USER_ACCEPT);
        host.Type(d, IDC_USER_ADDRESSES, "+111");
        host.Click(d, IDOK);
    });
    // Queued after the dialog handler because the error box comes only after the editor's OK.
    host.AnswerNext(IDOK);
    host.Click(s.page, IDC_USERS_ADD);
    // The account that was not stored leaves neither a credit folder nor settings behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path + "USERS/carol"));
    EXPECT_EQ(dir.Read("SMSGW.INI").find("carol"), std::string::npos) << dir.Read("SMSGW.INI");
    EXPECT_EQ(host.LastMessage().text.rfind("User carol could not be saved: ", 0), 0u)
        << host.LastMessage().text;
    EXPECT_NE(host.LastMessage().text.find("locked"), std::string::npos);
    // The lock is released before `AccountNames` so the store can be read and shown to still hold
    // only "bob".
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(AccountNames(), std::vector<std::string>{"bob"});
    EXPECT_TRUE(g_calls.empty());  // no MMS account for an account that is not there
}

}  // namespace
