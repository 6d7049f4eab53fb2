// Discovery and the /init exchange against the phone peer: announced over mDNS by the zeroconf
// package, found by the support library's querier, reached by name through "velmsmsmodem_",
// and asked for its headers while it misbehaves in each way a phone can.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "libs/smsuser/mdns.h"
#include "libs/smsuser/sockets.h"
#include "modem/android.h"
#include "tests/android/phone_peer.h"

namespace {

// Milliseconds on the steady clock, so the time bounds below are not disturbed if the wall clock
// is changed while a test runs.
long long Ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Appends the process id, e.g. "Pixel" becomes "Pixel 12345", so the name this run announces
// cannot collide with a name left in the cache by an earlier or parallel run.
std::string UniqueName(const char* base) {
    return std::string(base) + " " + std::to_string(getpid());
}

// Runs passes until the device is known (at most about 10 s).
bool Discover(const std::string& name, char* host, unsigned short* port) {
    // Each pass sends one discovery query and then checks the cache, returning at the first pass
    // that knows the name; the 64 given to the lookup matches the size of the callers' host
    // buffers.
    for (int i = 0; i < 20; ++i) {
        FindVelmSMSModem(0, 0, 300);
        if (VelmsmsModemLookup(name.c_str(), host, 64, port)) return true;
    }
    return false;
}

}  // namespace

// One announced peer must give a host, a port, a cache entry carrying its id, a connection made by
// its name in another letter case, and a successful probe.
TEST(AndroidDiscovery, FindsTheAnnouncedPhoneAndReachesItByName) {
    PhonePeer phone;
    std::string name = UniqueName("Pixel");
    ASSERT_TRUE(phone.Start({"--name", name, "--id", "dev-42"}));
    char host[64] = {};
    unsigned short port = 0;
    ASSERT_TRUE(Discover(name, host, &port));
    // The peer runs on this machine, so the address resolved from its record is loopback.
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_EQ(port, phone.port);
    bool listed = false;
    // The cache is a linked list that may also hold other phones, so only the entry whose name
    // matches is checked for the id.
    for (VelmsmsModemNode* n = VelmsmsModemCacheHead(); n; n = n->next)
        if (name == n->name) {
            listed = true;
            EXPECT_STREQ(n->id, "dev-42");
        }
    EXPECT_TRUE(listed);
    // Names compare without regard to case, as the dialogs type them.
    std::string upper = name;
    for (char& c : upper) c = char(toupper(c));
    // Connecting by "velmsmsmodem_" plus a name goes through the cache filled by the discovery
    // above.
    int sock = IPV6OpenSocket(0, 0);
    ASSERT_GE(sock, 0);
    EXPECT_EQ(IPV6ConnectToINetServer(sock, ("velmsmsmodem_" + upper).c_str(), 0), 0);
    IPV6CloseSocket(sock, 0);
    EXPECT_TRUE(ProbeAndroidModem(name));
}

// An unknown name must end with IPV6_ERR_ANDROID within 5000 ms, well under the twenty passes
// Discover allows, so a missing phone does not hold up a connect.
TEST(AndroidDiscovery, AnUnknownNameFailsWithinAPass) {
    int sock = IPV6OpenSocket(0, 0);
    ASSERT_GE(sock, 0);
    long long start = Ms();
    EXPECT_EQ(IPV6ConnectToINetServer(sock, "velmsmsmodem_No Such Phone 4711", 0),
              IPV6_ERR_ANDROID);
    EXPECT_LT(Ms() - start, 5000);
    EXPECT_STREQ(IPV6SocketErrorText(IPV6_ERR_ANDROID), "Android modem not found on the network");
    IPV6CloseSocket(sock, 0);
}

// Text after the prefix that is the peer's Address() is connected to as it stands, with Start
// given false as its second argument.
TEST(AndroidDiscovery, AddressAndPortNeedNoDiscovery) {
    PhonePeer phone;
    ASSERT_TRUE(phone.Start({"--name", "Typed"}, false));
    int sock = IPV6OpenSocket(0, 0);
    EXPECT_EQ(IPV6ConnectToINetServer(sock, ("velmsmsmodem_" + phone.Address()).c_str(), 0), 0);
    IPV6CloseSocket(sock, 0);
    // Port 0, a port above 65535 (70000 would become 4464 if stored in an unsigned short) and an
    // empty host must each fail to connect.
    for (const char* bad :
         {"velmsmsmodem_127.0.0.1:0", "velmsmsmodem_127.0.0.1:70000", "velmsmsmodem_:8990"}) {
        sock = IPV6OpenSocket(0, 0);
        EXPECT_NE(IPV6ConnectToINetServer(sock, bad, 0), 0) << bad;
        IPV6CloseSocket(sock, 0);
    }
}

