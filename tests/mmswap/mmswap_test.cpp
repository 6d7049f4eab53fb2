// libmmswap.so, loaded as the console loads it, against real peers: the WAP gateway check
// through tinyproxy (answering, filtering, absent), the dial error of a machine without
// /dev/ppp, the network connection entries of a pppd peers directory, the modem's packet data
// context through the AT modem peer, and borrowing a port whose lock another process holds.
#include "libs/mmswap/mmswap.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "platform/serial.h"
#include "tests/modem/modem_peer.h"
#include "tests/peers/http_peers.h"
#include "tests/peers/peer_process.h"

namespace {

// The library's calls, looked up by name as the console does.
struct Mmswap {
    void* lib = proc::LoadLibrary(std::string(VELM_BIN_DIR) + "/libmmswap.so");
    template <class F>
    F Get(const char* name) {
        return reinterpret_cast<F>(lib ? proc::FindSymbol(lib, name) : nullptr);
    }
    decltype(&WSPConnect) connect = Get<decltype(&WSPConnect)>("WSPConnect");
    decltype(&WSPRequest) request = Get<decltype(&WSPRequest)>("WSPRequest");
    decltype(&WSPDisconnect) disconnect = Get<decltype(&WSPDisconnect)>("WSPDisconnect");
    decltype(&WSPCheckGateway) check = Get<decltype(&WSPCheckGateway)>("WSPCheckGateway");
    decltype(&WSPRasDial) dial = Get<decltype(&WSPRasDial)>("WSPRasDial");
    decltype(&WSPRasHangUp) hangUp = Get<decltype(&WSPRasHangUp)>("WSPRasHangUp");
    decltype(&WSPRasGetErrorString) errorText =
        Get<decltype(&WSPRasGetErrorString)>("WSPRasGetErrorString");
    decltype(&RasLoadListOrComboBox) list =
        Get<decltype(&RasLoadListOrComboBox)>("RasLoadListOrComboBox");
    decltype(&RasGetUserAndPassword) login =
        Get<decltype(&RasGetUserAndPassword)>("RasGetUserAndPassword");
    decltype(&RasGetModemName) modemName = Get<decltype(&RasGetModemName)>("RasGetModemName");
    decltype(&ModemAllocate) allocate = Get<decltype(&ModemAllocate)>("ModemAllocate");
    decltype(&ModemRequested) requested = Get<decltype(&ModemRequested)>("ModemRequested");
    decltype(&ModemRelease) release = Get<decltype(&ModemRelease)>("ModemRelease");
    decltype(&ModemGetCIDForAPN) cid = Get<decltype(&ModemGetCIDForAPN)>("ModemGetCIDForAPN");
};

Mmswap& Lib() {
    static Mmswap m;
    return m;
}

long long Ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A scratch data directory with a lock directory, COM links and pppd peers of its own.
struct Scratch {
    std::string dir = MakeTempDir("velm-mmswap") + "/";
    Scratch() {
        setenv("VELMSMS_DATA_DIR", dir.c_str(), 1);
        setenv("VELMSMS_PRIVATE_DIR", dir.c_str(), 1);
        mkdir((dir + "lock").c_str(), 01777);
        setenv("VELMSMS_LOCK_DIR", (dir + "lock").c_str(), 1);
        mkdir((dir + "COM").c_str(), 0755);
        mkdir((dir + "peers").c_str(), 0755);
        setenv("VELMSMS_PPP_PEERS", (dir + "peers").c_str(), 1);
    }
    ~Scratch() {
        unsetenv("VELMSMS_LOCK_DIR");
        unsetenv("VELMSMS_PPP_PEERS");
        RunCommand("rm -rf '" + dir + "'");
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir + name) << text;
    }
};

void Collect(void* context, const char* entry) {
    static_cast<std::vector<std::string>*>(context)->push_back(entry);
}

}  // namespace

TEST(Mmswap, LoadsWithEveryCall) {
    Mmswap& m = Lib();
    ASSERT_NE(m.lib, nullptr);
    for (const char* name :
         {"WSPRasDial", "WSPRasHangUp", "WSPConnect", "WSPDisconnect", "WSPRequest",
          "ModemAllocate", "ModemRequested", "ModemRelease", "RasLoadListOrComboBox",
          "RasGetUserAndPassword", "RasGetModemName", "ModemGetCIDForAPN", "WSPRasGetErrorString"})
        EXPECT_NE(proc::FindSymbol(m.lib, name), nullptr) << name;
}

