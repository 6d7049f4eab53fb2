// The HTTP Connection dialog through the test host: defaults, server types and template
// directories, the checks of OK, URL and name edge cases, loading an existing connection and
// the descriptor it returns, "TEST:". The server is a loopback listener, or a loopback port
// nobody listens on where the check must fail; TLS and proxies are in the peer test.
#include "connections/http_dialog.h"

#include <gtest/gtest.h>

#include <fstream>

#include "connections/routing_group.h"
#include "tests/connections/fixture.h"
#include "tests/http/http_fixture.h"
#include "tests/peers/peer_process.h"
#include "ui/testhost.h"

namespace {

using HttpDialogTest = HttpDialogFixture;

const char kOk[] = "HTTP Connection OK.\r\nSend a test message to verify proper configuration.";
const char kVelmText[] = "/?PhoneNumber=@@PhoneNumber@@&Text=@@Text@@";
const char kVelmBinary[] =
    "/?PhoneNumber=@@PhoneNumber@@&Binary=1&Data=@@Data@@&UDH=@@UDH@@&pid=@@pid@@&dcs=@@dcs@@";

void WriteFile(const std::string& path, const std::string& text) {
    RunCommand("mkdir -p \"$(dirname '" + path + "')\"");
    std::ofstream(path, std::ios::binary) << text;
}

// A custom connection's two templates, good ones.
void TypeTemplates(TestHost& host, Window* w) {
    host.Type(w, IDC_HTTP_TEMPLATE_TEXT, "/send?to=@@PhoneNumber@@&text=@@Text@@");
    host.Type(w, IDC_HTTP_TEMPLATE_BINARY, "/send?to=@@PhoneNumber@@&data=@@Data@@");
}

}  // namespace

