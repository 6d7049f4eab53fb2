// Accounts in the real account store of the scratch gateway directory.
#pragma once

#include <cstring>
#include <string>

#include "libs/smsuser/accounts.h"

inline bool AddAccount(const std::string& name, bool acceptReceived) {
    int handle = 0;
    if (!SMSOpenUserFile(&handle, GENERIC_READ | GENERIC_WRITE)) return false;
    UserAccountRecord r;
    std::memset(&r, 0, sizeof r);
    std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
    r.acceptReceived = acceptReceived ? 1 : 0;
    bool ok = SMSAddUser(handle, &r) != 0;
    SMSCloseUserFile(handle);
    return ok;
}
