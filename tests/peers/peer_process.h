// Test helpers: start a peer program (SMSC, TLS server, socat front) on loopback, read the lines
// it prints, stop it; make certificates with the openssl command; pick free ports.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct PeerProcess {
    pid_t pid = -1;
    int out = -1;                    // the peer's stdout (stderr goes to the test's stderr)
    std::string buffered;            // read but not yet returned
    std::vector<std::string> lines;  // every line read so far
    int port = 0;                    // from a "LISTENING <port>" line, when the peer prints one
};

// Starts argv (argv[0] looked up in PATH) in its own process group. When waitListening is set,
// waits up to timeoutMs for "LISTENING <port>" and fills port; false if it does not come.
bool StartPeer(PeerProcess* p, const std::vector<std::string>& argv, bool waitListening,
               int timeoutMs = 15000);
// Reads lines until one contains text or timeoutMs passes; the line goes to *line.
bool WaitForLine(PeerProcess* p, const std::string& text, int timeoutMs,
                 std::string* line = nullptr);
// Reads whatever lines arrive within quietMs (lines are also kept in p->lines).
void DrainLines(PeerProcess* p, int quietMs);
// Stops the process group (TERM, then KILL after 2 s) and reaps it.
void StopPeer(PeerProcess* p);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();
// Waits until 127.0.0.1:port accepts connections.
bool WaitForPort(int port, int timeoutMs);

// Runs a shell command line; true when it exits 0. Output goes to the test's stderr.
bool RunCommand(const std::string& command);

// Certificates made with the openssl command in dir: ca.crt/ca.key (a test CA), server.crt/
// server.key (CN=localhost, SAN DNS:localhost and IP:127.0.0.1, signed by the CA), self.crt/
// self.key (the same names, self-signed: untrusted), other.crt/other.key (signed by the CA for
// DNS:other.example only: a name mismatch). False when openssl failed.
bool MakeTestCertificates(const std::string& dir);

// A new empty directory under the system's temporary directory.
std::string MakeTempDir(const char* prefix);
std::string SourceDir();  // the repository root
