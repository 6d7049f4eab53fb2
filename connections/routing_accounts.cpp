// The routing group's questions to the account store: which preference entries are account
// names, and which accounts the local-user list offers.
#include <cstring>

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
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string& entry = list[i];
        // An account name has at most 50 characters; longer texts cannot be one.
        if (entry.empty() || entry.size() >= sizeof record.name) continue;
        isAccount[i] = SMSFindUserRecord(handle, entry.c_str(), &record) ? 1 : 0;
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