TEST(Mmswap, GatewayCheckThroughTinyproxy) {
    Mmswap& m = Lib();
    Scratch s;
    PeerProcess origin;  // an HTTP server for the proxy to fetch from: the phone peer
    ASSERT_TRUE(StartPeer(&origin,
                          {"/usr/bin/python3", SourceDir() + "/tests/peers/android_phone.py",
                           "--no-announce", "--lifetime", "60"},
                          true));
    std::string url = "http://127.0.0.1:" + std::to_string(origin.port) + "/init";
    Tinyproxy open;
    ASSERT_TRUE(StartTinyproxy(&open, s.dir));
    std::string proxy = "127.0.0.1:" + std::to_string(open.port);
    int sock = m.connect(proxy.c_str());
    ASSERT_GE(sock, 0);
    char line[256];
    EXPECT_EQ(m.request(sock, url.c_str(), line, sizeof line), 200);
    EXPECT_STREQ(line, "HTTP/1.0 200 OK");
    m.disconnect(sock);
    EXPECT_TRUE(WaitForLine(&origin, "REQUEST GET /init", 5000));
    EXPECT_EQ(m.check(proxy.c_str(), url.c_str()), 0);
    EXPECT_EQ(m.check(("http://" + proxy + "/").c_str(), url.c_str()), 0);

    // A proxy that filters every request answers 403: the gateway refuses us.
    s.Write("deny", "");
    Tinyproxy filtering;
    ASSERT_TRUE(StartTinyproxy(&filtering, s.dir,
                               {"Filter \"" + s.dir + "deny\"", "FilterDefaultDeny Yes"}));
    std::string filtered = "127.0.0.1:" + std::to_string(filtering.port);
    EXPECT_EQ(m.check(filtered.c_str(), url.c_str()), 1);
    char text[512];
    m.errorText(1, text, sizeof text);
    EXPECT_NE(std::string(text).find("403"), std::string::npos) << text;

    // Nobody at the address, and addresses that are not host[:port].
    std::string closed = "127.0.0.1:" + std::to_string(FreePort());
    long long start = Ms();
    EXPECT_EQ(m.check(closed.c_str(), url.c_str()), 1);
    EXPECT_LT(Ms() - start, 5000);
    for (const char* bad : {"", "127.0.0.1:99999", "[::1", "host:port"})
        EXPECT_EQ(m.check(bad, url.c_str()), 1) << bad;
    StopPeer(&origin);
}

TEST(Mmswap, NetworkConnectionsOfThePeersDirectory) {
    Mmswap& m = Lib();
    Scratch s;
    s.Write("peers/gprs", "# the modem\n/dev/ttyUSB9 115200\nuser \"bob smith\"\npassword pw\n");
    s.Write("peers/vpn", "pty \"ssh gw\"\nnoauth\n");
    s.Write("peers/.hidden", "/dev/ttyS0\n");
    s.Write("peers/gprs~", "/dev/ttyS0\n");
    std::vector<std::string> entries;
    m.list(&entries, Collect, 0);
    // nmcli's connections come first where NetworkManager runs; the peers follow.
    std::vector<std::string> peers(entries.end() - std::min<size_t>(2, entries.size()),
                                   entries.end());
    EXPECT_EQ(peers, (std::vector<std::string>{"Modem: gprs", "vpn"}));
    char login[256], password[256], modem[256];
    EXPECT_EQ(m.login("Modem: gprs", login, password), 1);
    EXPECT_STREQ(login, "bob smith");
    EXPECT_STREQ(password, "pw");
    EXPECT_EQ(m.modemName("modem: GPRS", modem), 1);  // names compare without regard to case
    EXPECT_STREQ(modem, "/dev/ttyUSB9");
    EXPECT_EQ(m.modemName("vpn", modem), 0);  // no modem
    EXPECT_EQ(m.login("nothing", login, password), 0);
    EXPECT_STREQ(login, "");
}

TEST(Mmswap, DialErrorsAreRemoteAccessCodesWithTexts) {
    Mmswap& m = Lib();
    Scratch s;
    s.Write("peers/gprs", "/dev/ttyUSB9\n");
    char text[512];
    EXPECT_EQ(m.dial("Modem: nothing", "apn", "", "", "127.0.0.1:8080"), WSP_ERR_NO_ENTRY);
    m.errorText(WSP_ERR_NO_ENTRY, text, sizeof text);
    EXPECT_NE(std::string(text).find("does not exist"), std::string::npos) << text;
    struct stat st;
    if (stat("/dev/ppp", &st) == 0) GTEST_SKIP() << "this machine has /dev/ppp";
    long long start = Ms();
    int code = m.dial("Modem: gprs", "mms.op", "u", "p", "127.0.0.1:8080");
    EXPECT_LT(Ms() - start, 2000);
    EXPECT_EQ(code, WSP_ERR_NO_PPP);
    EXPECT_GE(code, 600);
    EXPECT_LE(code, 799);
    m.errorText(code, text, sizeof text);
    EXPECT_NE(std::string(text).find("/dev/ppp is missing"), std::string::npos) << text;
    // Hanging up a connection this library did not bring up ends nothing.
    EXPECT_EQ(m.hangUp("Modem: gprs"), 0);
    // A small buffer gets a cut, terminated text.
    char small[16];
    m.errorText(code, small, sizeof small);
    EXPECT_EQ(strlen(small), 15u);
}

