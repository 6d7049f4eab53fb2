// The outbound queue over HTTP connections against the HTTP provider peer: the URL template
// filled (URL-encoded, under RootURL, "+" removed, Basic authorization), text outside the GSM
// alphabet as UCS-2 hex through the binary template, a template directory's JSON POST with its
// success text and message id, https with the test CA trusted, a plain proxy (tinyproxy), and
// the answers that retry (503, silence) or fail (400).
#include <gtest/gtest.h>

#include <thread>

#include "queues/messagefiles.h"
#include "services/outbound.h"
#include "services/send_http.h"
#include "tests/peers/http_peers.h"
#include "tests/services/outbound_fixture.h"

namespace {

// Set during static initialization, before any test here runs: each attempt sees a one-second
// retry delay, a one-second HTTP answer timeout and a limit of three attempts. The 1100 ms sleeps
// and the "no answer within 1 seconds" text depend on these values.
const bool kEnv = [] {
    setenv("VELMSMS_RETRY_DELAY_MS", "1000", 1);
    setenv("VELMSMS_HTTP_TIMEOUT_MS", "1000", 1);
    setenv("VELMSMS_RETRY_LIMIT", "3", 1);
    return true;
}();

// Runs the HTTP provider peer for at most 60 seconds, since --lifetime is appended after any extra
// arguments, and stops it on destruction. Check started before using p.port.
struct Provider {
    PeerProcess p;
    bool started = false;
    explicit Provider(std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--lifetime", "60"});
        started = StartHttpProvider(&p, args);
    }
    ~Provider() { StopPeer(&p); }
    // Keeps only the peer's lines that begin with {"request". There is one per HTTP request
    // received, so the count equals the number of sends that reached the peer.
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        for (const std::string& l : ProviderLines(&p))
            if (l.find("{\"request\"") == 0) out.push_back(l);
        return out;
    }
};

// Builds SMSGW.INI with one connection as Modem1 and its section; the keys must end in \r\n like
// the rest.
std::string HttpIni(const std::string& name, const std::string& keys) {
    return "[SMSGW]\r\nModem1=" + name + "\r\n[" + name + "]\r\n" + keys;
}

std::string Outcome(const OutboundDir& q) {
    std::vector<std::string> lines = q.LogLines();
    return lines.empty() ? "<none>" : Fields(lines.back())[4];
}

TEST(OutboundHttp, TemplatesAreFilledAndSent) {
    // The peer demands Basic login alice:pa ss; the space in the password checks that the
    // credentials arrive unaltered.
    Provider web({"--login", "alice:pa ss"});
    ASSERT_TRUE(web.started);
    std::string name = "HTTP - 127.0.0.1:" + std::to_string(web.p.port);
    // RootURL /api prefixes the text template, so /send is requested as /api/send. RemovePlus
    // strips the + from the number, as the "to" check below shows.
    OutboundDir q(HttpIni(
        name,
        "RootURL=/api\r\nUserName=alice\r\nPassword=pa ss\r\nHTTPUseAuth=Yes\r\n"
        "RemovePlus=Yes\r\nTemplateText=/send?to=@@PhoneNumber@@&text=@@Text@@\r\n"
        "TemplateBinary=send?to=@@PhoneNumber@@&data=@@Data@@&dcs=@@dcs@@&udh=@@UDH@@\r\n"));
    // The UTF-8 umlaut and sharp s, with &, % and braces, stay inside the GSM alphabet. The text
    // template is used, and the peer must read the characters back after URL-decoding.
    q.Request("TEST0101.REQ", "+4915100000021", name,
              "Gr\xC3\xBC\xC3\x9F"
              "e & 100% {ok}");
    ProcessRequestFile(q.queue + "TEST0101.REQ");
    EXPECT_EQ(Outcome(q), "OK");
    // Three characters outside the GSM alphabet go through the binary template as UCS-2 hex with
    // dcs 8. Each becomes four hex digits, twelve in all: 041F04400438.
    q.Request("TEST0102.REQ", "+4915100000022", name, "\xD0\x9F\xD1\x80\xD0\xB8");
    ProcessRequestFile(q.queue + "TEST0102.REQ");
    EXPECT_EQ(Outcome(q), "OK");
    std::vector<std::string> requests = web.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("\"path\": \"/api/send\""), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("\"to\": [\"4915100000021\"]"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("\"text\": [\"Gr\\u00fc\\u00dfe & 100% {ok}\"]"), std::string::npos)
        << requests[0];
    EXPECT_NE(requests[0].find("\"user\": \"alice:pa ss\""), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find("\"data\": [\"041F04400438\"], \"dcs\": [\"8\"]"), std::string::npos)
        << requests[1];
    // Each of the two sends counts once in today's SMSSENT.
    EXPECT_EQ(OutboundDir::Today("SMSSENT"), 2u);
}

