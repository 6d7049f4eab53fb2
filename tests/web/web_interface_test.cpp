// The stand-in gateway's web interface and SMPP server as clients see them: a real
// velmsms-gatewayd on a scratch data directory, asked by curl, openssl s_client and the SMPP
// library. The login against the account store, the message queued as a request file, the
// allow and block lists, the SSL web port with the certificate the SSL/TLS page made, the
// redirect to it, and the SMPP server's SSL port; and the routes other handlers add.
#include "services/web_interface.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "libs/smssmpp/smssmpp.h"
#include "libs/smsssl/smsssl.h"
#include "libs/smsuser/eventlog.h"
#include "libs/smsuser/sockets.h"
#include "platform/ini.h"
#include "tests/peers/peer_process.h"
#include "tests/users/users_fixture.h"
#include "tests/web/capture.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 8000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

struct Gateway {
    pid_t pid = -1;
    explicit Gateway(int waitPort) {
        std::string exe = std::string(VELM_BIN_DIR) + "/velmsms-gatewayd";
        pid = fork();
        if (pid == 0) {
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        EXPECT_TRUE(WaitForPort(waitPort, 8000));
    }
    ~Gateway() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

std::string Curl(const std::string& args) {
    return Capture("curl -s -m 10 -i " + args);
}

bool PutLogin(const char* name, const char* password, bool webDisabled = false, bool smpp = false) {
    UserAccountRecord r = MakeRecord(name);
    std::strncpy(r.password, password, sizeof r.password - 1);
    r.webLoginDisabled = webDisabled ? 1 : 0;
    r.smppLogin = smpp ? 1 : 0;
    return PutAccount(r);
}

struct WebInterfaceTest : ::testing::Test {
    GatewayDir dir{""};
    int port = FreePort();
    std::string url = "http://127.0.0.1:" + std::to_string(port);
    std::string jar = dir.path + "cookies";
    void Config(const std::string& more) {
        dir.Write("SMSGW.INI",
                  "[SMSGW]\nIPAddress=127.0.0.1\nWebPort=" + std::to_string(port) + "\n" + more);
        ini::DropCache();
    }
};

TEST_F(WebInterfaceTest, LoginAndQueueOneMessage) {
    Config("");
    ASSERT_TRUE(PutLogin("alice", "pa ss&1"));
    ASSERT_TRUE(PutLogin("mallory", "pw", /*webDisabled=*/true));
    Gateway gw(port);
    // Every page asks for the login first; nothing is queued without it.
    std::string page = Curl(url + "/");
    EXPECT_NE(page.find("HTTP/1.1 200"), std::string::npos) << page;
    EXPECT_NE(page.find("<title>Velm SMS/MMS Gateway - Login</title>"), std::string::npos);
    page = Curl("--data 'to=123&text=hi' " + url + "/send");
    EXPECT_NE(page.find("Login"), std::string::npos) << page;
    // Wrong password, an account that may not use the web, an unknown one: refused alike.
    for (const char* form : {"user=alice&password=wrong", "user=mallory&password=pw",
                             "user=nobody&password=pw", "user=alice&password="}) {
        page = Curl("--data '" + std::string(form) + "' " + url + "/login");
        EXPECT_NE(page.find("HTTP/1.1 403"), std::string::npos) << form << page;
        EXPECT_NE(page.find("Wrong account name or password"), std::string::npos) << page;
        EXPECT_EQ(page.find("Set-Cookie"), std::string::npos) << page;
    }
    page = Curl("-c '" + jar + "' --data 'user=ALICE&password=pa+ss%261' " + url + "/login");
    EXPECT_NE(page.find("HTTP/1.1 303"), std::string::npos) << page;
    EXPECT_NE(page.find("HttpOnly; SameSite=Strict"), std::string::npos) << page;
    page = Curl("-b '" + jar + "' " + url + "/");
    EXPECT_NE(page.find("Send Message"), std::string::npos) << page;
    // A bad number or a sender that would add a line to the request file: refused, not queued.
    page = Curl("-b '" + jar + "' --data 'to=12ab&text=x' " + url + "/send");
    EXPECT_NE(page.find("HTTP/1.1 400"), std::string::npos) << page;
    page = Curl("-b '" + jar + "' --data 'to=123&text=x&from=a%0ASMSCRoute=evil' " + url + "/send");
    EXPECT_NE(page.find("HTTP/1.1 400"), std::string::npos) << page;
    EXPECT_EQ(Capture("(ls '" + dir.path + "Q' 2>/dev/null)"), "");

    page = Curl("-b '" + jar + "' --data 'to=%2B4477009&text=Hello%0Aworld&from=Velm' " + url +
                "/send");
    EXPECT_NE(page.find("Message queued as WEB"), std::string::npos) << page;
    std::string files = Capture("ls '" + dir.path + "Q'");
    ASSERT_EQ(files.size(), 16u) << files;  // WEBxxxxxxxx.REQ and a line break
    EXPECT_EQ(dir.Read("Q/" + files.substr(0, 15)),
              "[SMS]\r\nPhoneNumber=+4477009\r\nData=Hello\\nworld\r\nSender=Velm\r\n"
              "SubmittedBy=127.0.0.1\r\nSubmitUser=alice\r\n");
    // Logged out, the cookie no longer opens the form.
    Curl("-b '" + jar + "' --data '' " + url + "/logout");
    page = Curl("-b '" + jar + "' " + url + "/");
    EXPECT_NE(page.find("Login"), std::string::npos) << page;
}

TEST_F(WebInterfaceTest, AllowAndBlockLists) {
    struct Case {
        const char* lists;
        bool served;
    };
    const Case cases[] = {
        {"", true},
        {"Blocked1=127.0.0.1\n", false},
        {"Blocked4=127.*.*.*\n", false},  // gaps are read over
        {"Allowed1=10.*.*.*\n", false},
        {"Allowed1=10.*.*.*\nAllowed2=127.0.0.*\n", true},
        {"Allowed1=127.0.0.1\nBlocked1=127.0.0.1\n", false},
        {"Blocked1=127.0.*\n", true},  // "127.0.*.0" blocks 127.0.x.0 only
    };
    Config("WebAuth=No\n");
    Gateway gw(port);
    for (const Case& c : cases) {
        Config(std::string("WebAuth=No\n[IPRestrictions]\n") + c.lists);
        std::string page = Curl(url + "/");
        EXPECT_EQ(page.find("HTTP/1.1 200") != std::string::npos, c.served) << c.lists << page;
        if (!c.served)
            EXPECT_NE(page.find("Access from 127.0.0.1 is not allowed"), std::string::npos);
    }
}

TEST_F(WebInterfaceTest, SslPortRedirectAndSmppOverTls) {
    ASSERT_EQ(sslInitLib(), 1);
    ASSERT_EQ(
        sslGenerateCertificate("DE", "", "", "Velm Test", "", "localhost", "a@b.example", "pw"), 1);
    ASSERT_TRUE(PutLogin("smppuser", "secret", false, /*smpp=*/true));
    int ssl = FreePort(), smppSsl = FreePort();
    Config("WebPortSSL=" + std::to_string(ssl) +
           "\nSSLRedirect=Yes\nSMPPPortSSL=" + std::to_string(smppSsl) + "\n");
    Gateway gw(ssl);
    ASSERT_TRUE(WaitForPort(smppSsl, 8000));
    std::string fingerprint =
        Capture("openssl x509 -noout -fingerprint -sha256 -in '" + dir.path + "SSL.CRT'");
    ASSERT_NE(fingerprint.find("Fingerprint="), std::string::npos) << fingerprint;
    for (int p : {ssl, smppSsl}) {
        std::string seen = Capture("openssl s_client -connect 127.0.0.1:" + std::to_string(p) +
                                   " </dev/null 2>/dev/null | openssl x509 -noout -fingerprint "
                                   "-sha256");
        EXPECT_EQ(seen, fingerprint) << p;
    }
    std::string page = Curl("-k https://127.0.0.1:" + std::to_string(ssl) + "/");
    EXPECT_NE(page.find("Velm SMS/MMS Gateway - Login"), std::string::npos) << page;
    page = Curl(url + "/send?x=1");
    EXPECT_NE(page.find("HTTP/1.1 301"), std::string::npos) << page;
    EXPECT_NE(page.find("Location: https://127.0.0.1:" + std::to_string(ssl) + "/send?x=1"),
              std::string::npos)
        << page;

    // An SMPP client that trusts the certificate binds over TLS.
    RunCommand("cp '" + dir.path + "SSL.CRT' '" + dir.path + "TRUSTED-CA.PEM'");
    int s = IPV6OpenSocket(0, 0);
    ASSERT_GE(s, 0);
    ASSERT_EQ(SMPPConnect(s, 0, "localhost", static_cast<unsigned short>(smppSsl)), 0);
    char reason[SSL_REASON_SIZE] = "";
    void* session = sslInitSession(s, reason);
    ASSERT_NE(session, nullptr) << reason;
    EXPECT_EQ(SMPPBind(s, session, 0, 0x34, 9, "smppuser", "secret", ""), 0);
    EXPECT_EQ(SMPPUnbind(s, session, 0, 0x34), 0);
    sslFreeSession(session);
    IPV6CloseSocket(s, 0);
    // The lists hold for the SMPP server too: a blocked client is hung up on.
    Config("WebPortSSL=" + std::to_string(ssl) + "\nSMPPPortSSL=" + std::to_string(smppSsl) +
           "\n[IPRestrictions]\nBlocked1=127.0.0.1\n");
    s = IPV6OpenSocket(0, 0);
    ASSERT_EQ(SMPPConnect(s, 0, "localhost", static_cast<unsigned short>(smppSsl)), 0);
    EXPECT_EQ(sslInitSession(s, reason), nullptr);
    IPV6CloseSocket(s, 0);
}

TEST_F(WebInterfaceTest, SslPortWithoutCertificateIsReported) {
    int ssl = FreePort();
    Config("WebPortSSL=" + std::to_string(ssl) + "\n");
    Gateway gw(port);
    auto said = [] {
        std::vector<VelmEventRecord> recs(64);
        int n = EventLogRead(0, recs.data(), static_cast<int>(recs.size()));
        for (int i = 0; i < n; ++i)
            if (std::string(recs[i].message).find("no usable server certificate") !=
                std::string::npos)
                return std::string(recs[i].message);
        return std::string();
    };
    EXPECT_TRUE(WaitFor([&] { return !said().empty(); }));
    EXPECT_EQ(said().rfind("Web SSL Port " + std::to_string(ssl) + ":", 0), 0u) << said();
    // Nothing answers there; the plain port still serves.
    EXPECT_EQ(Curl("-k https://127.0.0.1:" + std::to_string(ssl) + "/").find("HTTP/1.1"),
              std::string::npos);
    EXPECT_NE(Curl(url + "/").find("HTTP/1.1 200"), std::string::npos);
}

// The SMPP server options are honoured: sessions per account, and the time a bound client may
// stay silent.
TEST_F(WebInterfaceTest, SmppServerOptions) {
    ASSERT_TRUE(PutLogin("smppuser", "secret", false, /*smpp=*/true));
    int smpp = FreePort();
    Config("SMPPPort=" + std::to_string(smpp) +
           "\nSMPPServerMaxConnectionsPerUser=1\nSMPPServerEnquireLink=2\n");
    Gateway gw(smpp);
    auto bind = [&](int* sock) {
        *sock = IPV6OpenSocket(0, 0);
        EXPECT_EQ(SMPPConnect(*sock, 0, "127.0.0.1", static_cast<unsigned short>(smpp)), 0);
        return SMPPBind(*sock, nullptr, 0, 0x34, 9, "smppuser", "secret", "");
    };
    int first = -1, second = -1, third = -1;
    EXPECT_EQ(bind(&first), 0);
    EXPECT_NE(bind(&second), 0);  // one session per account
    IPV6CloseSocket(second, 0);
    EXPECT_EQ(SMPPUnbind(first, nullptr, 0, 0x34), 0);
    IPV6CloseSocket(first, 0);
    // The slot is free again once the first session has ended.
    ASSERT_TRUE(WaitFor([&] {
        int s = -1;
        bool ok = bind(&s) == 0;
        if (ok)
            third = s;
        else
            IPV6CloseSocket(s, 0);
        return ok;
    }));
    // Silent for longer than the enquire link timeout: the server unbinds (command 6).
    unsigned char head[16] = {};
    struct timeval tv {
        5, 0
    };
    setsockopt(third, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(recv(third, head, sizeof head, MSG_WAITALL), 16);
    EXPECT_EQ(head[7], 6);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    IPV6CloseSocket(third, 0);
}

// The page's fields follow WebMenu, WebDisplaySender and WebDisplayRoute, and what the page
// does not show is not taken from a form either. Asked in the test's own process.
TEST_F(WebInterfaceTest, FormFieldsFollowTheSettings) {
    struct Case {
        const char* settings;
        const char* form;
        int status;
        const char* fileHas;    // a line the request file must hold ("" when none is written)
        const char* fileLacks;  // one it must not
        bool menu, sender, route;
    };
    const Case cases[] = {
        {"", "to=1&text=x&from=me&route=SMPP+-+smsc%3A2775", 200, "SMSCRoute=SMPP - smsc:2775", "",
         true, true, true},
        {"", "to=1&text=x&route=smpp+-+SMSC%3A2775", 200, "SMSCRoute=SMPP - smsc:2775", "", true,
         true, true},
        {"", "to=1&text=x&route=Nowhere", 400, "", "", true, true, true},
        {"WebDisplayRoute=No\nWebDisplaySender=No\nWebMenu=No\n",
         "to=1&text=x&from=me&route=Nowhere", 200, "PhoneNumber=1", "Sender=", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + c.form);
        Config(std::string("WebAuth=No\nModem1=SMPP - smsc:2775\n") + c.settings);
        RunCommand("rm -rf '" + dir.path + "Q'");
        httpd::Request req;
        req.method = "GET";
        req.path = req.target = "/";
        req.peer = "127.0.0.1";
        httpd::Response page;
        HandleWebRequest(req, false, &page);
        EXPECT_EQ(page.body.find("<nav>") != std::string::npos, c.menu);
        EXPECT_EQ(page.body.find("name=\"from\"") != std::string::npos, c.sender);
        EXPECT_EQ(page.body.find("<option>SMPP - smsc:2775</option>") != std::string::npos,
                  c.route);
        req.method = "POST";
        req.path = req.target = "/send";
        req.body = c.form;
        httpd::Response sent;
        HandleWebRequest(req, false, &sent);
        EXPECT_EQ(sent.status, c.status) << sent.body;
        std::string file = Capture("(cat '" + dir.path + "Q/'*.REQ 2>/dev/null)");
        if (*c.fileHas == '\0')
            EXPECT_EQ(file, "");
        else
            EXPECT_NE(file.find(std::string(c.fileHas) + "\r\n"), std::string::npos) << file;
        if (*c.fileLacks) EXPECT_EQ(file.find(c.fileLacks), std::string::npos) << file;
    }
}

// Other handlers' routes: tried in order after the lists and before the login.
bool gRouteCalled = false;
bool PhpRoute(const httpd::Request& req, httpd::Response* resp) {
    gRouteCalled = true;
    if (req.path == "/php/pass.php") return false;  // passes the request on
    resp->status = 200;
    resp->body = "php page";
    return true;
}

TEST_F(WebInterfaceTest, RoutesComeBeforeTheLogin) {
    Config("[IPRestrictions]\nBlocked1=10.0.0.1\n");
    AddWebInterfaceRoute("/php/", PhpRoute);
    httpd::Request req;
    req.method = "GET";
    req.path = req.target = "/php/index.php";
    req.peer = "127.0.0.1";
    httpd::Response resp;
    ASSERT_TRUE(WebClientAllowed(req, &resp));
    HandleWebRequest(req, false, &resp);
    EXPECT_TRUE(gRouteCalled);
    EXPECT_EQ(resp.body, "php page");
    httpd::Response passed;
    req.path = "/php/pass.php";
    HandleWebRequest(req, false, &passed);
    EXPECT_NE(passed.body.find("Login"), std::string::npos);
    req.peer = "10.0.0.1";
    httpd::Response refused;
    EXPECT_FALSE(WebClientAllowed(req, &refused));
    EXPECT_EQ(refused.status, 403);
}

}  // namespace
