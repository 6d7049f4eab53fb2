// The Web page and DIALOG_SMPPSERVER on the test host: the fields as loaded, the keys each
// control writes (and only those the user changed), the port checks, the allow and block lists
// with their pattern rules and host name lookups, and "Access Web Interface".
#include "web/web_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host_addresses.h"
#include "platform/ini.h"
#include "tests/services/holders.h"
#include "tests/users/users_fixture.h"
#include "ui/testhost.h"
#include "users/account_editor.h"
#include "web/ip_pattern.h"
#include "web/smppserver_dialog.h"

namespace {

// Drops the ini cache before each read, so a value just written by Apply or by ini::WriteString
// comes from disk and not from a cached copy. An absent key reads as "<missing>", which lets the
// tests tell a removed key apart from one stored with an empty value, as with WebPort in
// SslFieldsWithTheCertificate.
std::string Key(const GatewayDir& dir, const char* section, const char* key) {
    ini::DropCache();
    return ini::ReadString(dir.smsgw, section, key, "<missing>");
}
// Shorthand for keys in the [SMSGW] section.
std::string Key(const GatewayDir& dir, const char* key) {
    return Key(dir, "SMSGW", key);
}

// What the page's gatewayActive hook reports. SetUp resets it to false, and AccessWebInterface
// sets it to true to stand for a running service.
bool gActive = false;
std::vector<std::string> LocalTestAddresses() {
    return {"127.0.0.1", "10.9.8.7"};
}

// Each test starts with SSL unavailable and no server certificate. A test that needs the SSL
// fields calls Env(true, true) before Open.
struct WebPageTest : ::testing::Test {
    void SetUp() override {
        gActive = false;
        Env(false, false);
    }
    // A sheet left open is closed by Cancel. A Yes answer is queued first when changes are
    // pending, for the question that may then come up. In the gtest assertion, front() is
    // evaluated only when the check fails, so it never runs on an empty list. The certificate flag
    // is reset because it outlives the fixture and would change which fields the next test sees.
    void TearDown() override {
        if (sheet && !host.Ended(sheet)) {
            if (UnsavedChanges() || SheetHasChanges()) host.AnswerNext(IDYES);
            host.ClickSheetButton(sheet, IDCANCEL);
        }
        EXPECT_TRUE(host.Failures().empty()) << host.Failures().front();
        SetServerCertificatePresent(false);
    }
    // Installs the environment the page reads: whether SSL is available, a hook that reports
    // gActive, and the fixed local address list. It also sets whether a server certificate exists.
    void Env(bool sslAvailable, bool cert) {
        WebPageEnv env;
        env.sslAvailable = sslAvailable;
        env.gatewayActive = [] { return gActive; };
        env.localAddresses = LocalTestAddresses;
        SetWebPageEnv(env);
        SetServerCertificatePresent(cert);
    }
    // The page list is cleared because tests that loop reopen the sheet with the same def. Without
    // that, pages would pile up and page 0 would no longer be the fresh one.
    Window* Open() {
        def.pages.clear();
        def.pages.push_back({"Web", &WebPageTemplate(), WebPageProc});
        sheet = host.OpenSheet(def);
        return PageWindow(sheet, 0);
    }
    // True only if the click went through and nothing is left unsaved. A failed port check, or a
    // No to the "in use" question, leaves the changes pending, so Apply returns false.
    bool Apply() { return host.ClickSheetButton(sheet, IDAPPLY) && !UnsavedChanges(); }
    TestHost host;
    SheetDef def;
    Window* sheet = nullptr;
};

// The seven checkboxes that are checked on a fresh configuration. Some stand for "No" keys
// (WebMenu) and others for "Disable" keys (WebDisableMMS), so a checked box always means the
// feature is on.
const int kWebChecks[] = {IDC_WEB_MENU,   IDC_WEB_AUTH,  IDC_WEB_MMS,     IDC_WEB_MMWAP,
                          IDC_WEB_SENDER, IDC_WEB_ROUTE, IDC_WEB_ADVANCED};

TEST_F(WebPageTest, FreshConfigurationShowsTheDefaults) {
    GatewayDir dir("[SMSGW]\n");
    Window* w = Open();
    EXPECT_EQ(GetText(w, IDC_WEB_PORT), "8800");
    for (int id : kWebChecks) EXPECT_TRUE(IsChecked(w, id)) << id;
    EXPECT_EQ(GetSelectedText(w, IDC_WEB_IPADDRESS), "(all available)");
    // Three entries: "(all available)" and the two addresses from LocalTestAddresses.
    EXPECT_EQ(ItemCount(w, IDC_WEB_IPADDRESS), 3);
    // With no SMPPPort key the server box is unchecked, and its port field and label are disabled.
    EXPECT_FALSE(IsChecked(w, IDC_WEB_SMPP_ENABLE));
    EXPECT_FALSE(IsEnabled(w, IDC_WEB_SMPP_PORT));
    EXPECT_FALSE(IsEnabled(w, IDC_WEB_SMPP_PORT_LABEL));
    // Without a server certificate and SSL the SSL fields are not there at all.
    for (int id : {IDC_WEB_SSLPORT, IDC_WEB_SSLPORT_LABEL, IDC_WEB_SSLREDIRECT,
                   IDC_WEB_SMPP_SSLPORT, IDC_WEB_SMPP_SSLPORT_LABEL})
        EXPECT_FALSE(IsVisible(w, id)) << id;
    // Applying what was only looked at writes nothing.
    MarkChanged(w);
    // MarkChanged forces the apply path. Because nothing was edited, the file must come back byte
    // for byte as it was.
    ASSERT_TRUE(Apply());
    EXPECT_EQ(dir.Read("SMSGW.INI"), "[SMSGW]\n");
}

TEST_F(WebPageTest, StoredSettingsFillTheFields) {
    Env(true, true);
    // Stored values in mixed spellings: a port with a leading zero, flags as yes, No, 0 and 1, an
    // SMPP port with junk after the digits, and list numbers with gaps (1, 2, 5 and 3).
    GatewayDir dir(
        "[SMSGW]\nWebPort=08080\nWebPortSSL=8443\nSSLRedirect=yes\nIPAddress=10.9.8.7\n"
        "WebMenu=No\nWebAuth=0\nWebDisableMMS=Yes\nWebDisableMMWAP=yes\nWebDisplaySender=No\n"
        "WebDisplayRoute=No\nWebDisableAdvOption=1\nSMPPPort=2775x\nSMPPPortSSL=3775\n"
        "[IPRestrictions]\nAllowed1=10.*.*.*\nAllowed2=192.168.1.0\nAllowed5=127.0.0.1\n"
        "Blocked3=10.0.0.66\n");
    Window* w = Open();
    // Loading normalises the values for display but must not count as a user change.
    EXPECT_FALSE(UnsavedChanges());  // loading changes nothing
    // "08080" is shown as 8080. Likewise "2775x" is shown as 2775 further down, and its presence
    // checks the SMPP server box.
    EXPECT_EQ(GetText(w, IDC_WEB_PORT), "8080");
    EXPECT_EQ(GetText(w, IDC_WEB_SSLPORT), "8443");
    EXPECT_TRUE(IsChecked(w, IDC_WEB_SSLREDIRECT));
    EXPECT_EQ(GetSelectedText(w, IDC_WEB_IPADDRESS), "10.9.8.7");
    for (int id : kWebChecks) EXPECT_FALSE(IsChecked(w, id)) << id;
    EXPECT_TRUE(IsChecked(w, IDC_WEB_SMPP_ENABLE));
    EXPECT_EQ(GetText(w, IDC_WEB_SMPP_PORT), "2775");
    EXPECT_EQ(GetText(w, IDC_WEB_SMPP_SSLPORT), "3775");
    EXPECT_TRUE(IsEnabled(w, IDC_WEB_SMPP_SSLPORT));
    // Gaps of fewer than 50 numbers are read over; the lists are sorted.
    EXPECT_EQ(ItemCount(w, IDC_WEB_ALLOWED_LIST), 3);
    EXPECT_EQ(ItemText(w, IDC_WEB_ALLOWED_LIST, 0), "10.*.*.*");
    EXPECT_EQ(ItemText(w, IDC_WEB_BLOCKED_LIST, 0), "10.0.0.66");
    // Nothing changed: nothing written, not even the normalised ports.
    std::string before = dir.Read("SMSGW.INI");
    // An apply with no edits leaves the stored "08080" and "2775x" untouched rather than writing
    // the normalised forms.
    MarkChanged(w);
    ASSERT_TRUE(Apply());
    EXPECT_EQ(dir.Read("SMSGW.INI"), before);
    // A list edit rewrites that list numbered from 1 in sorted order and leaves the other.
    host.Pick(w, IDC_WEB_ALLOWED_LIST, "192.168.1.0");
    host.Click(w, IDC_WEB_ALLOWED_REMOVE);
    host.Type(w, IDC_WEB_ALLOWED_EDIT, "  172.16  ");
    host.Click(w, IDC_WEB_ALLOWED_ADD);
    ASSERT_TRUE(Apply());
    EXPECT_EQ(Key(dir, "IPRestrictions", "Allowed1"), "10.*.*.*");
    EXPECT_EQ(Key(dir, "IPRestrictions", "Allowed2"), "127.0.0.1");
    EXPECT_EQ(Key(dir, "IPRestrictions", "Allowed3"), "172.16.0.0");
    EXPECT_EQ(Key(dir, "IPRestrictions", "Allowed5"), "<missing>");
    // The blocked list was not edited, so Blocked3 keeps its number, and WebPort keeps its stored
    // spelling.
    EXPECT_EQ(Key(dir, "IPRestrictions", "Blocked3"), "10.0.0.66");
    EXPECT_EQ(Key(dir, "WebPort"), "08080");
}

// Each control and the key it writes: one change at a time on a fresh configuration, and
// every other key stays as it was (missing).
TEST_F(WebPageTest, EachControlWritesItsKeyOnly) {
    // One case: a name for the trace, a user action on the page, and the keys expected afterwards.
    // Every key not listed must still be missing.
    struct Case {
        const char* what;
        std::function<void(TestHost&, Window*)> act;
        std::vector<std::pair<const char*, const char*>> keys;  // key, value after apply
    };
    // click and type build actions for the case table; the control id and text are captured by
    // value.
    auto click = [](int id) { return [id](TestHost& h, Window* w) { h.Click(w, id); }; };
    auto type = [](int id, const char* t) {
        return [id, t](TestHost& h, Window* w) { h.Type(w, id, t); };
    };
    const Case cases[] = {
        {"menu", click(IDC_WEB_MENU), {{"WebMenu", "No"}}},
        {"auth", click(IDC_WEB_AUTH), {{"WebAuth", "No"}}},
        {"mms", click(IDC_WEB_MMS), {{"WebDisableMMS", "Yes"}}},
        {"mmwap", click(IDC_WEB_MMWAP), {{"WebDisableMMWAP", "Yes"}}},
        {"sender", click(IDC_WEB_SENDER), {{"WebDisplaySender", "No"}}},
        {"route", click(IDC_WEB_ROUTE), {{"WebDisplayRoute", "No"}}},
        {"advanced", click(IDC_WEB_ADVANCED), {{"WebDisableAdvOption", "Yes"}}},
        {"port with leading zero", type(IDC_WEB_PORT, "08081"), {{"WebPort", "8081"}}},
        {"address",
         [](TestHost& h, Window* w) { h.Pick(w, IDC_WEB_IPADDRESS, "127.0.0.1"); },
         {{"IPAddress", "127.0.0.1"}}},
        {"smpp server",
         [](TestHost& h, Window* w) {
             // With no certificate the SSL fields are hidden, so enabling the server and typing a
             // port writes SMPPPort only.
             h.Click(w, IDC_WEB_SMPP_ENABLE);
             h.Type(w, IDC_WEB_SMPP_PORT, "2775");
         },
         {{"SMPPPort", "2775"}, {"SMPPPortSSL", "<missing>"}}},
        // A port typed while the server is off is not stored.
        {"smpp server off",
         [](TestHost& h, Window* w) {
             // Enable, type, disable: the port stays in the field but is not stored while the
             // server is off.
             h.Click(w, IDC_WEB_SMPP_ENABLE);
             h.Type(w, IDC_WEB_SMPP_PORT, "2775");
             h.Click(w, IDC_WEB_SMPP_ENABLE);
         },
         {{"SMPPPort", "<missing>"}}},
    };
    // Every key this page can write, checked after each case so a control that also wrote some
    // other key would fail.
    const char* all[] = {
        "WebMenu",          "WebAuth",         "WebDisableMMS",       "WebDisableMMWAP",
        "WebDisplaySender", "WebDisplayRoute", "WebDisableAdvOption", "WebPort",
        "WebPortSSL",       "SSLRedirect",     "IPAddress",           "SMPPPort",
        "SMPPPortSSL"};
    // Each case gets a fresh data directory and a fresh sheet, so one case's keys never show up in
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GatewayDir dir("[SMSGW]\n");
        Window* w = Open();
        c.act(host, w);
        EXPECT_TRUE(UnsavedChanges());
        ASSERT_TRUE(Apply());
        for (const char* k : all) {
            std::string expected = "<missing>";
            for (const auto& [key, value] : c.keys)
                if (std::string(key) == k) expected = value;
            EXPECT_EQ(Key(dir, k), expected) << k;
        }
        // Closes this case's sheet before the next Open replaces the sheet pointer.
        host.ClickSheetButton(sheet, IDCANCEL);
    }
}

