// The pieces of HTTP connections that need no dialog: the server URL and proxy text, the proxy's
// response head, the tunnel request, template files and template directories (real files, FIFOs
// and links on disk), the character set list, and the templates the build ships.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "connections/http_charsets.h"
#include "connections/http_check.h"
#include "connections/http_response.h"
#include "connections/http_templates.h"
#include "connections/http_url.h"
#include "tests/peers/peer_process.h"

namespace {

struct UrlCase {
    std::string text;
    UrlFault fault;
    bool ssl;
    std::string host;
    unsigned port;
    std::string root;
    std::string user, password;  // login typed into the URL, if any
};

TEST(HttpUrl, SplitsWhatTheAdministratorTypes) {
    const std::string longRoot(249, 'r');
    const std::vector<UrlCase> cases = {
        {"https://sms.example", UrlFault::kNone, true, "sms.example", 0, "", "", ""},
        {"HTTPS://sms.example/", UrlFault::kNone, true, "sms.example", 0, "", "", ""},
        {"http://sms.example:8080/sms/send", UrlFault::kNone, false, "sms.example", 8080,
         "sms/send", "", ""},
        {"  sms.example  ", UrlFault::kNone, false, "sms.example", 0, "", "", ""},
        {"sms.example:0080/x", UrlFault::kNone, false, "sms.example", 80, "x", "", ""},
        {"https://sms.example:0/", UrlFault::kNone, true, "sms.example", 0, "", "", ""},
        {"http://sms.example:/x", UrlFault::kNone, false, "sms.example", 0, "x", "", ""},
        {"http://sms.example:65535", UrlFault::kNone, false, "sms.example", 65535, "", "", ""},
        {"https://sms.example?user=a&x=1", UrlFault::kNone, true, "sms.example", 0, "?user=a&x=1",
         "", ""},
        {"host/path://x", UrlFault::kNone, false, "host", 0, "path://x", "", ""},
        // IPv6 literals, with and without brackets, and the "#n" suffix of a second connection.
        {"http://[2001:db8::1]:8443/sms", UrlFault::kNone, false, "[2001:db8::1]", 8443, "sms", "",
         ""},
        {"https://[::1]/", UrlFault::kNone, true, "[::1]", 0, "", "", ""},
        {"::1", UrlFault::kNone, false, "[::1]", 0, "", "", ""},
        {"http://fe80::1/x", UrlFault::kNone, false, "[fe80::1]", 0, "x", "", ""},
        {"https://[::1]#2:8443/a", UrlFault::kNone, true, "[::1]#2", 8443, "a", "", ""},
        {"https://sms.example#2:8443/a", UrlFault::kNone, true, "sms.example#2", 8443, "a", "", ""},
        // A login typed into the URL is split off; an "@" in the path is no login.
        {"https://user:p%40ss@sms.example/a@b", UrlFault::kNone, true, "sms.example", 0, "a@b",
         "user", "p@ss"},
        {"https://a:b@c@sms.example/", UrlFault::kNone, true, "sms.example", 0, "", "a", "b@c"},
        {"https://user@sms.example", UrlFault::kNone, true, "sms.example", 0, "", "user", ""},
        {"http://sms.example/" + longRoot, UrlFault::kNone, false, "sms.example", 0, longRoot, "",
         ""},
        // Faults.
        {"", UrlFault::kEmpty, false, "", 0, "", "", ""},
        {"   ", UrlFault::kEmpty, false, "", 0, "", "", ""},
        {"ftp://sms.example", UrlFault::kScheme, false, "", 0, "", "", ""},
        {"https://", UrlFault::kNoHost, true, "", 0, "", "", ""},
        {"https:///x", UrlFault::kNoHost, true, "", 0, "", "", ""},
        {"https://user:pw@/", UrlFault::kNoHost, true, "", 0, "", "user", "pw"},
        {"http://:8080", UrlFault::kNoHost, false, "", 0, "", "", ""},
        {"http://#2:8080", UrlFault::kNoHost, false, "", 0, "", "", ""},
        {"http://[::1", UrlFault::kNoHost, false, "", 0, "", "", ""},
        {"http://[]:80", UrlFault::kNoHost, false, "", 0, "", "", ""},
        {"http://[::1]x", UrlFault::kNoHost, false, "", 0, "", "", ""},
        {"http://sms.example:65536/", UrlFault::kPort, false, "sms.example", 0, "", "", ""},
        {"http://sms.example:99999999999999999999/", UrlFault::kPort, false, "sms.example", 0, "",
         "", ""},
        {"http://sms.example:8o/", UrlFault::kPort, false, "sms.example", 0, "", "", ""},
        {"http://sms.example:-1/", UrlFault::kPort, false, "sms.example", 0, "", "", ""},
        {"http://sms.example/" + longRoot + "x", UrlFault::kPathTooLong, false, "sms.example", 0,
         longRoot + "x", "", ""},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        HttpServerUrl u;
        EXPECT_EQ(SplitServerUrl(c.text, &u), c.fault);
        if (c.fault != UrlFault::kNone && c.fault != UrlFault::kPathTooLong) continue;
        EXPECT_EQ(u.ssl, c.ssl);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.rootUrl, c.root);
        EXPECT_EQ(u.hasLogin, !c.user.empty());
        EXPECT_EQ(u.user, c.user);
        EXPECT_EQ(u.password, c.password);
    }
}

