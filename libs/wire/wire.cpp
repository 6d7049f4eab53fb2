// Session plumbing of the text-framed protocol clients: progress lines, bounded I/O, per-socket
// sessions.
#include "libs/wire/wire.h"

#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <map>
#include <mutex>

#include "libs/smsuser/sockets.h"

namespace wire {
namespace {

// One lock covers both the callback and its context, so Post never pairs one callback with another
// callback's context.
std::mutex g_progressLock;
ProgressFn g_progress = nullptr;
void* g_progressContext = nullptr;
std::atomic<int> g_debugMode{0};
std::atomic<int> g_timeoutMs{20000};

// Sessions are keyed by socket number. An entry is absent while TakeSession has it out.
std::mutex g_sessionsLock;
std::map<int, Session> g_sessions;

// Clamps the time to the deadline into poll's int range: 0 once the deadline has passed, at most
// 0x7FFFFFFF. A deadline 1500 ms ahead gives 1500.
int LeftMs(long long deadline) {
    long long left = deadline - NowMs();
    return left <= 0 ? 0 : left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// Waits for the socket to become ready for events; false when the deadline passed first.
bool WaitReady(int sock, short events, long long deadline, bool* failed) {
    *failed = false;
    // EINTR and a poll that returned 0 both loop back. LeftMs then reports 0 when time is up. A
    // positive count also covers POLLERR or POLLHUP, so the following send or recv is what reports
    // the error.
    for (;;) {
        int left = LeftMs(deadline);
        if (left == 0) return false;
        pollfd p{sock, events, 0};
        int n = poll(&p, 1, left);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) {
            *failed = true;
            return false;
        }
    }
}

}  // namespace

// Monotonic milliseconds, so deadlines built from it are not moved by changes to the wall clock.
long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SetProgress(ProgressFn fn, void* context) {
    std::lock_guard<std::mutex> lock(g_progressLock);
    g_progress = fn;
    g_progressContext = context;
}

void Post(const char* format, ...) {
    ProgressFn fn;
    void* context;
    {
        std::lock_guard<std::mutex> lock(g_progressLock);
        fn = g_progress;
        context = g_progressContext;
    }
    // The callback is called outside the lock, so it may itself call SetProgress without
    // deadlocking. vsnprintf cuts lines longer than 639 characters.
    if (fn == nullptr) return;
    char line[640];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    fn(context, line);
}

void SetDebugMode(int mode) {
    g_debugMode.store(mode);
}
int DebugMode() {
    return g_debugMode.load();
}

void SetResponseTimeout(int milliseconds) {
    // SetResponseTimeout(50) stores 100.
    g_timeoutMs.store(milliseconds < 100 ? 100 : milliseconds);
}
int ResponseTimeoutMs() {
    return g_timeoutMs.load();
}

Io SendAll(int sock, std::string_view data, long long deadline) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE. MSG_DONTWAIT keeps a
        // blocking socket, as a successful connect leaves it, from blocking past the deadline.
        ssize_t n = send(sock, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            bool failed = false;
            if (!WaitReady(sock, POLLOUT, deadline, &failed))
                return failed ? Io::kFailed : Io::kTimeout;
            continue;
        }
        // A send that returned 0 for unsent data counts as failed.
        return n < 0 && (errno == EPIPE || errno == ECONNRESET) ? Io::kClosed : Io::kFailed;
    }
    return Io::kOk;
}

Io ReceiveSome(int sock, std::string* pending, long long deadline) {
    bool failed = false;
    if (!WaitReady(sock, POLLIN, deadline, &failed)) return failed ? Io::kFailed : Io::kTimeout;
    char buf[4096];
    for (;;) {
        // Takes at most one 4096-byte chunk per call. EAGAIN after a wake-up returns kOk with
        // nothing appended.
        ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            pending->append(buf, static_cast<size_t>(n));
            return Io::kOk;
        }
        if (n == 0) return Io::kClosed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::kOk;
        return errno == ECONNRESET ? Io::kClosed : Io::kFailed;
    }
}