TEST(OutboundHttp, ATemplateDirectoryPostsJson) {
    Provider web;
    ASSERT_TRUE(web.started);
    std::string name = "HTTP - 127.0.0.1:" + std::to_string(web.p.port);
    OutboundDir q(HttpIni(name, "ServerType=My Provider\r\nRemovePlus=Yes\r\n"));
    // ServerType=My Provider selects this directory under the private directory's HTTPSMSC. Its
    // TEMPLATE.INI gives the method, URL, content type, body and headers of the request.
    std::string dir = q.dir.priv + "HTTPSMSC/My Provider/";
    ASSERT_TRUE(RunCommand("mkdir -p '" + dir + "'"));
    // No UserName is configured, so @@UserName@@ fills empty and the header reads just x.
    // MessageIDAfter="OK " makes the answer's text after "OK " the message id.
    WriteFile(dir + "TEMPLATE.INI",
              "[Send]\r\nMethod=POST\r\nURLText=/v1/messages\r\nContentType=application/json\r\n"
              "BodyText={\"to\":\"@@PhoneNumber@@\",\"text\":\"@@Text@@\"}\r\n"
              "Header1=X-Account: @@UserName@@x\r\nSuccessText=OK\r\nMessageIDAfter=OK \r\n");
    q.Request("TEST0201.REQ", "+4915100000023", name, "say \"hi\"\\nbye");
    ProcessRequestFile(q.queue + "TEST0201.REQ");
    ASSERT_FALSE(q.LogLines().empty());
    std::vector<std::string> f = Fields(q.LogLines().back());
    // A sixth field, the message id, appears only because MessageIDAfter matched the answer.
    ASSERT_EQ(f.size(), 6u) << q.LogLines().back();
    EXPECT_EQ(f[4], "OK");
    EXPECT_EQ(f[5], "1");  // the id after "OK "
    std::vector<std::string> requests = web.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\"method\": \"POST\", \"path\": \"/v1/messages\""),
              std::string::npos)
        << requests[0];
    // The peer records header names lower-cased.
    EXPECT_NE(requests[0].find("\"x-account\": \"x\""), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find(
                  R"("body": "{\"to\":\"4915100000023\",\"text\":\"say \\\"hi\\\"\\u000Abye\"}")"),
              std::string::npos)
        << requests[0];
}

TEST(OutboundHttp, AnswersDecideRetryOrFailure) {
    // busy answers 503 first and 200 next, refusing answers 400, and silent never answers.
    Provider busy({"--answers", "503,200"});
    Provider refusing({"--answers", "400"});
    Provider silent({"--mode", "silent"});
    ASSERT_TRUE(busy.started && refusing.started && silent.started);
    auto name = [](const Provider& p) { return "HTTP - 127.0.0.1:" + std::to_string(p.p.port); };
    std::string tmpl = "TemplateText=/?n=@@PhoneNumber@@&t=@@Text@@\r\n";
    // Three connections in one INI; each request picks its connection through SMSCRoute.
    OutboundDir q("[SMSGW]\r\nModem1=" + name(busy) + "\r\nModem2=" + name(refusing) +
                  "\r\nModem3=" + name(silent) + "\r\n[" + name(busy) + "]\r\n" + tmpl + "[" +
                  name(refusing) + "]\r\n" + tmpl + "[" + name(silent) + "]\r\n" + tmpl);
    std::string a = q.Request("TEST0301.REQ", "+1", name(busy));
    std::string b = q.Request("TEST0302.REQ", "+2", name(refusing));
    std::string c = q.Request("TEST0303.REQ", "+3", name(silent));
    // One pass each: a stays queued after the 503, b ends on the 400, and c stays queued after the
    // one-second timeout.
    for (const std::string& path : {a, b, c}) ProcessRequestFile(path);

    SmsFileRecord r{};
    std::string text = ReadFile(a);
    ParseSmsText(text.data(), text.size(), &r);
    EXPECT_EQ(r.RetryCount, 1);
    EXPECT_STREQ(r.LastErrorInfo, "HTTP 503 Service Unavailable: ERROR 503");
    // 400 is final, so b is removed. Only b logs a line in this pass, so the last line is its
    // failure.
    EXPECT_FALSE(Exists(b));
    EXPECT_EQ(Outcome(q), "FAILED: HTTP 400 Bad Request: ERROR 400");
    text = ReadFile(c);
    ParseSmsText(text.data(), text.size(), &r);
    EXPECT_EQ(r.RetryCount, 1);
    EXPECT_NE(std::string(r.LastErrorInfo).find("no answer within 1 seconds"), std::string::npos)
        << r.LastErrorInfo;

    // Waits past the one-second retry delay so a is due again; the busy peer now answers 200.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ProcessRequestFile(a);
    EXPECT_FALSE(Exists(a));
    EXPECT_EQ(Outcome(q), "OK");
}

