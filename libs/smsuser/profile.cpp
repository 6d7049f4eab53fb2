// INI reads through the support library: the files named at start-up, read with the
// private-profile rules of platform/ini (whose parsed copies are checked against the file on
// every read, so the explicit cache reset only matters for a write within the same instant).
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "libs/smsuser/smsuser.h"
#include "platform/ini.h"

namespace {

std::mutex gLock;
std::string gSmsIni, gMmscIni;

std::string DefaultPath(const char* name) {
    char dir[260];
    GetProgramDataDirectory(dir);
    return std::string(dir) + name;
}

std::string PathOf(std::string& slot, const char* name) {
    std::lock_guard<std::mutex> g(gLock);
    if (slot.empty()) slot = DefaultPath(name);
    return slot;
}

// Copies text into buf the way the private-profile call does: cut to size-1 bytes, and
// returns the number of bytes copied without the terminator.
unsigned long CopyOut(const std::string& text, char* buf, unsigned long size) {
    if (!buf || size == 0) return 0;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return n;
}

// A list of names, each terminated, the whole list ending with a second terminator. When it
// does not fit, it is cut and still ends with two terminators, and size-2 is returned.
unsigned long CopyList(const std::vector<std::string>& items, char* buf, unsigned long size) {
    if (!buf || size == 0) return 0;
    if (size == 1) {
        buf[0] = '\0';
        return 0;
    }
    size_t pos = 0;
    for (const auto& item : items) {
        if (pos + item.size() + 2 > size) {
            size_t room = size - 2 - pos;
            memcpy(buf + pos, item.data(), room);
            buf[size - 2] = '\0';
            buf[size - 1] = '\0';
            return size - 2;
        }
        memcpy(buf + pos, item.c_str(), item.size() + 1);
        pos += item.size() + 1;
    }
    buf[pos] = '\0';
    if (pos == 0 && size > 1) buf[1] = '\0';
    return pos;
}

unsigned long Read(const std::string& path, const char* section, const char* key,
                   const char* def, char* buf, unsigned long size) {
    if (!section && !key && !def && !buf && size == 0) {
        ini::DropCache();
        return 0;
    }
    if (!section) return CopyList(ini::SectionNames(path), buf, size);
    if (!key) {
        std::vector<std::string> lines;
        ini::ReadSection(path, section, &lines);
        std::vector<std::string> keys;
        for (auto& l : lines) keys.push_back(l.substr(0, l.find('=')));
        return CopyList(keys, buf, size);
    }
    return CopyOut(ini::ReadString(path, section, key, def ? def : ""), buf, size);
}

}  // namespace

extern "C" {

void SMSIniSetFilename(const char* path) {
    std::lock_guard<std::mutex> g(gLock);
    gSmsIni = path ? path : "";
}

void MMSCIniSetFilename(const char* path) {
    std::lock_guard<std::mutex> g(gLock);
    gMmscIni = path ? path : "";
}

unsigned long SMSIniGetProfileString(const char* section, const char* key, const char* def,
                                     char* buf, unsigned long size) {
    return Read(PathOf(gSmsIni, "SMSGW.INI"), section, key, def, buf, size);
}

unsigned long MMSCIniGetProfileString(const char* section, const char* key, const char* def,
                                      char* buf, unsigned long size) {
    return Read(PathOf(gMmscIni, "MMSC.INI"), section, key, def, buf, size);
}

}  // extern "C"
