// The web host over real HTTP on loopback: the token, Host and Origin rules, the request header
// on POST, files only from the allowed folders, address and TLS rules, a busy port, and a
// dialog driven end to end through the event stream and the POST endpoint (only the visible
// rows of a 100000-row virtual list travel).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ui/dialog.h"
#include "ui/wait.h"
#include "ui/webhost.h"

namespace fs = std::filesystem;

namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

struct Served {
    fs::path allowed, outside;
    std::string addr;
    int port = 0;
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
        if (o.addr.empty()) o.addr = "127.0.0.1:0";
        if (o.token.empty()) o.token = kToken;
        o.openBrowser = false;
        o.printUrl = false;
        std::string error;
        ok = StartWebHost(o, &error);
        EXPECT_TRUE(ok) << error;
        addr = WebHostAddr();
        port = std::atoi(addr.substr(addr.rfind(':') + 1).c_str());
    }
    ~Served() {
        StopWebHost();
        fs::remove_all(allowed);
        fs::remove_all(outside);
    }
    bool ok = false;
};

httplib::Headers WithCookie(const std::string& token = kToken) {
    return {{"Cookie", "velm_token=" + token}};
}

TEST(WebHost, RequestsNeedTheTokenTheRightHostAndOrigin) {
    Served s;
    ASSERT_TRUE(s.ok);
    httplib::Client cli("127.0.0.1", s.port);
    std::string hostHeader = "127.0.0.1:" + std::to_string(s.port);
    struct Case {
        const char* what;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"no token", "/", {}, 403},
        {"wrong token in the address", "/?token=ffffffffffffffffffffffffffffffff", {}, 403},
        {"short token in the address", "/?token=0123", {}, 403},
        {"token in the address", "/?token=" + kToken, {}, 303},
        {"cookie", "/", WithCookie(), 200},
        {"client script", "/app.js", WithCookie(), 200},
        {"wrong cookie", "/", WithCookie("ffffffffffffffffffffffffffffffff"), 403},
        {"cookie of another name", "/", {{"Cookie", "xvelm_token=" + kToken}}, 403},
        {"token of another length", "/", WithCookie(kToken + "00"), 403},
        {"event stream without token", "/events", {}, 403},
        {"foreign host",
         "/",
         {{"Cookie", "velm_token=" + kToken}, {"Host", "evil.example:" + std::to_string(s.port)}},
         421},
        {"foreign origin",
         "/",
         {{"Cookie", "velm_token=" + kToken}, {"Origin", "http://evil.example"}},
         403},
        {"own origin",
         "/",
         {{"Cookie", "velm_token=" + kToken}, {"Origin", "http://" + hostHeader}},
         200},
        {"origin of another port",
         "/",
         {{"Cookie", "velm_token=" + kToken}, {"Origin", "http://127.0.0.1:1"}},
         403},
        {"origin with another scheme",
         "/",
         {{"Cookie", "velm_token=" + kToken}, {"Origin", "https://" + hostHeader}},
         403},
        {"null origin", "/", {{"Cookie", "velm_token=" + kToken}, {"Origin", "null"}}, 403},
        {"localhost name",
         "/",
         {{"Cookie", "velm_token=" + kToken}, {"Host", "localhost:" + std::to_string(s.port)}},
         200},
        {"file in an allowed folder", "/file?path=" + (s.allowed / "day.log").string(),
         WithCookie(), 200},
        {"file outside", "/file?path=/etc/passwd", WithCookie(), 403},
        {"dot-dot out of the folder",
         "/file?path=" + (s.allowed / ".." / s.outside.filename() / "secret.txt").string(),
         WithCookie(), 403},
        {"symlink out of the folder", "/file?path=" + (s.allowed / "link.txt").string(),
         WithCookie(), 403},
        {"relative path", "/file?path=day.log", WithCookie(), 403},
        {"path walking up", "/../../etc/passwd", WithCookie(), 404},
        {"unknown asset", "/nothing.js", WithCookie(), 404},
    };
    for (const Case& c : cases) {
        auto res = cli.Get(c.path.c_str(), c.headers);
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what;
        EXPECT_EQ(res->body.find("secret"), std::string::npos) << c.what;
        std::string csp = res->get_header_value("Content-Security-Policy");
        EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << c.what;
    }
    auto login = cli.Get(("/?token=" + kToken).c_str());
    ASSERT_TRUE(login);
    std::string cookie = login->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(login->get_header_value("Location"), "/");

    // Served files are shown, never run.
    auto html = cli.Get(("/file?path=" + (s.allowed / "page.html").string()).c_str(), WithCookie());
    ASSERT_TRUE(html);
    EXPECT_EQ(html->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
    EXPECT_NE(html->get_header_value("Content-Security-Policy").find("sandbox"), std::string::npos);

    // POST needs the cookie and the request header that a cross-site form cannot send.
    httplib::Params p{{"w", "1"}, {"t", "click"}, {"c", "1"}};
    auto noHeader = cli.Post("/api/event", WithCookie(), p);
    ASSERT_TRUE(noHeader);
    EXPECT_EQ(noHeader->status, 403);
    httplib::Headers good = WithCookie();
    good.emplace("X-Velm-Request", "1");
    auto noCookie = cli.Post("/api/event", httplib::Headers{{"X-Velm-Request", "1"}}, p);
    ASSERT_TRUE(noCookie);
    EXPECT_EQ(noCookie->status, 403);
    auto posted = cli.Post("/api/event", good, p);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 204);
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
    EXPECT_FALSE(StartWebHost(o, &error));
    EXPECT_NE(error.find("port is taken"), std::string::npos) << error;
    o.fallbackPort = true;
    ASSERT_TRUE(StartWebHost(o, &error)) << error;
    EXPECT_NE(WebHostAddr(), busy);
    // The address and a fresh random token go into the environment for a re-launched copy.
    EXPECT_EQ(std::string(getenv("VELMSMS_CONSOLE_ADDR")), WebHostAddr());
    EXPECT_EQ(std::string(getenv("VELMSMS_CONSOLE_TOKEN")), WebHostToken());
    EXPECT_EQ(WebHostToken().size(), 32u);
    EXPECT_NE(WebHostUrl().find("/?token=" + WebHostToken()), std::string::npos);
    std::string first = WebHostToken();
    StopWebHost();
    close(fd);
    unsetenv("VELMSMS_CONSOLE_TOKEN");
    o.addr = "127.0.0.1:0";
    ASSERT_TRUE(StartWebHost(o, &error));
    EXPECT_NE(WebHostToken(), first);
    StopWebHost();
    unsetenv("VELMSMS_CONSOLE_TOKEN");
    unsetenv("VELMSMS_CONSOLE_ADDR");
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
    WebHostOptions o;
    o.addr = "127.0.0.1:0";
    o.token = kToken;
    o.openBrowser = false;
    o.printUrl = false;
    std::string error;
    EXPECT_FALSE(StartWebHost(o, &error));
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
    setenv("VELMSMS_CONSOLE_KEY", key.c_str(), 1);
    ASSERT_TRUE(StartWebHost(o, &error)) << error;
    EXPECT_EQ(WebHostUrl().rfind("https://", 0), 0u);
    std::string addr = WebHostAddr();
    httplib::SSLClient cli("127.0.0.1", std::atoi(addr.substr(addr.rfind(':') + 1).c_str()));
    cli.enable_server_certificate_verification(false);
    auto res = cli.Get(("/?token=" + kToken).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 303);
    EXPECT_NE(res->get_header_value("Set-Cookie").find("Secure"), std::string::npos);
    StopWebHost();
    unsetenv("VELMSMS_CONSOLE_CERT");
    unsetenv("VELMSMS_CONSOLE_KEY");
    fs::remove_all(dir);
}

