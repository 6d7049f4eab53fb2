// The SMPP connection dialog's test against real SMPP servers on loopback: the npm "smpp"
// package's server (plain, over TLS, and in its failing modes) and Perl's Net::SMPP. Each test
// drives the dialog through the test host and checks the message the administrator sees, the
// PDUs the server received, the progress under the wait overlay and SMSGW.INI afterwards.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "connections/routing_group.h"
#include "connections/smpp_dialog.h"
#include "connections/smppadv_dialog.h"
#include "tests/connections/fixture.h"
#include "tests/peers/peer_process.h"
#include "tests/smppdialog/env_fixture.h"
#include "ui/testhost.h"

namespace {

// Path of the directory that holds the test CA and the server keys and certificates.
// CertEnvironment fills it before any test runs and removes it after the last one, and StartNpm
// and the TLS test build file names from it.
std::string g_certs;  // test CA and server certificates, made once

// Runs once around the whole test program. SetUp makes the certificates and sets both the SMPP
// response wait and the SSL timeout to 3000 ms, which is why the silent-server case expects a
// message naming 3 seconds. TearDown deletes the directory.
class CertEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_certs = MakeTempDir("smppdlg-certs");
        // An empty path means no directory was made, and the certificate files need one, so the
        // setup stops here.
        ASSERT_FALSE(g_certs.empty());
        ASSERT_TRUE(MakeTestCertificates(g_certs));
        // The silent-server case of ServersThatFailGiveAClearMessage expects a text naming 3
        // seconds, so this value and that text must change together.
        SMPPSetResponseTimeout(3000);
        sslSetTimeout(nullptr, 3000);
    }
    // The path is wrapped in single quotes so the shell takes it as one argument.
    void TearDown() override { RunCommand("rm -rf '" + g_certs + "'"); }
};
// Initialising a namespace-scope variable registers the environment during static initialisation,
// before the tests start; Google Test owns the object from then on.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new CertEnvironment);

// Owns one server process. The destructor stops it, so the server ends when the Peer leaves scope,
// including when an ASSERT returns early or a loop iteration ends. Port gives the port as decimal
// text, for typing into the dialog and for building names.
struct Peer {
    PeerProcess p;
    ~Peer() { StopPeer(&p); }
    std::string Port() const { return std::to_string(p.port); }
};

// Starts the JavaScript SMPP server in the given mode. With cert set, it also passes the key and
// certificate of that name from g_certs; for example, cert "server" adds g_certs/server.key and
// g_certs/server.crt, which is what the TLS test relies on.
bool StartNpm(Peer* s, const std::string& mode = "normal", const char* cert = nullptr) {
    std::vector<std::string> argv = {"node", SourceDir() + "/tests/peers/smpp_server.js", "--mode",
                                     mode};
    if (cert)
        argv.insert(argv.end(), {"--key", g_certs + "/" + cert + ".key", "--cert",
                                 g_certs + "/" + cert + ".crt"});
    return StartPeer(&s->p, argv, true);
}

// The PDU names the server printed, in order, after the test has finished.
std::vector<std::string> Pdus(Peer* s) {
    // Reads the server's remaining output into p.lines first, so PDUs printed just before the
    // dialog closed are counted; LineWith only scans what this has collected.
    DrainLines(&s->p, 300);
    std::vector<std::string> out;
    for (const std::string& line : s->p.lines) {
        size_t at = line.find("{\"pdu\":\"");
        // Lines without the marker are other server output and are skipped.
        if (at == std::string::npos) continue;
        // The marker {"pdu":" is 8 characters long, so at now points at the first letter of the
        // name; for a line starting {"pdu":"unbind", the substring up to the next quote is unbind.
        at += 8;
        out.push_back(line.substr(at, line.find('"', at) - at));
    }
    return out;
}

// Returns the first collected line that contains text, or an empty string when none does. It reads
// no new output, so the tests call it after Pdus.
std::string LineWith(Peer* s, const std::string& text) {
    for (const std::string& line : s->p.lines)
        if (line.find(text) != std::string::npos) return line;
    return "";
}

