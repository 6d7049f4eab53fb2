// SMSC connection names, their INI sections, and the connection list (Modem1, Modem2, ...).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

// The six name prefixes of network and phone connections; any other name is a modem port.
bool HasConnectionPrefix(std::string_view name);

// The INI section of a connection: "Modem - " in front of a modem name, brackets escaped as
// \x5B and \x5D.
std::string ConnectionSection(std::string_view name);
// Reverses the bracket escapes only.
std::string SectionConnectionName(std::string_view section);

// The connection names in list order; a missing or empty key below number 201 is a gap.
// maxLen cuts each name as the reader's buffer would (500, or 32768 on the SMSC page).
std::vector<std::string> ReadConnectionList(size_t maxLen = 499);
// Rewrites Modem1..n and removes the stale keys after them.
bool WriteConnectionList(const std::vector<std::string>& names);
// The same changes added to a batch, so a page can write everything in one rewrite.
void AddConnectionListChanges(SettingsBatch* batch, const std::vector<std::string>& names);

// RouteName of the connection's section, or the name itself (at most 149 characters).
std::string ConnectionRouteName(std::string_view name);
// "route (name)" when a route name is known, else the name; at most 149 characters.
std::string FormatConnectionDisplayText(std::string_view routeName, std::string_view name);

// True when a listed connection has this name, or this RouteName in its section.
bool FindConnection(std::string_view text);

// "host:port", "[v6]:port", "[v6]" or "host" -> host and port (0 when absent). A bracketed
// host keeps a "#n" suffix after its "]" ("[::1]#2:2775" -> "[::1]#2", 2775).
struct HostPort {
    std::string host;
    unsigned port = 0;
};
HostPort SplitHostPort(std::string_view text);
