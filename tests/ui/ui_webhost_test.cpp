// The web host over real HTTP on loopback: sign-in with a one-time token for a session cookie
// named after the port, the Host and Origin rules, the request header on POST, files only from
// the allowed folders and only plain files (streamed), address and TLS rules, one listener per
// port, the loopback rule on the address bound, large posts, clients that send slowly or hold
// streams, the browser's start page, and a dialog driven end to end through the event stream
// and the POST endpoint (only the visible rows of a 100000-row virtual list travel).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/ui/http_client.h"
#include "ui/dialog.h"
#include "ui/wait.h"
#include "ui/webhost.h"

namespace fs = std::filesystem;

namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

using testhttp::Connect;
using testhttp::ReadUntil;
using testhttp::SendAll;

// Reads for ms (or until the server closes the connection: *closed).
std::string ReadFor(int fd, int ms, bool* closed) {
    return ReadUntil(fd, "", ms, closed);
}

// Runs a program with extra environment until it ends or prints `until` (then it is killed),
// at most ms. Answers its exit code, or -1 when it was killed; its output in *out.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& until, int ms, std::string* out) {
    int p[2];
    if (pipe(p) != 0) return -2;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        dup2(p[1], 2);
        close(p[0]);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(p[1]);
    out->clear();
    bool ended = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && out->find(until) == std::string::npos) {
        pollfd pf{p[0], POLLIN, 0};
        if (poll(&pf, 1, 50) <= 0) continue;
        char buf[4096];
        ssize_t n = read(p[0], buf, sizeof buf);
        if (n <= 0) {
            ended = true;
            break;
        }
        out->append(buf, static_cast<size_t>(n));
    }
    close(p[0]);
    int status = 0;
    if (!ended) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return !ended || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
}

std::string SetCookieOf(const httplib::Result& res) {
    if (!res) return {};
    std::string c = res->get_header_value("Set-Cookie");
    return c.substr(0, c.find(';'));
}

struct Served {
    fs::path allowed, outside;
    std::string addr;
    int port = 0;
    std::string cookie;  // "velm_session_<port>=<secret>", from signing in
    explicit Served(WebHostOptions o = {}) {
        char a[] = "/tmp/velm-web-XXXXXX", b[] = "/tmp/velm-out-XXXXXX";
        allowed = mkdtemp(a);
        outside = mkdtemp(b);
        std::ofstream(allowed / "day.log") << "log line\n";
        std::ofstream(allowed / "page.html") << "<script>alert(1)</script>";
        std::ofstream(outside / "secret.txt") << "secret\n";
        fs::create_symlink(outside / "secret.txt", allowed / "link.txt");
        SetAllowedDirectories({allowed.string()});
        unsetenv("VELMSMS_CONSOLE_CERT");
        unsetenv("VELMSMS_CONSOLE_KEY");
        unsetenv("VELMSMS_CONSOLE_SESSION");
        if (o.addr.empty()) o.addr = "127.0.0.1:0";
        if (o.token.empty()) o.token = kToken;
        o.openBrowser = false;
        o.printUrl = false;
        std::string error;
        ok = StartWebHost(o, &error);
        EXPECT_TRUE(ok) << error;
        addr = WebHostAddr();
        port = std::atoi(addr.substr(addr.rfind(':') + 1).c_str());
        httplib::Client cli("127.0.0.1", port);
        cookie = SetCookieOf(cli.Get(("/?token=" + o.token).c_str()));
        EXPECT_NE(cookie, "");
    }
    ~Served() {
        StopWebHost();
        fs::remove_all(allowed);
        fs::remove_all(outside);
    }
    httplib::Headers WithCookie() const { return {{"Cookie", cookie}}; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port); }
    bool ok = false;
};

