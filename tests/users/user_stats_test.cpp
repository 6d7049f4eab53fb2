// The account statistics lines from an account's usage counter files.
#include "users/user_stats.h"

#include <gtest/gtest.h>

#include <fstream>

#include "monitor/counters.h"
#include "tests/users/users_fixture.h"
#include "users/usage.h"

namespace {

// Writes a full 366-counter year file, zero except at the given day indexes.
void WriteYear(const std::string& account, int year,
               const std::vector<std::pair<int, uint32_t>>& days) {  // day index, count
    std::vector<uint32_t> counts(366, 0);
    for (auto [index, n] : days) counts[size_t(index)] = n;
    // The temporary stream is flushed and closed at the end of the statement.
    std::ofstream(UsageCounterPath(account, year), std::ios::binary)
        .write(reinterpret_cast<const char*>(counts.data()), 366 * 4);
}

TEST(UserStats, DaysAndMonthTotalsOfEveryYearSince2000) {
    GatewayDir dir;
    AccountDirectory("bob");
    // 2016 is a leap year: February 29 is day 59 and March 1 day 60.
    WriteYear("bob", 2016,
              {{DayIndex(2016, 2, 29), 3}, {DayIndex(2016, 3, 1), 4}, {DayIndex(2016, 3, 31), 1}});
    // 2015 is not a leap year, so counter 365 is no day and its 99 is never reported.
    WriteYear("bob", 2015, {{DayIndex(2015, 12, 31), 57}, {364 + 1, 99}});  // counter 365 unused
    WriteYear("bob", 1999, {{0, 5}});                                       // before 2000
    // An 8-byte file holds only two zero counters and adds no lines.
    std::ofstream(UsageCounterPath("bob", 2017), std::ios::binary) << std::string(8, '\0');
    // Only days with a non-zero count appear, each month ends with its total line, years run from
    // 2000 upward, and "1 messages" stays plural.
    EXPECT_EQ(AccountStatsLines("bob", 2017), (std::vector<std::string>{
                                                  "December 31, 2015\t57 messages",
                                                  "   TOTAL - December 2015\t57 messages",
                                                  "February 29, 2016\t3 messages",
                                                  "   TOTAL - February 2016\t3 messages",
                                                  "March 1, 2016\t4 messages",
                                                  "March 31, 2016\t1 messages",
                                                  "   TOTAL - March 2016\t5 messages",
                                              }));
    EXPECT_TRUE(AccountStatsLines("nobody", 2017).empty());
    // Unknown accounts and ".." both give no lines.
    EXPECT_TRUE(AccountStatsLines("..", 2017).empty());
}

}  // namespace
