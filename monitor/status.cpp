// The status page's texts, from the gateway's files and the services' status blocks.
#include "monitor/status.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "config/connections.h"
#include "config/directories.h"
#include "config/settings.h"
#include "connections/smsc_list.h"
#include "libs/smsuser/smsuser.h"
#include "queues/queuefs.h"
#include "service/service.h"

namespace {

// One port-in-use error: the service whose block carries it, the byte offset of its flag in that
// block, and the state line shown when that byte is nonzero.
struct PortError {
    ServiceKind kind;
    size_t offset;
    const char* text;
};
// In the order they are looked at: the first flag set names the error.
const PortError kPortErrors[] = {
    {ServiceKind::Gateway, kGatewayWebPortInUse, "ERROR:  Web Port already in use"},
    {ServiceKind::Gateway, kGatewaySmppPortInUse, "ERROR:  SMPP Server Port already in use"},
    {ServiceKind::Mmsc, kMmscHttpPortInUse, "ERROR:  HTTP Port already in use"},
    {ServiceKind::Mmsc, kMmscSmtpPortInUse, "ERROR:  SMTP Port already in use"},
};

// The one state text that is not an error: IsServiceStateError compares against it by value, so a
// state meant to be drawn normally must be exactly this text.
const char kActive[] = "Service is Active";

// The names of the subdirectories of dir not beginning with '.', in name order.
std::vector<std::string> Subdirectories(const std::string& dir) {
    std::vector<std::string> names;
    queuefs::DirScan* scan = queuefs::OpenDir(dir);
    queuefs::EntryType type;
    while (const char* name = queuefs::NextEntry(scan, &type))
        if (type == queuefs::EntryType::Directory && name[0] != '.') names.emplace_back(name);
    queuefs::CloseDir(scan);
    // Sorted case-insensitively through LowerAscii, so "alpha" comes before "Beta", though plain
    // byte order would put 'B' before 'a'.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return LowerAscii(a) < LowerAscii(b);
    });
    return names;
}

}  // namespace

StatusBlockBytes ReadStatusBlock(ServiceKind kind) {
    StatusBlockBytes out;
    shm::Block block;
    bool opened = kind == ServiceKind::Gateway ? OpenGatewayStatus(&block) : OpenMmscStatus(&block);
    // A block that cannot be opened leaves opened false, so every StatusFlag on the result is
    // false and ServiceStateText falls through to the active text.
    if (!opened) return out;
    out.opened = true;
    out.size = block.size;
    // At most the eight bytes of out.bytes are copied, while size keeps the block's real length;
    // StatusFlag checks both, so a 4-byte block answers offsets 0 to 3 and reports every later
    // flag clear.
    std::memcpy(out.bytes, block.bytes, std::min(block.size, sizeof out.bytes));
    CloseServiceStatus(&block);
    return out;
}

bool StatusFlag(const StatusBlockBytes& block, size_t offset) {
    return block.opened && offset < block.size && offset < sizeof block.bytes &&
           block.bytes[offset] != 0;
}

std::string ServiceStateText(ServiceKind kind, bool installed, bool active,
                             const StatusBlockBytes& block) {
    // Installation is checked before activity, and both before any port flag, so a service that is
    // not installed or not active never shows a port error.
    if (!installed) return "Service is NOT Installed";
    if (!active) return "Service is NOT Active";
    // The first flag set for this kind wins: a gateway block with both the web and SMPP flags set
    // shows only the web port error.
    for (const PortError& e : kPortErrors)
        if (e.kind == kind && StatusFlag(block, e.offset)) return e.text;
    return kActive;
}

bool IsServiceStateError(const std::string& stateText) {
    return stateText != kActive;
}

