// Shared inside libmmswap.so: running a helper program with a bound wait, the network
// connection entries, and the last words of the dialler for the error texts.
#pragma once

#include <string>
#include <vector>

#define MMSWAP_API extern "C" __attribute__((visibility("default")))

namespace mmswap {

// Runs argv (argv[0] looked up in PATH) with its standard output and error captured, for at
// most timeoutMs (then it is killed). Returns the exit code, -1 when it could not be started,
// -2 when it was killed at the deadline.
int Run(const std::vector<std::string>& argv, std::string* output, int timeoutMs);
bool HaveProgram(const std::string& name);

// A network connection: NetworkManager's or a pppd peer file.
struct Entry {
    std::string shown;  // the text the list shows ("Modem: name" for a modem connection)
    std::string name;   // the connection's own name
    bool ppp = false;   // a pppd peer (else a NetworkManager connection)
    bool modem = false;
    std::string nmType;  // NetworkManager's type ("gsm", "802-3-ethernet", ...)
};
std::vector<Entry> ListEntries();
bool FindEntry(const std::string& shown, Entry* entry);
// The pppd peers directory: $VELMSMS_PPP_PEERS, else /etc/ppp/peers/ (with a trailing '/').
std::string PeersDirectory();

void SetLastWords(const std::string& text);
std::string LastWords();

// The check of the WAP gateway at proxy ("host[:port]") with a request for url: 0 when it
// answered, 1 when it did not.
int CheckGateway(const std::string& proxy, const std::string& url);
// The URL set by WSPRasSetCheckUrl ("http://" added; a placeholder when none was set).
std::string CheckUrl();

}  // namespace mmswap
