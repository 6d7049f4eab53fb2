// The routing group's logic: the preference list, its numbered keys and the receive options.
#include "connections/routing.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "config/settings.h"

// The first item LocalUserList gives every local-user list; RouteLocalValue rejects index 0, so
// choosing it stores an empty RouteLocal.
const char* const kLocalUserDisabled = "(disabled)";

namespace {

// "Route%u" / "AllowedUser%u" with number n.
std::string NumberedKey(const char* prefix, unsigned n) {
    // 40 bytes hold "AllowedUser", the longest prefix used here, plus any unsigned number;
    // snprintf truncates rather than overflows.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%u", prefix, n);
    return buf;
}

// Appends the values of prefix1, prefix2, ... up to the first empty one.
void LoadRun(const ConnectionSettings& settings, const char* prefix,
             std::vector<std::string>* out) {
    // A gap ends the run: with Route1 and Route3 set but Route2 empty, only Route1 is loaded.
    for (unsigned n = 1; n <= kMaxNumberedKey; ++n) {
        std::string value = SettingValue(settings, NumberedKey(prefix, n));
        if (value.empty()) break;
        out->push_back(std::move(value));
    }
}

// One numbered pass: entries for which take(i) holds are compared, in order, with the stored
// prefix%u of a number that advances by one per compared entry; positions past the end of the
// list count as empty entries and are always compared.
template <typename Take>
void NumberedPass(std::string* descriptor, const StoredSection& stored, const char* prefix,
                  const std::vector<std::string>& list, Take take) {
    // Static so that entry can bind a reference to an empty string for the positions past the end
    // of the list.
    static const std::string kNone;
    // A list of 3 entries still walks 10000 positions, so the keys after the last entry get empty
    // values and stale stored ones are removed.
    size_t positions = std::max<size_t>(kMaxNumberedKey, list.size());
    unsigned n = 1;
    for (size_t i = 0; i < positions; ++i) {
        const std::string& entry = i < list.size() ? list[i] : kNone;
        // Example: list ["x", "bob", "y"] with bob an account gives Route1=x, Route2=y and empty
        // Route3 onward in the Route pass; bob is skipped there without advancing n.
        if (!entry.empty() && !take(i)) continue;
        AppendIfChanged(descriptor, stored, NumberedKey(prefix, n), entry);
        ++n;
    }
}

}  // namespace

std::vector<std::string> LoadPreferenceList(const ConnectionSettings& settings,
                                            std::vector<char>* families) {
    std::vector<std::string> list;
    LoadRun(settings, "AllowedUser", &list);
    // The AllowedUser entries come first in the list, so the first accounts positions are the ones
    // marked as accounts below.
    const size_t accounts = list.size();
    LoadRun(settings, "Route", &list);
    if (families) {
        families->assign(list.size(), kStoredAsRoute);
        std::fill(families->begin(), families->begin() + long(accounts), kStoredAsAccount);
    }
    return list;
}

std::vector<char> KeptFamilies(const std::vector<std::string>& list,
                               const std::vector<char>& families, const AccountSnapshot& accounts) {
    std::unordered_set<std::string> names;
    for (const std::string& name : accounts.names) names.insert(LowerAscii(name));
    std::vector<char> isAccount(list.size(), 0);
    for (size_t i = 0; i < list.size(); ++i) {
        // Entries past the end of families count as added in this dialog.
        const char family = i < families.size() ? families[i] : char(kAddedHere);
        // Added entries are looked up in the opening snapshot, ignoring ASCII case; with an
        // unreadable snapshot names is empty, so they count as Route texts.
        isAccount[i] = family == kAddedHere ? char(names.count(LowerAscii(list[i])) ? 1 : 0)
                                            : char(family == kStoredAsAccount ? 1 : 0);
    }
    return isAccount;
}

bool LoadAnyTraffic(const ConnectionSettings& settings) {
    // Only a Yes value of RoutePrefOnly unticks the box; an empty or other value ticks it.
    return !IsYes(SettingValue(settings, "RoutePrefOnly"));
}

PreferenceAddResult AddPreference(std::vector<std::string>* list, std::string_view text,
                                  int* selected) {
    // Fullness is checked first, so at 5000 entries even an empty or already listed text reports
    // kFull and selects nothing.
    if (list->size() >= kMaxPreferenceEntries) return PreferenceAddResult::kFull;
    if (text.empty()) return PreferenceAddResult::kEmpty;
    for (size_t i = 0; i < list->size(); ++i) {
        if (ini::NamesEqual((*list)[i], text)) {
            *selected = static_cast<int>(i);
            return PreferenceAddResult::kExisting;
        }
    }
    list->emplace_back(text);
    *selected = static_cast<int>(list->size() - 1);
    return PreferenceAddResult::kAdded;
}

int RemovePreference(std::vector<std::string>* list, int selected) {
    // Out-of-range selections leave the list unchanged.
    if (selected < 0 || static_cast<size_t>(selected) >= list->size()) return -1;
    list->erase(list->begin() + selected);
    if (list->empty()) return -1;
    // Removing index 3 of 5 selects index 2; removing index 0 selects the new first entry.
    return selected > 0 ? selected - 1 : 0;
}

void AppendRoutingSettings(std::string* descriptor, const StoredSection& stored, bool anyTraffic,
                           const std::vector<std::string>& list,
                           const std::vector<char>& isAccount) {
    auto account = [&](size_t i) { return i < isAccount.size() && isAccount[i] != 0; };
    // Stored as "Yes" only when the box is unticked, and as empty otherwise.
    AppendIfChanged(descriptor, stored, "RoutePrefOnly", anyTraffic ? "" : "Yes");
    NumberedPass(descriptor, stored, "Route", list, [&](size_t i) { return !account(i); });
    // Each pass numbers its own keys from 1, so the accounts become AllowedUser1, 2, ... whatever
    // their positions in the list.
    NumberedPass(descriptor, stored, "AllowedUser", list, account);
    bool accounts = false;
    // AllowedUserOnly is "Yes" once any non-empty entry is an account.
    for (size_t i = 0; i < list.size() && !accounts; ++i) accounts = !list[i].empty() && account(i);
    AppendIfChanged(descriptor, stored, "AllowedUserOnly", accounts ? "Yes" : "");
}

int FindLocalUser(const std::vector<std::string>& items, std::string_view value) {
    // An empty RouteLocal selects nothing, not even "(disabled)".
    if (value.empty()) return -1;
    for (size_t i = 0; i < items.size(); ++i)
        if (ini::NamesEqual(items[i], value)) return static_cast<int>(i);
    return -1;
}

ReceiveEnabling ReceiveOptionsEnabling(bool receiveSms, bool receiveMms) {
    return {receiveSms, receiveSms, receiveSms && receiveMms};
}

std::string RouteLocalValue(bool receiveSms, int selected, const std::vector<std::string>& items) {
    // Index 0 is "(disabled)", so only a later item gives a value.
    if (!receiveSms || selected <= 0 || static_cast<size_t>(selected) >= items.size()) return {};
    return items[selected];
}

const char* ReceiveMmsValue(bool receiveSms, bool receiveMms) {
    return YesNo(receiveSms && receiveMms);
}

const char* SenderOverrideValue(std::string_view senderAddress, bool overrideBox) {
    // An empty sender address stores "Yes" whatever the box shows, matching the ticked, disabled
    // box SenderOptionsInit sets up.
    return senderAddress.empty() ? "Yes" : YesNo(overrideBox);
}
