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

#include "config/settings.h"

// Display text, TAB, descriptor.
std::string ConnectionItemText(std::string_view descriptor);
// The descriptor of an item: its text after the first TAB.
std::string_view ItemDescriptor(std::string_view item);
// The connection name of an item: its text after the first TAB, cut at the next TAB.
std::string_view ItemConnectionName(std::string_view item);

// The changes an apply makes, in order: for each item with pending settings, the stored keys of
// its old section when SaveRoute names another section, then the pending settings (SaveRoute
// itself is not written); the connection list; then every orphaned connection section removed.
void BuildConnectionApply(const std::vector<std::string>& items, SettingsBatch* batch);

// Writes BuildConnectionApply in one rewrite. On success strips the pending settings from every
// item (display text, TAB, name) and answers true. On failure the file and the items are left
// as they were, so nothing pending is lost, and *error says why.
bool ApplyConnectionItems(std::vector<std::string>* items, std::string* error);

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
