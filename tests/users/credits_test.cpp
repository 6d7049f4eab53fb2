// Credit counter files and the account usage counters.
#include "users/credits.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "config/directories.h"
#include "config/settings.h"
#include "tests/config/temp_dir.h"
#include "users/usage.h"

namespace {

// Each test gets a fresh temporary directory, and SetUp points the data directory variable and
// both configuration files into it, so counters written by one test never reach another.
class Credits : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        // The overwrite flag 1 replaces whatever value an earlier test in the same process left
        // behind.
        setenv("VELMSMS_DATA_DIR", dir.path.c_str(), 1);
        SetConfigurationPaths(dir / "SMSGW.INI", dir / "MMSC.INI");
    }
    std::string Counter(const char* account) { return GetUsersDirectory(account) + "SMS.CTR"; }
    // Encodes the low n bytes of v, least significant first; negative values go through two's
    // complement, so Bytes(2500, 4) is C4 09 00 00 and Bytes(-3, 4) is FD FF FF FF.
    static std::string Bytes(int64_t v, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += char(uint64_t(v) >> (8 * i));
        return s;
    }
    // Decodes an 8-byte little-endian counter as a signed value, walking from byte 7 down; any
    // other file size gives -1, which no expected balance equals.
    static int64_t Stored(const std::string& path) {
        std::string s = ReadFile(path);
        if (s.size() != 8) return -1;
        uint64_t u = 0;
        for (int i = 7; i >= 0; --i) u = u << 8 | uint8_t(s[size_t(i)]);
        return int64_t(u);
    }
};

// The 4-byte form holds whole credits and reads as thousandths (25 becomes 25000), bytes after the
// first 8 are ignored, and negative stored values read as 0.
TEST_F(Credits, StoredFormsReadAsBalances) {
    struct {
        std::string content;
        int64_t balance;
    } cases[] = {
        {Bytes(2500, 8), 2500},
        {Bytes(25, 4), 25000},  // the older whole-credit form
        {"", 0},                // an empty counter: 0
        {"abc", 0},             // any other short length: 0
        {Bytes(-7000, 8), 0},   // a negative value reads as 0
        {Bytes(-3, 4), 0},
        {Bytes(1234, 8) + "tail", 1234},
    };
    // A charge of 0 with the read-only flag only reports the balance, so each case can simply
    // overwrite the same file.
    for (auto& c : cases) {
        WriteFile(Counter("bob"), c.content);
        // The streamed content size tells which case failed.
        EXPECT_EQ(ChargeCredits("bob", 0, nullptr, 0, true), c.balance) << c.content.size();
    }
}

TEST_F(Credits, ChargesAndAdditions) {
    ASSERT_FALSE(HasCreditCounter("bob"));
    // With no counter file the account is unlimited, and charging it does not create a file.
    EXPECT_EQ(ChargeCredits("bob", 500, nullptr, 0, false),
              kUnlimitedCredits);  // no counter: unlimited
    ASSERT_FALSE(HasCreditCounter("bob"));

    ASSERT_TRUE(CreateCreditCounter("bob"));
    EXPECT_TRUE(HasCreditCounter("bob"));
    // ParseCredits("2.5") is 2500 thousandths; negating it turns the charge into an addition, 0 +
    // 2500.
    EXPECT_EQ(ChargeCredits("bob", -ParseCredits("2.5"), nullptr, 0, false), 2500);
    EXPECT_EQ(Stored(Counter("bob")), 2500);

    // A 4-byte counter is rewritten in the 8-byte form on the first charge.
    WriteFile(Counter("bob"), Bytes(25, 4));
    // The 4-byte 25 reads as 25000; less the 1000 charge that leaves 24000, written back as 8
    // bytes.
    EXPECT_EQ(ChargeCredits("bob", 1000, nullptr, 0, false), 24000);
    EXPECT_EQ(ReadFile(Counter("bob")).size(), 8u);
    EXPECT_EQ(Stored(Counter("bob")), 24000);

    // Adding -10 to 3 credits leaves 0; a charge beyond the balance stores 0 and says so.
    WriteFile(Counter("bob"), Bytes(3000, 8));
    // -ParseCredits("-10") is a charge of 10000; the call returns the unclamped 3000 - 10000 =
    // -7000 while the file keeps 0.
    EXPECT_EQ(ChargeCredits("bob", -ParseCredits("-10"), nullptr, 0, false), 3000 - 10000);
    EXPECT_EQ(Stored(Counter("bob")), 0);
    WriteFile(Counter("bob"), Bytes(1000, 8));
    char message[100] = "";
    // With a message buffer, an overdraft of 1000 - 2000 = -1000 also fills in the text naming the
    // account.
    EXPECT_EQ(ChargeCredits("bob", 2000, message, sizeof message, false), -1000);
    EXPECT_STREQ(message, "Account bob:  credit limit exceeded.");
    EXPECT_EQ(Stored(Counter("bob")), 0);

    // Read-only charges change nothing.
    WriteFile(Counter("bob"), Bytes(1000, 8));
    message[0] = '\0';
    // Read-only still computes 1000 - 5000 = -4000 and writes the message, but leaves the file at
    // 1000.
    EXPECT_EQ(ChargeCredits("bob", 5000, message, sizeof message, true), -4000);
    EXPECT_STREQ(message, "Account bob:  credit limit exceeded.");
    EXPECT_EQ(Stored(Counter("bob")), 1000);

    // Extreme amounts do not overflow.
    EXPECT_EQ(ChargeCredits("bob", INT64_MIN, nullptr, 0, true), INT64_MAX);

    // Deleting succeeds only while a counter exists, so the second call fails.
    ASSERT_TRUE(DeleteCreditCounter("bob"));
    EXPECT_FALSE(HasCreditCounter("bob"));
    EXPECT_FALSE(DeleteCreditCounter("bob"));
}

