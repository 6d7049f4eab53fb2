// The Statistics dialog: the day and month lines of a connection's counter files across years,
// leap years by the files' rule, months without traffic, totals past 32 bits, damaged files, and
// the sent / received switch with the last line selected.
#include "monitor/stats_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/monitor/fixture.h"
#include "ui/testhost.h"

namespace {

std::vector<std::string> Texts(const std::vector<StatisticsLine>& lines) {
    std::vector<std::string> out;
    for (const StatisticsLine& l : lines) out.push_back(l.text);
    return out;
}

YearCounters Year(int year, std::initializer_list<std::pair<int, uint32_t>> days) {
    YearCounters y;
    y.year = year;
    for (auto& d : days) y.days[size_t(d.first)] = d.second;
    return y;
}

}  // namespace

TEST(StatisticsLines, DaysAndMonthsAcrossYears) {
    std::vector<YearCounters> years = {
        // 2015: counter 365 does not exist in a year without February 29.
        Year(2015, {{293, 57}, {294, 3}, {364, 1}, {365, 999}}),
        // 2016, a leap year: February 29 is counter 59, March 1 counter 60.
        Year(2016, {{0, 5}, {59, 7}, {60, 9}, {365, 2}}),
        // Nothing but zeros: no line at all.
        Year(2017, {}),
        // Two days of 3e9: the month total passes 32 bits and is shown whole.
        Year(2018, {{0, 3000000000u}, {1, 3000000000u}}),
    };
    EXPECT_EQ(Texts(StatisticsLines(years)), (std::vector<std::string>{
                                                 "October 21, 2015\t57 messages",
                                                 "October 22, 2015\t3 messages",
                                                 "   TOTAL - October 2015\t60 messages",
                                                 "December 31, 2015\t1 messages",
                                                 "   TOTAL - December 2015\t1 messages",
                                                 "January 1, 2016\t5 messages",
                                                 "   TOTAL - January 2016\t5 messages",
                                                 "February 29, 2016\t7 messages",
                                                 "   TOTAL - February 2016\t7 messages",
                                                 "March 1, 2016\t9 messages",
                                                 "   TOTAL - March 2016\t9 messages",
                                                 "December 31, 2016\t2 messages",
                                                 "   TOTAL - December 2016\t2 messages",
                                                 "January 1, 2018\t3000000000 messages",
                                                 "January 2, 2018\t3000000000 messages",
                                                 "   TOTAL - January 2018\t6000000000 messages",
                                             }));
}

