// HTTP provider peer, tinyproxy and an expired certificate for the HTTP connection tests.
#include "tests/peers/http_peers.h"

#include <stdio.h>

#include <fstream>
#include <sstream>

// The script runs straight from the source tree; with waitListening set, StartPeer returns true
// only after the script has printed its LISTENING line and p->port holds that port.
bool StartHttpProvider(PeerProcess* p, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"python3", SourceDir() + "/tests/peers/http_provider.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return StartPeer(p, argv, true);
}

std::vector<std::string> ProviderLines(PeerProcess* p) {
    DrainLines(p, 300);
    std::vector<std::string> out;
    // p->lines keeps every line read since the peer started, so each call returns all JSON lines
    // so far, not only new ones; DrainLines first reads until 300 ms pass with no output.
    for (const std::string& line : p->lines)
        if (!line.empty() && line[0] == '{') out.push_back(line);
    return out;
}

bool MakeExpiredCertificate(const std::string& dir) {
    // The directory is wrapped in single quotes so a path with spaces reaches the shell as one
    // word.
    const std::string d = "'" + dir + "'";
    const std::string quiet = " >/dev/null 2>&1";
    // -days -1 makes a certificate whose validity ended a day before it was signed.
    return RunCommand("openssl req -new -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + d +
                      "/expired.key -out " + d + "/expired.csr" + quiet) &&
           RunCommand(
               "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nextendedKeyUsage="
               "serverAuth\\n' > " +
               d + "/expired.ext && openssl x509 -req -in " + d + "/expired.csr -CA " + d +
               "/ca.crt -CAkey " + d + "/ca.key -CAcreateserial -days -1 -extfile " + d +
               "/expired.ext -out " + d + "/expired.crt" + quiet);
}

bool StartTinyproxy(Tinyproxy* t, const std::string& dir, const std::vector<std::string>& extra) {
    t->port = FreePort();
    t->log = dir + "/tinyproxy-" + std::to_string(t->port) + ".log";
    // The log and configuration names carry the port, so several proxies can share one directory.
    std::string conf = dir + "/tinyproxy-" + std::to_string(t->port) + ".conf";
    std::ofstream out(conf);
    out << "Port " << t->port << "\nListen 127.0.0.1\nTimeout 20\nMaxClients 20\n"
        << "Allow 127.0.0.1\nLogFile \"" << t->log << "\"\nLogLevel Connect\n"
        << "DisableViaHeader Yes\n";
    for (const std::string& line : extra) out << line << "\n";
    out.close();
    // -d keeps tinyproxy in the foreground inside the process group StopPeer signals; tinyproxy
    // prints no LISTENING line, so it counts as ready once a loopback connect succeeds within 10
    // seconds.
    return StartPeer(&t->p, {"timeout", "120", "tinyproxy", "-d", "-c", conf}, false) &&
           WaitForPort(t->port, 10000);
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string CommandLine(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    // Only one fgets is kept, so a line longer than 4095 bytes is cut; trailing CR and LF are
    // stripped, and a failed popen gives an empty string.
    if (fgets(buf, sizeof buf, p)) out = buf;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}
