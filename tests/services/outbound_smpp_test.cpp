// The outbound queue in the gateway's own process, against a real SMPP server (npm smpp): a
// queued request reaches the server with its number, text and data coding and ends in an "OK"
// log line with the counters moved; a throttled one is retried with its [ErrorDetail] and then
// sent; an invalid destination fails with the server's reason; silence is retried a bounded
// number of times; a server that is down or refuses the login marks the connection's status
// file until it works again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "libs/smsuser/smsuser.h"
#include "queues/messagefiles.h"
#include "services/outbound.h"
#include "tests/peers/peer_process.h"
#include "tests/services/outbound_fixture.h"

namespace {

// Short waits for the tests: a second between attempts, a second for an SMPP answer.
const bool kEnv = [] {
    // With a limit of three attempts, the silence and immutable-file tests expect exactly three
    // submissions.
    setenv("VELMSMS_RETRY_DELAY_MS", "1000", 1);
    setenv("VELMSMS_SMPP_TIMEOUT_MS", "1000", 1);
    setenv("VELMSMS_RETRY_LIMIT", "3", 1);
    return true;
}();

// Parses a request file's text into a zeroed record, to read RetryCount and LastErrorInfo after an
// attempt.
SmsFileRecord Parse(const std::string& text) {
    SmsFileRecord r{};
    ParseSmsText(text.data(), text.size(), &r);
    return r;
}

// Just over the one-second retry delay, so the next ProcessRequestFile finds a kept request due.
void Later() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
}

TEST(OutboundSmpp, TextReachesTheServerInTheRightCoding) {
    struct Case {
        const char* text;
        int dataCoding;
    };
    const Case cases[] = {
        {"VelmSMS Test Message", 0},
        {"Gr\xC3\xBC\xC3\x9F"
         "e {x} [y] 10\xE2\x82\xAC @home",
         0},  // umlaut, sharp s, extension table
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 8},  // Cyrillic
        {"smile \xF0\x9F\x98\x80", 8},                            // beyond the first plane
    };
    // One server serves all four cases, so the n-th submit_sm belongs to the n-th case.
    Smsc smsc("ok");
    ASSERT_TRUE(smsc.started);
    OutboundDir q(SmppIni(smsc.p.port));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char name[16];
        // Gives TEST0001.REQ to TEST0004.REQ; n also counts the submissions expected so far.
        snprintf(name, sizeof name, "TEST%04X.REQ", ++n);
        std::string path = q.Request(name, "+4915100000001", SmppName(smsc.p.port), c.text);
        ProcessRequestFile(path);
        // Waits for the n-th submit_sm, so back() is this case's submission.
        std::vector<std::string> submits = smsc.Submits(n);
        ASSERT_EQ(submits.size(), size_t(n));
        // The + of the requested number is absent from destination_addr.
        EXPECT_EQ(Json(submits.back(), "destination_addr"), "4915100000001");
        // The text read back equal to the UTF-8 input, together with the expected data_coding,
        // checks both the coding chosen and the encoding used.
        EXPECT_EQ(Json(submits.back(), "short_message"), c.text);
        EXPECT_EQ(Json(submits.back(), "data_coding"), std::to_string(c.dataCoding));
        EXPECT_FALSE(Exists(path));
        // Field 1 is the file name, 2 the number as requested with its +, 3 the connection, 4 the
        // outcome and 5 the server's message id.
        std::vector<std::string> f = Fields(q.LogLines().back());
        ASSERT_GE(f.size(), 6u);
        EXPECT_EQ(f[1], name);
        EXPECT_EQ(f[2], "+4915100000001");
        EXPECT_EQ(f[3], SmppName(smsc.p.port));
        EXPECT_EQ(f[4], "OK");
        EXPECT_EQ(f[5].rfind("npm-", 0), 0u) << f[5];
    }
    EXPECT_EQ(OutboundDir::Today("SMSSUBMIT"), 4u);
    EXPECT_EQ(OutboundDir::Today("SMSSENT"), 4u);
    EXPECT_EQ(OutboundDir::Today("SMSFAILED"), 0u);
    int y, m, d;
    LocalToday(&y, &m, &d);
    // The connection's own day counter, at today's DayIndex, also holds the four sends.
    EXPECT_EQ(ReadDayCounterFile(
                  ConnectionCounterPath(SmppName(smsc.p.port), y, false))[DayIndex(y, m, d)],
              4u);
}

