// The modem test against the AT modem peer, one script per way a real modem behaves: the
// messages the administrator sees, the commands the modem received, and after every case the
// port free again (no lock file left, a second open succeeds) and no message sent.
#include <gtest/gtest.h>

#include "modem/modem.h"
#include "tests/modem/modem_fixture.h"
#include "tests/modem/modem_peer.h"
#include "ui/testhost.h"

namespace {

// The first message of every case in which the modem is found at its first speed; a case at
// another speed lists its own text instead.
const char kInit115200[] = "Initialised modem at 115200 bps";
const char kPassed[] = "Modem successfully tested!";
// The failure texts below are built by appending a blank line and the modem's error meaning to
// this text, so a change here changes many expected messages at once.
const char kPduRefused[] =
    "Modem does not properly support command for sending SMS (AT+CMGS - PDU mode)";
const char kTextRefused[] =
    "Modem does not properly support command for sending SMS (AT+CMGS - text mode)";

// One scripted way a modem behaves together with every outcome the loop in the test below checks
// for it.
struct PeerCase {
    const char* what;
    // JSON script handed to ModemPeer::Start; "{}" is the default peer behaviour.
    const char* script;
    // Passed unchanged as the PIN argument of TestModem; an empty string means no PIN was given.
    const char* pin;
    const char* smsgw;  // SMSGW.INI text
    // Expected return of TestModem: 1 when the test passes, 0 when it fails.
    int result;
    // Exact texts of the shown messages, in order; its size also sets how many IDOK answers are
    // queued.
    std::vector<std::string> messages;
    // Other commands may fall between these, and a command listed twice must be sent twice to
    // match.
    std::vector<std::string> sentInOrder;  // appear in this order among the commands
    // Each of these must appear zero times in the commands the peer received.
    std::vector<std::string> neverSent;
    // When set, the check that the port opens again is skipped.
    bool vanishes = false;  // the device is gone afterwards
};

// True when every item of wanted appears in commands, in order.
bool InOrder(const std::vector<std::string>& commands, const std::vector<std::string>& wanted) {
    // Index of the next wanted item; the loop is a greedy subsequence match. For commands {A, B,
    // A, C} and wanted {A, A, C}, at goes 1, 1, 2, 3, so the result is true; an empty wanted list
    // is always true.
    size_t at = 0;
    for (const std::string& c : commands)
        if (at < wanted.size() && c == wanted[at]) ++at;
    return at == wanted.size();
}

// Keeps only each shown message's text, dropping caption and flags, so cases compare against plain
// strings.
std::vector<std::string> Texts(const TestHost& host) {
    std::vector<std::string> out;
    for (const ShownMessage& m : host.Messages()) out.push_back(m.text);
    return out;
}

// The table is a function-local static, built on the first call and returned by reference on later
// calls.
const std::vector<PeerCase>& PeerCases() {
    // Fields follow PeerCase order: name, script, PIN, SMSGW.INI text, result, messages, ordered
    // commands, forbidden commands, and optionally vanishes.
    static const std::vector<PeerCase> cases = {
        {"a healthy modem in PDU mode",
         "{}",
         "",
         "",
         1,
         {kInit115200, kPassed},
         // The last "AT" after the abandoned submission is not required: closing the port
         // discards output the device has not read yet, and a loaded peer may not have.
         {"ATE0V1", "AT+CFUN?", "ATE0V1", "ATE0V1", "AT+CSMS=0", "AT+CMGF=0", "AT+CMGS=86"},
         {"AT+CPIN?", "AT+CMGF=1", "AT+CSMS=128"}},
        {"echo off, CR line ends",
         R"({"echo": false, "crlf": false})",
         "",
         "",
         1,
         {kInit115200, kPassed},
         {"AT+CMGS=86"},
         {}},
        {"text mode only",
         R"({"cmgf": "text"})",
         "",
         "",
         1,
         {kInit115200, kPassed},
         {"AT+CMGF=0", "AT+CMGF=1", "AT+CMGS=\"123456789\""},
         {"AT+CMGS=86"}},
        {"PDU mode only",
         R"({"cmgf": "pdu"})",
         "",
         "",
         1,
         {kInit115200, kPassed},
         {"AT+CMGS=86"},
         {"AT+CMGF=1"}},
        {"SIM PIN entered",
         R"({"sim": "pin"})",
         "1234",
         "",
         1,
         {kInit115200, kPassed},
         {"AT+CPIN?", "AT+CPIN=\"1234\"", "AT+CPIN?", "ATE0V1", "AT+CMGS=86"},
         {}},
        {"SIM ready: the PIN is never sent",
         "{}",
         "1234",
         "",
         1,
         {kInit115200, kPassed},
         {"AT+CPIN?", "ATE0V1"},
         {"AT+CPIN=\"1234\""}},
        {"wrong PIN",
         R"({"sim": "pin"})",
         "9999",
         "",
         0,
         {kInit115200,
          "Invalid PIN --\r\n\r\n+CME ERROR: 16\r\n\r\n+CME ERROR: 16 means \"incorrect "
          "password\""},
         {"AT+CPIN=\"9999\""},
         {"AT+CSMS=0"}},
        {"SIM blocked (PUK)",
         R"({"sim": "puk"})",
         "1234",
         "",
         0,
         {kInit115200,
          "Invalid PIN --\r\n\r\n+CME ERROR: 12\r\n\r\n+CME ERROR: 12 means \"SIM PUK "
          "required\""},
         {},
         {}},
        {"no SIM, a PIN given",
         R"({"sim": "none"})",
         "1234",
         "",
         0,
         {kInit115200,
          "Invalid PIN --\r\n\r\n+CME ERROR: 10\r\n\r\n+CME ERROR: 10 means \"SIM not "
          "inserted\""},
         {},
         {}},
        {"a PIN that would end the command line is not sent",
         R"({"sim": "pin"})",
         "12\"\rAT+CFUN=0",
         "",
         0,
         {kInit115200,
          "Invalid PIN --\r\n\r\n+CPIN: SIM PIN\r\nOK\r\n\r\nA SIM PIN is made of digits only; it "
          "was not sent."},
         {},
         {"AT+CFUN=0"}},
        {"SIM PIN required and none given",
         R"({"sim": "pin"})",
         "",
         "",
         0,
         {kInit115200,
          std::string(kPduRefused) + "\r\n\r\n+CMS ERROR: 311 means \"SIM PIN required\""},
         {"AT+CMGS=86"},
         {"AT+CPIN?"}},
        {"no SIM and no PIN",
         R"({"sim": "none"})",
         "",
         "",
         0,
         {kInit115200,
          std::string(kPduRefused) + "\r\n\r\n+CMS ERROR: 310 means \"SIM not inserted\""},
         {},
         {}},
        {"service selection refused with the radio on",
         R"({"csms": "refused"})",
         "",
         "",
         1,
         {kInit115200, kPassed},
         {"AT+CSMS=0", "AT+CSMS=128", "AT+CMGF=0"},
         {"AT+CSMS?", "AT+COPS?"}},
        {"radio off, not registered at first, SMS storage busy",
         R"({"cfun": 0, "unregistered": 1, "cpmsBusy": 1})",
         "",
         "",
         1,
         {kInit115200, kPassed},
         {"AT+CFUN?", "AT+CFUN=1", "AT+CFUN?", "AT+COPS?", "AT+COPS?", "AT+CPMS?", "AT+CPMS?",
          "ATE0V1"},
         {}},
        {"radio reported off throughout: the selection is tried again after the network wait",
         R"({"replies": {"+CFUN?": ["+CFUN: 0", "OK"]}, "csms": "refused"})",
         "",
         "",
         1,
         {kInit115200, kPassed},
         {"AT+CSMS=0", "AT+CSMS=128", "AT+CFUN=1", "AT+COPS?", "AT+CPMS?", "AT+CSMS=0",
          "AT+CSMS=128", "AT+CSMS?", "AT+CMGF=0"},
         {}},
        {"submission refused: SMSC address unknown",
         R"({"cmgs": "error"})",
         "",
         "",
         0,
         {kInit115200,
          std::string(kPduRefused) + "\r\n\r\n+CMS ERROR: 330 means \"SMSC address unknown\""},
         {},
         {}},
        {"submission prompted, then refused",
         R"({"cmgs": "prompt-error", "cmgsError": 38})",
         "",
         "",
         0,
         {kInit115200,
          std::string(kPduRefused) + "\r\n\r\n+CMS ERROR: 38 means \"network out of order\""},
         {},
         {}},
        {"submission refused in text mode",
         R"({"cmgf": "text", "cmgs": "error", "cmgsError": 500})",
         "",
         "",
         0,
         {kInit115200,
          std::string(kTextRefused) + "\r\n\r\n+CMS ERROR: 500 means \"unknown error\""},
         {},
         {}},
        {"submission answered with OK at once",
         R"({"cmgs": "ok"})",
         "",
         "",
         0,
         {kInit115200, kPduRefused},
         {},
         {}},
        {"silence after the submission command passes",
         R"({"cmgs": "silent"})",
         "",
         "",
         1,
         {kInit115200, kPassed},
         {"AT+CMGS=86"},
         {}},
        {"unsolicited lines in the middle of every answer",
         R"({"urc": ["RING", "+CMTI: \"SM\",3"]})",
         "",
         "",
         1,
         {kInit115200, kPassed},
         {},
         {}},
        {"garbage bytes before every answer",
         R"({"garbage": "00ff13fe"})",
         "",
         "",
         1,
         {kInit115200, kPassed},
         {},
         {}},
        {"answers only at 57600 bps",
         R"({"speed": 57600})",
         "",
         "",
         1,
         {"Initialised modem at 57600 bps", kPassed},
         {},
         {}},
        {"a megabyte without a line end is no prompt",
         R"({"floodOn": "+CSMS"})",
         "",
         "",
         0,
         {kInit115200, std::string(kTextRefused) + "\r\n\r\n" + std::string(120, 'A') + "..."},
         {"AT+CSMS=0"},
         {}},
        {"a reply that never ends is no prompt",
         R"({"trickleOn": "+CSMS"})",
         "",
         "",
         0,
         {kInit115200, std::string(kTextRefused) + "\r\n\r\n" + std::string(120, 'x') + "..."},
         {},
         {}},
        {"the modem falls silent mid-test",
         R"({"silentOn": "+CMGF"})",
         "",
         "",
         0,
         {kInit115200, "Error waiting for SMS PDU mode initialization response from modem"},
         {},
         {}},
        {"the device vanishes mid-test",
         R"({"vanishOn": "+CMGF"})",
         "",
         "",
         0,
         {kInit115200,
          "Error waiting for SMS PDU mode initialization response from modem\r\n\r\n"
          "Input/output error on COM3: (the modem was unplugged or switched off)"},
         {},
         {},
         true},
        {"legacy read mode: each read ends at its first chunk",
         R"({"echo": false})",
         "",
         "[SMSGW]\nOldModemHandler=Yes\n",
         1,
         {kInit115200, kPassed},
         {},
         {}},
        {"classic timeouts",
         "{}",
         "",
         "[SMSGW]\nOldModemTimeouts=Yes\n",
         1,
         {kInit115200, kPassed},
         {},
         {}},
    };
    return cases;
}

}  // namespace

