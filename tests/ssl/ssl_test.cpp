// The TLS library against the openssl command as the real peer: client sessions on TLS 1.2 and
// 1.3 (older versions refused), certificate checks, bounded receives, a vanished peer; the
// server certificate, its sign request and the CA-signed certificate; server sessions.
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "libs/smsssl/smsssl.h"
#include "libs/smsuser/sockets.h"
#include "tests/peers/peer_process.h"

namespace {

// Data directory holding the test certificates, and the private directory for the generated key.
// Both reach the library only through environment variables.
std::string g_dir, g_private;

class SslEnvironment : public ::testing::Environment {
public:
    // The order matters: directories and variables first, then the certificates and the trust
    // file, then library initialisation. The timeout is set last with no session given.
    void SetUp() override {
        g_dir = MakeTempDir("ssl-test");
        g_private = g_dir + "/private";
        ASSERT_FALSE(g_dir.empty());
        setenv("VELMSMS_DATA_DIR", g_dir.c_str(), 1);
        setenv("VELMSMS_PRIVATE_DIR", g_private.c_str(), 1);
        ASSERT_TRUE(MakeTestCertificates(g_dir));
        // TRUSTED-CA.PEM is the file clients verify servers against; without it the test CA is
        // unknown.
        ASSERT_TRUE(RunCommand("cp '" + g_dir + "/ca.crt' '" + g_dir + "/TRUSTED-CA.PEM'"));
        ASSERT_NE(sslInitLib(), 0);
        sslSetTimeout(nullptr, 5000);
    }
    // The library is ended before its directory is deleted.
    void TearDown() override {
        sslTermLib();
        RunCommand("rm -rf '" + g_dir + "'");
    }
};
// Registering at static initialisation makes gtest run SetUp once before any test.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new SslEnvironment);

// Whole file as bytes, empty when it cannot be opened.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Output of a shell command (stdout and stderr).
std::string Capture(const std::string& command) {
    std::string out;
    // stderr is merged in so that openssl diagnostics land in the captured text.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// openssl s_server on 127.0.0.1 with a certificate of the test set; -rev answers each line
// reversed.
bool StartTlsServer(PeerProcess* p, int* port, const std::string& cert,
                    const std::vector<std::string>& extra) {
    *port = FreePort();
    // "timeout 120" bounds the server's life if StopPeer is never reached; -rev makes the reply
    // checkable without a script.
    std::vector<std::string> argv = {"timeout", "120",
                                     "openssl", "s_server",
                                     "-accept", "127.0.0.1:" + std::to_string(*port),
                                     "-cert",   g_dir + "/" + cert + ".crt",
                                     "-key",    g_dir + "/" + cert + ".key",
                                     "-rev",    "-quiet"};
    // Extra options such as the allowed protocol version go after the fixed ones.
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Succeeds only once the port accepts connections, waiting at most 10000.
    return StartPeer(p, argv, false) && WaitForPort(*port, 10000);
}

// Owns one connection. The destructor frees the session before closing the socket and also calls
// sslFreeSession when the handshake gave none.
struct Client {
    int sock = -1;
    void* ssl = nullptr;
    std::string reason;
    ~Client() {
        sslFreeSession(ssl);
        if (sock >= 0) close(sock);
    }
};

bool Connect(Client* c, const char* host, int port) {
    c->sock = IPV6OpenSocket(0, 0);
    if (c->sock < 0 ||
        IPV6ConnectToINetServer(c->sock, host, static_cast<unsigned short>(port)) != 0)
        return false;
    // Filled by the library when the handshake fails and copied into the Client, so failed
    // assertions can print it.
    char reason[SSL_REASON_SIZE] = "";
    c->ssl = sslInitSession(c->sock, reason);
    c->reason = reason;
    return c->ssl != nullptr;
}

// Appends receives until the text holds a newline or a receive returns 0 or less. The result may
// be partial after an error, or hold more than one line.
std::string RecvLine(void* ssl) {
    std::string line;
    char buf[256];
    while (line.find('\n') == std::string::npos) {
        int n = sslRecv(ssl, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    return line;
}

TEST(SslClient, SpeaksTls12And13AndRefusesOlder) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        const char* version;
    } cases[] = {
        {{"-tls1_2"}, true, "TLSv1.2, "},
        {{"-tls1_3"}, true, "TLSv1.3, "},
        {{"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        PeerProcess server;
        int port;
        ASSERT_TRUE(StartTlsServer(&server, &port, "server", c.args));
        Client cl;
        bool ok = Connect(&cl, "localhost", port);
        EXPECT_EQ(ok, c.ok) << cl.reason;
        if (ok) {
            char info[256];
            sslSessionInfo(cl.ssl, info, sizeof info);
            // rfind at position 0 equal to 0 is a prefix test, e.g. the info must start with
            // "TLSv1.2, ".
            EXPECT_EQ(std::string(info).rfind(c.version, 0), 0u) << info;
            EXPECT_NE(std::string(info).find("certificate CN=localhost verified"),
                      std::string::npos)
                << info;
            ASSERT_EQ(sslSend(cl.ssl, "hello\n", 6), 6);
            EXPECT_EQ(RecvLine(cl.ssl), "olleh\n");
            // After the whole reversed line is read, nothing should be left buffered in the
            // session.
            EXPECT_EQ(sslDataPending(cl.ssl), 0);
        } else {
            EXPECT_NE(cl.reason.find("protocol"), std::string::npos) << cl.reason;
        }
        StopPeer(&server);
    }
}

// The "self" certificate is not signed by the test CA, so the chain cannot reach the trust file.
TEST(SslClient, UntrustedCertificateIsNamed) {
    PeerProcess server;
    int port;
    ASSERT_TRUE(StartTlsServer(&server, &port, "self", {}));
    Client cl;
    EXPECT_FALSE(Connect(&cl, "localhost", port));
    EXPECT_EQ(cl.reason, "certificate verify failed: self-signed certificate");
    StopPeer(&server);
}

// The administrator's trust file is read again when it changes: without it the test CA is
// unknown, with it back the same server verifies.
TEST(SslClient, TrustFileChangesTakeEffect) {
    PeerProcess server;
    int port;
    ASSERT_TRUE(StartTlsServer(&server, &port, "server", {}));
    const std::string trust = g_dir + "/TRUSTED-CA.PEM";
    // Moving the trust file away makes the same server unverifiable until it is moved back.
    ASSERT_TRUE(RunCommand("mv '" + trust + "' '" + trust + ".off'"));
    {
        Client cl;
        EXPECT_FALSE(Connect(&cl, "localhost", port));
        EXPECT_EQ(cl.reason, "certificate verify failed: unable to get local issuer certificate");
    }
    ASSERT_TRUE(RunCommand("mv '" + trust + ".off' '" + trust + "'"));
    {
        Client cl;
        EXPECT_TRUE(Connect(&cl, "localhost", port)) << cl.reason;
    }
    StopPeer(&server);
}

// A receive waits no longer than the session timeout; a peer that vanishes gives errors, not
// SIGPIPE (which would end the test program).
TEST(SslClient, BoundedReceiveAndVanishedPeer) {
    PeerProcess server;
    int port;
    ASSERT_TRUE(StartTlsServer(&server, &port, "server", {}));
    Client cl;
    ASSERT_TRUE(Connect(&cl, "127.0.0.1", port)) << cl.reason;
    // 300 applies to this session only, below the 5000 set at start-up, so the idle receive times
    // out quickly.
    sslSetTimeout(cl.ssl, 300);
    char buf[64];
    EXPECT_EQ(sslRecv(cl.ssl, buf, sizeof buf), SSL_RECV_TIMEOUT);
    StopPeer(&server);
    // The server is gone, so repeated 64 KiB sends fill the socket buffers until one fails. The
    // loop stops at the first negative result, after at most 20 tries.
    std::string block(65536, 'x');
    int result = 0;
    for (int i = 0; i < 20 && result >= 0; ++i)
        result = sslSend(cl.ssl, block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(std::string(sslSessionError(cl.ssl)).empty());
    int r = sslRecv(cl.ssl, buf, sizeof buf);
    EXPECT_TRUE(r == SSL_RECV_CLOSED || r == SSL_RECV_ERROR) << r;
}

// A server session on an accepted socket, answered "pong" to one line.
struct TlsEchoServer {
    int listener = -1;
    int port = 0;
    std::thread thread;
    std::string reason, received;
    // Binding port 0 on loopback gets a free port, which getsockname reads back. Accept and the
    // handshake run on a thread so that the test can start s_client meanwhile.
    void Start() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 4);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            int c = accept(listener, nullptr, nullptr);
            char why[SSL_REASON_SIZE] = "";
            // The reason stays empty on success, which the test checks.
            void* ssl = sslAcceptSession(c, why);
            reason = why;
            if (ssl != nullptr) {
                received = RecvLine(ssl);
                sslSend(ssl, "pong\n", 5);
                char buf[16];
                // Blocks until the client closes, so that the session is not torn down before
                // s_client has read "pong".
                sslRecv(ssl, buf, sizeof buf);  // until the client goes
                sslFreeSession(ssl);
            }
            close(c);
        });
    }
    // The join comes first; it returns only after the thread has accepted a client and finished,
    // so Start must be followed by a client connection.
    void Stop() {
        if (thread.joinable()) thread.join();
        close(listener);
    }
};

// stdin stays open for one second so that the reply arrives before s_client sees end of input.
// -verify_return_error aborts on a failed check, and -brief prints the "Verification" line the
// test looks for.
std::string SClient(int port, const std::string& caFile) {
    return Capture("(printf 'ping\\n'; sleep 1) | timeout 20 openssl s_client -connect 127.0.0.1:" +
                   std::to_string(port) + " -servername localhost -verify_return_error -CAfile '" +
                   caFile + "' -brief");
}

TEST(SslCertificate, GenerateSignAndServe) {
    const std::string crt = g_dir + "/SSL.CRT", csr = g_dir + "/SSL.CSR",
                      key = g_private + "/SSL.KEY";
    // Before generation neither certificate exists, and a server session fails naming the missing
    // certificate without using the socket -1.
    EXPECT_EQ(sslServerCertExists(), 0);
    EXPECT_EQ(sslSignedCertExists(), 0);
    char why[SSL_REASON_SIZE];
    EXPECT_EQ(sslAcceptSession(-1, why), nullptr);
    EXPECT_NE(std::string(why).find("no usable server certificate"), std::string::npos) << why;

    // Generation returns 1. The empty third argument adds nothing to the subject checked below.
    ASSERT_EQ(sslGenerateCertificate("DE", "Berlin", "", "Velm Test", "IT", "localhost",
                                     "admin@example.com", "chall3nge"),
              1);
    EXPECT_EQ(sslServerCertExists(), 1);
    EXPECT_EQ(sslSignedCertExists(), 0);
    struct stat st;
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    // The private key must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string request = Capture("openssl req -in '" + csr + "' -noout -verify -subject -text");
    EXPECT_NE(request.find("verify OK"), std::string::npos) << request;
    EXPECT_NE(request.find("C = DE, ST = Berlin, O = Velm Test, OU = IT, CN = localhost, "
                           "emailAddress = admin@example.com"),
              std::string::npos)
        << request;
    EXPECT_NE(request.find("challengePassword"), std::string::npos) << request;
    EXPECT_NE(request.find("chall3nge"), std::string::npos) << request;

    // The self-signed certificate serves; a client that trusts it verifies it.
    {
        TlsEchoServer server;
        server.Start();
        std::string out = SClient(server.port, crt);
        server.Stop();
        EXPECT_EQ(server.reason, "");
        EXPECT_EQ(server.received, "ping\n");
        EXPECT_NE(out.find("Verification: OK"), std::string::npos) << out;
        EXPECT_NE(out.find("pong"), std::string::npos) << out;
    }

    // A country that is not a two-letter code makes nothing and keeps the files.
    std::string before = ReadFile(crt);
    // "Germany" is not a two-letter country code, so generation returns 0 and SSL.CRT stays byte
    // for byte the same.
    EXPECT_EQ(sslGenerateCertificate("Germany", "", "", "Velm Test", "", "localhost", "a@b.c", "x"),
              0);
    EXPECT_EQ(ReadFile(crt), before);
    EXPECT_EQ(sslServerCertExists(), 1);

    // The CA's answer to the request, saved as SSL.CA, is what the server then presents.
    ASSERT_TRUE(RunCommand(
        "openssl x509 -req -in '" + csr + "' -CA '" + g_dir + "/ca.crt' -CAkey '" + g_dir +
        "/ca.key' -CAcreateserial -days 30 -out '" + g_dir + "/SSL.CA' >/dev/null 2>&1"));
    // The presence of SSL.CA alone is enough for the signed certificate to count.
    EXPECT_EQ(sslSignedCertExists(), 1);
    {
        TlsEchoServer server;
        server.Start();
        std::string out = SClient(server.port, g_dir + "/ca.crt");
        server.Stop();
        EXPECT_NE(out.find("Verification: OK"), std::string::npos) << out;
    }

    // A new request invalidates the signed certificate of the old key.
    ASSERT_EQ(sslGenerateCertificate("DE", "", "", "Velm Test", "", "gw.example", "a@b.c", "x"), 1);
    EXPECT_EQ(sslSignedCertExists(), 0);
    EXPECT_EQ(sslServerCertExists(), 1);
    EXPECT_NE(ReadFile(crt), before);
}

}  // namespace
