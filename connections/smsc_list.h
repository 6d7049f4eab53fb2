// The SMSC page's working copy of the connection list, without any window: item texts, the
// apply that writes pending settings, the connection list and the removal of orphaned sections
// in one rewrite of SMSGW.INI, the live status texts, the type chooser's choices, and the
// clean-up of an Android phone's MMS route.
//
// An item text is the display text of the connection, a TAB, then its descriptor (the name and
// any pending settings). The TAB pushes the descriptor out of view in the list.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/connections.h"
#include "config/settings.h"

// Display text, TAB, descriptor.
std::string ConnectionItemText(std::string_view descriptor);
// The descriptor of an item: its text after the first TAB.
std::string_view ItemDescriptor(std::string_view item);
// The connection name of an item: its text after the first TAB, cut at the next TAB.
std::string_view ItemConnectionName(std::string_view item);

// The connection list as the page loaded it and how the page's items stand to it, so that an
// apply carries only the page's own edits (adds, removals, renames) onto the list as the file
// holds it then: a connection that another console added meanwhile, and its section,
// survive.
struct ConnectionListEdits {
    std::vector<std::string> loaded;          // the names as the page loaded them
    std::vector<std::string> orphanSections;  // connection sections that no loaded name named
    std::vector<int> origins;                 // per item: index in loaded, -1 if added on the page
};
// Reads the connection list (names of up to 32767 characters) and the orphaned sections of
// SMSGW.INI; every loaded name is an item of its own.
ConnectionListEdits LoadConnectionListEdits();

// The changes an apply makes, in order: for each item with pending settings, the stored keys of
// its old section when SaveRoute names another section, then the pending settings (SaveRoute
// itself is not written); the connection list; then the orphaned connection sections removed.
// Without edits the items are the whole list and every orphaned section goes. With edits the
// list is merged with the file's (MergeConnectionList), pending settings are written only for
// items the merged list keeps, and only the sections of connections removed or renamed on the
// page, or orphaned when it loaded, are removed. Answers the merged list, each entry naming the
// item it comes from (-1: listed by the file only).
std::vector<MergedConnection> BuildConnectionApply(const std::vector<std::string>& items,
                                                   const ConnectionListEdits* edits,
                                                   SettingsBatch* batch);

// Writes BuildConnectionApply in one rewrite. On success strips the pending settings from every
// item (display text, TAB, name) and answers true; with edits the items are then the merged
// list as the file holds it (connections another console added join it, ones it removed leave
// it, display texts read again) and the edits start afresh from it. On failure the file, the
// items and the edits are left as they were, so nothing pending is lost, and *error says why.
bool ApplyConnectionItems(std::vector<std::string>* items, std::string* error,
                          ConnectionListEdits* edits = nullptr);

// True when a section name (as stored) is a connection section that no item's connection names.
bool IsOrphanedSection(std::string_view section, const std::vector<std::string>& itemNames);

// The three live texts of the page.
struct SmscStatusTexts {
    std::string queue;   // "Outbound Message Queue:  ..."
    std::string status;  // "SMSC Status:  ..."
    std::string detail;  // one line per connection with a non-empty status file
};
// queueSize < 0 means not known yet (empty queue line). readStatus defaults to
// ReadConnectionStatus; names are the listed connections.
SmscStatusTexts BuildSmscStatus(
    long queueSize, bool gatewayActive, const std::vector<std::string>& names,
    const std::function<std::string(std::string_view)>& readStatus = {});

// Connection kinds by name prefix, which decide the dialog that edits a connection.
enum class ConnectionKind { kModem, kSmpp, kHttp, kUcp, kCimd, kAndroid };
ConnectionKind ConnectionKindOf(std::string_view name);

// Results of the connection type chooser DIALOG_SMSCTYPE.
enum SmscTypeResult : int {
    kTypeCancel = -1,
    kTypeModem = 0,
    kTypeSmpp = 1,
    kTypeHttp = 2,
    kTypeUcp = 3,
    kTypeCimd = 4,
    kTypeAndroid = 5,
};

// The MMS route of an Android phone connection ("VelmSMSModem - host:port" -> "host"); empty
// for other names, and for a route that is not a plain directory name (a name with "/" or "\",
// "." or ".."), which must never reach a path.
std::string AndroidRouteName(std::string_view connectionName);

// Removing an Android phone: when the route's VASP.INI ([VASP] Protocol MM1 and a Server
// beginning with "velmsmsmodem_") shows that the MMS route belongs to this phone, remove the
// route's account through deleteUser, delete its directory through deleteTree and remove the
// route from [Outbound MMS Routing] of MMSC.INI. Failures are ignored. True when the route was
// removed.
bool RemoveAndroidMmsRoute(std::string_view connectionName,
                           const std::function<void(const std::string&)>& deleteUser,
                           const std::function<void(const std::string&)>& deleteTree);
