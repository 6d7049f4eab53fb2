// What the alert tests share: a data directory with test certificates the SSL/TLS library
// trusts, the library's calls for the SMTP client, the SMTP peers of tests/peers/ started on
// loopback, and the mails they report as arrived.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "alerts/smtp_client.h"
#include "libs/smsssl/smsssl.h"
#include "tests/peers/peer_process.h"

namespace alerttest {

// The data directory of the test run, made once: certificates (tests/peers/peer_process.h) with
// the test CA in TRUSTED-CA.PEM, as an administrator would trust a private mail server.
inline const std::string& DataDir() {
    static std::string dir = [] {
        std::string d = MakeTempDir("velm-alerts");
        setenv("VELMSMS_DATA_DIR", d.c_str(), 1);
        if (!MakeTestCertificates(d) ||
            !RunCommand("cp '" + d + "/ca.crt' '" + d + "/TRUSTED-CA.PEM'"))
            ADD_FAILURE() << "cannot make test certificates in " << d;
        sslInitLib();
        return d;
    }();
    return dir;
}

inline const SmtpTls* Tls() {
    static const SmtpTls t = {sslInitSession, sslFreeSession, sslSend,       sslRecv,
                              sslDataPending, sslSetTimeout,  sslSessionInfo};
    return &t;
}

// A mail as a peer reported it.
struct Arrived {
    std::string from;
    std::vector<std::string> to;
    bool secure = false;
    std::string user;  // "-" when none
    std::string data;  // as received after DATA, terminator removed by the server
};

inline std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// "MAIL from=<a> to=<b>,<c> secure=1 user=u data=hex"
inline Arrived ParseArrived(const std::string& line) {
    Arrived a;
    auto field = [&](const char* name) {
        std::string key = std::string(" ") + name + "=";
        size_t b = line.find(key);
        if (b == std::string::npos) return std::string();
        b += key.size();
        size_t e = line.find(' ', b);
        return line.substr(b, e == std::string::npos ? e : e - b);
    };
    std::string from = field("from");
    if (from.size() >= 2) a.from = from.substr(1, from.size() - 2);
    std::string to = field("to");
    size_t start = 0;
    while (start < to.size()) {
        size_t e = to.find('>', start);
        if (e == std::string::npos) break;
        a.to.push_back(to.substr(start + 1, e - start - 1));
        start = e + 2;
    }
    a.secure = field("secure") == "1";
    a.user = field("user");
    a.data = FromHex(field("data"));
    return a;
}

struct Peer {
    PeerProcess p;
    Peer() = default;
    Peer(const Peer&) = delete;
    ~Peer() { StopPeer(&p); }
    bool Start(const std::vector<std::string>& argv) { return StartPeer(&p, argv, true); }
    // The next mail the peer reports, within timeoutMs.
    bool NextMail(Arrived* a, int timeoutMs = 5000) {
        std::string line;
        if (!WaitForLine(&p, "MAIL from=", timeoutMs, &line)) return false;
        *a = ParseArrived(line.substr(line.find("MAIL from=")));
        return true;
    }
    bool Saw(const std::string& text) {
        for (const std::string& l : p.lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

inline std::vector<std::string> NodeServer(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"node", SourceDir() + "/tests/peers/smtp_server.js"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}
inline std::vector<std::string> AioServer(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     SourceDir() + "/tests/peers/smtp_aiosmtpd.py"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}
inline std::vector<std::string> ScriptedServer(const std::string& mode) {
    return {"/usr/bin/python3", SourceDir() + "/tests/peers/smtp_scripted.py", mode};
}
inline std::vector<std::string> TlsOption(const char* how) {
    return {how, DataDir() + "/server.key", DataDir() + "/server.crt"};
}

}  // namespace alerttest
