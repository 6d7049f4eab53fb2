// The event log store of the support library: the gateway's services write their events here
// (and to syslog), the console's event log viewer reads and clears it. One file, EVENTLOG.DAT
// in the data directory, one record a line; every writer appends under an exclusive lock, so
// concurrent writers (two services, a clear from the console) never interleave or lose
// records. Record numbers only grow, also across a clear.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Event types, with the values of the classic event log API.
enum {
    VELM_EVENT_ERROR = 0x1,
    VELM_EVENT_WARNING = 0x2,
    VELM_EVENT_INFORMATION = 0x4,
    VELM_EVENT_AUDIT_SUCCESS = 0x8,
    VELM_EVENT_AUDIT_FAILURE = 0x10,
};

typedef struct VelmEventRecord {
    unsigned long recordNumber;
    long long timeGenerated;  // seconds since the epoch (UTC)
    int type;
    char source[64];
    char message[1024];  // the first message string
} VelmEventRecord;

// Appends an event; returns its record number, 0 when the store cannot be written.
unsigned long EventLogWrite(const char* source, int type, const char* message);

// The oldest record number and the number of records in the store (both 0 when empty).
int EventLogInfo(unsigned long* oldest, unsigned long* count);

// Reads up to max records with numbers >= from, oldest first; returns how many were read.
int EventLogRead(unsigned long from, VelmEventRecord* out, int max);

// Empties the store; non-zero on success.
int EventLogClear(void);

// The store's file (for tests and diagnostics): data directory + "EVENTLOG.DAT".
void EventLogPath(char* buf, unsigned long size);

#ifdef __cplusplus
}
#endif
