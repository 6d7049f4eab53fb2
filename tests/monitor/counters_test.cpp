// Day counter files: day index, names, and the today / 7 / 30 day totals across the year end.
#include "monitor/counters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/settings.h"
#include "tests/monitor/fixture.h"

namespace {

class Counters : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        setenv("VELMSMS_DATA_DIR", dir.path.c_str(), 1);
        setenv("VELMSMS_PRIVATE_DIR", (dir / "private").c_str(), 1);
        mkdir((dir / "private").c_str(), 0755);
        mkdir((dir / "private/STATS").c_str(), 0755);
        SetConfigurationPaths(dir / "SMSGW.INI", dir / "MMSC.INI");
    }
    void TearDown() override { unsetenv("VELMSMS_PRIVATE_DIR"); }
};

TEST(DayIndex, LeapYearsByTheFileRule) {
    struct {
        int y, m, d, index;
    } cases[] = {
        {2015, 1, 1, 0},     {2015, 2, 28, 58}, {2015, 3, 1, 59},
        {2015, 12, 31, 364}, {2016, 2, 29, 59}, {2016, 3, 1, 60},
        {2016, 12, 31, 365}, {2100, 3, 1, 60},  // the file's rule: /4
    };
    for (auto& c : cases)
        EXPECT_EQ(DayIndex(c.y, c.m, c.d), c.index) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(LastDayIndex(2015), 364);
    EXPECT_EQ(LastDayIndex(2016), 365);
}

TEST_F(Counters, FileNames) {
    std::string p = dir / "private/";
    EXPECT_EQ(ConnectionCounterPath("SMPP - host:2775", 2015, false),
              p + "SMPP - host-2775-2015.CTR");
    EXPECT_EQ(ConnectionCounterPath("a/b\\c", 2015, true), p + "a-b-c-2015-RECEIVED.CTR");
    EXPECT_EQ(NamedCounterPath("SMSSENT", 2015), p + "STATS/SMSSENT-2015.CTR");
    EXPECT_EQ(UndatedCounterPath("SMSQSIZE"), p + "STATS/SMSQSIZE.CTR");
    EXPECT_TRUE(IsUndatedCounter("SMSQSIZE"));
    EXPECT_TRUE(IsUndatedCounter("MMSQSIZE-SMS"));
    EXPECT_FALSE(IsUndatedCounter("SMSSENT"));
    EXPECT_FALSE(IsUndatedCounter("MMSQSIZE"));
}

TEST_F(Counters, MissingShortAndLongFiles) {
    EXPECT_EQ(ReadDayCounterFile(dir / "none.CTR")[0], 0u);
    WriteCounters(dir / "short.CTR", {{0, 5}, {1, 7}}, 6);  // the second counter is cut: zero
    DayCounters c = ReadDayCounterFile(dir / "short.CTR");
    EXPECT_EQ(c[0], 5u);
    EXPECT_EQ(c[1], 0u);
    WriteFile(dir / "long.CTR", std::string(1464, '\x01') + "trailing");
    EXPECT_EQ(ReadDayCounterFile(dir / "long.CTR")[365], 0x01010101u);
    WriteFile(dir / "empty.CTR", "");
    EXPECT_EQ(ReadDayCounterFile(dir / "empty.CTR")[0], 0u);
    // Not a file: zeros at once (a pipe is never waited on for a writer).
    ASSERT_EQ(mkfifo((dir / "pipe.CTR").c_str(), 0644), 0);
    EXPECT_EQ(ReadDayCounterFile(dir / "pipe.CTR")[0], 0u);
    mkdir((dir / "dir.CTR").c_str(), 0755);
    EXPECT_EQ(ReadDayCounterFile(dir / "dir.CTR")[0], 0u);
}

TEST_F(Counters, WindowsAcrossTheYearEnd) {
    std::string stats = dir / "private/STATS/";
    // 2016 is a leap year: its December 31 is counter 365.
    WriteCounters(
        stats + "SMSSENT-2016.CTR",
        {{365, 1}, {364, 2}, {363, 4}, {362, 8}, {361, 16}, {339, 1000}, {337, 5000}, {336, 9999}});
    WriteCounters(stats + "SMSSENT-2017.CTR", {{0, 100}, {1, 200}, {2, 400}});
    struct {
        int m, d;
        uint64_t today, last7, last30;
    } cases[] = {
        // January 3: Jan 1-3 of this year and December 28-31 of last year; 30 days reach
        // back to counter 339 of last year, January 1 to counter 337.
        {1, 3, 400, 700 + 1 + 2 + 4 + 8, 700 + 31 + 1000},
        {1, 1, 100, 100 + 1 + 2 + 4 + 8 + 16, 100 + 31 + 1000 + 5000},
    };
    for (auto& c : cases) {
        CounterTotals t = ReadNamedCounterOn("SMSSENT", 2017, c.m, c.d);
        EXPECT_EQ(t.today, c.today) << c.m << "/" << c.d;
        EXPECT_EQ(t.last7, c.last7) << c.m << "/" << c.d;
        EXPECT_EQ(t.last30, c.last30) << c.m << "/" << c.d;
    }
}

TEST_F(Counters, LeapDayInsideTheWeek) {
    std::string stats = dir / "private/STATS/";
    WriteCounters(stats + "SMSRECEIVED-2016.CTR", {{60, 3}, {59, 5}, {54, 7}, {53, 11}});
    CounterTotals t = ReadNamedCounterOn("SMSRECEIVED", 2016, 3, 1);
    EXPECT_EQ(t.today, 3u);
    EXPECT_EQ(t.last7, 15u);  // indexes 54-60: February 29 (59) included, 53 not
    EXPECT_EQ(t.last30, 26u);
}

TEST_F(Counters, UndatedQueueSizeAndWideTotals) {
    WriteCounters(dir / "private/STATS/SMSQSIZE.CTR", {{0, 42}, {1, 99}});
    CounterTotals t = ReadNamedCounterOn("SMSQSIZE", 2015, 6, 1);
    EXPECT_EQ(t.today, 42u);
    EXPECT_EQ(t.last7, 42u);
    EXPECT_EQ(t.last30, 42u);
    EXPECT_EQ(ReadCachedQueueSize(), 42u);
    // Thirty days of large counts do not wrap.
    DayCounters full;
    full.fill(0xF0000000u);
    DayCounters none{};
    CounterTotals big = SumCounterWindow(full, none, 2015, 6, 1);
    EXPECT_EQ(big.last30, 30ull * 0xF0000000u);
    // ReadNamedCounter uses today's date and reads the current year's file.
    EXPECT_EQ(ReadNamedCounter("SMSFAILED").last30, 0u);
}

}  // namespace