TEST_F(WebPageTest, SslFieldsWithTheCertificate) {
    Env(true, true);
    {
        // An SSL port and no WebPort key: the web port is empty and written as an empty value,
        // so that the service does not fall back to its default.
        GatewayDir dir("[SMSGW]\nWebPortSSL=8443\n");
        Window* w = Open();
        EXPECT_EQ(GetText(w, IDC_WEB_PORT), "");
        EXPECT_FALSE(IsChecked(w, IDC_WEB_SSLREDIRECT));
        MarkChanged(w);
        ASSERT_TRUE(Apply());
        EXPECT_EQ(Key(dir, "WebPort"), "");
        EXPECT_NE(dir.Read("SMSGW.INI").find("WebPort=\n"), std::string::npos);
        // SSL Redirect without an SSL port is not stored.
        host.Click(w, IDC_WEB_SSLREDIRECT);
        host.Type(w, IDC_WEB_PORT, "80");
        host.Type(w, IDC_WEB_SSLPORT, "");
        ASSERT_TRUE(Apply());
        EXPECT_EQ(Key(dir, "SSLRedirect"), "<missing>");
        EXPECT_EQ(Key(dir, "WebPortSSL"), "<missing>");
        host.ClickSheetButton(sheet, IDCANCEL);
    }
    {
        // Only the SSL SMPP port is typed. The plain SMPP port field stays empty, so SMPPPort is
        // not written even though the server is enabled.
        GatewayDir dir("[SMSGW]\n");
        Window* w = Open();
        host.Type(w, IDC_WEB_SSLPORT, "8443");
        host.Click(w, IDC_WEB_SSLREDIRECT);
        host.Click(w, IDC_WEB_SMPP_ENABLE);
        host.Type(w, IDC_WEB_SMPP_SSLPORT, "3775");
        ASSERT_TRUE(Apply());
        EXPECT_EQ(Key(dir, "WebPortSSL"), "8443");
        EXPECT_EQ(Key(dir, "SSLRedirect"), "Yes");
        EXPECT_EQ(Key(dir, "SMPPPortSSL"), "3775");
        EXPECT_EQ(Key(dir, "SMPPPort"), "<missing>");
    }
}

