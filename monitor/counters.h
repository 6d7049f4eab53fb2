// Day counter files of the gateway: names, day index, and the named-counter totals that the
// status page shows (today, last 7 days, last 30 days). The gateway service writes these
// files; the console only reads them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// One counter per day of the year: 366 unsigned 32-bit little-endian values (1464 bytes).
constexpr int kCounterDays = 366;
using DayCounters = std::array<uint32_t, kCounterDays>;

// The counter files' own leap rule: a year divisible by 4. The gateway lays its files out by
// this rule, so the reader must use it too.
bool IsCounterLeapYear(int year);
// Index of a date in a year's counter file: January 1 is 0; in a leap year February 29 is 59
// and every later day one further on. month 1-12, day 1-31.
int DayIndex(int year, int month, int day);
// Index of December 31 of a year: 365 in a leap year, 364 otherwise.
int LastDayIndex(int year);

// Reads a day counter file. A missing or unreadable file is all zeros (so is anything but a
// regular file: a pipe in its place is never waited on), a short one reads as zeros beyond
// its end; bytes past the 366th counter are ignored.
DayCounters ReadDayCounterFile(const std::string& path);

// Private data directory + connection name (":", "/", "\" made "-") + "-%d.CTR", or
// "-%d-RECEIVED.CTR" for received messages.
std::string ConnectionCounterPath(std::string_view connectionName, int year, bool received);
// Private data directory + "STATS/" + name + "-%u.CTR" (dated) or + ".CTR" (undated).
std::string NamedCounterPath(std::string_view name, int year);
std::string UndatedCounterPath(std::string_view name);
// A name that holds both "SMS" and "QSIZE" is the undated single-value kind (SMSQSIZE).
bool IsUndatedCounter(std::string_view name);

struct CounterTotals {
    uint64_t today = 0;
    uint64_t last7 = 0;
    uint64_t last30 = 0;
};

// Sums a year's counters (and the previous year's where the window reaches back over
// January 1) for the window ending at the given date. Totals are 64-bit so that thirty days
// of large counts never wrap.
CounterTotals SumCounterWindow(const DayCounters& thisYear, const DayCounters& lastYear, int year,
                               int month, int day);

// Totals of a named gateway counter for today's local date, or for a given date.
CounterTotals ReadNamedCounter(std::string_view name);
CounterTotals ReadNamedCounterOn(std::string_view name, int year, int month, int day);

// Counter 0 of STATS/SMSQSIZE.CTR: the queue size the gateway keeps when CacheQSize is set
// (0 when the file cannot be read).
uint32_t ReadCachedQueueSize();

// Today's local date.
void LocalToday(int* year, int* month, int* day);
