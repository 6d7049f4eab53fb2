// The "Statistics" dialog (DIALOG_STATS), opened from the SMSC page's "Stats" button with a
// connection's name: the messages sent or received over that connection, one line per day
// with traffic and a total per month, for every year from 2000 on.
#pragma once

#include <string>
#include <vector>

#include "monitor/counters.h"
#include "ui/dialog.h"

// Opens the dialog modally over owner.
void StatisticsDialog(Window* owner, const std::string& connectionName);

// One year's counter file of a connection.
struct YearCounters {
    int year = 0;
    DayCounters days{};
};
// The years from 2000 through lastYear whose file exists (sent, or received, messages).
std::vector<YearCounters> ReadConnectionYears(const std::string& connectionName, bool received,
                                              int lastYear);
// The list lines: "October 21, 2015\t57 messages" for each day with traffic, and
// "   TOTAL - October 2015\t1234 messages" after each month with any.
struct StatisticsLine {
    std::string text;
    int year;
};
std::vector<StatisticsLine> StatisticsLines(const std::vector<YearCounters>& years);

// The chart of one year: a bar per day (slot = the day's counter), the monthly totals as a line
// at each month's middle, the months along the bottom, and a summary (total, busiest day and
// month) for readers of the screen.
ChartData StatisticsChart(const YearCounters& year, bool received);
// The chart when there are no counts at all.
ChartData EmptyStatisticsChart(bool received);

enum : int {
    IDC_STATS_SENT = 2301,      // "Messages Sent"
    IDC_STATS_RECEIVED = 2302,  // "Messages Received"
    IDC_STATS_LIST = 2303,
    IDC_STATS_NAME = 2304,   // the connection's name
    IDC_STATS_CHART = 2305,  // the selected year: bars per day, a line of the monthly totals
};