int Await(int sock, std::string* pending, long long deadline, const WaitCodes& codes,
          FrameHandler handler, void* context) {
    for (;;) {
        // The handler looks at bytes already pending before anything is received, so bytes left
        // from an earlier frame are handled without waiting. kNeedMore falls through to the
        // receive.
        if (!pending->empty()) {
            int result = 0;
            Handled h = handler(context, pending, &result);
            if (h == Handled::kDone) return result;
            if (h == Handled::kNext) continue;
        }
        switch (ReceiveSome(sock, pending, deadline)) {
            case Io::kOk:
                continue;
            case Io::kTimeout:
                if (!pending->empty())
                    Post("Received %zu bytes of a frame, then nothing more", pending->size());
                Post("No answer within %g seconds", ResponseTimeoutMs() / 1000.0);
                return codes.timeout;
            case Io::kClosed:
                // A close in the middle of a frame discards the partial bytes and reports
                // malformed rather than closed.
                if (!pending->empty()) {
                    Post("The connection was closed in the middle of a frame: %s",
                         Printable(*pending, 80).c_str());
                    pending->clear();
                    return codes.malformed;
                }
                Post("The server closed the connection");
                return codes.closed;
            // kFailed leaves the switch for the failure line below.
            case Io::kFailed:
                break;
        }
        Post("The connection failed while waiting for the answer");
        return codes.receive;
    }
}

// The caller holds the session alone until PutSession stores it back. Meanwhile a TakeSession for
// the same socket gets a fresh one with next 0.
Session TakeSession(int sock) {
    std::lock_guard<std::mutex> lock(g_sessionsLock);
    auto it = g_sessions.find(sock);
    if (it == g_sessions.end()) return Session();
    Session s = std::move(it->second);
    g_sessions.erase(it);
    return s;
}

void PutSession(int sock, Session session) {
    std::lock_guard<std::mutex> lock(g_sessionsLock);
    g_sessions[sock] = std::move(session);
}

void ForgetSession(int sock) {
    std::lock_guard<std::mutex> lock(g_sessionsLock);
    g_sessions.erase(sock);
}

int Connect(int sock, const char* host, unsigned short port) {
    // An IPv6 address is shown in brackets so that the port stays readable.
    std::string shown = host;
    // "fe80::1" with port 2775 is shown as "[fe80::1]:2775". A dotted IPv4 address or a name
    // without a colon stays as it is.
    if (shown.find(':') != std::string::npos && shown[0] != '[') shown = "[" + shown + "]";
    Post("Connecting to %s:%u...", shown.c_str(), port);
    int r = IPV6ConnectToINetServer(sock, host, port);
    // The session is dropped whether the connect succeeded or failed.
    ForgetSession(sock);  // a new connection starts a new session
    if (r == 0)
        Post("Connected to %s:%u", shown.c_str(), port);
    else
        Post("Unable to connect to %s:%u: %s", shown.c_str(), port, IPV6SocketErrorText(r));
    return r;
}

int ConnectFailureCode(int result, int resolveCode, int argumentCode, int connectBase) {
    if (result == IPV6_ERR_RESOLVE || result == IPV6_ERR_ANDROID) return resolveCode;
    if (result == IPV6_ERR_ARGUMENT) return argumentCode;
    // The errno value goes into the low 16 bits. ECONNREFUSED (111) with connectBase 1000 gives
    // 1111.
    return connectBase + (result & 0xFFFF);
}

// limit counts input bytes, not output characters, and a control byte can expand to five
// characters. With limit 3, "\x02AB\x03" gives "<STX>AB... (4 bytes)". A frame of exactly limit
// bytes gets no suffix.
std::string Printable(std::string_view frame, size_t limit) {
    std::string out;
    size_t shown = 0;
    for (unsigned char c : frame) {
        if (shown == limit) {
            out += "... (" + std::to_string(frame.size()) + " bytes)";
            break;
        }
        ++shown;
        if (c == 0x02) {
            out += "<STX>";
        } else if (c == 0x03) {
            out += "<ETX>";
        } else if (c == '\t') {
            out += "<TAB>";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "<%02X>", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace wire
