// The UCP/EMI and CIMD2 test message centres of tests/peers (Python), started per test on
// loopback, and the JSON lines they print for each frame they receive.
#pragma once

#include <string>
#include <vector>

#include "tests/peers/peer_process.h"

struct TextSmsc {
    PeerProcess p;
    ~TextSmsc() { StopPeer(&p); }
    std::string Port() const { return std::to_string(p.port); }
    // The JSON lines of the frames received so far, once quietMs passed without output.
    std::vector<std::string> Frames(int quietMs = 300) {
        DrainLines(&p, quietMs);
        std::vector<std::string> out;
        for (const std::string& line : p.lines)
            if (line.find("\"raw\": ") != std::string::npos) out.push_back(line);
        return out;
    }
};

// program is "ucp_smsc.py" or "cimd_smsc.py".
inline bool StartTextSmsc(TextSmsc* s, const char* program, const std::string& mode = "normal",
                          std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {
        "python3", SourceDir() + "/tests/peers/" + program, "--mode", mode, "--lifetime", "100"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return StartPeer(&s->p, argv, true);
}

// The value of "key" in a JSON line the peers print (a string without escapes, or a number,
// true or false); empty when absent.
inline std::string JsonField(const std::string& line, const std::string& key) {
    std::string tag = "\"" + key + "\": ";
    size_t at = line.find(tag);
    if (at == std::string::npos) return "";
    at += tag.size();
    if (line[at] == '"') {
        size_t end = line.find('"', at + 1);
        return line.substr(at + 1, end - at - 1);
    }
    size_t end = line.find_first_of(",}", at);
    return line.substr(at, end - at);
}