TEST_F(WebPageTest, CertificateFoundLaterShowsTheSslFieldsOnReturn) {
    GatewayDir dir("[SMSGW]\n");
    Window* w = Open();
    EXPECT_FALSE(IsVisible(w, IDC_WEB_SSLPORT));
    SetServerCertificatePresent(true);  // as the SSL/TLS page does
    // The notification a sheet sends when the page becomes active again. The page checks for the
    // certificate then and shows the SSL fields.
    WebPageProc(w, Event{UI_NOTIFY, 0, UI_PSN_SETACTIVE});
    EXPECT_TRUE(IsVisible(w, IDC_WEB_SSLPORT));
    EXPECT_TRUE(IsVisible(w, IDC_WEB_SSLREDIRECT));
}

TEST_F(WebPageTest, PortChecksKeepThePageOpen) {
    Env(true, true);
    struct Case {
        const char *web, *ssl, *smpp, *smppSsl;
        bool smppOn;
        const char* message;
        int focus;
    };
    // Each case gives the message expected and the control that must get the focus. For example,
    // "8080" in both the web and SSL web ports fails as not unique, with the focus on the SSL
    // port.
    const char* unique = "Port numbers must be unique";
    const char* range = "Port numbers must be from 1 to 65535";
    // 0 and empty both count as no web port. "80a", "44 3", 65536 and an eleven-digit number fail
    // the range check. Uniqueness covers all four ports, even with the SMPP server off.
    const Case cases[] = {
        {"0", "", "", "", false, "A port number is required to enable the web interface",
         IDC_WEB_PORT},
        {"", "", "", "", false, "A port number is required to enable the web interface",
         IDC_WEB_PORT},
        {"8080", "8080", "", "", false, unique, IDC_WEB_SSLPORT},
        {"8080", "", "8080", "", true, unique, IDC_WEB_SMPP_PORT},
        {"8080", "8443", "8443", "", true, unique, IDC_WEB_SMPP_PORT},
        // Even with the SMPP server off its ports must not clash.
        {"8080", "", "2775", "2775", false, unique, IDC_WEB_SMPP_SSLPORT},
        {"8080", "", "", "8080", true, unique, IDC_WEB_SMPP_SSLPORT},
        {"65536", "", "", "", false, range, IDC_WEB_PORT},
        {"80a", "", "", "", false, range, IDC_WEB_PORT},
        {"8080", "44 3", "", "", false, range, IDC_WEB_SSLPORT},
        {"8080", "", "99999999999", "", true, range, IDC_WEB_SMPP_PORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.web) + "/" + c.ssl + "/" + c.smpp + "/" + c.smppSsl);
        GatewayDir dir("[SMSGW]\n");
        Window* w = Open();
        // For an off server the box is checked, the SMPP ports are typed, and the box is unchecked
        // again, so the fields hold values the server does not use.
        if (c.smppOn) host.Click(w, IDC_WEB_SMPP_ENABLE);
        host.Type(w, IDC_WEB_PORT, c.web);
        host.Type(w, IDC_WEB_SSLPORT, c.ssl);
        // The SMPP fields hold what was typed before the server was switched off.
        if (!c.smppOn) host.Click(w, IDC_WEB_SMPP_ENABLE);
        host.Type(w, IDC_WEB_SMPP_PORT, c.smpp);
        host.Type(w, IDC_WEB_SMPP_SSLPORT, c.smppSsl);
        if (!c.smppOn) host.Click(w, IDC_WEB_SMPP_ENABLE);
        // Clears earlier messages so LastMessage is the one from this Apply.
        host.ClearMessages();
        EXPECT_FALSE(Apply());
        EXPECT_EQ(host.LastMessage().text, c.message);
        EXPECT_EQ(host.LastMessage().flags & MB_ICONERROR, unsigned(MB_ICONERROR));
        EXPECT_EQ(GetFocus(w), c.focus);
        // A failed check writes nothing at all, not even the fields that passed.
        EXPECT_EQ(dir.Read("SMSGW.INI"), "[SMSGW]\n");
        // Yes is queued for the question Cancel asks while changes are pending.
        host.AnswerNext(IDYES);
        host.ClickSheetButton(sheet, IDCANCEL);
    }
}

