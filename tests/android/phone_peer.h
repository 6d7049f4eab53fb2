// The Android phone peer (tests/peers/android_phone.py) for a test: its /init server on a port
// of its own, announced over mDNS by the zeroconf package unless told not to.
#pragma once

#include <string>
#include <vector>

#include "tests/peers/peer_process.h"

struct PhonePeer {
    PeerProcess process;
    int port = 0;
    PhonePeer() = default;
    PhonePeer(const PhonePeer&) = delete;
    PhonePeer& operator=(const PhonePeer&) = delete;
    ~PhonePeer() { StopPeer(&process); }

    // args: further options (--name, --mode, --mms-url ...). False when it did not come up.
    bool Start(const std::vector<std::string>& args, bool announce = true, int lifetimeSec = 120) {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         SourceDir() + "/tests/peers/android_phone.py",
                                         "--lifetime", std::to_string(lifetimeSec)};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!announce) argv.push_back("--no-announce");
        if (!StartPeer(&process, argv, true)) return false;
        port = process.port;
        return !announce || WaitForLine(&process, "ANNOUNCED", 15000);
    }
    // "127.0.0.1:<port>", as an administrator types it.
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
};