TEST(OutboundHttp, HttpsAndAProxy) {
    TempDir certs;
    ASSERT_TRUE(MakeTestCertificates(certs.path));
    Provider tls({"--cert", certs / "server.crt", "--key", certs / "server.key"});
    Provider plain;
    Tinyproxy proxy;
    ASSERT_TRUE(tls.started && plain.started);
    ASSERT_TRUE(StartTinyproxy(&proxy, certs.path));
    std::string secure = "HTTP - localhost:" + std::to_string(tls.p.port);
    std::string proxied = "HTTP - 127.0.0.1:" + std::to_string(plain.p.port);
    std::string tmpl = "TemplateText=/?n=@@PhoneNumber@@&t=@@Text@@\r\n";
    OutboundDir q("[SMSGW]\r\nModem1=" + secure + "\r\nModem2=" + proxied + "\r\n[" + secure +
                  "]\r\nUseSSL=Yes\r\n" + tmpl + "[" + proxied +
                  "]\r\nHTTPProxy=127.0.0.1:" + std::to_string(proxy.port) + "\r\n" + tmpl);
    // Not trusted yet: the reason names the certificate's issuer, and the request stays queued.
    std::string path = q.Request("TEST0401.REQ", "+1", secure);
    ProcessRequestFile(path);
    SmsFileRecord r{};
    std::string text = ReadFile(path);
    ParseSmsText(text.data(), text.size(), &r);
    EXPECT_EQ(r.RetryCount, 1);
    EXPECT_NE(std::string(r.LastErrorInfo).find("Unable to negotiate SSL/TLS"), std::string::npos)
        << r.LastErrorInfo;
    // The test CA written as TRUSTED-CA.PEM in the data directory is what lets the next handshake
    // succeed.
    WriteFile(q.dir.data + "TRUSTED-CA.PEM", ReadFile(certs / "ca.crt"));
    // Past the retry delay, so the kept request is due again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ProcessRequestFile(path);
    EXPECT_EQ(Outcome(q), "OK");
    bool handshake = false;
    for (const std::string& l : ProviderLines(&tls.p))
        handshake |= l.find("\"tls\": \"ok\", \"sni\": \"localhost\"") != std::string::npos;
    EXPECT_TRUE(handshake);

    q.Request("TEST0402.REQ", "+2", proxied);
    ProcessRequestFile(q.queue + "TEST0402.REQ");
    EXPECT_EQ(Outcome(q), "OK");
    EXPECT_EQ(plain.Requests().size(), 1u);
    EXPECT_NE(ReadTextFile(proxy.log).find("127.0.0.1"), std::string::npos);
}

TEST(OutboundHttp, PlaceholdersAndStatusLists) {
    // The values contain +, a space, &, =, quotes and a newline, so each encoding below has
    // something to escape.
    const Placeholder values[] = {{"PhoneNumber", "+49 1"}, {"Text", "a&b=\"c\"\n"}};
    // Placeholder names match regardless of case. An unknown one such as @@Other@@ stays as
    // written, trailing @ included. URL encoding turns + into %2B, space into %20, & into %26, =
    // into %3D, " into %22 and the newline into %0A.
    EXPECT_EQ(FillTemplate("/?to=@@phonenumber@@&t=@@TEXT@@&x=@@Other@@@", values, 2,
                           FieldEncoding::kUrl),
              "/?to=%2B49%201&t=a%26b%3D%22c%22%0A&x=@@Other@@@");
    EXPECT_EQ(FillTemplate("{\"t\":\"@@Text@@\"}", values, 2, FieldEncoding::kJson),
              "{\"t\":\"a&b=\\\"c\\\"\\u000A\"}");
    // The leading @@ stays literal; only @@Text@@ is replaced, with raw encoding leaving the value
    // as it is.
    EXPECT_EQ(FillTemplate("@@@@Text@@", values, 2, FieldEncoding::kRaw), "@@a&b=\"c\"\n");
    // A message text never adds a header line.
    const Placeholder evil[] = {{"Text", "x\r\nX-Injected: 1\n"}};
    // Header encoding turns each CR and LF into a space: x\r\n gives x and two spaces, and the
    // final \n one space.
    EXPECT_EQ(FillTemplate("X-Note: @@Text@@", evil, 1, FieldEncoding::kHeader),
              "X-Note: x  X-Injected: 1 ");
    struct Case {
        const char* list;
        int status;
        bool listed;
    };
    // An empty list means any 2xx: 200 and 299 are in, 300 is out. A list takes single codes and
    // ranges separated by commas, ignores spaces around items, and matches nothing when it cannot
    // be read.
    const Case cases[] = {{"", 200, true},         {"", 299, true},
                          {"", 300, false},        {"200", 201, false},
                          {"200,202", 202, true},  {"200-204", 204, true},
                          {"200-204", 205, false}, {" 201 , 250-260", 255, true},
                          {"x", 200, false}};
    for (const Case& c : cases)
        EXPECT_EQ(StatusListed(c.list, c.status), c.listed) << c.list << " " << c.status;
}

}  // namespace