TEST_F(Credits, LocalSystemAndUnsafeNamesAreUnlimited) {
    // Both spellings are listed to show the special account name is matched regardless of letter
    // case.
    for (const char* name : {"localsystem", "LocalSystem"}) {
        WriteFile(GetUsersDirectory(name) + "SMS.CTR", Bytes(5, 8));
        EXPECT_EQ(ChargeCredits(name, 1000, nullptr, 0, false), kUnlimitedCredits) << name;
        // The file still holds 5, so the charge never touched it.
        EXPECT_EQ(Stored(GetUsersDirectory(name) + "SMS.CTR"), 5) << name;
    }
    // Names that are no directory of their own never reach outside the users directory.
    for (const char* name : {"", ".", ".."}) {
        // For these names the counter path is empty, creation fails and charges are unlimited.
        EXPECT_EQ(CreditCounterPath(name), "") << name;
        EXPECT_FALSE(CreateCreditCounter(name)) << name;
        EXPECT_EQ(ChargeCredits(name, 1, nullptr, 0, false), kUnlimitedCredits) << name;
    }
    // A slash in the name becomes '-', so "../x" stays one directory, "..-x", inside the users
    // directory.
    EXPECT_EQ(CreditCounterPath("../x"), GetUsersDirectory() + "..-x/SMS.CTR");
}

TEST_F(Credits, ChargeWaitsForAnotherProcessHoldingTheCounter) {
    ASSERT_TRUE(CreateCreditCounter("carol"));
    WriteFile(Counter("carol"), Bytes(5000, 8));
    // ready tells the parent the child holds the lock; release tells the child to let go.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The other process: holds the counter for writing until told to let go.
        int fd = open(Counter("carol").c_str(), O_RDWR);
        flock(fd, LOCK_EX);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        // _exit skips the exit handlers and destructors the child inherited from the test process.
        _exit(0);
    }
    char c;
    // Blocks until the child has taken the lock, so the checks below really run against a held
    // counter.
    ASSERT_EQ(read(ready[0], &c, 1), 1);

    // A reader is never blocked.
    EXPECT_EQ(ChargeCredits("carol", 0, nullptr, 0, true, 0), 5000);
    // A writer that may not wait gives up, changing nothing.
    EXPECT_EQ(ChargeCredits("carol", 1000, nullptr, 0, false, 250), kUnlimitedCredits);
    // Creating an already locked counter also gives up within its 250 ms wait.
    EXPECT_FALSE(CreateCreditCounter("carol", 250));
    EXPECT_EQ(Stored(Counter("carol")), 5000);

    // A writer that waits gets the counter once the other process lets go.
    std::thread letGo([&] {
        // Releasing after 400 ms while the check below asks for at least 300 ms leaves room for
        // timer slack.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        (void)!write(release[1], &c, 1);
    });
    auto start = std::chrono::steady_clock::now();
    // The 10000 ms wait is far longer than the 400 ms hold, so this charge succeeds: 5000 - 1000 =
    // 4000.
    EXPECT_EQ(ChargeCredits("carol", 1000, nullptr, 0, false, 10000), 4000);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    letGo.join();
    // Reaps the child once it has exited after the release.
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(Stored(Counter("carol")), 4000);
}