// A port that another program listens on: asked about, and kept out of the file unless the
// administrator says Yes.
TEST_F(WebPageTest, PortHeldByAnotherProgramIsAskedAbout) {
    // HoldPort keeps a socket on a free port and returns that port's number in held. The socket
    // stays open until it is closed at the end of the test.
    unsigned held = 0;
    int holder = HoldPort(&held);
    std::string port = std::to_string(held);

    GatewayDir dir("[SMSGW]\n");
    Window* w = Open();
    host.Type(w, IDC_WEB_PORT, port);
    // No keeps the page open with the focus on the port and writes nothing.
    host.AnswerNext(IDNO);
    EXPECT_FALSE(Apply());
    EXPECT_EQ(host.LastMessage().text, "Port " + port +
                                           " is in use by another program, so the gateway cannot "
                                           "listen on it.\r\n\r\nSave this port anyway?");
    EXPECT_EQ(GetFocus(w), IDC_WEB_PORT);
    EXPECT_EQ(Key(dir, "WebPort"), "<missing>");
    // Yes saves the port even though it is held.
    host.AnswerNext(IDYES);
    EXPECT_TRUE(Apply());
    EXPECT_EQ(Key(dir, "WebPort"), port);
    close(holder);
}

// Two consoles: a key another console wrote after this page loaded survives this apply.
TEST_F(WebPageTest, ApplyKeepsWhatAnotherConsoleWrote) {
    // After the page has loaded, another writer changes WebMenu and WebPort and adds Blocked2. The
    // page then changes only WebAuth. The apply writes only the key the user changed here, so all
    // three values written by the other console survive.
    GatewayDir dir("[SMSGW]\nWebPort=8800\n[IPRestrictions]\nBlocked1=10.0.0.1\n");
    Window* w = Open();
    ini::WriteString(dir.smsgw, "SMSGW", "WebMenu", "No");
    ini::WriteString(dir.smsgw, "SMSGW", "WebPort", "9000");
    ini::WriteString(dir.smsgw, "IPRestrictions", "Blocked2", "10.0.0.2");
    host.Click(w, IDC_WEB_AUTH);
    ASSERT_TRUE(Apply());
    EXPECT_EQ(Key(dir, "WebAuth"), "No");
    EXPECT_EQ(Key(dir, "WebMenu"), "No");
    EXPECT_EQ(Key(dir, "WebPort"), "9000");
    EXPECT_EQ(Key(dir, "IPRestrictions", "Blocked2"), "10.0.0.2");
}

