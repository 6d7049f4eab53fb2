// The outbound queue over a GSM modem connection against the AT modem peer on a pty: the
// SMS-SUBMIT PDU the modem receives reads back (independently, in the peer) as the recipient,
// text and data coding sent; the SIM's PIN is given; a modem with text mode only gets plain
// text, and text it cannot take fails with the reason; the network's temporary refusal is
// retried, a permanent one fails with the error's meaning; a silent modem and a port another
// program holds mark the connection down and keep the request.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "platform/serial.h"
#include "platform/uucp_lock.h"
#include "queues/messagefiles.h"
#include "services/outbound.h"
#include "tests/ipmodem/ipmodem_peers.h"
#include "tests/modem/modem_peer.h"
#include "tests/services/outbound_fixture.h"

namespace {

// Set before any test runs: a kept request is due again after one second, so the 1100 ms sleeps
// make it due, and the modem timeout is three seconds.
const bool kEnv = [] {
    setenv("VELMSMS_RETRY_DELAY_MS", "1000", 1);
    setenv("VELMSMS_MODEM_TIMEOUT_MS", "3000", 1);
    return true;
}();

// One modem connection, COM3:, whose peer device is placed at COM/COM3 under the data directory.
// The section argument adds keys to the connection's INI section.
struct ModemQueue {
    OutboundDir q;
    ModemPeer modem;
    std::string status;
    bool started = false;
    explicit ModemQueue(const std::string& script, const std::string& section = "")
        : q("[SMSGW]\r\nModem1=COM3:\r\n[Modem - COM3:]\r\n" + section) {
        // A lock directory of its own, world-writable with the sticky bit, given through
        // VELMSMS_LOCK_DIR. The port's UUCP locks land there and can be checked afterwards. The
        // destructor unsets the variable so later tests do not inherit it.
        std::string lockDir = q.dir.data + "lock/";
        mkdir(lockDir.c_str(), 01777);
        setenv("VELMSMS_LOCK_DIR", lockDir.c_str(), 1);
        // The connection's status file; it exists only while the modem is marked faulty.
        status = q.dir.priv + "COM3-.ERR";
        started = modem.Start(q.dir.data + "COM/COM3", script, 60);
    }
    ~ModemQueue() { unsetenv("VELMSMS_LOCK_DIR"); }
    std::string Send(const std::string& name, const std::string& number, const std::string& text) {
        std::string path = q.Request(name, number, "COM3:", text);
        ProcessRequestFile(path);
        return path;
    }
    std::string Outcome() const {
        std::vector<std::string> lines = q.LogLines();
        return lines.empty() ? "<none>" : Fields(lines.back())[4];
    }
    SmsFileRecord Record(const std::string& path) const {
        SmsFileRecord r{};
        std::string text = ReadFile(path);
        ParseSmsText(text.data(), text.size(), &r);
        return r;
    }
};

TEST(OutboundModem, PduReachesTheModemAsSent) {
    // The peer's SIM asks for a PIN; PIN=1234 from the section must be sent exactly once as
    // AT+CPIN.
    ModemQueue m("{\"sim\": \"pin\"}", "PIN=1234\r\n");
    ASSERT_TRUE(m.started);
    // GSM-alphabet text with braces and an extension-table character goes with dcs 0. The second
    // text lies outside the GSM alphabet and goes with dcs 8.
    std::string gsm = "VelmSMS Test {1} \xE2\x82\xAC";
    std::string ucs2 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    EXPECT_FALSE(Exists(m.Send("TEST0501.REQ", "+4915100000031", gsm)));
    EXPECT_EQ(m.Outcome(), "OK");
    EXPECT_EQ(Fields(m.q.LogLines().back())[5], "1");  // the modem's message reference
    // A national number without + is passed on as written.
    EXPECT_FALSE(Exists(m.Send("TEST0502.REQ", "0170123", ucs2)));
    EXPECT_EQ(m.Outcome(), "OK");
    // Saw matches the peer's own decoding of the PDU, so number, pid, dcs and text are checked
    // independently of the gateway's encoder.
    EXPECT_TRUE(
        m.modem.Saw("\"number\": \"+4915100000031\", \"pid\": 0, \"dcs\": 0, \"text\": "
                    "\"VelmSMS Test {1} \\u20ac\""));
    EXPECT_TRUE(
        m.modem.Saw("\"number\": \"0170123\", \"pid\": 0, \"dcs\": 8, \"text\": "
                    "\"\\u041f\\u0440\\u0438\\u0432\\u0435\\u0442\""));
    EXPECT_EQ(CountOf(m.modem.Commands(), "AT+CPIN=\"1234\""), 1);
    // Success leaves no status file, and an empty lock directory shows the port's lock was
    // released.
    EXPECT_FALSE(Exists(m.status));
    EXPECT_TRUE(serial::ListDirectory(m.q.dir.data + "lock/").empty()) << "the port is let go";
}

TEST(OutboundModem, TextModeOnly) {
    // The peer has only text mode, so the bare text must follow AT+CMGS with the quoted number.
    ModemQueue m("{\"cmgf\": \"text\"}");
    ASSERT_TRUE(m.started);
    m.Send("TEST0601.REQ", "+4915100000032", "plain text");
    EXPECT_EQ(m.Outcome(), "OK");
    EXPECT_TRUE(m.modem.Saw("{\"submitted\": \"plain text\"}"));
    EXPECT_TRUE(m.modem.Saw("AT+CMGS=\\\"+4915100000032\\\""));
    // Non-ASCII text cannot go through text mode, so it fails with a logged reason instead of
    // staying queued.
    m.Send("TEST0602.REQ", "+4915100000032",
           "Gr\xC3\xBC\xC3\x9F"
           "e");
    EXPECT_EQ(m.Outcome(),
              "FAILED: The modem has no PDU mode and its text mode takes plain ASCII text only");
}

TEST(OutboundModem, TheNetworksRefusals) {
    // The peer refuses the first send with +CMS ERROR 42 and the second with 1. 42 is handled as
    // temporary (kept, RetryCount 1), 1 as permanent (logged failure with its meaning).
    ModemQueue m("{\"sendErrors\": [42, 1]}");
    ASSERT_TRUE(m.started);
    std::string a = m.Send("TEST0701.REQ", "+4915100000033", "first");
    SmsFileRecord r = m.Record(a);
    EXPECT_EQ(r.RetryCount, 1);
    EXPECT_EQ(
        std::string(r.LastErrorInfo).rfind("The modem refused the message: +CMS ERROR: 42", 0), 0u)
        << r.LastErrorInfo;
    EXPECT_FALSE(Exists(m.status)) << "a congested network is no modem fault";
    m.Send("TEST0702.REQ", "+4915100000034", "second");
    EXPECT_EQ(m.Outcome(),
              "FAILED: The modem refused the message: +CMS ERROR: 1 means \"unassigned "
              "(unallocated) number\"");
    // After the retry delay the first request is tried again, and the peer, past its scripted
    // errors, accepts it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ProcessRequestFile(a);
    EXPECT_EQ(m.Outcome(), "OK");
    // 161 GSM characters exceed the 160 of one SMS; the failure states the count.
    m.Send("TEST0703.REQ", "+49151", std::string(161, 'x'));
    EXPECT_EQ(m.Outcome(),
              "FAILED: The message is too long for one SMS (161 characters; at most 160)");
}

TEST(OutboundModem, ASilentOrHeldModemKeepsTheRequest) {
    // The peer answers no command at all.
    ModemQueue m("{\"silentOn\": \"*\"}");
    ASSERT_TRUE(m.started);
    std::string a = m.Send("TEST0801.REQ", "+4915100000035", "x");
    EXPECT_EQ(m.Record(a).RetryCount, 1);
    // RetryCount 1 keeps the request, and the status file names the silent modem.
    EXPECT_EQ(ReadFile(m.status), "The modem on COM3: does not answer");

    std::string lock;
    int holder = 0;
    std::string note;
    // Takes the port's UUCP lock as this test, then rewrites it with the pid of a live child. The
    // gateway then finds the lock held by another running process.
    ASSERT_EQ(uucp::TakeLock(m.modem.tty, &lock, &holder, &note), uucp::LockResult::kTaken);
    pid_t child = fork();  // a live other process that holds the lock
    if (child == 0) {
        pause();
        _exit(0);
    }
    WriteFile(lock, std::to_string(child) + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // With the port held, the attempt cannot open it: RetryCount goes to 2 and the status text
    // changes to the open failure.
    ProcessRequestFile(a);
    // The child is killed and reaped and the lock removed before the checks, so neither outlives
    // the test.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    unlink(lock.c_str());
    EXPECT_EQ(m.Record(a).RetryCount, 2);
    EXPECT_EQ(ReadFile(m.status).rfind("Cannot open the modem port", 0), 0u) << ReadFile(m.status);
    // Neither attempt logs an outcome, because the request was kept both times.
    EXPECT_TRUE(m.q.LogLines().empty());
}

TEST(OutboundModem, AnIPModemBehindATelnetServer) {
    OutboundDir q("");
    ModemPeer modem;
    // The telnet server relays to this pty once its scripted login steps are done.
    ASSERT_TRUE(modem.Start(q.dir.data + "pty/modem", "{}", 60));
    TelnetServerPeer server;
    // Telnet option requests, a login, a scripted step, then the modem.
    ASSERT_TRUE(server.Start(
        R"([{"send": "\u00ff\u00fb\u0001\u00ff\u00fb\u0003Welcome\r\nlogin: "},
            {"expect": "velm", "timeout": 5}, {"send": "Password: "},
            {"expect": "Pa55", "timeout": 5}, {"send": "Port? "},
            {"expect": "modem1", "timeout": 5}, {"relay": true}])",
        modem.tty));
    // The section answers the login and Password prompts with Username and Password. It then waits
    // for Port? and sends modem1 with a carriage return, written \r in the INI.
    std::string name = "IPModem - 127.0.0.1:" + std::to_string(server.process.port);
    WriteFile(q.dir.data + "SMSGW.INI",
              "[SMSGW]\r\nModem1=" + name + "\r\n[" + name +
                  "]\r\nUsername=velm\r\nPassword=Pa55\r\nIPModemInitWaitFor1=Port?\r\n"
                  "IPModemInitSend1=modem1\\r\r\n");
    std::string path = q.Request("TEST0B01.REQ", "+4915100000036", name, "over IP");
    ProcessRequestFile(path);
    ASSERT_FALSE(q.LogLines().empty());
    EXPECT_EQ(Fields(q.LogLines().back())[4], "OK");
    EXPECT_TRUE(
        modem.Saw("\"number\": \"+4915100000036\", \"pid\": 0, \"dcs\": 0, \"text\": "
                  "\"over IP\""));
    // The session must be closed after the send, no script step may be missed, and the bytes
    // received must begin with the login, password and port answers in that order.
    EXPECT_TRUE(server.SawClose(5000)) << "the session is ended";
    for (const std::string& line : server.Events())
        EXPECT_EQ(line.find("\"missed\""), std::string::npos) << line;
    EXPECT_EQ(server.Data().rfind("velm\r\nPa55\r\nmodem1\r", 0), 0u) << server.Data();
}

}  // namespace
