// The WAP gateway check: today's operators put an HTTP proxy where the WAP gateway was, so the
// check connects to it and asks it for the MMS server URL. Any HTTP answer but a refusal of the
// request (403 forbidden, 407 proxy login) means the gateway is there.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "libs/mmswap/internal.h"
#include "libs/mmswap/mmswap.h"
#include "libs/smsuser/sockets.h"
#include "platform/serial.h"

namespace mmswap {
namespace {

// Connecting and waiting for the status line each have their own 15 s bound, so one check can take
// about 30 s.
constexpr int kConnectMs = 15000;
constexpr int kAnswerMs = 15000;
// WSPRasSetCheckUrl writes g_checkUrl and CheckUrl reads it. Both take g_urlLock, so a read never
// sees a half-written string.
std::mutex g_urlLock;
std::string g_checkUrl;

// "host[:port]", "[v6]:port" or "http://host:port/": host and port (8080 when none).
bool SplitProxy(std::string p, std::string* host, unsigned short* port) {
    if (p.size() >= 7 && strncasecmp(p.c_str(), "http://", 7) == 0) p = p.substr(7);
    size_t slash = p.find('/');
    if (slash != std::string::npos) p.resize(slash);
    while (!p.empty() && p.back() == ' ') p.pop_back();
    while (!p.empty() && p.front() == ' ') p.erase(0, 1);
    unsigned long n = 8080;
    // A colon separates the port only when it is the sole ':'. An unbracketed address with several
    // colons is taken whole as the host, with port 8080.
    size_t colon = p.rfind(':');
    bool v6 = !p.empty() && p[0] == '[';
    if (v6) {
        size_t close = p.find(']');
        if (close == std::string::npos) return false;
        *host = p.substr(1, close - 1);
        if (close + 1 < p.size()) {
            if (p[close + 1] != ':') return false;
            n = strtoul(p.c_str() + close + 2, nullptr, 10);
        }
    } else if (colon != std::string::npos && p.find(':') == colon) {
        *host = p.substr(0, colon);
        char* end = nullptr;
        // The port must run to the end of the text, so "gw:80x" is refused.
        n = strtoul(p.c_str() + colon + 1, &end, 10);
        if (!end || *end) return false;
    } else {
        *host = p;
    }
    if (host->empty() || n == 0 || n > 65535) return false;
    *port = static_cast<unsigned short>(n);
    return true;
}

// The Host header of a URL.
std::string UrlHost(const std::string& url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

int CheckGateway(const std::string& proxy, const std::string& url) {
    // WSPConnect has already set the last words for a failed address or connect, so only the
    // result is returned here.
    int sock = WSPConnect(proxy.c_str());
    if (sock < 0) return 1;
    char line[256] = {};
    int status = WSPRequest(sock, url.c_str(), line, sizeof line);
    WSPDisconnect(sock);
    // Status 0 means no HTTP status line came back. Any other answer, 404 or 500 included, counts
    // as the gateway being present.
    if (status == 0 || status == 403 || status == 407) {
        SetLastWords(status == 0 ? "The WAP gateway " + proxy + " sent no HTTP answer."
                                 : "The WAP gateway " + proxy + " refused the request: " + line);
        return 1;
    }
    return 0;
}

}  // namespace mmswap

using namespace mmswap;

MMSWAP_API void WSPRasSetCheckUrl(const char* url) {
    std::lock_guard<std::mutex> lock(g_urlLock);
    g_checkUrl = url ? url : "";
}

namespace mmswap {
std::string CheckUrl() {
    std::lock_guard<std::mutex> lock(g_urlLock);
    std::string url = g_checkUrl;
    if (url.empty()) url = "mms/";
    if (url.find("://") == std::string::npos) url = "http://" + url;
    return url;
}
}  // namespace mmswap

MMSWAP_API int WSPConnect(const char* proxy) {
    std::string host;
    unsigned short port = 0;
    // Returns a connected socket, which the caller closes with WSPDisconnect, or -1. Address and
    // connect failures leave a reason in the last words.
    if (!proxy || !SplitProxy(proxy, &host, &port)) {
        SetLastWords(std::string("The WAP gateway address \"") + (proxy ? proxy : "") +
                     "\" is not host[:port].");
        return -1;
    }
    int sock = IPV6OpenSocket(0, 0);
    if (sock < 0) return -1;
    IPV6SetConnectTimeout(kConnectMs);
    int err = IPV6ConnectToINetServer(sock, host.c_str(), port);
    if (err != 0) {
        SetLastWords("The WAP gateway " + host + ":" + std::to_string(port) +
                     " could not be reached: " + IPV6SocketErrorText(err) + ".");
        IPV6CloseSocket(sock, 0);
        return -1;
    }
    return sock;
}

MMSWAP_API int WSPRequest(int sock, const char* url, char* statusLine, unsigned size) {
    // The status line is emptied first, so every early return leaves an empty text.
    if (statusLine && size) statusLine[0] = '\0';
    if (sock < 0 || !url) return 0;
    std::string u = url;
    if (u.find("://") == std::string::npos) u = "http://" + u;
    // HTTP/1.0 makes the gateway end its answer by closing. The absolute URL is the form a proxy
    // takes in the request line.
    std::string request = "GET " + u + " HTTP/1.0\r\nHost: " + UrlHost(u) +
                          "\r\nUser-Agent: VelmSMS MMS check\r\nAccept: */*\r\n\r\n";
    // MSG_NOSIGNAL turns a closed connection into a send failure rather than a SIGPIPE that ends
    // the process. A partial send also counts as failure.
    if (send(sock, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return 0;
    std::string got;
    // One deadline covers all reads, so data arriving slowly cannot stretch the wait past 15 s. A
    // poll interrupted by a signal is retried with the time left.
    long long deadline = static_cast<long long>(serial::NowMs()) + kAnswerMs;
    // Reading stops at the first newline, at 1024 bytes, at end of stream or on error. Whatever
    // arrived by then is parsed.
    while (got.find('\n') == std::string::npos && got.size() < 1024) {
        long long left = deadline - static_cast<long long>(serial::NowMs());
        if (left <= 0) break;
        pollfd p{sock, POLLIN, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buf[512];
        ssize_t r = recv(sock, buf, sizeof buf, 0);
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
    }
    std::string line = got.substr(0, got.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Control characters become blanks so the status line stays on one line inside the error text.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    if (statusLine && size) snprintf(statusLine, size, "%s", line.c_str());
    // "HTTP/1.x NNN ..."
    if (line.size() < 12 || line.compare(0, 5, "HTTP/") != 0) return 0;
    size_t sp = line.find(' ');
    if (sp == std::string::npos || sp + 4 > line.size()) return 0;
    int status = 0;
    // For "HTTP/1.1 407 Proxy Authentication Required" the first space is at 8 and the next three
    // digits give 407. A non-digit, or a value below 100, gives 0.
    for (size_t i = sp + 1; i < sp + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    return status >= 100 ? status : 0;
}

MMSWAP_API int WSPCheckGateway(const char* proxy, const char* url) {
    SetLastWords("");
    // The last words are cleared first, so any text left afterwards belongs to this check. An
    // empty url falls back to CheckUrl.
    return CheckGateway(proxy ? proxy : "", url && *url ? url : CheckUrl());
}

MMSWAP_API void WSPDisconnect(int sock) {
    if (sock >= 0) IPV6CloseSocket(sock, 0);
}
