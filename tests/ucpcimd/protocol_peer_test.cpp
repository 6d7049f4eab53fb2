// The UCP/EMI and CIMD2 client libraries through their C calls against the test message
// centres of tests/peers: each way a message centre answers, or fails to, gives its own code and
// text, within the response timeout, and the centre receives exactly the login asked for.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "libs/smscimd/smscimd.h"
#include "libs/smsucp/smsucp.h"
#include "libs/smsuser/sockets.h"
#include "tests/ucpcimd/smsc_peers.h"

namespace {

std::vector<std::string> g_progress;

void Collect(void*, const char* line) {
    g_progress.push_back(line);
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        UCPSetDebugMode(1);
        CIMDSetDebugMode(1);
        UCPSetProgressCallback(Collect, nullptr);
        CIMDSetProgressCallback(Collect, nullptr);
        // Short, so that the silent centres end their cases quickly.
        UCPSetResponseTimeout(1500);
        CIMDSetResponseTimeout(1500);
    }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Environment);

bool ProgressHas(const std::string& text) {
    for (const std::string& l : g_progress)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// The two libraries behind one face, so that one table of cases runs against both.
struct Client {
    const char* peer;  // the peer program
    const char* user;  // an account of the peer's table (password "secret")
    int (*login)(int port, const char* host, const char* user, const char* password);
    const char* (*errorText)(int code);
    bool (*isAnswer)(const std::string& frameLine);  // a frame the client sent as an answer
    int timeout, closed, malformed, checksum, number, operation, nack, argument, connectBase;
};

int UcpLogin(int port, const char* host, const char* user, const char* password) {
    int sock = IPV6OpenSocket(0, 0);
    int r = UCPConnect(sock, 0, host, static_cast<unsigned short>(port));
    if (r == 0) r = UCPBind(sock, 0, user, password);
    IPV6CloseSocket(sock, 1000);
    return r;
}

int CimdLogin(int port, const char* host, const char* user, const char* password) {
    int sock = IPV6OpenSocket(0, 0);
    int r = CIMDConnect("", sock, host, static_cast<unsigned short>(port));
    if (r == 0) r = CIMDBind("", sock, user, password);
    if (r == 0) CIMDLogout("", sock);
    IPV6CloseSocket(sock, 1000);
    return r;
}

bool UcpAnswer(const std::string& line) {
    return JsonField(line, "kind") == "R";
}

bool CimdAnswer(const std::string& line) {
    return atoi(JsonField(line, "op").c_str()) >= 50;
}

const Client kUcp = {"ucp_smsc.py",    "4930123456",        UcpLogin,          UCPErrorText,
                     UcpAnswer,        UCP_ERR_TIMEOUT,     UCP_ERR_CLOSED,    UCP_ERR_MALFORMED,
                     UCP_ERR_CHECKSUM, UCP_ERR_TRN,         UCP_ERR_OPERATION, UCP_ERR_NACK,
                     UCP_ERR_ARGUMENT, UCP_ERR_CONNECT_BASE};
const Client kCimd = {
    "cimd_smsc.py",     "cimduser",      CimdLogin,          CIMDErrorText,        CimdAnswer,
    CIMD_ERR_TIMEOUT,   CIMD_ERR_CLOSED, CIMD_ERR_MALFORMED, CIMD_ERR_CHECKSUM,    CIMD_ERR_PACKET,
    CIMD_ERR_OPERATION, CIMD_ERR_NACK,   CIMD_ERR_ARGUMENT,  CIMD_ERR_CONNECT_BASE};

// What a case expects: one of the client's codes (by member) or a fixed code.
enum Expect { kOk, kTimeout, kClosed, kMalformed, kChecksum, kNumber, kOperation, kNack, kCode };

int Expected(const Client& c, Expect e, int code) {
    switch (e) {
        case kOk:
            return 0;
        case kTimeout:
            return c.timeout;
        case kClosed:
            return c.closed;
        case kMalformed:
            return c.malformed;
        case kChecksum:
            return c.checksum;
        case kNumber:
            return c.number;
        case kOperation:
            return c.operation;
        case kNack:
            return c.nack;
        case kCode:
            return code;
    }
    return -1;
}

struct Case {
    const char* mode;
    std::vector<std::string> extra;
    const char* password;
    Expect expect;
    int code;  // with kCode
};

// The ways every message centre can answer; the protocol's own modes follow in each table.
const std::vector<Case> kCommonCases = {
    {"normal", {}, "secret", kOk, 0},
    {"trickle", {}, "secret", kOk, 0},  // the answer in single bytes
    {"slow", {"--delay-ms", "300"}, "secret", kOk, 0},
    {"closelogin", {}, "secret", kOk, 0},
    {"deliver", {}, "secret", kOk, 0},  // a delivery comes first: left unanswered
    {"silent", {}, "secret", kTimeout, 0},
    {"slow", {"--delay-ms", "4000"}, "secret", kTimeout, 0},
    {"close", {}, "secret", kClosed, 0},
    {"garbage", {}, "secret", kMalformed, 0},
    {"binary", {}, "secret", kMalformed, 0},
    {"flood", {}, "secret", kMalformed, 0},  // a megabyte without ETX
    {"cut", {}, "secret", kMalformed, 0},    // half a frame, then the connection closes
    {"badchecksum", {}, "secret", kChecksum, 0},
    {"otherop", {}, "secret", kOperation, 0},
    {"nack", {}, "secret", kNack, 0},
};

void RunCases(const Client& client, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string what = std::string(c.mode);
        for (const std::string& e : c.extra) what += " " + e;
        SCOPED_TRACE(what);
        TextSmsc smsc;
        ASSERT_TRUE(StartTextSmsc(&smsc, client.peer, c.mode, c.extra));
        g_progress.clear();
        int r = client.login(smsc.p.port, "127.0.0.1", client.user, c.password);
        int want = Expected(client, c.expect, c.code);
        EXPECT_EQ(r, want) << client.errorText(r);
        EXPECT_TRUE(ProgressHas(r == 0 ? "Login accepted" : "Login failed: "));
        if (r != 0) EXPECT_TRUE(ProgressHas(client.errorText(want))) << client.errorText(want);
        // Whatever the centre did, it received one well-formed login with the password.
        std::vector<std::string> frames = smsc.Frames();
        if (c.expect != kClosed) {
            ASSERT_GE(frames.size(), 1u);
            EXPECT_EQ(JsonField(frames[0], "user"), client.user) << frames[0];
            EXPECT_EQ(JsonField(frames[0], "password"), c.password) << frames[0];
            EXPECT_EQ(JsonField(frames[0], "checksum_ok"), "true") << frames[0];
        }
        // A delivery from the centre is never answered by a test session.
        for (const std::string& f : frames) EXPECT_FALSE(client.isAnswer(f)) << f;
        // The password never shows, neither as text nor as the hex UCP carries it in.
        for (const std::string& line : g_progress) {
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
            EXPECT_EQ(line.find("736563726574"), std::string::npos) << line;
        }
    }
}