TEST(OutboundSmpp, OverTls) {
    TempDir certs;
    ASSERT_TRUE(MakeTestCertificates(certs.path));
    Smsc smsc("ok", 0, {"--key", certs / "server.key", "--cert", certs / "server.crt"});
    ASSERT_TRUE(smsc.started);
    // localhost is the name expected as SNI below.
    std::string name = "SMPP - localhost:" + std::to_string(smsc.p.port);
    OutboundDir q("[SMSGW]\r\nModem1=" + name + "\r\n[" + name +
                  "]\r\nUserName=smppclient\r\nPassword=secret\r\nUseSSL=Yes\r\n");
    // The test CA must be trusted before the first attempt, or the handshake would fail and the
    // request stay queued.
    WriteFile(q.dir.data + "TRUSTED-CA.PEM", ReadFile(certs / "ca.crt"));
    ProcessRequestFile(q.Request("TEST00F7.REQ", "+4915100000007", name));
    EXPECT_EQ(Fields(q.LogLines().back())[4], "OK");
    ASSERT_EQ(smsc.Submits(1).size(), 1u);
    EXPECT_EQ(Json(smsc.Submits(1)[0], "short_message"), "VelmSMS Test Message");
    bool sni = false;
    // The peer prints the server name the client sent; seeing localhost shows the submission went
    // over TLS.
    for (const std::string& l : smsc.p.lines) sni |= l == "{\"servername\":\"localhost\"}";
    EXPECT_TRUE(sni) << "the submission went over TLS";
}

TEST(OutboundSmpp, ThrottledIsRetriedWithItsDetailThenSent) {
    // The peer throttles the first submit_sm and accepts the second.
    Smsc smsc("throttle,ok");
    ASSERT_TRUE(smsc.started);
    OutboundDir q(SmppIni(smsc.p.port));
    std::string path = q.Request("TEST00A1.REQ", "+4915100000002", SmppName(smsc.p.port));
    ProcessRequestFile(path);
    // A throttled answer keeps the file, rewritten with its retry details.
    ASSERT_TRUE(Exists(path));
    std::string text = ReadFile(path);
    SmsFileRecord r = Parse(text);
    EXPECT_STREQ(r.PhoneNumber, "+4915100000002");  // the message section is kept
    EXPECT_EQ(r.RetryCount, 1);
    EXPECT_NE(std::string(r.LastErrorInfo).find("ESME_RTHROTTLED"), std::string::npos)
        << r.LastErrorInfo;
    // OutboundStatusText formats a kept record for display as the retry state, attempt count and
    // reason.
    EXPECT_EQ(OutboundStatusText(r).rfind("Retry -  1 attempt(s) - ESME_RTHROTTLED", 0), 0u);
    EXPECT_TRUE(q.LogLines().empty());
    EXPECT_EQ(OutboundDir::Today("SMSRETRY"), 1u);
    EXPECT_FALSE(Exists(q.dir.priv + "SMPP - 127.0.0.1-" + std::to_string(smsc.p.port) + ".ERR"))
        << "a busy server is no connection error";

    // Too soon after the first attempt: a 300 ms wait for a second submit_sm still finds only one.
    ProcessRequestFile(path);  // not yet due
    EXPECT_EQ(smsc.Submits(2, 300).size(), 1u);
    Later();
    ProcessRequestFile(path);
    EXPECT_FALSE(Exists(path));
    ASSERT_EQ(smsc.Submits(2).size(), 2u);
    std::vector<std::string> lines = q.LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Fields(lines[0])[4], "OK");
    EXPECT_EQ(OutboundDir::Today("SMSSUBMIT"), 1u) << "a retried message is submitted once";
    EXPECT_EQ(OutboundDir::Today("SMSSENT"), 1u);
}

TEST(OutboundSmpp, InvalidDestinationFailsWithTheReason) {
    Smsc smsc("invalid");
    ASSERT_TRUE(smsc.started);
    OutboundDir q(SmppIni(smsc.p.port));
    // A two-digit number, which the peer rejects with ESME_RINVDSTADR: final, not retried.
    std::string path = q.Request("TEST00B2.REQ", "12", SmppName(smsc.p.port));
    ProcessRequestFile(path);
    EXPECT_FALSE(Exists(path));
    std::vector<std::string> lines = q.LogLines();
    ASSERT_EQ(lines.size(), 1u);
    std::vector<std::string> f = Fields(lines[0]);
    EXPECT_EQ(f[1], "TEST00B2.REQ");
    EXPECT_EQ(f[4], "FAILED: ESME_RINVDSTADR: Invalid Dest Addr");
    EXPECT_EQ(OutboundDir::Today("SMSFAILED"), 1u);
    EXPECT_EQ(OutboundDir::Today("SMSSENT"), 0u);
    // Exactly one submission, so no retry followed the failure.
    EXPECT_EQ(smsc.Submits(1).size(), 1u);
}