// All cases run inside one test, each with its own directory, peer and host, so no lock, script or
// queued answer carries over from one case to the next.
TEST(ModemTest, EachWayAModemBehavesEndsInItsMessage) {
    for (const PeerCase& c : PeerCases()) {
        // Tags every failure with the case name, since otherwise failures from different cases
        // look alike.
        SCOPED_TRACE(c.what);
        // The SMSGW.INI text of the case is handed to the directory; most cases leave it empty.
        ModemDir dir(c.smsgw);
        ModemPeer peer;
        // ASSERT ends the whole test, so a peer that cannot start skips every case after it.
        ASSERT_TRUE(peer.Start(dir.Com(3), c.script));
        TestHost host;
        // One IDOK per expected message dismisses each message box; a case that shows more
        // messages than it lists would find no answer queued.
        for (size_t i = 0; i < c.messages.size(); ++i) host.AnswerNext(IDOK);
        int result = TestModem(nullptr, "COM3:", c.pin);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Texts(host), c.messages);
        // The host must record no failures, and its wait depth must be back at zero once TestModem
        // has returned.
        EXPECT_TRUE(host.Failures().empty());
        EXPECT_EQ(host.WaitDepth(), 0);
        std::vector<std::string> sent = peer.Commands();
        // The full command list is printed on failure so the sequence can be compared by eye.
        EXPECT_TRUE(InOrder(sent, c.sentInOrder)) << ::testing::PrintToString(sent);
        // The offending command is printed with the failure.
        for (const std::string& never : c.neverSent) EXPECT_EQ(CountOf(sent, never), 0) << never;
        // Nothing reaches the network: no message was ever completed.
        EXPECT_FALSE(peer.Saw("\"submitted\""));
        // The port must be released: no lock file remains and, unless the device vanished, a
        // second open succeeds.
        EXPECT_TRUE(dir.Locks().empty());
        if (!c.vanishes) EXPECT_TRUE(OpensAgain(dir.Com(3)));
    }
}

