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

// ---- a store of any size, a piece at a time ------------------------------------------------
//
// EventLogRead holds the whole store in memory. A viewer of a store with a million records
// instead notes where each record lies (its byte position), a piece of the store at a time,
// and reads only the records it shows. Positions hold while the store's generation stays the
// same: a clear, or a writer dropping the oldest records of a store that outgrew its size,
// rewrites the store and changes it. None of these calls waits for a writer: while one holds
// the store they answer VELM_EVENTLOG_BUSY and the caller tries again later.

enum {
    VELM_EVENTLOG_OK = 0,
    VELM_EVENTLOG_BUSY = 1,     // a writer holds the store
    VELM_EVENTLOG_FAILED = 2,   // the store cannot be opened or read (errno says why)
    VELM_EVENTLOG_CHANGED = 3,  // the store was rewritten: the positions are void
};

// Where a scan stands: the records that begin in [low, high) are still to be visited.
typedef struct VelmEventScan {
    unsigned long long generation;  // of the store the positions belong to
    unsigned long long size;        // the store's size when last looked at
    unsigned long long low, high;
} VelmEventScan;

// Called for each whole record with its position, number and source (sourceLen bytes as
// stored, not terminated). Returns non-zero to go on.
typedef int (*VelmEventVisitor)(void* ctx, unsigned long long position, unsigned long number,
                                const char* source, unsigned sourceLen);

// Starts a scan of the whole store as it is now. A missing store is an empty one.
int EventLogScanStart(VelmEventScan* scan);
// Takes in what writers appended since the scan started or last grew: high becomes the
// store's size (call it once a forward scan has visited [low, high)).
int EventLogScanGrow(VelmEventScan* scan);
// Visits the records of [low, high), newest first (backward non-zero: high comes down) or
// oldest first (low goes up), reading at most about maxBytes. A torn last line (a writer
// killed mid-write) is no record.
int EventLogScanStep(VelmEventScan* scan, int backward, unsigned long long maxBytes,
                     VelmEventVisitor visit, void* ctx);
// Reads the record at a position a scan of this generation visited.
int EventLogReadAt(unsigned long long generation, unsigned long long position,
                   VelmEventRecord* out);
// Empties the store as EventLogClear does, without waiting for a writer.
int EventLogTryClear(void);

// The store's file (for tests and diagnostics): data directory + "EVENTLOG.DAT".
void EventLogPath(char* buf, unsigned long size);

#ifdef __cplusplus
}
#endif