TEST(WebHost, OpensTheBrowserOnlyWithADisplayAndOnlyOnce) {
    // A stand-in xdg-open on PATH records the address it was asked to open.
    char tmpl[] = "/tmp/velm-xdg-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    fs::path record = dir / "opened";
    {
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\necho \"$1\" >> " << record.string() << "\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);
    const char* oldDisplay = getenv("DISPLAY");
    std::string savedDisplay = oldDisplay ? oldDisplay : "";
    auto opened = [&] {
        std::ifstream in(record);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    auto run = [&](bool display, bool noBrowser) {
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
        std::string url = WebHostUrl();
        StopWebHost();
        return url;
    };
    run(false, false);
    run(true, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(opened(), "");
    std::string url = run(true, false);
    for (int i = 0; i < 50 && opened().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(opened(), url + "\n");
    // A re-launched copy inherits the setting and does not open a second tab.
    EXPECT_NE(getenv("VELMSMS_NO_BROWSER"), nullptr);
    setenv("PATH", oldPath.c_str(), 1);
    if (oldDisplay)
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
    unsetenv("VELMSMS_NO_BROWSER");
    unsetenv("VELMSMS_CONSOLE_TOKEN");
    unsetenv("VELMSMS_CONSOLE_ADDR");
    fs::remove_all(dir);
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

// ---- a dialog driven through the stream -------------------------------------------------------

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

struct StreamReader {
    std::mutex m;
    std::condition_variable cv;
    std::string text;
    std::atomic<bool> stop{false};
    std::thread t;
    explicit StreamReader(int port) {
        t = std::thread([this, port] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_read_timeout(10, 0);
            cli.Get("/events", WithCookie(), [this](const char* data, size_t n) {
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

TEST(WebHost, DialogDrivenThroughTheEventStream) {
    Served s;
    ASSERT_TRUE(s.ok);
    intptr_t result = 0;
    g_rowCalls = 0;
    std::thread client;
    {
        StreamReader reader(s.port);
        client = std::thread([&] {
            size_t at = reader.WaitFor("\"name\":\"DIALOG_STREAM\"");
            if (at == std::string::npos) {
                std::lock_guard<std::mutex> lock(reader.m);
                ADD_FAILURE() << "no dialog in the stream: " << reader.text;
                return;
            }
            std::string id;
            {
                std::lock_guard<std::mutex> lock(reader.m);
                size_t p = reader.text.rfind("\"id\":", at);
                id = reader.text.substr(p + 5, reader.text.find(',', p) - p - 5);
            }
            httplib::Client cli("127.0.0.1", s.port);
            httplib::Headers h = WithCookie();
            h.emplace("X-Velm-Request", "1");
            auto post = [&](httplib::Params p) {
                p.emplace("w", id);
                auto r = cli.Post("/api/event", h, p);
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
        result = DialogBox(nullptr, kStreamDialog, StreamProc);
        client.join();
    }
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(g_typed, "typed in the browser");
    // Rows are produced for what is shown: two windows of rows, each well under a screenful
    // of cells, never the 200000 cells of the whole list.
    EXPECT_LT(g_rowCalls.load(), 400);
}

}  // namespace