// The SIM asks for a PIN and the submission is refused; the two queued IDOK answers dismiss the
// messages that come before TestModem returns 0.
TEST(ModemTest, TheDialogueIsShownLiveWithThePinHidden) {
    ModemDir dir;
    ModemPeer peer;
    ASSERT_TRUE(peer.Start(dir.Com(3), R"({"sim": "pin", "cmgs": "error"})"));
    TestHost host;
    host.AnswerNext(IDOK);
    host.AnswerNext(IDOK);
    EXPECT_EQ(TestModem(nullptr, "COM3:", "4321"), 0);
    // Progress lines are the live dialogue: lines sent to the modem start with ">> " and lines
    // received start with "<< ".
    std::vector<std::string> lines = host.ProgressLines();
    // Only a whole-line match counts, not a substring.
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(">> ATE0V1"));
    EXPECT_TRUE(has("<< +CPIN: SIM PIN"));
    // The PIN is shown as one asterisk per digit, four here for "4321", while the command around
    // it stays readable.
    EXPECT_TRUE(has(">> AT+CPIN=\"****\""));
    // The error code is shown together with its meaning on the received side.
    EXPECT_TRUE(has("<< +CME ERROR: 16 means \"incorrect password\""));
    // No progress line holds the PIN digits anywhere, not only in the AT+CPIN line.
    for (const std::string& line : lines) EXPECT_EQ(line.find("4321"), std::string::npos) << line;
}
