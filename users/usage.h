// An account's usage counters: "%d.QTA" in the account's directory, one day counter file per
// year written by the gateway service; the console reads today's count and the month's sum.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct AccountUsage {
    uint64_t today = 0;
    uint64_t month = 0;  // every day of the current month, February 29 included
};

// Path of the account's usage file for a year; empty for a name that cannot be a directory.
std::string UsageCounterPath(std::string_view account, int year);
AccountUsage ReadAccountUsageOn(std::string_view account, int year, int month, int day);
AccountUsage ReadAccountUsage(std::string_view account);  // today's local date
