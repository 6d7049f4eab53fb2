// The stand-in services as the console sees them, run as real processes on a data directory of
// their own: a port another program holds sets its status byte and writes one error event, the
// port had later clears the byte and says so; a port that cannot be listened on for another
// reason is said once; the gateway keeps the cached queue size the console reads with
// CacheQSize.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "libs/smsuser/eventlog.h"
#include "monitor/counters.h"
#include "platform/shm.h"
#include "queues/listings.h"
#include "tests/monitor/fixture.h"
#include "tests/services/holders.h"
#include "tests/services/service_process.h"

namespace {

std::vector<std::string> Events(int type, const std::string& containing) {
    std::vector<VelmEventRecord> recs(256);
    int n = EventLogRead(0, recs.data(), static_cast<int>(recs.size()));
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        if (recs[i].type == type &&
            std::string(recs[i].message).find(containing) != std::string::npos)
            out.push_back(recs[i].message);
    return out;
}

}  // namespace

TEST(StandInServices, GatewayPortTakenAndFreed) {
    unsigned web = 0;
    int holder = HoldPort(&web);
    unsigned smpp = FreePort();
    MonitorDir d("[SMSGW]\nIPAddress=127.0.0.1\nWebPort=" + std::to_string(web) +
                 "\nSMPPPort=" + std::to_string(smpp) + "\n");
    Service gw(d, true);
    ASSERT_TRUE(Service::WaitFor([&] { return gw.Byte(2) == 1; }));
    EXPECT_EQ(gw.Byte(3), 1);  // the SMPP server listens
    EXPECT_EQ(gw.Byte(4), 0);
    std::string where = "Web Port " + std::to_string(web) + " on 127.0.0.1";
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));  // two more tries
    EXPECT_EQ(
        Events(VELM_EVENT_ERROR, "Web Port"),
        (std::vector<std::string>{where + " already in use by another application; trying again "
                                          "every 2 seconds"}));
    close(holder);
    ASSERT_TRUE(Service::WaitFor([&] { return gw.Byte(2) == 0; }));
    EXPECT_TRUE(
        Service::WaitFor([&] { return Events(VELM_EVENT_INFORMATION, "free again").size() == 1; }));
    EXPECT_EQ(Events(VELM_EVENT_INFORMATION, "free again")[0],
              where + " is free again: the service listens on it");
}

TEST(StandInServices, MmscPortsAndOtherListenFailures) {
    unsigned smtp = 0;
    int holder = HoldPort(&smtp);
    // An address this host does not have: no port is taken, the reason is said once.
    MonitorDir d("", "[MMSC]\nIPAddress=127.0.0.1\nHTTPPort=" + std::to_string(FreePort()) +
                         "\nSMTPPort=" + std::to_string(smtp) + "\n");
    {
        Service mm(d, false);
        ASSERT_TRUE(Service::WaitFor([&] { return mm.Byte(6) == 1; }));
        EXPECT_EQ(mm.Byte(2), 0);
        EXPECT_EQ(Events(VELM_EVENT_ERROR, "SMTP Port").size(), 1u);
    }
    close(holder);
    WriteFile(d.data + "MMSC.INI", "[MMSC]\nIPAddress=192.0.2.1\nHTTPPort=" +
                                       std::to_string(FreePort()) + "\nSMTPPort=0\n");
    Service mm(d, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(mm.Byte(2), 0);
    std::vector<std::string> said = Events(VELM_EVENT_ERROR, "Cannot listen on HTTP Port");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("on 192.0.2.1: Cannot assign requested address"), std::string::npos)
        << said[0];
}

TEST(StandInServices, GatewayKeepsTheCachedQueueSize) {
    // Requests for a connection that nobody answers stay queued (the gateway retries them).
    MonitorDir d("[SMSGW]\nCacheQSize=Yes\nWebPort=0\nModem1=SMPP - 127.0.0.1:9\n");
    const std::string request = "[SMS]\nPhoneNumber=+1\nData=x\n";
    std::string q = d.data + "Q/";
    for (const char* dir : {"", "SMPP - host-2775", "MMSQ__phone"}) mkdir((q + dir).c_str(), 0755);
    for (const char* f :
         {"A.REQ", "B.REQ", "C.REQ", "SMPP - host-2775/D.REQ", "SMPP - host-2775/E.REQ",
          "MMSQ__phone/F.REQ", "MMSQ__phone/G.REQ", "note.TXT"})
        WriteFile(q + f, request);
    Service gw(d, true);
    EXPECT_TRUE(Service::WaitFor([] { return ReadCachedQueueSize() == 5; }));
    // The console: the gateway's count plus the MMSC's requests.
    EXPECT_EQ(CountOutboundQueue(), 7u);
    WriteFile(q + "H.REQ", request);
    EXPECT_TRUE(Service::WaitFor([] { return ReadCachedQueueSize() == 6; }));
}