TEST_F(WebPageTest, StoredAddressNoLongerLocalIsRemovedByTheNextApply) {
    GatewayDir dir("[SMSGW]\nIPAddress=192.0.2.44\n");
    Window* w = Open();
    EXPECT_EQ(GetSelectedText(w, IDC_WEB_IPADDRESS), "(all available)");
    host.Click(w, IDC_WEB_MENU);
    ASSERT_TRUE(Apply());
    EXPECT_EQ(Key(dir, "IPAddress"), "<missing>");
}

TEST(IpPattern, TableOfTexts) {
    struct Case {
        const char* text;
        IpPatternKind kind;
        const char* normal;
    };
    const Case cases[] = {
        {"192.168.1.10", IpPatternKind::Pattern, "192.168.1.10"},
        {"  10.1", IpPatternKind::Pattern, "10.1.0.0"},
        {"10.1.*", IpPatternKind::Pattern, "10.1.*.0"},
        {"*", IpPatternKind::Pattern, "*.0.0.0"},
        {"010.001.000.255 \t\r\n", IpPatternKind::Pattern, "10.1.0.255"},
        {"1..2", IpPatternKind::Pattern, "1.0.2.0"},
        {"1.2.3.256", IpPatternKind::HostName, ""},
        {"99999999999999999999", IpPatternKind::HostName, ""},
        {"1.2.3.4.5", IpPatternKind::HostName, ""},
        {"gateway.example", IpPatternKind::HostName, ""},
        {"::1", IpPatternKind::HostName, ""},
        {"1.2. 3.4", IpPatternKind::Invalid, ""},
        {"...", IpPatternKind::Invalid, ""},
        {"1*.2.3.4", IpPatternKind::Invalid, ""},
        {"   ", IpPatternKind::Invalid, ""},
        {"host\tname", IpPatternKind::Invalid, ""},
    };
    for (const Case& c : cases) {
        std::string normal;
        EXPECT_EQ(ParseIpPattern(c.text, &normal), c.kind) << c.text;
        // normal is filled only for Pattern; for the other kinds it stays empty.
        EXPECT_EQ(normal, c.normal) << c.text;
    }
}

