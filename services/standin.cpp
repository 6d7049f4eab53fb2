// The stand-in service loop: status block, ports, event log, stop control and stop byte.
#include "services/standin.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/directories.h"
#include "config/settings.h"
#include "libs/smsuser/eventlog.h"
#include "libs/smsuser/events.h"
#include "libs/smsuser/smsuser.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "platform/shm.h"
#include "queues/listings.h"
#include "services/alerts.h"
#include "services/daycounters.h"

namespace {

volatile sig_atomic_t gStopSignal = 0;

void OnStop(int) {
    gStopSignal = 1;
}

const size_t kBlockSize = 64;  // the console's status block size
const size_t kStopByte = 0;
// The service that created the block (bytes the console never touches): its pid and start
// time, so that a later copy can tell a block left by a service that died from one in use.
const size_t kOwnerPid = 48;    // int32
const size_t kOwnerStart = 56;  // uint64, clock ticks since boot

// One configured port, its listening socket, and why the last try to listen on it failed (0:
// it did not), so that each failure is written to the event log once, not every 2 seconds.
struct Held {
    std::string address;
    unsigned port = 0;
    int fd = -1;
    int failure = 0;
};

std::string DataDir() {
    char buf[4096] = {0};
    GetProgramDataDirectory(buf);
    return buf;
}

// Binds and listens; the errno of a failure (EADDRINUSE when another program has the port).
int Listen(const std::string& address, unsigned port, int* fdOut) {
    *fdOut = -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return errno;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.empty() && inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        close(fd);
        return EADDRNOTAVAIL;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0) {
        int e = errno;
        close(fd);
        return e;
    }
    *fdOut = fd;
    return 0;
}

// Says in the event log that a port could not be had, or that it was had after all.
void ReportPort(const StandInInfo& info, const StandInPort& p, const Held& h, int failure) {
    std::string where = std::string(p.what) + " " + std::to_string(h.port);
    if (!h.address.empty()) where += " on " + h.address;
    std::string text;
    int type = VELM_EVENT_ERROR;
    if (failure == EADDRINUSE)
        text = where + " already in use by another application; trying again every 2 seconds";
    else if (failure != 0)
        text = "Cannot listen on " + where + ": " + strerror(failure);
    else {
        text = where + " is free again: the service listens on it";
        type = VELM_EVENT_INFORMATION;
    }
    EventLogWrite(info.eventSource, type, text.c_str());
    if (info.sendsAlerts)
        SendGatewayAlert(failure != 0 ? AlertLevel::kError : AlertLevel::kInformation, text);
}

// Re-reads the configured ports and (re)binds: a port that changed is released and taken
// anew, a port that was taken by another program is tried again.
void RefreshPorts(const StandInInfo& info, std::vector<Held>* held, unsigned char* block) {
    std::string dir = DataDir();
    for (size_t i = 0; i < info.portCount; ++i) {
        const StandInPort& p = info.ports[i];
        std::string path = dir + p.file;
        unsigned port = LeadingPort(ini::ReadString(path, p.section, p.key, p.def));
        std::string address =
            p.addressKey[0] ? ini::ReadString(path, p.section, p.addressKey, "") : "";
        Held& h = (*held)[i];
        if (h.fd >= 0 && (h.port != port || h.address != address)) {
            close(h.fd);
            h.fd = -1;
            if (p.listening) p.listening(-1, "", 0);
        }
        h.port = port;
        h.address = address;
        int failure = 0;
        if (port != 0 && h.fd < 0) {
            failure = Listen(address, port, &h.fd);
            if (failure == 0 && p.listening)
                p.listening(fcntl(h.fd, F_DUPFD_CLOEXEC, 0), address.c_str(), port);
        }
        // A port no longer configured is no news; one had after a failure is.
        if (failure != h.failure && (failure != 0 || h.fd >= 0)) ReportPort(info, p, h, failure);
        h.failure = failure;
        block[p.inUseByte] = failure == EADDRINUSE ? 1 : 0;
        if (p.activeByte != SIZE_MAX) block[p.activeByte] = h.fd >= 0 ? 1 : 0;
    }
}

// The gateway's cached queue size: the requests of its own queue (all but the MMSC's "MMSQ__"
// subdirectories, which the console counts itself). Written when it changes.
void KeepQueueSize(uint32_t* last, bool* known) {
    if (!IsYes(ReadSetting("SMSGW", "CacheQSize"))) {
        *known = false;
        return;
    }
    std::string root = GetQueueDirectory();
    uint32_t all = CountOutboundQueueIn(root, false, 0);
    uint32_t mms = CountOutboundQueueIn(root, true, 0);
    uint32_t own = all > mms ? all - mms : 0;
    if (*known && own == *last) return;
    *known = SetUndatedCounter("SMSQSIZE", own);
    *last = own;
}

