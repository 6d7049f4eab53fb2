// The HTTP connection check against real servers on loopback: the HTTP provider peer behind TLS
// with certificates made by openssl (good, self-signed, expired, for another host name, from
// an untrusted authority), a plain server on an https URL, servers that hang or hang up during
// the handshake, and tinyproxy between the console and the peer (plain, tunnel, refused
// tunnel, login). Each test drives the dialog through the test host and checks the message, the
// overlay's transcript and what the peer and the proxy saw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connections/descriptor.h"
#include "connections/http_dialog.h"
#include "libs/smsssl/smsssl.h"
#include "libs/smsuser/sockets.h"
#include "tests/connections/fixture.h"
#include "tests/http/http_fixture.h"
#include "tests/peers/http_peers.h"
#include "ui/testhost.h"

namespace {

std::string g_certs;  // the test CA, server, self-signed, other-name and expired certificates

class CertEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_certs = MakeTempDir("http-certs");
        ASSERT_FALSE(g_certs.empty());
        ASSERT_TRUE(MakeTestCertificates(g_certs));
        ASSERT_TRUE(MakeExpiredCertificate(g_certs));
        sslSetTimeout(nullptr, 2000);
    }
    void TearDown() override { RunCommand("rm -rf '" + g_certs + "'"); }
};
const auto* g_certEnv = ::testing::AddGlobalTestEnvironment(new CertEnvironment);

const char kOk[] = "HTTP Connection OK.\r\nSend a test message to verify proper configuration.";
const char kNoTls[] = "Unable to negotiate SSL/TLS connection with server\r\n\r\n";

struct Provider {
    PeerProcess p;
    ~Provider() { StopPeer(&p); }
    std::string Port() const { return std::to_string(p.port); }
};

bool StartTls(Provider* s, const char* cert, const char* mode = "normal") {
    return StartHttpProvider(&s->p, {"--cert", g_certs + "/" + cert + ".crt", "--key",
                                     g_certs + "/" + cert + ".key", "--mode", mode});
}

bool Saw(Provider* s, const std::string& text) {
    for (const std::string& line : ProviderLines(&s->p))
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The administrator trusts the test CA.
void TrustTestCa(const GatewayDir& dir) {
    ASSERT_TRUE(RunCommand("cp '" + g_certs + "/ca.crt' '" + dir.path + "TRUSTED-CA.PEM'"));
}

// A new Velm SMS connection to url, optionally through proxy; OK once. Returns the dialog's
// result; the descriptor goes to *d.
intptr_t AddVelmSms(TestHost& host, std::string* d, const std::string& url,
                    const std::string& proxy = "") {
    return RunHttp(host, d, [&](Window* w) {
        host.Pick(w, IDC_HTTP_SERVER_TYPE, "Velm SMS");
        host.Type(w, IDC_HTTP_URL, url);
        if (!proxy.empty()) {
            host.Click(w, IDC_HTTP_USE_PROXY);
            host.Type(w, IDC_HTTP_PROXY, proxy);
        }
        host.Click(w, IDOK);
        if (!host.Ended(w)) host.Click(w, IDCANCEL);
    });
}

// "2026-12-11 21:47 UTC": when a certificate of the test set stops being valid.
std::string NotAfter(const char* cert) {
    std::string line =
        CommandLine("openssl x509 -noout -enddate -in '" + g_certs + "/" + cert + ".crt'");
    return CommandLine("date -u -d '" + line.substr(line.find('=') + 1) +
                       "' '+%Y-%m-%d %H:%M UTC'");
}

using HttpPeerTest = HttpDialogFixture;

}  // namespace

