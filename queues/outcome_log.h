// The daily logs the gateway ("SMSOUT-YYYYMMDD.LOG") and the MMSC ("MMSC-YYYYMMDD.LOG") write
// one line per message outcome into, read back to tell how a test message ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads a log line by line the way the gateway's logs are read everywhere: a line is at most
// 4095 bytes; it ends at CR or LF (CR LF and CR CR LF count as one end); a full 4095-byte piece
// without an end is cut after its last space and the rest is the next line; Ctrl-Z characters
// at the start of a line are dropped.
struct LogLineReader {
    int fd = -1;
    std::string buffer;  // bytes read but not yet consumed, from `start` on
    size_t start = 0;
    bool atEnd = false;
};
bool OpenLogLineReader(const std::string& path, LogLineReader* reader);
// The next line without its end; false at the end of the file (or when it cannot be read).
bool NextLogLine(LogLineReader* reader, std::string* line);
void CloseLogLineReader(LogLineReader* reader);

// How a test message ended according to a log.
struct TestOutcome {
    bool found = false;  // a line for the message was there
    bool sent = false;   // its outcome begins with "OK"
    std::string detail;  // the outcome text when it is not OK
};
// The last "SMSOUT" line whose second field begins with id (letter case ignored) and that has
// at least four commas decides: its fifth field is the outcome.
TestOutcome FindSmsOutcome(const std::string& logPath, const std::string& id);
// The last "MMSC" line with at least six commas whose seventh field begins with id decides:
// the outcome is the sixth field, a comma and the seventh field.
TestOutcome FindMmsOutcome(const std::string& logPath, const std::string& id);

// Today's log of that name: data directory + prefix + "-YYYYMMDD.LOG" in local time.
std::string TodaysLogPath(const char* prefix);