TEST(WebHost, RequestsNeedTheSessionTheRightHostAndOrigin) {
    Served s;
    ASSERT_TRUE(s.ok);
    httplib::Client cli("127.0.0.1", s.port);
    std::string secret = s.cookie.substr(s.cookie.find('=') + 1);
    std::string port = std::to_string(s.port);
    struct Case {
        const char* what;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"no cookie", "/", {}, 403},
        {"cookie", "/", s.WithCookie(), 200},
        {"client script", "/app.js", s.WithCookie(), 200},
        {"wrong secret",
         "/",
         {{"Cookie", "velm_session_" + port + "=" + std::string(64, 'f')}},
         403},
        {"the sign-in token as the secret",
         "/",
         {{"Cookie", "velm_session_" + port + "=" + kToken}},
         403},
        {"the secret under another port's name",
         "/",
         {{"Cookie", "velm_session_" + std::to_string(s.port + 1) + "=" + secret}},
         403},
        {"the secret under a longer name",
         "/",
         {{"Cookie", "xvelm_session_" + port + "=" + secret}},
         403},
        {"a wrong cookie beside the right one",
         "/",
         {{"Cookie", "velm_session_" + port + "=0; " + s.cookie}},
         200},
        {"secret of another length", "/", {{"Cookie", s.cookie + "00"}}, 403},
        {"event stream without a session", "/events", {}, 403},
        {"foreign host", "/", {{"Cookie", s.cookie}, {"Host", "evil.example:" + port}}, 421},
        {"foreign origin", "/", {{"Cookie", s.cookie}, {"Origin", "http://evil.example"}}, 403},
        {"own origin", "/", {{"Cookie", s.cookie}, {"Origin", "http://" + s.Host()}}, 200},
        {"origin of another port",
         "/",
         {{"Cookie", s.cookie}, {"Origin", "http://127.0.0.1:1"}},
         403},
        {"origin with another scheme",
         "/",
         {{"Cookie", s.cookie}, {"Origin", "https://" + s.Host()}},
         403},
        {"null origin", "/", {{"Cookie", s.cookie}, {"Origin", "null"}}, 403},
        {"localhost name", "/", {{"Cookie", s.cookie}, {"Host", "localhost:" + port}}, 200},
        {"file in an allowed folder", "/file?path=" + (s.allowed / "day.log").string(),
         s.WithCookie(), 200},
        {"file outside", "/file?path=/etc/passwd", s.WithCookie(), 403},
        {"dot-dot out of the folder",
         "/file?path=" + (s.allowed / ".." / s.outside.filename() / "secret.txt").string(),
         s.WithCookie(), 403},
        {"symlink out of the folder", "/file?path=" + (s.allowed / "link.txt").string(),
         s.WithCookie(), 403},
        {"relative path", "/file?path=day.log", s.WithCookie(), 403},
        {"path walking up", "/../../etc/passwd", s.WithCookie(), 404},
        {"unknown asset", "/nothing.js", s.WithCookie(), 404},
    };
    for (const Case& c : cases) {
        auto res = cli.Get(c.path.c_str(), c.headers);
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what;
        EXPECT_EQ(res->body.find("secret"), std::string::npos) << c.what;
        std::string csp = res->get_header_value("Content-Security-Policy");
        EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << c.what;
    }

    // Served files are shown, never run.
    auto html =
        cli.Get(("/file?path=" + (s.allowed / "page.html").string()).c_str(), s.WithCookie());
    ASSERT_TRUE(html);
    EXPECT_EQ(html->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
    EXPECT_NE(html->get_header_value("Content-Security-Policy").find("sandbox"), std::string::npos);
    // A PDF (the manual) is served so that the browser's PDF viewer can show it: Chromium's
    // viewer never loads in a sandboxed document.
    std::ofstream(s.allowed / "manual.pdf") << "%PDF-1.4\n%%EOF\n";
    auto pdf =
        cli.Get(("/file?path=" + (s.allowed / "manual.pdf").string()).c_str(), s.WithCookie());
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->status, 200);
    EXPECT_EQ(pdf->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(pdf->get_header_value("Content-Security-Policy"), "default-src 'self'");

    // POST needs the cookie and the request header that a cross-site form cannot send.
    httplib::Params p{{"w", "1"}, {"t", "click"}, {"c", "1"}};
    auto noHeader = cli.Post("/api/event", s.WithCookie(), p);
    ASSERT_TRUE(noHeader);
    EXPECT_EQ(noHeader->status, 403);
    httplib::Headers good = s.WithCookie();
    good.emplace("X-Velm-Request", "1");
    auto noCookie = cli.Post("/api/event", httplib::Headers{{"X-Velm-Request", "1"}}, p);
    ASSERT_TRUE(noCookie);
    EXPECT_EQ(noCookie->status, 403);
    // With both, input reaches the program; input for a window it does not show is refused
    // with a reason the page can show, rather than dropped without a word.
    auto focus = cli.Post("/api/event", good, httplib::Params{{"w", "1"}, {"t", "focus"}});
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->status, 204);
    auto posted = cli.Post("/api/event", good, p);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 409);
    EXPECT_EQ(posted->body, "That window is no longer open.\n");
}

