// Android phone discovery passes and the discovered-device list. A pass sends the question
// from a fresh port on every IPv4 interface (the responder then answers straight to that port,
// so nothing here needs the mDNS port 5353, which a system's own responder may hold), reads the
// answers for the given time, and asks once more for the port or address an answer left out.
#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "libs/smsuser/mdns.h"

namespace {

constexpr uint16_t kTypeA = 1, kTypePtr = 12, kTypeTxt = 16, kTypeSrv = 33;

struct Reach {
    VelmsmsModemNode* node;
    uint32_t address;  // network order
    uint16_t port;
};

// The list and its locks live for the whole process and are never destroyed: a discovery
// thread may still finish its pass while the program exits.
VelmsmsModemNode* g_head = nullptr;  // published with release stores; nodes live for the process
VelmsmsModemNode* g_tail = nullptr;
std::mutex& g_lock = *new std::mutex;  // guards g_reach and the id fields
std::vector<Reach>& g_reach = *new std::vector<Reach>;
std::mutex& g_passLock = *new std::mutex;  // one pass at a time (a dialog's thread, a connect)

long long MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void CopyText(char* dst, size_t size, const std::string& src) {
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Sockets for the pass: one per IPv4 interface that is up and carries multicast, or is the
// loopback interface (phones on this machine, and the tests, answer there).
std::vector<int> OpenQuerySockets() {
    std::vector<int> socks;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return socks;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP)) continue;
        if (!(i->ifa_flags & (IFF_MULTICAST | IFF_LOOPBACK))) continue;
        in_addr local = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        unsigned char ttl = 255, loop = 1;
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0) {
            close(fd);
            continue;
        }
        sockaddr_in any{};
        any.sin_family = AF_INET;
        if (bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            close(fd);
            continue;
        }
        socks.push_back(fd);
    }
    freeifaddrs(list);
    return socks;
}

// Sends the question on every socket; the number of sockets that sent it.
int SendQuery(const std::vector<int>& socks, const std::vector<uint8_t>& query) {
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(5353);
    inet_pton(AF_INET, "224.0.0.251", &group.sin_addr);
    int sent = 0;
    for (int fd : socks)
        if (sendto(fd, query.data(), query.size(), MSG_NOSIGNAL,
                   reinterpret_cast<sockaddr*>(&group),
                   sizeof group) == static_cast<ssize_t>(query.size()))
            ++sent;
    return sent;
}

// Reads answers until the time is up. An instance whose SRV target has no A record yet gets
// the address the answer came from (a phone answers for itself).
void ReadAnswers(const std::vector<int>& socks, int waitMs, mdns::Answers* answers,
                 std::vector<std::pair<std::string, uint32_t>>* senders) {
    long long deadline = MonotonicMs() + waitMs;
    std::vector<pollfd> fds;
    for (int fd : socks) fds.push_back({fd, POLLIN, 0});
    std::vector<uint8_t> buf(9000);
    for (;;) {
        long long left = deadline - MonotonicMs();
        if (left <= 0) break;
        int n = poll(fds.data(), fds.size(), static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (pollfd& p : fds) {
            if (!(p.revents & POLLIN)) continue;
            for (;;) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t got = recvfrom(p.fd, buf.data(), buf.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &len);
                if (got <= 0) break;
                // The instances this message speaks of get its sender as a fall-back address.
                mdns::Answers one;
                if (!mdns::ParseResponse(buf.data(), static_cast<size_t>(got), &one)) continue;
                mdns::ParseResponse(buf.data(), static_cast<size_t>(got), answers);
                for (const mdns::Instance& i : one.instances)
                    senders->emplace_back(i.name, from.sin_addr.s_addr);
            }
        }
    }
}

VelmsmsModemNode* FindNode(const char* name) {
    for (VelmsmsModemNode* n = __atomic_load_n(&g_head, __ATOMIC_ACQUIRE); n;
         n = __atomic_load_n(&n->next, __ATOMIC_ACQUIRE))
        if (strcasecmp(n->name, name) == 0) return n;
    return nullptr;
}