TEST_F(HttpDialogTest, NewVelmSmsConnectionPassesTheCheck) {
    GatewayDir dir;
    LoopbackListener server;
    ASSERT_NE(server.port, 0u);
    TestHost host;
    std::string d;
    intptr_t r = RunHttp(host, &d, [&](Window* w) {
        EXPECT_EQ(GetTitle(w), "HTTP Connection");
        EXPECT_EQ(GetSelectedText(w, IDC_HTTP_SERVER_TYPE), "Custom");
        EXPECT_EQ(ItemText(w, IDC_HTTP_SERVER_TYPE, 1), "Velm SMS");
        EXPECT_EQ(ItemText(w, IDC_HTTP_SERVER_TYPE, 2), "BT Ignite");
        EXPECT_EQ(GetSelectedText(w, IDC_HTTP_CHARSET), "utf-8");
        EXPECT_EQ(GetText(w, IDC_HTTP_THREADS), "1");
        EXPECT_TRUE(IsChecked(w, IDC_HTTP_UNICODE_HEX));
        EXPECT_FALSE(IsChecked(w, IDC_HTTP_LONG_7BIT));
        EXPECT_FALSE(IsChecked(w, IDC_HTTP_USE_PROXY));
        EXPECT_FALSE(IsEnabled(w, IDC_HTTP_PROXY));
        EXPECT_FALSE(IsEnabled(w, IDC_HTTP_PROXY_LABEL));
        EXPECT_TRUE(IsChecked(w, IDC_SENDER_OVERRIDE));
        EXPECT_FALSE(IsEnabled(w, IDC_SENDER_OVERRIDE));
        EXPECT_TRUE(IsChecked(w, IDC_ROUTE_ANY_TRAFFIC));
        EXPECT_TRUE(IsVisible(w, IDC_HTTP_TEMPLATE_TEXT));
        EXPECT_EQ(GetFocus(w), IDC_HTTP_ROUTE_NAME);
        host.Pick(w, IDC_HTTP_SERVER_TYPE, "Velm SMS");
        EXPECT_EQ(GetText(w, IDC_HTTP_TEMPLATE_TEXT), kVelmText);
        EXPECT_EQ(GetText(w, IDC_HTTP_TEMPLATE_BINARY), kVelmBinary);
        EXPECT_TRUE(IsChecked(w, IDC_HTTP_AUTH));
        host.Type(w, IDC_HTTP_URL, "http://127.0.0.1:" + server.Port() + "/sms");
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text, kOk);
    EXPECT_EQ(host.LastMessage().flags, unsigned(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(d, "HTTP - 127.0.0.1:" + server.Port() + "\tRootURL=sms\tTemplateText=" + kVelmText +
                     "\tTemplateBinary=" + kVelmBinary +
                     "\tServerType=Velm SMS\tHTTPUseAuth=Yes\tSenderAddressOverride=Yes"
                     "\tUseSSL=No\tThreadCount=1\tLongTextAsText=Yes");
    EXPECT_EQ(host.WaitDepth(), 0);
    EXPECT_EQ(host.ProgressLines(),
              (std::vector<std::string>{"Connecting to server 127.0.0.1:" + server.Port() + "...",
                                        "Connected to server 127.0.0.1:" + server.Port() + ".",
                                        "Check passed."}));
    EXPECT_TRUE(host.Failures().empty());
}

TEST_F(HttpDialogTest, ServerTypesFillTheTemplatesAndTypingMakesACustomOne) {
    GatewayDir dir;
    TestHost host;
    std::string d;
    RunHttp(host, &d, [&](Window* w) {
        host.Pick(w, IDC_HTTP_SERVER_TYPE, "Velm SMS");
        // Typing in a template keeps the text and makes the type "Custom".
        host.Type(w, IDC_HTTP_TEMPLATE_TEXT, std::string(kVelmText) + "&From=me");
        EXPECT_EQ(GetSelectedText(w, IDC_HTTP_SERVER_TYPE), "Custom");
        EXPECT_EQ(GetText(w, IDC_HTTP_TEMPLATE_TEXT), std::string(kVelmText) + "&From=me");
        EXPECT_EQ(GetText(w, IDC_HTTP_TEMPLATE_BINARY), kVelmBinary);
        EXPECT_TRUE(IsChecked(w, IDC_HTTP_AUTH));
        host.Pick(w, IDC_HTTP_SERVER_TYPE, "BT Ignite");
        EXPECT_EQ(GetText(w, IDC_HTTP_TEMPLATE_TEXT),
                  "/IgniteSolns/sms-bin/wapper.pl?user=@@UserName@@&pass=@@Password@@"
                  "&number=@@PhoneNumber@@&message=@@Text@@");
        EXPECT_FALSE(IsChecked(w, IDC_HTTP_AUTH));
        // Picking "Custom" clears both templates.
        host.Pick(w, IDC_HTTP_SERVER_TYPE, "Custom");
        EXPECT_EQ(GetText(w, IDC_HTTP_TEMPLATE_TEXT), "");
        EXPECT_EQ(GetText(w, IDC_HTTP_TEMPLATE_BINARY), "");
        // The proxy box enables its field and label.
        host.Click(w, IDC_HTTP_USE_PROXY);
        EXPECT_TRUE(IsEnabled(w, IDC_HTTP_PROXY));
        EXPECT_TRUE(IsEnabled(w, IDC_HTTP_PROXY_LABEL));
        host.Click(w, IDCANCEL);
    });
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_TRUE(host.Failures().empty());
}

TEST_F(HttpDialogTest, ChecksOfOkKeepTheDialogOpenAndContactNobody) {
    GatewayDir dir;
    const std::string ok = "http://127.0.0.1:1/";
    struct Case {
        std::string url;
        const char* proxy;  // null: no proxy
        const char* text;
        const char* binary;
        const char* message;
        int focus;
    } cases[] = {
        {"", nullptr, "@@PhoneNumber@@ @@Text@@", "@@PhoneNumber@@ @@Data@@", "Field is required",
         IDC_HTTP_URL},
        {"ftp://sms.example/", nullptr, "", "", "Server URL must begin with http:// or https://",
         IDC_HTTP_URL},
        {"https://", nullptr, "", "", "Server URL must name a host", IDC_HTTP_URL},
        {"https://user:secret@/", nullptr, "", "", "Server URL must name a host", IDC_HTTP_URL},
        {"http://sms.example:65536/", nullptr, "", "", "Invalid Port Number", IDC_HTTP_URL},
        {"http://sms.example:99999999/", nullptr, "", "", "Invalid Port Number", IDC_HTTP_URL},
        {"http://sms.example/" + std::string(250, 'p'), nullptr, "", "",
         "The path of the server URL must not be longer than 249 characters", IDC_HTTP_URL},
        {"http://" + std::string(8184, 'h'), nullptr, "", "", "Server host name is too long",
         IDC_HTTP_URL},
        {ok, "", "", "", "Field is required", IDC_HTTP_PROXY},
        {ok, "proxy.lan:99999", "", "", "Invalid Port Number", IDC_HTTP_PROXY},
        {ok, "proxy.lan:3128/x", "", "", "Proxy server must be given as host or host:port",
         IDC_HTTP_PROXY},
        {ok, nullptr, "", "", "Field is required", IDC_HTTP_TEMPLATE_TEXT},
        {ok, nullptr, "/send?text=@@Text@@", "", "Template must contain @@PhoneNumber@@ parameter!",
         IDC_HTTP_TEMPLATE_TEXT},
        {ok, nullptr, "/send?to=@@PhoneNumber@@", "",
         "Template must contain @@Text@@ or @@Data@@ or @@DataBin@@ parameter!",
         IDC_HTTP_TEMPLATE_TEXT},
        {ok, nullptr, "/?to=@@PhoneNumber@@&t=@@Text@@", "", "Field is required",
         IDC_HTTP_TEMPLATE_BINARY},
        {ok, nullptr, "/?to=@@PhoneNumber@@&t=@@Text@@", "/?to=@@PhoneNumber@@&udh=@@UDH@@",
         "Template must contain @@Text@@ or @@Data@@ or @@DataBin@@ parameter!",
         IDC_HTTP_TEMPLATE_BINARY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 60) + " / " + c.message);
        TestHost host;
        std::string d;
        intptr_t r = RunHttp(host, &d, [&](Window* w) {
            host.Type(w, IDC_HTTP_URL, c.url);
            if (c.proxy) {
                host.Click(w, IDC_HTTP_USE_PROXY);
                host.Type(w, IDC_HTTP_PROXY, c.proxy);
            }
            host.Type(w, IDC_HTTP_TEMPLATE_TEXT, c.text);
            host.Type(w, IDC_HTTP_TEMPLATE_BINARY, c.binary);
            host.Click(w, IDOK);
            EXPECT_FALSE(host.Ended(w));
            EXPECT_EQ(GetFocus(w), c.focus);
            host.Click(w, IDCANCEL);
        });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(d, "");
        ASSERT_EQ(host.Messages().size(), 1u);
        EXPECT_EQ(host.LastMessage().text, c.message);
        EXPECT_EQ(host.LastMessage().flags, unsigned(MB_OK | MB_ICONERROR));
        EXPECT_TRUE(host.ProgressLines().empty()) << "nothing may be contacted";
    }
}

// Placeholders are found in any letter case, and @@DataBin@@ is a content placeholder.
TEST_F(HttpDialogTest, PlaceholdersInAnyCasePass) {
    GatewayDir dir;
    LoopbackListener server;
    TestHost host;
    std::string d;
    intptr_t r = RunHttp(host, &d, [&](Window* w) {
        host.Type(w, IDC_HTTP_URL, "127.0.0.1:" + server.Port());
        host.Type(w, IDC_HTTP_TEMPLATE_TEXT, "/?to=@@phonenumber@@&t=@@text@@");
        host.Type(w, IDC_HTTP_TEMPLATE_BINARY, "/?to=@@PHONENUMBER@@&b=@@databin@@");
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(host.LastMessage().text, kOk);
    EXPECT_NE(d.find("\tTemplateText=/?to=@@phonenumber@@&t=@@text@@\t"), std::string::npos) << d;
    EXPECT_NE(d.find("\tServerType=Custom\t"), std::string::npos) << d;
}

// A server or proxy that refuses: the message with the error icon and an OK button, the dialog
// stays open with the focus on the field to mend; it cannot be saved from there.
TEST_F(HttpDialogTest, ARefusingServerOrProxyKeepsTheDialogOpen) {
    GatewayDir dir;
    int refused = FreePort();
    struct Case {
        bool proxy;
        std::string message;
        int focus;
    } cases[] = {
        {false, "Unable to connect to server 127.0.0.1:" + std::to_string(refused), IDC_HTTP_URL},
        {true, "Unable to connect to proxy server 127.0.0.1:" + std::to_string(refused),
         IDC_HTTP_PROXY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TestHost host;
        std::string d = "untouched";
        intptr_t r = RunHttp(host, &d, [&](Window* w) {
            host.Type(w, IDC_HTTP_URL, "http://127.0.0.1:" + std::to_string(refused) + "/");
            if (c.proxy) {
                host.Click(w, IDC_HTTP_USE_PROXY);
                host.Type(w, IDC_HTTP_PROXY, "127.0.0.1:" + std::to_string(refused));
            }
            TypeTemplates(host, w);
            host.Click(w, IDOK);
            EXPECT_FALSE(host.Ended(w));
            EXPECT_EQ(GetFocus(w), c.focus);
            host.Click(w, IDOK);  // again: still refused, still open
            EXPECT_FALSE(host.Ended(w));
            host.Click(w, IDCANCEL);
        });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(d, "untouched");
        ASSERT_EQ(host.Messages().size(), 2u);
        for (const ShownMessage& m : host.Messages()) {
            EXPECT_EQ(m.text, c.message);
            EXPECT_EQ(m.flags, unsigned(MB_OK | MB_ICONERROR));
        }
        EXPECT_TRUE(HasProgress(host, "Connection refused"));
        EXPECT_EQ(host.WaitDepth(), 0);
    }
}

// A login typed into the URL goes to the login fields; neither the name, the stored values nor
// a progress line carries it.
TEST_F(HttpDialogTest, ALoginInTheUrlMovesToTheLoginFields) {
    GatewayDir dir;
    LoopbackListener server;
    TestHost host;
    std::string d;
    intptr_t r = RunHttp(host, &d, [&](Window* w) {
        host.Type(w, IDC_HTTP_USER, "old");
        host.Type(w, IDC_HTTP_URL,
                  "http://acct:S%40cret-7@127.0.0.1:" + server.Port() + "/sms?x=a@b");
        TypeTemplates(host, w);
        host.Click(w, IDOK);
        EXPECT_EQ(GetText(w, IDC_HTTP_URL), "http://127.0.0.1:" + server.Port() + "/sms?x=a@b");
        EXPECT_EQ(GetText(w, IDC_HTTP_USER), "acct");
        EXPECT_EQ(GetText(w, IDC_HTTP_PASSWORD), "S@cret-7");
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(std::string(DescriptorName(d)), "HTTP - 127.0.0.1:" + server.Port());
    EXPECT_NE(d.find("\tRootURL=sms?x=a@b\tUserName=acct\tPassword=S@cret-7\t"), std::string::npos)
        << d;
    ExpectNoProgressHolds(host, {"S@cret", "S%40cret", "acct"});
}

TEST_F(HttpDialogTest, NamesFromUrlsWithPortsPathsAndIpv6Addresses) {
    GatewayDir dir;
    LoopbackListener v4;
    LoopbackListener v6(true);
    struct Case {
        std::string url;
        std::string name, root;
        unsigned port;
    } cases[] = {
        {"http://127.0.0.1:" + v4.Port() + "/sms/send", "HTTP - 127.0.0.1:" + v4.Port(), "sms/send",
         v4.port},
        {"HTTP://127.0.0.1:000" + v4.Port(), "HTTP - 127.0.0.1:" + v4.Port(), "", v4.port},
        {"http://[::1]:" + v6.Port() + "/v1", "HTTP - [::1]:" + v6.Port(), "v1", v6.port},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        if (c.port == 0) continue;  // no IPv6 loopback here
        TestHost host;
        std::string d;
        intptr_t r = RunHttp(host, &d, [&](Window* w) {
            host.Type(w, IDC_HTTP_URL, c.url);
            TypeTemplates(host, w);
            host.Click(w, IDOK);
        });
        EXPECT_EQ(r, 1);
        EXPECT_EQ(host.LastMessage().text, kOk);
        EXPECT_EQ(std::string(DescriptorName(d)), c.name);
        if (!c.root.empty())
            EXPECT_NE(d.find("\tRootURL=" + c.root + "\t"), std::string::npos) << d;
        else
            EXPECT_EQ(d.find("\tRootURL="), std::string::npos) << d;
    }
}

// An https URL without a port is port 443 in the name, and the connection shows it again as
// "https://", the host and "/". Without the SSL available flag the check is the TCP connection.
TEST_F(HttpDialogTest, HttpsWithoutAPortIs443AndShowsWithoutIt) {
    GatewayDir dir;
    LoopbackListener server(false, 443);
    if (server.port != 443) GTEST_SKIP() << "port 443 cannot be had here";
    SetHttpDialogEnv(RealHttpEnv(false));
    TestHost host;
    std::string d;
    intptr_t r = RunHttp(host, &d, [&](Window* w) {
        host.Type(w, IDC_HTTP_URL, "https://127.0.0.1");
        TypeTemplates(host, w);
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(std::string(DescriptorName(d)), "HTTP - 127.0.0.1:443");
    EXPECT_NE(d.find("\tUseSSL=Yes\t"), std::string::npos) << d;
    EXPECT_TRUE(HasProgress(host, "SSL/TLS is not available on this computer"));
    // Opened again with what it returned:
    std::string again = d;
    RunHttp(host, &again, [&](Window* w) {
        EXPECT_EQ(GetText(w, IDC_HTTP_URL), "https://127.0.0.1/");
        host.Click(w, IDCANCEL);
    });
}

TEST_F(HttpDialogTest, ExistingConnectionLoadsAndReturnsOnlyWhatChanged) {
    LoopbackListener server;
    std::string name = "HTTP - 127.0.0.1:" + server.Port();
    GatewayDir dir("[" + name +
                   "]\nRouteName=Main\nUseSSL=No\nRootURL=/api\nUserName=acct\nPassword=Secret\n"
                   "ServerType=velm sms\nTemplateText=" +
                   kVelmText + "\nTemplateBinary=" + kVelmBinary +
                   "\nHTTPUseAuth=Yes\nRemovePlus=Yes\nThreadCount=4\nLongTextAsText=Yes\n"
                   "UnicodeAsText=Yes\nCharset=ISO-8859-1\nSenderAddress=Velm\n"
                   "SenderAddressOverride=No\nRoute1=+49\n");
    TestHost host;
    std::string d = name;
    intptr_t r = RunHttp(host, &d, [&](Window* w) {
        EXPECT_EQ(GetText(w, IDC_HTTP_URL), "http://127.0.0.1:" + server.Port() + "/api");
        EXPECT_EQ(GetText(w, IDC_HTTP_ROUTE_NAME), "Main");
        EXPECT_EQ(GetSelectedText(w, IDC_HTTP_SERVER_TYPE), "Velm SMS");
        EXPECT_TRUE(IsVisible(w, IDC_HTTP_TEMPLATE_TEXT));
        EXPECT_EQ(GetText(w, IDC_HTTP_USER), "acct");
        EXPECT_TRUE(IsChecked(w, IDC_HTTP_AUTH));
        EXPECT_TRUE(IsChecked(w, IDC_HTTP_REMOVE_PLUS));
        EXPECT_FALSE(IsChecked(w, IDC_HTTP_SEND_LONG));
        EXPECT_FALSE(IsChecked(w, IDC_HTTP_LONG_7BIT));
        EXPECT_FALSE(IsChecked(w, IDC_HTTP_UNICODE_HEX));
        EXPECT_EQ(GetSelectedText(w, IDC_HTTP_CHARSET), "iso-8859-1");
        EXPECT_EQ(GetText(w, IDC_HTTP_THREADS), "4");
        EXPECT_EQ(GetText(w, IDC_SENDER_ADDRESS), "Velm");
        EXPECT_FALSE(IsChecked(w, IDC_SENDER_OVERRIDE));
        EXPECT_EQ(ItemText(w, IDC_ROUTE_LIST, 0), "+49");
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    // Opened and saved unchanged: only the name (the stored "/api" is the URL's "api").
    EXPECT_EQ(d, name);

    // Edits: the password's case, utf-8 (stored as nothing), "0" connections, the 7-bit box.
    d = name;
    host.ClearMessages();
    r = RunHttp(host, &d, [&](Window* w) {
        host.Type(w, IDC_HTTP_PASSWORD, "secret");
        host.Pick(w, IDC_HTTP_CHARSET, "utf-8");
        host.Type(w, IDC_HTTP_THREADS, "0");
        host.Click(w, IDC_HTTP_LONG_7BIT);
        host.Type(w, IDC_HTTP_ROUTE_NAME, name);  // the name itself is no route name
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(d, name + "\tRouteName=\tPassword=secret\tThreadCount=1\tLongTextAsText=\tCharset=");
}

TEST_F(HttpDialogTest, MaxConnectionsIsANumberFromOne) {
    GatewayDir dir;
    LoopbackListener server;
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {{"0", "1"}, {"", "1"}, {"abc", "1"}, {" 7 ", "7"}, {"12x", "12"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TestHost host;
        std::string d;
        RunHttp(host, &d, [&](Window* w) {
            host.Type(w, IDC_HTTP_URL, "127.0.0.1:" + server.Port());
            TypeTemplates(host, w);
            host.Type(w, IDC_HTTP_THREADS, c.typed);
            host.Click(w, IDOK);
        });
        EXPECT_NE(d.find(std::string("\tThreadCount=") + c.stored + "\t"), std::string::npos) << d;
    }
}

// A charset the list lacks (stored by hand, or one iconv here cannot convert) is shown and kept.
TEST_F(HttpDialogTest, AStoredCharsetOutsideTheListIsKept) {
    LoopbackListener server;
    std::string name = "HTTP - 127.0.0.1:" + server.Port();
    GatewayDir dir("[" + name +
                   "]\nServerType=Custom\nTemplateText=@@PhoneNumber@@@@Text@@\n"
                   "TemplateBinary=@@PhoneNumber@@@@Data@@\nCharset=x-provider-special\n");
    TestHost host;
    std::string d = name;
    RunHttp(host, &d, [&](Window* w) {
        EXPECT_EQ(GetSelectedText(w, IDC_HTTP_CHARSET), "x-provider-special");
        host.Click(w, IDOK);
    });
    EXPECT_EQ(d.find("Charset"), std::string::npos) << d;
}

TEST_F(HttpDialogTest, SecondConnectionToOneServerGetsASuffix) {
    GatewayDir dir;
    LoopbackListener server;
    std::string name = "HTTP - 127.0.0.1:" + server.Port();
    g_http.names = {name, "HTTP - 127.0.0.1#2:" + server.Port()};
    TestHost host;
    std::string d;
    RunHttp(host, &d, [&](Window* w) {
        host.Type(w, IDC_HTTP_URL, "http://127.0.0.1:" + server.Port() + "/");
        TypeTemplates(host, w);
        host.Click(w, IDOK);
    });
    EXPECT_EQ(host.LastMessage().text, kOk);
    EXPECT_EQ(std::string(DescriptorName(d)), "HTTP - 127.0.0.1#3:" + server.Port());
    // The existing connection, edited without touching its URL, keeps its name.
    std::string existing = name;
    RunHttp(host, &existing, [&](Window* w) {
        TypeTemplates(host, w);
        host.Click(w, IDOK);
    });
    EXPECT_EQ(std::string(DescriptorName(existing)), name);
}

TEST_F(HttpDialogTest, TestPrefixChecksAtOnce) {
    LoopbackListener server;
    int refused = FreePort();
    for (unsigned port : {server.port, static_cast<unsigned>(refused)}) {
        std::string name = "HTTP - 127.0.0.1:" + std::to_string(port);
        GatewayDir dir("[" + name + "]\nServerType=Velm SMS\nTemplateText=" + kVelmText +
                       "\nTemplateBinary=" + kVelmBinary + "\n");
        TestHost host;
        std::string d = "test:" + name;
        intptr_t r;
        if (port == server.port) {
            r = HttpConnectionDialog(nullptr, &d);
            EXPECT_EQ(r, 1);
            EXPECT_EQ(host.LastMessage().text, kOk);
            EXPECT_EQ(std::string(DescriptorName(d)), name);
        } else {
            // A failed check leaves the dialog open for correction.
            r = RunHttp(host, &d, [&](Window* w) {
                EXPECT_FALSE(host.Ended(w));
                host.Click(w, IDCANCEL);
            });
            EXPECT_EQ(r, 0);
            EXPECT_EQ(host.LastMessage().text,
                      "Unable to connect to server 127.0.0.1:" + std::to_string(port));
        }
    }
}

// ---- template directories -----------------------------------------------------------------

class HttpTemplateDialogTest : public HttpDialogFixture {
protected:
    GatewayDir dir;
    std::string program = MakeTempDir("http-program") + "/";
    void SetUp() override {
        HttpDialogFixture::SetUp();
        g_http.programDir = program;
    }
    void TearDown() override { RunCommand("rm -rf '" + program + "'"); }
    void Private(const std::string& name, const std::string& text) {
        WriteFile(dir.path + "HTTPSMSC/" + name + "/TEMPLATE.INI", text);
    }
    void Shipped(const std::string& name, const std::string& text) {
        WriteFile(program + "HTTPSMSC/" + name + "/TEMPLATE.INI", text);
    }
};

TEST_F(HttpTemplateDialogTest, ATemplateDirectoryPresetsTheConnection) {
    LoopbackListener server;
    Private("Acme SMS", "[Send]\nHostName=127.0.0.1\nHostPort=" + server.Port() +
                            "\nUseSSL=No\nRootURL=/gw/send\nUserName=\nPassword=FromTemplate\n"
                            "HTTPUseAuth=Yes\nRemovePlus=Yes\nSendLongMessage=Yes\nHTTPProxy=\n"
                            "SenderAddress=ACME\nSenderAddressOverride=No\nThreadCount=3\n"
                            "LongTextAsText=No\nUnicodeAsText=Yes\nCharset=WINDOWS-1252\n");
    Private("Broken", "");
    Shipped("Shipped One", "[Send]\nHostName=sms.example\n");
    TestHost host;
    std::string d;
    intptr_t r = RunHttp(host, &d, [&](Window* w) {
        ASSERT_EQ(ItemCount(w, IDC_HTTP_SERVER_TYPE), 6);
        EXPECT_EQ(ItemText(w, IDC_HTTP_SERVER_TYPE, 3), "Acme SMS");
        EXPECT_EQ(ItemText(w, IDC_HTTP_SERVER_TYPE, 4), "Broken");
        EXPECT_EQ(ItemText(w, IDC_HTTP_SERVER_TYPE, 5), "Shipped One");
        host.Type(w, IDC_HTTP_USER, "typed-user");
        host.Type(w, IDC_HTTP_PASSWORD, "typed-password");
        host.Click(w, IDC_HTTP_USE_PROXY);
        host.Type(w, IDC_HTTP_PROXY, "proxy.lan:3128");
        host.Pick(w, IDC_HTTP_SERVER_TYPE, "Acme SMS");
        EXPECT_EQ(GetText(w, IDC_HTTP_URL), "http://127.0.0.1:" + server.Port() + "/gw/send");
        EXPECT_EQ(GetText(w, IDC_HTTP_USER), "typed-user");  // the template's is empty
        EXPECT_EQ(GetText(w, IDC_HTTP_PASSWORD), "FromTemplate");
        EXPECT_TRUE(IsChecked(w, IDC_HTTP_AUTH));
        EXPECT_TRUE(IsChecked(w, IDC_HTTP_REMOVE_PLUS));
        EXPECT_TRUE(IsChecked(w, IDC_HTTP_SEND_LONG));
        EXPECT_FALSE(IsChecked(w, IDC_HTTP_USE_PROXY));  // its HTTPProxy is empty
        EXPECT_FALSE(IsEnabled(w, IDC_HTTP_PROXY));
        EXPECT_EQ(GetText(w, IDC_SENDER_ADDRESS), "ACME");
        EXPECT_TRUE(IsEnabled(w, IDC_SENDER_OVERRIDE));
        EXPECT_FALSE(IsChecked(w, IDC_SENDER_OVERRIDE));
        EXPECT_EQ(GetText(w, IDC_HTTP_THREADS), "3");
        EXPECT_TRUE(IsChecked(w, IDC_HTTP_LONG_7BIT));
        EXPECT_FALSE(IsChecked(w, IDC_HTTP_UNICODE_HEX));
        EXPECT_EQ(GetSelectedText(w, IDC_HTTP_CHARSET), "windows-1252");
        for (int id : {IDC_HTTP_TEXT_LABEL, IDC_HTTP_TEMPLATE_TEXT, IDC_HTTP_BINARY_LABEL,
                       IDC_HTTP_TEMPLATE_BINARY})
            EXPECT_FALSE(IsVisible(w, id)) << id;
        // An unusable template changes nothing and says why.
        host.Pick(w, IDC_HTTP_SERVER_TYPE, "Broken");
        EXPECT_EQ(GetSelectedText(w, IDC_HTTP_SERVER_TYPE), "Acme SMS");
        EXPECT_EQ(GetText(w, IDC_HTTP_PASSWORD), "FromTemplate");
        EXPECT_EQ(GetFocus(w), IDC_HTTP_SERVER_TYPE);
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    ASSERT_EQ(host.Messages().size(), 2u);
    EXPECT_EQ(host.Messages()[0].text, "The server type \"Broken\" cannot be used:\r\n\r\n" +
                                           dir.path + "HTTPSMSC/Broken/TEMPLATE.INI is empty");
    EXPECT_EQ(host.Messages()[1].text, kOk);
    // Template types return no templates (checked by nobody: the gateway reads the file).
    EXPECT_EQ(d, "HTTP - 127.0.0.1:" + server.Port() +
                     "\tRootURL=gw/send\tUserName=typed-user\tPassword=FromTemplate"
                     "\tServerType=Acme SMS\tHTTPUseAuth=Yes\tSenderAddress=ACME"
                     "\tSenderAddressOverride=No\tUseSSL=No\tRemovePlus=Yes\tSendLongMessage=Yes"
                     "\tThreadCount=3\tUnicodeAsText=Yes\tCharset=windows-1252");
}

// The template file is read again on OK: one that went bad meanwhile is not saved.
TEST_F(HttpTemplateDialogTest, ATemplateThatWentBadIsNotSaved) {
    LoopbackListener server;
    std::string good = "[Send]\nHostName=127.0.0.1\nHostPort=" + server.Port() + "\n";
    struct Case {
        const char* what;
        std::string text;
        std::string why;
    } cases[] = {
        {"binary",
         std::string("\x7F"
                     "ELF\0\0\0",
                     7),
         "is not a text file (it holds control characters or NUL bytes)"},
        {"no section", "[Receive]\nHostName=x\n", "has no [Send] section"},
        {"huge", "[Send]\n" + std::string(70000, ';'), "is larger than 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Private("Provider", good);
        TestHost host;
        std::string d;
        intptr_t r = RunHttp(host, &d, [&](Window* w) {
            host.Pick(w, IDC_HTTP_SERVER_TYPE, "Provider");
            Private("Provider", c.text);
            host.Click(w, IDOK);
            EXPECT_FALSE(host.Ended(w));
            EXPECT_EQ(GetFocus(w), IDC_HTTP_SERVER_TYPE);
            host.Click(w, IDCANCEL);
        });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(host.LastMessage().text, "The server type \"Provider\" cannot be used:\r\n\r\n" +
                                               dir.path + "HTTPSMSC/Provider/TEMPLATE.INI " +
                                               c.why);
        EXPECT_TRUE(host.ProgressLines().empty());
    }
}

// A private template of the same name wins over the shipped one; a stored type whose directory
// is gone is named, and the connection is shown as "Custom".
TEST_F(HttpTemplateDialogTest, PrivateTemplatesShadowShippedOnesAndMissingOnesAreNamed) {
    LoopbackListener server;
    Private("provider", "[Send]\nHostName=127.0.0.1\nHostPort=" + server.Port() + "\n");
    Shipped("Provider", "[Send]\nHostName=shipped.example\n");
    TestHost host;
    std::string d;
    RunHttp(host, &d, [&](Window* w) {
        EXPECT_EQ(ItemCount(w, IDC_HTTP_SERVER_TYPE), 4);
        host.Pick(w, IDC_HTTP_SERVER_TYPE, "provider");
        EXPECT_EQ(GetText(w, IDC_HTTP_URL), "http://127.0.0.1:" + server.Port() + "/");
        host.Click(w, IDCANCEL);
    });

    std::string name = "HTTP - 127.0.0.1:" + server.Port();
    dir.Write("SMSGW.INI", "[" + name + "]\nServerType=Vanished Provider\n");
    ini::DropCache();
    host.ClearMessages();
    d = name;
    RunHttp(host, &d, [&](Window* w) {
        EXPECT_EQ(GetSelectedText(w, IDC_HTTP_SERVER_TYPE), "Custom");
        EXPECT_TRUE(IsVisible(w, IDC_HTTP_TEMPLATE_TEXT));
        host.Click(w, IDCANCEL);
    });
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text.rfind("The server type \"Vanished Provider\" of this "
                                            "connection is not available",
                                            0),
              0u)
        << host.LastMessage().text;
}
