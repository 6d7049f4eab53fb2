// The services' counter writing: a day's counter added to (file created, a short file grown,
// a full counter kept at its maximum), concurrent services losing nothing, today's named
// counter and the undated queue size read back by the console's reader, and a file that
// cannot be written refused.
#include "services/daycounters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "monitor/counters.h"
#include "tests/monitor/fixture.h"

TEST(DayCounterWriting, AddGrowAndSaturate) {
    MonitorDir d;
    std::string path = d.stats + "X-2016.CTR";
    ASSERT_TRUE(AddToDayCounter(path, 59, 7));  // February 29, 2016
    EXPECT_EQ(ReadFile(path).size(), 60u * 4);  // zeros up to the counter, nothing after
    ASSERT_TRUE(AddToDayCounter(path, 59, 5));
    EXPECT_EQ(ReadDayCounterFile(path)[59], 12u);
    ASSERT_TRUE(AddToDayCounter(path, 365, 1));
    EXPECT_EQ(ReadFile(path).size(), 1464u);
    ASSERT_TRUE(SetDayCounter(path, 0, UINT32_MAX - 1));
    ASSERT_TRUE(AddToDayCounter(path, 0, 5));
    DayCounters c = ReadDayCounterFile(path);
    EXPECT_EQ(c[0], UINT32_MAX);  // kept at its maximum, not wrapped
    EXPECT_EQ(c[59], 12u);
    EXPECT_EQ(c[365], 1u);
    EXPECT_FALSE(AddToDayCounter(path, 366, 1));
    EXPECT_FALSE(AddToDayCounter(path, -1, 1));
    // Not a file in the counter's place: refused, nothing waited on.
    mkdir((d.stats + "DIR-2016.CTR").c_str(), 0755);
    EXPECT_FALSE(AddToDayCounter(d.stats + "DIR-2016.CTR", 0, 1));
    ASSERT_EQ(mkfifo((d.stats + "PIPE-2016.CTR").c_str(), 0644), 0);
    EXPECT_FALSE(AddToDayCounter(d.stats + "PIPE-2016.CTR", 0, 1));
}

TEST(DayCounterWriting, ConcurrentServicesLoseNothing) {
    MonitorDir d;
    std::string path = d.stats + "SMSSENT-2015.CTR";
    const int kProcs = 4, kEach = 300;
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < kEach; ++i) AddToDayCounter(path, 293, 1);
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) waitpid(k, nullptr, 0);
    EXPECT_EQ(ReadDayCounterFile(path)[293], uint32_t(kProcs * kEach));
}

TEST(DayCounterWriting, TodayAndTheQueueSizeReadBackByTheConsole) {
    MonitorDir d;
    rmdir(d.stats.c_str());  // the services make it
    ASSERT_TRUE(CountToday("SMSSUBMIT", 3));
    ASSERT_TRUE(CountToday("SMSSUBMIT", 4));
    CounterTotals t = ReadNamedCounter("SMSSUBMIT");
    EXPECT_EQ(t.today, 7u);
    EXPECT_EQ(t.last7, 7u);
    ASSERT_TRUE(SetUndatedCounter("SMSQSIZE", 42));
    ASSERT_TRUE(SetUndatedCounter("SMSQSIZE", 41));
    EXPECT_EQ(ReadCachedQueueSize(), 41u);
    EXPECT_EQ(ReadFile(d.stats + "SMSQSIZE.CTR").size(), 4u);
}
