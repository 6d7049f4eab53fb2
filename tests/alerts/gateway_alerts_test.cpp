// The stand-in gateway sends the alerts it is set up for when its own events happen: its start,
// a port another program holds, the outbound queue past its threshold, and its stop. The real
// velmsms-gatewayd runs on a scratch data directory and mails an npm smtp-server on loopback;
// the test reads what arrived there.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/alerts/smtp_peers.h"

namespace {

using namespace alerttest;

// A port this test holds, so that the gateway finds it in use.
struct HeldPort {
    int fd = -1;
    int port = 0;
    HeldPort() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(fd, 1);
        socklen_t len = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~HeldPort() { close(fd); }
};

// The subjects of the mails the server reported so far, in order.
std::vector<std::string> Subjects(Peer* peer, int quietMs) {
    DrainLines(&peer->p, quietMs);
    std::vector<std::string> out;
    for (const std::string& l : peer->p.lines) {
        if (l.rfind("MAIL from=", 0) != 0) continue;
        Arrived a = ParseArrived(l);
        size_t s = a.data.find("\r\nSubject:  ");
        size_t body = a.data.find("\r\n\r\n");
        if (s == std::string::npos || body == std::string::npos) continue;
        std::string subject = a.data.substr(s + 12, a.data.find("\r\n", s + 2) - s - 12);
        std::string text = a.data.substr(body + 4, a.data.find("\r\n", body + 4) - body - 4);
        out.push_back(subject + ": " + text);
    }
    return out;
}

bool Has(const std::vector<std::string>& v, const std::string& prefix) {
    for (const std::string& s : v)
        if (s.rfind(prefix, 0) == 0) return true;
    return false;
}

struct GatewayRun {
    std::string dir;
    PeerProcess gateway;
    explicit GatewayRun(const std::string& ini) {
        dir = MakeTempDir("velm-gw-alerts") + "/";
        std::ofstream(dir + "SMSGW.INI") << ini;
        std::ofstream(dir + "MMSC.INI") << "";
    }
    ~GatewayRun() {
        StopPeer(&gateway);
        RunCommand("rm -rf '" + dir + "'");
    }
    bool Start() {
        return StartPeer(&gateway,
                         {"env", "VELMSMS_DATA_DIR=" + dir, "VELMSMS_PRIVATE_DIR=" + dir,
                          "VELMSMS_LOG_DIR=" + dir, VELM_BIN_DIR "/velmsms-gatewayd"},
                         false);
    }
};

TEST(GatewayAlerts, StartPortQueueAndStopEachSendTheirAlert) {
    Peer smtp;
    ASSERT_TRUE(smtp.Start(NodeServer({})));
    HeldPort busy;
    GatewayRun run("[SMSGW]\nWebPort=" + std::to_string(busy.port) +
                   "\nAlertEMailRecip=ops@x.test, boss@x.test\nAlertEMailSender=gw@x.test\n"
                   "AlertEMailSMTPServer=127.0.0.1\nAlertEMailSMTPPort=" +
                   std::to_string(smtp.p.port) +
                   "\nAlertEMailQueueSize=2\nModem1=SMPP - 127.0.0.1:9\n");
    std::filesystem::create_directories(run.dir + "Q");
    // Requests for a connection nobody answers: the gateway keeps them queued while it retries.
    for (int i = 1; i <= 3; ++i)
        std::ofstream(run.dir + "Q/TEST000" + std::to_string(i) + ".REQ")
            << "[SMS]\r\nPhoneNumber=+1\r\nData=x\r\n";
    ASSERT_TRUE(run.Start());

    std::vector<std::string> got;
    for (int i = 0; i < 50 && got.size() < 3; ++i) got = Subjects(&smtp, 200);
    EXPECT_TRUE(Has(got, "VelmSMS Alert - Information: Velm SMS/MMS Gateway service started"))
        << ::testing::PrintToString(got);
    EXPECT_TRUE(Has(got, "VelmSMS Alert - Error: Web Port " + std::to_string(busy.port) +
                             " already in use by another application"))
        << ::testing::PrintToString(got);
    EXPECT_TRUE(Has(got, "VelmSMS Alert - Warning: The outbound message queue holds 3 messages"))
        << ::testing::PrintToString(got);
    // Every mail went to both recipients.
    for (const std::string& l : smtp.p.lines)
        if (l.rfind("MAIL from=", 0) == 0)
            EXPECT_EQ(ParseArrived(l).to, (std::vector<std::string>{"ops@x.test", "boss@x.test"}));

    // The stop alert leaves before the service ends.
    kill(run.gateway.pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(run.gateway.pid, &status, WNOHANG) == 0; ++i) usleep(100000);
    run.gateway.pid = -1;
    got = Subjects(&smtp, 300);
    EXPECT_TRUE(Has(got, "VelmSMS Alert - Information: Velm SMS/MMS Gateway service stopped"))
        << ::testing::PrintToString(got);
    // The queue warning came once, not on every look at the queue.
    int warnings = 0;
    for (const std::string& s : got) warnings += s.rfind("VelmSMS Alert - Warning", 0) == 0;
    EXPECT_EQ(warnings, 1);
}

TEST(GatewayAlerts, LevelsSwitchedOffSendNothing) {
    Peer smtp;
    ASSERT_TRUE(smtp.Start(NodeServer({})));
    HeldPort busy;
    GatewayRun run("[SMSGW]\nWebPort=" + std::to_string(busy.port) +
                   "\nAlertEMailRecip=ops@x.test\nAlertEMailSender=gw@x.test\n"
                   "AlertEMailSMTPServer=127.0.0.1\nAlertEMailSMTPPort=" +
                   std::to_string(smtp.p.port) +
                   "\nAlertEMailSendInfo=No\nAlertEMailSendError=No\n");
    ASSERT_TRUE(run.Start());
    // Two seconds cover the start and the first look at the ports.
    std::vector<std::string> got = Subjects(&smtp, 2500);
    EXPECT_TRUE(got.empty()) << ::testing::PrintToString(got);
}

TEST(GatewayAlerts, AMailServerThatNeverAnswersDoesNotHoldTheStop) {
    Peer smtp;
    ASSERT_TRUE(smtp.Start(ScriptedServer("silent")));
    GatewayRun run(
        "[SMSGW]\nWebPort=0\nAlertEMailRecip=ops@x.test\nAlertEMailSender=gw@x.test\n"
        "AlertEMailSMTPServer=127.0.0.1\nAlertEMailSMTPPort=" +
        std::to_string(smtp.p.port) + "\n");
    ASSERT_TRUE(run.Start());
    usleep(1000000);  // the start alert now waits for a greeting that never comes
    kill(run.gateway.pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    // Each SMTP wait is 15 s; the stop gives the mails 20 s, then leaves them.
    for (int i = 0; i < 600 && (done = waitpid(run.gateway.pid, &status, WNOHANG)) == 0; ++i)
        usleep(100000);
    ASSERT_EQ(done, run.gateway.pid) << "the gateway did not stop";
    run.gateway.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(run.dir + "EVENTLOG.DAT", std::ios::binary);
    std::string events((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(events.find("alert e-mail(s) were still being sent; they were not sent"),
              std::string::npos);
}

TEST(GatewayAlerts, WithoutAnSmtpServerTheMmscGetsOneMailFilePerRecipient) {
    GatewayRun run(
        "[SMSGW]\nWebPort=0\nAlertEMailRecip=ops@x.test,boss@x.test\n"
        "AlertEMailSender=gw@x.test\n");
    ASSERT_TRUE(run.Start());
    std::vector<std::string> texts;
    for (int i = 0; i < 100 && texts.size() < 2; ++i) {
        usleep(100000);
        texts.clear();
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(run.dir + "MMSCOUT", ec)) {
            if (e.path().extension() != ".RFC") continue;
            std::ifstream in(e.path(), std::ios::binary);
            texts.emplace_back(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
        }
    }
    ASSERT_EQ(texts.size(), 2u);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts[0].rfind("To: boss@x.test\r\nX-MMSC-RCPT-TO: boss@x.test\r\n", 0), 0u);
    EXPECT_EQ(texts[1].rfind("To: ops@x.test\r\nX-MMSC-RCPT-TO: ops@x.test\r\n", 0), 0u);
    for (const std::string& t : texts) {
        EXPECT_NE(t.find("\r\nSubject:  VelmSMS Alert - Information\r\n\r\n"
                         "Velm SMS/MMS Gateway service started\r\n"),
                  std::string::npos)
            << t;
    }
}

}  // namespace