// Each mode makes the peer answer /init in another way, and every query must return within 4000 ms
// whatever the peer does.
TEST(AndroidInit, EachWayOfAnsweringIsBoundedAndRead) {
    // The 1500 ms timeout keeps the silent and unended modes short; the usual 10000 is set back at
    // the end.
    SetAndroidQueryTimeout(1500);
    struct Case {
        const char* mode;
        bool answered;
        bool probe;
        const char* failure;  // part of the failure text
    } cases[] = {
        {"ok", true, true, ""},
        {"no-name", true, false, ""},
        {"no-id", true, false, ""},
        {"empty-name", true, false, ""},
        {"no-end", false, false, "did not end within"},
        {"no-end-close", true, true, ""},
        {"silence", false, false, "no answer within"},
        {"close", false, false, "closed the connection"},
    };
    // A fresh peer for each mode, so no mode sees a connection left over from the one before.
    for (const Case& c : cases) {
        PhonePeer phone;
        ASSERT_TRUE(phone.Start({"--mode", c.mode, "--mms-url", "http://mms.example/mmsc"}, false))
            << c.mode;
        long long start = Ms();
        AndroidInit r = QueryAndroidModem(phone.Address());
        EXPECT_LT(Ms() - start, 4000) << c.mode;
        EXPECT_EQ(r.answered, c.answered) << c.mode << ": " << r.failure;
        // An empty expected failure is found at offset 0 of any text, so for those modes this
        // check always passes and only the non-empty ones are checked.
        EXPECT_NE(r.failure.find(c.failure), std::string::npos) << c.mode << ": " << r.failure;
        // The MMS URL is read even where the probe fails (no name, no id, empty name), since only
        // the answer, not the device's identity, is needed for it.
        if (c.answered) EXPECT_EQ(r.mmsUrl, "http://mms.example/mmsc") << c.mode;
        // The probe succeeds only for "ok" and "no-end-close": a missing id, a missing name or an
        // empty name make it fail even though the phone answered.
        EXPECT_EQ(ProbeAndroidModem(phone.Address()), c.probe) << c.mode;
        // The peer's log must show the request line, proving the query was an HTTP/1.0 GET of
        // /init in every mode.
        EXPECT_TRUE(WaitForLine(&phone.process, "REQUEST GET /init HTTP/1.0", 2000)) << c.mode;
    }
    // Nobody listening.
    int port = FreePort();
    AndroidInit r = QueryAndroidModem("127.0.0.1:" + std::to_string(port));
    EXPECT_FALSE(r.answered);
    EXPECT_FALSE(r.failure.empty());
    SetAndroidQueryTimeout(10000);
}

// A default needs an MMS URL: URL with proxy or URL alone gives 1, a proxy alone or nothing gives
// 0 with both buffers empty.
TEST(AndroidInit, DefaultSettings) {
    struct Case {
        std::vector<std::string> args;
        int result;
        const char* url;
        const char* proxy;
    } cases[] = {
        {{"--mms-url", "http://mms.op/", "--mms-proxy", "10.1.1.1:8080"},
         1,
         "http://mms.op/",
         "10.1.1.1:8080"},
        {{"--mms-url", "http://mms.op/"}, 1, "http://mms.op/", ""},
        {{"--mms-proxy", "10.1.1.1:8080"}, 0, "", ""},  // a proxy alone is no default
        {{}, 0, "", ""},
    };
    for (const Case& c : cases) {
        PhonePeer phone;
        ASSERT_TRUE(phone.Start(c.args, false));
        // The buffers are filled with 'x' and no terminator, so each STREQ proves the function
        // writes a terminated string, an empty one included.
        char url[150], proxy[150];
        memset(url, 'x', sizeof url);
        memset(proxy, 'x', sizeof proxy);
        EXPECT_EQ(VelmsmsModemHasDefaultSettings(phone.Address().c_str(), url, proxy), c.result);
        EXPECT_STREQ(url, c.url);
        EXPECT_STREQ(proxy, c.proxy);
    }
    // An empty address returns 0 and still clears what was in the buffers.
    char url[150] = "stale", proxy[150] = "stale";
    EXPECT_EQ(VelmsmsModemHasDefaultSettings("", url, proxy), 0);
    EXPECT_STREQ(url, "");
    EXPECT_STREQ(proxy, "");
}
