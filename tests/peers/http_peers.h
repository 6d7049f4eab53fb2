// Helpers for tests against HTTP message centres: the HTTP provider peer (http_provider.py),
// tinyproxy as a real proxy with a configuration of the test's own, and an expired certificate
// beside the test set of MakeTestCertificates.
#pragma once

#include <string>
#include <vector>

#include "tests/peers/peer_process.h"

// Starts tests/peers/http_provider.py with its arguments ("--cert", path, "--mode", "silent",
// ...) and waits for its port.
bool StartHttpProvider(PeerProcess* p, const std::vector<std::string>& args = {});

// The JSON lines the provider printed so far (after a short wait for late ones).
std::vector<std::string> ProviderLines(PeerProcess* p);

// expired.crt/expired.key in dir: CN=localhost with the same names as server.crt, signed by the
// test CA (ca.crt/ca.key of MakeTestCertificates), valid until a day ago.
bool MakeExpiredCertificate(const std::string& dir);

// tinyproxy on 127.0.0.1, allowing loopback clients, logging every connection and request to
// log; extra lines are added to its configuration ("ConnectPort 443", "BasicAuth user pass").
// It ends by itself after two minutes.
struct Tinyproxy {
    PeerProcess p;
    int port = 0;
    std::string log;
    ~Tinyproxy() { StopPeer(&p); }
};
bool StartTinyproxy(Tinyproxy* t, const std::string& dir,
                    const std::vector<std::string>& extra = {});

// A whole text file ("" when it cannot be read).
std::string ReadTextFile(const std::string& path);

// The first line of a command's standard output.
std::string CommandLine(const std::string& command);