TEST(IpPattern, MatchingAndTheGatewaysRule) {
    EXPECT_TRUE(IpPatternMatches("10.*.*.*", "10.200.3.4"));
    // The written pattern is normalised before matching, so leading zeros still match.
    EXPECT_TRUE(IpPatternMatches("010.1.1.*", "10.1.1.9"));  // written by hand
    // "10.1.*" means "10.1.*.0", and the last part 0 does not match 5.
    EXPECT_FALSE(IpPatternMatches("10.1.*", "10.1.5.5"));    // "10.1.*.0"
    EXPECT_FALSE(IpPatternMatches("10.1.1.1", "10.1.1.10"));
    // A host name entry never matches an address, because list entries added by name are stored as
    // the resolved address.
    EXPECT_FALSE(IpPatternMatches("gateway.example", "10.1.1.1"));
    std::vector<std::string> none;
    // Empty lists allow every address. A non-empty allowed list admits only addresses that match
    // it. A match on the blocked list refuses the address whatever the allowed list says.
    EXPECT_TRUE(IpAddressAllowed(none, none, "127.0.0.1"));
    EXPECT_FALSE(IpAddressAllowed(none, {"127.0.0.1"}, "127.0.0.1"));
    EXPECT_FALSE(IpAddressAllowed({"10.*.*.*"}, none, "127.0.0.1"));
    EXPECT_TRUE(IpAddressAllowed({"10.*.*.*", "127.0.0.*"}, none, "127.0.0.1"));
    // The blocked list wins over the allowed one.
    EXPECT_FALSE(IpAddressAllowed({"127.*.*.*"}, {"127.0.0.1"}, "127.0.0.1"));
}

TEST(HostAddresses, LocalListAndLookups) {
    // The argument caps the number of addresses returned; with a cap of 1 at most one comes back.
    std::vector<std::string> local = hostaddr::LocalIpv4Addresses(100);
    EXPECT_NE(std::find(local.begin(), local.end(), "127.0.0.1"), local.end());
    EXPECT_LE(hostaddr::LocalIpv4Addresses(1).size(), 1u);
    EXPECT_EQ(hostaddr::ResolveIpv4("localhost"), std::vector<std::string>{"127.0.0.1"});
    // An IPv6-only name returns no IPv4 addresses and sets the flag, which lets the page explain
    // why the name was not added.
    bool v6 = false;
    EXPECT_TRUE(hostaddr::ResolveIpv4("::1", &v6).empty());
    EXPECT_TRUE(v6);
    EXPECT_TRUE(hostaddr::ResolveIpv4("no-such-host.invalid").empty());
}