// True when any line shown under the wait overlay contains text as a substring, so a test can
// match just the fixed part of a line, such as a status name.
bool HasProgress(const TestHost& host, const std::string& text) {
    for (const std::string& line : host.ProgressLines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

using SmppDialogPeer = SmppDialogFixture;

// Opens the advanced options from the SMPP dialog and runs edit on them before OK.
void Advanced(TestHost& host, Window* w, std::function<void(Window*)> edit) {
    // The handler is registered before the button is clicked, so it is in place when the advanced
    // dialog opens. It captures host by reference and edit by copy, and the click on OK after the
    // edit is what makes the dialog keep the changed values.
    host.OnOpen("DIALOG_SMPPADV", [&host, edit](Window* a) {
        edit(a);
        host.Click(a, IDOK);
    });
    host.Click(w, IDC_SMPP_ADVANCED);
}

}  // namespace

// The stored [SMPP] section with BindTON=7 shows that the values set for the login are temporary.
// The advanced dialog sets bind TON and NPI to 1, the server must receive them, and afterwards the
// file holds 7 again while UseTLV stays as it was.
TEST_F(SmppDialogPeer, GoodLoginHandsTheBindParametersOverAndCleansUp) {
    GatewayDir dir("[SMPP]\nUseTLV=Yes\nBindTON=7\n");
    Peer s;
    ASSERT_TRUE(StartNpm(&s));
    TestHost host;
    std::string d;
    intptr_t r = RunSmpp(host, &d, [&](Window* w) {
        FillNew(host, w, "127.0.0.1", s.Port());
        host.Type(w, IDC_SMPP_ADDRESS_RANGE, "^4930");
        host.Type(w, IDC_SMPP_SYSTEM_TYPE, "VMA");
        Advanced(host, w, [&](Window* a) {
            host.Type(a, IDC_ADV_BIND_TON, "1");
            host.Type(a, IDC_ADV_BIND_NPI, "1");
        });
        host.Click(w, IDOK);
    });
    // 1 is the dialog's OK result; the other tests expect 0 after Cancel and -1 for an absent
    // library.
    EXPECT_EQ(r, 1);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text, "SMPP Connection OK");
    EXPECT_EQ(host.LastMessage().flags, unsigned(MB_OK | MB_ICONINFORMATION));
    // The descriptor is the connection name followed by TAB-separated key=value pairs; the two
    // Bind keys are the ones typed in the advanced dialog.
    EXPECT_EQ(d, "SMPP - 127.0.0.1:" + s.Port() +
                     "\tSMPPVersion=v3.4\tUserName=smppclient\tPassword=secret\tAddressRange=^4930"
                     "\tSystemType=VMA\tSenderAddressOverride=Yes\tReceive=No\tReceiveMMS=No"
                     "\tUseSSL=No\tLongSMSAlt=Yes\tBindTON=1\tBindNPI=1");
    // Sending side only: one transmitter bind with every parameter, then unbind.
    EXPECT_EQ(Pdus(&s), (std::vector<std::string>{"bind_transmitter", "unbind"}));
    std::string bind = LineWith(&s, "bind_transmitter");
    EXPECT_NE(bind.find("\"system_id\":\"smppclient\""), std::string::npos) << bind;
    EXPECT_NE(bind.find("\"system_type\":\"VMA\""), std::string::npos) << bind;
    // 52 is the interface_version expected for v3.4; SessionsFollowTheAdvancedOptions expects 51
    // after v3.3 is chosen.
    EXPECT_NE(bind.find("\"interface_version\":52"), std::string::npos) << bind;
    // The three fields are matched as one string, so this also checks their order as well as the
    // values typed in both dialogs.
    EXPECT_NE(bind.find("\"addr_ton\":1,\"addr_npi\":1,\"address_range\":\"^4930\""),
              std::string::npos)
        << bind;
    // The temporary keys are gone, the value stored before is back, the rest untouched.
    ini::DropCache();
    // DropCache makes the reads come from the file on disk rather than from values held in memory.
    EXPECT_EQ(ReadSetting("SMPP", "BindTON"), "7");
    EXPECT_FALSE(ini::HasKey(SmsgwIniPath(), "SMPP", "BindNPI"));
    EXPECT_FALSE(ini::HasKey(SmsgwIniPath(), "SMPP", "AddressRange"));
    EXPECT_EQ(ReadSetting("SMPP", "UseTLV"), "Yes");
    // The overlay told each step and is gone.
    EXPECT_EQ(host.WaitDepth(), 0);
    EXPECT_TRUE(HasProgress(host, "Testing the sending side..."));
    EXPECT_TRUE(HasProgress(host, "Connecting to 127.0.0.1:" + s.Port()));
    EXPECT_TRUE(HasProgress(host, "bind_transmitter_resp: ESME_ROK"));
    EXPECT_TRUE(HasProgress(host, "unbind_resp: ESME_ROK"));
    EXPECT_TRUE(host.Failures().empty());
}