TEST_F(HttpPeerTest, TlsHandshakeVerifiesTheServerAndSaysWhyInPlainWords) {
    struct Case {
        const char* what;
        const char* cert;  // null: the peer speaks plain HTTP
        const char* mode;
        bool trust;
        const char* host;
        std::string reason;  // empty: the check passes
    } cases[] = {
        {"good", "server", "normal", true, "localhost", ""},
        {"expired", "expired", "normal", true, "localhost",
         "The server's certificate has expired: it was valid until " + NotAfter("expired") + "."},
        {"self-signed", "self", "normal", true, "localhost",
         "The server's certificate is self-signed (CN=localhost), and this computer does not "
         "trust it. To trust it, add it to @DATA@TRUSTED-CA.PEM."},
        {"other host name", "other", "normal", true, "localhost",
         "The server's certificate was issued for another host name (other.example), not for "
         "localhost."},
        {"other address", "other", "normal", true, "127.0.0.1",
         "The server's certificate was issued for other names (other.example), not for the "
         "address 127.0.0.1."},
        {"untrusted authority", "server", "normal", false, "localhost",
         "The server's certificate was issued by CN=Velm Test CA, a certificate authority this "
         "computer does not trust. To trust it, add the authority's certificate to "
         "@DATA@TRUSTED-CA.PEM."},
        {"plain http on the port", nullptr, "normal", true, "localhost",
         "Protocol mismatch: the server did not answer in SSL/TLS. It may expect plain http:// "
         "(or another protocol) on this port."},
        {"silent", "server", "silent", true, "localhost",
         "The server accepted the connection but did not answer the SSL/TLS handshake within 2 "
         "seconds."},
        {"hangs up", "server", "close", true, "localhost",
         "The server closed the connection during the SSL/TLS handshake. It may not speak "
         "SSL/TLS on this port."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GatewayDir dir;
        if (c.trust) TrustTestCa(dir);
        Provider s;
        ASSERT_TRUE(c.cert ? StartTls(&s, c.cert, c.mode) : StartHttpProvider(&s.p));
        TestHost host;
        std::string d;
        std::string server = std::string(c.host) + ":" + s.Port();
        intptr_t r = AddVelmSms(host, &d, "https://" + server + "/sms");
        ASSERT_EQ(host.Messages().size(), 1u);
        EXPECT_TRUE(HasProgress(host, std::string("Negotiating SSL/TLS with ") + c.host + "..."));
        if (c.reason.empty()) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(host.LastMessage().text, kOk);
            EXPECT_NE(d.find("\tUseSSL=Yes"), std::string::npos) << d;
            EXPECT_TRUE(HasProgress(host, "certificate CN=localhost verified"));
            // Server name indication told the server which name was wanted.
            EXPECT_TRUE(Saw(&s, "\"tls\": \"ok\", \"sni\": \"localhost\""));
        } else {
            std::string reason = c.reason;
            size_t at = reason.find("@DATA@");
            if (at != std::string::npos) reason.replace(at, 6, dir.path);
            EXPECT_EQ(r, 0);
            EXPECT_EQ(host.LastMessage().text, kNoTls + reason);
            EXPECT_EQ(host.LastMessage().flags, unsigned(MB_OK | MB_ICONERROR));
            EXPECT_TRUE(HasProgress(host, "SSL/TLS failed: " + reason));
            EXPECT_FALSE(Saw(&s, "\"request\"")) << "nothing may travel over a failed session";
        }
        EXPECT_EQ(host.WaitDepth(), 0);
    }
}

// A login in an https URL reaches the login fields; the check passes and never shows it.
TEST_F(HttpPeerTest, LoginInAnHttpsUrlStaysOutOfTheTranscript) {
    GatewayDir dir;
    TrustTestCa(dir);
    Provider s;
    ASSERT_TRUE(StartTls(&s, "server"));
    TestHost host;
    std::string d;
    EXPECT_EQ(AddVelmSms(host, &d, "https://smsuser:Secr3t-pw@localhost:" + s.Port() + "/"), 1);
    EXPECT_EQ(host.LastMessage().text, kOk);
    EXPECT_NE(d.find("\tUserName=smsuser\tPassword=Secr3t-pw\t"), std::string::npos) << d;
    EXPECT_EQ(std::string(DescriptorName(d)), "HTTP - localhost:" + s.Port());
    ExpectNoProgressHolds(host, {"Secr3t", "smsuser"});
}

