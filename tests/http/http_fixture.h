// What the HTTP dialog tests share: the dialog's environment with the real TLS library, the
// SMSC page's names for the name clash rule, a program directory of the test's own, a loopback
// TCP listener standing for a server that accepts connections, and progress line look-ups.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "connections/http_dialog.h"
#include "libs/smsssl/smsssl.h"
#include "ui/testhost.h"

struct HttpTestState {
    std::vector<std::string> names;  // the SMSC page's list
    std::string programDir;          // empty: the build's program directory
};
inline HttpTestState g_http;

inline std::vector<std::string> HttpPageNames() {
    return g_http.names;
}
inline std::string HttpProgramDir() {
    return g_http.programDir.empty() ? std::string(VELM_BIN_DIR) + "/" : g_http.programDir;
}

inline HttpDialogEnv RealHttpEnv(bool ssl = true) {
    HttpDialogEnv env;
    env.check.sslAvailable = ssl && sslInitLib() != 0;
    env.check.sslInitSession = sslInitSession;
    env.check.sslFreeSession = sslFreeSession;
    env.check.sslInitSessionExplained = sslInitSessionExplained;
    env.check.sslSessionInfo = sslSessionInfo;
    env.check.proxyReplyTimeoutMs = 2000;
    env.connectionNames = HttpPageNames;
    env.programDirectory = HttpProgramDir;
    return env;
}

// Opens DIALOG_HTTP through the SMSC page's entry point with a script for it.
inline intptr_t RunHttp(TestHost& host, std::string* d, std::function<void(Window*)> script) {
    host.OnOpen("DIALOG_HTTP", std::move(script));
    return HttpConnectionDialog(nullptr, d);
}

inline bool HasProgress(const TestHost& host, const std::string& text) {
    for (const std::string& line : host.ProgressLines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// No progress line shows any of these texts (logins).
inline void ExpectNoProgressHolds(const TestHost& host, const std::vector<std::string>& secrets) {
    for (const std::string& line : host.ProgressLines())
        for (const std::string& s : secrets)
            EXPECT_EQ(line.find(s), std::string::npos) << "progress line shows a login: " << line;
}

// A TCP server on a loopback address that accepts every connection and hangs up once the client
// has finished sending, as an HTTP server does with a client that sends nothing. port is 0 when
// none could be made (no IPv6 here, or the port is taken).
struct LoopbackListener {
    int fd = -1;
    unsigned port = 0;
    std::atomic<bool> stop{false};
    std::thread server;
    explicit LoopbackListener(bool v6 = false, unsigned wanted = 0) {
        fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage ss{};
        socklen_t len;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            a->sin6_port = htons(static_cast<uint16_t>(wanted));
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&ss);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a->sin_port = htons(static_cast<uint16_t>(wanted));
            len = sizeof *a;
        }
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, 16) != 0)
            return;
        getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
        port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                        : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
        server = std::thread([this] { Serve(); });
    }
    ~LoopbackListener() {
        stop = true;
        if (server.joinable()) server.join();
        if (fd >= 0) close(fd);
    }
    void Serve() {
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(fd, nullptr, nullptr);
            if (c < 0) continue;
            // One connection at a time: a check opens one.
            char buf[512];
            for (int waited = 0; !stop && waited < 10000; waited += 50) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 50) <= 0) continue;
                if (recv(c, buf, sizeof buf, 0) <= 0) break;
            }
            close(c);
        }
    }
    std::string Port() const { return std::to_string(port); }
};

// Each test starts with the real TLS library, an empty page list and the build's program
// directory.
class HttpDialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_http = HttpTestState();
        SetHttpDialogEnv(RealHttpEnv());
    }
};
