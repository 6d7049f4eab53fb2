// The modem servers an IP modem test talks to, each in front of the AT modem peer: the scripted
// Telnet server of tests/peers/telnet_server.py, ser2net (Telnet with RFC 2217), and Debian's
// telnetd behind socat with a test account whose login shell connects to the modem. Also: how
// many sockets this process holds (a failed open must leave none behind).
#pragma once

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "tests/peers/peer_process.h"

// The sockets this process has open.
inline int OpenSockets() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        char target[256];
        std::string path = std::string("/proc/self/fd/") + e->d_name;
        ssize_t len = readlink(path.c_str(), target, sizeof target - 1);
        if (len > 0 && std::string(target, size_t(len)).rfind("socket:", 0) == 0) ++n;
    }
    closedir(d);
    return n;
}

// True once something listens on 127.0.0.1:port (read from /proc/net/tcp, so that no test
// connection reaches the server before the one under test).
inline bool WaitForListener(int port, int timeoutMs) {
    char local[32];
    snprintf(local, sizeof local, "0100007F:%04X", port);
    uint64_t end = serial::NowMs() + uint64_t(timeoutMs);
    while (serial::NowMs() < end) {
        std::ifstream tcp("/proc/net/tcp");
        std::string line;
        while (std::getline(tcp, line))
            if (line.find(local) != std::string::npos && line.find(" 0A ") != std::string::npos)
                return true;
        serial::SleepMs(20);
    }
    return false;
}

// The value of a JSON string field in an event line, unescaped (\u00ff is the byte 255).
inline bool JsonField(const std::string& line, const std::string& key, std::string* value) {
    std::string tag = "\"" + key + "\": \"";
    size_t at = line.find(tag);
    if (at == std::string::npos) return false;
    value->clear();
    for (size_t i = at + tag.size(); i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\' || i + 1 >= line.size()) {
            *value += line[i];
            continue;
        }
        char e = line[++i];
        if (e == 'r') *value += '\r';
        else if (e == 'n') *value += '\n';
        else if (e == 't') *value += '\t';
        else if (e == 'u' && i + 4 < line.size()) {
            *value += char(std::stoi(line.substr(i + 1, 4), nullptr, 16));
            i += 4;
        } else *value += e;
    }
    return true;
}

// tests/peers/telnet_server.py with a script, relaying to the modem at tty when told.
struct TelnetServerPeer {
    PeerProcess process;
    ~TelnetServerPeer() { StopPeer(&process); }
    bool Start(const std::string& script, const std::string& tty) {
        return StartPeer(&process,
                         {"python3", SourceDir() + "/tests/peers/telnet_server.py", "--script",
                          script, "--modem", tty, "--lifetime", "300"},
                         true);
    }
    const std::vector<std::string>& Events(int quietMs = 300) {
        DrainLines(&process, quietMs);
        return process.lines;
    }
    // The values of one field over all events, in order.
    std::vector<std::string> All(const std::string& key) {
        std::vector<std::string> out;
        std::string v;
        for (const std::string& line : Events())
            if (JsonField(line, key, &v)) out.push_back(v);
        return out;
    }
    // Every data byte the client sent, in order.
    std::string Data() {
        std::string all;
        for (const std::string& d : All("data")) all += d;
        return all;
    }
    // The client closed its side (waits up to timeoutMs for it).
    bool SawClose(int timeoutMs) { return WaitForLine(&process, "\"closed\"", timeoutMs); }
};

// ser2net serving the modem at tty with Telnet and RFC 2217 on 127.0.0.1:port.
struct Ser2NetPeer {
    PeerProcess process;
    int port = 0;
    ~Ser2NetPeer() { StopPeer(&process); }
    bool Start(const std::string& dir, const std::string& tty) {
        port = FreePort();
        std::string config = dir + "ser2net.yaml";
        std::ofstream(config) << "connection: &modem\n"
                              << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                              << "  connector: serialdev," << tty << ",115200n81,local\n";
        return StartPeer(&process,
                         {"timeout", "300", "ser2net", "-n", "-u", "-c", config, "-P",
                          dir + "ser2net.pid"},
                         false) &&
               WaitForListener(port, 10000);
    }
};

// A local account for the login server, removed again; its login shell joins the session to
// the modem at the home directory's "modem" link.
struct LoginAccount {
    std::string name, password = "Velm-test-9", home;
    bool created = false;
    ~LoginAccount() {
        if (created) RunCommand("userdel " + name + " 2>/dev/null");
    }
    bool Create(const std::string& modemTty) {
        name = "velmip" + std::to_string(getpid());
        home = MakeTempDir("velm-ipmodem-home");
        chmod(home.c_str(), 0755);
        std::string shell = home + "/shell";
        if (!RunCommand("cp '" + SourceDir() + "/tests/peers/telnet_login_shell.sh' '" + shell +
                        "' && chmod 755 '" + shell + "' && ln -sf '" + modemTty + "' '" +
                        home + "/modem'"))
            return false;
        RunCommand("userdel " + name + " 2>/dev/null");
        created = RunCommand("useradd -M -d '" + home + "' -s '" + shell + "' " + name);
        return created && RunCommand("echo '" + name + ":" + password + "' | chpasswd");
    }
};

// Debian's telnetd for one connection, started by socat on 127.0.0.1:port.
struct TelnetdPeer {
    PeerProcess process;
    int port = 0;
    ~TelnetdPeer() { StopPeer(&process); }
    bool Start() {
        port = FreePort();
        return StartPeer(&process,
                         {"timeout", "300", "socat",
                          "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                          "EXEC:/usr/sbin/telnetd -h"},
                         false) &&
               WaitForListener(port, 10000);
    }
};
