// The stand-in services: small daemons in place of the gateway and the MMSC, enough for every
// console feature to run against them. Each publishes its status block (named for its data
// directory, see shm::InstallationSuffix; only the copy that created it removes it), holds its
// configured ports (setting the port-in-use flag and writing an error event when another
// program has one, trying again every 2 seconds), logs its start and stop to the event log
// store, tells the supervisor when it runs, and stops on SIGTERM (the stop control) or when the
// stop byte of its status block is set. The gateway keeps the cached queue size the console
// reads with [SMSGW] CacheQSize, and mails the alerts set up in [SMSGW]. Their queues are worked
// by the hooks they are given.
#pragma once

#include <cstddef>

// One port the service listens on and the status byte that reports it taken.
struct StandInPort {
    const char* what;        // its name in events ("Web Port")
    const char* file;        // "SMSGW.INI" or "MMSC.INI"
    const char* section;     // "SMSGW"
    const char* key;         // "WebPort"
    const char* def;         // default when the key is missing ("" = off when missing)
    const char* addressKey;  // key (same section) of the address to listen on; empty = all
    size_t inUseByte;        // status byte set when the port is taken
    size_t activeByte;       // status byte set while the port is held (SIZE_MAX: none)
    // Serves a connection accepted on the port (the service owns fd); null: taken and dropped.
    void (*serve)(int fd, const char* peerIp) = nullptr;
    // A server that accepts on the port itself (the web interface): given its own copy of the
    // listening socket whenever the port is (re)bound, and -1 when the port is released.
    void (*listening)(int fd, const char* address, unsigned port) = nullptr;
};

struct StandInInfo {
    const char* eventSource;    // "VelmSMS"
    const char* displayName;    // "Velm SMS/MMS Gateway"
    const char* statusName;     // "/VELM_SMSGW_ShMem", before the installation's suffix
    const char* wakeInterface;  // the queue interface whose event wakes it ("SMSOut")
    const StandInPort* ports;
    size_t portCount;
    bool keepsQueueSize;         // writes STATS/SMSQSIZE.CTR while [SMSGW] CacheQSize is set
    void (*atStop)() = nullptr;  // ends what the ports' servers still serve
    // Mails the alerts the administrator set up (start, stop, a port it cannot have, the
    // outbound queue past its threshold).
    bool sendsAlerts = false;
    void (*atStart)() = nullptr;  // once the status block is held: starts the queue's worker
    void (*wake)() = nullptr;     // the queue's event was posted
};

// Runs the service until it is told to stop; returns the exit code.
int RunStandIn(const StandInInfo& info);