TEST_F(WebPageTest, AddingEntries) {
    GatewayDir dir("[SMSGW]\n[IPRestrictions]\nAllowed1=Gw.Example\n");
    Window* w = Open();
    auto add = [&](int edit, int button, const char* text) {
        host.ClearMessages();
        host.Type(w, edit, text);
        host.Click(w, button);
    };
    // Empty, or already there in another letter case: cleared, nothing else.
    add(IDC_WEB_ALLOWED_EDIT, IDC_WEB_ALLOWED_ADD, "GW.EXAMPLE");
    EXPECT_EQ(GetText(w, IDC_WEB_ALLOWED_EDIT), "");
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_EQ(ItemCount(w, IDC_WEB_ALLOWED_LIST), 1);
    EXPECT_FALSE(UnsavedChanges());
    // A host name asks; No adds nothing; Yes adds its address.
    host.AnswerNext(IDNO);
    add(IDC_WEB_BLOCKED_EDIT, IDC_WEB_BLOCKED_ADD, "localhost");
    EXPECT_EQ(host.LastMessage().text,
              "Host name localhost resolves to IP address 127.0.0.1.\r\nAdd to blocked list?");
    EXPECT_EQ(ItemCount(w, IDC_WEB_BLOCKED_LIST), 0);
    host.AnswerNext(IDYES);
    add(IDC_WEB_ALLOWED_EDIT, IDC_WEB_ALLOWED_ADD, "localhost");
    EXPECT_EQ(host.LastMessage().text,
              "Host name localhost resolves to IP address 127.0.0.1.\r\nAdd to allowed list?");
    EXPECT_EQ(FindItem(w, IDC_WEB_ALLOWED_LIST, "127.0.0.1"), 0);
    EXPECT_TRUE(UnsavedChanges());
    // The same address again: not added twice, no question.
    add(IDC_WEB_ALLOWED_EDIT, IDC_WEB_ALLOWED_ADD, "127.0.0.1");
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_EQ(ItemCount(w, IDC_WEB_ALLOWED_LIST), 2);
    // Names that do not resolve, IPv6-only names, and texts that are neither.
    struct Bad {
        const char* text;
        const char* message;
    };
    const Bad bad[] = {
        {"no-such-host.invalid", "Host name no-such-host.invalid not resolved"},
        {"1.2.3.256", "Host name 1.2.3.256 not resolved"},
        {"::1",
         "Host name ::1 not resolved\r\nIt has IPv6 addresses only; the lists hold IPv4 "
         "addresses."},
        {"10. 1.2.3",
         "\"10. 1.2.3\" is neither an IP address pattern nor a host name.\r\nType four numbers "
         "from 0 to 255 separated by dots, any of them \"*\" (such as 192.168.1.*), or a host "
         "name."},
    };
    for (const Bad& b : bad) {
        add(IDC_WEB_BLOCKED_EDIT, IDC_WEB_BLOCKED_ADD, b.text);
        EXPECT_EQ(host.LastMessage().text, b.message);
        // A refused text stays in the field with the focus on it, so it can be corrected.
        EXPECT_EQ(GetText(w, IDC_WEB_BLOCKED_EDIT), b.text);  // kept for correcting
        EXPECT_EQ(GetFocus(w), IDC_WEB_BLOCKED_EDIT);
    }
    EXPECT_EQ(ItemCount(w, IDC_WEB_BLOCKED_LIST), 0);
    // Remove selects the entry before the removed one.
    add(IDC_WEB_BLOCKED_EDIT, IDC_WEB_BLOCKED_ADD, "10.0.0.3");
    add(IDC_WEB_BLOCKED_EDIT, IDC_WEB_BLOCKED_ADD, "10.0.0.1");
    add(IDC_WEB_BLOCKED_EDIT, IDC_WEB_BLOCKED_ADD, "10.0.0.2");
    host.Pick(w, IDC_WEB_BLOCKED_LIST, "10.0.0.3");
    host.Click(w, IDC_WEB_BLOCKED_REMOVE);
    EXPECT_EQ(GetSelectedText(w, IDC_WEB_BLOCKED_LIST), "10.0.0.2");
    ASSERT_TRUE(Apply());
    EXPECT_EQ(Key(dir, "IPRestrictions", "Blocked1"), "10.0.0.1");
    EXPECT_EQ(Key(dir, "IPRestrictions", "Blocked2"), "10.0.0.2");
    EXPECT_EQ(Key(dir, "IPRestrictions", "Blocked3"), "<missing>");
    EXPECT_EQ(Key(dir, "IPRestrictions", "Allowed1"), "127.0.0.1");
    EXPECT_EQ(Key(dir, "IPRestrictions", "Allowed2"), "Gw.Example");
}

TEST_F(WebPageTest, AccessWebInterface) {
    GatewayDir dir("[SMSGW]\n");
    Window* w = Open();
    // While the service hook reports inactive, the button only says so.
    host.Click(w, IDC_WEB_ACCESS);
    EXPECT_EQ(host.LastMessage().text, "VelmSMS Service is not active");
    gActive = true;
    // No account while the login is required: asked; No opens nothing.
    host.AnswerNext(IDNO);
    host.Click(w, IDC_WEB_ACCESS);
    EXPECT_EQ(host.LastMessage().text,
              "No user accounts are defined.\r\nCreate a user account to access the web "
              "interface?");
    EXPECT_TRUE(host.OpenedDocuments().empty());
    // Yes opens the account editor; the account it returns is stored and the page opens.
    host.AnswerNext(IDYES);
    // Fills in and confirms the account editor when the page opens it, standing for the
    // administrator.
    host.OnOpen(DIALOG_USERINFO, [&](Window* e) {
        host.Type(e, IDC_USER_NAME, "webadmin");
        host.Type(e, IDC_USER_PASSWORD, "pw");
        host.Click(e, IDOK);
    });
    host.Click(w, IDC_WEB_ACCESS);
    UserAccountRecord r;
    EXPECT_TRUE(GetAccount("webadmin", &r));
    ASSERT_EQ(host.OpenedDocuments().size(), 1u);
    EXPECT_EQ(host.OpenedDocuments()[0], "http://127.0.0.1:8800/");
    // The stored address and port, as stored (not as typed on the page).
    ini::WriteString(dir.smsgw, "SMSGW", "IPAddress", "10.9.8.7");
    ini::WriteString(dir.smsgw, "SMSGW", "WebPort", "8081");
    // The typed 9999 is not saved, so the URL uses the stored 8081.
    host.Type(w, IDC_WEB_PORT, "9999");
    host.Click(w, IDC_WEB_ACCESS);
    EXPECT_EQ(host.OpenedDocuments().back(), "http://10.9.8.7:8081/");
    // Served on the SSL port only: opened there.
    ini::WriteString(dir.smsgw, "SMSGW", "WebAuth", "No");
    // With an empty WebPort, an SSL port and a certificate, the https URL on the SSL port is
    // opened.
    ini::WriteString(dir.smsgw, "SMSGW", "WebPort", "");
    ini::WriteString(dir.smsgw, "SMSGW", "WebPortSSL", "8443");
    SetServerCertificatePresent(true);
    host.Click(w, IDC_WEB_ACCESS);
    EXPECT_EQ(host.OpenedDocuments().back(), "https://10.9.8.7:8443/");
}

