// The SMPP client library against real SMPP servers on loopback: the npm "smpp" package's server
// and Perl's Net::SMPP, each plain and over TLS, plus servers that fail the ways real ones do.
// Each test runs the steps of a connection test (socket, connect, TLS, bind, unbind) through
// the libraries' C calls and checks both the result and what the server received.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "libs/smssmpp/smssmpp.h"
#include "libs/smsssl/smsssl.h"
#include "libs/smsuser/smsuser.h"
#include "libs/smsuser/sockets.h"
#include "platform/ini.h"
#include "tests/peers/peer_process.h"

namespace {

std::string g_dir;  // data directory of the test run (certificates, SMSGW.INI)
// Path of SMSGW.INI inside g_dir; tests edit it with ini::WriteString, and the library reads it
// through the name given to SMSIniSetFilename.
std::string g_ini;
// Lines reported through the library's progress callback; tests clear it before a run and search
// it with ProgressHas.
std::vector<std::string> g_progress;

void CollectProgress(void*, const char* line) {
    g_progress.push_back(line);
}

// Runs once before the first test and once after the last, so every test shares one data
// directory, one INI file, one initialised TLS library and the default timeouts.
class SmppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_dir = MakeTempDir("smpp-peer");
        ASSERT_FALSE(g_dir.empty());
        // The library is pointed at the temporary directory before the certificates and
        // TRUSTED-CA.PEM are written there and before the TLS library is initialised.
        setenv("VELMSMS_DATA_DIR", g_dir.c_str(), 1);
        ASSERT_TRUE(MakeTestCertificates(g_dir));
        // The test CA is what an administrator would put into TRUSTED-CA.PEM.
        ASSERT_TRUE(RunCommand("cp '" + g_dir + "/ca.crt' '" + g_dir + "/TRUSTED-CA.PEM'"));
        g_ini = g_dir + "/SMSGW.INI";
        SMSIniSetFilename(g_ini.c_str());
        // A zero result means the TLS library did not initialise, and the fatal assertion stops
        // the set-up there.
        ASSERT_NE(sslInitLib(), 0);
        // Both 5000 ms values are the defaults that the tests which lower them (ServersThatFail,
        // PlainClientAtTlsPort) set back at their end.
        sslSetTimeout(nullptr, 5000);
        SMPPSetProgressCallback(CollectProgress, nullptr);
        SMPPSetResponseTimeout(5000);
    }
    void TearDown() override { RunCommand("rm -rf '" + g_dir + "'"); }
};
// gtest takes ownership of the environment object; registering it at static initialisation puts it
// in place before RUN_ALL_TESTS starts.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new SmppEnvironment);

// ---- peers ----

struct Server {
    PeerProcess smsc;   // the process that prints the PDUs it receives
    PeerProcess front;  // socat TLS front of the Perl server, when used
    // The port the client connects to: the server's own, or the socat front's when TLS is put in
    // front of the Perl server.
    int port = 0;
    bool tls = false;
    // The front is stopped before the server it forwards to; because Server is a local in each
    // test, its processes also end when a fatal assertion leaves the test early.
    ~Server() {
        StopPeer(&front);
        StopPeer(&smsc);
    }
};

// A certificate base name turns on TLS with <name>.key and <name>.crt from g_dir, e.g. "server"
// passes server.key and server.crt; without one the server speaks plain SMPP.
bool StartNpm(Server* s, const std::string& mode = "normal", const char* cert = nullptr) {
    std::vector<std::string> argv = {"node", SourceDir() + "/tests/peers/smpp_server.js", "--mode",
                                     mode};
    if (cert != nullptr) {
        argv.insert(argv.end(),
                    {"--key", g_dir + "/" + cert + ".key", "--cert", g_dir + "/" + cert + ".crt"});
        s->tls = true;
    }
    if (!StartPeer(&s->smsc, argv, true)) return false;
    s->port = s->smsc.port;
    return true;
}

