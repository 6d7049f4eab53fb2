// Day counter files: layout, names and the today / last 7 / last 30 totals.
#include "monitor/counters.h"

#include <cstdio>
#include <ctime>

#include "config/directories.h"
#include "platform/files.h"

namespace {

// Days before each month in a year without February 29.
constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Case-blind substring search over ASCII: only a-z are folded to upper case, so other bytes must
// match exactly. Every start position is tried in turn. An empty part matches at position 0, so
// the result is true.
bool ContainsNoCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    // The bound i + part.size() <= text.size() keeps text[i + k] inside text. The early return
    // above guarantees part fits, so this sum never starts past the end.
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < part.size()) {
            char a = text[i + k], b = part[k];
            if (a >= 'a' && a <= 'z') a = char(a - 32);
            if (b >= 'a' && b <= 'z') b = char(b - 32);
            if (a != b) break;
            ++k;
        }
        if (k == part.size()) return true;
    }
    return false;
}

}  // namespace

// By this rule 1900 and 2100 count as leap years too. DayIndex, LastDayIndex and the Statistics
// dialog all use it, so every file is read with the same layout.
bool IsCounterLeapYear(int year) {
    return year % 4 == 0;
}

// Example: March 1, 2024 gives 59 + 1 - 1 = 59, then 60 because the year is leap. February 29,
// 2024 gives 31 + 29 - 1 = 59 and is not shifted. Days are not checked against their month:
// February 31 of 2023 gives 61, which is a March slot.
int DayIndex(int year, int month, int day) {
    if (month < 1) month = 1;
    if (month > 12) month = 12;
    int index = kDaysBeforeMonth[month - 1] + day - 1;
    // From March on, a leap year has an extra day before the date. January and February keep the
    // same index in every year.
    if (IsCounterLeapYear(year) && month > 2) ++index;
    // Clamped to 0..365 so callers can index a DayCounters array without checking. Day 0 of
    // January gives -1, which becomes 0.
    if (index < 0) index = 0;
    if (index >= kCounterDays) index = kCounterDays - 1;
    return index;
}

int LastDayIndex(int year) {
    return IsCounterLeapYear(year) ? 365 : 364;
}

// got starts at 0, so if nothing is read the loop does not run and every counter stays zero. A
// trailing group of fewer than 4 bytes is dropped.
DayCounters ReadDayCounterFile(const std::string& path) {
    DayCounters counters{};
    unsigned char bytes[kCounterDays * 4];
    size_t got = 0;
    files::ReadFileHead(path, bytes, sizeof bytes, &got);
    for (size_t i = 0; i + 4 <= got; i += 4) {
        // Little-endian: the bytes 10 27 00 00 (hex) decode to 10000.
        counters[i / 4] = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 |
                          uint32_t(bytes[i + 2]) << 16 | uint32_t(bytes[i + 3]) << 24;
    }
    return counters;
}

std::string ConnectionCounterPath(std::string_view connectionName, int year, bool received) {
    char suffix[32];
    // The buffer of 32 fits the longest result, an 11-character int plus "-RECEIVED.CTR".
    std::snprintf(suffix, sizeof suffix, received ? "-%d-RECEIVED.CTR" : "-%d.CTR", year);
    return PrivateDataDirectory() + FileSafeName(connectionName) + suffix;
}

std::string NamedCounterPath(std::string_view name, int year) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%u.CTR", unsigned(year));
    // Unlike ConnectionCounterPath, the name is used as given, without FileSafeName.
    return PrivateDataDirectory() + "STATS/" + std::string(name) + suffix;
}

std::string UndatedCounterPath(std::string_view name) {
    return PrivateDataDirectory() + "STATS/" + std::string(name) + ".CTR";
}

bool IsUndatedCounter(std::string_view name) {
    // Both parts are searched independently, so "QSIZE-SMS" and "smsqsize" are undated as well.
    return ContainsNoCase(name, "SMS") && ContainsNoCase(name, "QSIZE");
}

CounterTotals SumCounterWindow(const DayCounters& thisYear, const DayCounters& lastYear, int year,
                               int month, int day) {
    CounterTotals totals;
    const int today = DayIndex(year, month, day);
    totals.today = thisYear[today];
    // Window of n days ending today: what this year's file holds, then the end of last year.
    auto window = [&](int n) {
        uint64_t sum = 0;
        int taken = 0;
        for (int i = today; i >= 0 && taken < n; --i, ++taken) sum += thisYear[i];
        for (int i = LastDayIndex(year - 1); i >= 0 && taken < n; --i, ++taken) sum += lastYear[i];
        return sum;
    };
    totals.last7 = window(7);
    totals.last30 = window(30);
    return totals;
}

CounterTotals ReadNamedCounterOn(std::string_view name, int year, int month, int day) {
    if (IsUndatedCounter(name)) {
        CounterTotals totals;
        totals.today = totals.last7 = totals.last30 =
            ReadDayCounterFile(UndatedCounterPath(name))[0];
        return totals;
    }
    DayCounters thisYear = ReadDayCounterFile(NamedCounterPath(name, year));
    // Last year's file is only needed in the first 30 days of the year.
    DayCounters lastYear{};
    // Index 29 (January 30) already holds 30 days of this year. Only indices 0..28 reach back into
    // last year. Otherwise lastYear stays zeros, which the window never touches.
    if (DayIndex(year, month, day) < 29)
        lastYear = ReadDayCounterFile(NamedCounterPath(name, year - 1));
    return SumCounterWindow(thisYear, lastYear, year, month, day);
}

void LocalToday(int* year, int* month, int* day) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r counts years from 1900 and months from 0, hence the adjustments below.
    localtime_r(&now, &tm);
    *year = tm.tm_year + 1900;
    *month = tm.tm_mon + 1;
    *day = tm.tm_mday;
}

CounterTotals ReadNamedCounter(std::string_view name) {
    int y, m, d;
    LocalToday(&y, &m, &d);
    return ReadNamedCounterOn(name, y, m, d);
}

uint32_t ReadCachedQueueSize() {
    // A missing file reads as zeros, so this returns 0.
    return ReadDayCounterFile(UndatedCounterPath("SMSQSIZE"))[0];
}
