// The stand-in gateway as a real process works its outbound queue: a request queued as the
// console queues it (file, then the queue's event) reaches a real SMPP server at once and ends
// in its "OK" line; a request in a queue subdirectory is found by the poll without an event; a
// stop during an attempt that gets no answer ends the service promptly and leaves the request as
// it was. The stand-in MMSC ends a queued test MMS with its outcome line at the queue's event.
#include <gtest/gtest.h>

#include <chrono>

#include "config/directories.h"
#include "libs/smsuser/events.h"
#include "queues/messagefiles.h"
#include "services/outbound_outcome.h"
#include "tests/services/outbound_fixture.h"
#include "tests/services/service_process.h"

namespace {

TEST(OutboundService, QueuedRequestsAreSentAndLogged) {
    Smsc smsc("ok");
    ASSERT_TRUE(smsc.started);
    OutboundDir q(SmppIni(smsc.p.port, "[SMSGW]\r\nWebPort=0\r\n"));
    Service gw(q.dir, true);
    ASSERT_GE(gw.Byte(0), 0);

    std::string path = q.Request("TEST4B1D.REQ", "+4915100000010", SmppName(smsc.p.port));
    auto queued = std::chrono::steady_clock::now();
    ASSERT_NE(SetEventForInterface("SMSOut", SmppName(smsc.p.port).c_str()), 0);
    ASSERT_TRUE(Service::WaitFor([&] { return !q.LogLines().empty(); }));
    auto took = std::chrono::steady_clock::now() - queued;
    std::vector<std::string> f = Fields(q.LogLines()[0]);
    EXPECT_EQ(f[1], "TEST4B1D.REQ");
    EXPECT_EQ(f[4], "OK");
    EXPECT_FALSE(Exists(path));
    ASSERT_EQ(smsc.Submits(1).size(), 1u);
    EXPECT_EQ(Json(smsc.Submits(1)[0], "short_message"), "VelmSMS Test Message");
    // Woken by the event, not by the 2-second poll (a loose bound: this is no timing test).
    EXPECT_LT(took, std::chrono::milliseconds(1900));

    // A request of a connection's own queue, with no event.
    std::string sub = q.queue + "SMPP - 127.0.0.1-" + std::to_string(smsc.p.port) + "/";
    mkdir(sub.c_str(), 0755);
    WriteFile(sub + "Q0001.REQ", "[SMS]\r\nPhoneNumber=4915100000011\r\nData=queued\r\n");
    ASSERT_TRUE(Service::WaitFor([&] { return q.LogLines().size() == 2; }));
    EXPECT_EQ(Fields(q.LogLines()[1])[1], "Q0001.REQ");
    EXPECT_EQ(Fields(q.LogLines()[1])[4], "OK");
    EXPECT_EQ(OutboundDir::Today("SMSSUBMIT"), 2u);
    EXPECT_EQ(OutboundDir::Today("SMSSENT"), 2u);
}

TEST(OutboundService, AStopDuringAnAttemptLeavesTheRequestQueued) {
    Smsc smsc("silent");
    ASSERT_TRUE(smsc.started);
    OutboundDir q(SmppIni(smsc.p.port, "[SMSGW]\r\nWebPort=0\r\n"));
    std::string body = "[SMS]\r\nPhoneNumber=+4915100000012\r\nData=x\r\n";
    std::string path = q.Write("TEST0C0D.REQ", body);
    auto gw = std::make_unique<Service>(q.dir, true);
    ASSERT_EQ(smsc.Submits(1, 8000).size(), 1u);  // the attempt waits for its answer now
    auto stop = std::chrono::steady_clock::now();
    gw.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(10));
    EXPECT_EQ(ReadFile(path), body);
    EXPECT_TRUE(q.LogLines().empty());
}

TEST(OutboundService, TheMmscEndsATestMmsWithItsOutcome) {
    MonitorDir d("", "[MMSC]\r\nHTTPPort=0\r\nSMTPPort=0\r\n");
    std::string route = GetVaspConfigDirectory() + "VASPOUT/operator/";
    mkdir((GetVaspConfigDirectory() + "VASPOUT").c_str(), 0755);
    mkdir(route.c_str(), 0755);
    WriteFile(route + "VASP.INI", "[VASP]\r\nProtocol=MM7\r\n");
    Service mmsc(d, false);
    ASSERT_GE(mmsc.Byte(0), 0);
    std::string q = GetMmscQueueDirectory();
    WriteFile(q + "TEST0E0F.INI",
              "[Routing]\r\nMessageID=TEST0E0F\r\n[Recipients]\r\nRecip1=+4915100000013/"
              "TYPE=VASP:operator\r\n");
    WriteFile(q + "TEST0E0F.MMS", "\x8C\x80");
    ASSERT_NE(SetEventForInterface("VASPOut", "operator"), 0);
    ASSERT_TRUE(Service::WaitFor([&] { return !Exists(q + "TEST0E0F.MMS"); }));
    std::vector<std::string> f = Fields(ReadFile(DailyLogPath("MMSC")));
    ASSERT_GE(f.size(), 7u);
    EXPECT_EQ(f[5], "FAILED: This MMSC cannot deliver MMS over MM7 (route operator)");
    EXPECT_EQ(f[6], "TEST0E0F");
    EXPECT_FALSE(Exists(q + "TEST0E0F.INI"));
}

}  // namespace
