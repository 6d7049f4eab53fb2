// The modem test of IP modems against real modem servers in front of the AT modem peer: a Telnet
// server of our own that plays each misbehaviour in turn, ser2net, and Debian's telnetd with a
// real login. Every case checks the messages, what the server received, the live transcript,
// that the password never shows, that the case ends within the waits it is allowed, and that the
// socket is closed afterwards (this process holds no more sockets than before, and the server
// saw the close).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/smsuser/sockets.h"
#include "modem/ipmodem.h"
#include "modem/modem.h"
#include "tests/ipmodem/ipmodem_peers.h"
#include "tests/modem/modem_fixture.h"
#include "tests/modem/modem_peer.h"
#include "ui/testhost.h"

namespace {

const char kPassed[] = "Modem successfully tested!";
const char kUnable[] =
    "Unable to access modem, ensure that it is powered on and passes diagnostic tests.";
const char kNoLoginPrompt[] = "IP Modem connection failed, waiting for login/username prompt";
const char kNoOk[] = "IP Modem connection failed, waiting for prompt:  OK";
const char kServerClosed[] = "\r\n\r\nThe modem server closed the connection.";

// How long the open may take at most: the waits of the login and script, the 5.1 s of pauses
// before the modem check and its two 30 s waits, and the modem test's own reads (a healthy modem
// takes about 6 s, most of it the 5 s wait after the submission command).
constexpr unsigned kHealthyTestSec = 25;

std::vector<std::string> Texts(const TestHost& host) {
    std::vector<std::string> out;
    for (const ShownMessage& m : host.Messages()) out.push_back(m.text);
    return out;
}

bool InOrder(const std::vector<std::string>& seen, const std::vector<std::string>& wanted) {
    size_t at = 0;
    for (const std::string& s : seen)
        if (at < wanted.size() && s == wanted[at]) ++at;
    return at == wanted.size();
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

struct Outcome {
    int result = -1;
    std::vector<std::string> messages, transcript;
    unsigned seconds = 0;
    int socketsLeft = 0;  // sockets held after the test beyond those held before
};

// Runs the modem test of the connection with one answer queued per expected message.
Outcome RunTest(const std::string& name, size_t messages) {
    TestHost host;
    for (size_t i = 0; i < messages; ++i) host.AnswerNext(IDOK);
    int before = OpenSockets();
    uint64_t start = serial::NowMs();
    Outcome o;
    o.result = TestModem(nullptr, name, "");
    o.seconds = unsigned((serial::NowMs() - start + 999) / 1000);
    o.socketsLeft = OpenSockets() - before;
    o.messages = Texts(host);
    o.transcript = host.ProgressLines();
    if (getenv("SHOW_TRANSCRIPT"))
        for (auto& l : o.transcript) fprintf(stderr, "T: %s\n", l.c_str());
    EXPECT_TRUE(host.Failures().empty()) << ::testing::PrintToString(host.Failures());
    EXPECT_EQ(host.WaitDepth(), 0);
    return o;
}

std::string SectionText(const std::string& name, const std::string& keys) {
    return "[" + name + "]\n" + keys;
}

// ---- the scripted server ---------------------------------------------------------------------

struct ServerCase {
    const char* what;
    std::string script;  // telnet_server.py steps
    std::string keys;    // the connection's section, "Key=value\n" each
    int result;
    std::vector<std::string> messages;
    unsigned boundSec;                     // the case ends within this
    std::vector<std::string> gotInOrder;   // Telnet commands the server received, in order
    std::vector<std::string> dataInOrder;  // texts the server received, in order
    std::vector<std::string> transcript;   // lines (or parts of them) shown under the overlay
    std::string modemScript = "{}";        // the AT modem peer's
    std::vector<std::pair<std::string, int>> gotTimes = {};  // how often a command came
    bool serverHangsUp = false;
};

// The 1000 steps of a long script: each waits for "<n>:", the last sends "done".
std::string ThousandSteps() {
    std::string keys;
    for (int n = 1; n <= 1000; ++n)
        keys += "IPModemInitWaitFor" + std::to_string(n) + "=" + std::to_string(n) + ":\n";
    keys += "IPModemInitSend1000=done\\r\\n\nIPModemInitWaitFor1001=never\n";
    return keys;
}
std::string ThousandPrompts() {
    std::string text;
    for (int n = 1; n <= 1000; ++n) text += std::to_string(n) + ":";
    return text;
}

const std::vector<ServerCase>& ServerCases() {
    static const std::string kLogin = "Username=admin\nPassword=s3cret-Pw\n";
    static const std::string kLoginSteps =
        R"({"send": "Username: "}, {"expect": "\r\n"}, {"send": "Password: "},
           {"expect": "\r\n"})";
    static const std::vector<ServerCase> cases = {
        {"DO ECHO at once: go-ahead offered both ways, then ECHO refused; a data byte 255 "
         "from the modem arrives escaped",
         R"([{"send": "\u00ff\u00fd\u0001"}, {"relay": true}])",
         "",
         1,
         {kPassed},
         kHealthyTestSec,
         {"DO 3", "WILL 3", "WONT 1"},
         {"ATE1\r", "AT\r"},
         {"<< DO ECHO", ">> DO SUPPRESS-GO-AHEAD", ">> WILL SUPPRESS-GO-AHEAD", ">> WONT ECHO",
          "<< \\xFF"},
         R"({"garbage": "ff"})"},
        {"IAC at the end of one read, its verb and option in the next; login with the "
         "password masked",
         R"([{"send": "\u00ff"}, {"pause": 300}, {"send": "\u00fd\u0001"}, {"pause": 300},
             )" +
             kLoginSteps + R"(, {"relay": true}])",
         kLogin,
         1,
         {kPassed},
         kHealthyTestSec,
         {"DO 3", "WILL 3", "WONT 1"},
         {"admin\r\n", "s3cret-Pw\r\n", "ATE1\r"},
         {"<< Username:", ">> admin", "<< Password:", ">> ****"}},
        {"a negotiation loop: every refusal is asked again; the answers stop, the login goes on",
         R"([{"insist": true}, {"send": "\u00ff\u00fd\u0001\u00ff\u00fb\u0005"}, {"pause": 500},
             )" +
             kLoginSteps + R"(, {"relay": true}])",
         kLogin,
         1,
         {kPassed},
         kHealthyTestSec,
         {"DO 3", "WILL 3", "WONT 1", "DONT 5"},
         {"admin\r\n"},
         {"(the server keeps sending DO ECHO: no longer answered)"},
         "{}",
         {{"WONT 1", kTelnetAnswersPerRequest}, {"DONT 5", kTelnetAnswersPerRequest}}},
        {"a subnegotiation that never ends",
         R"([{"send": "\u00ff\u00fa\u002c"}, {"trickle": "xxxxxxxx", "every": 5}])",
         kLogin,
         0,
         {kNoLoginPrompt, kUnable},
         10 + 2,
         {},
         {},
         {"no end yet"}},
        {"silence after the connect",
         R"([])",
         kLogin,
         0,
         {kNoLoginPrompt, kUnable},
         10 + 2,
         {},
         {},
         {"(no prompt in 10 s)"}},
        {"the password is refused and the login asked again and again",
         R"([{"repeat": -1, "steps": [)" + kLoginSteps +
             R"(, {"pause": 200}, {"send": "Login incorrect\r\n\r\n"}]}])",
         kLogin,
         0,
         {"IP Modem login failed: the modem server asks for the login again.\r\nCheck the "
          "Username= and Password= settings under [IPModem - 127.0.0.1:PORT] in SMSGW.INI.",
          kUnable},
         3 + 3 + 30 + 2,
         {},
         {"admin\r\n", "s3cret-Pw\r\n"},
         {"<< Login incorrect"}},
        {"the server closes after the login",
         R"([{"send": "login: "}, {"expect": "\r\n"}, {"send": "Password: "}, {"expect": "\r\n"},
             {"close": true}])",
         kLogin,
         0,
         {std::string(kNoOk) + kServerClosed, kUnable},
         3 + 3 + 2,
         {},
         {"admin\r\n", "s3cret-Pw\r\n"},
         {"<< login:"},
         "{}",
         {},
         true},
        {"the modem answers only after the first wait for OK: the warning, then success",
         R"([{"pause": 37000}, {"relay": true}])",
         "",
         1,
         {kNoOk, kPassed},
         3 + 3 + 30 + kHealthyTestSec,
         {},
         {"ATE1\r", "AT\r"},
         {}},
        {"script: either word of a list, a prompt that came with the one before, CR LF and a "
         "byte 255 sent, an empty step ends the script",
         R"([{"send": "Welcome\r\nmodem READY\r\nPort> "}, {"expect": "go\r\n"},
             {"expect": "B\r\n"}, {"relay": true}])",
         "IPModemInitWaitFor1=CONNECT+++READY\nIPModemInitSend1=go\\r\\n\n"
         "IPModemInitWaitFor2=Port>\nIPModemInitSend2=A\xff"
         "B\\r\\n\nIPModemInitWaitFor3=\nIPModemInitWaitFor4=never\n",
         1,
         {kPassed},
         2 + kHealthyTestSec,
         {},
         {"go\r\n",
          "A\xff"
          "B\r\n",
          "ATE1\r"},
         {"<< modem READY", ">> go", "<< Port>", ">> A\\xFFB"}},
        {"a script step that waits in vain names its prompt",
         R"([{"send": "Welcome\r\n"}])",
         "IPModemInitWaitFor1=CONNECT\\r\\n+++READY\n",
         0,
         {"IP Modem connection failed, waiting for prompt:  CONNECT\r\n+++READY", kUnable},
         30 + 2,
         {},
         {},
         {"(no prompt in 30 s)"}},
        {"a script of 1000 steps whose prompts come all at once; step 1001 is not read",
         R"([{"send": ")" + ThousandPrompts() + R"("}, {"expect": "done\r\n"}, {"relay": true}])",
         ThousandSteps(),
         1,
         {kPassed},
         kHealthyTestSec,
         {},
         {"done\r\n", "ATE1\r"},
         {">> done"}},
        {"a prompt list of 1023 characters, and one of only +++ (any data)",
         R"([{"send": "READY\r\n"}, {"pause": 200}, {"send": "anything"}, {"relay": true}])",
         "IPModemInitWaitFor1=" + std::string(1015, 'x') + "+++READY\n" +
             "IPModemInitWaitFor2=+++\n",
         1,
         {kPassed},
         kHealthyTestSec,
         {},
         {"ATE1\r"},
         {"<< READY"}},
    };
    return cases;
}

