// Settings in SMSGW.INI and MMSC.INI, and the value conventions every page shares.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini.h"

// The two configuration files, set once at start-up (and by tests).
void SetConfigurationPaths(const std::string& smsgwIni, const std::string& mmscIni);
const std::string& SmsgwIniPath();
const std::string& MmscIniPath();

// SMSGW.INI. A missing key reads as def. WriteSetting with an empty or absent value removes
// the key (settings that are empty are not stored); WriteSettingKeepEmpty stores "".
std::string ReadSetting(std::string_view section, std::string_view key, std::string_view def = {});
bool WriteSetting(std::string_view section, std::string_view key,
                  std::optional<std::string_view> value);
bool WriteSettingKeepEmpty(std::string_view section, std::string_view key, std::string_view value);
bool RemoveSettingsSection(std::string_view section);

// MMSC.INI, same rules.
std::string ReadMmscSetting(std::string_view section, std::string_view key,
                            std::string_view def = {});
bool WriteMmscSetting(std::string_view section, std::string_view key,
                      std::optional<std::string_view> value);

// Many changes to one file with one rewrite (the SMSC page's apply of thousands of keys).
struct SettingsBatch {
    std::string path;  // empty means SMSGW.INI
    std::vector<ini::Change> changes;
    void Write(std::string_view section, std::string_view key,
               std::optional<std::string_view> value);
    void RemoveSection(std::string_view section);
    bool Commit();  // applies and clears; false when the file could not be written
    // Runs build while the file's write lock is held, then applies what it wrote into the
    // batch: for changes derived from the file itself (merging a list another console may have
    // changed), whose reads must see the file as it is written over.
    bool CommitBuilt(const std::function<void(SettingsBatch*)>& build);
};

// Why the last settings write of this thread failed, naming the file ("/d/MMSC.INI is
// write-protected (mode 0444)"), for the messages that report a failed apply.
std::string LastSettingsWriteFailure();

// ASCII lower case of a text: names (sections, keys, connection names) compare without regard
// to case, so maps of names are keyed by it.
std::string LowerAscii(std::string_view text);
// Whether text begins with prefix, letter case ignored (ASCII), as INI names compare.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Yes/No rule: true when the text begins with 'Y', 'y' or '1', or equals "TRUE" in any case.
bool IsYes(std::string_view text);
inline const char* YesNo(bool b) {
    return b ? "Yes" : "No";
}

// Numbers are read by taking the leading decimal digits (none reads as 0).
uint32_t ReadNumber(std::string_view text);
uint32_t ReadSettingNumber(std::string_view section, std::string_view key, uint32_t def);

// A port the user typed: decimal digits only, 1 to 65535. Leading zeros are the number's own
// ("002775" is 2775), however many there are. False for anything else, and *port is untouched.
bool ParsePortNumber(std::string_view text, unsigned* port);
// A port read from a file or a connection name: the value of its leading digits when that is 1
// to 65535, else 0 (no digits, 0, or too large).
unsigned LeadingPort(std::string_view text);

// Numbered key list (key1, key2, ...) ending at the first missing or empty key.
std::vector<std::string> ReadNumberedList(std::string_view section, std::string_view keyPrefix);

// 14 digits of local time, "%04d%02d%02d%02d%02d%02d".
std::string Timestamp14();
