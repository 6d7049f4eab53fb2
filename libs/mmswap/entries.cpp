// The network connections the GPRS test can use: NetworkManager's connections (through nmcli)
// and pppd's peer files. A connection that dials through a modem (NetworkManager type "gsm", or
// a peer file naming a serial device) is listed as "Modem: " + its name.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "libs/mmswap/internal.h"
#include "libs/mmswap/mmswap.h"

namespace mmswap {
namespace {

// Bounds each nmcli query made here, so a NetworkManager that does not answer stalls a listing for
// at most ten seconds.
constexpr int kNmcliMs = 10000;

// Splits captured program output into lines and drops a trailing carriage return from each. An
// empty text gives no lines, and a last line without a newline is still kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Words of a pppd options line: blanks separate, quotes group, '#' starts a comment.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string cur;
    // any marks that a word has begun even when nothing was added to it, so a quoted empty string
    // ("") still yields an empty word.
    bool quoted = false, any = false;
    char q = 0;
    // Quotes only group and may sit inside a word: ab"c d"e gives the single word abc de, and user
    // "my name" # x gives user and my name.
    for (char c : line) {
        if (quoted) {
            if (c == q)
                quoted = false;
            else
                cur.push_back(c);
            continue;
        }
        if (c == '"' || c == '\'') {
            quoted = true;
            q = c;
            any = true;
            continue;
        }
        // A '#' ends the line only outside quotes, because a quoted one was already taken as text
        // above.
        if (c == '#') break;
        if (c == ' ' || c == '\t') {
            if (any) words.push_back(cur);
            cur.clear();
            any = false;
            continue;
        }
        cur.push_back(c);
        any = true;
    }
    if (any) words.push_back(cur);
    return words;
}

// Each non-blank, non-comment line of the peer file becomes one word list, so every list handed on
// has at least one word. A file that cannot be opened gives no lists.
std::vector<std::vector<std::string>> PeerOptions(const std::string& name) {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(PeersDirectory() + name);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> w = Words(line);
        if (!w.empty()) out.push_back(w);
    }
    return out;
}

// The serial device a peer file names: its first word that is a /dev path or a tty name.
std::string PeerDevice(const std::string& name) {
    for (const auto& w : PeerOptions(name)) {
        // Only the first word of each line is checked, so /dev/ttyUSB0 or ttyS0 at the start of a
        // line names the device. An empty result is what lists a peer as not a modem.
        const std::string& first = w[0];
        if (first.rfind("/dev/", 0) == 0 || first.rfind("tty", 0) == 0) return first;
    }
    return std::string();
}

// "name:type" of nmcli's terse output, where a ':' inside a field is written "\:".
bool SplitTerse(const std::string& line, std::string* name, std::string* type) {
    // A backslash takes the next character literally: "Modem\:1:gsm" gives the name Modem:1 and
    // the type gsm. A line with a second unescaped ':' or an empty name is rejected.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            fields.back().push_back(line[++i]);
        } else if (line[i] == ':') {
            fields.emplace_back();
        } else {
            fields.back().push_back(line[i]);
        }
    }
    if (fields.size() != 2 || fields[0].empty()) return false;
    *name = fields[0];
    *type = fields[1];
    return true;
}

// Copies at most 249 characters plus a terminator, so each output buffer must hold 250 bytes; a
// null buffer is skipped.
void CopyOut(char* out, const std::string& text) {
    if (!out) return;
    size_t n = std::min<size_t>(text.size(), 249);
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A pppd secret for the user from a secrets file ("client server secret ...").
std::string SecretFor(const std::string& file, const std::string& user) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> w = Words(line);
        // The first line whose client field is the user gives its third word. A missing file or no
        // match gives an empty secret.
        if (w.size() >= 3 && w[0] == user) return w[2];
    }
    return std::string();
}

}  // namespace

std::string PeersDirectory() {
    const char* env = getenv("VELMSMS_PPP_PEERS");
    // An empty variable counts as unset. The '/' is appended so callers can join a peer name
    // straight on.
    std::string dir = env && *env ? env : "/etc/ppp/peers";
    if (dir.back() != '/') dir.push_back('/');
    return dir;
}