std::string WithPort(std::string text, int port) {
    size_t at = text.find("PORT");
    if (at != std::string::npos) text.replace(at, 4, std::to_string(port));
    return text;
}

}  // namespace

TEST(IPModem, ScriptedServerTable) {
    for (const ServerCase& c : ServerCases()) {
        SCOPED_TRACE(c.what);
        ModemDir dir;
        ModemPeer modem;
        ASSERT_TRUE(modem.Start(dir.path + "modem", c.modemScript));
        TelnetServerPeer server;
        ASSERT_TRUE(server.Start(c.script, modem.tty));
        std::string name = "IPModem - 127.0.0.1:" + std::to_string(server.process.port);
        dir.Write("SMSGW.INI", SectionText(name, c.keys));

        Outcome o = RunTest(name, c.messages.size());
        EXPECT_EQ(o.result, c.result);
        std::vector<std::string> want;
        for (const std::string& m : c.messages) want.push_back(WithPort(m, server.process.port));
        EXPECT_EQ(o.messages, want);
        EXPECT_LE(o.seconds, c.boundSec);
        EXPECT_EQ(o.socketsLeft, 0);
        if (!c.serverHangsUp) EXPECT_TRUE(server.SawClose(5000));

        std::vector<std::string> got = server.All("got");
        EXPECT_TRUE(InOrder(got, c.gotInOrder)) << ::testing::PrintToString(got);
        for (const auto& [command, times] : c.gotTimes) {
            int n = 0;
            for (const std::string& g : got) n += g == command;
            EXPECT_EQ(n, times) << command;
        }
        std::string data = server.Data();
        size_t at = 0;
        for (const std::string& d : c.dataInOrder) {
            size_t found = data.find(d, at);
            EXPECT_NE(found, std::string::npos)
                << ::testing::PrintToString(d) << " in " << ::testing::PrintToString(data);
            if (found != std::string::npos) at = found + d.size();
        }
        for (const std::string& line : c.transcript)
            EXPECT_TRUE(HasLine(o.transcript, line)) << line;
        EXPECT_FALSE(HasLine(o.transcript, "s3cret-Pw"));
        // Nothing reaches the network: the submission was abandoned.
        EXPECT_FALSE(modem.Saw("\"submitted\""));
    }
}

