// Account usage counters (today and this month) from the account's yearly .QTA file.
#include "users/usage.h"

#include <cstdio>

#include "config/directories.h"
#include "monitor/counters.h"

namespace {
// February has 29 days here; ReadAccountUsageOn cuts it to 28 in a year that IsCounterLeapYear
// rejects.
constexpr int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}

std::string UsageCounterPath(std::string_view account, int year) {
    if (account.empty() || account == "." || account == "..") return {};
    char name[32];
    std::snprintf(name, sizeof name, "%d.QTA", year);
    return GetUsersDirectory() + FileSafeName(account) + "/" + name;
}

AccountUsage ReadAccountUsageOn(std::string_view account, int year, int month, int day) {
    AccountUsage usage;
    std::string path = UsageCounterPath(account, year);
    // An unusable name or a month outside 1..12 returns zero counts without reading any file; the
    // day is not checked here.
    if (path.empty() || month < 1 || month > 12) return usage;
    DayCounters counters = ReadDayCounterFile(path);
    usage.today = counters[size_t(DayIndex(year, month, day))];
    int days = kMonthDays[month - 1];
    if (month == 2 && !IsCounterLeapYear(year)) days = 28;
    // Adds the counters from the month's first day index through its last. February 2023 covers
    // days 1 to 28.
    for (int i = DayIndex(year, month, 1); i <= DayIndex(year, month, days); ++i)
        usage.month += counters[size_t(i)];
    return usage;
}

AccountUsage ReadAccountUsage(std::string_view account) {
    int y, m, d;
    LocalToday(&y, &m, &d);
    return ReadAccountUsageOn(account, y, m, d);
}
