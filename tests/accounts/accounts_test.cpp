// The account store of libsmsuser.so: record layout, order, lookups, type-ahead, sharing
// between processes and durability of committed accounts.
#include "libs/smsuser/accounts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "libs/smsuser/smsuser.h"
#include "tests/accounts/as_nobody.h"
#include "tests/accounts/store_faults.h"
#include "tests/config/temp_dir.h"

namespace {

UserAccountRecord Make(const std::string& name, const char* password = "pw") {
    UserAccountRecord r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
    std::snprintf(r.password, sizeof r.password, "%s", password);
    return r;
}

class Accounts : public ::testing::Test {
protected:
    TempDir dir;
    int h = 0;
    void SetUp() override {
        setenv("VELMSMS_DATA_DIR", dir.path.c_str(), 1);
        WriteFile(dir / "SMSGW.INI", "[SMSGW]\nUsersDir=" + dir.path + "users\n");
        SMSIniSetFilename((dir / "SMSGW.INI").c_str());
        ASSERT_NE(SMSOpenUserFile(&h, GENERIC_READ | GENERIC_WRITE), 0);
        ASSERT_NE(h, 0);
    }
    void TearDown() override { SMSCloseUserFile(h); }
    std::vector<std::string> Names(int handle) {
        std::vector<std::string> names;
        UserAccountRecord r;
        for (int i = 0; SMSGetUserRecord(handle, i, &r); ++i) names.push_back(r.name);
        return names;
    }
};

TEST_F(Accounts, StoredInTheUsersDirectory) {
    char path[512];
    SMSUserFilePath(path, sizeof path);
    EXPECT_EQ(std::string(path), dir / "users/ACCOUNTS.DB");
    struct stat st;
    EXPECT_EQ(stat(path, &st), 0);
}

TEST_F(Accounts, RecordsComeBackByteForByte) {
    UserAccountRecord r = Make("alice", "secret");
    std::snprintf(r.fullName, sizeof r.fullName, "Alice Example");
    r.webLoginDisabled = 1;
    r.smppLogin = 1;
    r.maxPerDay = 100;
    r.maxPerMonth = -1;
    std::snprintf(r.ipRestriction, sizeof r.ipRestriction, "10.0.0.1");
    std::snprintf(r.forcedSender, sizeof r.forcedSender, "VELM");
    std::snprintf(r.speedLimit, sizeof r.speedLimit, "10/60");
    r.webMenuOption = USER_WEBMENU_SMS_MMS;
    r.adminAccess = USER_ADMIN_ACCESS;
    r.acceptReceived = 1;
    ASSERT_TRUE(SMSAddUser(h, &r));
    UserAccountRecord back;
    ASSERT_TRUE(SMSFindUserRecord(h, "ALICE", &back));
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
    // The limits sit little-endian at offsets 206 and 210, the admin letter at 420.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&back);
    EXPECT_EQ(bytes[206], 100);
    EXPECT_EQ(bytes[210], 0xFF);
    EXPECT_EQ(bytes[420], 'j');
    EXPECT_EQ(bytes[419], 0xB2);
}

TEST_F(Accounts, OrderIsStableAndNamesIgnoreCase) {
    for (const char* n : {"carol", "alice", "bob"})
        ASSERT_TRUE(SMSAddUser(h, &(const UserAccountRecord&)Make(n)));
    EXPECT_EQ(SMSGetRecordCount(h), 3);
    EXPECT_EQ(Names(h), (std::vector<std::string>{"carol", "alice", "bob"}));

    // Adding "ALICE" replaces alice in its place, with the new spelling and contents.
    UserAccountRecord r = Make("ALICE", "new");
    ASSERT_TRUE(SMSAddUser(h, &r));
    EXPECT_EQ(SMSGetRecordCount(h), 3);
    EXPECT_EQ(Names(h), (std::vector<std::string>{"carol", "ALICE", "bob"}));
    UserAccountRecord back;
    ASSERT_TRUE(SMSFindUserRecord(h, "alice", &back));
    EXPECT_STREQ(back.password, "new");

    EXPECT_TRUE(SMSDeleteUser(h, "CAROL"));
    EXPECT_FALSE(SMSDeleteUser(h, "carol"));
    EXPECT_FALSE(SMSFindUserRecord(h, "carol", &back));
    EXPECT_EQ(Names(h), (std::vector<std::string>{"ALICE", "bob"}));
    // A re-added account goes to the end: keys are never reused.
    ASSERT_TRUE(SMSAddUser(h, &(const UserAccountRecord&)Make("carol")));
    EXPECT_EQ(Names(h), (std::vector<std::string>{"ALICE", "bob", "carol"}));
    EXPECT_FALSE(SMSGetUserRecord(h, 3, &back));
    EXPECT_FALSE(SMSGetUserRecord(h, -1, &back));
}

TEST_F(Accounts, WalksAndRandomReadsAcrossManyAccounts) {
    const int kCount = 700;  // several read-ahead chunks
    for (int i = 0; i < kCount; ++i) {
        UserAccountRecord r = Make("user" + std::to_string(i));
        r.maxPerDay = i;
        ASSERT_TRUE(SMSAddUser(h, &r));
    }
    UserAccountRecord r;
    // A full walk, a walk from the middle, and reads in no order.
    int n = 0;
    for (; SMSGetUserRecord(h, n, &r); ++n) ASSERT_EQ(int(r.maxPerDay), n);
    EXPECT_EQ(n, kCount);
    for (int i = 333; i < kCount; ++i) {
        ASSERT_TRUE(SMSGetUserRecord(h, i, &r));
        ASSERT_EQ(int(r.maxPerDay), i);
    }
    for (int i : {699, 0, 256, 255, 512, 1, 698, 257}) {
        ASSERT_TRUE(SMSGetUserRecord(h, i, &r));
        EXPECT_EQ(std::string(r.name), "user" + std::to_string(i));
    }
    // A change through this handle shows at once, in the middle of a walk too.
    ASSERT_TRUE(SMSGetUserRecord(h, 300, &r));
    UserAccountRecord changed = Make("user301");
    changed.maxPerDay = 9999;
    ASSERT_TRUE(SMSAddUser(h, &changed));
    ASSERT_TRUE(SMSGetUserRecord(h, 301, &r));
    EXPECT_EQ(int(r.maxPerDay), 9999);
    ASSERT_TRUE(SMSDeleteUser(h, "user302"));
    ASSERT_TRUE(SMSGetUserRecord(h, 302, &r));
    EXPECT_STREQ(r.name, "user303");
    EXPECT_EQ(SMSGetRecordCount(h), kCount - 1);
}

TEST_F(Accounts, TypeAheadFindsTheFirstInStoreOrder) {
    for (const char* n : {"bob", "Alice", "albert", "BOBBY", "a_b", "axb", "100%", "1000"})
        ASSERT_TRUE(SMSAddUser(h, &(const UserAccountRecord&)Make(n)));
    struct {
        const char* text;
        int index;
        const char* name;
    } cases[] = {
        {"al", 1, "Alice"}, {"ALB", 2, "albert"}, {"bobb", 3, "BOBBY"}, {"b", 0, "bob"},
        {"", 0, "bob"},     {"x", -1, ""},        {"a_", 4, "a_b"},     {"100%", 6, "100%"},
        {"10", 6, "100%"},  {"1000", 7, "1000"},  {"bobby2", -1, ""},
    };
    for (auto& c : cases) {
        UserAccountRecord r = Make("");
        EXPECT_EQ(SMSFindFirstUserRecord(h, c.text, &r), c.index) << c.text;
        if (c.index >= 0) {
            EXPECT_STREQ(r.name, c.name) << c.text;
        }
    }
}

TEST_F(Accounts, RefusedChanges) {
    UserAccountRecord r = Make("");
    EXPECT_FALSE(SMSAddUser(h, &r));  // no name
    // A name filling all 51 bytes is cut to 50 characters.
    std::memset(r.name, 'n', sizeof r.name);
    ASSERT_TRUE(SMSAddUser(h, &r));
    UserAccountRecord back;
    ASSERT_TRUE(SMSFindUserRecord(h, std::string(50, 'N').c_str(), &back));
    EXPECT_EQ(std::strlen(back.name), 50u);

    int ro = 0;
    ASSERT_TRUE(SMSOpenUserFile(&ro, GENERIC_READ));
    EXPECT_FALSE(SMSAddUser(ro, &(const UserAccountRecord&)Make("x")));
    EXPECT_FALSE(SMSDeleteUser(ro, back.name));
    EXPECT_EQ(SMSGetRecordCount(ro), 1);
    EXPECT_TRUE(SMSCloseUserFile(ro));
    EXPECT_FALSE(SMSCloseUserFile(ro));
    EXPECT_EQ(SMSGetRecordCount(ro), -1);  // a closed store is not an empty one
    EXPECT_FALSE(SMSGetUserRecord(ro, 0, &back));
    EXPECT_EQ(SMSFindFirstUserRecord(ro, "", &back), -1);
}

TEST_F(Accounts, AnotherHandleSeesChanges) {
    int other = 0;
    ASSERT_TRUE(SMSOpenUserFile(&other, GENERIC_READ | GENERIC_WRITE));
    ASSERT_TRUE(SMSAddUser(h, &(const UserAccountRecord&)Make("one")));
    EXPECT_EQ(Names(other), (std::vector<std::string>{"one"}));
    ASSERT_TRUE(SMSAddUser(other, &(const UserAccountRecord&)Make("two")));
    EXPECT_EQ(Names(other), (std::vector<std::string>{"one", "two"}));  // own changes at once
    // Another handle (another process) sees them within a quarter of a second: a walk by
    // index reads ahead and looks for foreign changes at most that often.
    auto eventually = [&](int handle, std::vector<std::string> want) {
        for (int i = 0; i < 100 && Names(handle) != want; ++i) usleep(10000);
        return Names(handle) == want;
    };
    EXPECT_TRUE(eventually(h, {"one", "two"}));
    ASSERT_TRUE(SMSDeleteUser(other, "one"));
    EXPECT_TRUE(eventually(h, {"two"}));
    UserAccountRecord r;
    EXPECT_EQ(SMSFindFirstUserRecord(h, "t", &r), 0);
    // Lookups by name always see the store as it stands.
    ASSERT_TRUE(SMSAddUser(other, &(const UserAccountRecord&)Make("three")));
    EXPECT_TRUE(SMSFindUserRecord(h, "THREE", &r));
    EXPECT_EQ(SMSFindFirstUserRecord(h, "th", &r), 1);
    SMSCloseUserFile(other);
}

TEST_F(Accounts, SeveralProcessesAddAtOnce) {
    const int kProcs = 4, kEach = 150;
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int mine = 0;
            if (!SMSOpenUserFile(&mine, GENERIC_READ | GENERIC_WRITE)) _exit(2);
            for (int i = 0; i < kEach; ++i) {
                UserAccountRecord r = Make("p" + std::to_string(p) + "u" + std::to_string(i));
                if (!SMSAddUser(mine, &r)) _exit(3);
                // Readers in the same moment see whole records.
                UserAccountRecord back;
                if (i % 10 == 0 && SMSGetUserRecord(mine, 0, &back) && back.name[0] != 'p')
                    _exit(4);
            }
            SMSCloseUserFile(mine);
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(SMSGetRecordCount(h), kProcs * kEach);
}

TEST_F(Accounts, CommittedAccountsSurviveAKilledWriter) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 5; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            int mine = 0;
            if (!SMSOpenUserFile(&mine, GENERIC_READ | GENERIC_WRITE)) _exit(2);
            for (int i = 0;; ++i) {
                std::string name = "r" + std::to_string(round) + "u" + std::to_string(i);
                UserAccountRecord r = Make(name);
                if (!SMSAddUser(mine, &r)) _exit(3);
                name += '\n';
                if (write(fds[1], name.data(), name.size()) != ssize_t(name.size())) _exit(4);
            }
        }
        close(fds[1]);
        usleep(20000 + rng() % 200000);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::string reported;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) reported.append(buf, size_t(n));
        close(fds[0]);
        // Every account whose add returned is there, in a store that still opens cleanly.
        int fresh = 0;
        ASSERT_TRUE(SMSOpenUserFile(&fresh, GENERIC_READ | GENERIC_WRITE));
        size_t count = 0;
        for (size_t pos = 0, end; (end = reported.find('\n', pos)) != std::string::npos;
             pos = end + 1) {
            std::string name = reported.substr(pos, end - pos);
            UserAccountRecord r;
            ASSERT_TRUE(SMSFindUserRecord(fresh, name.c_str(), &r)) << name;
            ++count;
        }
        EXPECT_GT(count, 0u) << "round " << round;
        ASSERT_TRUE(
            SMSAddUser(fresh, &(const UserAccountRecord&)Make("after" + std::to_string(round))));
        SMSCloseUserFile(fresh);
    }
}

}  // namespace