// Names that lead nowhere: each ends at once with its message and leaves no socket open.
TEST(IPModem, UnreachableServers) {
    ModemDir dir;
    int refusing = FreePort();
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {"IPModem - 127.0.0.1", "Cannot parse port number for IP Modem - 127.0.0.1"},
        {"IPModem - 127.0.0.1:modem", "Cannot parse port number for IP Modem - 127.0.0.1:modem"},
        {"IPModem - 127.0.0.1:" + std::to_string(refusing),
         "Cannot connect to IP Modem at 127.0.0.1:" + std::to_string(refusing) + "\r\n\r\n" +
             IPV6SocketErrorText(ECONNREFUSED)},
        {"IPModem - nosuch.invalid:7000", std::string("Cannot connect to IP Modem at "
                                                      "nosuch.invalid:7000\r\n\r\n") +
                                              IPV6SocketErrorText(IPV6_ERR_RESOLVE)},
        {"ipmodem - :7000", std::string("Cannot connect to IP Modem at :7000\r\n\r\n") +
                                IPV6SocketErrorText(IPV6_ERR_ARGUMENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = RunTest(c.name, 2);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.messages, (std::vector<std::string>{c.message, kUnable}));
        EXPECT_LE(o.seconds, 5u);
        EXPECT_EQ(o.socketsLeft, 0);
    }
}

