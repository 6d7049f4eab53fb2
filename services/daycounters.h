// The services' side of the day counter files (see monitor/counters.h for their layout): adding
// to a day's counter and setting the single value of an undated counter. Every change is made
// under an exclusive lock on the file, so two services counting at once lose nothing, and a
// reader never sees a counter half written (each is one 4-byte write).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Adds n to counter index of the file, creating it (and a short file's missing counters) as
// zeros. A counter that would pass 2^32 - 1 stays there. False when the file cannot be
// written (a directory or a pipe in its place, no rights).
bool AddToDayCounter(const std::string& path, int index, uint32_t n);
// Sets counter index of the file to value, the same way.
bool SetDayCounter(const std::string& path, int index, uint32_t value);

// A named gateway counter's file for today's local date (STATS/<name>-<year>.CTR in the private
// data directory, STATS created when missing): adds n to today's counter.
bool CountToday(std::string_view name, uint32_t n);
// The undated kind (STATS/<name>.CTR): sets its value.
bool SetUndatedCounter(std::string_view name, uint32_t value);
