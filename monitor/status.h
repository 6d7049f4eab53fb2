// What the status page shows, read from the gateway's files and the services' status blocks:
// the service state lines, the connection summary and detail, the counter rows, the queue and
// SMPP client lines. The pages (monitor/status_page.h) set these texts; tests check them
// directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/counters.h"

enum class ServiceKind { Gateway, Mmsc };

// The first bytes of a service's status block as read on one refresh.
struct StatusBlockBytes {
    bool opened = false;  // the block could be opened and mapped
    size_t size = 0;      // its size (a block shorter than a flag's offset has that flag clear)
    unsigned char bytes[8] = {};
};
// Opens, reads and closes this installation's block of the service.
StatusBlockBytes ReadStatusBlock(ServiceKind kind);
// One flag of the block: false when the block is missing or too short to hold it.
bool StatusFlag(const StatusBlockBytes& block, size_t offset);

// The state line: "Service is NOT Installed", "Service is NOT Active", a port error from the
// block ("ERROR:  Web Port already in use", "ERROR:  SMPP Server Port already in use" for the
// gateway; "ERROR:  HTTP Port already in use", "ERROR:  SMTP Port already in use" for the
// MMSC), else "Service is Active" (also when the block cannot be opened).
std::string ServiceStateText(ServiceKind kind, bool installed, bool active,
                             const StatusBlockBytes& block);
// Every state but "Service is Active" is drawn in red.
bool IsServiceStateError(const std::string& stateText);

// The connections line and its detail.
struct ConnectionStatus {
    std::string summary;  // "ERROR", "All Connections OK" or "Service is NOT active"
    std::string detail;   // one line (ending "\r\n") per connection or MMSC route with a status
    bool error = false;   // drawn in red
};
constexpr size_t kConnectionDetailMax = 1023;
// For a running gateway: every listed connection whose status file has text ("route (name) :
// text", the name only when it differs from the route name), then every MMSC route (a
// subdirectory of the VASP configuration directory's VASPOUT/ not beginning with '.') whose
// status file has text ("MMSC Route name : text"); at most kConnectionDetailMax characters.
ConnectionStatus ReadConnectionStatusLines(bool gatewayRunning);

// The eleven counter rows: caption and the counters summed into it, column by column.
struct CounterRow {
    const char* caption;
    const char* names[2];  // the second may be null
};
extern const CounterRow kCounterRows[11];
CounterTotals ReadCounterRow(const CounterRow& row, int year, int month, int day);
// A count as the page shows it: the number, or nothing for 0.
std::string CounterText(uint64_t value);

// The queue value: "Empty" or the number; the alert is set when [SMSGW] AlertEMailQueueSize
// is a number other than 0 and fewer messages than are queued.
std::string QueueText(uint32_t queued);
bool QueueAlert(uint32_t queued);

// Live SMPP client connections: the files matching *.FLG in the private data directory's
// SMPPData/ActiveUsers/.
uint32_t CountSmppClients();