TEST(OutboundSmpp, SilenceIsRetriedABoundedNumberOfTimes) {
    Smsc smsc("silent");
    ASSERT_TRUE(smsc.started);
    OutboundDir q(SmppIni(smsc.p.port));
    std::string path = q.Request("TEST00C3.REQ", "+4915100000003", SmppName(smsc.p.port));
    // After the first two attempts the file holds RetryCount 1 and then 2 with the timeout. The
    // third attempt reaches the limit and fails with the gave-up note: two retries and one failure
    // in the counters.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (attempt > 1) Later();
        ProcessRequestFile(path);
        if (attempt < 3) {
            SmsFileRecord r = Parse(ReadFile(path));
            EXPECT_EQ(r.RetryCount, attempt);
            EXPECT_NE(std::string(r.LastErrorInfo).find("SMPP_ERR_TIMEOUT"), std::string::npos)
                << r.LastErrorInfo;
        }
    }
    EXPECT_FALSE(Exists(path));
    std::vector<std::string> lines = q.LogLines();
    ASSERT_EQ(lines.size(), 1u);
    std::string outcome = Fields(lines[0])[4];
    EXPECT_EQ(outcome.rfind("FAILED: SMPP_ERR_TIMEOUT", 0), 0u) << outcome;
    EXPECT_NE(outcome.find("(gave up after 3 attempts)"), std::string::npos) << outcome;
    EXPECT_EQ(smsc.Submits(3).size(), 3u);
    EXPECT_EQ(OutboundDir::Today("SMSRETRY"), 2u);
    EXPECT_EQ(OutboundDir::Today("SMSFAILED"), 1u);
}

TEST(OutboundSmpp, ARequestThatCannotBeRewrittenStillEnds) {
    // Every answer is throttle, so only the attempt limit can end the request.
    Smsc smsc("throttle");
    ASSERT_TRUE(smsc.started);
    OutboundDir q(SmppIni(smsc.p.port));
    std::string path = q.Request("TEST00E6.REQ", "+4915100000006", SmppName(smsc.p.port));
    // Immutable: neither the retry section nor the removal can be written (the tests run as
    // root, whom permission bits do not stop).
    if (!RunCommand("chattr +i '" + path + "' 2>/dev/null"))
        GTEST_SKIP() << "chattr +i does not work on this file system";
    // Four passes against a limit of three, with a file that never changes: only three submissions
    // and one log line may result.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        if (attempt > 1) Later();
        ProcessRequestFile(path);
    }
    // Clears the flag before the checks, so the file can be removed with the scratch directory.
    RunCommand("chattr -i '" + path + "'");
    EXPECT_EQ(smsc.Submits(3).size(), 3u) << "the limit of 3 attempts holds";
    ASSERT_EQ(q.LogLines().size(), 1u);
    EXPECT_NE(Fields(q.LogLines()[0])[4].find("(gave up after 3 attempts)"), std::string::npos);
    // SMSSUBMIT stays 1 across all attempts, as for any retried message.
    EXPECT_EQ(OutboundDir::Today("SMSSUBMIT"), 1u);
    EXPECT_EQ(OutboundDir::Today("SMSRETRY"), 2u);
}

TEST(OutboundSmpp, ConnectionTroubleMarksTheConnectionUntilItWorks) {
    // A free port with nothing listening yet. The password is wrong on purpose for the login tried
    // later.
    int port = FreePort();
    OutboundDir q(SmppIni(port, "", "wrong"));
    std::string status = q.dir.priv + "SMPP - 127.0.0.1-" + std::to_string(port) + ".ERR";
    std::string path = q.Request("TEST00D4.REQ", "+4915100000004", SmppName(port));

    // A second request for the same connection, queued before the first attempt.
    std::string queued = q.Request("TEST00D5.REQ", "+4915100000005", SmppName(port));
    ProcessRequestFile(path);  // nobody listens
    ASSERT_TRUE(Exists(path));
    // The next request for it waits, untouched, until the connection is tried again.
    ProcessRequestFile(queued);
    EXPECT_EQ(Parse(ReadFile(queued)).RetryCount, 0);
    // Only the first request was attempted: the second was not submitted.
    EXPECT_EQ(OutboundDir::Today("SMSSUBMIT"), 1u);
    EXPECT_NE(ReadFile(status).find("Unable to connect to SMPP server at 127.0.0.1:" +
                                    std::to_string(port)),
              std::string::npos)
        << ReadFile(status);
    EXPECT_EQ(Parse(ReadFile(path)).RetryCount, 1);
    // ReadConnectionStatus returns the status file's text.
    EXPECT_EQ(ReadConnectionStatus(SmppName(port)), ReadFile(status));

    // A server on that port now makes the connection reachable, but the wrong password is refused.
    Smsc smsc("ok", port);
    ASSERT_TRUE(smsc.started);
    Later();
    ProcessRequestFile(path);  // the login is refused
    EXPECT_NE(ReadFile(status).find("ESME_RINVPASWD"), std::string::npos) << ReadFile(status);
    SmsFileRecord r = Parse(ReadFile(path));
    EXPECT_EQ(r.RetryCount, 2);
    EXPECT_EQ(smsc.Submits(1, 300).size(), 0u);

    WriteFile(q.dir.data + "SMSGW.INI", SmppIni(port));  // the administrator mends it
    Later();
    ProcessRequestFile(path);
    EXPECT_FALSE(Exists(path));
    // Success removes the status file.
    EXPECT_FALSE(Exists(status));
    EXPECT_EQ(Fields(q.LogLines().back())[4], "OK");
    ProcessRequestFile(queued);  // the connection works again: at once
    EXPECT_FALSE(Exists(queued));
    EXPECT_EQ(OutboundDir::Today("SMSSENT"), 2u);
}

}  // namespace