std::vector<Entry> ListEntries() {
    std::vector<Entry> entries;
    std::string out;
    // When nmcli cannot run or fails, only the pppd peers are listed.
    if (Run({"nmcli", "-t", "-f", "NAME,TYPE", "connection", "show"}, &out, kNmcliMs) == 0) {
        for (const std::string& line : Lines(out)) {
            Entry e;
            if (!SplitTerse(line, &e.name, &e.nmType)) continue;
            // Loopback and bridge connections are left out. The rest keep nmcli's order and come
            // before the peers.
            if (e.nmType == "loopback" || e.nmType == "bridge") continue;
            e.modem = e.nmType == "gsm" || e.nmType == "cdma";
            e.shown = (e.modem ? "Modem: " : "") + e.name;
            entries.push_back(e);
        }
    }
    std::vector<std::string> peers;
    if (DIR* d = opendir(PeersDirectory().c_str())) {
        while (dirent* de = readdir(d)) {
            std::string name = de->d_name;
            // Hidden files and backups ending in '~' are skipped. stat follows links, so a link to
            // a regular file counts as a peer.
            if (name.empty() || name[0] == '.' || name.back() == '~') continue;
            struct stat st;
            if (stat((PeersDirectory() + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                peers.push_back(name);
        }
        closedir(d);
    }
    // Peers are sorted by name because readdir returns them in no set order.
    std::sort(peers.begin(), peers.end());
    for (const std::string& name : peers) {
        Entry e;
        e.name = name;
        e.ppp = true;
        e.modem = !PeerDevice(name).empty();
        e.shown = (e.modem ? "Modem: " : "") + name;
        entries.push_back(e);
    }
    return entries;
}

bool FindEntry(const std::string& shown, Entry* entry) {
    // The list is rebuilt, and nmcli run again, on every lookup. The match ignores case. When a
    // NetworkManager connection and a peer show the same text, the NetworkManager one wins because
    // it is listed first.
    for (const Entry& e : ListEntries())
        if (strcasecmp(e.shown.c_str(), shown.c_str()) == 0) {
            *entry = e;
            return true;
        }
    return false;
}

}  // namespace mmswap

using namespace mmswap;

MMSWAP_API int RasLoadListOrComboBox(void* context, RasAddEntryFn add, int reserved) {
    (void)reserved;
    // Every entry is counted even when no add callback is given, so a null add just returns the
    // count.
    int n = 0;
    for (const Entry& e : ListEntries()) {
        if (add) add(context, e.shown.c_str());
        ++n;
    }
    return n;
}

MMSWAP_API int RasGetUserAndPassword(const char* shown, char* login, char* password) {
    // Both outputs are cleared first, so a failed lookup leaves empty strings.
    CopyOut(login, "");
    CopyOut(password, "");
    Entry e;
    if (!shown || !FindEntry(shown, &e)) return 0;
    if (e.ppp) {
        std::string user, secret;
        // A later user or password line overrides an earlier one.
        for (const auto& w : PeerOptions(e.name)) {
            if (w[0] == "user" && w.size() > 1) user = w[1];
            if (w[0] == "password" && w.size() > 1) secret = w[1];
        }
        // The secrets files are searched only when the peer file holds no password, CHAP before
        // PAP.
        if (secret.empty() && !user.empty()) {
            secret = SecretFor("/etc/ppp/chap-secrets", user);
            if (secret.empty()) secret = SecretFor("/etc/ppp/pap-secrets", user);
        }
        CopyOut(login, user);
        CopyOut(password, secret);
        return 1;
    }
    std::string out;
    // -s makes nmcli print secrets, and -g prints each field's value on its own line in the order
    // asked: user name first, then password. A failed query still returns 1 with both outputs
    // empty.
    if (Run({"nmcli", "-s", "-g", "gsm.username,gsm.password", "connection", "show", "id", e.name},
            &out, kNmcliMs) == 0) {
        std::vector<std::string> l = Lines(out);
        if (l.size() >= 1) CopyOut(login, l[0]);
        if (l.size() >= 2) CopyOut(password, l[1]);
    }
    return 1;
}

MMSWAP_API int RasGetModemName(const char* shown, char* modem) {
    CopyOut(modem, "");
    Entry e;
    // Only modem entries have a device. For a peer it is the device word of its file; for a
    // NetworkManager connection it is the interface name.
    if (!shown || !FindEntry(shown, &e) || !e.modem) return 0;
    if (e.ppp) {
        CopyOut(modem, PeerDevice(e.name));
        return 1;
    }
    std::string out;
    if (Run({"nmcli", "-g", "connection.interface-name", "connection", "show", "id", e.name}, &out,
            kNmcliMs) != 0)
        return 0;
    std::vector<std::string> l = Lines(out);
    CopyOut(modem, l.empty() ? "" : l[0]);
    return 1;
}
