// Live SMPP sessions: the flag files a session holds locked, how the console tells live from
// stale ones, and the SMPP Client Connections dialog built on them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>

#include "libs/smsuser/activeusers.h"
#include "monitor/counters.h"
#include "tests/users/users_fixture.h"
#include "users/account_editor.h"
#include "users/active_clients.h"
#include "users/credits.h"
#include "users/smpp_clients.h"
#include "users/usage.h"

namespace {

// The directory text is turned into a std::string before the local buffer goes out of scope, so
// callers may keep the result.
std::string FlagDir() {
    char buf[1024];
    return SMSActiveUsersDirectory(buf, sizeof buf);
}

// Success of stat means any entry at the path, a directory included, which the directory-flag
// check relies on.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A flag that no session holds: what a crashed server leaves behind.
void StaleFlag(const std::string& name) {
    // The temporary stream is closed at the end of the statement, so an empty file exists at once
    // with no descriptor or lock held on it.
    std::ofstream(FlagDir() + name) << "";
}

// Sessions held by another process, as the gateway's server holds them; ended on destruction.
struct Sessions {
    // Stays -1 when a pipe could not be made, so the destructor waits for no child.
    pid_t pid = -1;
    // The parent's write end of the done pipe; closing it is what lets the child finish.
    int release = -1;
    explicit Sessions(
        const std::vector<std::tuple<const char*, unsigned, char, const char*>>& flags) {
        // The child writes one byte on ready once every flag is held; the parent closing done
        // gives the child's read end-of-file.
        int ready[2], done[2];
        if (pipe(ready) != 0 || pipe(done) != 0) return;
        pid = fork();
        if (pid == 0) {
            // Only its own pipe ends: an inherited end of another holder's pipe would keep
            // that holder alive after the test releases it.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != ready[1] && fd != done[0]) close(fd);
            std::vector<int> fds;
            for (auto [origin, serial, bind, account] : flags) {
                char path[1024];
                int fd = SMSCreateActiveUserFlag(origin, serial, bind, account, path, sizeof path);
                // If a flag is refused the child exits before writing, so the parent's read on
                // ready gets 0 and its expectation fails instead of blocking.
                if (fd < 0) _exit(2);
                // The descriptors stay open so every lock lasts until the process exits.
                fds.push_back(fd);
            }
            char c = 1;
            if (write(ready[1], &c, 1) != 1) _exit(3);
            (void)read(done[0], &c, 1);  // until the test closes its end
            // _exit skips the test framework's destructors in the child; exiting closes the
            // descriptors and drops the locks, but nothing deletes the files, which are then
            // stale.
            _exit(0);
        }
        // Without closing its copy of the write end, the parent's read would never see end-of-file
        // if the child died early.
        close(ready[1]);
        close(done[0]);
        char c = 0;
        // Blocks until the child holds every requested flag, so the test body only sees sessions
        // that are already live.
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        release = done[1];
    }
    ~Sessions() {
        // Ends the child's wait on the done pipe.
        if (release >= 0) close(release);
        // Reaps the child, so its locks are gone before the destructor returns.
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

TEST(SessionFlags, ALockedFlagIsLiveAndAnUnlockedOneIsStaleAndDeleted) {
    GatewayDir dir;
    char path[1024];
    int fd = SMSCreateActiveUserFlag("127.0.0.1", 7, 'T', "bob", path, sizeof path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(std::string(path), FlagDir() + "127.0.0.1-7-T-bob.FLG");
    // A second check returns 1 again, showing that the check neither releases nor deletes a held
    // flag.
    EXPECT_EQ(SMSActiveUserFlagIsLive(path), 1);
    EXPECT_EQ(SMSActiveUserFlagIsLive(path), 1);  // testing does not end it
    SMSReleaseActiveUserFlag(fd, path);
    EXPECT_FALSE(Exists(path));

    // An unlocked flag is reported as not live and removed by the same call; a missing path is
    // just not live.
    StaleFlag("A1-1-T-bob.FLG");
    EXPECT_EQ(SMSActiveUserFlagIsLive((FlagDir() + "A1-1-T-bob.FLG").c_str()), 0);
    EXPECT_FALSE(Exists(FlagDir() + "A1-1-T-bob.FLG"));
    EXPECT_EQ(SMSActiveUserFlagIsLive((FlagDir() + "missing.FLG").c_str()), 0);
    // A directory with a flag's name is not live but is left in place.
    mkdir((FlagDir() + "X-1-T-dir.FLG").c_str(), 0755);
    EXPECT_EQ(SMSActiveUserFlagIsLive((FlagDir() + "X-1-T-dir.FLG").c_str()), 0);
    EXPECT_TRUE(Exists(FlagDir() + "X-1-T-dir.FLG"));

    // Names a server must not make: they would not parse back or would leave the directory.
    struct {
        const char* origin;
        char bind;
        const char* account;
    } refused[] = {{"a-b", 'T', "bob"}, {"", 'T', "bob"},    {"A1", 'X', "bob"},
                   {"A1", 'T', ""},     {"A1", 'T', "../x"}, {"A1/..", 'R', "bob"}};
    // Refused: a dash in the origin, an empty origin, a bind letter other than T, R or S, an empty
    // account, and path separators in either name.
    for (const auto& r : refused)
        EXPECT_EQ(SMSCreateActiveUserFlag(r.origin, 1, r.bind, r.account, path, sizeof path), -1)
            << r.origin << " " << r.account;
}

// The account keeps any later dashes and its UTF-8 bytes, and the extension matches in any letter
// case; an empty part, fewer than three dashes or another extension fail.
TEST(SessionFlags, FlagNamesSplitAtTheFirstThreeDashes) {
    struct {
        const char* file;
        bool ok;
        const char* origin;
        const char* bind;
        const char* account;
    } cases[] = {
        {"A1-1-T-bob.FLG", true, "A1", "T", "bob"},
        {"A1-2-R-mary-jane.flg", true, "A1", "R", "mary-jane"},
        {"10.0.0.1-99-S-J\xC3\xB6rg.Flg", true, "10.0.0.1", "S", "J\xC3\xB6rg"},
        {"A1-1-T-.FLG", false, "", "", ""},
        {"A1-1-T.FLG", false, "", "", ""},
        {"nodashes.FLG", false, "", "", ""},
        {"-1-T-bob.FLG", false, "", "", ""},
        {"A1-1-T-bob.TXT", false, "", "", ""},
    };
    for (const auto& c : cases) {
        std::string origin, bind, account;
        EXPECT_EQ(ParseFlagName(c.file, &origin, &bind, &account), c.ok) << c.file;
        // On failure the outputs are not checked.
        if (!c.ok) continue;
        EXPECT_EQ(origin, c.origin);
        EXPECT_EQ(bind, c.bind);
        EXPECT_EQ(account, c.account);
    }
}

TEST(SessionFlags, AccountsAreCountedOverThousandsOfFlags) {
    GatewayDir dir;
    // Three thousand unlocked flags test that collection copes with a large directory and removes
    // them all.
    for (int i = 0; i < 3000; ++i) StaleFlag("A" + std::to_string(i) + "-1-T-old.FLG");
    Sessions live({{"A1", 1, 'T', "bob"}, {"A1", 2, 'R', "BOB"}, {"B2", 3, 'S', "eve"}});
    std::vector<ActiveAccount> got = CollectActiveAccounts(FlagDir());
    ASSERT_EQ(got.size(), 2u);
    // Sorted by lower-cased name because the test does not rely on the order CollectActiveAccounts
    // returns.
    std::sort(got.begin(), got.end(), [](const ActiveAccount& a, const ActiveAccount& b) {
        return LowerAscii(a.name) < LowerAscii(b.name);
    });
    // Which spelling survives is not fixed, so only the lower-cased name is compared.
    EXPECT_EQ(LowerAscii(got[0].name), "bob");  // "bob" and "BOB" are one account
    EXPECT_EQ(got[0].connections, 2u);
    // The line is name, a tab, then the count, with "connection" singular for 1 and plural
    // otherwise.
    EXPECT_EQ(ActiveAccountLine(got[1]), "eve\t1 connection");
    EXPECT_EQ(ActiveAccountLine({"bob", 2}), "bob\t2 connections");
    // Every stale flag went; the live ones stayed.
    size_t left = 0;
    // Counts every entry left in the flag directory.
    for (auto& e : std::filesystem::directory_iterator(FlagDir())) (void)e, ++left;
    EXPECT_EQ(left, 3u);
    EXPECT_EQ(CollectActiveAccounts(FlagDir(), 1).size(), 1u);  // the cap on accounts
}

TEST(SmppClients, ListsLiveAccountsWithTheirOriginsAndEndsWithSuspend) {
    GatewayDir dir;
    UserAccountRecord bob = MakeRecord("bob");
    bob.smppLogin = 1;
    ASSERT_TRUE(PutAccount(bob));
    ASSERT_TRUE(CreateCreditCounter("bob"));
    ChargeCredits("bob", -5000, nullptr, 0, false);
    int y, m, d;
    LocalToday(&y, &m, &d);
    AccountDirectory("bob");
    {
        // The usage file holds 366 four-byte counts, one per day of the year; a 1 on today's index
        // makes both the day and month totals read 1.
        std::vector<uint32_t> counts(366, 0);
        counts[size_t(DayIndex(y, m, d))] = 1;
        std::ofstream(UsageCounterPath("bob", y), std::ios::binary)
            .write(reinterpret_cast<const char*>(counts.data()), 366 * 4);
    }
    // A stale flag for the same account must be deleted while the dialog lists, not counted as a
    // fourth connection.
    StaleFlag("A1-3-S-bob.FLG");
    StaleFlag("nodashes.FLG");
    TestHost host;
    {
        // Three sessions from two origins: the details group them per origin and count each bind,
        // T as transceiver and R as receiver.
        Sessions live({{"A1", 1, 'T', "bob"}, {"A1", 2, 'R', "bob"}, {"C9", 4, 'T', "bob"}});
        host.OnOpen(DIALOG_SMPPCLIENTS, [&](Window* w) {
            ASSERT_EQ(ItemCount(w, IDC_CLIENTS_LIST), 1);
            EXPECT_EQ(ItemText(w, IDC_CLIENTS_LIST, 0), "bob\t3 connections");
            EXPECT_FALSE(Exists(FlagDir() + "A1-3-S-bob.FLG"));
            host.Pick(w, IDC_CLIENTS_LIST, 0);
            EXPECT_EQ(GetText(w, IDC_CLIENTS_DETAILS),
                      "1 message sent today, 1 message sent this month\r\n\r\nConnections:\r\n"
                      "A1 - 1 transceiver, 1 receiver\r\nC9 - 1 transceiver\r\n");
            // Queues OK as the answer to the next message box.
            host.AnswerNext(IDOK);
            host.Click(w, IDC_CLIENTS_SUSPEND);
            // rfind at position 0 returning 0 means the message starts with that text.
            EXPECT_EQ(host.LastMessage().text.rfind("SMPP access disabled for account.\r\n", 0),
                      0u);
            host.Click(w, IDOK);
        });
        // The dialog returns 1 when closed with OK.
        EXPECT_EQ(SmppClientsDialog(nullptr), 1);
    }
    UserAccountRecord after;
    ASSERT_TRUE(GetAccount("bob", &after));
    // Suspend clears smppLogin but keeps the account's credit counter.
    EXPECT_EQ(after.smppLogin, 0);
    EXPECT_TRUE(HasCreditCounter("bob"));
    EXPECT_EQ(ChargeCredits("bob", 0, nullptr, 0, true), 0);
    EXPECT_TRUE(host.Failures().empty());
}

// The clients dialog's Edit keeps the account's name: the record and the name's settings
// stay together, and no second account appears.
TEST(SmppClients, EditUserChangesTheAccountButNeverItsName) {
    GatewayDir dir;
    UserAccountRecord bob = MakeRecord("bob");
    bob.smppLogin = 1;
    ASSERT_TRUE(PutAccount(bob));
    TestHost host;
    // One live session makes bob the only row, so picking row 0 selects him.
    Sessions live({{"A1", 1, 'T', "bob"}});
    host.OnOpen(DIALOG_USERINFO, [&](Window* e) {
        EXPECT_EQ(GetText(e, IDC_USER_NAME), "bob");
        // The name field is disabled, so the edit cannot rename the account.
        EXPECT_FALSE(IsEnabled(e, IDC_USER_NAME));
        EXPECT_TRUE(host.Type(e, IDC_USER_FULLNAME, "Bob Renamed Not"));
        host.Click(e, IDOK);
    });
    host.OnOpen(DIALOG_SMPPCLIENTS, [&](Window* w) {
        host.Pick(w, IDC_CLIENTS_LIST, 0);
        host.Click(w, IDC_CLIENTS_EDIT);
        host.Click(w, IDOK);
    });
    EXPECT_EQ(SmppClientsDialog(nullptr), 1);
    UserAccountRecord after;
    ASSERT_TRUE(GetAccount("bob", &after));
    EXPECT_STREQ(after.fullName, "Bob Renamed Not");
    // No message box was shown during the edit.
    EXPECT_TRUE(host.Messages().empty());
}

TEST(SmppClients, TheListFollowsSessionsEveryFiveSecondsAndKeepsTheSelection) {
    GatewayDir dir;
    TestHost host;
    auto live1 = std::make_unique<Sessions>(
        std::vector<std::tuple<const char*, unsigned, char, const char*>>{{"A1", 1, 'T', "amy"},
                                                                          {"A1", 2, 'T', "amy"}});
    std::unique_ptr<Sessions> live2;
    host.OnOpen(DIALOG_SMPPCLIENTS, [&](Window* w) {
        EXPECT_EQ(ItemText(w, IDC_CLIENTS_LIST, 0), "amy\t2 connections");
        host.Pick(w, IDC_CLIENTS_LIST, 0);
        // Started while the dialog is open; AMY merges with amy into one row.
        live2 = std::make_unique<Sessions>(
            std::vector<std::tuple<const char*, unsigned, char, const char*>>{
                {"B1", 1, 'R', "AMY"}, {"B1", 2, 'S', "zoe"}});
        // 4000 ms is short of the refresh period, so the list is unchanged until the full 5000 ms.
        host.Advance(4000);
        EXPECT_EQ(ItemText(w, IDC_CLIENTS_LIST, 0), "amy\t2 connections");  // not yet
        host.Advance(1000);
        ASSERT_EQ(ItemCount(w, IDC_CLIENTS_LIST), 2);
        EXPECT_EQ(ItemText(w, IDC_CLIENTS_LIST, 0), "amy\t3 connections");
        EXPECT_EQ(ItemText(w, IDC_CLIENTS_LIST, 1), "zoe\t1 connection");
        // The refresh keeps row 0 selected, and the details follow the new sessions of the
        // selected account.
        EXPECT_EQ(GetSelection(w, IDC_CLIENTS_LIST), 0);
        EXPECT_NE(GetText(w, IDC_CLIENTS_DETAILS).find("B1 - 1 receiver\r\n"), std::string::npos);
        // Destroying the holder ends its child, leaving amy's two flags unlocked for the next
        // refresh to drop.
        live1.reset();  // amy's first two sessions end
        host.Advance(5000);
        // The name as the remaining session's flag spells it.
        EXPECT_EQ(LowerAscii(ItemText(w, IDC_CLIENTS_LIST, 0)), "amy\t1 connection");
        live2.reset();
        host.Advance(5000);
        // With no sessions the list empties and the details are cleared.
        EXPECT_EQ(ItemCount(w, IDC_CLIENTS_LIST), 0);
        EXPECT_EQ(GetText(w, IDC_CLIENTS_DETAILS), "");
        host.Click(w, IDCANCEL);
    });
    // Closing with Cancel makes the dialog return 0.
    EXPECT_EQ(SmppClientsDialog(nullptr), 0);
    EXPECT_TRUE(host.Failures().empty());
}

}  // namespace