// The first try uses a wrong password and is answered No, which keeps the dialog open with the
// focus on the host. The second try uses an unknown system id and is answered Yes, which saves.
// Each refused bind gives one message naming the server's status.
TEST_F(SmppDialogPeer, WrongLoginNamesTheStatus) {
    GatewayDir dir;
    Peer s;
    ASSERT_TRUE(StartNpm(&s));
    TestHost host;
    std::string d;
    intptr_t r = RunSmpp(host, &d, [&](Window* w) {
        FillNew(host, w, "127.0.0.1", s.Port(), "wrong");
        host.AnswerNext(IDNO);
        host.Click(w, IDOK);
        EXPECT_FALSE(host.Ended(w));
        EXPECT_EQ(GetFocus(w), IDC_SMPP_HOST);
        // A wrong system id on the second try, then saved anyway.
        host.Type(w, IDC_SMPP_USER, "nobody");
        host.AnswerNext(IDYES);
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    ASSERT_EQ(host.Messages().size(), 2u);
    EXPECT_EQ(host.Messages()[0].text,
              "Unable to login to SMPP server with specified parameters.\r\n"
              "ESME_RINVPASWD: Invalid Password\r\n\r\nSave connection?");
    // MB_DEFBUTTON2 makes No the default button of the save question.
    EXPECT_EQ(host.Messages()[0].flags, unsigned(MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2));
    EXPECT_EQ(host.Messages()[1].text,
              "Unable to login to SMPP server with specified parameters.\r\n"
              "ESME_RINVSYSID: Invalid System ID\r\n\r\nSave connection?");
    // The saved values are the last ones typed, even though both logins failed.
    EXPECT_NE(d.find("\tUserName=nobody\tPassword=wrong"), std::string::npos) << d;
    // No unbind after a refused bind.
    EXPECT_EQ(Pdus(&s), (std::vector<std::string>{"bind_transmitter", "bind_transmitter"}));
}

// Each case gets its own data directory, server and host. Checking Receive SMS adds the receiving
// side, and the advanced options can remove the transmitter sessions or switch to a single
// transceiver session; the PDU list shows which binds were made.
TEST_F(SmppDialogPeer, SessionsFollowTheAdvancedOptions) {
    struct Case {
        const char* name;
        bool v33;
        std::function<void(TestHost&, Window*)> advanced;  // null: not opened
        std::vector<std::string> pdus;
    } cases[] = {
        {"transmitter plus receiver, v3.3",
         true,
         nullptr,
         {"bind_transmitter", "unbind", "bind_receiver", "unbind"}},
        {"receive only with no transmitter sessions",
         false,
         [](TestHost& h, Window* a) { h.Type(a, IDC_ADV_TX_COUNT, "0"); },
         {"bind_receiver", "unbind"}},
        {"transceiver makes one bind",
         false,
         [](TestHost& h, Window* a) { h.Click(a, IDC_ADV_TRANSCEIVER); },
         {"bind_transceiver", "unbind"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayDir dir;
        Peer s;
        ASSERT_TRUE(StartNpm(&s));
        TestHost host;
        std::string d;
        RunSmpp(host, &d, [&](Window* w) {
            FillNew(host, w, "127.0.0.1", s.Port());
            if (c.v33) host.Click(w, IDC_SMPP_V33);
            host.Click(w, IDC_RECEIVE_SMS);
            // Adapts the case's two-argument edit to Advanced's one-argument callback by passing
            // the host along.
            if (c.advanced) Advanced(host, w, [&](Window* a) { c.advanced(host, a); });
            host.Click(w, IDOK);
        });
        ASSERT_EQ(host.Messages().size(), 1u);
        EXPECT_EQ(host.LastMessage().text, "SMPP Connection OK");
        EXPECT_EQ(Pdus(&s), c.pdus);
        // Matches the first bind of any kind (transmitter, receiver or transceiver) so its
        // interface_version can be read.
        std::string bind = LineWith(&s, "\"pdu\":\"bind_");
        EXPECT_NE(bind.find(c.v33 ? "\"interface_version\":51" : "\"interface_version\":52"),
                  std::string::npos)
            << bind;
        // Only the four-PDU case tests both sides, so only it must show the receiving-side
        // heading; for the others any bind_ line is enough.
        EXPECT_TRUE(
            HasProgress(host, c.pdus.size() == 4 ? "Testing the receiving side..." : "bind_"));
    }
}

// Each mode makes the server fail in a different way: no answer, a closed connection, or a generic
// nack. The save question is answered No and the dialog is then cancelled, so the failure message
// is the only one counted.
TEST_F(SmppDialogPeer, ServersThatFailGiveAClearMessage) {
    struct Case {
        const char* mode;
        const char* reason;  // the status line of the message
    } cases[] = {
        {"silent", "SMPP_ERR_TIMEOUT: No response from the SMPP server within 3 seconds"},
        {"close", "Connection closed by the SMPP server"},
        {"nack", "ESME_RINVCMDID: Invalid Command ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        GatewayDir dir;
        Peer s;
        ASSERT_TRUE(StartNpm(&s, c.mode));
        TestHost host;
        std::string d;
        RunSmpp(host, &d, [&](Window* w) {
            FillNew(host, w, "127.0.0.1", s.Port());
            host.AnswerNext(IDNO);
            host.Click(w, IDOK);
            host.Click(w, IDCANCEL);
        });
        ASSERT_EQ(host.Messages().size(), 1u);
        const std::string& text = host.LastMessage().text;
        // rfind with a start of 0 looks only at position 0, so this is a starts-with test.
        EXPECT_EQ(text.rfind("Unable to login to SMPP server with specified parameters.\r\n", 0),
                  0u)
            << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        // The overlay must be closed on the failure paths too.
        EXPECT_EQ(host.WaitDepth(), 0);
    }
}

// Before each case the test CA is copied into the data directory as TRUSTED-CA.PEM. The "server"
// certificate verifies against it and the login succeeds; the self-signed one fails the handshake.
// Yes to the save question still saves, so both cases return 1 with UseSSL=Yes.
TEST_F(SmppDialogPeer, TlsVerifiesTheServerCertificate) {
    struct Case {
        const char* cert;
        const char* message;  // nullptr: login succeeds
    } cases[] = {
        {"server", nullptr},
        {"self", "certificate verify failed: self-signed certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cert);
        GatewayDir dir;
        // The administrator trusts the test CA.
        ASSERT_TRUE(RunCommand("cp '" + g_certs + "/ca.crt' '" + dir.path + "TRUSTED-CA.PEM'"));
        Peer s;
        ASSERT_TRUE(StartNpm(&s, "normal", c.cert));
        TestHost host;
        std::string d;
        intptr_t r = RunSmpp(host, &d, [&](Window* w) {
            FillNew(host, w, "127.0.0.1", s.Port());
            host.Click(w, IDC_SMPP_SSL);
            if (c.message) host.AnswerNext(IDYES);
            host.Click(w, IDOK);
        });
        EXPECT_EQ(r, 1);
        EXPECT_NE(d.find("\tUseSSL=Yes"), std::string::npos) << d;
        ASSERT_EQ(host.Messages().size(), 1u);
        EXPECT_TRUE(HasProgress(host, "Negotiating SSL/TLS..."));
        if (!c.message) {
            EXPECT_EQ(host.LastMessage().text, "SMPP Connection OK");
            // Matches any TLS 1.x version shown in the session information.
            EXPECT_TRUE(HasProgress(host, "TLSv1."));
            EXPECT_EQ(Pdus(&s), (std::vector<std::string>{"bind_transmitter", "unbind"}));
        } else {
            EXPECT_EQ(host.LastMessage().text,
                      "Unable to negotiate SSL/TLS connection with SMPP server at 127.0.0.1:" +
                          s.Port() + "\r\n\r\n" + c.message + "\r\n\r\nSave connection?");
            EXPECT_TRUE(Pdus(&s).empty()) << "nothing may travel over a bad session";
        }
    }
}

// Runs against the Perl server with a stored section and the "TEST:" prefix, so no script is
// needed. The stored user, password and version equal the loaded values and stay out of the
// descriptor; only keys absent from the section come back.
TEST_F(SmppDialogPeer, PerlServerThroughTheTestPrefix) {
    Peer s;
    ASSERT_TRUE(StartPeer(&s.p, {"perl", SourceDir() + "/tests/peers/smpp_server.pl", "0"}, true));
    std::string name = "SMPP - 127.0.0.1:" + s.Port();
    GatewayDir dir("[" + name + "]\nUserName=smppclient\nPassword=secret\nSMPPVersion=v3.3\n");
    TestHost host;
    std::string d = "TEST:" + name;
    EXPECT_EQ(SmppConnectionDialog(nullptr, &d), 1);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text, "SMPP Connection OK");
    EXPECT_EQ(d, name + "\tSenderAddressOverride=Yes\tReceive=No\tReceiveMMS=No\tUseSSL=No");
    EXPECT_EQ(Pdus(&s), (std::vector<std::string>{"bind_transmitter", "unbind"}));
}

// The connection's name points at a port with no server, so the login can only succeed if each
// session uses the remote part of its SenderPort or ReceiverPort value, here the real server's
// port. The server prints the client's port on each connection, which proves the local part was
// bound.
TEST_F(SmppDialogPeer, SessionPortsBindLocallyAndReachTheRemotePart) {
    Peer s;
    ASSERT_TRUE(StartNpm(&s));
    int refused = FreePort();
    int senderLocal = FreePort();
    int receiverLocal = FreePort();
    std::string name = "SMPP - 127.0.0.1:" + std::to_string(refused);
    GatewayDir dir("[" + name + "]\nUserName=smppclient\nPassword=secret\nReceive=Yes\n");
    TestHost host;
    // "Server Port:" has no server; each session's remote part points at the real one.
    std::string d = name + "\tSenderPort=" + std::to_string(senderLocal) + ":" + s.Port() +
                    "\tReceiverPort=" + std::to_string(receiverLocal) + ":" + s.Port();
    intptr_t r = RunSmpp(host, &d, [&](Window* w) { host.Click(w, IDOK); });
    EXPECT_EQ(r, 1);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text, "SMPP Connection OK");
    EXPECT_EQ(Pdus(&s),
              (std::vector<std::string>{"bind_transmitter", "unbind", "bind_receiver", "unbind"}));
    EXPECT_NE(LineWith(&s, "{\"connected\":" + std::to_string(senderLocal) + "}"), "");
    EXPECT_NE(LineWith(&s, "{\"connected\":" + std::to_string(receiverLocal) + "}"), "");

    // The receiving side refused while the sending side logs in: the receiver's message.
    Peer nack;
    ASSERT_TRUE(StartNpm(&nack, "nack"));
    host.ClearMessages();
    // The sending side goes to the working server and the receiving side to the nacking one. An
    // empty local part and 0 are both accepted here, since the sending side logs in and the
    // nacking server sees the receiver's bind.
    d = name + "\tSenderPort=:" + s.Port() + "\tReceiverPort=0:" + nack.Port();
    RunSmpp(host, &d, [&](Window* w) {
        host.AnswerNext(IDNO);
        host.Click(w, IDOK);
        host.Click(w, IDCANCEL);
    });
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text,
              "Unable to login to SMPP server with specified parameters to receive messages.\r\n"
              "ESME_RINVCMDID: Invalid Command ID\r\n\r\nSave connection?");
    // Only the receiver's bind reaches the nacking server, and no unbind follows it.
    EXPECT_EQ(Pdus(&nack), std::vector<std::string>{"bind_receiver"});

    // A local port that is taken: the socket cannot be opened.
    int busy = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(busy, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    socklen_t len = sizeof a;
    getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
    host.ClearMessages();
    d = name + "\tSenderPort=" + std::to_string(ntohs(a.sin_port)) + ":" + s.Port();
    RunSmpp(host, &d, [&](Window* w) {
        host.AnswerNext(IDNO);
        host.Click(w, IDOK);
        host.Click(w, IDCANCEL);
    });
    // The socket is closed only after the dialog, so the port stays taken for the whole login
    // attempt.
    close(busy);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text,
              "Unable to connect.  General socket error\r\n\r\nSave connection?");
    // The system's error text appears among the progress lines, while the message itself shows
    // only the general socket error.
    EXPECT_TRUE(HasProgress(host, "Address already in use"));
}

// An IPv6 address typed without brackets gets them in the name and still reaches the server.
TEST_F(SmppDialogPeer, ReachesAnIpv6ServerTypedWithoutBrackets) {
    GatewayDir dir;
    Peer s;
    // A failure to start a server on ::1 is taken to mean there is no IPv6 loopback, so the test
    // is skipped instead of failed.
    if (!StartPeer(&s.p, {"node", SourceDir() + "/tests/peers/smpp_server.js", "--host", "::1"},
                   true))
        GTEST_SKIP() << "no IPv6 loopback here";
    TestHost host;
    std::string d;
    intptr_t r = RunSmpp(host, &d, [&](Window* w) {
        FillNew(host, w, "::1", s.Port());
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text, "SMPP Connection OK");
    // The name part shows ::1 in brackets before the port, and the PDUs below show the login still
    // reached the server.
    EXPECT_EQ(std::string(DescriptorName(d)), "SMPP - [::1]:" + s.Port());
    EXPECT_EQ(Pdus(&s), (std::vector<std::string>{"bind_transmitter", "unbind"}));
}