void Remember(const mdns::Instance& i, uint32_t sender) {
    if (i.name.empty() || i.goodbye) return;
    std::string name = i.name.substr(0, sizeof(VelmsmsModemNode{}.name) - 1);
    std::lock_guard<std::mutex> lock(g_lock);
    VelmsmsModemNode* node = FindNode(name.c_str());
    if (!node) {
        node = new VelmsmsModemNode{};
        CopyText(node->name, sizeof node->name, name);
        if (g_tail)
            __atomic_store_n(&g_tail->next, node, __ATOMIC_RELEASE);
        else
            __atomic_store_n(&g_head, node, __ATOMIC_RELEASE);
        g_tail = node;
        g_reach.push_back({node, 0, 0});
    }
    if (!i.id.empty()) CopyText(node->id, sizeof node->id, i.id);
    for (Reach& r : g_reach) {
        if (r.node != node) continue;
        if (i.hasPort) r.port = i.port;
        if (i.address)
            r.address = i.address;
        else if (sender && !r.address)
            r.address = sender;
    }
}

}  // namespace

extern "C" int FindVelmSMSModem(int reserved1, int reserved2, int waitMs) {
    if (reserved1 != 0 || reserved2 != 0) return -1;
    if (waitMs < 50) waitMs = 50;
    std::lock_guard<std::mutex> pass(g_passLock);
    std::vector<int> socks = OpenQuerySockets();
    mdns::Name service = mdns::SplitName(VELMSMS_MODEM_SERVICE);
    int result = -1;
    if (!socks.empty() && SendQuery(socks, mdns::BuildQuery({service}, {kTypePtr}, true)) > 0) {
        mdns::Answers answers;
        std::vector<std::pair<std::string, uint32_t>> senders;
        ReadAnswers(socks, waitMs, &answers, &senders);
        // A responder may leave the SRV, TXT or A records out of its answer: ask for them.
        std::vector<mdns::Name> names;
        std::vector<uint16_t> types;
        for (const mdns::Instance& i : answers.instances) {
            if (i.goodbye) continue;
            mdns::Name full = service;
            full.insert(full.begin(), i.name);
            if (!i.hasPort) {
                names.push_back(full);
                types.push_back(kTypeSrv);
                names.push_back(full);
                types.push_back(kTypeTxt);
            } else if (!i.address && !i.target.empty()) {
                names.push_back(i.target);
                types.push_back(kTypeA);
            }
        }
        if (!names.empty() && names.size() < 64 &&
            SendQuery(socks, mdns::BuildQuery(names, types, true)) > 0)
            ReadAnswers(socks, waitMs, &answers, &senders);
        result = 0;
        for (const mdns::Instance& i : answers.instances) {
            uint32_t sender = 0;
            for (const auto& s : senders)
                if (strcasecmp(s.first.c_str(), i.name.c_str()) == 0) sender = s.second;
            Remember(i, sender);
            if (!i.goodbye) ++result;
        }
    }
    for (int fd : socks) close(fd);
    return result;
}

extern "C" VelmsmsModemNode* VelmsmsModemCacheHead(void) {
    return __atomic_load_n(&g_head, __ATOMIC_ACQUIRE);
}

extern "C" int VelmsmsModemLookup(const char* name, char* host, unsigned long size,
                                  unsigned short* port) {
    if (!name) return 0;
    std::lock_guard<std::mutex> lock(g_lock);
    VelmsmsModemNode* node = FindNode(name);
    if (!node) return 0;
    for (const Reach& r : g_reach) {
        if (r.node != node || !r.address || !r.port) continue;
        char text[INET_ADDRSTRLEN] = {};
        in_addr a{};
        a.s_addr = r.address;
        inet_ntop(AF_INET, &a, text, sizeof text);
        if (host && size > 0) CopyText(host, size, text);
        if (port) *port = r.port;
        return 1;
    }
    return 0;
}
