// Settings in the two configuration files and the value conventions.
#include "config/settings.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "config/directories.h"
#include "libs/smsuser/smsuser.h"

namespace {
// Guards both path slots.
std::mutex gPathLock;
std::string gSmsgw, gMmsc;

// An empty slot is filled on first use from the data directory and the file name. The reference
// returned is to the slot itself.
const std::string& PathSlot(std::string& slot, const char* name) {
    std::lock_guard<std::mutex> g(gPathLock);
    if (slot.empty()) slot = DataDirectory() + name;
    return slot;
}

bool Write(const std::string& path, std::string_view section, std::string_view key,
           std::optional<std::string_view> value) {
    // Both nullopt and an empty value delete the key.
    if (value && value->empty()) value.reset();  // empty settings are removed, not stored
    if (value) return ini::WriteString(path, section, key, *value);
    return ini::DeleteKey(path, section, key);
}
}  // namespace

void SetConfigurationPaths(const std::string& smsgwIni, const std::string& mmscIni) {
    {
        std::lock_guard<std::mutex> g(gPathLock);
        gSmsgw = smsgwIni;
        gMmsc = mmscIni;
    }
    // The library's file names are set after the lock is released.
    SMSIniSetFilename(smsgwIni.c_str());
    MMSCIniSetFilename(mmscIni.c_str());
}

const std::string& SmsgwIniPath() {
    return PathSlot(gSmsgw, "SMSGW.INI");
}
const std::string& MmscIniPath() {
    return PathSlot(gMmsc, "MMSC.INI");
}

std::string ReadSetting(std::string_view section, std::string_view key, std::string_view def) {
    return ini::ReadString(SmsgwIniPath(), section, key, def);
}

bool WriteSetting(std::string_view section, std::string_view key,
                  std::optional<std::string_view> value) {
    return Write(SmsgwIniPath(), section, key, value);
}

// Unlike WriteSetting, an empty value is stored as "key=" instead of removing the key.
bool WriteSettingKeepEmpty(std::string_view section, std::string_view key, std::string_view value) {
    return ini::WriteString(SmsgwIniPath(), section, key, value);
}

bool RemoveSettingsSection(std::string_view section) {
    return ini::DeleteSection(SmsgwIniPath(), section);
}

std::string ReadMmscSetting(std::string_view section, std::string_view key, std::string_view def) {
    return ini::ReadString(MmscIniPath(), section, key, def);
}

bool WriteMmscSetting(std::string_view section, std::string_view key,
                      std::optional<std::string_view> value) {
    return Write(MmscIniPath(), section, key, value);
}

void SettingsBatch::Write(std::string_view section, std::string_view key,
                          std::optional<std::string_view> value) {
    // A missing or empty value leaves the change without a value, so a batch removes the key as
    // WriteSetting does.
    ini::Change c{std::string(section), std::string(key), std::nullopt};
    if (value && !value->empty()) c.value = std::string(*value);
    changes.push_back(std::move(c));
}

void SettingsBatch::RemoveSection(std::string_view section) {
    // A change with neither key nor value stands for removing the whole section.
    changes.push_back(ini::Change{std::string(section), std::nullopt, std::nullopt});
}

bool SettingsBatch::Commit() {
    // An empty path means SMSGW.INI. The queue is cleared whether or not the apply succeeded.
    bool ok = ini::Apply(path.empty() ? SmsgwIniPath() : path, changes);
    changes.clear();
    return ok;
}

// build runs inside the apply callback on an emptied queue, so only what build adds is applied.
// The callback always returns true.
bool SettingsBatch::CommitBuilt(const std::function<void(SettingsBatch*)>& build) {
    bool ok =
        ini::ApplyBuilt(path.empty() ? SmsgwIniPath() : path, [&](std::vector<ini::Change>* out) {
            changes.clear();
            build(this);
            *out = std::move(changes);
            return true;
        });
    changes.clear();
    return ok;
}

std::string LastSettingsWriteFailure() {
    // errno is saved before ini::LastFailure runs and restored after, so the caller's errno
    // survives. strerror text is used only when ini gives no reason.
    int err = errno;
    std::string why = ini::LastFailure();
    if (why.empty()) why = std::strerror(err);
    errno = err;
    return why;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ini::NamesEqual(text.substr(0, prefix.size()), prefix);
}

bool IsYes(std::string_view text) {
    // Any text starting with Y, y or 1 is yes ("yes", "10"). Otherwise only "TRUE" in any case is
    // yes, so "", "0" and "no" are false.
    if (!text.empty() && (text[0] == 'Y' || text[0] == 'y' || text[0] == '1')) return true;
    return ini::NamesEqual(text, "TRUE");
}

// Digits are read up to the first non-digit, so "12abc" gives 12 and "" or "x" gives 0. Values
// above 4294967295 give 0xFFFFFFFF.
uint32_t ReadNumber(std::string_view text) {
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        n = n * 10 + uint64_t(c - '0');
        if (n > 0xFFFFFFFFull) return 0xFFFFFFFFu;  // saturate rather than wrap
    }
    return uint32_t(n);
}

uint32_t ReadSettingNumber(std::string_view section, std::string_view key, uint32_t def) {
    // def is passed as text, so a missing key parses back to def.
    std::string v = ReadSetting(section, key, std::to_string(def));
    return ReadNumber(v);
}

// The whole text must be digits with a value of 1..65535. "8080" and "080" (80) pass; "", "0",
// "8080 " and "70000" fail, and then *port is left untouched.
bool ParsePortNumber(std::string_view text, unsigned* port) {
    if (text.empty()) return false;
    unsigned n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + unsigned(c - '0');
        if (n > 65535) return false;  // stops before the value could overflow
    }
    if (n == 0) return false;
    *port = n;
    return true;
}

// Reads digits up to the first non-digit, so "2775/x" gives 2775. No leading digit, or a value
// above 65535, gives 0.
unsigned LeadingPort(std::string_view text) {
    unsigned n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        n = n * 10 + unsigned(c - '0');
        if (n > 65535) return 0;
    }
    return n;
}

// Keys prefix1, prefix2 and so on are read until the first empty one, so a gap ends the list: with
// only Modem1 and Modem3 set, just Modem1 is returned.
std::vector<std::string> ReadNumberedList(std::string_view section, std::string_view keyPrefix) {
    std::vector<std::string> out;
    std::string key(keyPrefix);
    for (unsigned n = 1;; ++n) {
        key.resize(keyPrefix.size());
        key += std::to_string(n);
        std::string v = ReadSetting(section, key);
        if (v.empty()) break;
        out.push_back(std::move(v));
    }
    return out;
}

// Local time as YYYYMMDDhhmmss, 14 digits.
std::string Timestamp14() {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char buf[32];
    snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}
