// The frames both libraries write, and those the test message centres answer with, checked by
// an independent decoder: Wireshark's UCP and CIMD dissectors (tshark) on a loopback capture of
// the test traffic. Every segment that carries data must decode as the protocol, without a
// malformed-packet mark, with the fields the client meant to send. A second centre on another
// port answers with a frame whose length is not digits: the same check must find it, so the
// check is known to catch a frame that is not the protocol.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "libs/smscimd/packet.h"
#include "libs/smscimd/smscimd.h"
#include "libs/smsucp/frame.h"
#include "libs/smsucp/smsucp.h"
#include "libs/smsuser/sockets.h"
#include "tests/ucpcimd/smsc_peers.h"

namespace {

// A capture of the loopback traffic of some ports, read back through tshark.
struct Capture {
    PeerProcess tshark;
    std::string dir, file;

    ~Capture() {
        StopPeer(&tshark);
        if (!dir.empty()) RunCommand("rm -rf '" + dir + "'");
    }

    bool Start(const std::vector<int>& ports) {
        dir = MakeTempDir("ucpcimd-capture");
        file = dir + "/capture.pcapng";
        std::string filter;
        for (int p : ports)
            filter += (filter.empty() ? "tcp port " : " or tcp port ") + std::to_string(p);
        // The capture ends by itself after a minute; tshark says when it listens.
        std::string cmd =
            "exec tshark -i lo -f '" + filter + "' -w '" + file + "' -a duration:60 2>&1";
        if (!StartPeer(&tshark, {"sh", "-c", cmd}, false) ||
            !WaitForLine(&tshark, "Capturing on", 15000))
            return false;
        // tshark says so before its capture process really listens: knock on the first port
        // (a connection without data, which the rows leave out) until the file shows it.
        for (int i = 0; i < 50; ++i) {
            WaitForPort(ports[0], 1000);
            usleep(100000);
            if (CountPackets() > 0) return true;
        }
        return false;
    }

    int CountPackets() {
        FILE* in = popen(("tshark -r '" + file + "' 2>/dev/null | wc -l").c_str(), "r");
        if (in == nullptr) return 0;
        int n = 0;
        if (fscanf(in, "%d", &n) != 1) n = 0;
        pclose(in);
        return n;
    }

    // Ends the capture the way a user does (Ctrl+C), so that it writes what it holds; then
    // waits for the file to be complete.
    void Stop() {
        usleep(300000);
        if (tshark.pid > 0) {
            kill(tshark.pid, SIGINT);
            for (int i = 0; i < 100 && waitpid(tshark.pid, nullptr, WNOHANG) == 0; ++i)
                usleep(50000);
        }
        StopPeer(&tshark);
    }

