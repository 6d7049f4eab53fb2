// The routing group and the shared receive and sender options that every connection dialog
// carries: the preference list (texts for which this connection is the preferred one), whether
// the connection takes any other outbound traffic, and the keys they are stored under.
//
// This header holds the logic without any window: loading the list, Add and Remove, the account
// check, the enabling rules, and the two numbered passes that turn the list into pending
// settings on OK. routing_group.h puts it on a dialog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "connections/descriptor.h"

// The preference list holds at most this many entries ("Maximum entries in list").
constexpr size_t kMaxPreferenceEntries = 5000;
// Numbered keys (Route%u, AllowedUser%u) run from 1 to at most this number, and each pass on OK
// walks this many list positions so that stale stored keys get an empty (removing) value.
constexpr unsigned kMaxNumberedKey = 10000;

// How an entry of the preference list is stored: as an account (AllowedUser%u), as any other
// text (Route%u), or not yet (added in this dialog).
enum PreferenceFamily : char { kStoredAsRoute = 0, kStoredAsAccount = 1, kAddedHere = 2 };

// The list as stored: AllowedUser1, 2, ... up to the first empty value, then Route1, 2, ... the
// same way; each value looked up pending first, stored second. families (when given) receives
// the family each entry was loaded from.
std::vector<std::string> LoadPreferenceList(const ConnectionSettings& settings,
                                            std::vector<char>* families = nullptr);

// "Support any outbound message traffic" is ticked when RoutePrefOnly is not a Yes value.
bool LoadAnyTraffic(const ConnectionSettings& settings);

enum class PreferenceAddResult {
    kAdded,     // appended and selected
    kExisting,  // the same text (any letter case) was there and is now selected
    kEmpty,     // nothing to add
    kFull,      // the list holds kMaxPreferenceEntries: "Maximum entries in list"
};

// "&Add" with the text of the field; *selected receives the entry to select.
PreferenceAddResult AddPreference(std::vector<std::string>* list, std::string_view text,
                                  int* selected);

// "&Remove" of the selected entry; returns the entry to select afterwards (the one before it,
// the first when the first was removed, -1 when the list became empty). Without a selection
// (selected < 0 or out of range) nothing changes and -1 is returned.
int RemovePreference(std::vector<std::string>* list, int selected);

// The accounts as a dialog read them when it opened. A store that cannot be opened, whose reads
// fail or whose records come back without names is not readable, and then names nothing: it is
// never taken for a store without accounts.
struct AccountSnapshot {
    bool readable = false;
    std::string reason;              // why not, when not readable
    std::vector<std::string> names;  // every account, in store order
    std::vector<char> accepting;     // per name: accepts received messages
};
AccountSnapshot ReadAccountSnapshot();

// The account check of every entry: (*isAccount)[i] is 1 when list[i] names a user account. The
// account store is opened read-only once for the whole list. False, with *reason, when the store
// cannot be read (see AccountSnapshot); *isAccount is then meaningless.
bool CheckAccounts(const std::vector<std::string>& list, std::vector<char>* isAccount,
                   std::string* reason);

// The families the entries keep when the store cannot be read on OK: each loaded entry the one
// it was stored in, each added entry what the accounts read at opening say.
std::vector<char> KeptFamilies(const std::vector<std::string>& list,
                               const std::vector<char>& families, const AccountSnapshot& accounts);

// Appends the routing keys in their fixed order: RoutePrefOnly, the Route pass, the AllowedUser
// pass and AllowedUserOnly, each compared with the stored section. isAccount holds the account
// check of every entry (CheckAccounts). The passes walk max(kMaxNumberedKey, list size)
// positions so that no entry is ever dropped.
void AppendRoutingSettings(std::string* descriptor, const StoredSection& stored, bool anyTraffic,
                           const std::vector<std::string>& list,
                           const std::vector<char>& isAccount);

// The names for "Route SMS to Local User:": "(disabled)" and then every account in store order
// (only those that accept received messages when acceptingOnly is set). When the store cannot
// be read: "(disabled)" and the stored local user, so that it is shown and kept.
std::vector<std::string> LocalUserList(const AccountSnapshot& accounts, bool acceptingOnly,
                                       const std::string& storedLocalUser);
extern const char* const kLocalUserDisabled;  // "(disabled)"

// Index of the item equal to value (any letter case), -1 when none or value is empty.
int FindLocalUser(const std::vector<std::string>& items, std::string_view value);

// Enabling of the receive options: the local-user list (and the message storage of the modem
// dialogs) and "Receive MMS Messages" follow "Receive SMS Messages"; "MMS Settings" needs both.
struct ReceiveEnabling {
    bool localUser;
    bool receiveMms;
    bool mmsSettings;
};
ReceiveEnabling ReceiveOptionsEnabling(bool receiveSms, bool receiveMms);

// Values written on OK.
// RouteLocal: the selected account when receiving and an item after "(disabled)" is selected.
std::string RouteLocalValue(bool receiveSms, int selected, const std::vector<std::string>& items);
// ReceiveMMS: "Yes" only when both receive boxes are ticked.
const char* ReceiveMmsValue(bool receiveSms, bool receiveMms);
// SenderAddressOverride: "Yes" when the sender address is empty, else the box's state.
const char* SenderOverrideValue(std::string_view senderAddress, bool overrideBox);
// "Allow Sender Address Override" is enabled exactly while the sender address is not empty.
inline bool SenderOverrideEnabled(std::string_view senderAddress) {
    return !senderAddress.empty();
}
