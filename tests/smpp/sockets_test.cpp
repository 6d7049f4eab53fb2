// The support library's socket calls on loopback: IPv4 and IPv6 forms of a host, the "#n"
// suffix, a local port, a busy local port, refused and unanswered connects, and the host name
// recorded for TLS.
#include "libs/smsuser/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/peers/peer_process.h"

namespace {

// A listening socket on a loopback address; the port is chosen by the system.
struct Listener {
    int fd = -1;
    int port = 0;
    explicit Listener(bool v6, int backlog = 8) {
        fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        sockaddr_storage ss{};
        socklen_t len;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&ss);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        }
        if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, backlog) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
        port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                        : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    }
    ~Listener() {
        if (fd >= 0) close(fd);
    }
    // The peer port of the next accepted connection, or -1.
    int AcceptPeerPort() {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        int c = accept(fd, reinterpret_cast<sockaddr*>(&ss), &len);
        if (c < 0) return -1;
        close(c);
        if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
        return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    }
};

TEST(Sockets, ConnectsToEveryFormOfAHost) {
    Listener v4(false), v6(true);
    ASSERT_GE(v4.fd, 0);
    struct Case {
        const char* host;
        bool v6;
        const char* recorded;
    } cases[] = {
        {"127.0.0.1", false, "127.0.0.1"},
        {"localhost", false, "localhost"},
        {"127.0.0.1#2", false, "127.0.0.1"},
        {" localhost#12", false, "localhost"},
        {"::1", true, "::1"},
        {"[::1]", true, "::1"},
        {"[::1]#3", true, "::1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        if (c.v6 && v6.fd < 0) continue;  // no IPv6 loopback on this machine
        int s = IPV6OpenSocket(0, 0);
        ASSERT_GE(s, 0);
        EXPECT_EQ(IPV6ConnectToINetServer(s, c.host,
                                          static_cast<unsigned short>(c.v6 ? v6.port : v4.port)),
                  0);
        char host[64] = "";
        unsigned short port = 0;
        EXPECT_EQ(IPV6GetSocketHost(s, host, sizeof host, &port), 1);
        EXPECT_STREQ(host, c.recorded);
        EXPECT_EQ(port, c.v6 ? v6.port : v4.port);
        close(s);
        EXPECT_GT((c.v6 ? v6 : v4).AcceptPeerPort(), 0);
    }
}

TEST(Sockets, BindsTheLocalPortAndReportsABusyOne) {
    Listener server(false);
    ASSERT_GE(server.fd, 0);
    int local = FreePort();
    int s = IPV6OpenSocket(0, static_cast<unsigned short>(local));
    ASSERT_GE(s, 0);
    ASSERT_EQ(IPV6ConnectToINetServer(s, "127.0.0.1", static_cast<unsigned short>(server.port)), 0);
    EXPECT_EQ(server.AcceptPeerPort(), local);
    close(s);

    // A local port another program listens on cannot be used.
    errno = 0;
    EXPECT_EQ(IPV6OpenSocket(0, static_cast<unsigned short>(server.port)), -1);
    EXPECT_EQ(errno, EADDRINUSE);
}

TEST(Sockets, RefusedTimedOutAndInvalid) {
    int s = IPV6OpenSocket(0, 0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(IPV6ConnectToINetServer(s, "127.0.0.1", static_cast<unsigned short>(FreePort())),
              ECONNREFUSED);
    EXPECT_STREQ(IPV6SocketErrorText(ECONNREFUSED), "Connection refused");
    // The failed socket is replaced under the same number, so it can still connect.
    Listener server(false);
    EXPECT_EQ(IPV6ConnectToINetServer(s, "127.0.0.1", static_cast<unsigned short>(server.port)), 0);
    close(s);

    EXPECT_EQ(IPV6ConnectToINetServer(-1, "127.0.0.1", 1), IPV6_ERR_ARGUMENT);
    s = IPV6OpenSocket(0, 0);
    EXPECT_EQ(IPV6ConnectToINetServer(s, "", 1), IPV6_ERR_ARGUMENT);
    EXPECT_EQ(IPV6ConnectToINetServer(s, "#2", 1), IPV6_ERR_ARGUMENT);
    EXPECT_EQ(IPV6ConnectToINetServer(s, "velmsmsmodem_Pixel 7", 0), IPV6_ERR_ANDROID);
    close(s);
}

// A server whose accept queue is full drops new connection attempts: the connect must end
// with ETIMEDOUT after the configured time instead of hanging.
TEST(Sockets, ConnectTimeoutIsBounded) {
    Listener full(false, 0);
    ASSERT_GE(full.fd, 0);
    std::vector<int> fillers;
    int result = 0;
    IPV6SetConnectTimeout(300);
    for (int i = 0; i < 8 && result != ETIMEDOUT; ++i) {
        int s = IPV6OpenSocket(0, 0);
        result = IPV6ConnectToINetServer(s, "127.0.0.1", static_cast<unsigned short>(full.port));
        fillers.push_back(s);
    }
    IPV6SetConnectTimeout(15000);
    EXPECT_EQ(result, ETIMEDOUT);
    for (int s : fillers) close(s);
}

// A closed socket number reused for a connection elsewhere does not keep the old host name.
TEST(Sockets, RecordedHostFollowsThePeer) {
    Listener a(false), b(false);
    int s = IPV6OpenSocket(0, 0);
    ASSERT_EQ(IPV6ConnectToINetServer(s, "localhost", static_cast<unsigned short>(a.port)), 0);
    close(s);
    int t = socket(AF_INET, SOCK_STREAM, 0);
    if (t != s) {  // put the plain socket under the old number
        ASSERT_EQ(dup2(t, s), s);
        close(t);
        t = s;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(b.port));
    ASSERT_EQ(connect(t, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    char host[64] = "unchanged";
    EXPECT_EQ(IPV6GetSocketHost(t, host, sizeof host, nullptr), 0);
    EXPECT_STREQ(host, "unchanged");
    close(t);
}

// The polite close reads what the server still sends and ends when the server closes, or
// after the time given when it does not.
TEST(Sockets, CloseWaitsForThePeerWithinItsTime) {
    Listener server(false);
    int s = IPV6OpenSocket(0, 0);
    ASSERT_EQ(IPV6ConnectToINetServer(s, "127.0.0.1", static_cast<unsigned short>(server.port)), 0);
    int c = accept(server.fd, nullptr, nullptr);
    ASSERT_GE(c, 0);
    std::thread peer([c] {
        char buf[16];
        EXPECT_EQ(recv(c, buf, sizeof buf, 0), 0);  // our side's shutdown arrives as end of data
        send(c, "bye", 3, MSG_NOSIGNAL);
        close(c);
    });
    EXPECT_EQ(IPV6CloseSocket(s, 5000), 0);
    peer.join();

    s = IPV6OpenSocket(0, 0);
    ASSERT_EQ(IPV6ConnectToINetServer(s, "127.0.0.1", static_cast<unsigned short>(server.port)), 0);
    c = accept(server.fd, nullptr, nullptr);  // never closes until the end of the test
    EXPECT_EQ(IPV6CloseSocket(s, 200), 0);
    char host[8];
    EXPECT_EQ(IPV6GetSocketHost(s, host, sizeof host, nullptr), 0);
    close(c);
    EXPECT_EQ(IPV6CloseSocket(-1, 0), -1);
}

}  // namespace
