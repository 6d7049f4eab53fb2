// The alert mail's SMTP client against real SMTP servers on loopback: npm "smtp-server" and
// Python's aiosmtpd, plain, with STARTTLS and with TLS from the first byte, with and without
// AUTH LOGIN, each checked on the server side (envelope, TLS, login, the data exactly), and a
// scripted server that fails the ways real ones do, each failure bounded in time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "alerts/alert_mail.h"
#include "alerts/smtp_client.h"
#include "tests/alerts/smtp_peers.h"

namespace {

using namespace alerttest;

// Per-attempt record: the client's outcome, every progress line it reported, and the wall time of
// the whole call. The time is what the failure cases check against their 10-second bound.
struct Attempt {
    SmtpOutcome out;
    std::vector<std::string> progress;
    double seconds = 0;
};

// Progress callback for SendSmtpMail. The context pointer must be a std::vector<std::string>, as
// Send passes &r.progress; each line is appended in the order the client reports it.
void Collect(void* context, const std::string& line) {
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// Short waits keep the failure cases quick; one test below uses the real ones.
const SmtpTimeouts kQuick = {1000, 4000, 1000};

// Builds the standard job: loopback server, two recipients, and a message block with a fixed date
// so the scripted dialogue can be compared exactly. An empty user means the job carries no login.
SmtpJob TestJob(int port, bool ssl, const std::string& user = "", const std::string& pass = "") {
    SmtpJob job;
    job.server = "127.0.0.1";
    job.port = static_cast<unsigned>(port);
    job.useSsl = ssl;
    job.user = user;
    job.password = pass;
    job.sender = "gw@x.test";
    job.recipients = {"a@x.test", "b@x.test"};
    job.heloName = "velmsms.test";
    MailTime t;
    // The expected Date header "Wed, 21 Oct 2015 14:05:09 +0100" shows how these fields are read.
    // Weekday 3 gives Wed, counting from Sunday as 0. Month 9 gives Oct, counting from January as
    // 0. An offset of 60 minutes prints as +0100.
    t.weekday = 3, t.day = 21, t.month = 9, t.year = 2015, t.hour = 14, t.minute = 5;
    t.second = 9, t.utcOffsetMinutes = 60;
    job.message =
        AlertMessageBlock(job.sender, job.recipients, t, kTestAlertSubject, kTestAlertBody);
    return job;
}

// Times one SendSmtpMail call with the library's TLS calls. It uses kQuick unless a test passes
// other waits.
Attempt Send(const SmtpJob& job, const SmtpTimeouts& t = kQuick) {
    // Makes sure the data directory, its trusted CA file, the VELMSMS_DATA_DIR variable and the
    // SSL library exist before the first send. The static inside DataDir does this only once per
    // process.
    DataDir();
    Attempt r;
    auto start = std::chrono::steady_clock::now();
    r.out = SendSmtpMail(job, Tls(), Collect, &r.progress, t);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// Joins lines with LF so a whole transcript can be searched with find, or printed when an
// expectation fails.
std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// The data a server stored: the block, its last line's end, and the empty line before the dot.
void ExpectData(const std::string& data, const std::string& block) {
    // The stored data must start with the exact block followed by CRLF. Any change to the block's
    // bytes on the way, such as altered line ends, fails here.
    EXPECT_EQ(data.substr(0, block.size() + 2), block + "\r\n");
    // find_first_not_of returns npos only if everything after the block is CR or LF characters. So
    // no stray byte may follow, such as a leftover dot.
    EXPECT_EQ(data.find_first_not_of("\r\n", block.size()), std::string::npos);
}

struct GoodCase {
    const char* name;
    std::vector<std::string> server;
    bool ssl;
    const char* user;
};

// Runs one full delivery per server and way, and checks what the server itself recorded.
TEST(SmtpClientPeers, MailArrivesOnEveryServerAndWay) {
    DataDir();
    const std::vector<std::string> kLogin = {"--auth", "ops", "s3cret"};
    auto both = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const GoodCase cases[] = {
        {"smtp-server plain", NodeServer({}), false, ""},
        {"smtp-server plain AUTH", NodeServer(kLogin), false, "ops"},
        {"smtp-server STARTTLS", NodeServer(TlsOption("--starttls")), true, ""},
        {"smtp-server STARTTLS AUTH", NodeServer(both(TlsOption("--starttls"), kLogin)), true,
         "ops"},
        {"smtp-server implicit TLS AUTH", NodeServer(both(TlsOption("--implicit"), kLogin)), true,
         "ops"},
        {"aiosmtpd plain", AioServer({}), false, ""},
        {"aiosmtpd plain AUTH", AioServer(kLogin), false, "ops"},
        {"aiosmtpd STARTTLS", AioServer(TlsOption("--starttls")), true, ""},
        {"aiosmtpd STARTTLS AUTH", AioServer(both(TlsOption("--starttls"), kLogin)), true, "ops"},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        ASSERT_TRUE(peer.Start(c.server));
        // The password is set only when the case names a user. With an empty user the client is
        // expected to send no AUTH at all.
        SmtpJob job = TestJob(peer.p.port, c.ssl, c.user, c.user[0] ? "s3cret" : "");
        // TLS from the first byte: the probe waits for a greeting that never comes.
        Attempt r = Send(job, {1500, 5000, 2000});
        EXPECT_TRUE(r.out.ok) << r.out.message << "\n" << Joined(r.progress);
        EXPECT_EQ(r.out.message, "Message submitted");
        Arrived a;
        ASSERT_TRUE(peer.NextMail(&a)) << Joined(peer.p.lines);
        EXPECT_EQ(a.from, "gw@x.test");
        EXPECT_EQ(a.to, (std::vector<std::string>{"a@x.test", "b@x.test"}));
        EXPECT_EQ(a.secure, c.ssl);
        // The peers report "-" for a session without login.
        EXPECT_EQ(a.user, c.user[0] ? c.user : "-");
        ExpectData(a.data, job.message);
        // The password never shows; its line is masked.
        std::string shown = Joined(r.progress);
        EXPECT_EQ(shown.find("s3cret"), std::string::npos);
        // The Base64 form is checked too, since AUTH LOGIN sends the password in that encoding.
        EXPECT_EQ(shown.find(Base64("s3cret")), std::string::npos);
        if (c.user[0]) {
            // With a login, the masked password line is exactly "C: " followed by eight asterisks.
            EXPECT_NE(shown.find("C: ********\n"), std::string::npos);
        }
    }
}

TEST(SmtpClientPeers, ScriptedDialogueIsExactAndWaitsForEachReply) {
    Peer peer;
    ASSERT_TRUE(peer.Start(ScriptedServer("ok")));
    SmtpJob job = TestJob(peer.p.port, false);
    Attempt r = Send(job);
    ASSERT_TRUE(r.out.ok) << r.out.message << "\n" << Joined(r.progress);
    // Waiting for CLOSED means the scripted server has printed every line, QUIT included, before
    // its transcript is read.
    ASSERT_TRUE(WaitForLine(&peer.p, "CLOSED", 5000));
    std::vector<std::string> got;
    // Keeps only the lines the scripted server prefixes "C: " (commands) and "D: " (data lines).
    // rfind(x, 0) == 0 is a prefix test.
    for (const std::string& l : peer.p.lines)
        if (l.rfind("C: ", 0) == 0 || l.rfind("D: ", 0) == 0) got.push_back(l);
    // A plain job opens with HELO; the TLS failure cases below show EHLO instead. There is one
    // RCPT per recipient, in job order. "D: " before "D: ." is the empty line ExpectData allows
    // after the block.
    std::vector<std::string> want = {
        "C: HELO velmsms.test",
        "C: MAIL FROM:<gw@x.test>",
        "C: RCPT TO:<a@x.test>",
        "C: RCPT TO:<b@x.test>",
        "C: DATA",
        "D: From: gw@x.test",
        "D: To: a@x.test, b@x.test",
        "D: Date: Wed, 21 Oct 2015 14:05:09 +0100",
        "D: X-Mailer: Velm SMS/MMS Gateway v2015.10.21",
        "D: Subject:  VelmSMS Alert - Information",
        "D: ",
        "D: This is a test alert message",
        "D: October 21, 2015 @ 14:05",
        "D: ",
        "D: .",
        "C: QUIT",
    };
    EXPECT_EQ(got, want);
    // The multi-line greeting was read whole and shown line by line.
    std::string shown = Joined(r.progress);
    // The greeting's "220-" continuation line and its final "220 " line must appear as two
    // adjacent progress lines, in that order.
    EXPECT_NE(shown.find("S: 220-first\nS: 220 ready\n"), std::string::npos) << shown;
}

// Two hundred RCPT commands must all be accepted and reported back. Checking the last address
// proves none was dropped and the order held.
TEST(SmtpClientPeers, TwoHundredRecipients) {
    Peer peer;
    ASSERT_TRUE(peer.Start(AioServer({})));
    SmtpJob job = TestJob(peer.p.port, false);
    job.recipients.clear();
    for (int i = 1; i <= 200; ++i) job.recipients.push_back("ops" + std::to_string(i) + "@x.test");
    Attempt r = Send(job);
    ASSERT_TRUE(r.out.ok) << r.out.message;
    Arrived a;
    ASSERT_TRUE(peer.NextMail(&a));
    ASSERT_EQ(a.to.size(), 200u);
    EXPECT_EQ(a.to[199], "ops200@x.test");
}

struct FailCase {
    const char* name;
    std::vector<std::string> server;
    bool ssl;
    // An empty user, as in most cases, means the job attempts no login.
    const char* user;
    const char* pass;
    std::vector<std::string> recipients;
    std::string message;  // the failure message begins with this
    std::string detail;   // and contains this
    std::string peerSaw;  // a line the peer printed, when it matters
};

// Each case expects a failure message that starts with a fixed step text and contains the server's
// reply or the local reason.
TEST(SmtpClientPeers, FailuresNameTheStepAndTheReply) {
    DataDir();
    // The handshake with a silent server ends with the session's own timeout.
    sslSetTimeout(nullptr, 3000);
    // The same text is expected both for a refused password and for a server that offers no AUTH.
    const std::string kAuth = "SMTP Authentication failed.  User name and/or password incorrect.";
    const FailCase cases[] = {
        {"greeting 554",
         ScriptedServer("greet554"),
         false,
         "",
         "",
         {},
         "SMTP server 127.0.0.1:",
         "greeting: 554 no service here",
         ""},
        {"greeting 554 with TLS",
         ScriptedServer("greet554"),
         true,
         "",
         "",
         {},
         "SMTP server 127.0.0.1:",
         "greeting: 554 no service here",
         ""},
        {"silent",
         ScriptedServer("silent"),
         false,
         "",
         "",
         {},
         "SMTP server 127.0.0.1:",
         "greeting: no reply within 4 seconds",
         ""},
        {"silent with TLS",
         ScriptedServer("silent"),
         true,
         "",
         "",
         {},
         "SSL Connection failed for SMTP server 127.0.0.1:",
         "timed out",
         ""},
        {"closes after EHLO",
         ScriptedServer("close-after-ehlo"),
         false,
         "",
         "",
         {},
         "SMTP Server rejected HELO",
         "HELO velmsms.test: the server closed the connection",
         ""},
        {"closes after EHLO with TLS",
         ScriptedServer("close-after-ehlo"),
         true,
         "",
         "",
         {},
         "SSL Connection failed for SMTP server 127.0.0.1:",
         "EHLO velmsms.test: the server closed the connection",
         ""},
        {"no STARTTLS offered",
         ScriptedServer("ok"),
         true,
         "",
         "",
         {},
         "SSL Connection failed for SMTP server 127.0.0.1:",
         "(the server does not offer STARTTLS)",
         ""},
        {"recipient refused",
         ScriptedServer("refuse-rcpt"),
         false,
         "",
         "",
         {},
         "SMTP Server rejected recipient address:  a@x.test",
         "RCPT TO:<a@x.test>: 550 5.1.1 no such user",
         ""},
        {"smtp-server refuses the second recipient",
         NodeServer({"--refuse-rcpt", "b@x.test"}),
         false,
         "",
         "",
         {},
         "SMTP Server rejected recipient address:  b@x.test",
         "RCPT TO:<b@x.test>: 550",
         ""},
        {"smtp-server wrong password",
         NodeServer({"--auth", "ops", "s3cret"}),
         false,
         "ops",
         "wrong",
         {},
         kAuth,
         "password: 535",
         "AUTH ops refused"},
        {"aiosmtpd wrong password",
         AioServer({"--auth", "ops", "s3cret"}),
         false,
         "ops",
         "wrong",
         {},
         kAuth,
         "password: 535",
         "AUTH ops refused"},
        {"smtp-server without AUTH",
         NodeServer({}),
         false,
         "ops",
         "s3cret",
         {},
         kAuth,
         "AUTH LOGIN: 5",
         ""},
        {"untrusted certificate",
         NodeServer(TlsOption("--starttls")),
         true,
         "",
         "",
         {},
         "",
         "",
         ""},
        // A line break in an address would add commands or headers: it never leaves.
        {"line break in a recipient",
         ScriptedServer("ok"),
         false,
         "",
         "",
         {"a@x.test\r\nRCPT TO:<evil@x.test>"},
         "SMTP Server rejected recipient address:",
         "it contains a line break",
         ""},
    };
    // Each case starts its own peer; Peer's destructor stops it at the end of the iteration.
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        std::vector<std::string> server = c.server;
        // This case's server is replaced by one using the self-signed key and certificate from the
        // data directory, which the trusted CA file does not cover.
        if (std::string(c.name) == "untrusted certificate")
            server = NodeServer({"--starttls", DataDir() + "/self.key", DataDir() + "/self.crt"});
        ASSERT_TRUE(peer.Start(server));
        SmtpJob job = TestJob(peer.p.port, c.ssl, c.user, c.pass);
        // An empty recipients list in the table keeps TestJob's two addresses.
        if (!c.recipients.empty()) job.recipients = c.recipients;
        Attempt r = Send(job);
        EXPECT_FALSE(r.out.ok);
        std::string message = c.message, detail = c.detail;
        // The expected prefix contains the peer's port, which is known only after peer.Start. That
        // is why these expectations are set here and not in the table.
        if (std::string(c.name) == "untrusted certificate") {
            message =
                "SSL Connection failed for SMTP server 127.0.0.1:" + std::to_string(peer.p.port) +
                " (";
            detail = "certificate verify failed";
        }
        // rfind(message, 0) == 0 holds only when the failure message starts with the expected
        // text.
        EXPECT_EQ(r.out.message.rfind(message, 0), 0u) << r.out.message;
        EXPECT_NE(r.out.message.find(detail), std::string::npos) << r.out.message;
        // Every wait is bounded: the probe, a command, and the session's handshake at most.
        EXPECT_LT(r.seconds, 10.0);
        if (!c.peerSaw.empty()) {
            // Gives the peer 300 ms to print its remaining lines. The client can finish before the
            // peer's output has been read, and Saw looks only at lines already collected.
            DrainLines(&peer.p, 300);
            EXPECT_TRUE(peer.Saw(c.peerSaw)) << Joined(peer.p.lines);
        }
        if (!c.recipients.empty()) {
            DrainLines(&peer.p, 300);
            // No "C: " line at all means not even HELO reached the server. The address with a line
            // break was refused before any command was sent.
            EXPECT_FALSE(peer.Saw("C: ")) << "nothing may reach the server";
        }
        if (std::string(c.name) == "no STARTTLS offered") {
            DrainLines(&peer.p, 300);
            // The scripted "ok" server does not offer STARTTLS. The client must fail without
            // trying the command.
            EXPECT_FALSE(peer.Saw("C: STARTTLS"));
        }
    }
    sslSetTimeout(nullptr, 20000);
}

// Each case must fail in the connect step, with the host and port as given in the message.
TEST(SmtpClientPeers, ConnectFailures) {
    DataDir();
    // Used as a loopback port that nothing listens on, hence the expected "Connection refused".
    int closed = FreePort();
    struct Case {
        std::string server;
        unsigned port;
        std::string reason;
    } cases[] = {
        {"127.0.0.1", static_cast<unsigned>(closed), "Connection refused"},
        {"no-such-host.invalid", 25, "Host name not found"},
        {"127.0.0.1", 0, ""},
        {"127.0.0.1", 70000, ""},
    };
    for (const Case& c : cases) {
        SmtpJob job = TestJob(1, false);
        job.server = c.server;
        job.port = c.port;
        Attempt r = Send(job);
        std::string want =
            "Unable to connect to SMTP server " + c.server + ":" + std::to_string(c.port);
        EXPECT_EQ(r.out.message.rfind(want, 0), 0u) << r.out.message;
        EXPECT_NE(r.out.message.find(c.reason), std::string::npos) << r.out.message;
        EXPECT_LT(r.seconds, 10.0);
    }
}

// The real waits: a silent server is given up after the 15 seconds of a command.
TEST(SmtpClientPeers, SilentServerWithTheRealWait) {
    Peer peer;
    ASSERT_TRUE(peer.Start(ScriptedServer("silent")));
    // SmtpTimeouts() gives the default waits; the expected message names 15 seconds for the
    // greeting.
    Attempt r = Send(TestJob(peer.p.port, false), SmtpTimeouts());
    EXPECT_NE(r.out.message.find("greeting: no reply within 15 seconds"), std::string::npos)
        << r.out.message;
    // The lower bound 14.5 allows for timer slack. The upper bound 20 shows the wait stopped soon
    // after the command timeout.
    EXPECT_GE(r.seconds, 14.5);
    EXPECT_LT(r.seconds, 20.0);
}

}  // namespace
