// The serial ports of the machine: UARTs that exist, USB serial adapters and modems, and the
// names in a directory of links (/dev/serial/by-id, the data directory's COM and MODEMS).
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/serial.h"

namespace serial {

namespace {

// /dev/ttyS<n> exists on most machines whether or not a UART answers behind it.
bool RealUart(const std::string& name) {
    std::string dev = "/dev/" + name;
    int fd = open(dev.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        serial_struct s{};
        bool real = ioctl(fd, TIOCGSERIAL, &s) == 0 && s.type != PORT_UNKNOWN;
        close(fd);
        return real;
    }
    // No right to open it (or busy): the kernel's own word on the UART type.
    std::string sys = "/sys/class/tty/" + name + "/type";
    FILE* f = fopen(sys.c_str(), "re");
    if (!f) return false;
    int type = 0;
    bool real = fscanf(f, "%d", &type) == 1 && type != PORT_UNKNOWN;
    fclose(f);
    return real;
}

bool HasPrefix(const std::string& s, const char* prefix) {
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        unsigned char ca = a[i], cb = b[j];
        if (isdigit(ca) && isdigit(cb)) {
            size_t ei = i, ej = j;
            while (ei < a.size() && isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            // Compare the numbers by length without their leading zeros, then digit by digit.
            size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj;
            int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0) return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

std::vector<std::string> ListDirectory(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

std::vector<std::string> ListSerialDevices() {
    std::vector<std::string> out;
    for (const std::string& name : ListDirectory("/dev")) {
        bool usb = HasPrefix(name, "ttyUSB") || HasPrefix(name, "ttyACM");
        if (usb || (HasPrefix(name, "ttyS") && RealUart(name))) out.push_back("/dev/" + name);
    }
    return out;
}

bool DeviceNumber(const std::string& path, uint64_t* rdev) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    *rdev = st.st_rdev;
    return true;
}

}  // namespace serial