// Arguments the protocol cannot carry are refused before anything is sent; a refused port and
// an unknown host name tell the reason.
void RunRefusedArguments(const Client& client, const char* badUser) {
    TextSmsc smsc;
    ASSERT_TRUE(StartTextSmsc(&smsc, client.peer));
    EXPECT_EQ(client.login(smsc.p.port, "127.0.0.1", badUser, "secret"), client.argument);
    EXPECT_TRUE(smsc.Frames().empty());

    int port = FreePort();
    int r = client.login(port, "127.0.0.1", client.user, "secret");
    EXPECT_EQ(r, client.connectBase + ECONNREFUSED);
    EXPECT_NE(std::string(client.errorText(r)).find("Connection refused"), std::string::npos)
        << client.errorText(r);
}

}  // namespace

TEST(UcpClient, AnswersOfEveryKind) {
    std::vector<Case> cases = kCommonCases;
    cases.insert(cases.end(), {
                                  {"normal", {}, "wrong", kCode, 7},
                                  {"wrongtrn", {}, "secret", kNumber, 0},
                                  {"longlen", {}, "secret", kMalformed, 0},
                                  {"shortlen", {}, "secret", kMalformed, 0},
                                  {"letterlen", {}, "secret", kMalformed, 0},
                              });
    RunCases(kUcp, cases);
}

TEST(CimdClient, AnswersOfEveryKind) {
    std::vector<Case> cases = kCommonCases;
    cases.insert(cases.end(), {
                                  {"normal", {}, "wrong", kCode, 100},
                                  {"nochecksum", {}, "secret", kOk, 0},
                                  {"wrongnumber", {}, "secret", kNumber, 0},
                                  {"general", {"--code", "103"}, "secret", kCode, 103},
                                  {"refuse", {"--code", "102"}, "secret", kCode, 102},
                              });
    RunCases(kCimd, cases);
}

TEST(UcpClient, RefusesArgumentsAndNamesConnectFailures) {
    RunRefusedArguments(kUcp, "4930/123");
}

TEST(CimdClient, RefusesArgumentsAndNamesConnectFailures) {
    RunRefusedArguments(kCimd, "cimd\tuser");
}