// Takes connections: a port with a server of its own (the gateway's SMPP server) gets them,
// the others are dropped at once (the stand-ins hold those ports but serve nothing).
void DrainConnections(const StandInInfo& info, std::vector<Held>* held) {
    for (size_t i = 0; i < held->size(); ++i) {
        Held& h = (*held)[i];
        if (h.fd < 0 || info.ports[i].listening) continue;
        for (;;) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            int c = accept4(h.fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
            if (c < 0) break;
            char ip[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
            if (info.ports[i].serve)
                info.ports[i].serve(c, ip);
            else
                close(c);
        }
    }
}

void TellSupervisorReady() {
    const char* path = getenv("VELMSMS_SERVICE_READY_FILE");
    if (!path || !*path) return;
    std::string tmp = std::string(path) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) return;
    fprintf(f, "%d\n", static_cast<int>(getpid()));
    bool ok = fclose(f) == 0;
    if (ok) rename(tmp.c_str(), path);
}

int OwnerPid(const shm::Block& b) {
    int32_t pid = 0;
    memcpy(&pid, b.bytes + kOwnerPid, sizeof pid);
    return pid;
}

bool OwnerAlive(const shm::Block& b) {
    uint64_t start = 0;
    memcpy(&start, b.bytes + kOwnerStart, sizeof start);
    int pid = OwnerPid(b);
    return pid > 0 && start != 0 && proc::StartTime(pid) == start;
}

// Creates this installation's status block and signs it. A block of that name that a service
// left when it died is removed first; the block of a copy that still runs (the same service
// started twice on one data directory) is left alone: false with the reason.
bool TakeStatusBlock(const std::string& name, shm::Block* block, std::string* why) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (shm::Create(name, kBlockSize, block)) {
            int32_t pid = getpid();
            uint64_t start = proc::StartTime(pid);
            memcpy(block->bytes + kOwnerPid, &pid, sizeof pid);
            memcpy(block->bytes + kOwnerStart, &start, sizeof start);
            return true;
        }
        if (errno != EEXIST) {
            *why = strerror(errno);
            return false;
        }
        shm::Block old;
        if (shm::Open(name, &old)) {
            // A copy that has just created the block signs it a moment later.
            for (int i = 0; i < 10 && old.size >= kBlockSize && OwnerPid(old) == 0; ++i)
                usleep(20000);
            bool alive = old.size >= kBlockSize && OwnerAlive(old);
            int owner = old.size >= kBlockSize ? OwnerPid(old) : 0;
            shm::Close(&old);
            if (alive) {
                *why = "it is in use by process " + std::to_string(owner);
                return false;
            }
        }
        shm::Remove(name);
    }
    *why = strerror(EEXIST);
    return false;
}
}  // namespace

int RunStandIn(const StandInInfo& info) {
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string dir = DataDir();
    SetConfigurationPaths(dir + "SMSGW.INI", dir + "MMSC.INI");

    // The status block of this data directory's installation only: another installation's
    // console never reads or stops this service.
    std::string statusName = info.statusName + shm::InstallationSuffix(dir);
    shm::Block block;
    std::string why;
    if (!TakeStatusBlock(statusName, &block, &why)) {
        std::string msg = "Cannot create the status block " + statusName + ": " + why;
        EventLogWrite(info.eventSource, VELM_EVENT_ERROR, msg.c_str());
        fprintf(stderr, "%s\n", msg.c_str());
        return 1;
    }

    if (info.sendsAlerts) StartGatewayAlerts(info.eventSource);
    std::string started = std::string(info.displayName) + " service started";
    EventLogWrite(info.eventSource, VELM_EVENT_INFORMATION, started.c_str());
    if (info.sendsAlerts) SendGatewayAlert(AlertLevel::kInformation, started);
    std::vector<Held> held(info.portCount);
    RefreshPorts(info, &held, block.bytes);
    TellSupervisorReady();
    if (info.atStart) info.atStart();

    uint32_t queueSize = 0;
    bool queueSizeKnown = false;
    if (info.keepsQueueSize) KeepQueueSize(&queueSize, &queueSizeKnown);
    int tick = 0;
    while (!gStopSignal && block.bytes[kStopByte] == 0) {
        std::vector<pollfd> fds;
        for (size_t i = 0; i < held.size(); ++i)
            if (held[i].fd >= 0 && !info.ports[i].listening) fds.push_back({held[i].fd, POLLIN, 0});
        poll(fds.data(), fds.size(), 100);
        DrainConnections(info, &held);
        // A request was queued: the queue's worker looks at once.
        if (TakeInterfaceEvents(info.wakeInterface) > 0 && info.wake) info.wake();
        if (++tick % 20 == 0) {  // every 2 seconds
            RefreshPorts(info, &held, block.bytes);
            if (info.keepsQueueSize) KeepQueueSize(&queueSize, &queueSizeKnown);
            // The queue is counted only while a threshold is set: it can hold many files.
            if (info.sendsAlerts && QueueAlertThreshold() != 0)
                CheckQueueAlert(CountOutboundQueue());
        }
    }

    for (Held& h : held)
        if (h.fd >= 0) close(h.fd);
    if (info.atStop) info.atStop();
    std::string stopped = std::string(info.displayName) + " service stopped";
    EventLogWrite(info.eventSource, VELM_EVENT_INFORMATION, stopped.c_str());
    if (info.sendsAlerts) {
        SendGatewayAlert(AlertLevel::kInformation, stopped);
        StopGatewayAlerts();
    }
    memset(block.bytes, 0, block.size);
    shm::RemoveOwn(statusName, block);
    shm::Close(&block);
    return 0;
}