TEST(Mmswap, PacketDataContextThroughTheModem) {
    Mmswap& m = Lib();
    struct Case {
        const char* what;
        const char* script;
        int setup;
        const char* apn;
        unsigned expected;
        const char* defined;  // the AT+CGDCONT= the modem received, or null
    } cases[] = {
        {"query, not there", R"({"contexts": {"1": "internet"}})", 0, "mms.op", 0, nullptr},
        {"query, there", R"({"contexts": {"1": "internet", "3": "MMS.op"}})", 0, "mms.op", 3,
         nullptr},
        {"set up in the first free context", R"({"contexts": {"1": "internet"}})", 1, "mms.op", 2,
         R"(2,\"IP\",\"mms.op\")"},
        {"set up when already there", R"({"contexts": {"2": "mms.op"}})", 1, "mms.op", 2, nullptr},
        {"modem refuses the definition", R"({"cgdcont": "error"})", 1, "mms.op", 0,
         R"(1,\"IP\",\"mms.op\")"},
        {"silent modem", R"({"silentOn": "*"})", 1, "mms.op", 0, nullptr},
        {"APN that would break the command", "{}", 1, "a\"b", 0, nullptr},
    };
    for (const Case& c : cases) {
        Scratch s;
        ModemPeer peer;
        ASSERT_TRUE(peer.Start(s.dir + "COM/COM3", c.script)) << c.what;
        long long start = Ms();
        EXPECT_EQ(m.cid("COM3:", c.apn, c.setup), c.expected) << c.what;
        EXPECT_LT(Ms() - start, 12000) << c.what;
        if (c.defined)
            EXPECT_TRUE(peer.Saw(std::string("{\"cgdcont\": \"") + c.defined + "\"}")) << c.what;
        else
            EXPECT_FALSE(peer.Saw("cgdcont")) << c.what;
        // The port is free again (no lock left).
        EXPECT_TRUE(serial::ListDirectory(s.dir + "lock").empty()) << c.what;
    }
    // Set up, then the query finds it.
    Scratch s;
    ModemPeer peer;
    ASSERT_TRUE(peer.Start(s.dir + "COM/COM3", "{}"));
    EXPECT_EQ(m.cid("COM3:", "mms.op", 1), 1);
    EXPECT_EQ(m.cid("COM3:", "mms.op", 0), 1);
    EXPECT_EQ(m.cid("COM9:", "mms.op", 0), 0);  // a port that leads nowhere
}

TEST(Mmswap, BorrowingAPortFromTheService) {
    Mmswap& m = Lib();
    Scratch s;
    ModemPeer peer;
    ASSERT_TRUE(peer.Start(s.dir + "COM/COM3", "{}"));
    // Free: taken at once, with the request visible to the service until the release.
    int state = -1;
    intptr_t h = m.allocate("COM3:", 5, &state);
    ASSERT_NE(h, 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(m.requested("COM3:"), 1);
    EXPECT_EQ(serial::ListDirectory(s.dir + "lock").size(), 1u);
    // While borrowed, the context can still be set up through it.
    EXPECT_EQ(m.cid("COM3:", "mms.op", 1), 1);
    EXPECT_EQ(serial::ListDirectory(s.dir + "lock").size(), 1u);
    m.release(h);
    EXPECT_EQ(m.requested("COM3:"), 0);
    EXPECT_TRUE(serial::ListDirectory(s.dir + "lock").empty());

    // Held by a live process that does not let go: refused after the wait.
    PeerProcess holder;
    ASSERT_TRUE(StartPeer(&holder, {"sleep", "60"}, false));
    std::string name = peer.tty.substr(5);  // pts/N
    for (char& ch : name)
        if (ch == '/') ch = '_';
    std::string lock = s.dir + "lock/LCK.." + name;
    char pidText[16];
    snprintf(pidText, sizeof pidText, "%10d\n", holder.pid);
    s.Write("lock/LCK.." + name, pidText);
    long long start = Ms();
    EXPECT_EQ(m.allocate("COM3:", 1, &state), 0);
    EXPECT_GE(Ms() - start, 900);
    EXPECT_LT(Ms() - start, 3000);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(m.requested("COM3:"), 0);  // the request is withdrawn

    // A service that lets go when asked: the borrow succeeds within the wait.
    std::thread service([&] {
        while (!m.requested("COM3:")) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        unlink(lock.c_str());
    });
    h = m.allocate("COM3:", 10, &state);
    service.join();
    EXPECT_NE(h, 0);
    EXPECT_EQ(state, 1);
    m.release(h);
    StopPeer(&holder);
}