// Checks after each test that the host recorded no failures. The message operand runs only when
// the check fails.
struct SmppServerDialogTest : ::testing::Test {
    void TearDown() override { EXPECT_TRUE(host.Failures().empty()) << host.Failures().front(); }
    TestHost host;
};

TEST_F(SmppServerDialogTest, DefaultsAndKeys) {
    // A stored 0 for the connection limit shows as 4. Roman8 is not in the charset list, so
    // "Default" is shown.
    GatewayDir dir("[SMSGW]\nSMPPServerMaxConnectionsPerUser=0\n[SMPP]\nSMSCCharset=Roman8\n");
    Window* d = host.Open(SmppServerTemplate(), SmppServerProc);
    EXPECT_EQ(GetTitle(d), "SMPP Server Configuration Options");
    EXPECT_FALSE(IsChecked(d, IDC_SMPPSRV_TLV));
    EXPECT_EQ(GetSelectedText(d, IDC_SMPPSRV_CHARSET), "Default");
    EXPECT_EQ(GetText(d, IDC_SMPPSRV_ENQUIRE), "120");
    EXPECT_EQ(GetText(d, IDC_SMPPSRV_MAXCONN), "4");
    // OK without changes writes nothing (a charset the list does not know survives).
    std::string before = dir.Read("SMSGW.INI");
    // OK without changes ends the dialog and leaves the file as it was, so the unknown charset is
    // kept.
    host.Click(d, IDOK);
    EXPECT_TRUE(host.Ended(d));
    EXPECT_EQ(dir.Read("SMSGW.INI"), before);

    d = host.Open(SmppServerTemplate(), SmppServerProc);
    host.Click(d, IDC_SMPPSRV_TLV);
    // Picking "iso-8859-1 as Default" writes two keys: SMSCCharset and SMSCCharsetDefault=Yes.
    host.Pick(d, IDC_SMPPSRV_CHARSET, "iso-8859-1 as Default");
    host.Type(d, IDC_SMPPSRV_ENQUIRE, "60");
    // Clearing the field removes the connection limit key, which held 0.
    host.Type(d, IDC_SMPPSRV_MAXCONN, "");
    host.Click(d, IDOK);
    EXPECT_EQ(Key(dir, "SMPP", "UseTLV"), "Yes");
    EXPECT_EQ(Key(dir, "SMPP", "SMSCCharset"), "iso-8859-1");
    EXPECT_EQ(Key(dir, "SMPP", "SMSCCharsetDefault"), "Yes");
    EXPECT_EQ(Key(dir, "SMSGW", "SMPPServerEnquireLink"), "60");
    EXPECT_EQ(Key(dir, "SMSGW", "SMPPServerMaxConnectionsPerUser"), "<missing>");

    d = host.Open(SmppServerTemplate(), SmppServerProc);
    EXPECT_TRUE(IsChecked(d, IDC_SMPPSRV_TLV));
    EXPECT_EQ(GetSelectedText(d, IDC_SMPPSRV_CHARSET), "iso-8859-1 as Default");
    // Picking "Default" and unchecking TLV removes the charset keys and UseTLV rather than writing
    // "No" values.
    host.Pick(d, IDC_SMPPSRV_CHARSET, "Default");
    host.Click(d, IDC_SMPPSRV_TLV);
    host.Click(d, IDOK);
    EXPECT_EQ(Key(dir, "SMPP", "SMSCCharset"), "<missing>");
    EXPECT_EQ(Key(dir, "SMPP", "SMSCCharsetDefault"), "<missing>");
    EXPECT_EQ(Key(dir, "SMPP", "UseTLV"), "<missing>");

    // Not a number: said, the dialog stays, nothing written; Cancel writes nothing either.
    d = host.Open(SmppServerTemplate(), SmppServerProc);
    // A value that is not a number keeps the dialog open with the focus on that field. Cancel then
    // writes nothing, so the earlier 60 stays.
    host.Type(d, IDC_SMPPSRV_ENQUIRE, "2 min");
    host.Click(d, IDOK);
    EXPECT_FALSE(host.Ended(d));
    EXPECT_EQ(host.LastMessage().text, "The enquire link timeout must be a number of seconds");
    EXPECT_EQ(GetFocus(d), IDC_SMPPSRV_ENQUIRE);
    host.Click(d, IDCANCEL);
    EXPECT_EQ(Key(dir, "SMSGW", "SMPPServerEnquireLink"), "60");
}

}  // namespace