// For TLS the Perl server stays plain, and socat is started in front of it on a free port to end
// TLS with server.crt and forward each connection to the Perl server's port.
bool StartPerl(Server* s, bool tls) {
    if (!StartPeer(&s->smsc, {"perl", SourceDir() + "/tests/peers/smpp_server.pl", "0"}, true))
        return false;
    s->port = s->smsc.port;
    if (!tls) return true;
    int port = FreePort();
    // fork lets socat serve each accepted connection in its own process, so several connects in
    // one test all reach the server; verify=0 asks the client for no certificate.
    std::string listen = "OPENSSL-LISTEN:" + std::to_string(port) +
                         ",bind=127.0.0.1,reuseaddr,fork,cert=" + g_dir +
                         "/server.crt,key=" + g_dir + "/server.key,verify=0";
    // timeout 120 caps the front's life at 120 seconds in any case.
    if (!StartPeer(
            &s->front,
            {"timeout", "120", "socat", listen, "TCP:127.0.0.1:" + std::to_string(s->smsc.port)},
            false))
        return false;
    // The test is given socat's port only after it accepts connections within 10000 ms; otherwise
    // the start fails.
    if (!WaitForPort(port, 10000)) return false;
    s->port = port;
    s->tls = true;
    return true;
}

// ---- one side of a connection test, as the SMPP dialog runs it ----

enum Stage { kDone, kSocketFailed, kConnectFailed, kTlsFailed, kBindFailed };

// Outcome of one connection attempt: the stage it stopped at, the library code from the failing
// step (left 0 for a TLS failure and for kDone), and a readable reason.
struct Side {
    Stage stage = kDone;
    int code = 0;
    std::string reason;  // TLS reason or SMPPErrorText
};

// Runs the steps of one side in the dialog's order: socket (bound to localPort when nonzero),
// connect, optional TLS, bind, then unbind on success. Each failure records its stage and returns;
// e.g. a refused port gives kConnectFailed with SMPP_ERR_CONNECT_BASE + ECONNREFUSED.
Side RunSide(const std::string& host, int port, bool tls, int version, int bindType,
             const char* user = "smppclient", const char* password = "secret",
             const char* systemType = "", unsigned short localPort = 0) {
    Side r;
    int sock = IPV6OpenSocket(0, localPort);
    if (sock < 0) {
        r.stage = kSocketFailed;
        return r;
    }
    r.code = SMPPConnect(sock, 0, host.c_str(), static_cast<unsigned short>(port));
    if (r.code != 0) {
        r.stage = kConnectFailed;
        r.reason = SMPPErrorText(r.code);
        close(sock);
        return r;
    }
    void* ssl = nullptr;
    if (tls) {
        // sslInitSession writes its failure text into this buffer; it starts empty, so a failure
        // that writes nothing leaves the reason "".
        char reason[SSL_REASON_SIZE] = "";
        ssl = sslInitSession(sock, reason);
        if (ssl == nullptr) {
            r.stage = kTlsFailed;
            r.reason = reason;
            close(sock);
            return r;
        }
    }
    // The all-null call comes just before each bind, so the bind reads [SMPP] as SMSGW.INI stands
    // now; TakesBindParametersFromTheSmppSection relies on this.
    SMSIniGetProfileString(nullptr, nullptr, nullptr, nullptr, 0);
    r.code = SMPPBind(sock, ssl, 0, version, bindType, user, password, systemType);
    if (r.code != 0) {
        r.stage = kBindFailed;
        r.reason = SMPPErrorText(r.code);
    } else {
        // On success the session is unbound over the same socket and TLS session, so the server
        // logs an unbind after the bind.
        EXPECT_EQ(SMPPUnbind(sock, ssl, 0, version), 0)
            << SMPPErrorText(SMPPUnbind(sock, ssl, 0, version));
    }
    sslFreeSession(ssl);
    close(sock);
    return r;
}

