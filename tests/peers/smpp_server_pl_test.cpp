// The Perl SMSC peer ends when its lifetime ends: not earlier once its clients have gone (other
// tests connect to it long after the previous one left), and not later while a client stays
// connected and idle (a crashed test must leave nothing behind).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "tests/peers/peer_process.h"

namespace {

double NowSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void Put32(std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(char((v >> shift) & 0xff));
}

// Connects to the peer and binds as a transmitter with the peer's default login; the socket
// (left open), or -1 when the bind was not answered with status 0.
int BindClient(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    std::string body = std::string("smppclient") + '\0' + "secret" + '\0' + '\0' + char(0x34) +
                       char(0) + char(0) + '\0';
    std::string pdu;
    Put32(&pdu, uint32_t(16 + body.size()));
    Put32(&pdu, 0x00000002);  // bind_transmitter
    Put32(&pdu, 0);           // status
    Put32(&pdu, 1);           // sequence
    pdu += body;
    if (write(fd, pdu.data(), pdu.size()) != ssize_t(pdu.size())) return -1;
    unsigned char head[16];
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (recv(fd, head, sizeof head, MSG_WAITALL) != ssize_t(sizeof head)) return -1;
    const bool bound = head[4] == 0x80 && head[7] == 0x02 && head[8] == 0 && head[9] == 0 &&
                       head[10] == 0 && head[11] == 0;
    return bound ? fd : -1;
}

}  // namespace

TEST(PerlSmppPeer, EndsWhenItsLifetimeEnds) {
    enum Client { kNone, kBoundAndIdle, kBoundAndGone };
    struct Case {
        const char* name;
        int lifetime;  // seconds
        Client client;
        PeerProcess peer;
        double started = 0, ended = 0;
        int fd = -1;
    } cases[] = {
        // Longer than the five seconds after which the listening socket gives up on accept.
        {"no client", 8, kNone, {}},
        {"a client bound and left idle", 3, kBoundAndIdle, {}},
        {"a client bound and gone", 8, kBoundAndGone, {}},
    };
    // The cases run side by side, so the test takes one lifetime, not three.
    for (Case& c : cases) {
        ASSERT_TRUE(StartPeer(&c.peer,
                              {"perl", SourceDir() + "/tests/peers/smpp_server.pl", "0",
                               "smppclient", "secret", std::to_string(c.lifetime)},
                              true))
            << c.name;
        c.started = NowSeconds();
        if (c.client == kNone) continue;
        c.fd = BindClient(c.peer.port);
        EXPECT_GE(c.fd, 0) << c.name;
        if (c.client == kBoundAndGone && c.fd >= 0) {
            close(c.fd);
            c.fd = -1;
        }
    }
    // Wait for each peer to end (without reaping it, so StopPeer can), up to its lifetime plus
    // a margin for a slow machine.
    const double giveUp = NowSeconds() + 8 + 4;
    for (bool waiting = true; waiting && NowSeconds() < giveUp;) {
        waiting = false;
        for (Case& c : cases) {
            if (c.ended > 0) continue;
            siginfo_t info{};
            if (waitid(P_PID, id_t(c.peer.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == c.peer.pid)
                c.ended = NowSeconds();
            else
                waiting = true;
        }
        usleep(50000);
    }
    for (Case& c : cases) {
        if (c.ended == 0) {
            ADD_FAILURE() << c.name << ": still running " << NowSeconds() - c.started
                          << " s after start, lifetime " << c.lifetime << " s";
        } else {
            const double lived = c.ended - c.started;
            EXPECT_GT(lived, c.lifetime - 1.0) << c.name << ": ended early";
            EXPECT_LT(lived, c.lifetime + 3.0) << c.name << ": ended late";
        }
        if (c.fd >= 0) close(c.fd);
        StopPeer(&c.peer);
    }
}