namespace {

std::string Mode(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "missing";
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", unsigned(st.st_mode & 07777));
    return buf;
}

// Sets the umask for one scope.
struct Umask {
    mode_t old;
    explicit Umask(mode_t m) : old(umask(m)) {}
    ~Umask() { umask(old); }
};

// The modes of the users directory, the database and its WAL files while a handle is open.
std::string StoreModes(const std::string& users) {
    return Mode(users) + " " + Mode(users + "ACCOUNTS.DB") + " " + Mode(users + "ACCOUNTS.DB-wal") +
           " " + Mode(users + "ACCOUNTS.DB-shm");
}

}  // namespace

TEST_F(Accounts, PasswordsAreClosedToOtherUsers) {
    // A store made under the loosest umask: the directory 0770, database and journals 0600.
    {
        Umask loose(0);
        WriteFile(dir / "SMSGW.INI", "[SMSGW]\nUsersDir=" + dir.path + "fresh/users\n");
        int fresh = 0;
        ASSERT_TRUE(SMSOpenUserFile(&fresh, GENERIC_READ | GENERIC_WRITE));
        ASSERT_TRUE(SMSAddUser(fresh, &(const UserAccountRecord&)Make("alice", "secret")));
        EXPECT_EQ(StoreModes(dir / "fresh/users/"), "0770 0600 0600 0600");
        SMSCloseUserFile(fresh);
    }
    // A store an older version left open to everyone (0755 directory, 0664 files): whoever
    // opens it with the right to change it takes every right of other users off; rights an
    // administrator gave the group stay.
    WriteFile(dir / "SMSGW.INI", "[SMSGW]\nUsersDir=" + dir.path + "users\n");
    ASSERT_TRUE(SMSAddUser(h, &(const UserAccountRecord&)Make("bob", "secret")));
    const std::string users = dir / "users/";
    chmod(users.c_str(), 0755);
    for (const char* f : {"ACCOUNTS.DB", "ACCOUNTS.DB-wal", "ACCOUNTS.DB-shm"})
        ASSERT_EQ(chmod((users + f).c_str(), 0664), 0) << f;
    int writer = 0;
    ASSERT_TRUE(SMSOpenUserFile(&writer, GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(StoreModes(users), "0750 0660 0660 0660");
    SMSCloseUserFile(writer);
}

namespace {

// What a reader of a store learns: whether it opens, the count, the names a walk gives, a
// lookup, and the reason the library gives for any failure.
std::string ReadStore() {
    int handle = 0;
    char why[512];
    if (!SMSOpenUserFile(&handle, GENERIC_READ)) {
        SMSGetUserFileError(0, why, sizeof why);
        return std::string("not opened: ") + why;
    }
    std::string out = "count " + std::to_string(SMSGetRecordCount(handle)) + ", names";
    UserAccountRecord r;
    for (int i = 0; SMSGetUserRecord(handle, i, &r); ++i) out += " [" + std::string(r.name) + "]";
    out += SMSFindUserRecord(handle, "bob", &r) ? ", bob found" : ", bob not found";
    if (SMSGetUserFileError(handle, why, sizeof why)) out += std::string(", failed: ") + why;
    SMSCloseUserFile(handle);
    return out;
}

}  // namespace

TEST_F(Accounts, DamagedStoresAreReportedNeverReadAsEmpty) {
    // What a reader sees of each damage besides the reason; it never sees "no accounts".
    const char* seen[] = {
        "not opened: ",
        "not opened: ",
        "not opened: ",
        "count -1, names, bob not found, failed: ",
        "count 2, names [] [], bob found, failed: ",
        "count 2, names [alice] [bob], bob found, failed: ",
    };
    static_assert(sizeof seen / sizeof *seen == sizeof kStoreFaults / sizeof *kStoreFaults,
                  "one expectation per damage");
    SMSCloseUserFile(h);
    h = 0;
    for (size_t i = 0; i < sizeof kStoreFaults / sizeof *kStoreFaults; ++i) {
        const StoreFault& fault = kStoreFaults[i];
        const std::string users = dir.path + "case" + std::to_string(i) + "/users/";
        WriteFile(dir / "SMSGW.INI", "[SMSGW]\nUsersDir=" + users + "\n");
        int w = 0;
        ASSERT_TRUE(SMSOpenUserFile(&w, GENERIC_READ | GENERIC_WRITE));
        ASSERT_TRUE(SMSAddUser(w, &(const UserAccountRecord&)Make("alice")));
        ASSERT_TRUE(SMSAddUser(w, &(const UserAccountRecord&)Make("bob")));
        SMSCloseUserFile(w);
        const std::string db = users + "ACCOUNTS.DB";
        ASSERT_TRUE(fault.apply(db)) << fault.name;
        const std::string want = seen[i] + db + ": " + fault.reason;
        if (fault.permission) {
            OpenPathToOthers(users);
            EXPECT_EQ(AsNobody(ReadStore), want) << fault.name;
        } else {
            EXPECT_EQ(ReadStore(), want) << fault.name;
        }
    }
}