// ser2net in front of the modem: its real negotiation (SUPPRESS-GO-AHEAD, ECHO, BINARY and the
// RFC 2217 COM-PORT-OPTION), answered and shown; its data bytes 255 escaped on the way.
TEST(IPModem, Ser2Net) {
    ModemDir dir;
    ModemPeer modem;
    ASSERT_TRUE(modem.Start(dir.path + "modem", R"({"garbage": "ff", "cmgf": "text"})"));
    Ser2NetPeer ser2net;
    ASSERT_TRUE(ser2net.Start(dir.path, modem.tty));
    std::string name = "IPModem - 127.0.0.1:" + std::to_string(ser2net.port);
    dir.Write("SMSGW.INI", SectionText(name, ""));
    Outcome o = RunTest(name, 1);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.messages, std::vector<std::string>{kPassed});
    EXPECT_LE(o.seconds, kHealthyTestSec);
    EXPECT_EQ(o.socketsLeft, 0);
    for (const char* line : {"<< WILL SUPPRESS-GO-AHEAD", "<< DO COM-PORT-OPTION",
                             ">> WONT COM-PORT-OPTION", "<< WILL BINARY", ">> DO BINARY",
                             "<< WILL ECHO", ">> DONT ECHO", ">> AT+CMGS=\"123456789\""})
        EXPECT_TRUE(HasLine(o.transcript, line)) << line;
    std::vector<std::string> commands = modem.Commands();
    EXPECT_TRUE(InOrder(commands, {"ATE1", "AT", "AT+CFUN?", "ATE0V1", "AT+CMGF=0", "AT+CMGF=1",
                                   "AT+CMGS=\"123456789\""}))
        << ::testing::PrintToString(commands);
    EXPECT_FALSE(modem.Saw("\"submitted\""));
}

