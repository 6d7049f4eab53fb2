// Android phone discovery: the phone's modem app announces the DNS-SD service type
// "_velmsms-modem._tcp" over multicast DNS (instance name = device name, SRV port = its HTTP
// server, TXT "id=" = device id). The support library asks for that type on every IPv4
// interface, loopback included, and keeps the devices it heard of in a list.
// C calls of the support library (libsmsuser.so).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define VELMSMS_MODEM_SERVICE "_velmsms-modem._tcp.local"

// One discovered device. The name comes first and the link to the next node second, so a
// caller that only walks names needs nothing else. Nodes are never freed or unlinked while the
// process runs (a dialog may walk the list while the discovery thread adds to it); a device
// that is heard of again updates its own node.
typedef struct VelmsmsModemNode {
    char name[64];  // instance name, the device name (a DNS label holds at most 63 bytes)
    struct VelmsmsModemNode* next;
    char id[64];  // TXT "id=", empty when the phone sent none
} VelmsmsModemNode;

// One discovery pass: asks for the service on every IPv4 interface that is up and can carry
// multicast (loopback included), listens for answers for waitMs milliseconds (at least 50),
// asks once more for what an answer left out (the port or the address), and adds or updates the
// devices heard of. reserved1 and reserved2 must be 0. Returns the number of devices answering in
// this pass, or -1 when no interface could send the question.
int FindVelmSMSModem(int reserved1, int reserved2, int waitMs);

// The first node of the discovered-device list, or null when none was found yet.
VelmsmsModemNode* VelmsmsModemCacheHead(void);

// Where a device of the list is reached: its last known IPv4 address (dotted) and HTTP port.
// name is compared without regard to letter case. Returns 1 when known, else 0.
int VelmsmsModemLookup(const char* name, char* host, unsigned long size, unsigned short* port);

#ifdef __cplusplus
}

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The packet side of discovery, for the library's own use and for tests and fuzzing.
namespace mdns {

// A question for the PTR records of the service (the "QU" bit asks for a unicast answer).
std::vector<uint8_t> BuildQuery(const std::vector<std::vector<std::string>>& names,
                                const std::vector<uint16_t>& types, bool unicastAnswer);

// A name split into its labels ("Pixel 7", "_velmsms-modem", "_tcp", "local").
using Name = std::vector<std::string>;
Name SplitName(const std::string& dotted);      // for names whose labels hold no dots
bool NamesEqual(const Name& a, const Name& b);  // labels compared without regard to ASCII case

// What a message said about instances of the service. Fields not in the message stay empty.
struct Instance {
    std::string name;  // first label of the instance name
    Name target;       // SRV target host
    uint16_t port = 0;
    bool hasPort = false;
    std::string id;        // TXT id=
    uint32_t address = 0;  // IPv4 in network order, 0 when unknown
    bool goodbye = false;  // the PTR came with TTL 0: the device left
};

// What the answers of a pass said: the instances, and the IPv4 addresses of host names (an
// SRV target's address may come in another message than the SRV record).
struct Answers {
    std::vector<Instance> instances;
    std::vector<std::pair<Name, uint32_t>> hosts;
};

// Reads a DNS message (any bytes: compression loops, pointers past the end and truncated
// records are refused, never followed). Returns false for a message that is not a response or
// cannot be read; otherwise adds what it says about the service's instances and host addresses
// to *answers (one entry per instance, merged with entries already there) and gives every
// instance whose SRV target has a known address that address.
bool ParseResponse(const uint8_t* data, size_t size, Answers* answers);

}  // namespace mdns
#endif
