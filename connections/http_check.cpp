// The HTTP connection check: connect, ask the proxy for a tunnel when the server is https and
// there is a proxy, negotiate SSL/TLS, close politely. Progress lines name hosts and ports only.
#include "connections/http_check.h"

#include <errno.h>
#include <string.h>

#include "connections/http_response.h"
#include "connections/network_dialog.h"
#include "libs/smsuser/sockets.h"
#include "platform/socket_io.h"
#include "ui/wait.h"

namespace {

// Socket closes of the check wait this long for the server to finish.
constexpr int kCloseWaitMs = 5000;
// A reason in plain words names files and certificates: more room than the classic buffer.
constexpr int kReasonSize = 1024;

// Plain Base64 with "=" padding, used for the proxy login. Three bytes give four digits ("Man"
// gives "TWFu"); two leftover bytes give three digits and "=" ("Ma" gives "TWE=").
std::string Base64(std::string_view in) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Each full group of three bytes is packed into 24 bits and read out as four 6-bit digits,
    // from the highest bits down.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kDigits[(v >> shift) & 63]);
    }
    // One or two bytes remain: the missing bytes count as zero bits, and the output is always four
    // characters long.
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out.push_back(kDigits[(v >> 18) & 63]);
        out.push_back(kDigits[(v >> 12) & 63]);
        out.push_back(i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// A message that is not empty marks a failure; the success path returns a default outcome whose
// message is empty.
HttpCheckOutcome Failure(std::string message, HttpCheckField focus) {
    return {std::move(message), focus};
}

// Asks the proxy for a tunnel to the server. False with why, in words for the message.
bool OpenTunnel(int sock, const HttpCheckPlan& plan, const HttpCheckCalls& calls,
                std::string* why) {
    std::string target = ServerText(HostForRequest(plan.host), plan.port);
    PostProgress("Asking the proxy server for a tunnel to " + target + "...");
    std::string err;
    // The CONNECT request is sent whole or not at all, within the proxy reply timeout.
    if (!sockio::SendAll(sock, TunnelRequest(plan.host, plan.port, plan.proxy),
                         calls.proxyReplyTimeoutMs, &err)) {
        *why = "The proxy server did not take the request (" + err + ").";
        return false;
    }
    std::string data;
    HttpResponseHead head;
    size_t headLength = 0;
    char buf[2048];
    for (;;) {
        // The head is parsed again from everything received so far after each read, until it is
        // complete or cannot be an HTTP response.
        HeadStatus st = ParseHttpResponseHead(data, &head, &headLength);
        if (st == HeadStatus::kComplete) break;
        if (st == HeadStatus::kMalformed) {
            *why = "The proxy server's answer is not an HTTP response.";
            return false;
        }
        long n = sockio::Receive(sock, buf, sizeof buf, calls.proxyReplyTimeoutMs, &err);
        if (n == sockio::kTimedOut) {
            *why = "The proxy server did not answer within " +
                   std::to_string((calls.proxyReplyTimeoutMs + 999) / 1000) + " seconds.";
            return false;
        }
        if (n == sockio::kClosed) {
            *why = "The proxy server closed the connection without an answer.";
            return false;
        }
        if (n < 0) {
            *why = "The proxy server's answer could not be read (" + err + ").";
            return false;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    PostProgress("Proxy server: " + StatusText(head));
    // Any 2xx status opens the tunnel, for example 200.
    if (head.status / 100 != 2) {
        // 407 is the proxy's "who are you"; some proxies answer a wrong login with 401.
        if (head.status == 407 || (head.status == 401 && plan.proxy.hasLogin))
            *why = plan.proxy.hasLogin
                       ? "The proxy server refused the login given in \"Proxy Server:\" (" +
                             StatusText(head) + ")."
                       : "The proxy server asks for a login (" + StatusText(head) +
                             "). Give it in \"Proxy Server:\" as user:password@host:port.";
        else
            *why = "The proxy server refused the tunnel: " + StatusText(head) + ".";
        return false;
    }
    // Bytes after the head arrived with the proxy's answer. Since the handshake has not begun,
    // they would reach the TLS negotiation out of order, so the check fails.
    if (headLength < data.size()) {
        // The server has not been spoken to yet: nothing may come through the tunnel.
        *why = "The proxy server sent data before the tunnel was open.";
        return false;
    }
    return true;
}

// The SSL/TLS handshake with the server on a connected socket (directly or through a tunnel).
HttpCheckOutcome Negotiate(int sock, const HttpCheckPlan& plan, const HttpCheckCalls& calls) {
    PostProgress("Negotiating SSL/TLS with " + HostForRequest(plan.host) + "...");
    char reason[kReasonSize] = "";
    // The explained call is preferred because it is given the server's host name and the buffer
    // size; the classic call gets only the socket and the buffer.
    void* session =
        calls.sslInitSessionExplained
            ? calls.sslInitSessionExplained(sock, plan.host.c_str(), reason, kReasonSize)
            : calls.sslInitSession(sock, reason);
    // The last byte is forced to NUL, so the reason prints safely whatever the library wrote.
    reason[kReasonSize - 1] = '\0';
    if (session == nullptr) {
        PostProgress(std::string("SSL/TLS failed: ") + reason);
        return Failure(
            std::string("Unable to negotiate SSL/TLS connection with server\r\n\r\n") + reason,
            HttpCheckField::kUrl);
    }
    char info[256] = "";
    // The session text is used only when the call exists and reports a positive count, and it is
    // forced to end within the buffer.
    if (calls.sslSessionInfo && calls.sslSessionInfo(session, info, sizeof info) > 0) {
        info[sizeof info - 1] = '\0';
        PostProgress(info);
    }
    // Only the handshake is checked, so the session is freed at once.
    calls.sslFreeSession(session);
    return {};
}

bool TlsUsable(const HttpCheckCalls& calls) {
    // The flag and both the init and free calls are needed; session info and the explained init
    // are optional.
    return calls.sslAvailable && calls.sslInitSession && calls.sslFreeSession;
}

// Everything after the socket is open; the caller closes it.
HttpCheckOutcome CheckOn(int sock, const HttpCheckPlan& plan, const HttpCheckCalls& calls) {
    std::string server = ServerText(plan.host, plan.port);
    // When SSL is asked for but not usable, the check still connects, and passes on a connection
    // alone.
    bool tls = plan.ssl && TlsUsable(calls);
    if (plan.ssl && !tls)
        PostProgress("SSL/TLS is not available on this computer: the handshake is not checked.");
    // Through a proxy, only the proxy is connected to directly; the server is reached only through
    // a tunnel, and only when TLS is being checked.
    if (plan.useProxy) {
        std::string proxy = ServerText(plan.proxy.host, plan.proxy.port);
        PostProgress("Connecting to proxy server " + proxy + "...");
        int r = IPV6ConnectToINetServer(sock, plan.proxy.host.c_str(),
                                        static_cast<unsigned short>(plan.proxy.port));
        if (r != 0) {
            PostProgress(IPV6SocketErrorText(r));
            return Failure("Unable to connect to proxy server " + proxy, HttpCheckField::kProxy);
        }
        PostProgress("Connected to proxy server " + proxy + ".");
        // Without TLS, no tunnel is opened, so the server itself is not reached.
        if (!tls) return {};
        if (!calls.sslInitSessionExplained) {
            // The classic handshake checks the name the socket was connected to: the proxy's.
            PostProgress(
                "The SSL/TLS library cannot check a server through a proxy: only the "
                "proxy server was checked.");
            return {};
        }
        std::string why;
        // Tunnel failures put the focus on the proxy field, because the proxy refused or failed to
        // answer.
        if (!OpenTunnel(sock, plan, calls, &why)) {
            PostProgress(why);
            return Failure("Unable to connect to server " + server + " through proxy server " +
                               proxy + "\r\n\r\n" + why,
                           HttpCheckField::kProxy);
        }
        return Negotiate(sock, plan, calls);
    }
    // The direct path connects to the server itself; its failures put the focus on the URL field.
    PostProgress("Connecting to server " + server + "...");
    int r =
        IPV6ConnectToINetServer(sock, plan.host.c_str(), static_cast<unsigned short>(plan.port));
    if (r != 0) {
        PostProgress(IPV6SocketErrorText(r));
        return Failure("Unable to connect to server " + server, HttpCheckField::kUrl);
    }
    PostProgress("Connected to server " + server + ".");
    return tls ? Negotiate(sock, plan, calls) : HttpCheckOutcome();
}

}  // namespace

std::string TunnelRequest(const std::string& host, unsigned port, const HttpProxyAddress& proxy) {
    std::string target = HostForRequest(host) + ":" + std::to_string(port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    // The login is sent only when the proxy address carries one, as "user:password" in Base64.
    if (proxy.hasLogin)
        request +=
            "Proxy-Authorization: Basic " + Base64(proxy.user + ":" + proxy.password) + "\r\n";
    // The empty line ends the request head; the proxy answers only after it.
    request += "\r\n";
    return request;
}

HttpCheckOutcome RunHttpCheck(const HttpCheckPlan& plan, const HttpCheckCalls& calls) {
    int sock = IPV6OpenSocket(0, 0);
    if (sock < 0) {
        PostProgress(std::string("Socket error: ") + strerror(errno));
        return Failure("General socket error", HttpCheckField::kUrl);
    }
    // The socket is opened here and closed after CheckOn on every path, so CheckOn never closes
    // it.
    HttpCheckOutcome out = CheckOn(sock, plan, calls);
    IPV6CloseSocket(sock, kCloseWaitMs);
    // The final line is posted only on success, after the socket is closed.
    if (out.message.empty()) PostProgress("Check passed.");
    return out;
}