// True when any collected progress line contains text as a substring.
bool ProgressHas(const std::string& text) {
    for (const auto& l : g_progress)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

struct PeerKind {
    const char* name;
    bool perl;
    bool tls;
};
// The four servers the parameterised tests run against; SubmitsOnABoundSession takes kPeers[0] and
// kPeers[3], plain npm and Perl over TLS.
const PeerKind kPeers[] = {
    {"npm", false, false},
    {"npm-tls", false, true},
    {"perl", true, false},
    {"perl-tls", true, true},
};

// npm over TLS serves the "server" certificate itself, while Perl over TLS goes through the socat
// front.
bool StartKind(Server* s, const PeerKind& k) {
    return k.perl ? StartPerl(s, k.tls) : StartNpm(s, "normal", k.tls ? "server" : nullptr);
}

class EveryServer : public ::testing::TestWithParam<PeerKind> {};

// Every bind type and both versions log in, and the server sees exactly what was asked for.
TEST_P(EveryServer, BindsEveryWayAndUnbinds) {
    // "52" and "51" are 0x34 and 0x33 in decimal as the server prints them; the Perl server prints
    // interface_version as a quoted string, so a quote is added before the number for it.
    const PeerKind& k = GetParam();
    Server s;
    ASSERT_TRUE(StartKind(&s, k));
    struct Case {
        int version, bindType;
        const char* pdu;
        const char* versionSeen;
    } cases[] = {
        {0x34, SMPP_BIND_TRANSMITTER, "bind_transmitter", "52"},
        {0x34, SMPP_BIND_RECEIVER, "bind_receiver", "52"},
        {0x34, SMPP_BIND_TRANSCEIVER, "bind_transceiver", "52"},
        {0x33, SMPP_BIND_TRANSMITTER, "bind_transmitter", "51"},
        {0x33, SMPP_BIND_RECEIVER, "bind_receiver", "51"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pdu + std::string(c.version == 0x33 ? " v3.3" : " v3.4"));
        g_progress.clear();
        Side r = RunSide("127.0.0.1", s.port, k.tls, c.version, c.bindType, "smppclient", "secret",
                         "VMA");
        EXPECT_EQ(r.stage, kDone) << r.reason;
        std::string line;
        // Waits up to 5 s for the line naming this case's bind PDU and keeps it to check
        // system_id, system_type and interface_version.
        ASSERT_TRUE(WaitForLine(&s.smsc, "\"pdu\":\"" + std::string(c.pdu) + "\"", 5000, &line));
        EXPECT_NE(line.find("\"system_id\":\"smppclient\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"system_type\":\"VMA\""), std::string::npos) << line;
        EXPECT_NE(
            line.find(std::string("\"interface_version\":") + (k.perl ? "\"" : "") + c.versionSeen),
            std::string::npos)
            << line;
        EXPECT_TRUE(WaitForLine(&s.smsc, "\"pdu\":\"unbind\"", 5000));
        // Clearing the server's lines after each case keeps the next case's WaitForLine from
        // matching an earlier bind or unbind.
        s.smsc.lines.clear();
        // The progress line names the response PDU with its status, e.g. "bind_transmitter_resp:
        // ESME_ROK".
        EXPECT_TRUE(ProgressHas(std::string(c.pdu) + "_resp: ESME_ROK"));
    }
}

// A refused login names the status the server sent.
TEST_P(EveryServer, WrongLoginNamesTheStatus) {
    const PeerKind& k = GetParam();
    Server s;
    ASSERT_TRUE(StartKind(&s, k));
    Side r =
        RunSide("127.0.0.1", s.port, k.tls, 0x34, SMPP_BIND_TRANSMITTER, "smppclient", "wrong");
    EXPECT_EQ(r.stage, kBindFailed);
    // The servers answer a wrong password with status 0x0E and an unknown system ID with 0x0F, and
    // SMPPErrorText pairs each status name with its meaning.
    EXPECT_EQ(r.code, 0x0E);
    EXPECT_EQ(r.reason, "ESME_RINVPASWD: Invalid Password");
    r = RunSide("127.0.0.1", s.port, k.tls, 0x34, SMPP_BIND_RECEIVER, "nobody", "secret");
    EXPECT_EQ(r.code, 0x0F);
    EXPECT_EQ(r.reason, "ESME_RINVSYSID: Invalid System ID");
}

// Test names cannot hold '-', so the generator turns "npm-tls" into "npm_tls".
INSTANTIATE_TEST_SUITE_P(Peers, EveryServer, ::testing::ValuesIn(kPeers),
                         [](const ::testing::TestParamInfo<PeerKind>& i) {
                             std::string n = i.param.name;
                             for (auto& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// Address range and bind TON/NPI come from [SMPP] as it stands after the cache reset.
TEST(SmppBind, TakesBindParametersFromTheSmppSection) {
    Server s;
    ASSERT_TRUE(StartNpm(&s));
    ASSERT_TRUE(ini::WriteString(g_ini, "SMPP", "AddressRange", "^4930"));
    ASSERT_TRUE(ini::WriteString(g_ini, "SMPP", "BindTON", "1"));
    // The spaces around " 1 " are written on purpose: the expected addr_npi of 1 shows the value
    // still reads as a number.
    ASSERT_TRUE(ini::WriteString(g_ini, "SMPP", "BindNPI", " 1 "));
    Side r = RunSide("127.0.0.1", s.port, false, 0x34, SMPP_BIND_TRANSMITTER);
    EXPECT_EQ(r.stage, kDone) << r.reason;
    std::string line;
    ASSERT_TRUE(WaitForLine(&s.smsc, "bind_transmitter", 5000, &line));
    EXPECT_NE(line.find("\"addr_ton\":1,\"addr_npi\":1,\"address_range\":\"^4930\""),
              std::string::npos)
        << line;

    // Removed again, the next bind sends the defaults.
    ASSERT_TRUE(ini::DeleteSection(g_ini, "SMPP"));
    // Cleared so the wait below cannot match the previous bind_transmitter line.
    s.smsc.lines.clear();
    r = RunSide("127.0.0.1", s.port, false, 0x34, SMPP_BIND_TRANSMITTER);
    EXPECT_EQ(r.stage, kDone) << r.reason;
    ASSERT_TRUE(WaitForLine(&s.smsc, "bind_transmitter", 5000, &line));
    EXPECT_NE(line.find("\"addr_ton\":0,\"addr_npi\":0,\"address_range\":\"\""), std::string::npos)
        << line;

    // A TON that is not a number is refused before anything is sent.
    ASSERT_TRUE(ini::WriteString(g_ini, "SMPP", "BindTON", "international"));
    s.smsc.lines.clear();
    r = RunSide("127.0.0.1", s.port, false, 0x34, SMPP_BIND_TRANSMITTER);
    // A non-numeric TON ends the bind with SMPP_ERR_SETTING, and 500 ms without a bind_transmitter
    // line shows nothing reached the server.
    EXPECT_EQ(r.code, SMPP_ERR_SETTING);
    EXPECT_FALSE(WaitForLine(&s.smsc, "bind_transmitter", 500));
    // 256 is one past the largest one-octet value and is refused the same way.
    ASSERT_TRUE(ini::WriteString(g_ini, "SMPP", "BindTON", "256"));
    EXPECT_EQ(RunSide("127.0.0.1", s.port, false, 0x34, SMPP_BIND_TRANSMITTER).code,
              SMPP_ERR_SETTING);
    // Removing the section again lets later tests bind with the defaults.
    ASSERT_TRUE(ini::DeleteSection(g_ini, "SMPP"));
}

// Servers that fail: each gives its own clear result, and every wait ends.
TEST(SmppBind, ServersThatFail) {
    // Lowered to 1.5 s so each silent case ends quickly; the expected timeout text names this
    // value.
    SMPPSetResponseTimeout(1500);
    sslSetTimeout(nullptr, 1500);
    struct Case {
        const char* mode;
        bool tls;
        Stage stage;
        int code;          // expected code for a bind failure
        const char* text;  // part of the reason
    } cases[] = {
        {"silent", false, kBindFailed, SMPP_ERR_TIMEOUT,
         "SMPP_ERR_TIMEOUT: No response from the SMPP server within 1.5 seconds"},
        {"close", false, kBindFailed, SMPP_ERR_CLOSED, "Connection closed by the SMPP server"},
        {"garbage", false, kBindFailed, SMPP_ERR_MALFORMED, "SMPP_ERR_MALFORMED"},
        {"nack", false, kBindFailed, 0x03, "ESME_RINVCMDID: Invalid Command ID"},
        {"mismatch", false, kBindFailed, SMPP_ERR_MALFORMED, "SMPP_ERR_MALFORMED"},
        {"silent", true, kTlsFailed, 0, "timed out"},
        {"garbage", true, kTlsFailed, 0, "wrong version number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.tls ? " over TLS" : ""));
        Server s;
        ASSERT_TRUE(StartNpm(&s, c.mode));
        Side r = RunSide("127.0.0.1", s.port, c.tls, 0x34, SMPP_BIND_TRANSMITTER);
        EXPECT_EQ(r.stage, c.stage);
        // Only bind failures carry a library code; over TLS the silent and garbage servers fail in
        // the handshake, where only the stage and the reason text are compared.
        if (c.stage == kBindFailed) {
            EXPECT_EQ(r.code, c.code);
        }
        EXPECT_NE(r.reason.find(c.text), std::string::npos) << r.reason;
    }
    // A server that closes at once during the TLS handshake.
    Server s;
    ASSERT_TRUE(StartNpm(&s, "close"));
    // How the handshake fails against a closing server is left to the TLS library, so only a
    // non-empty reason is required.
    Side r = RunSide("127.0.0.1", s.port, true, 0x34, SMPP_BIND_TRANSMITTER);
    EXPECT_EQ(r.stage, kTlsFailed);
    EXPECT_FALSE(r.reason.empty());
    SMPPSetResponseTimeout(5000);
    sslSetTimeout(nullptr, 5000);
}

TEST(SmppConnect, RefusedPortIsReportedAsSuch) {
    int port = FreePort();  // nothing listens there
    Side r = RunSide("127.0.0.1", port, false, 0x34, SMPP_BIND_TRANSMITTER);
    EXPECT_EQ(r.stage, kConnectFailed);
    // A failed connect carries its errno added to SMPP_ERR_CONNECT_BASE, and the text adds the
    // socket error's wording in parentheses.
    EXPECT_EQ(r.code, SMPP_ERR_CONNECT_BASE + ECONNREFUSED);
    EXPECT_EQ(r.reason, "SMPP_ERR_CONNECT: Unable to connect (Connection refused)");
}

// A plain client at a TLS port sees the TLS server's alert, not a hang.
TEST(SmppBind, PlainClientAtTlsPort) {
    SMPPSetResponseTimeout(3000);
    Server s;
    ASSERT_TRUE(StartNpm(&s, "normal", "server"));
    Side r = RunSide("127.0.0.1", s.port, false, 0x34, SMPP_BIND_TRANSMITTER);
    EXPECT_EQ(r.stage, kBindFailed);
    // Either code is accepted: the server's TLS bytes may be read as a malformed PDU, or the
    // server may close first.
    EXPECT_TRUE(r.code == SMPP_ERR_MALFORMED || r.code == SMPP_ERR_CLOSED) << r.reason;
    SMPPSetResponseTimeout(5000);
}

// Certificates the client must refuse, with the reason an administrator can act on.
TEST(SmppTls, BadCertificatesAreRefusedWithTheReason) {
    struct Case {
        const char* cert;
        const char* host;
        const char* reason;
    } cases[] = {
        {"self", "127.0.0.1", "certificate verify failed: self-signed certificate"},
        {"other", "127.0.0.1", "certificate verify failed: IP address mismatch"},
        {"other", "localhost", "certificate verify failed: hostname mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " at " + c.host);
        Server s;
        ASSERT_TRUE(StartNpm(&s, "normal", c.cert));
        Side r = RunSide(c.host, s.port, true, 0x34, SMPP_BIND_TRANSMITTER);
        EXPECT_EQ(r.stage, kTlsFailed);
        EXPECT_EQ(r.reason, c.reason);
        // 300 ms without any "pdu" line shows the bind never went out over the refused session.
        EXPECT_FALSE(WaitForLine(&s.smsc, "\"pdu\"", 300))
            << "nothing may be sent over a bad session";
    }
}

// The host name goes out as SNI (a "#n" suffix does not) and is what the certificate is
// checked against.
TEST(SmppTls, SendsTheHostNameAsSni) {
    Server s;
    ASSERT_TRUE(StartNpm(&s, "normal", "server"));
    // "#2" is dropped from the name, so SNI carries "localhost", which the "server" certificate
    // must match for the bind to finish.
    Side r = RunSide("localhost#2", s.port, true, 0x34, SMPP_BIND_TRANSCEIVER);
    EXPECT_EQ(r.stage, kDone) << r.reason;
    EXPECT_TRUE(WaitForLine(&s.smsc, "{\"servername\":\"localhost\"}", 3000));
    EXPECT_TRUE(WaitForLine(&s.smsc, "bind_transceiver", 3000));
}

// An SMSC on the IPv6 loopback, named the ways a connection name can carry it.
TEST(SmppConnect, ReachesAnIpv6Server) {
    Server s;
    // If the node server cannot listen on ::1 the test is skipped rather than failed.
    if (!StartPeer(&s.smsc, {"node", SourceDir() + "/tests/peers/smpp_server.js", "--host", "::1"},
                   true))
        GTEST_SKIP() << "no IPv6 loopback here";
    s.port = s.smsc.port;
    // Bare, bracketed, and bracketed with a "#n" suffix; each must connect and report "Connected
    // to [::1".
    for (const char* host : {"::1", "[::1]", "[::1]#2"}) {
        SCOPED_TRACE(host);
        g_progress.clear();
        Side r = RunSide(host, s.port, false, 0x34, SMPP_BIND_TRANSCEIVER);
        EXPECT_EQ(r.stage, kDone) << r.reason;
        EXPECT_TRUE(ProgressHas("Connected to [::1"));
    }
}

// While the bind is pending the server sends enquire_link and a message: the client answers
// the first and declines the second with a temporary error, so the SMSC keeps the message.
TEST(SmppBind, AnswersTheServerWhileWaiting) {
    Server s;
    // In "chatty" mode the server sends an enquire_link and a deliver_sm while the bind is still
    // pending.
    ASSERT_TRUE(StartNpm(&s, "chatty"));
    g_progress.clear();
    Side r = RunSide("127.0.0.1", s.port, false, 0x34, SMPP_BIND_RECEIVER);
    EXPECT_EQ(r.stage, kDone) << r.reason;
    std::string line;
    ASSERT_TRUE(WaitForLine(&s.smsc, "\"pdu\":\"enquire_link_resp\"", 3000, &line));
    EXPECT_NE(line.find("\"status\":0"), std::string::npos) << line;
    ASSERT_TRUE(WaitForLine(&s.smsc, "\"pdu\":\"deliver_sm_resp\"", 3000, &line));
    EXPECT_NE(line.find("\"status\":100"), std::string::npos) << line;  // ESME_RX_T_APPN
    EXPECT_TRUE(ProgressHas("Answered enquire_link"));
}

// The sending and receiving sides of a test, each from its own local port.
TEST(SmppBind, TransmitterAndReceiverFromLocalPorts) {
    Server s;
    ASSERT_TRUE(StartNpm(&s));
    // Two FreePort calls can return the same number, which would make both sides ask for one local
    // port; the assertion rules that out.
    int txPort = FreePort(), rxPort = FreePort();
    ASSERT_NE(txPort, rxPort);
    Side tx = RunSide("127.0.0.1", s.port, false, 0x34, SMPP_BIND_TRANSMITTER, "smppclient",
                      "secret", "", static_cast<unsigned short>(txPort));
    Side rx = RunSide("127.0.0.1", s.port, false, 0x34, SMPP_BIND_RECEIVER, "smppclient", "secret",
                      "", static_cast<unsigned short>(rxPort));
    EXPECT_EQ(tx.stage, kDone) << tx.reason;
    EXPECT_EQ(rx.stage, kDone) << rx.reason;
    // The server logs each connection's peer port as {"connected":port}, which shows each side
    // used its own local port.
    EXPECT_TRUE(WaitForLine(&s.smsc, "{\"connected\":" + std::to_string(txPort) + "}", 3000));
    EXPECT_TRUE(WaitForLine(&s.smsc, "{\"connected\":" + std::to_string(rxPort) + "}", 3000));
}

// submit_sm on a bound session: short text, a long text in message_payload (3.4), refused on 3.3.
TEST(SmppSubmit, SubmitsOnABoundSession) {
    for (const PeerKind& k : {kPeers[0], kPeers[3]}) {
        SCOPED_TRACE(k.name);
        Server s;
        ASSERT_TRUE(StartKind(&s, k));
        int sock = IPV6OpenSocket(0, 0);
        ASSERT_GE(sock, 0);
        ASSERT_EQ(SMPPConnect(sock, 0, "127.0.0.1", static_cast<unsigned short>(s.port)), 0);
        char reason[SSL_REASON_SIZE] = "";
        // The assertion checks that a session exists exactly when TLS is asked for, and shows the
        // TLS reason otherwise.
        void* ssl = k.tls ? sslInitSession(sock, reason) : nullptr;
        ASSERT_EQ(k.tls, ssl != nullptr) << reason;
        ASSERT_EQ(SMPPBind(sock, ssl, 0, 0x34, SMPP_BIND_TRANSMITTER, "smppclient", "secret", ""),
                  0);
        const char text[] = "Test message";
        // The id buffer starts as "x", so a submit that wrote no id fails the comparison below.
        char id[65] = "x";
        EXPECT_EQ(SMPPSubmitMessage(sock, ssl, 0, 0x34, "+4915112345678", "+4917099999999",
                                    reinterpret_cast<const unsigned char*>(text), sizeof text - 1,
                                    0, id, sizeof id),
                  0);
        EXPECT_EQ(std::string(id), std::string(k.perl ? "perl-2" : "npm-2"));
        std::string line;
        ASSERT_TRUE(WaitForLine(&s.smsc, "\"pdu\":\"submit_sm\"", 3000, &line));
        // The '+' is stripped from both numbers.
        EXPECT_NE(line.find("\"source_addr\":\"4915112345678\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"destination_addr\":\"4917099999999\""), std::string::npos) << line;
        EXPECT_NE(line.find("Test message"), std::string::npos) << line;
        // Only the npm server logs TON/NPI and message_payload; a '+' number went out as TON 1/NPI
        // 1, and the alphanumeric "Velm" goes out as TON 5/NPI 0.
        if (!k.perl) {
            EXPECT_NE(line.find("\"source_addr_ton\":1,\"source_addr_npi\":1"), std::string::npos)
                << line;
            // 300 octets go out in message_payload on 3.4; the same text on 3.3 must give
            // SMPP_ERR_TOOLONG.
            std::vector<unsigned char> longText(300, 'a');
            EXPECT_EQ(
                SMPPSubmitMessage(sock, ssl, 0, 0x34, "Velm", "4917099999999", longText.data(),
                                  static_cast<int>(longText.size()), 0, nullptr, 0),
                0);
            ASSERT_TRUE(WaitForLine(&s.smsc, "\"message_payload_length\":300", 3000, &line));
            EXPECT_NE(line.find("\"source_addr_ton\":5,\"source_addr_npi\":0"), std::string::npos)
                << line;
            EXPECT_EQ(
                SMPPSubmitMessage(sock, ssl, 0, 0x33, "Velm", "4917099999999", longText.data(),
                                  static_cast<int>(longText.size()), 0, nullptr, 0),
                SMPP_ERR_TOOLONG);
        }
        EXPECT_EQ(SMPPUnbind(sock, ssl, 0, 0x34), 0);
        sslFreeSession(ssl);
        close(sock);
    }
}

TEST(SmppErrorText, NamesAndMeanings) {
    // Known statuses read "NAME: meaning"; other codes show as eight hex digits with a class, e.g.
    // 0x09 "Unknown error", 0x200 "Reserved", 0x401 "vendor-specific"; a connect errno uses the
    // socket error's wording.
    const std::map<int, std::string> expected = {
        {0x00, "ESME_ROK: No Error"},
        {0x0E, "ESME_RINVPASWD: Invalid Password"},
        {0x0D, "ESME_RBINDFAIL: Bind Failed"},
        {0x58, "ESME_RTHROTTLED: Throttling error (ESME has exceeded allowed message limits)"},
        {0xFF, "ESME_RUNKNOWNERR: Unknown Error"},
        {0x09, "0x00000009: Unknown error"},
        {0x200, "0x00000200: Reserved SMPP error status"},
        {0x401, "0x00000401: SMSC vendor-specific error"},
        {SMPP_ERR_CONNECT_BASE + ETIMEDOUT,
         "SMPP_ERR_CONNECT: Unable to connect (Connection timed out (no answer from the server))"},
    };
    for (const auto& [code, text] : expected) EXPECT_EQ(SMPPErrorText(code), text) << code;
    // Every library failure has a name and a meaning.
    for (int code = SMPP_ERR_TIMEOUT; code <= SMPP_ERR_TOOLONG; ++code)
        EXPECT_EQ(std::string(SMPPErrorText(code)).rfind("SMPP_ERR_", 0), 0u) << code;
}

}  // namespace
