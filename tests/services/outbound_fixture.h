// A scratch gateway installation for the outbound queue tests: SMSGW.INI listing SMPP
// connections, the queue directory, request files written as the console writes them, and what
// the gateway wrote back (the SMSOUT log's lines and their fields, counters).
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/directories.h"
#include "monitor/counters.h"
#include "tests/monitor/fixture.h"
#include "tests/peers/peer_process.h"

struct OutboundDir {
    MonitorDir dir;
    std::string queue;
    explicit OutboundDir(const std::string& smsgw) : dir(smsgw) {
        queue = dir.data + "Q/";
        mkdir(queue.c_str(), 0755);
    }
    // A request as the test message dialog writes it.
    std::string Request(const std::string& name, const std::string& number,
                        const std::string& route,
                        const std::string& text = "VelmSMS Test Message") {
        std::string body = "[SMS]\r\nPhoneNumber=" + number + "\r\nData=" + text + "\r\n";
        if (!route.empty()) body += "SMSCRoute=" + route + "\r\n";
        return Write(name, body);
    }
    std::string Write(const std::string& name, const std::string& body) {
        WriteFile(queue + name, body);
        return queue + name;
    }
    // Lines of today's SMSOUT log (line ends removed).
    std::vector<std::string> LogLines() const {
        int y, m, d;
        LocalToday(&y, &m, &d);
        char name[40];
        snprintf(name, sizeof name, "SMSOUT-%04d%02d%02d.LOG", y, m, d);
        std::string text = ReadFile(dir.data + name);
        std::vector<std::string> lines;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        return lines;
    }
    std::string LogPath() const {
        int y, m, d;
        LocalToday(&y, &m, &d);
        char name[40];
        snprintf(name, sizeof name, "SMSOUT-%04d%02d%02d.LOG", y, m, d);
        return dir.data + name;
    }
    static uint64_t Today(const char* counter) { return ReadNamedCounter(counter).today; }
};

// The comma-separated fields of a log line.
inline std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t comma = line.find(',', pos);
        out.push_back(
            line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos) return out;
        pos = comma + 1;
    }
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// SMSGW.INI with one SMPP connection to 127.0.0.1:port and its login.
inline std::string SmppIni(int port, const std::string& extra = "",
                           const std::string& password = "secret") {
    std::string name = "SMPP - 127.0.0.1:" + std::to_string(port);
    return "[SMSGW]\r\nModem1=" + name + "\r\n[" + name +
           "]\r\nUserName=smppclient\r\nPassword=" + password + "\r\n" + extra;
}
inline std::string SmppName(int port) {
    return "SMPP - 127.0.0.1:" + std::to_string(port);
}

// The SMPP peer (npm smpp) answering submit_sm as answers says (see its --submit).
struct Smsc {
    PeerProcess p;
    explicit Smsc(const std::string& answers, int port = 0,
                  const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {"node",       SourceDir() + "/tests/peers/smpp_server.js",
                                         "--submit",   answers,
                                         "--lifetime", "60"};
        if (port) argv.insert(argv.end(), {"--port", std::to_string(port)});
        argv.insert(argv.end(), extra.begin(), extra.end());
        started = StartPeer(&p, argv, true);
    }
    ~Smsc() { StopPeer(&p); }
    // The submit_sm lines received so far (waiting up to ms for the n-th).
    std::vector<std::string> Submits(size_t n = 0, int ms = 3000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            DrainLines(&p, 50);
            std::vector<std::string> out;
            for (const std::string& l : p.lines)
                if (l.find("\"pdu\":\"submit_sm\"") != std::string::npos) out.push_back(l);
            if (out.size() >= n || std::chrono::steady_clock::now() > end) return out;
        }
    }
    bool started = false;
};

// A value of a flat JSON line: a string's text (no escapes in these tests) or a number's digits.
inline std::string Json(const std::string& line, const std::string& key) {
    size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return "<none>";
    at += key.size() + 3;
    if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
    return line.substr(at, line.find_first_of(",}", at) - at);
}
