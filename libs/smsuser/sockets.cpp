// Outgoing TCP connections of the support library: dual-stack sockets, name resolution that
// ignores a connection name's "#n" suffix, bounded connects that try every address of a name,
// and a record of which host name each socket was connected to (for TLS name checks).
#include "libs/smsuser/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "libs/smsuser/mdns.h"

namespace {

std::atomic<int> g_connectTimeoutMs{15000};

// Host recorded per socket by a successful connect; checked against the live peer address on
// lookup so that a closed and reused socket number never inherits another server's name.
struct SocketHost {
    std::string host;
    unsigned short port = 0;
    sockaddr_storage peer{};
    socklen_t peerLen = 0;
};
std::mutex g_hostsLock;
std::map<int, SocketHost> g_hosts;

long long MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The name to resolve: the text before a "#" suffix, without surrounding blanks or the square
// brackets of an IPv6 address.
std::string ResolvableHost(const char* host) {
    std::string h(host);
    size_t hash = h.find('#');
    if (hash != std::string::npos) h.resize(hash);
    size_t b = h.find_first_not_of(" \t");
    size_t e = h.find_last_not_of(" \t");
    h = (b == std::string::npos) ? std::string() : h.substr(b, e - b + 1);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return h;
}

int SocketFamily(int sock) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return -1;
    return ss.ss_family;
}

unsigned short LocalPort(int sock) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return 0;
}

// A fresh socket of the given family bound to localPort (0 = any), or -1.
int NewSocket(int family, unsigned short localPort) {
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return -1;
    int on = 1, off = 0;
    if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (localPort != 0) {
        // Lets a test bind the same local port again while an earlier connection from it is
        // still in TIME_WAIT, and lets a retry replace the socket while the old one holds it.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage ss{};
        socklen_t len;
        if (family == AF_INET6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_any;
            a->sin6_port = htons(localPort);
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&ss);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_ANY);
            a->sin_port = htons(localPort);
            len = sizeof *a;
        }
        if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
            int err = errno;
            close(fd);
            errno = err;
            return -1;
        }
    }
    return fd;
}

// Puts a fresh socket of the family under the caller's socket number (a TCP socket cannot
// connect again after a failed or timed-out attempt). False when no socket could be made.
bool ReplaceSocket(int sock, int family, unsigned short localPort) {
    int fd = NewSocket(family, localPort);
    if (fd < 0) return false;
    int flags = fcntl(sock, F_GETFD);
    bool ok = dup3(fd, sock, (flags >= 0 && (flags & FD_CLOEXEC)) ? O_CLOEXEC : 0) == sock;
    close(fd);
    return ok;
}

// One connect attempt bounded by timeoutMs. Returns 0 or an errno value.
int ConnectOnce(int sock, const sockaddr* addr, socklen_t len, int timeoutMs) {
    int flags = fcntl(sock, F_GETFL);
    if (flags < 0) return errno;
    fcntl(sock, F_SETFL, flags | O_NONBLOCK);
    int err = 0;
    if (connect(sock, addr, len) != 0) {
        err = errno;
        if (err == EINPROGRESS || err == EINTR) {
            long long deadline = MonotonicMs() + timeoutMs;
            err = ETIMEDOUT;
            for (;;) {
                long long left = deadline - MonotonicMs();
                if (left <= 0) break;
                pollfd p{sock, POLLOUT, 0};
                int n = poll(&p, 1, static_cast<int>(left));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    err = errno;
                    break;
                }
                if (n == 0) continue;
                int soerr = 0;
                socklen_t sl = sizeof soerr;
                if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &soerr, &sl) != 0) soerr = errno;
                err = soerr;
                break;
            }
        }
    }
    fcntl(sock, F_SETFL, flags & ~O_NONBLOCK);
    return err;
}

void RecordHost(int sock, const std::string& host, unsigned short port) {
    SocketHost h;
    h.host = host;
    h.port = port;
    h.peerLen = sizeof h.peer;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&h.peer), &h.peerLen) != 0) return;
    std::lock_guard<std::mutex> lock(g_hostsLock);
    g_hosts[sock] = h;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

// Where "velmsmsmodem_" + device reaches: "address:port" as typed (an IPv6 address in square
// brackets), else a discovered device name (one more discovery pass when it is not known yet).
bool AndroidTarget(const std::string& device, std::string* host, unsigned short* port) {
    size_t colon = device.rfind(':');
    if (colon != std::string::npos && colon + 1 < device.size() &&
        device.find_first_not_of("0123456789", colon + 1) == std::string::npos &&
        device.size() - colon - 1 <= 5) {
        unsigned long p = strtoul(device.c_str() + colon + 1, nullptr, 10);
        std::string h = device.substr(0, colon);
        if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
        if (p == 0 || p > 65535 || h.empty()) return false;
        *host = h;
        *port = static_cast<unsigned short>(p);
        return true;
    }
    char address[64];
    if (VelmsmsModemLookup(device.c_str(), address, sizeof address, port) ||
        (FindVelmSMSModem(0, 0, 1000) >= 0 &&
         VelmsmsModemLookup(device.c_str(), address, sizeof address, port))) {
        *host = address;
        return true;
    }
    return false;
}

}  // namespace

extern "C" int IPV6OpenSocket(int reserved, unsigned short localPort) {
    if (reserved != 0) {
        errno = EINVAL;
        return -1;
    }
    int fd = NewSocket(AF_INET6, localPort);
    if (fd < 0 && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT || errno == EADDRNOTAVAIL))
        fd = NewSocket(AF_INET, localPort);  // a system without IPv6
    return fd;
}