// The printed token signs in once; the session lives in a cookie of its own, named after the
// port; a fresh one-time token takes the place of the used one.
TEST(WebHost, TheTokenSignsInOnceForASessionCookieNamedAfterThePort) {
    unsetenv("VELMSMS_CONSOLE_SESSION");
    WebHostOptions o;
    o.addr = "127.0.0.1:0";
    o.token = kToken;
    o.openBrowser = false;
    o.printUrl = false;
    std::string error;
    ASSERT_TRUE(StartWebHost(o, &error)) << error;
    std::string addr = WebHostAddr();
    int port = std::atoi(addr.substr(addr.rfind(':') + 1).c_str());
    httplib::Client cli("127.0.0.1", port);
    struct Case {
        const char* what;
        std::string query;
        int status;
    };
    for (const Case& c :
         std::vector<Case>{{"no token", "/?token=", 403},
                           {"short token", "/?token=0123", 403},
                           {"wrong token", "/?token=" + std::string(32, 'f'), 403}}) {
        auto res = cli.Get(c.query.c_str());
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what;
        EXPECT_EQ(res->get_header_value("Set-Cookie"), "") << c.what;
    }
    EXPECT_EQ(WebHostToken(), kToken);  // wrong guesses use nothing up

    auto first = cli.Get(("/?token=" + kToken).c_str());
    ASSERT_TRUE(first);
    // The answer moves on to "/" from the console's own page (see SignIn).
    EXPECT_EQ(first->status, 200);
    EXPECT_NE(first->body.find("<meta http-equiv=\"refresh\" content=\"0;url=/\">"),
              std::string::npos)
        << first->body;
    std::string setCookie = first->get_header_value("Set-Cookie");
    std::string cookie = SetCookieOf(first);
    EXPECT_EQ(cookie.rfind("velm_session_" + std::to_string(port) + "=", 0), 0u) << setCookie;
    EXPECT_EQ(WebHostSessionCookie(), "velm_session_" + std::to_string(port));
    std::string secret = cookie.substr(cookie.find('=') + 1);
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find(kToken), std::string::npos);
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(setCookie.find("Path=/"), std::string::npos);

    // The used token is retired, even from the address bar of another browser.
    auto again = cli.Get(("/?token=" + kToken).c_str());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 403);
    EXPECT_EQ(again->get_header_value("Set-Cookie"), "");
    auto asCookie = cli.Get("/", {{"Cookie", "velm_token=" + kToken}});
    ASSERT_TRUE(asCookie);
    EXPECT_EQ(asCookie->status, 403);
    auto session = cli.Get("/", {{"Cookie", cookie}});
    ASSERT_TRUE(session);
    EXPECT_EQ(session->status, 200);

    // A fresh one-time token for another browser; a signed-in browser that opens any sign-in
    // address again is just sent on, and leaves the fresh token unused.
    std::string next = WebHostToken();
    EXPECT_NE(next, kToken);
    EXPECT_EQ(next.size(), 32u);
    EXPECT_NE(WebHostUrl().find("/?token=" + next), std::string::npos);
    auto signedIn = cli.Get(("/?token=" + next).c_str(), {{"Cookie", cookie}});
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->status, 303);
    EXPECT_EQ(signedIn->get_header_value("Location"), "/");
    EXPECT_EQ(signedIn->get_header_value("Set-Cookie"), "");
    EXPECT_EQ(WebHostToken(), next);
    auto second = cli.Get(("/?token=" + next).c_str());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(SetCookieOf(second), cookie);  // the one session of this console
    EXPECT_NE(WebHostToken(), next);
    StopWebHost();

    // The secret passes to a re-launched copy through the environment: its cookie still works.
    ASSERT_NE(getenv("VELMSMS_CONSOLE_SESSION"), nullptr);
    EXPECT_EQ(std::string(getenv("VELMSMS_CONSOLE_SESSION")), secret);
    o.addr = addr;
    o.token.clear();
    ASSERT_TRUE(StartWebHost(o, &error)) << error;
    EXPECT_EQ(WebHostAddr(), addr);
    auto after = httplib::Client("127.0.0.1", port).Get("/", {{"Cookie", cookie}});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    StopWebHost();
    unsetenv("VELMSMS_CONSOLE_SESSION");
    unsetenv("VELMSMS_CONSOLE_TOKEN");
    unsetenv("VELMSMS_CONSOLE_ADDR");
}

TEST(WebHost, AddressTokenAndPortRules) {
    std::string error;
    WebHostOptions o;
    o.openBrowser = false;
    o.printUrl = false;
    unsetenv("VELMSMS_CONSOLE_CERT");
    o.addr = "0.0.0.0:0";
    EXPECT_FALSE(StartWebHost(o, &error));
    EXPECT_NE(error.find("without TLS"), std::string::npos) << error;
    o.addr = "127.0.0.1";
    EXPECT_FALSE(StartWebHost(o, &error));
    EXPECT_NE(error.find("host:port"), std::string::npos) << error;
    o.addr = "127.0.0.1:0";
    o.token = "not-hex";
    EXPECT_FALSE(StartWebHost(o, &error));
    EXPECT_FALSE(WebHostRunning());

    // A busy port: another one is taken, or a clear error when no other is wanted.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    std::string busy = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
    o.token.clear();
    o.addr = busy;
    o.fallbackPort = false;
    unsetenv("VELMSMS_CONSOLE_TOKEN");
    unsetenv("VELMSMS_CONSOLE_SESSION");
    EXPECT_FALSE(StartWebHost(o, &error));
    EXPECT_NE(error.find("port is taken"), std::string::npos) << error;
    o.fallbackPort = true;
    ASSERT_TRUE(StartWebHost(o, &error)) << error;
    EXPECT_NE(WebHostAddr(), busy);
    // The address, a fresh random token and the session secret go into the environment for a
    // re-launched copy.
    EXPECT_EQ(std::string(getenv("VELMSMS_CONSOLE_ADDR")), WebHostAddr());
    EXPECT_EQ(std::string(getenv("VELMSMS_CONSOLE_TOKEN")), WebHostToken());
    EXPECT_EQ(std::string(getenv("VELMSMS_CONSOLE_SESSION")).size(), 64u);
    EXPECT_EQ(WebHostToken().size(), 32u);
    EXPECT_NE(WebHostUrl().find("/?token=" + WebHostToken()), std::string::npos);
    std::string first = WebHostToken();
    StopWebHost();
    close(fd);
    unsetenv("VELMSMS_CONSOLE_TOKEN");
    unsetenv("VELMSMS_CONSOLE_SESSION");
    o.addr = "127.0.0.1:0";
    ASSERT_TRUE(StartWebHost(o, &error));
    EXPECT_NE(WebHostToken(), first);
    StopWebHost();
    unsetenv("VELMSMS_CONSOLE_TOKEN");
    unsetenv("VELMSMS_CONSOLE_SESSION");
    unsetenv("VELMSMS_CONSOLE_ADDR");
}

