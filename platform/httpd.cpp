// The HTTP/1.1 server of the console's window (see httpd.h): one epoll thread owns every
// connection; each connection is a small state machine (TLS handshake, request head, body,
// answer, event stream, lingering close) with a deadline or a stall limit in every state.
#include "platform/httpd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

namespace httpd {

namespace {

// The head may not exceed this. Together with opt.maxBody it also caps how much unread input one
// connection may buffer in c->in.
const size_t kMaxHead = 16 * 1024;
const size_t kChunk = 64 * 1024;  // one read from a socket or a file
// Both the epoll_wait timeout and the period of Tick, which checks deadlines and stalls and asks
// event streams for news. Deadlines are therefore enforced up to about this late.
const int kTickMs = 250;
const size_t kBacklog = 64 * 1024;  // what an event stream may have waiting before it is asked
const int kLingerMs = 2000;         // reading what a refused client still sends before closing
// Tags stored in epoll_event.data for the listening socket and the eventfd. Connection ids start
// at 2 (Server::nextId), so they never collide with these, and 0 can mean "none found".
const uint64_t kListenerId = 0, kWakeId = 1;

// A monotonic clock, so changes to the wall clock cannot extend or cut short any deadline.
uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive comparison for ASCII only, as used for header names and tokens; other bytes
// must match exactly.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Percent-decoding; '+' is a space in form fields only.
std::string Decode(std::string_view s, bool plusIsSpace) {
    // '%' followed by two hex digits becomes one byte; any other '%' is kept as written. For
    // example, "a%20b+c" gives "a b c" for a form field and "a b+c" for a path.
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Status texts for the status line. A code not in the table still gets a generic text: "OK" below
// 400, "Error" from 400 on.
const char* Reason(int status) {
    struct Text {
        int status;
        const char* text;
    };
    static const Text kTexts[] = {
        {100, "Continue"},
        {200, "OK"},
        {204, "No Content"},
        {303, "See Other"},
        {400, "Bad Request"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {409, "Conflict"},
        {408, "Request Timeout"},
        {411, "Length Required"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {421, "Misdirected Request"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {503, "Service Unavailable"},
        {505, "HTTP Version Not Supported"},
    };
    for (const Text& t : kTexts)
        if (t.status == status) return t.text;
    return status < 400 ? "OK" : "Error";
}

// A header value never carries a line break into the answer.
std::string OneLine(const std::string& s) {
    // Strips CR and LF so that a handler's header value cannot end its line early and start a new
    // header.
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

bool IsLoopbackAddress(const sockaddr* sa) {
    if (sa->sa_family == AF_INET) {
        uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
        return (a >> 24) == 127;
    }
    if (sa->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
        return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    return false;
}

// Numeric text of an address; a v4-mapped IPv6 address is written as IPv4, so that a client
// counts as one address however it reached us.
std::string AddressText(const sockaddr* sa, int* port) {
    char buf[INET6_ADDRSTRLEN] = "";
    if (sa->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
        if (port) *port = ntohs(in->sin_port);
    } else if (sa->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
            inet_ntop(AF_INET, in6->sin6_addr.s6_addr + 12, buf, sizeof buf);
        else
            inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
        if (port) *port = ntohs(in6->sin6_port);
    }
    return buf;
}

std::string TlsErrorText() {
    // Only the oldest queued OpenSSL error is described. The queue is then cleared so the next TLS
    // call does not report a stale error.
    unsigned long e = ERR_get_error();
    char buf[256] = "";
    if (e) ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return buf;
}

SSL_CTX* MakeTlsContext(const std::string& cert, const std::string& key, std::string* error) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        *error = "cannot start TLS: " + TlsErrorText();
        return nullptr;
    }
    // Partial writes let Flush send a large answer in pieces. A moving write buffer is needed
    // because a retried SSL_write passes c->out.data() + outPos, and that pointer can change when
    // PullStream appends to c->out.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A key protected by a password is refused, never asked for: OpenSSL's own prompt would
    // wait on the terminal of a process that may have none, or stop a service at start.
    bool passwordAsked = false;
    // Returning 0 tells OpenSSL there is no password. Setting the flag lets the error below
    // explain the failure instead of showing OpenSSL's decoding error.
    SSL_CTX_set_default_passwd_cb(ctx, [](char*, int, int, void* asked) {
        *static_cast<bool*>(asked) = true;
        return 0;
    });
    SSL_CTX_set_default_passwd_cb_userdata(ctx, &passwordAsked);
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        std::string why = TlsErrorText();
        if (passwordAsked) why = "the key is protected by a password; give a key without one";
        *error = "cannot use the certificate " + cert + " and key " + key + ": " + why;
        SSL_CTX_free(ctx);
        return nullptr;
    }
    // Both the callback and its userdata are cleared because passwordAsked is a local that ends
    // with this function.
    SSL_CTX_set_default_passwd_cb(ctx, nullptr);
    SSL_CTX_set_default_passwd_cb_userdata(ctx, nullptr);
    return ctx;
}

}  // namespace

// ---- requests ------------------------------------------------------------------------------

std::string Header(const Request& req, std::string_view name) {
    // Returns the first header of that name, with case ignored. An absent header and an empty one
    // both give "", which is why HasHeader exists.
    for (const auto& [k, v] : req.headers)
        if (SameNoCase(k, name)) return v;
    return {};
}

bool HasHeader(const Request& req, std::string_view name) {
    for (const auto& kv : req.headers)
        if (SameNoCase(kv.first, name)) return true;
    return false;
}

// For example, "a=1&b&&c=%41" gives ("a","1"), ("b",""), ("c","A"). Empty parts are skipped, and
// repeated names are all kept in order.
Fields ParseForm(std::string_view text) {
    Fields out;
    size_t start = 0;
    // The <= lets the part after the last '&' (or the whole text, if there is none) be handled.
    // The loop ends because start moves past text.size().
    while (start <= text.size()) {
        size_t amp = text.find('&', start);
        if (amp == std::string_view::npos) amp = text.size();
        std::string_view part = text.substr(start, amp - start);
        if (!part.empty()) {
            size_t eq = part.find('=');
            if (eq == std::string_view::npos)
                out.emplace_back(Decode(part, true), std::string());
            else
                out.emplace_back(Decode(part.substr(0, eq), true),
                                 Decode(part.substr(eq + 1), true));
        }
        start = amp + 1;
    }
    return out;
}

// Names are matched exactly, case included. Only the first field of that name is returned.
std::string FormValue(const Fields& fields, std::string_view name, bool* present) {
    for (const auto& [k, v] : fields)
        if (k == name) {
            if (present) *present = true;
            return v;
        }
    if (present) *present = false;
    return {};
}

bool ParseHead(std::string_view head, Request* req, int* status) {
    *status = 400;
    size_t eol = head.find('\n');
    std::string_view line = head.substr(0, eol);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t sp1 = line.find(' ');
    // If there is no first space, sp2 is also npos, and the check below rejects the line.
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // The request line must be exactly method, target and version, separated by single spaces. A
    // leading space gives an empty method; a third space gives too many parts.
    if (sp1 == 0 || sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != line.npos)
        return false;
    req->method = std::string(line.substr(0, sp1));
    for (char c : req->method)
        if (c < 'A' || c > 'Z') return false;
    req->target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    std::string_view version = line.substr(sp2 + 1);
    if (version.substr(0, 5) != "HTTP/") return false;
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        *status = 505;
        return false;
    }
    req->version = std::string(version);
    // Only origin-form targets that start with '/' are taken. Spaces and control bytes were
    // already ruled out by the three-part split and are rejected here as well.
    if (req->target.empty() || req->target[0] != '/') return false;
    for (char c : req->target)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    size_t q = req->target.find('?');
    // The path is percent-decoded with '+' kept as is. The query stays raw for ParseForm. A
    // decoded NUL byte is refused below so that it can never reach a file name.
    req->path = Decode(std::string_view(req->target).substr(0, q), false);
    if (req->path.find('\0') != std::string::npos) return false;
    req->query = q == std::string::npos ? std::string() : req->target.substr(q + 1);
    req->headers.clear();
    // Header lines start after the request line. A head with no line break has no headers.
    size_t pos = eol == std::string_view::npos ? head.size() : eol + 1;
    while (pos < head.size()) {
        size_t end = head.find('\n', pos);
        if (end == std::string_view::npos) end = head.size();
        std::string_view h = head.substr(pos, end - pos);
        pos = end + 1;
        if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
        if (h.empty()) continue;
        if (h[0] == ' ' || h[0] == '\t') return false;  // folded lines are not accepted
        size_t colon = h.find(':');
        // A line without a colon, or with an empty name, makes the whole request bad.
        if (colon == 0 || colon == std::string_view::npos) return false;
        std::string_view name = h.substr(0, colon);
        for (char c : name)
            if (c <= ' ' || c == 0x7f || c == '"' || c == '(' || c == ')' || c == '/') return false;
        std::string_view value = h.substr(colon + 1);
        // Surrounding spaces and tabs are trimmed from the value. A bare CR or a NUL left inside
        // it rejects the request.
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        for (char c : value)
            if (c == '\0' || c == '\r') return false;
        req->headers.emplace_back(std::string(name), std::string(value));
    }
    *status = 0;
    return true;
}

// ---- listening -----------------------------------------------------------------------------

int Listen(const std::string& host, int port, bool loopbackOnly, Listener* out,
           std::string* error) {
    // IPv6 literals are bracketed for messages, as in "[::1]:8080".
    std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                        std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0 || !list) {
        *error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return -1;
    }
    int lastErr = 0;
    std::string elsewhere;  // a non-loopback address the name stands for
    // Each resolved address is tried in turn. The first one that binds, passes the loopback check
    // and listens is used, and every other socket is closed.
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        sockaddr_storage sa{};
        std::memcpy(&sa, ai->ai_addr, ai->ai_addrlen);
        if (sa.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&sa)->sin_port = htons(static_cast<uint16_t>(port));
        else if (sa.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port = htons(static_cast<uint16_t>(port));
        else
            continue;
        int fd = socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        // SO_REUSEADDR lets a re-launched copy bind while old connections linger in TIME_WAIT;
        // on Linux it never lets two sockets listen on one address. SO_REUSEPORT would.
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), ai->ai_addrlen) != 0) {
            lastErr = errno;
            close(fd);
            continue;
        }
        // The address as bound decides, before anyone can connect to it.
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
        const sockaddr* b = reinterpret_cast<sockaddr*>(&bound);
        if (loopbackOnly && !IsLoopbackAddress(b)) {
            if (elsewhere.empty()) elsewhere = AddressText(b, nullptr);
            close(fd);
            continue;
        }
        if (listen(fd, 128) != 0) {
            lastErr = errno;
            close(fd);
            continue;
        }
        out->fd = fd;
        out->host = AddressText(b, &out->port);
        out->loopback = IsLoopbackAddress(b);
        freeaddrinfo(list);
        return 0;
    }
    freeaddrinfo(list);
    // This message is used only if no call failed, so the only reason for failing is that every
    // bound address was outside loopback. Otherwise the last system error is reported.
    if (lastErr == 0 && !elsewhere.empty()) {
        *error = host + " is " + elsewhere + ", not a loopback address";
        return -1;
    }
    if (lastErr == EADDRINUSE)
        *error = "cannot listen on " + where + ": the port is taken";
    else if (lastErr == EACCES)
        *error = "cannot listen on " + where + ": the port is not allowed";
    else
        *error = "cannot listen on " + where + ": " + std::strerror(lastErr);
    // Returns 0 on success, the errno of the last failed call, or -1 when there is no errno to
    // give.
    return lastErr ? lastErr : -1;
}

