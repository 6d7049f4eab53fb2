// The modems that could be added: every name that leads to a port, minus those defined already
// and those another program holds.
#include <algorithm>
#include <cerrno>

#include "config/directories.h"
#include "config/settings.h"
#include "modem/modem.h"

namespace {

// One offered modem: the name shown, the path it opens, and the device number of that path;
// isDevice false means rdev holds nothing and the candidate can never match another by device.
struct Candidate {
    std::string name;
    std::string path;
    uint64_t rdev = 0;
    bool isDevice = false;
};

// A path that is not a device still makes a candidate, but one compared by name only.
Candidate Make(const std::string& name, const std::string& path) {
    Candidate c{name, path};
    c.isDevice = serial::DeviceNumber(path, &c.rdev);
    return c;
}

bool SameDevice(const Candidate& c, const std::vector<uint64_t>& devices) {
    if (!c.isDevice) return false;
    for (uint64_t d : devices)
        if (d == c.rdev) return true;
    return false;
}

// Names compare case-insensitively: a defined "com3:" takes the candidate "COM3:".
bool NameTaken(const std::string& name, const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (LowerAscii(n) == LowerAscii(name)) return true;
    return false;
}

// COM<n> for n >= 1, from the name of a data directory link.
bool ComLinkNumber(const std::string& entry, unsigned* n) {
    // A link named "COM3" gives "COM3:" and n = 3; "COM0" is refused by the n > 0 test, since
    // ComPortPath has no path for it.
    return IsSerialPortName(entry + ":", n) && *n > 0;
}

// Candidates in listing order: modem lines whose port is found, then COM ports sorted by number,
// then serial devices outside /dev/ttyS that nothing listed before reaches.
std::vector<Candidate> AllCandidates() {
    std::vector<Candidate> out;
    for (const std::string& line : ListTapiModems()) {
        std::string path;
        if (FindModemPort(line, &path)) out.push_back(Make(line, path));
    }
    // COM ports by number: a data directory link, else the UART ttyS<n-1>.
    std::vector<std::pair<unsigned, std::string>> coms;
    for (const std::string& entry : serial::ListDirectory(DataDirectory() + "COM")) {
        unsigned n = 0;
        if (ComLinkNumber(entry, &n)) coms.emplace_back(n, "COM" + std::to_string(n) + ":");
    }
    std::vector<std::string> devices = serial::ListSerialDevices();
    for (const std::string& dev : devices) {
        unsigned n = 0;
        // A UART is numbered one above its ttyS index: "/dev/ttyS2" parses as 2 and becomes
        // "COM3:"; a suffix that is not all digits fails IsSerialPortName and is skipped.
        if (dev.compare(0, 9, "/dev/ttyS") != 0 ||
            !IsSerialPortName("COM" + dev.substr(9) + ":", &n))
            continue;
        bool linked = false;
        // A data directory link of the same number already stands for this port, so no second COM
        // entry is added.
        for (const auto& c : coms) linked = linked || c.first == n + 1;
        if (!linked) coms.emplace_back(n + 1, "COM" + std::to_string(n + 1) + ":");
    }
    // Pairs sort by number first, so "COM2:" comes before "COM10:".
    std::sort(coms.begin(), coms.end());
    // ComPortPath picks the data directory link when it exists, else the UART.
    for (const auto& c : coms) out.push_back(Make(c.second, ComPortPath(c.first)));
    // USB devices that no name above reaches.
    for (const std::string& dev : devices) {
        if (dev.compare(0, 9, "/dev/ttyS") == 0) continue;
        Candidate c = Make(dev, dev);
        bool reached = false;
        for (const Candidate& o : out)
            reached = reached || (o.isDevice && c.isDevice && o.rdev == c.rdev);
        if (!reached) out.push_back(c);
    }
    return out;
}

// Example: "COM3:" on "/dev/ttyS2" held by ModemManager pid 812 gives "COM3: (/dev/ttyS2):
// ModemManager, pid 812"; a holder without a command shows only "pid 812".
std::string BusyText(const Candidate& c, const serial::OpenFailure& f) {
    std::string text = c.name;
    if (c.path != c.name) text += " (" + (f.device.empty() ? c.path : f.device) + ")";
    for (size_t i = 0; i < f.holders.size(); ++i) {
        const serial::Holder& h = f.holders[i];
        text += (i == 0 ? ": " : ", ") +
                (h.command.empty() ? std::string("pid ") : h.command + ", pid ") +
                std::to_string(h.pid);
    }
    return text;
}

}  // namespace

// Each remaining candidate is opened briefly to sort it: an open port is closed at once and
// listed, a permission error is listed too, EBUSY goes to busy, and any other failure drops it
// from both lists.
ModemCandidates ListModemCandidates(const std::vector<std::string>& connectionNames) {
    // The devices the defined modems lead to.
    std::vector<uint64_t> defined;
    for (const std::string& name : connectionNames) {
        std::string path;
        uint64_t rdev = 0;
        if (ModemNamePath(name, &path) && serial::DeviceNumber(path, &rdev))
            defined.push_back(rdev);
    }
    ModemCandidates result;
    for (const Candidate& c : AllCandidates()) {
        if (NameTaken(c.name, connectionNames) || SameDevice(c, defined)) continue;
        serial::Port port;
        serial::OpenFailure failure;
        if (serial::Open(c.path, &port, &failure)) {
            serial::Close(&port);
            result.names.push_back(c.name);
        } else if (failure.err == EACCES || failure.err == EPERM) {
            result.names.push_back(c.name);
        } else if (failure.err == EBUSY) {
            result.busy.push_back(BusyText(c, failure));
        }
    }
    return result;
}