    // One row per packet with data on the port given, decoded as protocol, with the fields
    // asked for (separated by "|").
    std::vector<std::vector<std::string>> Rows(int port, const char* protocol,
                                               const std::vector<std::string>& fields) {
        std::string cmd = "tshark -r '" + file + "' -d tcp.port==" + std::to_string(port) + "," +
                          protocol + " -Y 'tcp.port==" + std::to_string(port) +
                          " && tcp.len>0' -T fields -E separator='|' -E occurrence=f";
        for (const std::string& f : fields) cmd += " -e " + f;
        cmd += " 2>/dev/null";
        std::vector<std::vector<std::string>> rows;
        FILE* in = popen(cmd.c_str(), "r");
        if (in == nullptr) return rows;
        char line[8192];
        while (fgets(line, sizeof line, in)) {
            std::string l(line);
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
            std::vector<std::string> row;
            for (size_t at = 0;;) {
                size_t bar = l.find('|', at);
                row.push_back(l.substr(at, bar - at));
                if (bar == std::string::npos) break;
                at = bar + 1;
            }
            rows.push_back(row);
        }
        pclose(in);
        return rows;
    }
};

bool CanCapture() {
    return geteuid() == 0;
}

// Sends raw frames on a fresh connection and reads until each has its answer (ETX count).
void SendRaw(int port, const std::vector<std::string>& frames) {
    int sock = IPV6OpenSocket(0, 0);
    ASSERT_EQ(IPV6ConnectToINetServer(sock, "127.0.0.1", static_cast<unsigned short>(port)), 0);
    for (const std::string& f : frames) {
        ASSERT_EQ(send(sock, f.data(), f.size(), MSG_NOSIGNAL), static_cast<ssize_t>(f.size()));
        char buf[4096];
        std::string got;
        while (got.find('\x03') == std::string::npos) {
            ssize_t n = recv(sock, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        usleep(50000);  // one frame per segment, so each row is one frame
    }
    IPV6CloseSocket(sock, 1000);
}

}  // namespace

TEST(TsharkDecodes, UcpFramesOfTheClientAndTheCentre) {
    if (!CanCapture()) GTEST_SKIP() << "capturing on the loopback interface needs root";
    TextSmsc good, broken;
    ASSERT_TRUE(StartTextSmsc(&good, "ucp_smsc.py"));
    ASSERT_TRUE(StartTextSmsc(&broken, "ucp_smsc.py", "letterlen"));
    Capture cap;
    ASSERT_TRUE(cap.Start({good.p.port, broken.p.port}));

    UCPSetResponseTimeout(3000);
    for (const char* password : {"secret", "wrong"}) {
        int sock = IPV6OpenSocket(0, 0);
        ASSERT_EQ(UCPConnect(sock, 0, "127.0.0.1", static_cast<unsigned short>(good.p.port)), 0);
        EXPECT_EQ(UCPBind(sock, 0, "4930123456", password), password[0] == 's' ? 0 : 7);
        IPV6CloseSocket(sock, 1000);
    }
    // The encoders kept for the gateway: a text and a binary submit and an alert.
    ucp::Submit text;
    text.adc = "491701234567";
    text.oadc = "4930123456";
    text.message = "Hello there";
    ucp::Submit binary = text;
    binary.binary = true;
    binary.message = std::string("\x01\x02\xff", 3);
    SendRaw(good.p.port, {ucp::EncodeSubmit(2, text), ucp::EncodeSubmit(3, binary),
                          ucp::EncodeAlert(4, "4930123456")});
    int sock = IPV6OpenSocket(0, 0);
    ASSERT_EQ(UCPConnect(sock, 0, "127.0.0.1", static_cast<unsigned short>(broken.p.port)), 0);
    EXPECT_EQ(UCPBind(sock, 0, "4930123456", "secret"), UCP_ERR_MALFORMED);
    IPV6CloseSocket(sock, 1000);
    cap.Stop();

    const std::vector<std::string> fields = {
        "tcp.len",       "tcp.dstport",   "ucp.hdr.LEN",   "ucp.hdr.O_R",        "ucp.hdr.OT",
        "ucp.parm.OAdC", "ucp.parm.OTON", "ucp.parm.ONPI", "ucp.parm.PWD",       "ucp.parm.VERS",
        "ucp.parm.ACK",  "ucp.parm.EC",   "ucp.parm.AdC",  "ucp.parm.AMsg",      "ucp.parm.MT",
        "ucp.parm.NB",   "ucp.parm.PID",  "_ws.malformed", "_ws.expert.severity"};
    enum {
        kLen,
        kDst,
        kUcpLen,
        kOR,
        kOT,
        kOAdC,
        kOTON,
        kONPI,
        kPWD,
        kVERS,
        kACK,
        kEC,
        kAdC,
        kAMsg,
        kMT,
        kNB,
        kPID,
        kMalformed,
        kExpert
    };
    std::vector<std::vector<std::string>> rows = cap.Rows(good.p.port, "ucp", fields);
    // Two logins and three other operations, each with its result.
    ASSERT_EQ(rows.size(), 10u);
    std::string port = std::to_string(good.p.port);
    int logins = 0, results = 0;
    for (const auto& r : rows) {
        ASSERT_EQ(r.size(), fields.size());
        SCOPED_TRACE(r[kOR] + " " + r[kOT]);
        EXPECT_NE(r[kOT], "") << "a segment that is not UCP";
        EXPECT_EQ(r[kMalformed], "");
        EXPECT_EQ(r[kExpert], "");
        EXPECT_EQ(std::to_string(atoi(r[kLen].c_str()) - 2), r[kUcpLen]);  // LEN counts right
        bool fromClient = r[kDst] == port;
        EXPECT_EQ(r[kOR], fromClient ? "'O'" : "'R'");
        if (!fromClient) {
            ++results;
            continue;
        }
        if (r[kOT] == "60") {
            ++logins;
            EXPECT_EQ(r[kOAdC], "4930123456");
            EXPECT_EQ(r[kOTON], "'6'");
            EXPECT_EQ(r[kONPI], "'5'");
            EXPECT_TRUE(r[kPWD] == "secret" || r[kPWD] == "wrong") << r[kPWD];
            EXPECT_EQ(r[kVERS], "0100");
        } else if (r[kOT] == "51") {
            EXPECT_EQ(r[kAdC], "491701234567");
            EXPECT_EQ(r[kOAdC], "4930123456");
            EXPECT_TRUE((r[kMT] == "'3'" && r[kAMsg] == "Hello there") ||
                        (r[kMT] == "'4'" && r[kNB] == "24"))
                << r[kMT] << " " << r[kAMsg] << " " << r[kNB];
        } else {
            EXPECT_EQ(r[kOT], "31");
            EXPECT_EQ(r[kAdC], "4930123456");
            EXPECT_EQ(r[kPID], "539");  // tshark shows the number
        }
    }
    EXPECT_EQ(logins, 2);
    EXPECT_EQ(results, 5);

    // The centre whose length is not digits: the same rows show a segment that is not UCP.
    std::vector<std::vector<std::string>> bad = cap.Rows(broken.p.port, "ucp", fields);
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_EQ(bad[0][kOT], "60");
    EXPECT_EQ(bad[1][kOT], "");
}

TEST(TsharkDecodes, CimdPacketsOfTheClientAndTheCentre) {
    if (!CanCapture()) GTEST_SKIP() << "capturing on the loopback interface needs root";
    TextSmsc good, broken;
    ASSERT_TRUE(StartTextSmsc(&good, "cimd_smsc.py"));
    ASSERT_TRUE(StartTextSmsc(&broken, "cimd_smsc.py", "garbage"));
    Capture cap;
    ASSERT_TRUE(cap.Start({good.p.port, broken.p.port}));

    CIMDSetResponseTimeout(3000);
    for (const char* password : {"secret", "wrong"}) {
        int sock = IPV6OpenSocket(0, 0);
        ASSERT_EQ(CIMDConnect("", sock, "127.0.0.1", static_cast<unsigned short>(good.p.port)), 0);
        int r = CIMDBind("", sock, "cimduser", password);
        EXPECT_EQ(r, password[0] == 's' ? 0 : 100);
        if (r == 0) EXPECT_EQ(CIMDLogout("", sock), 0);
        IPV6CloseSocket(sock, 1000);
    }
    int sock = IPV6OpenSocket(0, 0);
    ASSERT_EQ(CIMDConnect("", sock, "127.0.0.1", static_cast<unsigned short>(broken.p.port)), 0);
    EXPECT_EQ(CIMDBind("", sock, "cimduser", "secret"), CIMD_ERR_MALFORMED);
    IPV6CloseSocket(sock, 1000);
    cap.Stop();

    const std::vector<std::string> fields = {
        "tcp.dstport",  "cimd.opcode",   "cimd.pnumber",
        "cimd.ui",      "cimd.passwd",   "cimd.chksum",
        "cimd.errcode", "_ws.malformed", "_ws.expert.severity"};
    enum { kDst, kOp, kNumber, kUser, kPassword, kChecksum, kError, kMalformed, kExpert };
    std::vector<std::vector<std::string>> rows = cap.Rows(good.p.port, "cimd", fields);
    // Login, its response, logout, its response; then the refused login and its response.
    ASSERT_EQ(rows.size(), 6u);
    const char* ops[] = {"1", "51", "2", "52", "1", "51"};
    const char* numbers[] = {"1", "1", "3", "3", "1", "1"};
    std::string port = std::to_string(good.p.port);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(r.size(), fields.size());
        EXPECT_EQ(r[kOp], ops[i]);
        EXPECT_EQ(r[kNumber], numbers[i]);
        EXPECT_EQ(r[kDst] == port, i % 2 == 0);
        EXPECT_NE(r[kChecksum], "");
        EXPECT_EQ(r[kMalformed], "");
        EXPECT_EQ(r[kExpert], "");
    }
    EXPECT_EQ(rows[0][kUser], "cimduser");
    EXPECT_EQ(rows[0][kPassword], "secret");
    EXPECT_EQ(rows[4][kPassword], "wrong");
    EXPECT_NE(rows[5][kError], "");

    std::vector<std::vector<std::string>> bad = cap.Rows(broken.p.port, "cimd", fields);
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_EQ(bad[0][kOp], "1");
    EXPECT_EQ(bad[1][kOp], "");
}