extern "C" int IPV6ConnectToINetServer(int sock, const char* host, unsigned short port) {
    if (sock < 0 || host == nullptr) return IPV6_ERR_ARGUMENT;
    std::string name = ResolvableHost(host);
    if (name.empty()) return IPV6_ERR_ARGUMENT;
    if (StartsWithNoCase(name, "velmsmsmodem_") &&
        !AndroidTarget(name.substr(strlen("velmsmsmodem_")), &name, &port))
        return IPV6_ERR_ANDROID;
    int family = SocketFamily(sock);
    if (family != AF_INET && family != AF_INET6) return ENOTSOCK;
    unsigned short localPort = LocalPort(sock);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* res = nullptr;
    std::string service = std::to_string(port);
    int gai = getaddrinfo(name.c_str(), service.c_str(), &hints, &res);
    if (gai != 0 || res == nullptr) {
        if (gai == EAI_SYSTEM) return errno ? errno : IPV6_ERR_RESOLVE;
        return IPV6_ERR_RESOLVE;
    }

    // Each address gets the timeout, all of them together twice that: a name with many dead
    // addresses must not hold the caller for minutes.
    int timeout = g_connectTimeoutMs.load();
    long long overall = MonotonicMs() + 2LL * timeout;
    int err = EHOSTUNREACH;
    bool used = false;  // the socket has had a connect attempt and must be replaced first
    for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
        long long left = overall - MonotonicMs();
        if (left <= 0) break;
        if (left < timeout) timeout = static_cast<int>(left);
        sockaddr_storage target{};
        socklen_t len = 0;
        int want = ai->ai_family;
        if (ai->ai_family == AF_INET && family == AF_INET6) {
            // IPv4 through the dual-stack socket as an IPv4-mapped address.
            auto* in4 = reinterpret_cast<sockaddr_in*>(ai->ai_addr);
            auto* m = reinterpret_cast<sockaddr_in6*>(&target);
            m->sin6_family = AF_INET6;
            m->sin6_port = in4->sin_port;
            m->sin6_addr.s6_addr[10] = 0xff;
            m->sin6_addr.s6_addr[11] = 0xff;
            memcpy(&m->sin6_addr.s6_addr[12], &in4->sin_addr, 4);
            len = sizeof *m;
            want = AF_INET6;
        } else if (ai->ai_family == AF_INET6 && family == AF_INET) {
            continue;  // no IPv6 on this system
        } else {
            memcpy(&target, ai->ai_addr, ai->ai_addrlen);
            len = ai->ai_addrlen;
        }
        if (used && !ReplaceSocket(sock, want, localPort)) {
            err = errno;
            continue;
        }
        err = ConnectOnce(sock, reinterpret_cast<sockaddr*>(&target), len, timeout);
        if (!used && err == ECONNABORTED && ReplaceSocket(sock, want, localPort)) {
            // The caller's socket had failed an earlier connect: Linux refuses a second one.
            err = ConnectOnce(sock, reinterpret_cast<sockaddr*>(&target), len, timeout);
        }
        used = true;
        if (err != 0 && ai->ai_family == AF_INET && want == AF_INET6 &&
            (err == EAFNOSUPPORT || err == ENETUNREACH || err == EADDRNOTAVAIL || err == EINVAL)) {
            // IPv6 present but IPv4-mapped addresses refused: go over plain IPv4.
            if (ReplaceSocket(sock, AF_INET, localPort)) {
                family = AF_INET;
                err = ConnectOnce(sock, ai->ai_addr, ai->ai_addrlen, timeout);
            }
        }
        if (err == 0) break;
    }
    freeaddrinfo(res);
    if (err == 0) RecordHost(sock, name, port);
    return err;
}

extern "C" void IPV6SetConnectTimeout(int milliseconds) {
    g_connectTimeoutMs.store(milliseconds < 100 ? 100 : milliseconds);
}

extern "C" const char* IPV6SocketErrorText(int code) {
    switch (code) {
        case 0:
            return "Connected";
        case IPV6_ERR_ARGUMENT:
            return "No host name or no socket given";
        case IPV6_ERR_RESOLVE:
            return "Host name not found";
        case IPV6_ERR_ANDROID:
            return "Android modem not found on the network";
        case ETIMEDOUT:
            return "Connection timed out (no answer from the server)";
        default:
            break;
    }
    const char* text = code > 0 ? strerrordesc_np(code) : nullptr;
    return text ? text : "Socket error";
}

extern "C" int IPV6GetSocketHost(int sock, char* host, unsigned long size, unsigned short* port) {
    SocketHost h;
    {
        std::lock_guard<std::mutex> lock(g_hostsLock);
        auto it = g_hosts.find(sock);
        if (it == g_hosts.end()) return 0;
        h = it->second;
    }
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || len != h.peerLen ||
        memcmp(&peer, &h.peer, len) != 0)
        return 0;
    if (host != nullptr && size > 0) {
        size_t n = h.host.size() < size - 1 ? h.host.size() : size - 1;
        memcpy(host, h.host.c_str(), n);
        host[n] = '\0';
    }
    if (port != nullptr) *port = h.port;
    return 1;
}

extern "C" int IPV6CloseSocket(int sock, int waitMs) {
    if (sock < 0) return -1;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
        shutdown(sock, SHUT_WR) == 0) {
        long long deadline = MonotonicMs() + (waitMs > 0 ? waitMs : 0);
        char buf[4096];
        for (;;) {
            long long left = deadline - MonotonicMs();
            if (left <= 0) break;
            pollfd p{sock, POLLIN, 0};
            int n = poll(&p, 1, static_cast<int>(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            ssize_t got = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(g_hostsLock);
        g_hosts.erase(sock);
    }
    return close(sock);
}
