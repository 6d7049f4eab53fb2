// The AT modem peer (tests/peers/at_modem.py) for a test: started on a pty of its own, linked
// where the test wants it (the data directory's COM/COM<n> or MODEMS/<name>), with the events
// it printed (the command lines it received, ESC, messages sent) readable afterwards.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/peers/peer_process.h"

struct ModemPeer {
    PeerProcess process;
    std::string tty;  // the pty's terminal side (/dev/pts/N)

    ModemPeer() = default;
    ModemPeer(const ModemPeer&) = delete;
    ModemPeer& operator=(const ModemPeer&) = delete;
    ~ModemPeer() { Stop(); }

    // Starts the peer with its link at linkPath (the directory is created) and a script (a JSON
    // object, see the peer); false when it did not come up.
    bool Start(const std::string& linkPath, const std::string& script = "{}",
               int lifetimeSec = 300) {
        std::string dir = linkPath.substr(0, linkPath.rfind('/'));
        mkdir(dir.c_str(), 0755);
        std::string peer = SourceDir() + "/tests/peers/at_modem.py";
        if (!StartPeer(&process,
                       {"python3", peer, "--link", linkPath, "--script", script, "--lifetime",
                        std::to_string(lifetimeSec)},
                       false))
            return false;
        std::string line;
        if (!WaitForLine(&process, "READY ", 15000, &line)) return false;
        tty = line.substr(line.find("READY ") + 6);
        return true;
    }
    void Stop() { StopPeer(&process); }

    // Every event line so far (waits until the peer has been quiet for quietMs).
    const std::vector<std::string>& Events(int quietMs = 200) {
        DrainLines(&process, quietMs);
        return process.lines;
    }
    // The command lines it received, in order.
    std::vector<std::string> Commands(int quietMs = 200) {
        std::vector<std::string> out;
        static const std::string kTag = "{\"cmd\": \"";
        for (const std::string& line : Events(quietMs)) {
            size_t at = line.find(kTag);
            if (at == std::string::npos) continue;
            std::string text;
            for (size_t i = at + kTag.size(); i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                text += line[i];
            }
            out.push_back(text);
        }
        return out;
    }
    // True when some event line holds the text.
    bool Saw(const std::string& text, int quietMs = 200) {
        for (const std::string& line : Events(quietMs))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// How many times a command was received.
inline int CountOf(const std::vector<std::string>& commands, const std::string& command) {
    int n = 0;
    for (const std::string& c : commands) n += c == command;
    return n;
}