TEST_F(HttpPeerTest, ThroughTinyproxy) {
    GatewayDir dir;
    TrustTestCa(dir);
    Provider plain, tls, expired;
    ASSERT_TRUE(StartHttpProvider(&plain.p));
    ASSERT_TRUE(StartTls(&tls, "server"));
    ASSERT_TRUE(StartTls(&expired, "expired"));
    Tinyproxy open, onlyHttps, guarded;
    ASSERT_TRUE(StartTinyproxy(&open, dir.path));
    ASSERT_TRUE(StartTinyproxy(&onlyHttps, dir.path, {"ConnectPort 443"}));
    ASSERT_TRUE(StartTinyproxy(&guarded, dir.path, {"BasicAuth alice Pr0xy-Secret"}));
    Provider silentProxy;
    ASSERT_TRUE(StartHttpProvider(&silentProxy.p, {"--mode", "silent"}));
    auto at = [](int port) { return "127.0.0.1:" + std::to_string(port); };
    const std::string tunnelFailed =
        "Unable to connect to server localhost:" + tls.Port() + " through proxy server ";

    struct Case {
        const char* what;
        std::string url, proxy;
        std::string message;  // empty: the check passes
        Provider* server;     // the peer the URL names
        Tinyproxy* via;       // the proxy, when a tinyproxy
    } cases[] = {
        // http: the proxy is what the gateway connects to; the server is not contacted.
        {"plain", "http://127.0.0.1:" + plain.Port() + "/", at(open.port), "", &plain, &open},
        // https: a tunnel through the proxy, and TLS with the server inside it.
        {"tunnel", "https://localhost:" + tls.Port() + "/", at(open.port), "", &tls, &open},
        {"tunnel refused", "https://localhost:" + tls.Port() + "/", at(onlyHttps.port),
         tunnelFailed + at(onlyHttps.port) +
             "\r\n\r\nThe proxy server refused the tunnel: 403 Access violation.",
         &tls, &onlyHttps},
        {"login wanted", "https://localhost:" + tls.Port() + "/", at(guarded.port),
         tunnelFailed + at(guarded.port) +
             "\r\n\r\nThe proxy server asks for a login (407 Proxy Authentication Required). Give "
             "it in \"Proxy Server:\" as user:password@host:port.",
         &tls, &guarded},
        {"wrong login", "https://localhost:" + tls.Port() + "/", "alice:wrong@" + at(guarded.port),
         tunnelFailed + at(guarded.port) +
             // tinyproxy answers a wrong login with 401 where others say 407.
             "\r\n\r\nThe proxy server refused the login given in \"Proxy Server:\" (401 "
             "Unauthorized).",
         &tls, &guarded},
        {"login", "https://localhost:" + tls.Port() + "/", "alice:Pr0xy-Secret@" + at(guarded.port),
         "", &tls, &guarded},
        {"expired behind the proxy", "https://localhost:" + expired.Port() + "/", at(open.port),
         std::string(kNoTls) + "The server's certificate has expired: it was valid until " +
             NotAfter("expired") + ".",
         &expired, &open},
        {"proxy silent", "https://localhost:" + tls.Port() + "/", at(silentProxy.p.port),
         tunnelFailed + at(silentProxy.p.port) +
             "\r\n\r\nThe proxy server did not answer within 2 seconds.",
         &tls, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t logBefore = c.via ? ReadTextFile(c.via->log).size() : 0;
        TestHost host;
        std::string d;
        intptr_t r = AddVelmSms(host, &d, c.url, c.proxy);
        ASSERT_EQ(host.Messages().size(), 1u);
        EXPECT_TRUE(HasProgress(host, "Connected to proxy server 127.0.0.1:"));
        ExpectNoProgressHolds(host, {"Pr0xy-Secret", "alice"});
        std::string log = c.via ? ReadTextFile(c.via->log).substr(logBefore) : "";
        if (c.message.empty()) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(host.LastMessage().text, kOk);
            EXPECT_NE(d.find("\tHTTPProxy=" + c.proxy + "\t"), std::string::npos) << d;
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(host.LastMessage().text, c.message);
        }
        bool ssl = c.url.rfind("https", 0) == 0;
        if (!ssl) {
            // Only the proxy was contacted.
            EXPECT_FALSE(Saw(c.server, "accepted"));
            EXPECT_NE(log.find("Connect (file descriptor"), std::string::npos) << log;
        } else if (c.via) {
            EXPECT_NE(log.find("CONNECT localhost:" + c.server->Port()), std::string::npos) << log;
        }
        if (ssl && c.message.empty()) {
            EXPECT_TRUE(HasProgress(host, "Proxy server: 200 Connection established"));
            EXPECT_TRUE(Saw(c.server, "\"sni\": \"localhost\""));
        }
    }
}

// A refused proxy port and a refused server port through the real libraries, with the
// library's reason on the overlay.
TEST_F(HttpPeerTest, RefusedPortsNameTheirAddress) {
    GatewayDir dir;
    int refused = FreePort();
    TestHost host;
    std::string d;
    AddVelmSms(host, &d, "https://localhost:" + std::to_string(refused) + "/");
    EXPECT_EQ(host.LastMessage().text,
              "Unable to connect to server localhost:" + std::to_string(refused));
    host.ClearMessages();
    AddVelmSms(host, &d, "https://localhost:443/", "localhost:" + std::to_string(refused));
    EXPECT_EQ(host.LastMessage().text,
              "Unable to connect to proxy server localhost:" + std::to_string(refused));
    EXPECT_TRUE(HasProgress(host, "Connection refused"));
}
