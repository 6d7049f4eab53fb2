// The routing group, the receive options and the sender address options on a dialog: the
// template rows a connection dialog embeds, and the handlers it calls from its procedure.
//
//   struct MyDialog { RoutingGroup routing; ... };
//   rows = {...own rows...}; AppendRows(&rows, ReceiveOptionRows("Route SMS to Local User:"));
//   AppendRows(&rows, RoutingGroupRows());
//   UI_INIT:    RoutingGroupInit(w, &d.routing, settings); ReceiveOptionsInit(w, &d.routing,
//   settings); UI_COMMAND: if (RoutingGroupCommand(w, &d.routing, e)) return 1; IDOK:       ...own
//   keys..., AppendIfChanged(&out, stored, "Receive", v.receive) ...,
//               AppendRoutingGroup(w, d.routing, &out, stored);
//
// The preference list is held in RoutingGroup::list and mirrored in the list box, so that OK
// with 5000 entries never reads them back from the control one by one.
//
// When the account store cannot be read, the group says so once (when the dialog opens, or at
// OK if it became unreadable meanwhile) and changes nothing on the account side: the local
// user is shown and kept as stored, every entry keeps the family (AllowedUser%u or Route%u) it
// was stored in, and removing entries still works since their families are known. Adding an
// entry is refused, with the reason, because nobody can tell whether it names an account.
#pragma once

#include <string>
#include <vector>

#include "connections/routing.h"
#include "ui/dialog.h"

// Control ids of the shared pieces; a dialog's own controls use ids below 1400.
enum : int {
    IDC_ROUTE_ANY_TRAFFIC = 1401,  // "Support any outbound message traffic"
    IDC_ROUTE_PREF_LABEL = 1402,
    IDC_ROUTE_PREF_TEXT = 1403,  // the field beside "Preferred SMSC Connection for:"
    IDC_ROUTE_ADD = 1404,
    IDC_ROUTE_REMOVE = 1405,
    IDC_ROUTE_LIST = 1406,
    IDC_RECEIVE_SMS = 1410,       // "Receive SMS Messages"
    IDC_LOCAL_USER_LABEL = 1411,  // "Route SMS to Local User:"
    IDC_LOCAL_USER = 1412,
    IDC_RECEIVE_MMS = 1413,   // "Receive MMS Messages"
    IDC_MMS_SETTINGS = 1414,  // "MMS Settings"
    IDC_SENDER_ADDRESS_LABEL = 1420,
    IDC_SENDER_ADDRESS = 1421,   // "Sender Address:"
    IDC_SENDER_OVERRIDE = 1422,  // "Allow Sender Address Override"
};

using TemplateRows = std::vector<std::vector<Ctrl>>;
void AppendRows(TemplateRows* rows, const TemplateRows& more);

// The "Routing" group box with its controls.
TemplateRows RoutingGroupRows();
// "Receive SMS Messages", the local-user list with the given caption, "Receive MMS Messages" and
// "MMS Settings".
TemplateRows ReceiveOptionRows(const char* localUserCaption);
// "Sender Address:" and "Allow Sender Address Override".
TemplateRows SenderOptionRows();

struct RoutingGroup {
    std::string connectionName;           // for "MMS Settings"; empty for a new connection
    std::vector<std::string> list;        // the preference list, as shown
    std::vector<char> families;           // per entry of list: a PreferenceFamily
    std::vector<std::string> localUsers;  // items of the local-user list
    std::string storedLocalUser;          // RouteLocal as the dialog loaded it
    AccountSnapshot accounts;             // read once, when the dialog opens
    bool accountsRead = false;
    bool receiveOptions = false;         // the dialog carries ReceiveOptionRows
    bool senderOptions = false;          // the dialog carries SenderOptionRows
    std::vector<int> alsoFollowReceive;  // further controls enabled with "Receive SMS Messages"
    // "MMS Settings" stays disabled while no MMS settings dialog is set (SetMmsSettingsDialog).
    bool mmsSettingsNeedDialog = false;
};

// Fills the group from the settings: "Support any outbound message traffic" and the list.
void RoutingGroupInit(Window* w, RoutingGroup* g, const ConnectionSettings& s);
// Fills the receive options from the settings of a network connection: the local-user list of
// every account, then Receive, RouteLocal and ReceiveMMS, then the enabling rules.
void ReceiveOptionsInit(Window* w, RoutingGroup* g, const ConnectionSettings& s);
// The same from values the dialog has read itself (the modem dialogs read other keys and list
// only the accounts that accept received messages).
void ReceiveOptionsFill(Window* w, RoutingGroup* g, bool receiveSms, const std::string& routeLocal,
                        bool receiveMms, bool acceptingOnly);
// Fills "Sender Address:" and "Allow Sender Address Override".
void SenderOptionsInit(Window* w, RoutingGroup* g, const ConnectionSettings& s);
// Applies the receive enabling rules to the controls.
void ApplyReceiveEnabling(Window* w, const RoutingGroup& g);

// Handles the commands of the shared controls (Add, Remove, the receive boxes, the sender
// address field, MMS Settings); true when the command was one of them.
bool RoutingGroupCommand(Window* w, RoutingGroup* g, const Event& e);

// The values the shared options give on OK (Part of every dialog's own key order).
struct SharedOptionValues {
    std::string receive;         // "Yes" / "No"
    std::string routeLocal;      // account or empty
    std::string receiveMms;      // "Yes" only when both receive boxes are ticked
    std::string senderAddress;   // the field
    std::string senderOverride;  // "Yes" when the address is empty, else the box
};
SharedOptionValues GetSharedOptionValues(Window* w, const RoutingGroup& g);

// Appends RoutePrefOnly, the Route pass, the AllowedUser pass and AllowedUserOnly. The account
// check runs once per entry with the account store opened once.
void AppendRoutingGroup(Window* w, const RoutingGroup& g, std::string* descriptor,
                        const StoredSection& stored);

// The MMS settings dialog of a connection, provided by the modem dialogs when they are linked
// in; "MMS Settings" does nothing while none is set, and nothing for a new connection.
using MmsSettingsDialogFn = void (*)(Window* owner, const std::string& connectionName);
void SetMmsSettingsDialog(MmsSettingsDialogFn fn);

// Runs a connection dialog on a copy of the descriptor (its param is the std::string*), so that
// a cancelled dialog leaves the caller's text alone. Returns 1 with *descriptor rewritten, -1
// when the dialog ended with -1 (its library is absent), else 0.
intptr_t RunDescriptorDialog(Window* owner, const DialogTemplate& tpl, DialogProc proc,
                             std::string* descriptor);