// The field takes 8191 characters: a long path is refused for its length, a long host is split
// (the dialog refuses the name it would make), and neither is cut.
TEST(HttpUrl, AFullLengthUrlIsNeverCut) {
    HttpServerUrl u;
    std::string path = "http://h/" + std::string(8191 - 9, 'p');
    ASSERT_EQ(path.size(), 8191u);
    EXPECT_EQ(SplitServerUrl(path, &u), UrlFault::kPathTooLong);
    std::string host = "http://" + std::string(8191 - 7, 'h');
    EXPECT_EQ(SplitServerUrl(host, &u), UrlFault::kNone);
    EXPECT_EQ(u.host.size(), 8184u);
}

TEST(HttpUrl, RebuildsTheUrlAnExistingConnectionShows) {
    struct Case {
        bool ssl;
        std::string host;
        unsigned port;
        std::string root, url;
    } cases[] = {
        {true, "sms.example", 443, "x", "https://sms.example/x"},
        {true, "sms.example", 8443, "/x", "https://sms.example:8443/x"},
        {false, "sms.example", 80, "", "http://sms.example/"},
        {false, "sms.example", 443, "", "http://sms.example:443/"},
        {false, "sms.example", 0, "//a/b", "http://sms.example/a/b"},
        {true, "[::1]", 443, "", "https://[::1]/"},
        {true, "sms.example#2", 8443, "sms/send", "https://sms.example#2:8443/sms/send"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(BuildServerUrl(c.ssl, c.host, c.port, c.root), c.url);
        // Splitting the shown URL gives the connection back.
        HttpServerUrl u;
        ASSERT_EQ(SplitServerUrl(c.url, &u), UrlFault::kNone);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(EffectivePort(u.ssl, u.port), EffectivePort(c.ssl, c.port));
        EXPECT_EQ(u.rootUrl, c.root.substr(c.root.find_first_not_of('/') == std::string::npos
                                               ? c.root.size()
                                               : c.root.find_first_not_of('/')));
    }
    EXPECT_EQ(HostForRequest("[::1]#2"), "[::1]");
    EXPECT_EQ(HostForRequest("sms.example#3"), "sms.example");
}

TEST(HttpUrl, LoginsAreTakenOutOfUrlsAndProxyTexts) {
    EXPECT_EQ(UrlWithoutLogin("https://u:secret@sms.example/x@y"), "https://sms.example/x@y");
    EXPECT_EQ(UrlWithoutLogin("u:secret@proxy:3128"), "proxy:3128");
    EXPECT_EQ(UrlWithoutLogin("https://sms.example/a@b"), "https://sms.example/a@b");

    struct Case {
        std::string text;
        UrlFault fault;
        std::string host;
        unsigned port;
        std::string user, password;
    } cases[] = {
        {"proxy.lan", UrlFault::kNone, "proxy.lan", 80, "", ""},
        {"proxy.lan:3128", UrlFault::kNone, "proxy.lan", 3128, "", ""},
        {"http://proxy.lan:3128/", UrlFault::kNone, "proxy.lan", 3128, "", ""},
        {"u:p%3Aw@proxy.lan:3128", UrlFault::kNone, "proxy.lan", 3128, "u", "p:w"},
        {"[::1]:8888", UrlFault::kNone, "[::1]", 8888, "", ""},
        {"proxy.lan:0", UrlFault::kNone, "proxy.lan", 80, "", ""},
        {"", UrlFault::kEmpty, "", 80, "", ""},
        {"proxy.lan:70000", UrlFault::kPort, "", 80, "", ""},
        {"https://proxy.lan", UrlFault::kScheme, "", 80, "", ""},
        {"proxy.lan:3128/path", UrlFault::kNoHost, "", 80, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HttpProxyAddress p;
        EXPECT_EQ(SplitProxyText(c.text, &p), c.fault);
        if (c.fault != UrlFault::kNone) continue;
        EXPECT_EQ(p.host, c.host);
        EXPECT_EQ(p.port, c.port);
        EXPECT_EQ(p.user, c.user);
        EXPECT_EQ(p.password, c.password);
    }
}

TEST(HttpTunnel, RequestNamesTheServerWithoutSuffixAndCarriesTheProxyLogin) {
    HttpProxyAddress none;
    EXPECT_EQ(TunnelRequest("[::1]#2", 443, none),
              "CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\n\r\n");
    // RFC 7617's example, and the three lengths base64 pads differently.
    struct Case {
        const char* user;
        const char* password;
        const char* encoded;
    } cases[] = {
        {"Aladdin", "open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"a", "b", "YTpi"},
        {"a", "", "YTo="},
        {"ab", "", "YWI6"},
        {"", "", "Og=="},
    };
    for (const Case& c : cases) {
        HttpProxyAddress p;
        p.hasLogin = true;
        p.user = c.user;
        p.password = c.password;
        EXPECT_EQ(TunnelRequest("sms.example", 8443, p),
                  std::string("CONNECT sms.example:8443 HTTP/1.1\r\nHost: sms.example:8443\r\n"
                              "Proxy-Authorization: Basic ") +
                      c.encoded + "\r\n\r\n");
    }
}

TEST(HttpResponseHead, ParsesWhatAProxyAnswers) {
    struct Case {
        std::string data;
        HeadStatus status;
        int code;
        std::string reason;
        size_t length;  // head length when complete
    } cases[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", HeadStatus::kComplete, 200,
         "Connection established", 39},
        {"HTTP/1.0 200 OK\r\nProxy-Agent: tiny\r\n\r\nTLS", HeadStatus::kComplete, 200, "OK", 38},
        {"HTTP/1.1 200 OK\n\n", HeadStatus::kComplete, 200, "OK", 17},
        {"HTTP/1.1 403\r\n\r\n", HeadStatus::kComplete, 403, "", 16},
        {"HTTP/1.1 403 a\x01"
         "b\r\n\r\n",
         HeadStatus::kComplete, 403, "a b", 20},
        {"", HeadStatus::kIncomplete, 0, "", 0},
        {"HTT", HeadStatus::kIncomplete, 0, "", 0},
        {"HTTP/1.1 20", HeadStatus::kIncomplete, 0, "", 0},
        {"HTTP/1.1 200 OK\r\nServer: x\r\n", HeadStatus::kIncomplete, 200, "OK", 0},
        {"SSH-2.0-OpenSSH_9.2\r\n", HeadStatus::kMalformed, 0, "", 0},
        {"GARBAGE", HeadStatus::kMalformed, 0, "", 0},
        {std::string("\0\0\0\0\0\0", 6), HeadStatus::kMalformed, 0, "", 0},
        {"HTTP/1.1 2000 x\r\n\r\n", HeadStatus::kMalformed, 0, "", 0},
        {"HTTP/1.1 099 x\r\n\r\n", HeadStatus::kMalformed, 0, "", 0},
        {"HTTP/11 200 OK\r\n\r\n", HeadStatus::kMalformed, 0, "", 0},
        {"HTTP/1.1 200 OK\r\nno colon here\r\n\r\n", HeadStatus::kMalformed, 200, "OK", 0},
        {"HTTP/1.1 200 OK\r\nbad name: x\r\n\r\n", HeadStatus::kMalformed, 200, "OK", 0},
        {"HTTP/1.1 200 OK\r\n" + std::string(20000, 'a'), HeadStatus::kMalformed, 200, "OK", 0},
        {"HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", HeadStatus::kMalformed,
         200, "OK", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.substr(0, 40));
        HttpResponseHead head;
        size_t length = 0;
        EXPECT_EQ(ParseHttpResponseHead(c.data, &head, &length), c.status);
        if (c.status == HeadStatus::kMalformed) continue;
        EXPECT_EQ(head.status, c.code);
        EXPECT_EQ(head.reason, c.reason);
        EXPECT_EQ(length, c.length);
    }
    HttpResponseHead head;
    size_t length = 0;
    ASSERT_EQ(ParseHttpResponseHead("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                    "proxy-authenticate: Basic realm=\"tinyproxy\"\r\n\r\n",
                                    &head, &length),
              HeadStatus::kComplete);
    EXPECT_EQ(head.Field("Proxy-Authenticate"), "Basic realm=\"tinyproxy\"");
    EXPECT_EQ(StatusText(head), "407 Proxy Authentication Required");
}

TEST(HttpTemplateFile, ParsesTheSendSectionOrSaysWhyNot) {
    struct Case {
        std::string text;
        bool ok;
        std::string why;
        std::vector<std::pair<std::string, std::string>> values;
    } cases[] = {
        {"[Send]\nHostName=sms.example\n", true, "", {{"HostName", "sms.example"}}},
        {"\xEF\xBB\xBF[send]\r\n  HOSTNAME = sms.example \r\nUserName=\r\n",
         true,
         "",
         {{"hostname", "sms.example"}, {"UserName", ""}}},
        {";comment\n[Send]\n;HostName=x\nHostName=y\n", true, "", {{"HostName", "y"}}},
        {"[Send]\nA=1\nA=2\n[Other]\nB=2\n[Send]\nB=3\n", true, "", {{"A", "1"}, {"B", ""}}},
        {"[Send\nHostName=tolerant\n", true, "", {{"HostName", "tolerant"}}},
        {"", false, "is empty", {}},
        {"\n \r\n\t\n", false, "is empty", {}},
        {"[Other]\nHostName=x\n", false, "has no [Send] section", {}},
        {"HostName=x\n", false, "has no [Send] section", {}},
        {std::string("[Send]\nHostName=x\0y\n", 19),
         false,
         "is not a text file (it holds control characters or NUL bytes)",
         {}},
        {"\x7F"
         "ELF\x02\x01\x01",
         false,
         "is not a text file (it holds control characters or NUL bytes)",
         {}},
        {std::string("\xFF\xFE[\0S\0", 6),
         false,
         "is not a text file (it holds control characters or NUL bytes)",
         {}},
        {"[Send]\nUserName=" + std::string(150, 'u') + "\n",
         false,
         "has a UserName longer than 149 characters",
         {}},
        {"[Send]\nRootURL=" + std::string(250, 'r') + "\n",
         false,
         "has a RootURL longer than 249 characters",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        HttpTemplate t;
        std::string why;
        EXPECT_EQ(ParseHttpTemplate(c.text, &t, &why), c.ok);
        EXPECT_EQ(why, c.why);
        for (const auto& [key, value] : c.values) EXPECT_EQ(t.Value(key), value) << key;
    }
}

// A scratch directory with HTTPSMSC folders; removed afterwards.
struct Scratch {
    std::string dir = MakeTempDir("http-templates");
    ~Scratch() { RunCommand("rm -rf '" + dir + "'"); }
    void File(const std::string& relative, const std::string& text) const {
        RunCommand("mkdir -p \"$(dirname '" + dir + "/" + relative + "')\"");
        std::ofstream(dir + "/" + relative, std::ios::binary) << text;
    }
    void Dir(const std::string& relative) const {
        RunCommand("mkdir -p '" + dir + "/" + relative + "'");
    }
    static void Link(const std::string& target, const std::string& path) {
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    }
};

const char kGood[] = "[Send]\nHostName=sms.example\n";

std::vector<std::string> Names(const std::vector<HttpTemplateType>& types) {
    std::vector<std::string> names;
    for (const HttpTemplateType& t : types) names.push_back(t.name);
    return names;
}

TEST(HttpTemplateDirectories, ListsOnlyDirectoriesThatCanBeServerTypes) {
    Scratch s;
    const std::string priv = s.dir + "/private/", prog = s.dir + "/program/";
    for (const char* name :
         {"B Provider", "a provider", ".hidden", "Custom", "velm sms", "tab\tname", " padded",
          "bad\xFF"
          "name",
          "Program Clash", "Fournisseur \xC3\xA9=1;[x]"})
        s.File(std::string("private/HTTPSMSC/") + name + "/TEMPLATE.INI", kGood);
    s.Dir("private/HTTPSMSC/No File");
    s.File("private/HTTPSMSC/Lower Case/template.ini", kGood);  // the name is TEMPLATE.INI
    s.File("private/HTTPSMSC/notes.txt", "not a directory");
    // A link to a template directory inside HTTPSMSC is one; a link out of it is not.
    s.Link(priv + "HTTPSMSC/a provider", priv + "HTTPSMSC/Linked Inside");
    s.File("outside/Escape/TEMPLATE.INI", kGood);
    s.Link(s.dir + "/outside/Escape", priv + "HTTPSMSC/Linked Out");
    s.Link("/etc", priv + "HTTPSMSC/Etc");
    // The program directory's own; one named like a private one (any case) is shadowed.
    s.File("program/HTTPSMSC/PROGRAM CLASH/TEMPLATE.INI", kGood);
    s.File("program/HTTPSMSC/Shipped/TEMPLATE.INI", kGood);

    std::vector<HttpTemplateType> types = ListHttpTemplateTypes(priv, prog);
    EXPECT_EQ(Names(types),
              (std::vector<std::string>{"a provider", "B Provider", "Fournisseur \xC3\xA9=1;[x]",
                                        "Linked Inside", "Program Clash", "Shipped"}));
    for (const HttpTemplateType& t : types)
        EXPECT_EQ(t.base, t.name == "Shipped" ? prog + "HTTPSMSC/" : priv + "HTTPSMSC/") << t.name;

    // One directory given as both lists each template once; missing directories list nothing.
    EXPECT_EQ(Names(ListHttpTemplateTypes(prog, prog)),
              (std::vector<std::string>{"PROGRAM CLASH", "Shipped"}));
    EXPECT_TRUE(ListHttpTemplateTypes(s.dir + "/none/", "").empty());
}

TEST(HttpTemplateDirectories, ReadsOnlyAnOrdinaryFileInsideItsDirectory) {
    Scratch s;
    const std::string base = s.dir + "/HTTPSMSC/";
    s.File("HTTPSMSC/Good/TEMPLATE.INI", kGood);
    s.Dir("HTTPSMSC/Fifo");
    ASSERT_EQ(mkfifo((base + "Fifo/TEMPLATE.INI").c_str(), 0600), 0);
    s.Dir("HTTPSMSC/Folder/TEMPLATE.INI");
    s.File("HTTPSMSC/Huge/TEMPLATE.INI",
           "[Send]\nHostName=x\n" + std::string(kMaxHttpTemplateSize, ';'));
    s.Dir("HTTPSMSC/Escape");
    s.Link("/etc/hostname", base + "Escape/TEMPLATE.INI");
    s.Dir("HTTPSMSC/Sibling");
    s.Link(base + "Good/TEMPLATE.INI", base + "Sibling/TEMPLATE.INI");
    s.Dir("HTTPSMSC/Dangling");
    s.Link(base + "none", base + "Dangling/TEMPLATE.INI");
    struct Case {
        const char* name;
        std::string why;  // empty: read
    } cases[] = {
        {"Good", ""},
        {"Sibling", ""},
        {"Fifo", "is not a regular file"},
        {"Folder", "is not a regular file"},
        {"Huge", "is larger than 65536 bytes"},
        {"Dangling", "does not exist"},
        {"Gone", "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTemplate t;
        std::string why;
        bool ok = ReadHttpTemplate({c.name, base}, &t, &why);
        EXPECT_EQ(ok, c.why.empty());
        if (ok) {
            EXPECT_EQ(t.Value("HostName"), "sms.example");
        } else {
            EXPECT_EQ(why, base + c.name + "/TEMPLATE.INI " + c.why);
        }
    }
    HttpTemplate t;
    std::string why;
    EXPECT_FALSE(ReadHttpTemplate({"Escape", base}, &t, &why));
    EXPECT_NE(why.find("lies outside"), std::string::npos) << why;
}

// The build puts the shipped templates into the program directory; each is a usable template
// whose server URL splits.
TEST(HttpTemplateDirectories, ShippedTemplatesAreListedAndUsable) {
    std::vector<HttpTemplateType> types =
        ListHttpTemplateTypes("", std::string(VELM_BIN_DIR) + "/");
    std::vector<std::string> names = Names(types);
    EXPECT_NE(std::find(names.begin(), names.end(), "Generic JSON POST"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Generic HTTP GET"), names.end());
    for (const HttpTemplateType& type : types) {
        SCOPED_TRACE(type.name);
        HttpTemplate t;
        std::string why;
        ASSERT_TRUE(ReadHttpTemplate(type, &t, &why)) << why;
        HttpServerUrl u;
        EXPECT_EQ(
            SplitServerUrl(BuildServerUrl(IsYes(t.Value("UseSSL")), t.Value("HostName"),
                                          ReadNumber(t.Value("HostPort")), t.Value("RootURL")),
                           &u),
            UrlFault::kNone);
        EXPECT_FALSE(t.Value("Method").empty());
        EXPECT_FALSE(t.Value("URLText").empty());
        EXPECT_NE((t.Value("URLText") + t.Value("BodyText")).find("@@PhoneNumber@@"),
                  std::string::npos);
    }
}

TEST(HttpCharsets, SortedConvertibleAndAlwaysUtf8) {
    const std::vector<std::string>& names = HttpCharsetList();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    for (const char* wanted : {"utf-8", "iso-8859-1", "windows-1252", "us-ascii"})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
    for (const std::string& n : names) {
        const std::vector<std::string>& all = HttpCharsetCandidates();
        EXPECT_NE(std::find(all.begin(), all.end(), n), all.end()) << n;
    }
}

}  // namespace
