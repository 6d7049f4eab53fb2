// The gateway's message files as the console reads them: request and received SMS files
// (INI-like "[SMS]" / "[SMS-IN]" and "[ErrorDetail]" sections), MMS header files, the
// queue timestamp, and the text conversions applied to received message text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A calendar date-time; day of week and milliseconds stay 0.
struct QueueTime {
    uint16_t year;
    uint16_t month;
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

// Receipt flag bits of SmsFileRecord::ReceiptFlags.
enum : uint32_t {
    kReplyRequested = 0x01,
    kReceiptRequested = 0x02,
    kIsReceipt = 0x04,
    kReceiptDelivered = 0x08,
    kReceiptIntransit = 0x10,
    kReceiptFailed = 0x20,
    kNonDelReceiptRequested = 0x40,
};

// A parsed message file. Text fields are NUL-terminated; each capacity includes the NUL.
struct SmsFileRecord {
    char PhoneNumber[150];
    char Sender[150];
    char Data[8192];
    char Udh[500];
    char SubmittedBy[500];
    char SubmitUser[250];
    char ServiceType[100];
    char RouteToLocalUser[100];
    char SmppOptions[500];
    char SmscRoute[100];
    char Validity[50];
    char BillingInfo[50];
    char LastErrorInfo[200];
    char ModemName[150];
    uint8_t Pid;
    uint8_t Dcs;
    int32_t Binary;
    int32_t RetryCount;
    uint32_t ReceiptFlags;
    QueueTime LastRetryTime;
    QueueTime FirstAttemptTime;
    char ReceiptMessageId[150];
};

// Parses an open, readable file descriptor from its start. Never fails: an unreadable or
// empty file gives the all-zero record. The descriptor stays open.
void ReadSmsFile(int fd, SmsFileRecord* record);
// The same parse over text already in memory (len bytes; the text ends at len or at a NUL).
void ParseSmsText(const char* text, size_t len, SmsFileRecord* record);

// The value of key (given with its "=", "RetryCount=") in the section whose header line begins
// with sectionHeader ("[ErrorDetail]") of a message file's text, read with the same line rules;
// a key given twice keeps its last value. False when the section or the key is not there.
bool FindMessageFileValue(const char* text, size_t len, const char* sectionHeader, const char* key,
                          std::string* value);
// The same from a file on disk; false also when it cannot be read.
bool ReadMessageFileValue(const std::string& path, const char* sectionHeader, const char* key,
                          std::string* value);

// The first 14 characters as YYYYMMDDhhmmss when all are digits, else 2000-01-01 00:00:00.
QueueTime ParseQueueTimestamp(const char* text);

// Status text of an outbound request: "Retry - %2u attempt(s)" (with " - " and the last
// error when there is one) once a send failed, else "Queued".
std::string OutboundStatusText(const SmsFileRecord& record);

// What the console reads of an MMS header file (*.HDR).
struct MmsContentObject {
    std::string path;         // relative to the MMS inbox directory
    std::string contentType;  // empty when not given
};
struct MmsHeader {
    char From[150];  // "/TYPE=..." suffix cut off
    char To[150];
    char Subject[500];
    std::vector<MmsContentObject> objects;  // "X-VelmMMS-Content-Location:" lines in order
};
// Parses header text (at most the first 8191 bytes count, as the listing reads them).
void ParseMmsHeader(const char* text, size_t len, MmsHeader* header);
// Reads and parses an open header file.
void ReadMmsHeaderFile(int fd, MmsHeader* header);

// Data coding schemes whose binary Data is GSM 7-bit or UCS-2 text. The GSM test comes first.
bool IsGsm7Dcs(uint8_t dcs);
bool IsUcs2Dcs(uint8_t dcs);
// Hex digits in groups of four as UTF-16 units, written back as UTF-8 in place (the text
// buffer holds capacity bytes including the NUL; the result is cut at a whole character).
void HexUcs2ToUtf8(char* text, size_t capacity);
// Lenient UTF-8 decode into 16-bit units (at most 8192), every 0 unit shown as "-", then
// written as display text (UTF-8 here) into out, cut at a whole character to fit capacity
// bytes including the NUL. text and out may be the same buffer.
void Utf8ToDisplayText(const char* text, char* out, size_t capacity);
// The text column of a received SMS: binary GSM 7-bit or UCS-2 data decoded, then made
// display text of at most 7168 bytes.
std::string ReceivedSmsText(SmsFileRecord* record);