// ser2net whose device cannot be opened says so and closes: the transcript shows its words.
TEST(IPModem, Ser2NetWithoutItsDevice) {
    ModemDir dir;
    Ser2NetPeer ser2net;
    ASSERT_TRUE(ser2net.Start(dir.path, dir.path + "no-such-modem"));
    std::string name = "IPModem - 127.0.0.1:" + std::to_string(ser2net.port);
    dir.Write("SMSGW.INI", SectionText(name, ""));
    Outcome o = RunTest(name, 2);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.messages, (std::vector<std::string>{std::string(kNoOk) + kServerClosed, kUnable}));
    EXPECT_LE(o.seconds, 3u + 3u + 2u);
    EXPECT_EQ(o.socketsLeft, 0);
    EXPECT_TRUE(HasLine(o.transcript, "<< Device open failure"));
}

// Debian's telnetd with a real account: its negotiation (it says nothing until its offers of
// AUTHENTICATION and ENCRYPT are refused), login(1)'s prompts and CR NUL line ends, then the
// modem through the account's login shell.
TEST(IPModem, TelnetdLogin) {
    if (geteuid() != 0) GTEST_SKIP() << "creating the test account needs root";
    struct Case {
        const char* what;
        bool withUser;
        bool rightPassword;
        int result;
        std::vector<std::string> messages;
        unsigned boundSec;
    };
    const Case cases[] = {
        {"login, then the modem", true, true, 1, {kPassed}, 5 + kHealthyTestSec},
        {"a wrong password",
         true,
         false,
         0,
         {"IP Modem login failed: the modem server asks for the login again.\r\nCheck the "
          "Username= and Password= settings under [IPModem - 127.0.0.1:PORT] in SMSGW.INI.",
          kUnable},
         3 + 3 + 30 + 5},
        {"no Username configured",
         false,
         false,
         0,
         {"IP Modem requires username for connection.\r\nEdit SMSGW.INI, and add Username= "
          "setting under [IPModem - 127.0.0.1:PORT] header.",
          kUnable},
         3 + 3 + 30 + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModemDir dir;
        ModemPeer modem;
        ASSERT_TRUE(modem.Start(dir.path + "modem"));
        LoginAccount account;
        ASSERT_TRUE(account.Create(modem.tty));
        TelnetdPeer telnetd;
        ASSERT_TRUE(telnetd.Start());
        std::string name = "IPModem - 127.0.0.1:" + std::to_string(telnetd.port);
        std::string keys;
        if (c.withUser)
            keys = "Username=" + account.name +
                   "\nPassword=" + (c.rightPassword ? account.password : std::string("wrong-one")) +
                   "\n";
        dir.Write("SMSGW.INI", SectionText(name, keys));
        Outcome o = RunTest(name, c.messages.size());
        EXPECT_EQ(o.result, c.result);
        std::vector<std::string> want;
        for (const std::string& m : c.messages) want.push_back(WithPort(m, telnetd.port));
        EXPECT_EQ(o.messages, want);
        EXPECT_LE(o.seconds, c.boundSec);
        EXPECT_EQ(o.socketsLeft, 0);
        EXPECT_TRUE(HasLine(o.transcript, "<< WILL AUTHENTICATION"));
        EXPECT_TRUE(HasLine(o.transcript, ">> DONT AUTHENTICATION"));
        EXPECT_TRUE(HasLine(o.transcript, " login: "));
        EXPECT_FALSE(HasLine(o.transcript, account.password));
        if (c.withUser) EXPECT_TRUE(HasLine(o.transcript, ">> ****"));
        if (c.result == 1) {
            EXPECT_TRUE(InOrder(modem.Commands(), {"ATE1", "AT", "AT+CMGS=86"}));
            EXPECT_FALSE(HasLine(o.transcript, "\\x00"));  // CR NUL arrives as CR
        }
    }
}