// Four processes each charge 7 a hundred times; any unserialised read-modify-write would lose
// updates, leaving more than 1000000 - 2800 = 997200.
TEST_F(Credits, ConcurrentChargesLoseNothing) {
    ASSERT_TRUE(CreateCreditCounter("dave"));
    WriteFile(Counter("dave"), Bytes(1000000, 8));
    const int kProcs = 4, kCharges = 100;
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Results are ignored; only the final stored total is checked.
            for (int i = 0; i < kCharges; ++i) ChargeCredits("dave", 7, nullptr, 0, false);
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    EXPECT_EQ(Stored(Counter("dave")), 1000000 - kProcs * kCharges * 7);
}

// Values are thousandths: trailing zeros after the point are dropped, whole values show no point,
// and INT64_MIN formats without overflowing.
TEST(CreditText, FormatAndParse) {
    struct {
        int64_t value;
        const char* text;
    } formats[] = {{1500, "1.5"},
                   {1050, "1.05"},
                   {1005, "1.005"},
                   {2000, "2"},
                   {0, "0"},
                   {-500, "-0.5"},
                   {INT64_MIN, "-9223372036854775.808"}};
    for (auto& f : formats) EXPECT_EQ(FormatCredits(f.value), f.text) << f.value;
    struct {
        const char* text;
        int64_t value;
    } parses[] = {{" 1.2345", 1234},
                  {"7.", 7000},
                  {"2.5", 2500},
                  {"-10", -10000},
                  {"-2.5", -2500},
                  {".5", 500},
                  {"abc", 0},
                  {"", 0},
                  {"3x.5", 3000},
                  {"1.2.3", 1200},
                  {"99999999999999999999", INT64_MAX}};
    // Leading spaces are skipped, digits past the third decimal are cut (" 1.2345" gives 1234),
    // parsing stops at the first character that does not fit ("3x.5" gives 3000, "1.2.3" gives
    // 1200), no digits gives 0, and too large a number saturates.
    for (auto& p : parses) EXPECT_EQ(ParseCredits(p.text), p.value) << p.text;
}

TEST_F(Credits, UsageTodayAndMonth) {
    // 1464 bytes are 366 counters of 4 bytes, one per day, index 0 being January 1.
    std::string data(1464, '\0');
    // Stores v little-endian at byte offset index * 4.
    auto set = [&](int index, uint32_t v) {
        for (int b = 0; b < 4; ++b) data[size_t(index) * 4 + size_t(b)] = char(v >> (8 * b));
    };
    // 2016 is a leap year: February 29 is 59, March 1 is 60, March 31 is 90.
    set(59, 3);
    set(58, 2);
    set(31, 1);
    set(60, 10);
    set(90, 20);
    set(91, 40);
    // A year's counter file is named by the year with the QTA extension.
    WriteFile(GetUsersDirectory("erin") + "2016.QTA", data);
    struct {
        int m, d;
        uint64_t today, month;
    } cases[] = {{2, 29, 3, 6}, {3, 31, 20, 30}, {3, 1, 10, 30}, {4, 1, 40, 40}, {5, 5, 0, 0}};
    // The month is the whole calendar month, not just up to the day: February 29 gives 3 today and
    // 1 + 2 + 3 = 6; March 1 and March 31 both give 10 + 20 = 30; April 1 has only counter 91, 40.
    for (auto& c : cases) {
        AccountUsage u = ReadAccountUsageOn("erin", 2016, c.m, c.d);
        EXPECT_EQ(u.today, c.today) << c.m << "/" << c.d;
        EXPECT_EQ(u.month, c.month) << c.m << "/" << c.d;
    }
    // A missing usage file reads as all zeros.
    EXPECT_EQ(ReadAccountUsageOn("nobody", 2016, 3, 1).month, 0u);
    EXPECT_EQ(UsageCounterPath("erin", 2016), GetUsersDirectory() + "erin/2016.QTA");
}

}  // namespace
