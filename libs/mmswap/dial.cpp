// Bringing a network connection up and down for the GPRS test: NetworkManager connections
// through nmcli, pppd peers by running pppd in the foreground until the link is up (it is then
// left running until WSPRasHangUp). Failures get remote access error numbers (600..799) and
// texts that say what to do on Linux.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "libs/mmswap/internal.h"
#include "libs/mmswap/mmswap.h"

namespace {

constexpr int kLinkWaitMs = 60000;

std::mutex g_pppLock;
std::map<std::string, pid_t> g_ppp;  // peers this library brought up, by entry name

struct CodeText {
    int code;
    const char* text;
};
const CodeText kTexts[] = {
    {WSP_ERR_NO_ENTRY,
     "The network connection does not exist (neither a NetworkManager "
     "connection nor a pppd peer of that name)."},
    {WSP_ERR_PORT_BUSY, "The modem or the PPP device could not be used."},
    {WSP_ERR_NO_PPP,
     "This system has no PPP support: /dev/ppp is missing. Load the kernel's "
     "PPP module (modprobe ppp_generic); in a container, the device must be "
     "passed in."},
    {WSP_ERR_DIAL_FAILED, "The dialler could not bring the connection up."},
    {WSP_ERR_NO_ANSWER, "The connection did not come up in time."},
    {WSP_ERR_AUTH, "The network refused the login name or password."},
    {WSP_ERR_NO_NMCLI, "NetworkManager's nmcli could not be run."},
    {WSP_ERR_NOT_ROOT, "Bringing up a PPP link needs administrator (root) rights."},
};

// pppd's own exit codes (pppd(8), EXIT STATUS) mapped to remote access errors.
int PppdCode(int status) {
    switch (status) {
        case 4:  // no kernel support for PPP
            return WSP_ERR_NO_PPP;
        case 2:  // options error
        case 3:  // not root (pppd not setuid)
            return status == 3 ? WSP_ERR_NOT_ROOT : WSP_ERR_DIAL_FAILED;
        case 7:  // serial port could not be opened
        case 8:  // connect script failed
            return WSP_ERR_PORT_BUSY;
        case 19:  // authentication failed
            return WSP_ERR_AUTH;
        case 5:   // killed
        case 16:  // the modem hung up
        case 15:  // peer not responding
            return WSP_ERR_NO_ANSWER;
        default:
            return WSP_ERR_DIAL_FAILED;
    }
}

int DialPpp(const mmswap::Entry& e, const std::string& login, const std::string& password) {
    struct stat st;
    if (stat("/dev/ppp", &st) != 0 || !S_ISCHR(st.st_mode)) {
        mmswap::SetLastWords("");
        return WSP_ERR_NO_PPP;
    }
    if (!mmswap::HaveProgram("pppd")) {
        mmswap::SetLastWords("pppd is not installed (Debian package ppp).");
        return WSP_ERR_DIAL_FAILED;
    }
    // In the foreground, ending itself once the link is up: "updetach".
    std::vector<std::string> argv = {"pppd",     "file",     mmswap::PeersDirectory() + e.name,
                                     "updetach", "linkname", "velmsms-" + e.name};
    if (!login.empty()) {
        argv.push_back("user");
        argv.push_back(login);
    }
    if (!password.empty()) {
        argv.push_back("password");
        argv.push_back(password);
    }
    std::string out;
    int status = mmswap::Run(argv, &out, kLinkWaitMs);
    mmswap::SetLastWords(out.substr(0, 300));
    if (status == -2) return WSP_ERR_NO_ANSWER;
    if (status != 0) return PppdCode(status);
    // The running pppd writes its pid to /run/ppp-<linkname>.pid (or /var/run).
    for (const char* dir : {"/run/", "/var/run/"}) {
        FILE* f = fopen((std::string(dir) + "ppp-velmsms-" + e.name + ".pid").c_str(), "r");
        if (!f) continue;
        int pid = 0;
        if (fscanf(f, "%d", &pid) == 1 && pid > 0) {
            std::lock_guard<std::mutex> lock(g_pppLock);
            g_ppp[e.name] = pid;
        }
        fclose(f);
        break;
    }
    return 0;
}

int DialNm(const mmswap::Entry& e) {
    std::string out;
    int status = mmswap::Run(
        {"nmcli", "-w", std::to_string(kLinkWaitMs / 1000), "connection", "up", "id", e.name}, &out,
        kLinkWaitMs + 5000);
    mmswap::SetLastWords(out.substr(0, 300));
    switch (status) {
        case 0:
            return 0;
        case -1:
            return WSP_ERR_NO_NMCLI;
        case -2:
        case 3:  // nmcli: timeout
            return WSP_ERR_NO_ANSWER;
        case 10:  // nmcli: connection does not exist
            return WSP_ERR_NO_ENTRY;
        default:
            return WSP_ERR_DIAL_FAILED;
    }
}

}  // namespace

MMSWAP_API int WSPRasDial(const char* entry, const char* apn, const char* login,
                          const char* password, const char* proxy) {
    (void)apn;  // the modem's context is set up beforehand (ModemGetCIDForAPN)
    mmswap::SetLastWords("");
    mmswap::Entry e;
    if (!entry || !mmswap::FindEntry(entry, &e)) return WSP_ERR_NO_ENTRY;
    int code = e.ppp ? DialPpp(e, login ? login : "", password ? password : "") : DialNm(e);
    if (code != 0) return code;
    return mmswap::CheckGateway(proxy ? proxy : "", mmswap::CheckUrl());
}

MMSWAP_API int WSPRasHangUp(const char* entry) {
    mmswap::Entry e;
    if (!entry || !mmswap::FindEntry(entry, &e)) return WSP_ERR_NO_ENTRY;
    if (!e.ppp) {
        std::string out;
        return mmswap::Run({"nmcli", "connection", "down", "id", e.name}, &out, 30000) == 0
                   ? 0
                   : WSP_ERR_DIAL_FAILED;
    }
    pid_t pid = 0;
    {
        std::lock_guard<std::mutex> lock(g_pppLock);
        auto it = g_ppp.find(e.name);
        if (it == g_ppp.end()) return 0;  // not brought up here: nothing of ours to end
        pid = it->second;
        g_ppp.erase(it);
    }
    return kill(pid, SIGTERM) == 0 ? 0 : WSP_ERR_DIAL_FAILED;
}

MMSWAP_API int WSPRasGetErrorString(int code, char* buffer, unsigned size) {
    if (!buffer || size == 0) return 0;
    std::string text;
    for (const CodeText& t : kTexts)
        if (t.code == code) text = t.text;
    if (text.empty()) text = "Remote access error " + std::to_string(code) + ".";
    std::string words = mmswap::LastWords();
    if (!words.empty()) {
        while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
        text += " (" + words + ")";
    }
    snprintf(buffer, size, "%s", text.c_str());
    return 1;
}