void CloseListener(Listener* l) {
    if (l->fd >= 0) close(l->fd);
    l->fd = -1;
}

bool CheckTlsFiles(const std::string& certFile, const std::string& keyFile, std::string* error) {
    // The context is built exactly as Serve builds it and then thrown away, so a bad certificate,
    // a bad key or a password-protected key is reported before serving.
    SSL_CTX* ctx = MakeTlsContext(certFile, keyFile, error);
    if (!ctx) return false;
    SSL_CTX_free(ctx);
    return true;
}

// ---- files ---------------------------------------------------------------------------------

int OpenFileToSend(const std::string& path, int* fd, uint64_t* size, std::string* real) {
    // O_PATH first: looking at a device or FIFO must not open it (a serial port would raise
    // its modem lines, a FIFO would wait for a writer).
    int p = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    // With O_NOFOLLOW, a link as the last component is opened as the link itself. fstat then finds
    // it not regular, so it gets 403 rather than being followed.
    if (p < 0) return errno == ENOENT || errno == ENOTDIR ? 404 : 403;
    struct stat st;
    if (fstat(p, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(p);
        return 403;
    }
    // The /proc link names the file as it was actually reached. Reopening through it opens the
    // same object, not whatever the path names now.
    std::string self = "/proc/self/fd/" + std::to_string(p);
    char buf[4096];
    ssize_t n = readlink(self.c_str(), buf, sizeof buf - 1);
    int f = n > 0 ? open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    close(p);
    if (f < 0) return 403;
    struct stat st2;
    // Inode and device must match the O_PATH handle. Otherwise a file swapped in between the two
    // opens would be sent.
    if (fstat(f, &st2) != 0 || !S_ISREG(st2.st_mode) || st2.st_ino != st.st_ino ||
        st2.st_dev != st.st_dev) {
        close(f);
        return 403;
    }
    *real = std::string(buf, static_cast<size_t>(n));
    *fd = f;
    *size = static_cast<uint64_t>(st2.st_size);
    return 0;
}

void CloseFile(int fd) {
    if (fd >= 0) close(fd);
}

// ---- the server ----------------------------------------------------------------------------

namespace {

// Handshake exists only for TLS. Head, Body and Closing run on c->deadline; Answer and Stream are
// limited instead by stalled output (lastProgress against opt.stallMs).
enum class Phase { Handshake, Head, Body, Answer, Stream, Closing };

struct Conn {
    uint64_t id = 0;
    int fd = -1;
    SSL* ssl = nullptr;
    std::string peer;
    Phase phase = Phase::Head;
    uint64_t deadline = 0;  // Handshake, Head, Body, Closing
    // After an answer with nothing pipelined, the idle deadline applies. The first new byte
    // switches the connection back to the head deadline.
    bool headClock = true;  // Head: the head deadline runs (false: idle between requests)
    bool eof = false;       // the client sent its last byte
    // Raw bytes read and not yet consumed. They can hold the rest of a head, the body, and any
    // pipelined request that follows.
    std::string in;
    Request req;
    size_t bodyLength = 0;
    bool closeAfter = false;
    std::string out;
    // Bytes of out before outPos are already sent. Flush resets both once everything is written,
    // so out does not grow for the life of a connection.
    size_t outPos = 0;
    int fileFd = -1;
    // Bytes of the open file still to be sent after out. Flush refills out from fileFd in kChunk
    // pieces.
    uint64_t fileLeft = 0;
    Stream stream;
    bool streamEnding = false;
    // Time of the last successful write. Tick closes an Answer or Stream connection whose output
    // has not moved for opt.stallMs.
    uint64_t lastProgress = 0;
    bool readWantsWrite = false;  // TLS: a read needs the socket writable
    bool writeWantsRead = false;  // TLS: a write needs the socket readable
    // The epoll mask last registered, so Arm calls epoll_ctl only when the wanted events change.
    uint32_t armed = 0;
    bool counted = true;  // counts toward its address's cap (not once answered and closing)
    // Waiting for a request: what a new connection of the same address may push out.
    bool Waiting() const { return phase == Phase::Handshake || phase == Phase::Head; }
    // True while queued bytes or file bytes remain to be sent.
    bool HasOutput() const { return outPos < out.size() || fileLeft > 0; }
};

}  // namespace

struct Server {
    Options opt;
    Listener listener;
    SSL_CTX* tls = nullptr;
    int ep = -1;
    int wake = -1;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> news{false};
    // Ordered by id, and ids grow with each accept, so iteration visits the oldest connections
    // first. That is what the eviction choices rely on.
    std::map<uint64_t, std::unique_ptr<Conn>> conns;
    // Counted connections per client address. Entries are erased when they reach zero, so only
    // addresses with live connections remain.
    std::map<std::string, int> perAddress;
    uint64_t nextId = 2;
    // Zero means the listener is armed. Otherwise it is the time at which Tick re-arms it after
    // running out of descriptors.
    uint64_t acceptPausedUntil = 0;
};

namespace {

void Arm(Server* s, Conn* c) {
    uint32_t ev = 0;
    // Reading stops once c->in is full, so a client sending faster than it is served is held back
    // by TCP rather than by memory.
    bool canRead = !c->eof && c->in.size() < kMaxHead + s->opt.maxBody;
    switch (c->phase) {
        case Phase::Handshake:
            // During the handshake, only the direction OpenSSL last asked for is waited on.
            ev = c->readWantsWrite ? EPOLLOUT : EPOLLIN;
            break;
        case Phase::Head:
        case Phase::Body:
        case Phase::Closing:
            if (canRead) ev |= EPOLLIN | EPOLLRDHUP;
            if (c->HasOutput()) ev |= EPOLLOUT;
            break;
        case Phase::Answer:
        case Phase::Stream:
            // Reading on goes on so that a closed tab is noticed and a pipelined request kept.
            if (canRead) ev |= EPOLLIN | EPOLLRDHUP;
            if (c->HasOutput()) ev |= EPOLLOUT;
            break;
    }
    if (c->readWantsWrite) ev |= EPOLLOUT;
    if (c->writeWantsRead) ev |= EPOLLIN;
    if (ev == c->armed) return;
    epoll_event e{};
    e.events = ev;
    e.data.u64 = c->id;
    // The mask is replaced rather than added to, so events no longer wanted stop waking the loop.
    epoll_ctl(s->ep, EPOLL_CTL_MOD, c->fd, &e);
    c->armed = ev;
}

void Uncount(Server* s, Conn* c) {
    auto pa = s->perAddress.find(c->peer);
    // Erasing at zero keeps the map from collecting addresses that have no connections.
    if (pa != s->perAddress.end() && --pa->second <= 0) s->perAddress.erase(pa);
    c->counted = false;
}

void CloseConn(Server* s, uint64_t id) {
    auto it = s->conns.find(id);
    if (it == s->conns.end()) return;
    Conn* c = it->second.get();
    // The stream's closed callback runs on every close path, so its producer learns that the tab
    // is gone. The epoll registration is removed before the descriptor is closed.
    if (c->stream.closed) c->stream.closed();
    if (c->fileFd >= 0) close(c->fileFd);
    if (c->ssl) SSL_free(c->ssl);
    epoll_ctl(s->ep, EPOLL_CTL_DEL, c->fd, nullptr);
    close(c->fd);
    if (c->counted) Uncount(s, c);
    s->conns.erase(it);
}

// Reads what the client sent into c->in. False when the connection failed.
bool ReadSome(Server* s, Conn* c) {
    // At most 16 reads of kChunk bytes (1 MiB) are made per call, so one busy client cannot hold
    // the loop from the others.
    c->readWantsWrite = false;
    char buf[kChunk];
    for (int rounds = 0; rounds < 16 && !c->eof; ++rounds) {
        if (c->in.size() >= kMaxHead + s->opt.maxBody) break;
        ssize_t n;
        if (c->ssl) {
            ERR_clear_error();
            int r = SSL_read(c->ssl, buf, sizeof buf);
            if (r <= 0) {
                int e = SSL_get_error(c->ssl, r);
                if (e == SSL_ERROR_WANT_READ) return true;
                if (e == SSL_ERROR_WANT_WRITE) {
                    c->readWantsWrite = true;
                    return true;
                }
                // A clean TLS close, or a socket that ends without one, is treated as end of input
                // rather than as failure. Any other TLS error fails the connection.
                if (e == SSL_ERROR_ZERO_RETURN ||
                    (e == SSL_ERROR_SYSCALL && (errno == 0 || errno == ECONNRESET))) {
                    c->eof = true;
                    return true;
                }
                return false;
            }
            n = r;
        } else {
            n = recv(c->fd, buf, sizeof buf, 0);
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            if (n == 0) {
                c->eof = true;
                return true;
            }
        }
        // Input in Stream and Closing is read only to notice the client closing and is thrown
        // away.
        if (c->phase == Phase::Stream || c->phase == Phase::Closing) continue;  // not kept
        c->in.append(buf, static_cast<size_t>(n));
    }
    return true;
}

// Writes what is queued, refilling from the file being sent. False when the connection failed.
bool Flush(Conn* c) {
    // Sends until everything is written or the socket would block. Returning true with output left
    // means "wait for writability", and Arm then asks for EPOLLOUT.
    c->writeWantsRead = false;
    for (;;) {
        if (c->outPos >= c->out.size()) {
            c->out.clear();
            c->outPos = 0;
            if (c->fileLeft == 0) return true;
            char buf[kChunk];
            size_t want = c->fileLeft < sizeof buf ? static_cast<size_t>(c->fileLeft) : sizeof buf;
            ssize_t n = read(c->fileFd, buf, want);
            if (n <= 0) return false;  // the file shrank or failed: the length sent is wrong
            c->out.assign(buf, static_cast<size_t>(n));
            c->fileLeft -= static_cast<uint64_t>(n);
        }
        const char* data = c->out.data() + c->outPos;
        size_t len = c->out.size() - c->outPos;
        ssize_t n;
        if (c->ssl) {
            ERR_clear_error();
            // TLS writes go at most kChunk at a time. A WANT_WRITE retry resends from the same
            // outPos, which partial-write mode allows.
            int r = SSL_write(c->ssl, data, static_cast<int>(len > kChunk ? kChunk : len));
            if (r <= 0) {
                int e = SSL_get_error(c->ssl, r);
                if (e == SSL_ERROR_WANT_WRITE) return true;
                if (e == SSL_ERROR_WANT_READ) {
                    c->writeWantsRead = true;
                    return true;
                }
                return false;
            }
            n = r;
        } else {
            n = send(c->fd, data, len, MSG_NOSIGNAL);
            // MSG_NOSIGNAL turns a write to a closed peer into an error here instead of a SIGPIPE.
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        c->outPos += static_cast<size_t>(n);
        c->lastProgress = NowMs();
    }
}

void Queue(Server* s, Conn* c, const Request& req, Response& res, bool closeAfter) {
    // A HEAD answer gets the same status and headers, including the full Content-Length, but no
    // body. Streams answer only successful non-HEAD requests.
    bool head = req.method == "HEAD";
    bool stream = static_cast<bool>(res.stream.pull) && !head && res.status < 300;
    if (res.status >= 400) closeAfter = true;  // a refused client keeps nothing open
    std::string h = "HTTP/1.1 " + std::to_string(res.status) + " " + Reason(res.status) + "\r\n";
    auto has = [&](const std::string& name) {
        for (const auto& kv : res.headers)
            if (SameNoCase(kv.first, name)) return true;
        return false;
    };
    for (const auto& [k, v] : res.headers) h += OneLine(k) + ": " + OneLine(v) + "\r\n";
    // Default headers are added only when the handler did not set one of the same name, case
    // ignored.
    for (const auto& [k, v] : s->opt.defaultHeaders)
        if (!has(k)) h += k + ": " + v + "\r\n";
    // For a file answer, the length is the file's size at open time; Flush fails the connection if
    // the file then gives fewer bytes.
    uint64_t length = res.fileFd >= 0 ? res.fileSize : res.body.size();
    if (stream)
        h += "Transfer-Encoding: chunked\r\n";
    else if (res.status != 204 && res.status != 304)
        h += "Content-Length: " + std::to_string(length) + "\r\n";
    if (closeAfter) h += "Connection: close\r\n";
    h += "\r\n";
    c->out += h;
    if (!head && !stream) c->out += res.body;
    // The queued answer takes the file descriptor, and res.fileFd is set to -1. When the file is
    // not to be sent (HEAD or a stream), it is closed at once.
    if (res.fileFd >= 0) {
        if (head || stream) {
            close(res.fileFd);
        } else {
            c->fileFd = res.fileFd;
            c->fileLeft = res.fileSize;
        }
        res.fileFd = -1;
    }
    // A client that already sent its last byte cannot send another request, so the connection
    // closes after this answer.
    c->closeAfter = closeAfter || c->eof;
    c->lastProgress = NowMs();
    if (stream) {
        c->stream = std::move(res.stream);
        c->phase = Phase::Stream;
    } else {
        // For an answer that is not streamed, closed is called at once so the stream's producer
        // does not wait for a tab that will never read.
        if (res.stream.closed) res.stream.closed();
        c->phase = Phase::Answer;
    }
}

// Asks an event stream for news while little of what it had is still waiting to go out: a
// tab that reads slowly is asked less often instead of being buffered without end.
void PullStream(Conn* c) {
    // Nothing is asked while 64 KiB or more is still waiting to be sent, or once the final chunk
    // has been queued.
    if (c->phase != Phase::Stream || c->streamEnding || c->out.size() - c->outPos >= kBacklog)
        return;
    std::string data;
    bool more = c->stream.pull(&data);
    if (!data.empty()) {
        char size[24];
        // Chunk framing: 5 bytes "hello" become "5\r\nhello\r\n". When pull reports no more, the
        // terminating "0\r\n\r\n" follows.
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        c->out += size;
        c->out += data;
        c->out += "\r\n";
    }
    if (!more) {
        c->out += "0\r\n\r\n";
        c->streamEnding = true;
    }
}

// Answered and closing: it waits only for the client to take the answer, and no longer takes
// a place of its address.
void StartLinger(Server* s, Conn* c) {
    // The write side is shut and reading goes on, so the peer gets the answer before a close.
    // Closing with unread input could make the kernel reset the connection and lose the answer.
    // Reading is limited to kLingerMs.
    if (c->counted) Uncount(s, c);
    if (c->ssl) SSL_shutdown(c->ssl);
    shutdown(c->fd, SHUT_WR);
    c->phase = Phase::Closing;
    // Leftover input is dropped; nothing more is parsed in Closing.
    c->in.clear();
    c->deadline = NowMs() + kLingerMs;
}

// Moves a connection on as far as it can go; false when it is to be closed.
bool Drive(Server* s, Conn* c) {
    // Every turn consumes input, hands out an answer or returns to wait for the socket.
    for (;;) {
        // Each case either moves on to another phase (continue) or returns: true to wait for the
        // socket, false to close the connection.
        switch (c->phase) {
            case Phase::Handshake: {
                ERR_clear_error();
                int r = SSL_do_handshake(c->ssl);
                if (r == 1) {
                    c->phase = Phase::Head;
                    c->readWantsWrite = false;
                    continue;
                }
                int e = SSL_get_error(c->ssl, r);
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                    c->readWantsWrite = e == SSL_ERROR_WANT_WRITE;
                    return true;
                }
                return false;
            }
            case Phase::Head: {
                // The head ends at the earlier of CRLFCRLF or a bare LFLF, and skip removes that
                // terminator along with the head.
                size_t end = c->in.find("\r\n\r\n");
                size_t skip = 4;
                size_t lf = c->in.find("\n\n");
                if (lf != std::string::npos && (end == std::string::npos || lf < end)) {
                    end = lf;
                    skip = 2;
                }
                if (end == std::string::npos) {
                    // More than kMaxHead bytes with no end of head yet gets a 431, and the
                    // connection closes after it.
                    if (c->in.size() > kMaxHead) {
                        Response res;
                        res.status = 431;
                        res.body = "The request head is too large.\n";
                        Queue(s, c, c->req, res, true);
                        continue;
                    }
                    size_t before = c->in.size();
                    if (!ReadSome(s, c)) return false;
                    // An idle connection's deadline becomes the head deadline as soon as the first
                    // byte of a new request arrives.
                    if (c->in.size() > before && !c->headClock) {
                        c->headClock = true;
                        c->deadline = NowMs() + static_cast<uint64_t>(s->opt.headDeadlineMs);
                    }
                    if (c->in.size() > before) continue;
                    // End of input without a complete head closes the connection; otherwise wait
                    // for more.
                    return !c->eof;
                }
                if (end > kMaxHead) {
                    Response res;
                    res.status = 431;
                    res.body = "The request head is too large.\n";
                    Queue(s, c, c->req, res, true);
                    continue;
                }
                Request req;
                req.peer = c->peer;
                int status = 0;
                bool ok = ParseHead(std::string_view(c->in).substr(0, end), &req, &status);
                // The head is consumed even when it is bad, so whatever follows stays in c->in.
                c->in.erase(0, end + skip);
                Response res;
                if (!ok) {
                    res.status = status;
                    res.body = "Bad request.\n";
                    Queue(s, c, req, res, true);
                    continue;
                }
                // HTTP/1.0 closes unless asked to keep the connection; HTTP/1.1 keeps it.
                std::string connection = Header(req, "Connection");
                // Connection tokens are matched as lower-case substrings, so "Keep-Alive, Upgrade"
                // counts as keep-alive.
                for (char& ch : connection) ch = Lower(ch);
                bool wantsClose = req.version == "HTTP/1.0"
                                      ? connection.find("keep-alive") == std::string::npos
                                      : connection.find("close") != std::string::npos;
                std::string lengthText = Header(req, "Content-Length");
                uint64_t length = 0;
                bool badLength = false;
                for (char ch : lengthText) {
                    // The limit is checked before multiplying, so length never overflows: it stays
                    // under about 2^40 × 10 + 9. An absent header gives 0, and any non-digit makes
                    // it bad.
                    if (ch < '0' || ch > '9' || length > (1ull << 40)) {
                        badLength = true;
                        break;
                    }
                    length = length * 10 + static_cast<uint64_t>(ch - '0');
                }
                int lengths = 0;
                for (const auto& kv : req.headers)
                    if (SameNoCase(kv.first, "Content-Length")) ++lengths;
                // Chunked or other transfer codings are not accepted for request bodies. Two
                // Content-Length headers are refused even when they agree.
                if (HasHeader(req, "Transfer-Encoding")) {
                    res.status = 501;
                    res.body = "Request bodies must have a Content-Length.\n";
                } else if (badLength || lengths > 1) {
                    res.status = 400;
                    res.body = "Bad Content-Length.\n";
                } else if (length > s->opt.maxBody) {
                    res.status = 413;
                    size_t mb = s->opt.maxBody >> 20;
                    // For example, maxBody 1048576 reads "1 MB", while 1000000 is not a whole
                    // number of MiB and reads "1000000 bytes".
                    res.body = "The request is larger than the console accepts (" +
                               (mb && s->opt.maxBody == mb << 20
                                    ? std::to_string(mb) + " MB"
                                    : std::to_string(s->opt.maxBody) + " bytes") +
                               ").\n";
                } else if (s->opt.check && !s->opt.check(req, &res)) {
                    // A check that refuses but sets no error status still gets 403. Every refusal
                    // closes the connection after its answer.
                    if (res.status < 400) res.status = 403;
                }
                c->req = std::move(req);
                if (res.status >= 400) {
                    Queue(s, c, c->req, res, true);
                    continue;
                }
                c->closeAfter = wantsClose;
                c->bodyLength = static_cast<size_t>(length);
                // The interim 100 Continue is sent only when the body has not already arrived with
                // the head.
                if (length > 0 && SameNoCase(Header(c->req, "Expect"), "100-continue") &&
                    c->in.size() < length)
                    c->out += "HTTP/1.1 100 Continue\r\n\r\n";
                c->phase = Phase::Body;
                // The body deadline starts now and covers the whole body, however slowly it
                // arrives.
                c->deadline = NowMs() + static_cast<uint64_t>(s->opt.bodyDeadlineMs);
                continue;
            }
            case Phase::Body: {
                if (c->in.size() < c->bodyLength) {
                    // The queued 100 Continue is flushed while waiting, since the client may hold
                    // its body until it sees it.
                    if (c->HasOutput() && !Flush(c)) return false;
                    size_t before = c->in.size();
                    if (!ReadSome(s, c)) return false;
                    if (c->in.size() > before) continue;
                    return !c->eof;
                }
                // Only bodyLength bytes form the body. Bytes after it are the next pipelined
                // request and stay in c->in.
                c->req.body = c->in.substr(0, c->bodyLength);
                c->in.erase(0, c->bodyLength);
                Response res;
                if (s->opt.handle) s->opt.handle(c->req, &res);
                Queue(s, c, c->req, res, c->closeAfter);
                // A new stream gets its first data at once, not at the next tick.
                if (c->phase == Phase::Stream) PullStream(c);
                continue;
            }
            case Phase::Answer: {
                if (!Flush(c)) return false;
                if (c->HasOutput()) {
                    // While output is blocked, input is still read, so a client that closes is
                    // noticed and a pipelined request is buffered.
                    if (!c->eof && !ReadSome(s, c)) return false;
                    return true;
                }
                if (c->fileFd >= 0) {
                    close(c->fileFd);
                    c->fileFd = -1;
                }
                if (c->closeAfter) {
                    StartLinger(s, c);
                    continue;
                }
                c->phase = Phase::Head;
                c->req = Request();
                // If a pipelined request has already started, the head deadline applies; otherwise
                // the connection idles under opt.idleMs.
                c->headClock = !c->in.empty();
                c->deadline = NowMs() + static_cast<uint64_t>(c->headClock ? s->opt.headDeadlineMs
                                                                           : s->opt.idleMs);
                continue;
            }
            case Phase::Stream: {
                if (!ReadSome(s, c)) return false;
                // Client input is discarded in this phase, so end of input means the tab closed.
                // After the final chunk has been sent, the connection closes too.
                if (c->eof) return false;  // the tab went away
                if (!Flush(c)) return false;
                if (c->streamEnding && !c->HasOutput()) return false;
                return true;
            }
            case Phase::Closing: {
                if (!ReadSome(s, c)) return false;
                // Input keeps being read and dropped until the client closes or the linger
                // deadline in Tick ends it.
                return !c->eof;
            }
        }
    }
}

void Step(Server* s, uint64_t id) {
    auto it = s->conns.find(id);
    if (it == s->conns.end()) return;
    Conn* c = it->second.get();
    // Every event ends in either a close or a re-arm that matches the new phase and pending
    // output.
    if (!Drive(s, c)) {
        CloseConn(s, id);
        return;
    }
    Arm(s, c);
}

// What to close to make room: for an address, its oldest connection still waiting for a
// request; for the server as a whole, the oldest connection closing, else the oldest waiting.
uint64_t OldestWaiting(Server* s, const std::string& peer) {
    // The first match in id order is the oldest. Only a connection still waiting for a request is
    // pushed out, never one being answered.
    for (auto& [id, c] : s->conns)  // ids grow with each accept
        if (c->Waiting() && c->peer == peer) return id;
    return 0;
}

uint64_t OldestIdle(Server* s) {
    // Connections already answered and closing go first, since losing them costs the least.
    for (auto& [id, c] : s->conns)
        if (c->phase == Phase::Closing) return id;
    for (auto& [id, c] : s->conns)
        if (c->Waiting()) return id;
    return 0;
}

// A best-effort 503 for plain HTTP, sent without waiting. Whatever the socket will not take at
// once is dropped.
void Refuse(int fd, const char* why) {
    std::string body = std::string(why) + "\n";
    std::string msg =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; "
        "charset=utf-8\r\nConnection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    ssize_t n = send(fd, msg.data(), msg.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)n;
    shutdown(fd, SHUT_WR);
    close(fd);
}

void AcceptAll(Server* s) {
    for (;;) {
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        int fd = accept4(s->listener.fd, reinterpret_cast<sockaddr*>(&sa), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // With events set to 0, the listener stays registered but quiet, so the loop does not
            // spin on a connection it cannot accept. Tick re-arms it after 100 ms.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: stop accepting for a moment instead of spinning.
                s->acceptPausedUntil = NowMs() + 100;
                epoll_event e{};
                e.data.u64 = kListenerId;
                epoll_ctl(s->ep, EPOLL_CTL_MOD, s->listener.fd, &e);
            }
            return;
        }
        std::string peer = AddressText(reinterpret_cast<sockaddr*>(&sa), nullptr);
        bool tls = s->tls != nullptr;
        // At the address cap, that address's oldest waiting connection makes room. If it has none,
        // the new one is turned away: TLS clients are just closed, since a plain-text 503 would
        // not reach them.
        if (s->perAddress[peer] >= s->opt.maxPerAddress) {
            uint64_t old = OldestWaiting(s, peer);
            if (!old) {
                if (tls)
                    close(fd);
                else
                    Refuse(fd, "Too many connections from your address.");
                continue;
            }
            CloseConn(s, old);
        }
        // At the global cap, the oldest closing connection is dropped first, then the oldest
        // waiting one. If neither exists, the new connection is turned away.
        if (static_cast<int>(s->conns.size()) >= s->opt.maxConnections) {
            uint64_t old = OldestIdle(s);
            if (!old) {
                if (tls)
                    close(fd);
                else
                    Refuse(fd, "Too many connections.");
                continue;
            }
            CloseConn(s, old);
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // small event writes
        auto c = std::make_unique<Conn>();
        c->id = s->nextId++;
        c->fd = fd;
        c->peer = peer;
        // For TLS, the head deadline also covers the handshake, which must finish within it.
        c->deadline = NowMs() + static_cast<uint64_t>(s->opt.headDeadlineMs);
        if (tls) {
            c->ssl = SSL_new(s->tls);
            if (!c->ssl || SSL_set_fd(c->ssl, fd) != 1) {
                if (c->ssl) SSL_free(c->ssl);
                close(fd);
                continue;
            }
            SSL_set_accept_state(c->ssl);
            c->phase = Phase::Handshake;
        }
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = c->id;
        c->armed = EPOLLIN;
        if (epoll_ctl(s->ep, EPOLL_CTL_ADD, fd, &e) != 0) {
            if (c->ssl) SSL_free(c->ssl);
            close(fd);
            continue;
        }
        // The address is counted only once the connection is registered, so the failure paths
        // above leave perAddress unchanged.
        s->perAddress[peer]++;
        uint64_t id = c->id;
        s->conns.emplace(id, std::move(c));
        // A client sends its request right after connecting: read it now, before later
        // connections of the same address can push this one out.
        Step(s, id);
    }
}

void Tick(Server* s) {
    uint64_t now = NowMs();
    if (s->acceptPausedUntil && now >= s->acceptPausedUntil) {
        s->acceptPausedUntil = 0;
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = kListenerId;
        epoll_ctl(s->ep, EPOLL_CTL_MOD, s->listener.fd, &e);
    }
    std::vector<uint64_t> expired, streams;
    // Ids are collected first and connections closed afterwards, because CloseConn erases from
    // conns and would break this loop.
    for (auto& [id, c] : s->conns) {
        switch (c->phase) {
            case Phase::Handshake:
            case Phase::Head:
            case Phase::Body:
            case Phase::Closing:
                if (now >= c->deadline) expired.push_back(id);
                break;
            case Phase::Answer:
            case Phase::Stream:
                // Answer and Stream have no fixed deadline. They close only when output is waiting
                // and nothing has been written for opt.stallMs.
                if (c->HasOutput() &&
                    now - c->lastProgress >= static_cast<uint64_t>(s->opt.stallMs))
                    expired.push_back(id);
                else if (c->phase == Phase::Stream)
                    streams.push_back(id);
                break;
        }
    }
    for (uint64_t id : expired) CloseConn(s, id);
    // A stream may have been closed above, so each id is looked up again. Step then flushes what
    // PullStream queued and re-arms the connection.
    for (uint64_t id : streams) {
        auto it = s->conns.find(id);
        if (it == s->conns.end()) continue;
        PullStream(it->second.get());
        Step(s, id);
    }
}

void Loop(Server* s) {
    // Writes to a closed TLS socket must fail with EPIPE here, not end the program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask applies to this thread only. OpenSSL writes to the socket without MSG_NOSIGNAL, so
    // a peer that is gone must not raise SIGPIPE.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    uint64_t nextTick = NowMs() + kTickMs;
    epoll_event events[64];
    while (!s->stop.load()) {
        int n = epoll_wait(s->ep, events, 64, kTickMs);
        for (int i = 0; i < n; ++i) {
            uint64_t id = events[i].data.u64;
            if (id == kListenerId) {
                AcceptAll(s);
            } else if (id == kWakeId) {
                uint64_t v;
                // Reading drains the eventfd counter, however many Wake calls added to it, so it
                // stops being readable.
                ssize_t r = read(s->wake, &v, sizeof v);
                (void)r;
            } else {
                Step(s, id);
            }
        }
        uint64_t now = NowMs();
        // A Wake runs Tick at once, so streams are asked for news without waiting up to kTickMs.
        // The regular tick schedule is not moved by it.
        bool news = s->news.exchange(false);
        if (now >= nextTick || news) {
            Tick(s);
            if (now >= nextTick) nextTick = now + kTickMs;
        }
    }
    // On stop, every connection is closed through CloseConn, so each stream's closed callback
    // still runs.
    std::vector<uint64_t> all;
    for (auto& kv : s->conns) all.push_back(kv.first);
    for (uint64_t id : all) CloseConn(s, id);
}

}  // namespace

Server* Serve(Listener* listener, const Options& options, const std::string& certFile,
              const std::string& keyFile, std::string* error) {
    auto s = std::make_unique<Server>();
    s->opt = options;
    // TLS is used only when both a certificate and a key are given; otherwise the server speaks
    // plain HTTP.
    if (!certFile.empty() && !keyFile.empty()) {
        s->tls = MakeTlsContext(certFile, keyFile, error);
        if (!s->tls) return nullptr;
    }
    s->ep = epoll_create1(EPOLL_CLOEXEC);
    s->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s->ep < 0 || s->wake < 0) {
        *error = std::string("cannot start the web server: ") + std::strerror(errno);
        if (s->ep >= 0) close(s->ep);
        if (s->wake >= 0) close(s->wake);
        if (s->tls) SSL_CTX_free(s->tls);
        return nullptr;
    }
    // The server takes the listening socket, and the caller's Listener is left with fd -1 so it
    // cannot close it too.
    s->listener = *listener;
    listener->fd = -1;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = kListenerId;
    epoll_ctl(s->ep, EPOLL_CTL_ADD, s->listener.fd, &e);
    e.data.u64 = kWakeId;
    epoll_ctl(s->ep, EPOLL_CTL_ADD, s->wake, &e);
    // From here the Server belongs to its thread and is freed only by Stop.
    Server* raw = s.release();
    raw->thread = std::thread(Loop, raw);
    return raw;
}

void Wake(Server* s) {
    if (!s) return;
    // Safe to call from other threads: the flag is atomic and the eventfd write wakes epoll_wait
    // in Loop.
    s->news.store(true);
    uint64_t one = 1;
    ssize_t r = write(s->wake, &one, sizeof one);
    (void)r;
}

void Stop(Server* s) {
    if (!s) return;
    s->stop.store(true);
    Wake(s);
    // The thread is joined before the descriptors and the TLS context it uses are released. s is
    // deleted here and must not be used afterwards.
    if (s->thread.joinable()) s->thread.join();
    CloseListener(&s->listener);
    close(s->ep);
    close(s->wake);
    if (s->tls) SSL_CTX_free(s->tls);
    delete s;
}

}  // namespace httpd
