// What the gateway writes about an outbound request: the [ErrorDetail] section of a request that
// will be tried again, the outcome line of SMSOUT-YYYYMMDD.LOG (in the data directory, local
// date), the counters, and the connection's status file.
//
// The outcome line has comma-separated fields, and the console reads the second (the request's
// file name) and the fifth (the outcome: "OK", or "FAILED: " and the reason):
//   2015-10-21 14:05:09,TEST1A2B.REQ,+4915100000000,SMPP - host:2775,OK,npm-7
// No field holds a comma or a line break: they become ";" and " ".
#pragma once

#include <ctime>
#include <string>

struct SmsFileRecord;

// "YYYY-MM-DD hh:mm:ss" of a local time, as log lines begin.
std::string LogTime(std::time_t when);
// Data directory + prefix + "-YYYYMMDD.LOG" for today's local date ("SMSOUT", "MMSC").
std::string DailyLogPath(const char* prefix);

// A text made safe for one field of a log line.
std::string LogField(std::string text);

// The outcome line of a request (without its line end).
std::string OutcomeLine(std::time_t when, const std::string& fileName,
                        const std::string& phoneNumber, const std::string& connection, bool sent,
                        const std::string& detail);
// Appends a line (CR LF added) to today's SMSOUT log and forces it to disk. False when the log
// cannot be written.
bool AppendOutcomeLine(const std::string& line);
bool AppendLogLine(const std::string& path, const std::string& line);

// Replaces the [ErrorDetail] section of the request file at path (keeping everything else as it
// stands) with RetryCount, LastRetryTime, FirstAttemptTime and LastErrorInfo. A request the
// console withdrew meanwhile is not brought back: false then, as when the file cannot be
// written.
bool WriteRetryDetail(const std::string& path, int retryCount, std::time_t first, std::time_t last,
                      const std::string& lastError);
// The same edit on the text of a request file.
std::string WithRetryDetail(const std::string& text, int retryCount, std::time_t first,
                            std::time_t last, const std::string& lastError);

// "YYYYMMDDhhmmss" of a local time, and back (-1 when the text is not 14 digits).
std::string QueueTimestamp(std::time_t when);
std::time_t ParseLocalTimestamp(const std::string& text);

// The connection's status file (private data directory, ".ERR"): the error text while the
// connection is down, removed once it works.
void SetConnectionStatus(const std::string& connection, const std::string& error);
