// The connection check of the HTTP connection dialog: a socket, a TCP connection to the proxy
// server or the server, and for https the SSL/TLS handshake with the server (through a tunnel
// the proxy opens with CONNECT, when there is a proxy), certificate and host name verified.
// Each step is a progress line under the wait overlay; host and port are all a line shows of
// an address, never a login.
#pragma once

#include <string>

#include "connections/http_url.h"

// The TLS library's calls, as the shell found them (all null: no TLS library).
struct HttpCheckCalls {
    bool sslAvailable = false;  // the SSL available flag of start-up
    void* (*sslInitSession)(int sock, char* reason) = nullptr;
    void (*sslFreeSession)(void* session) = nullptr;
    // Optional: a handshake naming the server explicitly (needed through a proxy's tunnel),
    // with its failure reason in plain words.
    void* (*sslInitSessionExplained)(int sock, const char* host, char* reason,
                                     int reasonSize) = nullptr;
    // Optional: one line describing a session.
    int (*sslSessionInfo)(void* session, char* buffer, int size) = nullptr;
    // How long a proxy may take to answer the tunnel request.
    int proxyReplyTimeoutMs = 20000;
};

struct HttpCheckPlan {
    std::string host;  // as in the connection name ("#n" suffix and IPv6 brackets kept)
    unsigned port = 0;
    bool ssl = false;
    bool useProxy = false;
    HttpProxyAddress proxy;
};

// Which field a failure puts the focus on.
enum class HttpCheckField { kNone, kUrl, kProxy };

struct HttpCheckOutcome {
    std::string message;  // empty: the check passed
    HttpCheckField focus = HttpCheckField::kNone;
};

// Runs the check (the caller shows the wait state). The messages are the dialog's:
// "General socket error", "Unable to connect to proxy server %s:%u", "Unable to connect to
// server %s:%u" (through a proxy followed by what the proxy answered), "Unable to negotiate
// SSL/TLS connection with server\r\n\r\n%s".
HttpCheckOutcome RunHttpCheck(const HttpCheckPlan& plan, const HttpCheckCalls& calls);

// The request that asks a proxy for a tunnel to host:port, with Basic proxy authorization when
// the proxy text carries a login.
std::string TunnelRequest(const std::string& host, unsigned port, const HttpProxyAddress& proxy);
