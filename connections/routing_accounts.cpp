// The routing group's questions to the account store: which preference entries are account
// names, and which accounts the local-user list offers.
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "connections/routing.h"
#include "libs/smsuser/accounts.h"

std::vector<char> CheckAccounts(const std::vector<std::string>& list) {
    std::vector<char> isAccount(list.size(), 0);
    if (list.empty()) return isAccount;
    // One open for the whole list: opening the store once per entry would cost thousands of
    // opens on OK, and the answer cannot change while the dialog closes.
    int handle = 0;
    if (!SMSOpenUserFile(&handle, GENERIC_READ)) return isAccount;
    UserAccountRecord record;
    int count = SMSGetRecordCount(handle);
    if (count >= 0 && static_cast<size_t>(count) <= list.size()) {
        // Fewer accounts than entries: read every account once and look the entries up, with
        // the store's own rule (ASCII letter case ignored).
        std::unordered_set<std::string> names;
        names.reserve(static_cast<size_t>(count));
        for (int i = 0; SMSGetUserRecord(handle, i, &record); ++i)
            names.insert(LowerAscii(
                std::string_view(record.name, strnlen(record.name, sizeof record.name))));
        for (size_t i = 0; i < list.size(); ++i)
            isAccount[i] = !list[i].empty() && names.count(LowerAscii(list[i])) ? 1 : 0;
    } else {
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string& entry = list[i];
            // An account name has at most 50 characters; longer texts cannot be one.
            if (entry.empty() || entry.size() >= sizeof record.name) continue;
            isAccount[i] = SMSFindUserRecord(handle, entry.c_str(), &record) ? 1 : 0;
        }
    }
    SMSCloseUserFile(handle);
    return isAccount;
}

std::vector<std::string> LocalUserList(bool acceptingOnly) {
    std::vector<std::string> items;
    int handle = 0;
    if (!SMSOpenUserFile(&handle, GENERIC_READ)) return items;
    items.emplace_back(kLocalUserDisabled);
    UserAccountRecord record;
    for (int i = 0; SMSGetUserRecord(handle, i, &record); ++i) {
        if (acceptingOnly && !record.acceptReceived) continue;
        items.emplace_back(record.name, strnlen(record.name, sizeof record.name));
    }
    SMSCloseUserFile(handle);
    return items;
}