ConnectionStatus ReadConnectionStatusLines(bool gatewayRunning) {
    ConnectionStatus s;
    if (!gatewayRunning) {
        s.summary = "Service is NOT active";
        s.error = true;
        return s;
    }
    // The connections' lines are the SMSC page's; the MMSC routes' follow them.
    s.detail = BuildSmscStatus(-1, true, ReadConnectionList()).detail;
    // Route lines are added only while the connection lines leave room, and the loop stops as soon
    // as an appended line reaches the limit.
    if (s.detail.size() < kConnectionDetailMax) {
        for (const std::string& route : Subdirectories(GetVaspConfigDirectory() + "VASPOUT/")) {
            std::string text = ReadMmscRouteStatus(route);
            if (text.empty()) continue;
            s.detail += "MMSC Route " + route + " : " + text + "\r\n";
            if (s.detail.size() >= kConnectionDetailMax) break;
        }
    }
    // The last appended line can overshoot; cutting to kConnectionDetailMax may end the text
    // inside that line, without its "\r\n".
    if (s.detail.size() > kConnectionDetailMax) s.detail.resize(kConnectionDetailMax);
    // Only connections or routes with status text produce lines, so any detail at all counts as an
    // error.
    s.error = !s.detail.empty();
    s.summary = s.error ? "ERROR" : "All Connections OK";
    return s;
}

const CounterRow kCounterRows[11] = {
    {"SMS Submitted:", {"SMSSUBMIT", nullptr}},
    {"SMS Sent:", {"SMSSENT", nullptr}},
    {"SMS Received:", {"SMSRECEIVED", nullptr}},
    {"SMS Failed:", {"SMSFAILED", nullptr}},
    {"SMS Retried:", {"SMSRETRY", nullptr}},
    {"MMS Processed (User):", {"MMSIN-USER", nullptr}},
    {"MMS Processed (VASP):", {"MMSIN-VASP", "MMSIN-MODEM"}},
    {"MMS Sent (MMSC):", {"MMSOUT-MMSC", nullptr}},
    {"MMS Sent (VASP):", {"MMSOUT-VASP", nullptr}},
    {"MMS Sent (SMTP):", {"MMSOUT-SMTP", nullptr}},
    {"MMS Retrieved (User):", {"MMSRETRIEVED", nullptr}},
};

CounterTotals ReadCounterRow(const CounterRow& row, int year, int month, int day) {
    CounterTotals sum;
    // Each non-null name adds its three columns; "MMS Processed (VASP):" thus sums MMSIN-VASP and
    // MMSIN-MODEM.
    for (const char* name : row.names) {
        if (!name) continue;
        CounterTotals t = ReadNamedCounterOn(name, year, month, day);
        sum.today += t.today;
        sum.last7 += t.last7;
        sum.last30 += t.last30;
    }
    return sum;
}

std::string CounterText(uint64_t value) {
    // Thirty days of 32-bit counters can pass 2^32: the sum is shown whole, not wrapped.
    return value ? std::to_string(value) : std::string();
}

std::string QueueText(uint32_t queued) {
    return queued ? std::to_string(queued) : std::string("Empty");
}

bool QueueAlert(uint32_t queued) {
    char buf[64] = {0};
    SMSIniGetProfileString("SMSGW", "AlertEMailQueueSize", "", buf, sizeof buf);
    uint32_t limit = ReadNumber(buf);
    // A limit of 0 turns the alert off; otherwise more must be queued than the limit: with 100,
    // 101 queued alerts and 100 does not.
    return limit != 0 && limit < queued;
}

uint32_t CountSmppClients() {
    uint32_t count = 0;
    queuefs::DirScan* scan = queuefs::OpenDir(PrivateDataDirectory() + "SMPPData/ActiveUsers/");
    queuefs::EntryType type;
    while (const char* name = queuefs::NextEntry(scan, &type)) {
        size_t n = std::strlen(name);
        // Only regular files whose name ends in .flg in any case count, such as "abc.FLG";
        // directories with that ending do not.
        if (type == queuefs::EntryType::File && n >= 4 &&
            LowerAscii(std::string_view(name + n - 4)) == ".flg")
            ++count;
    }
    queuefs::CloseDir(scan);
    return count;
}