// A year's chart: a bar per day by the files' leap rule, monthly totals at the months' middles,
// the months as ticks, and the summary the screen reader hears.
TEST(StatisticsChart, OneYear) {
    ChartData leap = StatisticsChart(Year(2016, {{0, 5}, {59, 7}, {60, 9}, {365, 2}}), false);
    EXPECT_EQ(leap.title, "Messages Sent in 2016");
    EXPECT_EQ(leap.slots, 366);
    ASSERT_EQ(leap.bars.values.size(), 366u);
    EXPECT_EQ(leap.bars.values[59], 7u);  // February 29
    EXPECT_EQ(leap.bars.values[365], 2u);
    EXPECT_EQ(leap.ticks.size(), 12u);
    EXPECT_EQ(leap.ticks[2], "Mar");
    EXPECT_EQ(leap.tickAt[2], 60);
    EXPECT_EQ(leap.line.values, (std::vector<uint64_t>{5, 7, 9, 0, 0, 0, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(leap.line.at[1], 31 + 14);  // the middle of February
    EXPECT_EQ(leap.line.labels[11], "December 2016");
    EXPECT_EQ(leap.summary,
              "23 messages sent in 2016. Busiest day March 1 (9), busiest month March (9).");

    // Without February 29 the year has 365 bars; the unused last counter is no day.
    ChartData plain = StatisticsChart(Year(2015, {{293, 57}, {365, 999}}), true);
    EXPECT_EQ(plain.title, "Messages Received in 2015");
    EXPECT_EQ(plain.slots, 365);
    EXPECT_EQ(plain.bars.values.size(), 365u);
    EXPECT_EQ(plain.tickAt[2], 59);
    EXPECT_EQ(plain.summary,
              "57 messages received in 2015. Busiest day October 21 (57), busiest month October "
              "(57).");
    EXPECT_EQ(StatisticsChart(Year(2017, {}), false).summary, "0 messages sent in 2017.");
    EXPECT_EQ(EmptyStatisticsChart(true).slots, 0);
}

// Years are read from 2000 on; missing years are left out, damaged files count what they hold.
TEST(StatisticsLines, CounterFilesOfAConnection) {
    MonitorDir d;
    std::string base = d.priv + "SMPP - smsc.example-2775-";
    WriteCounters(base + "1999.CTR", {{0, 1}});               // before 2000: never shown
    WriteCounters(base + "2003.CTR", {{31, 4}});              // February 1
    WriteCounters(base + "2004.CTR", {{0, 1}, {1, 2}}, 6);    // cut in its second counter
    WriteFile(base + "2005.CTR", "");                         // empty
    WriteFile(base + "2006.CTR", std::string(4000, '\x01'));  // oversized
    mkdir((base + "2007.CTR").c_str(), 0755);                 // not a file
    WriteCounters(base + "2008-RECEIVED.CTR", {{100, 11}});   // received only
    std::vector<YearCounters> sent = ReadConnectionYears("SMPP - smsc.example:2775", false, 2008);
    std::vector<int> years;
    for (const YearCounters& y : sent) years.push_back(y.year);
    EXPECT_EQ(years, (std::vector<int>{2003, 2004, 2005, 2006}));
    std::vector<std::string> lines = Texts(StatisticsLines(sent));
    EXPECT_EQ(lines[0], "February 1, 2003\t4 messages");
    EXPECT_EQ(lines[2], "January 1, 2004\t1 messages");
    EXPECT_EQ(lines[3], "   TOTAL - January 2004\t1 messages");
    EXPECT_EQ(lines[4], "January 1, 2006\t16843009 messages");  // 0x01010101
    EXPECT_EQ(lines.back(), "   TOTAL - December 2006\t522133279 messages");
    std::vector<YearCounters> received =
        ReadConnectionYears("SMPP - smsc.example:2775", true, 2008);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(Texts(StatisticsLines(received)),
              (std::vector<std::string>{"April 10, 2008\t11 messages",
                                        "   TOTAL - April 2008\t11 messages"}));
}

TEST(StatisticsDialog, SentAndReceivedLists) {
    MonitorDir d;
    int y, m, day;
    LocalToday(&y, &m, &day);
    std::string base = d.priv + "COM1--";  // "COM1:" with its ":" made "-"
    WriteCounters(base + std::to_string(y - 1) + ".CTR", {{0, 5}});
    WriteCounters(base + std::to_string(y) + ".CTR", {{1, 6}});
    WriteCounters(base + std::to_string(y) + "-RECEIVED.CTR", {{2, 7}});
    TestHost host;
    host.OnOpen("DIALOG_STATS", [&](Window* w) {
        EXPECT_EQ(GetTitle(w), "Statistics");
        EXPECT_EQ(GetText(w, IDC_STATS_NAME), "COM1:");
        EXPECT_TRUE(IsChecked(w, IDC_STATS_SENT));
        ASSERT_EQ(ItemCount(w, IDC_STATS_LIST), 4);
        EXPECT_EQ(ItemText(w, IDC_STATS_LIST, 0),
                  "January 1, " + std::to_string(y - 1) + "\t5 messages");
        EXPECT_EQ(ItemText(w, IDC_STATS_LIST, 2),
                  "January 2, " + std::to_string(y) + "\t6 messages");
        EXPECT_EQ(GetSelection(w, IDC_STATS_LIST), 3);  // the last line
        // The chart shows the selected line's year.
        ASSERT_NE(GetChart(w, IDC_STATS_CHART), nullptr);
        EXPECT_EQ(GetChart(w, IDC_STATS_CHART)->title, "Messages Sent in " + std::to_string(y));
        EXPECT_EQ(GetChart(w, IDC_STATS_CHART)->bars.values[1], 6u);
        host.Pick(w, IDC_STATS_LIST, 0);
        EXPECT_EQ(GetChart(w, IDC_STATS_CHART)->title, "Messages Sent in " + std::to_string(y - 1));
        EXPECT_EQ(GetChart(w, IDC_STATS_CHART)->line.values[0], 5u);
        host.Click(w, IDC_STATS_RECEIVED);
        ASSERT_EQ(ItemCount(w, IDC_STATS_LIST), 2);
        EXPECT_EQ(ItemText(w, IDC_STATS_LIST, 0),
                  "January 3, " + std::to_string(y) + "\t7 messages");
        EXPECT_EQ(GetSelection(w, IDC_STATS_LIST), 1);
        EXPECT_EQ(GetChart(w, IDC_STATS_CHART)->title, "Messages Received in " + std::to_string(y));
        host.Click(w, IDC_STATS_SENT);
        EXPECT_EQ(ItemCount(w, IDC_STATS_LIST), 4);
        host.Click(w, IDOK);
    });
    StatisticsDialog(nullptr, "COM1:");
    // A connection without files: an empty list, nothing said.
    host.OnOpen("DIALOG_STATS", [&](Window* w) {
        EXPECT_EQ(ItemCount(w, IDC_STATS_LIST), 0);
        EXPECT_EQ(GetChart(w, IDC_STATS_CHART)->summary, "No messages sent over this connection.");
        host.PressEscape(w);
    });
    StatisticsDialog(nullptr, "COM9:");
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_TRUE(host.Failures().empty()) << host.Failures()[0];
}
