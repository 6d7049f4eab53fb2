// The stand-in gateway's SMPP server against real SMPP clients (the npm "smpp" package): binds
// checked against the account store, one locked flag file per session, and sessions ended when
// the account's SMPP login is switched off.
#include "services/smpp_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "libs/smsuser/activeusers.h"
#include "tests/peers/peer_process.h"
#include "tests/users/users_fixture.h"
#include "users/active_clients.h"

namespace {

// The server behind a listening socket on loopback, as the stand-in gateway runs it.
struct Listening {
    // The server is started before the constructor body and stopped only after the accept thread
    // has ended.
    SmppServer* server = StartSmppServer();
    int fd = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread acceptor;
    Listening() {
        // sa is zeroed, so binding asks for any free loopback port; getsockname reads it back, and
        // on failure port stays 0, which the tests assert against.
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            return;
        port = ntohs(sa.sin_port);
        acceptor = std::thread([this] {
            while (!stop) {
                sockaddr_in peer{};
                socklen_t plen = sizeof peer;
                // Each accepted connection is handed to the server with the peer's dotted address.
                int c = accept4(fd, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
                // accept4 fails once the destructor shuts the socket down, ending the loop.
                if (c < 0) break;
                char ip[INET_ADDRSTRLEN] = "";
                inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
                SmppServerAccept(server, c, ip);
            }
        });
    }
    ~Listening() {
        stop = true;
        // shutdown wakes the blocked accept4 so join can return; the socket is closed only after
        // join, so the thread never uses a closed descriptor.
        shutdown(fd, SHUT_RDWR);
        if (acceptor.joinable()) acceptor.join();
        close(fd);
        StopSmppServer(server);
    }
};

// Runs the client script against the port for up to 90 seconds; it prints lines such as "BOUND
// <status>" and "CLOSED" that the tests wait for.
PeerProcess Client(int port, const std::string& user, const std::string& password,
                   const std::string& bind = "transceiver") {
    PeerProcess p;
    StartPeer(&p,
              {"node", SourceDir() + "/tests/users/smpp_client.js", "--port", std::to_string(port),
               "--user", user, "--password", password, "--bind", bind, "--lifetime", "90"},
              false);
    return p;
}

std::string FlagDir() {
    char buf[1024];
    // The directory path is written into buf and copied into the string before buf goes out of
    // scope.
    return SMSActiveUsersDirectory(buf, sizeof buf);
}

void AddSmppAccount(const std::string& name, const std::string& password, bool smpp) {
    UserAccountRecord r = MakeRecord(name);
    // Copying at most size - 1 bytes leaves the record's last password byte as MakeRecord set it.
    std::strncpy(r.password, password.c_str(), sizeof r.password - 1);
    r.smppLogin = smpp ? 1 : 0;
    ASSERT_TRUE(PutAccount(r));
}

TEST(SmppServer, BindsAreCheckedAgainstTheAccountStore) {
    GatewayDir dir;
    AddSmppAccount("bob", "pw", true);
    AddSmppAccount("eve", "pw", false);
    Listening server;
    ASSERT_GT(server.port, 0);
    struct {
        const char* user;
        const char* password;
        const char* answer;
    } cases[] = {
        {"bob", "pw", "BOUND 0"},     {"BOB", "pw", "BOUND 0"},  // names ignore letter case
        {"bob", "PW", "BOUND 14"},                               // ESME_RINVPASWD
        {"eve", "pw", "BOUND 13"},                               // ESME_RBINDFAIL: SMPP login off
        {"nobody", "pw", "BOUND 15"},                            // ESME_RINVSYSID
    };
    // Each case uses its own client, stopped before the next starts.
    for (const auto& c : cases) {
        PeerProcess p = Client(server.port, c.user, c.password);
        std::string line;
        EXPECT_TRUE(WaitForLine(&p, "BOUND", 10000, &line)) << c.user;
        EXPECT_EQ(line, c.answer) << c.user << "/" << c.password;
        StopPeer(&p);
    }
}

TEST(SmppServer, SessionsHoldFlagsAndEndWhenSmppLoginIsSwitchedOff) {
    GatewayDir dir;
    AddSmppAccount("bob", "pw", true);
    Listening server;
    PeerProcess a = Client(server.port, "bob", "pw", "transceiver");
    PeerProcess b = Client(server.port, "Bob", "pw", "transmitter");
    ASSERT_TRUE(WaitForLine(&a, "BOUND 0", 10000));
    ASSERT_TRUE(WaitForLine(&b, "BOUND 0", 10000));
    // Two sessions whose names differ only in letter case count as one account with two
    // connections.
    std::vector<ActiveAccount> live = CollectActiveAccounts(FlagDir());
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].name, "bob");  // the account's own spelling
    EXPECT_EQ(live[0].connections, 2u);
    EXPECT_EQ(ActiveAccountDetails(FlagDir(), "bob", {}),
              "0 messages sent this month\r\n\r\nConnections:\r\n"
              "127.0.0.1 - 1 transceiver, 1 sender\r\n");

    // Rewriting the record with SMPP login off ends both live sessions within the wait.
    AddSmppAccount("bob", "pw", false);  // what "Suspend User" stores
    EXPECT_TRUE(WaitForLine(&a, "CLOSED", 15000));
    EXPECT_TRUE(WaitForLine(&b, "CLOSED", 15000));
    EXPECT_TRUE(CollectActiveAccounts(FlagDir()).empty());
    // No flag files remain once the sessions have ended.
    EXPECT_TRUE(std::filesystem::is_empty(FlagDir()));  // the flags went with their sessions
    PeerProcess again = Client(server.port, "bob", "pw");
    std::string line;
    EXPECT_TRUE(WaitForLine(&again, "BOUND", 10000, &line));
    // A new bind is now refused with status 13.
    EXPECT_EQ(line, "BOUND 13");
    for (PeerProcess* p : {&a, &b, &again}) StopPeer(p);
}

}  // namespace
