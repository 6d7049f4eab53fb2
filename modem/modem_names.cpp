// How a modem's name leads to its device: COM ports, modem lines (the names udev gives USB
// modems, and the data directory's MODEMS for test devices), device paths.
#include "config/directories.h"
#include "modem/modem.h"

namespace {

// Ends in a slash so that appending an entry name gives a device path.
const char kByIdDirectory[] = "/dev/serial/by-id/";

// Searched before the by-id directory in both FindModemPort and ListTapiModems, so a test device
// wins over a udev name that is the same.
std::string ModemsDirectory() {
    return DataDirectory() + "MODEMS/";
}

// A line name is one entry of a directory: no path separators, not "." or "..".
bool PlainEntryName(const std::string& name) {
    // Rejects any name that, appended to a directory, could lead out of it.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// The comparison is exact and case-sensitive against the directory's listing.
bool HasEntry(const std::string& dir, const std::string& name) {
    for (const std::string& entry : serial::ListDirectory(dir))
        if (entry == name) return true;
    return false;
}

}  // namespace

// Accepts "COM" in any case, then at least one digit, then a colon: "com12:" gives 12, and
// "COM007:" gives 7; "COM:" is rejected for being shorter than 5 characters.
bool IsSerialPortName(std::string_view name, unsigned* number) {
    if (name.size() < 5) return false;
    for (int i = 0; i < 3; ++i)
        if ((name[i] & ~0x20) != "COM"[i]) return false;
    if (name.back() != ':') return false;
    unsigned long value = 0;
    for (size_t i = 3; i + 1 < name.size(); ++i) {
        char c = name[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
        // Bounding the number keeps the sum from overflowing and lets the cast to unsigned keep
        // the value.
        if (value > 1000000) return false;
    }
    if (number) *number = static_cast<unsigned>(value);
    return true;
}

// An entry COMn in the data directory's COM folder wins; otherwise COMn maps to /dev/ttyS(n-1), so
// COM3 gives /dev/ttyS2. Number 0 gives an empty path, which ModemNamePath reports as a failure.
std::string ComPortPath(unsigned number) {
    if (number == 0) return {};
    std::string link = DataDirectory() + "COM/COM" + std::to_string(number);
    if (HasEntry(DataDirectory() + "COM", "COM" + std::to_string(number))) return link;
    return "/dev/ttyS" + std::to_string(number - 1);
}

bool FindModemPort(const std::string& lineName, std::string* path) {
    // A device path names itself.
    if (lineName.compare(0, 5, "/dev/") == 0 && lineName.find("/../") == std::string::npos) {
        *path = lineName;
        return true;
    }
    if (!PlainEntryName(lineName)) return false;
    for (const std::string& dir : {ModemsDirectory(), std::string(kByIdDirectory)}) {
        if (HasEntry(dir, lineName)) {
            *path = dir + lineName;
            return true;
        }
    }
    return false;
}

// MODEMS entries come first, then each by-id entry not already in the list, so a name appears once
// even when both directories hold it.
std::vector<std::string> ListTapiModems() {
    std::vector<std::string> names = serial::ListDirectory(ModemsDirectory());
    for (const std::string& name : serial::ListDirectory(kByIdDirectory)) {
        bool seen = false;
        for (const std::string& n : names) seen = seen || n == name;
        if (!seen) names.push_back(name);
    }
    return names;
}

bool ModemNamePath(const std::string& name, std::string* path) {
    unsigned number = 0;
    if (IsSerialPortName(name, &number)) {
        *path = ComPortPath(number);
        return !path->empty();
    }
    // On failure *path is left as it was.
    return FindModemPort(name, path);
}
