// The outbound queue over UCP/EMI and CIMD2 connections against the test message centres: a
// message reaches the centre with its recipient and text (ASCII as the protocol's text, other
// text as UCS-2 with data coding 8) and ends "OK" with the centre's reference; a refusal fails
// with the centre's error text unless the protocol calls it temporary; a silent centre and a
// refused login are tried again, the login marking the connection down.
#include <gtest/gtest.h>

#include <thread>

#include "queues/messagefiles.h"
#include "services/outbound.h"
#include "tests/services/outbound_fixture.h"

namespace {

// Runs during static initialisation, before any test, and overwrites any inherited values. A 1000
// ms retry delay and a 1000 ms timeout let the 1100 ms sleeps below pass the retry wait.
const bool kEnv = [] {
    setenv("VELMSMS_RETRY_DELAY_MS", "1000", 1);
    setenv("VELMSMS_SMPP_TIMEOUT_MS", "1000", 1);
    return true;
}();

struct Protocol {
    const char* prefix;  // "UCP - "
    const char* peer;    // "ucp_smsc.py"
    const char* user;
    const char* refusal;      // a permanent refusal's code
    const char* refusalText;  // and the outcome it gives
    const char* busy;         // a temporary refusal's code
    const char* submitLine;   // what the peer's line of a submission starts with
};

// Both protocols go through the same tests. The refusal code must fail the request with
// refusalText, and the busy code must only make it retry.
const Protocol kProtocols[] = {
    {"UCP - ", "ucp_smsc.py", "4930123456", "24", "FAILED: UCP error 24: Message too long", "01",
     "\"op\": 51"},
    {"CIMD - ", "cimd_smsc.py", "cimduser", "300",
     "FAILED: CIMD2 error 300: Incorrect destination address", "10", "\"op\": 3"},
};

// Starts the protocol's peer script with the account user:secret. The --submit argument is a
// comma-separated list of outcomes for successive submissions. The peer is stopped when the Centre
// goes out of scope.
struct Centre {
    PeerProcess p;
    bool started = false;
    Centre(const Protocol& proto, const std::string& submit) {
        started =
            StartPeer(&p,
                      {"python3", SourceDir() + "/tests/peers/" + proto.peer, "--account",
                       std::string(proto.user) + ":secret", "--submit", submit, "--lifetime", "60"},
                      true);
    }
    ~Centre() { StopPeer(&p); }
    // Drains the peer's output, then keeps only the lines that report a submission.
    std::vector<std::string> Submits(const Protocol& proto) {
        DrainLines(&p, 200);
        std::vector<std::string> out;
        for (const std::string& l : p.lines)
            if (l.find(proto.submitLine) != std::string::npos) out.push_back(l);
        return out;
    }
};

// Defines one connection on the peer's port. The default password matches the Centre's account;
// passing "wrong" makes the login fail.
std::string Ini(const Protocol& proto, int port, const char* password = "secret") {
    std::string name = proto.prefix + std::string("127.0.0.1:") + std::to_string(port);
    return "[SMSGW]\r\nModem1=" + name + "\r\n[" + name + "]\r\nUserName=" + proto.user +
           "\r\nPassword=" + password + "\r\n";
}

std::string Name(const Protocol& proto, int port) {
    return proto.prefix + std::string("127.0.0.1:") + std::to_string(port);
}

SmsFileRecord Record(const std::string& path) {
    SmsFileRecord r{};
    std::string text = ReadFile(path);
    ParseSmsText(text.data(), text.size(), &r);
    return r;
}

TEST(OutboundWire, MessagesReachTheCentre) {
    for (const Protocol& proto : kProtocols) {
        SCOPED_TRACE(proto.prefix);
        Centre c(proto, "ok");
        ASSERT_TRUE(c.started);
        OutboundDir q(Ini(proto, c.p.port));
        // A request routed to the peer by name. This one is plain ASCII text; the next has a
        // recipient without '+' and text outside ASCII.
        q.Request("TEST0901.REQ", "+4915100000041", Name(proto, c.p.port), "VelmSMS Test Message");
        ProcessRequestFile(q.queue + "TEST0901.REQ");
        q.Request("TEST0902.REQ", "4915100000042", Name(proto, c.p.port),
                  "\xD0\x9F\xD1\x80\xD0\xB8 {x}");
        ProcessRequestFile(q.queue + "TEST0902.REQ");
        std::vector<std::string> lines = q.LogLines();
        ASSERT_EQ(lines.size(), 2u);
        for (const std::string& line : lines) {
            std::vector<std::string> f = Fields(line);
            // Success lines have six fields, the sixth holding the centre's reference.
            ASSERT_EQ(f.size(), 6u) << line;
            EXPECT_EQ(f[4], "OK");
            EXPECT_FALSE(f[5].empty()) << "the centre's reference";
        }
        std::vector<std::string> submits = c.Submits(proto);
        ASSERT_EQ(submits.size(), 2u);
        EXPECT_NE(submits[0].find("4915100000041"), std::string::npos) << submits[0];
        EXPECT_NE(submits[0].find("\"text\": \"VelmSMS Test Message\""), std::string::npos)
            << submits[0];
        EXPECT_NE(submits[1].find("\"dcs\": 8"), std::string::npos) << submits[1];
        EXPECT_NE(submits[1].find("\"text\": \"\\u041f\\u0440\\u0438 {x}\""), std::string::npos)
            << submits[1];
    }
}

TEST(OutboundWire, RefusalsSilenceAndLogins) {
    for (const Protocol& proto : kProtocols) {
        SCOPED_TRACE(proto.prefix);
        // The three outcomes apply in order: the first request is refused permanently, and the
        // second is first answered busy, then not answered at all.
        Centre c(proto, std::string(proto.refusal) + "," + proto.busy + ",silent");
        ASSERT_TRUE(c.started);
        OutboundDir q(Ini(proto, c.p.port));
        std::string name = Name(proto, c.p.port);
        std::string a = q.Request("TEST0A01.REQ", "+1", name);
        ProcessRequestFile(a);
        EXPECT_FALSE(Exists(a));
        ASSERT_EQ(q.LogLines().size(), 1u);
        EXPECT_EQ(Fields(q.LogLines()[0])[4], proto.refusalText);

        std::string b = q.Request("TEST0A02.REQ", "+2", name);
        // The busy answer leaves the request queued with RetryCount 1 and nothing logged.
        ProcessRequestFile(b);  // busy
        EXPECT_EQ(Record(b).RetryCount, 1);
        // Waits past the 1000 ms retry delay, so the next call tries again instead of skipping the
        // request.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        ProcessRequestFile(b);  // silent
        SmsFileRecord r = Record(b);
        EXPECT_EQ(r.RetryCount, 2);
        EXPECT_NE(std::string(r.LastErrorInfo).find("_ERR_TIMEOUT"), std::string::npos)
            << r.LastErrorInfo;
        EXPECT_EQ(q.LogLines().size(), 1u);

        // A wrong password on the next attempt. The connection's status file in the private
        // directory, named FileSafeName of the connection plus ".ERR", must start with the login
        // failure.
        WriteFile(q.dir.data + "SMSGW.INI", Ini(proto, c.p.port, "wrong"));
        std::string status = q.dir.priv + FileSafeName(name) + ".ERR";
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        ProcessRequestFile(b);
        // The refused login also counts as a retry, not a failure.
        EXPECT_EQ(Record(b).RetryCount, 3);
        EXPECT_EQ(
            ReadFile(status).rfind(
                std::string("Unable to login to ") + (proto.prefix[0] == 'U' ? "UCP" : "CIMD"), 0),
            0u)
            << ReadFile(status);
    }
}

}  // namespace
