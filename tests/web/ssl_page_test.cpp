// The SSL/TLS page and DIALOG_SSLCERT on the test host with the real TLS library: the state
// texts, SSL.INI with its scrambled password, the checks of the dialog, what the openssl
// command makes of the certificate and the sign request, a CA's answer installed through the
// page, and certificates and keys that must be refused without touching what works.
#include "web/ssl_page.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "config/scramble.h"
#include "libs/smsssl/smsssl.h"
#include "platform/ini.h"
#include "tests/connections/fixture.h"
#include "tests/peers/peer_process.h"
#include "tests/web/capture.h"
#include "ui/testhost.h"
#include "web/sslcert_dialog.h"
#include "web/web_page.h"

namespace {

struct SslPageTest : ::testing::Test {
    void SetUp() override {
        SslPageEnv env;
        env.serverCertExists = sslServerCertExists;
        env.signedCertExists = sslSignedCertExists;
        env.generateCertificate = sslGenerateCertificate;
        env.installSignedCertificate = sslInstallSignedCertificate;
        env.certificateProblem = sslCertificateProblem;
        SetSslPageEnv(env);
        SetServerCertificatePresent(false);
        SetAllowedDirectories({dir.path});
    }
    void TearDown() override {
        if (sheet && !host.Ended(sheet)) host.ClickSheetButton(sheet, IDCANCEL);
        EXPECT_TRUE(host.Failures().empty()) << host.Failures().front();
    }
    Window* Open() {
        def.pages.clear();
        def.pages.push_back({"SSL/TLS", &SslPageTemplate(), SslPageProc});
        sheet = host.OpenSheet(def);
        return PageWindow(sheet, 0);
    }
    // Fills the certificate dialog (OK is the caller's).
    void Fill(Window* d, const std::string& host_, const std::string& company,
              const std::string& city = "Köln", const std::string& country = "DE",
              const std::string& password = "s3cret", const std::string& again = "s3cret") {
        host.Type(d, IDC_SSLCERT_HOST, host_);
        host.Type(d, IDC_SSLCERT_EMAIL, "admin@gw.example");
        host.Type(d, IDC_SSLCERT_COMPANY, company);
        host.Type(d, IDC_SSLCERT_DEPARTMENT, "Ops/Night \"B\"");
        host.Type(d, IDC_SSLCERT_CITY, city);
        host.Type(d, IDC_SSLCERT_STATE, "");
        host.Type(d, IDC_SSLCERT_COUNTRY, country);
        host.Type(d, IDC_SSLCERT_PASSWORD, password);
        host.Type(d, IDC_SSLCERT_PASSWORD2, again);
    }
    void Generate(Window* page, const std::string& hostName = "gw.example") {
        host.OnOpen("DIALOG_SSLCERT", [&, hostName](Window* d) {
            Fill(d, hostName, "Velm, Test & Co");
            host.Click(d, IDOK);
        });
        host.Click(page, IDC_SSL_GENERATE);
    }
    std::string SignWithCa(const std::string& out, const char* days = "30") {
        std::string d = "'" + dir.path;
        EXPECT_TRUE(RunCommand("openssl x509 -req -in " + d + "SSL.CSR' -CA " + d +
                               "ca.crt' -CAkey " + d + "ca.key' -CAcreateserial -days " + days +
                               " -out " + d + out + "' >/dev/null 2>&1"));
        return dir.path + out;
    }
    GatewayDir dir{"[SMSGW]\n"};
    TestHost host;
    SheetDef def;
    Window* sheet = nullptr;
};

TEST_F(SslPageTest, StateTextsBeforeAndAfterGenerating) {
    Window* w = Open();
    EXPECT_EQ(GetText(w, IDC_SSL_LINE1), kSslLine1);
    EXPECT_EQ(GetText(w, IDC_SSL_LINE2), kSslLine2NotEnabled);
    EXPECT_EQ(GetText(w, IDC_SSL_LINE3), "");
    EXPECT_EQ(GetText(w, IDC_SSL_PROBLEM), "");
    EXPECT_FALSE(IsVisible(w, IDC_SSL_REQUEST));
    EXPECT_FALSE(IsVisible(w, IDC_SSL_INSTALL));
    EXPECT_FALSE(ServerCertificatePresent());

    Generate(w);
    EXPECT_EQ(GetText(w, IDC_SSL_LINE2), kSslLine2Enabled);
    EXPECT_EQ(GetText(w, IDC_SSL_LINE3), kSslLine3Unsigned);
    EXPECT_TRUE(IsVisible(w, IDC_SSL_REQUEST));
    EXPECT_TRUE(ServerCertificatePresent());  // the Web page's SSL fields follow
    host.Click(w, IDC_SSL_REQUEST);
    EXPECT_EQ(host.LastMessage().flags & MB_ICONINFORMATION, unsigned(MB_ICONINFORMATION));
    EXPECT_NE(host.LastMessage().text.find("SSL.CSR in the VelmSMS directory"), std::string::npos);

    // SSL.INI: every field as typed, the password scrambled with the host name, owner only.
    std::string ini = SslIniPath();
    EXPECT_EQ(ini::ReadString(ini, "SSL", "Host", ""), "gw.example");
    EXPECT_EQ(ini::ReadString(ini, "SSL", "Company", ""), "Velm, Test & Co");
    EXPECT_EQ(ini::ReadString(ini, "SSL", "City", ""), "Köln");
    EXPECT_EQ(ini::ReadString(ini, "SSL", "State", "<missing>"), "<missing>");
    EXPECT_EQ(ini::ReadString(ini, "SSL", "Password", ""),
              ScramblePassword("gw.example", "s3cret"));
    struct stat st;
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The outside view of what was made: a 2048-bit key, SHA-256, the subject as typed.
    std::string crt = Capture("openssl x509 -noout -text -nameopt utf8,sep_comma_plus_space -in '" +
                              dir.path + "SSL.CRT'");
    EXPECT_NE(crt.find("sha256WithRSAEncryption"), std::string::npos) << crt;
    EXPECT_NE(crt.find("Public-Key: (2048 bit)"), std::string::npos) << crt;
    EXPECT_NE(crt.find("DNS:gw.example"), std::string::npos) << crt;
    std::string req =
        Capture("openssl req -verify -noout -subject -nameopt RFC2253,-esc_msb -in '" + dir.path +
                "SSL.CSR'");
    EXPECT_NE(req.find("verify OK"), std::string::npos) << req;
    EXPECT_NE(req.find("emailAddress=admin@gw.example,CN=gw.example,OU=Ops/Night \\\"B\\\","
                       "O=Velm\\, Test & Co,L=Köln,C=DE"),
              std::string::npos)
        << req;
}

TEST_F(SslPageTest, RegeneratingAsksFirstAndTheDialogShowsWhatWasStored) {
    Window* w = Open();
    Generate(w);
    // An SSL.INI others could read (made by hand) is closed to them at the next save.
    ASSERT_EQ(chmod(SslIniPath().c_str(), 0664), 0);
    std::string key = dir.Read("SSL.KEY");
    for (int answer : {IDNO, IDCANCEL}) {
        host.AnswerNext(answer);
        host.Click(w, IDC_SSL_GENERATE);  // an unexpected dialog would be a script failure
        EXPECT_NE(host.LastMessage().text.find("Are you sure you wish to continue?"),
                  std::string::npos);
    }
    EXPECT_EQ(dir.Read("SSL.KEY"), key);
    // Reopened: the previous data and the password in both fields; a new host name
    // scrambles the password again with that name.
    host.AnswerNext(IDYES);
    host.OnOpen("DIALOG_SSLCERT", [&](Window* d) {
        EXPECT_EQ(GetText(d, IDC_SSLCERT_HOST), "gw.example");
        EXPECT_EQ(GetText(d, IDC_SSLCERT_CITY), "Köln");
        EXPECT_EQ(GetText(d, IDC_SSLCERT_PASSWORD), "s3cret");
        EXPECT_EQ(GetText(d, IDC_SSLCERT_PASSWORD2), "s3cret");
        host.Type(d, IDC_SSLCERT_HOST, "mail.example");
        host.Click(d, IDOK);
    });
    host.Click(w, IDC_SSL_GENERATE);
    EXPECT_EQ(ini::ReadString(SslIniPath(), "SSL", "Password", ""),
              ScramblePassword("mail.example", "s3cret"));
    struct stat st;
    ASSERT_EQ(stat(SslIniPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_NE(dir.Read("SSL.KEY"), key);
}

TEST_F(SslPageTest, DialogChecksWriteNothing) {
    struct Case {
        int clear;              // field left empty (0: none)
        const char* country;    // typed country
        const char* password2;  // typed confirmation
        const char* message;
        int focus;
    };
    const Case cases[] = {
        {IDC_SSLCERT_HOST, "DE", "s3cret", "Field is required", IDC_SSLCERT_HOST},
        {IDC_SSLCERT_EMAIL, "DE", "s3cret", "Field is required", IDC_SSLCERT_EMAIL},
        {IDC_SSLCERT_COMPANY, "DE", "s3cret", "Field is required", IDC_SSLCERT_COMPANY},
        {0, "", "s3cret", "Field is required", IDC_SSLCERT_COUNTRY},
        {IDC_SSLCERT_PASSWORD, "DE", "", "Field is required", IDC_SSLCERT_PASSWORD},
        {0, "DE", "other", "Passwords must match", IDC_SSLCERT_PASSWORD},
        {0, "DEU", "s3cret", "The country name must be a two-letter code, such as US or DE",
         IDC_SSLCERT_COUNTRY},
        {0, "D1", "s3cret", "The country name must be a two-letter code, such as US or DE",
         IDC_SSLCERT_COUNTRY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Window* d = host.Open(SslCertTemplate(), SslCertProc);
        Fill(d, "gw.example", "Velm", "Köln", c.country, "s3cret", c.password2);
        if (c.clear) host.Type(d, c.clear, "");
        host.Click(d, IDOK);
        EXPECT_FALSE(host.Ended(d));
        EXPECT_EQ(host.LastMessage().text, c.message);
        EXPECT_EQ(GetFocus(d), c.focus);
        if (std::string(c.message) == "Passwords must match")
            EXPECT_TRUE(host.LastMessage().flags & MB_SETFOREGROUND);
        host.Click(d, IDCANCEL);
        EXPECT_EQ(host.Result(d), 0);
    }
    struct stat st;
    EXPECT_NE(stat(SslIniPath().c_str(), &st), 0);
    EXPECT_NE(stat((dir.path + "SSL.KEY").c_str(), &st), 0);
    // A host name or an e-mail address a certificate cannot carry.
    Window* d = host.Open(SslCertTemplate(), SslCertProc);
    Fill(d, "gäteway.example", "Velm");
    host.Click(d, IDOK);
    EXPECT_EQ(GetFocus(d), IDC_SSLCERT_HOST);
    host.Type(d, IDC_SSLCERT_HOST, "gw.example");
    host.Type(d, IDC_SSLCERT_EMAIL, "admin-at-example");
    host.Click(d, IDOK);
    EXPECT_EQ(GetFocus(d), IDC_SSLCERT_EMAIL);
    host.Click(d, IDCANCEL);
}

// A CA made with openssl signs the request; the page installs the answer; certificates that
// cannot serve are refused in plain words and leave the installed one alone.
TEST_F(SslPageTest, InstallingTheCertificateTheCaReturned) {
    ASSERT_TRUE(MakeTestCertificates(dir.path));  // ca.crt / ca.key and others
    Window* w = Open();
    Generate(w, "localhost");
    std::string good = SignWithCa("answer.pem");
    std::string expired = SignWithCa("expired.pem", "-1");

    auto install = [&](const std::string& path) {
        host.OnOpen(DIALOG_OPENFILE, [&, path](Window* o) {
            host.Type(o, IDC_OPENFILE_NAME, path);
            host.PressEnter(o);
        });
        host.ClearMessages();
        host.Click(w, IDC_SSL_INSTALL);
        return host.LastMessage().text;
    };
    // Another key's certificate, an expired one, a self-signed one, not a certificate.
    struct Bad {
        std::string path;
        const char* says;
    };
    const Bad bad[] = {
        {dir.path + "server.crt", "is for another key"},
        {expired, "expired on "},
        {dir.path + "SSL.CRT", "is self-signed"},
        {dir.path + "SSL.INI", "holds no certificate"},
    };
    for (const Bad& b : bad) {
        std::string text = install(b.path);
        EXPECT_NE(text.find("The certificate was not installed."), std::string::npos) << text;
        EXPECT_NE(text.find(b.says), std::string::npos) << text;
        EXPECT_EQ(host.LastMessage().flags & MB_ICONERROR, unsigned(MB_ICONERROR));
        EXPECT_EQ(sslSignedCertExists(), 0);
    }
    EXPECT_EQ(GetText(w, IDC_SSL_LINE3), kSslLine3Unsigned);

    std::string text = install(good);
    EXPECT_NE(text.find("is installed as SSL.CA"), std::string::npos) << text;
    EXPECT_EQ(sslSignedCertExists(), 1);
    EXPECT_EQ(GetText(w, IDC_SSL_LINE3), "");
    EXPECT_EQ(GetText(w, IDC_SSL_PROBLEM), "");
    std::string installed = dir.Read("SSL.CA");
    // A failed install afterwards keeps the working one byte for byte.
    install(expired);
    EXPECT_EQ(dir.Read("SSL.CA"), installed);
    EXPECT_EQ(sslSignedCertExists(), 1);
    std::string verify =
        Capture("openssl verify -CAfile '" + dir.path + "ca.crt' '" + dir.path + "SSL.CA'");
    EXPECT_NE(verify.find(": OK"), std::string::npos) << verify;

    // An expired answer saved straight into SSL.CA (as the request button's text says) is not
    // served and the page says why.
    RunCommand("cp '" + expired + "' '" + dir.path + "SSL.CA'");
    host.Click(w, IDC_SSL_REQUEST);
    EXPECT_EQ(sslSignedCertExists(), 0);
    EXPECT_EQ(GetText(w, IDC_SSL_LINE3), kSslLine3Unsigned);
    EXPECT_NE(GetText(w, IDC_SSL_PROBLEM).find("expired on"), std::string::npos);
    EXPECT_NE(GetText(w, IDC_SSL_PROBLEM).find("uses the self-signed certificate"),
              std::string::npos);
}

// Keys the gateway cannot use: the page says what is wrong with them.
TEST_F(SslPageTest, UnusableKeysAreNamed) {
    ASSERT_EQ(sslGenerateCertificate("DE", "", "", "Velm", "", "localhost", "a@b.example", "pw"),
              1);
    std::string key = dir.path + "SSL.KEY";
    struct Case {
        std::string make;
        const char* says;
    };
    const Case cases[] = {
        {"printf 'garbage\\n' > '" + key + "'", "is not a PEM private key"},
        {"openssl genrsa -aes256 -passout pass:other -out '" + key + "' 2048 2>/dev/null",
         "is encrypted with a password"},
        {"rm -f '" + key + "'", "cannot be read: No such file or directory"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(RunCommand(c.make));
        Window* w = Open();
        EXPECT_EQ(GetText(w, IDC_SSL_LINE2), kSslLine2NotEnabled);
        EXPECT_NE(GetText(w, IDC_SSL_PROBLEM).find(c.says), std::string::npos)
            << GetText(w, IDC_SSL_PROBLEM);
        host.ClickSheetButton(sheet, IDCANCEL);
    }
}

// An SSL.INI that cannot be read is said at once and never written over; nothing is made.
TEST_F(SslPageTest, UnreadableSslIniIsSaidAndKept) {
    dir.Write("SSL.INI", std::string("[SSL]\nHost=gw\0\x01binary", 20));
    std::string before = dir.Read("SSL.INI");
    Window* d = host.Open(SslCertTemplate(), SslCertProc);
    EXPECT_NE(host.LastMessage().text.find("cannot be shown or saved"), std::string::npos)
        << host.LastMessage().text;
    Fill(d, "gw.example", "Velm");
    host.Click(d, IDOK);
    EXPECT_NE(host.LastMessage().text.find("The certificate data could not be saved"),
              std::string::npos)
        << host.LastMessage().text;
    EXPECT_FALSE(host.Ended(d));
    host.Click(d, IDCANCEL);
    EXPECT_EQ(dir.Read("SSL.INI"), before);
    struct stat st;
    EXPECT_NE(stat((dir.path + "SSL.KEY").c_str(), &st), 0);
}

// A generation that fails half-way keeps the key and certificate that worked.
TEST_F(SslPageTest, FailedGenerationKeepsTheWorkingFiles) {
    ASSERT_EQ(sslGenerateCertificate("DE", "", "", "Velm", "", "localhost", "a@b.example", "pw"),
              1);
    std::string key = dir.Read("SSL.KEY"), crt = dir.Read("SSL.CRT");
    // The request's place is taken by a directory: its rename fails after the others.
    ASSERT_TRUE(
        RunCommand("rm -f '" + dir.path + "SSL.CSR' && mkdir -p '" + dir.path + "SSL.CSR/x'"));
    Window* w = Open();
    host.AnswerNext(IDYES);
    host.OnOpen("DIALOG_SSLCERT", [&](Window* d) {
        Fill(d, "other.example", "Velm");
        host.Click(d, IDOK);
    });
    host.Click(w, IDC_SSL_GENERATE);
    EXPECT_EQ(host.LastMessage().text,
              "The server certificate could not be generated.  The previous key and certificate, "
              "if any, are kept unchanged.");
    EXPECT_EQ(dir.Read("SSL.KEY"), key);
    EXPECT_EQ(dir.Read("SSL.CRT"), crt);
    EXPECT_EQ(sslServerCertExists(), 1);
    EXPECT_EQ(GetText(w, IDC_SSL_LINE2), kSslLine2Enabled);
}

}  // namespace