// Every error code of the UCP/EMI list comes back as the code with its own text; a code the
// list lacks still names its number.
TEST(UcpClient, EveryErrorCodeOfTheListHasItsText) {
    TextSmsc smsc;
    ASSERT_TRUE(StartTextSmsc(&smsc, "ucp_smsc.py", "refuse"));
    const int listed[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                          19, 20, 21, 22, 23, 24, 25, 26, 27, 30, 31, 32, 33, 34, 35, 36, 37, 38};
    for (int code : listed) {
        char user[16];
        snprintf(user, sizeof user, "49301234%02d", code);  // the peer refuses with these digits
        int r = UcpLogin(smsc.p.port, "127.0.0.1", user, "secret");
        EXPECT_EQ(r, code);
        std::string text = UCPErrorText(r);
        char prefix[32];
        snprintf(prefix, sizeof prefix, "UCP error %02d: ", code);
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        EXPECT_EQ(text.find("not in the"), std::string::npos) << text;
    }
    EXPECT_STREQ(UCPErrorText(1), "UCP error 01: Checksum error");
    EXPECT_STREQ(UCPErrorText(7), "UCP error 07: Authentication failure");
    EXPECT_STREQ(UCPErrorText(24), "UCP error 24: Message too long");
    EXPECT_EQ(UcpLogin(smsc.p.port, "127.0.0.1", "4930123499", "secret"), 99);
    EXPECT_STREQ(UCPErrorText(99), "UCP error 99: Error code not in the UCP/EMI list");
}

TEST(CimdClient, EveryLoginAndGeneralErrorCodeHasItsText) {
    TextSmsc smsc;
    ASSERT_TRUE(StartTextSmsc(&smsc, "cimd_smsc.py", "refuse"));
    const int listed[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,  10,
                          100, 101, 102, 103, 104, 105, 106, 107, 108};
    for (int code : listed) {
        std::string user = "cimduser" + std::to_string(code);
        int r = CimdLogin(smsc.p.port, "127.0.0.1", user.c_str(), "secret");
        EXPECT_EQ(r, code);
        std::string text = CIMDErrorText(r);
        EXPECT_EQ(text.rfind("CIMD2 error " + std::to_string(code) + ": ", 0), 0u) << text;
        EXPECT_EQ(text.find("not in the"), std::string::npos) << text;
    }
    EXPECT_STREQ(CIMDErrorText(100), "CIMD2 error 100: Invalid login");
    EXPECT_STREQ(CIMDErrorText(102), "CIMD2 error 102: Too many users with this login ID");
    EXPECT_STREQ(CIMDErrorText(5), "CIMD2 error 5: No response from SMS Center");
    EXPECT_EQ(CimdLogin(smsc.p.port, "127.0.0.1", "cimduser999", "secret"), 999);
    EXPECT_STREQ(CIMDErrorText(999), "CIMD2 error 999: Error code not in the CIMD2 list");
}

// A CIMD2 session logs out with the next odd packet number, and the centre's logout response
// ends it.
TEST(CimdClient, LogsOutAfterTheLogin) {
    TextSmsc smsc;
    ASSERT_TRUE(StartTextSmsc(&smsc, "cimd_smsc.py"));
    g_progress.clear();
    EXPECT_EQ(CimdLogin(smsc.p.port, "127.0.0.1", "cimduser", "secret"), 0);
    std::vector<std::string> frames = smsc.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(JsonField(frames[0], "op"), "1");
    EXPECT_EQ(JsonField(frames[0], "number"), "1");
    EXPECT_EQ(JsonField(frames[1], "op"), "2");
    EXPECT_EQ(JsonField(frames[1], "number"), "3");
    EXPECT_TRUE(ProgressHas("Logout accepted"));
    // The frames as sent and received, with the password as stars.
    EXPECT_TRUE(ProgressHas("> <STX>01:001<TAB>010:cimduser<TAB>011:********<TAB>"));
    EXPECT_TRUE(ProgressHas("< <STX>51:001<TAB>"));
}

TEST(UcpClient, ShowsTheFramesWithThePasswordAsStars) {
    TextSmsc smsc;
    ASSERT_TRUE(StartTextSmsc(&smsc, "ucp_smsc.py"));
    g_progress.clear();
    EXPECT_EQ(UcpLogin(smsc.p.port, "127.0.0.1", "4930123456", "secret"), 0);
    EXPECT_TRUE(ProgressHas("> <STX>01/00"));
    EXPECT_TRUE(ProgressHas("/O/60/4930123456/6/5/1/********//0100//////"));
    EXPECT_TRUE(ProgressHas("< <STX>01/00019/R/60/A//"));
    std::vector<std::string> frames = smsc.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(JsonField(frames[0], "length_ok"), "true");
    // OAdC, OTON 6, ONPI 5, STYP 1, PWD, NPWD, VERS 0100, LAdC, LTON, LNPI, OPID, RES1.
    EXPECT_NE(frames[0].find("\"fields\": [\"4930123456\", \"6\", \"5\", \"1\", "
                             "\"736563726574\", \"\", \"0100\", \"\", \"\", \"\", \"\", \"\"]"),
              std::string::npos)
        << frames[0];
}
