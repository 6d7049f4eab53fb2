// The connection descriptor: the text that the SMSC page hands to a connection dialog and gets
// back. It is the connection name, optionally followed by pending settings, each a TAB, a key,
// "=" and a value (an empty value means "remove the key"). On input the test-on-open prefix
// "TEST:" may stand before the name. A descriptor has no length limit of its own: a preference
// list of 5000 entries makes it long, so it is always held in a std::string.
//
// Dialogs look settings up with the descriptor first and the connection's section of SMSGW.INI
// second. Both are parsed once into hash maps, because a routing group reads and compares
// thousands of numbered keys and a scan per key would make OK slow.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/loaded_settings.h"
#include "config/settings.h"  // LowerAscii, the keys of the maps below

// Longest display text of a connection (route name, " (", name, ")").
constexpr size_t kMaxDisplayText = 149;

// Removes a leading "TEST:" (any letter case); true when it was there.
bool TakeTestPrefix(std::string* descriptor);

// The connection name: the descriptor up to its first TAB.
std::string_view DescriptorName(std::string_view descriptor);

// True when the descriptor carries anything after its name.
bool DescriptorHasPending(std::string_view descriptor);

// Pending settings in descriptor order, split at the first "=" of each field. Fields without
// "=" or with an empty key are not settings and are left out.
std::vector<std::pair<std::string, std::string>> DescriptorPendingSettings(
    std::string_view descriptor);

// The value of the first pending field that begins with key followed by "=" (key compared
// without regard to case); false when no field matches.
bool DescriptorLookup(std::string_view descriptor, std::string_view key, std::string* value);

// One INI section read whole: keys compared without regard to case, the first of duplicate
// keys wins (as a private-profile read does).
struct StoredSection {
    std::string section;
    std::unordered_map<std::string, std::string> values;  // lower-case key -> value
};

// Reads the connection section of SMSGW.INI for a connection name (empty when missing).
StoredSection ReadStoredSection(std::string_view connectionName);
// The stored value of a key, empty when absent.
const std::string& StoredValue(const StoredSection& stored, std::string_view key);
bool StoredHas(const StoredSection& stored, std::string_view key);

// What a dialog sees when it opens: the connection name, its pending settings (first match per
// key), and its stored section as fall-back.
struct ConnectionSettings {
    std::string name;
    std::unordered_map<std::string, std::string> pending;  // lower-case key -> value
    StoredSection stored;
};

// Parses the descriptor (without a "TEST:" prefix) and reads the connection's section. An
// empty descriptor gives empty settings and reads nothing.
ConnectionSettings LoadConnectionSettings(std::string_view descriptor);

// Pending value, else stored value, else empty.
std::string SettingValue(const ConnectionSettings& settings, std::string_view key);
// True when the key is either pending or stored (even with an empty value).
bool SettingPresent(const ConnectionSettings& settings, std::string_view key);

// Appends TAB key "=" value.
void AppendPending(std::string* descriptor, std::string_view key, std::string_view value);

// Appends TAB key "=" value when value differs from the stored one: without regard to case,
// or exactly when exact is set (RouteName).
void AppendIfChanged(std::string* descriptor, const StoredSection& stored, std::string_view key,
                     std::string_view value, bool exact = false);

// What a connection dialog shows of the stored section when it opens: the section of the
// descriptor's connection, loaded whole (nothing for an empty descriptor).
LoadedSettings LoadDialogBaseline(std::string_view descriptor);

// The returned descriptor without the settings the user did not change. A dialog compares its
// values with the file as it stands at OK, so a key that another console changed while the
// dialog was open comes back with the value the dialog showed; such a value, equal to the one
// the baseline holds, is dropped and the other console's value survives. Only when the returned
// name keeps the section the dialog opened with; settings the incoming descriptor carried as
// pending were not loaded from the file and stay.
std::string DropUnchangedSettings(std::string_view returned, std::string_view incoming,
                                  const LoadedSettings& baseline);

// The display text of a connection: the route name, " (", the name and ")" when a route name is
// known, the name alone otherwise; at most kMaxDisplayText characters. The route name comes from
// the descriptor's pending RouteName when it carries one, else from the connection's section.
std::string ConnectionDisplayText(std::string_view descriptor);
