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
// The same list read straight from a file (the file a batch writes), names cut at maxLen.
// False when the file cannot be opened for reading: its list is not known then (an empty
// *names would read as "every connection removed").
bool ReadConnectionListFrom(const std::string& path, std::vector<std::string>* names,
                            size_t maxLen = 32767);
// Rewrites Modem1..n and removes the stale keys after them.
bool WriteConnectionList(const std::vector<std::string>& names);
// The same changes added to a batch, so a page can write everything in one rewrite. Keys that
// already hold their name are left alone.
void AddConnectionListChanges(SettingsBatch* batch, const std::vector<std::string>& names);

// Carrying one console's edits of the connection list onto the list as the file holds it now,
// so that two consoles never drop each other's connections.
//
// An entry of the console's list: the connection name, and the index in the list as the
// console loaded it that the entry stands for (-1 for a connection added on the console). An
// entry whose name differs from its loaded name is a rename.
struct ConnectionListEntry {
    std::string name;
    int origin = -1;
};
// A name of the merged list, and the index of the console's entry it comes from (-1 for a
// connection that only the file lists: another console added it).
struct MergedConnection {
    std::string name;
    int entry = -1;
};
// The merged list: the current list in its order, less the connections the console removed,
// with its renames made in place and its additions at the end. An addition, or a rename, onto a
// name that the file lists and the console did not load (another console added it) is that entry:
// listed once, and the console's entry goes to it. A connection another console removed stays
// removed, even when this console edited it. Names compare without regard to case; the k-th loaded
// occurrence of a name stands for its k-th occurrence now.
std::vector<MergedConnection> MergeConnectionList(const std::vector<std::string>& loaded,
                                                  const std::vector<std::string>& current,
                                                  const std::vector<ConnectionListEntry>& entries);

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