// One listener per port: nothing else can bind the port while the console serves on it, and a
// second console asked for the same address takes another port.
TEST(WebHost, OneListenerPerPort) {
    Served s;
    ASSERT_TRUE(s.ok);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(s.port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0)
        << "another socket shares the console's port";
    close(fd);

    std::string printed;
    RunProgram({VELM_BIN_DIR "/velm-ui-demo"},
               {"VELMSMS_CONSOLE_ADDR=" + s.Host(), "VELMSMS_NO_BROWSER=1",
                "VELMSMS_CONSOLE_TOKEN=", "VELMSMS_CONSOLE_SESSION="},
               "/?token=", 10000, &printed);
    size_t at = printed.find("Console: http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << printed;
    EXPECT_NE(std::atoi(printed.c_str() + at + 26), s.port) << printed;
}

// Without TLS the address actually bound must be a loopback address, however the name is
// spelt: names that look local but resolve elsewhere are refused and never listened on.
TEST(WebHost, TheLoopbackRuleLooksAtTheAddressBound) {
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no user and mount namespaces here to give names other addresses";
    char tmpl[] = "/tmp/velm-hosts-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    std::ofstream(dir / "hosts") << "0.0.0.0 localhost\n0.0.0.0 127.velm.test\n";
    for (const char* name : {"localhost", "127.velm.test"}) {
        std::string printed;
        int rc = RunProgram({"unshare", "-rm", "sh", "-c",
                             "mount --bind " + (dir / "hosts").string() +
                                 " /etc/hosts && exec " VELM_BIN_DIR "/velm-ui-demo"},
                            {std::string("VELMSMS_CONSOLE_ADDR=") + name + ":0",
                             "VELMSMS_NO_BROWSER=1", "VELMSMS_CONSOLE_TOKEN="},
                            "Console: ", 10000, &printed);
        EXPECT_EQ(rc, 1) << name << ": " << printed;
        EXPECT_NE(printed.find("without TLS"), std::string::npos) << name << ": " << printed;
        EXPECT_NE(printed.find("0.0.0.0"), std::string::npos) << name << ": " << printed;
        EXPECT_EQ(printed.find("Console: "), std::string::npos) << name << ": " << printed;
    }
    fs::remove_all(dir);
}

TEST(WebHost, ServesHttpsWithACertificate) {
    char tmpl[] = "/tmp/velm-tls-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 -keyout " + key +
        " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    setenv("VELMSMS_CONSOLE_CERT", cert.c_str(), 1);
    setenv("VELMSMS_CONSOLE_KEY", (dir / "missing.pem").string().c_str(), 1);
    unsetenv("VELMSMS_CONSOLE_SESSION");
    WebHostOptions o;
    o.addr = "127.0.0.1:0";
    o.token = kToken;
    o.openBrowser = false;
    o.printUrl = false;
    o.headDeadlineMs = 1000;
    std::string error;
    EXPECT_FALSE(StartWebHost(o, &error));
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
    // A key with a password is refused with that reason, not asked for on a terminal.
    std::string locked = (dir / "locked.pem").string();
    ASSERT_EQ(std::system(("openssl pkey -in " + key + " -aes256 -passout pass:secret -out " +
                           locked + " >/dev/null 2>&1")
                              .c_str()),
              0);
    setenv("VELMSMS_CONSOLE_KEY", locked.c_str(), 1);
    error.clear();
    EXPECT_FALSE(StartWebHost(o, &error));
    EXPECT_NE(error.find("the key is protected by a password"), std::string::npos) << error;
    setenv("VELMSMS_CONSOLE_KEY", key.c_str(), 1);
    ASSERT_TRUE(StartWebHost(o, &error)) << error;
    EXPECT_EQ(WebHostUrl().rfind("https://", 0), 0u);
    std::string addr = WebHostAddr();
    int port = std::atoi(addr.substr(addr.rfind(':') + 1).c_str());
    httplib::SSLClient cli("127.0.0.1", port);
    cli.enable_server_certificate_verification(false);
    auto res = cli.Get(("/?token=" + kToken).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->get_header_value("Set-Cookie").find("Secure"), std::string::npos);
    auto page = cli.Get("/app.js", {{"Cookie", SetCookieOf(res)}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_GT(page->body.size(), 1000u);
    // The handshake is under the same deadline as a request head: a client that connects and
    // never starts TLS does not keep its connection.
    int fd = Connect(port);
    bool closed = false;
    ReadFor(fd, 4000, &closed);
    EXPECT_TRUE(closed);
    close(fd);
    StopWebHost();
    unsetenv("VELMSMS_CONSOLE_CERT");
    unsetenv("VELMSMS_CONSOLE_KEY");
    unsetenv("VELMSMS_CONSOLE_SESSION");
    fs::remove_all(dir);
}

// The browser is handed a start page only the user can read, never the token on its command
// line; the page is gone once used, or when the console stops.
TEST(WebHost, OpensTheBrowserThroughAPrivateStartPageOnlyOnce) {
    char tmpl[] = "/tmp/velm-xdg-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    fs::path record = dir / "opened";
    {
        // A stand-in xdg-open records its arguments, the page it was given and the console
        // variables it inherited.
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\necho \"args: $*\" >> " << record.string() << "\n"
               << "cat \"$1\" >> " << record.string() << "\n"
               << "env | grep '^VELMSMS_CONSOLE_[A-Z]*=' | grep -v ADDR >> " << record.string()
               << "\necho done >> " << record.string() << "\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    fs::path runtime = dir / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);
    const char* oldRuntime = getenv("XDG_RUNTIME_DIR");
    std::string savedRuntime = oldRuntime ? oldRuntime : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const char* oldDisplay = getenv("DISPLAY");
    std::string savedDisplay = oldDisplay ? oldDisplay : "";
    unsetenv("VELMSMS_CONSOLE_SESSION");
    auto opened = [&] {
        std::ifstream in(record);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    auto waitOpened = [&] {
        for (int i = 0; i < 100 && opened().find("done") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return opened();
    };
    auto start = [&](bool display, bool noBrowser) {
        if (display)
            setenv("DISPLAY", ":99", 1);
        else
            unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (noBrowser)
            setenv("VELMSMS_NO_BROWSER", "1", 1);
        else
            unsetenv("VELMSMS_NO_BROWSER");
        WebHostOptions o;
        o.addr = "127.0.0.1:0";
        o.token = kToken;
        o.printUrl = false;
        std::string error;
        EXPECT_TRUE(StartWebHost(o, &error)) << error;
    };
    start(false, false);
    StopWebHost();
    start(true, true);
    StopWebHost();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(opened(), "");

    start(true, false);
    std::string url = WebHostUrl();
    std::string seen = waitOpened();
    std::string page =
        (runtime /
         ("velmsms-console-" + WebHostAddr().substr(WebHostAddr().rfind(':') + 1) + "-open.html"))
            .string();
    EXPECT_NE(seen.find("url=" + url + "\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("args: " + page + "\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.substr(0, seen.find('\n')).find(kToken), std::string::npos) << seen;
    EXPECT_EQ(seen.find("VELMSMS_CONSOLE_"), std::string::npos) << "secrets inherited: " << seen;
    struct stat st;
    ASSERT_EQ(stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A re-launched copy inherits the setting and does not open a second tab.
    EXPECT_NE(getenv("VELMSMS_NO_BROWSER"), nullptr);
    // Signing in with the page's address removes the page.
    int port = std::atoi(url.c_str() + url.rfind(':') + 1);
    auto res = httplib::Client("127.0.0.1", port).Get(("/?token=" + kToken).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(fs::exists(page));
    StopWebHost();

    // An unused page goes when the console stops; without a private runtime folder the page
    // goes into a folder made for it.
    fs::remove(record);
    fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    start(true, false);
    seen = waitOpened();
    std::string made = seen.substr(6, seen.find('\n') - 6);
    EXPECT_EQ(made.rfind(runtime.string(), 0), std::string::npos) << made;
    ASSERT_EQ(stat(made.substr(0, made.rfind('/')).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(made));
    StopWebHost();
    EXPECT_FALSE(fs::exists(made));
    EXPECT_FALSE(fs::exists(made.substr(0, made.rfind('/'))));

    setenv("PATH", oldPath.c_str(), 1);
    if (oldDisplay)
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (oldRuntime)
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    unsetenv("VELMSMS_NO_BROWSER");
    unsetenv("VELMSMS_CONSOLE_TOKEN");
    unsetenv("VELMSMS_CONSOLE_SESSION");
    unsetenv("VELMSMS_CONSOLE_ADDR");
    fs::remove_all(dir);
}

// Files: never a FIFO, device, folder or link (answered at once, nothing opened that waits),
// and a large file is streamed rather than read into memory.
long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

TEST(WebHost, FilesAreStreamedAndOnlyPlainFiles) {
    Served s;
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(mkfifo((s.allowed / "pipe").c_str(), 0600), 0);
    fs::create_directory(s.allowed / "folder");
    std::ofstream(s.allowed / "inside.txt") << "inside\n";
    fs::create_symlink(s.allowed / "inside.txt", s.allowed / "inner-link.txt");
    fs::create_symlink("/dev/zero", s.allowed / "zero");
    httplib::Client cli("127.0.0.1", s.port);
    cli.set_read_timeout(5, 0);
    struct Case {
        const char* name;
        int status;
    };
    const Case cases[] = {
        {"pipe", 403}, {"folder", 403},      {"inner-link.txt", 403},
        {"zero", 403}, {"missing.txt", 404}, {"inside.txt", 200},
    };
    for (const Case& c : cases) {
        auto res = cli.Get(("/file?path=" + (s.allowed / c.name).string()).c_str(), s.WithCookie());
        ASSERT_TRUE(res) << c.name << ": no answer";
        EXPECT_EQ(res->status, c.status) << c.name;
    }

    // 256 MB, sparse: sent whole, while this process's peak memory hardly moves.
    const uint64_t size = 256ull << 20;
    {
        std::ofstream big(s.allowed / "big.log");
        big.seekp(static_cast<std::streamoff>(size - 1));
        big.put('\n');
    }
    long before = RssKb();
    std::atomic<long> peak{before};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            long now = RssKb();
            if (now > peak) peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    int fd = Connect(s.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, "GET /file?path=" + (s.allowed / "big.log").string() +
                                " HTTP/1.1\r\nHost: " + s.Host() + "\r\nCookie: " + s.cookie +
                                "\r\nConnection: close\r\n\r\n"));
    uint64_t got = 0;
    std::string head;
    char buf[1 << 16];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got += static_cast<uint64_t>(n);
        if (head.size() < 4096) head.append(buf, static_cast<size_t>(std::min<ssize_t>(n, 4096)));
    }
    close(fd);
    sampling = false;
    sampler.join();
    long after = peak;
    size_t headEnd = head.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << head.substr(0, 200);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(size)), std::string::npos);
    EXPECT_EQ(got - (headEnd + 4), size);
    EXPECT_LT(after - before, 64 * 1024) << "peak RSS grew by " << (after - before) << " kB";
}

// Clients that are slow or many hold no part of the console: a head sent slowly is cut off at
// its deadline, a refused request closes its connection, connections of one address are
// capped, event streams over the limit are refused and closed, and meanwhile a normal request
// is answered.
TEST(WebHost, SlowAndSurplusClientsHoldNothing) {
    WebHostOptions o;
    o.headDeadlineMs = 1000;
    Served s(o);
    ASSERT_TRUE(s.ok);

    // Refused requests end their connection instead of keeping it alive.
    struct Refused {
        const char* what;
        std::string request;
    };
    const Refused refused[] = {
        {"no session", "GET / HTTP/1.1\r\nHost: " + s.Host() + "\r\n\r\n"},
        {"wrong host", "GET / HTTP/1.1\r\nHost: evil.example\r\nCookie: " + s.cookie + "\r\n\r\n"},
        {"stream without a session", "GET /events HTTP/1.1\r\nHost: " + s.Host() + "\r\n\r\n"},
        {"garbage", "HELLO\r\n\r\n"},
        {"post without a session, body unread",
         "POST /api/event HTTP/1.1\r\nHost: " + s.Host() + "\r\nContent-Length: 100000\r\n\r\n"},
    };
    for (const Refused& r : refused) {
        int fd = Connect(s.port);
        ASSERT_TRUE(SendAll(fd, r.request)) << r.what;
        bool closed = false;
        std::string got = ReadFor(fd, 3000, &closed);
        EXPECT_TRUE(closed) << r.what;
        EXPECT_NE(got.find("HTTP/1.1 4"), std::string::npos) << r.what << ": " << got;
        close(fd);
    }

    // The streams a console allows (they are past their heads and hold no head slot).
    std::string streamRequest =
        "GET /events HTTP/1.1\r\nHost: " + s.Host() + "\r\nCookie: " + s.cookie + "\r\n\r\n";
    std::vector<int> streams;
    for (int i = 0; i < 16; ++i) {
        int fd = Connect(s.port);
        SendAll(fd, streamRequest);
        streams.push_back(fd);
    }
    for (int fd : streams) {
        bool closed = false;
        std::string got = ReadUntil(fd, "event: reset", 3000, &closed);
        EXPECT_NE(got.find("event: reset"), std::string::npos) << got.substr(0, 200);
        EXPECT_FALSE(closed);
    }
    // 40 slow heads from this address, a header line every 200 ms: more than one address may
    // hold.
    std::vector<int> slow;
    for (int i = 0; i < 40; ++i) {
        int fd = Connect(s.port);
        ASSERT_GE(fd, 0);
        SendAll(fd, "GET / HTTP/1.1\r\nHost: " + s.Host() + "\r\n");
        slow.push_back(fd);
    }
    std::atomic<bool> trickle{true};
    std::thread trickler([&] {
        while (trickle) {
            for (int fd : slow) SendAll(fd, "X-Slow: 1\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    // One stream over the limit: refused and closed.
    int extra = Connect(s.port);
    SendAll(extra, streamRequest);
    bool extraClosed = false;
    std::string extraGot = ReadFor(extra, 3000, &extraClosed);
    EXPECT_NE(extraGot.find("HTTP/1.1 503"), std::string::npos) << extraGot;
    EXPECT_TRUE(extraClosed);
    close(extra);

    // A normal request is answered all the while.
    httplib::Client cli("127.0.0.1", s.port);
    cli.set_connection_timeout(3, 0);
    cli.set_read_timeout(3, 0);
    auto res = cli.Get("/app.js", s.WithCookie());
    ASSERT_TRUE(res) << "no answer beside slow clients";
    EXPECT_EQ(res->status, 200);

    // Every slow head is closed: the oldest at once to make room, the rest at their deadline.
    int closedCount = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    std::vector<bool> isClosed(slow.size(), false);
    while (closedCount < static_cast<int>(slow.size()) && std::chrono::steady_clock::now() < end) {
        for (size_t i = 0; i < slow.size(); ++i) {
            if (isClosed[i]) continue;
            pollfd p{slow[i], POLLIN, 0};
            if (poll(&p, 1, 0) > 0) {
                char b[256];
                if (recv(slow[i], b, sizeof b, MSG_DONTWAIT) <= 0) {
                    isClosed[i] = true;
                    ++closedCount;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    trickle = false;
    trickler.join();
    EXPECT_EQ(closedCount, static_cast<int>(slow.size()));
    for (int fd : slow) close(fd);
    // The streams, having sent their heads, are still open and the tabs still counted.
    EXPECT_EQ(WebHostClients(), 16);
    for (int fd : streams) close(fd);
    for (int i = 0; i < 40 && WebHostClients() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(WebHostClients(), 0);
}

TEST(WebHost, AMessageFromAnotherThreadGoesToTheTerminal) {
    Served s;
    ASSERT_TRUE(s.ok);
    // Standard input is not a terminal here, so the question takes the answer that changes nothing.
    int saved = dup(0);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    int answer = 0;
    std::thread other(
        [&] { answer = MessageBox(nullptr, "From another thread?", kProgramTitle, MB_YESNO); });
    other.join();
    dup2(saved, 0);
    close(saved);
    close(devnull);
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(TopWindow(), nullptr);  // no window was made off the UI thread
}

// ---- dialogs driven through the stream --------------------------------------------------------

struct StreamReader {
    std::mutex m;
    std::condition_variable cv;
    std::string text;
    std::atomic<bool> stop{false};
    std::thread t;
    StreamReader(int port, const std::string& cookie) {
        t = std::thread([this, port, cookie] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_read_timeout(10, 0);
            cli.Get("/events", {{"Cookie", cookie}}, [this](const char* data, size_t n) {
                std::lock_guard<std::mutex> lock(m);
                text.append(data, n);
                cv.notify_all();
                return !stop.load();
            });
        });
    }
    // Waits until the stream holds needle after position from; returns its position or npos.
    size_t WaitFor(const std::string& needle, size_t from = 0) {
        std::unique_lock<std::mutex> lock(m);
        size_t pos = std::string::npos;
        cv.wait_for(lock, std::chrono::seconds(10), [&] {
            pos = text.find(needle, from);
            return pos != std::string::npos;
        });
        return pos;
    }
    // The id of the window of that resource name, once it is in the stream ("" when it never
    // comes).
    std::string WindowId(const std::string& name) {
        size_t at = WaitFor("\"name\":\"" + name + "\"");
        std::lock_guard<std::mutex> lock(m);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no " << name << " in the stream: " << text;
            return {};
        }
        size_t p = text.rfind("\"id\":", at);
        return text.substr(p + 5, text.find(',', p) - p - 5);
    }
    size_t Size() {
        std::lock_guard<std::mutex> lock(m);
        return text.size();
    }
    ~StreamReader() {
        stop = true;
        StopWebHost();  // ends the stream so the reader returns
        t.join();
    }
};

// Runs a dialog on this (the UI) thread while `browser` plays a browser tab on another: it gets
// the event stream, the dialog's window id from it, and a way to post input to that window.
using Post = std::function<httplib::Result(httplib::Params)>;
intptr_t DriveDialog(
    const Served& s, const DialogTemplate& tpl, DialogProc proc,
    const std::function<void(StreamReader&, const std::string&, const Post&)>& browser) {
    intptr_t result = 0;
    std::thread client;
    {
        StreamReader reader(s.port, s.cookie);
        client = std::thread([&] {
            std::string id = reader.WindowId(tpl.name);
            if (id.empty()) return;
            httplib::Client cli("127.0.0.1", s.port);
            httplib::Headers h = s.WithCookie();
            h.emplace("X-Velm-Request", "1");
            browser(reader, id, [&](httplib::Params p) {
                p.emplace("w", id);
                return cli.Post("/api/event", h, p);
            });
        });
        result = DialogBox(nullptr, tpl, proc);
        client.join();
    }
    return result;
}

enum { IDC_NAME = 101, IDC_LIST = 102, IDC_WORK = 103 };
const DialogTemplate kStreamDialog = {
    "DIALOG_STREAM",
    "Stream",
    {
        {Label("Name:"), Edit(IDC_NAME, 20)},
        {ListView(IDC_LIST, "Number:10|Text:10", 10, UI_VIRTUAL)},
        {Button(IDC_WORK, "Work"), Button(IDOK, "OK", UI_DEFAULT)},
    }};
std::atomic<int> g_rowCalls{0};
std::string g_typed;
intptr_t StreamProc(Window* w, const Event& e) {
    switch (e.msg) {
        case UI_INIT:
            SetRowCount(w, IDC_LIST, 100000);
            return 1;
        case UI_GETROW:
            g_rowCalls++;
            *e.text = std::to_string(e.row + 1);
            return 1;
        case UI_COMMAND:
            if (e.id == IDC_WORK) {
                int c = ShowWaitCursor();
                PostProgress("Connecting to 127.0.0.1:2775...");
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                RestoreCursor(c);
                return 1;
            }
            if (e.id == IDOK) {  // Enter pressed the default button
                g_typed = GetText(w, IDC_NAME);
                EndDialog(w, IDOK);
                return 1;
            }
            return 0;
    }
    return 0;
}

TEST(WebHost, DialogDrivenThroughTheEventStream) {
    Served s;
    ASSERT_TRUE(s.ok);
    g_rowCalls = 0;
    intptr_t result = DriveDialog(
        s, kStreamDialog, StreamProc,
        [&](StreamReader& reader, const std::string& id, const Post& send) {
            auto post = [&](httplib::Params p) {
                auto r = send(std::move(p));
                EXPECT_TRUE(r && r->status == 204);
            };
            // Only the rows in view were sent: the first rows, not the last.
            {
                std::lock_guard<std::mutex> lock(reader.m);
                EXPECT_NE(reader.text.find("\"rows\":[\"1\\t1\""), std::string::npos);
                EXPECT_EQ(reader.text.find("\"100000\\t"), std::string::npos);
            }
            post({{"t", "view"}, {"c", "102"}, {"i", "99990"}, {"n", "10"}});
            EXPECT_NE(reader.WaitFor("\"100000\\t100000\""), std::string::npos);
            size_t mark = reader.Size();
            post({{"t", "click"}, {"c", "103"}});
            EXPECT_NE(reader.WaitFor("Connecting to 127.0.0.1:2775...", mark), std::string::npos);
            EXPECT_NE(reader.WaitFor("\"depth\":0", mark), std::string::npos);
            mark = reader.Size();
            post({{"t", "change"}, {"c", "101"}, {"text", "typed in the browser"}});
            // One control changed: it travels alone, not the whole window.
            size_t delta = reader.WaitFor("event: ctl\ndata: {\"id\":" + id + ",\"i\":1,", mark);
            EXPECT_NE(delta, std::string::npos);
            EXPECT_NE(reader.WaitFor("typed in the browser", mark), std::string::npos);
            {
                std::lock_guard<std::mutex> lock(reader.m);
                EXPECT_EQ(reader.text.find("event: win", mark), std::string::npos);
            }
            post({{"t", "enter"}});
        });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(g_typed, "typed in the browser");
    // Rows are produced for what is shown: two windows of rows, each well under a screenful
    // of cells, never the 200000 cells of the whole list.
    EXPECT_LT(g_rowCalls.load(), 400);
}

// Input far over a form's usual 8 KB (a selection of 30000 rows, a 200 KB text) reaches the
// program; only what is over the console's own limit is refused.
enum { IDC_NOTES = 201, IDC_ROWS = 202 };
const DialogTemplate kLargeInput = {
    "DIALOG_LARGE",
    "Large input",
    {
        {Edit(IDC_NOTES, 40, UI_MULTILINE, 0, 4)},
        {ListView(IDC_ROWS, "Number:10", 10, UI_VIRTUAL | UI_MULTISEL)},
        {Button(IDOK, "OK", UI_DEFAULT)},
    }};
size_t g_selected = 0, g_textSize = 0;
intptr_t LargeInputProc(Window* w, const Event& e) {
    if (e.msg == UI_INIT) SetRowCount(w, IDC_ROWS, 100000);
    if (e.msg == UI_GETROW) *e.text = std::to_string(e.row + 1);
    if (e.msg == UI_COMMAND && e.id == IDOK) {
        g_selected = GetSelections(w, IDC_ROWS).size();
        g_textSize = GetText(w, IDC_NOTES).size();
        EndDialog(w, IDOK);
        return 1;
    }
    return 0;
}

TEST(WebHost, LargeInputReachesTheProgram) {
    Served s;
    ASSERT_TRUE(s.ok);
    g_selected = g_textSize = 0;
    DriveDialog(
        s, kLargeInput, LargeInputProc, [&](StreamReader&, const std::string&, const Post& post) {
            std::string sel;
            for (int r = 0; r < 30000; ++r) sel += (r ? "," : "") + std::to_string(r * 3);
            auto r1 = post({{"c", "202"}, {"t", "select"}, {"i", "0"}, {"sel", sel}});
            ASSERT_TRUE(r1);
            EXPECT_EQ(r1->status, 204) << r1->body;
            auto r2 = post({{"c", "201"}, {"t", "change"}, {"text", std::string(200000, 'x')}});
            ASSERT_TRUE(r2);
            EXPECT_EQ(r2->status, 204) << r2->body;
            // Over the console's limit: refused with a reason, and the connection closed.
            auto r3 = post({{"c", "201"}, {"t", "change"}, {"text", std::string(5u << 20, 'y')}});
            ASSERT_TRUE(r3);
            EXPECT_EQ(r3->status, 413);
            EXPECT_NE(r3->body.find("larger than the console accepts (4 MB)"), std::string::npos);
            auto r4 = post({{"t", "enter"}});
            ASSERT_TRUE(r4);
            EXPECT_EQ(r4->status, 204);
        });
    EXPECT_EQ(g_selected, 30000u);
    EXPECT_EQ(g_textSize, 200000u);
}

}  // namespace
