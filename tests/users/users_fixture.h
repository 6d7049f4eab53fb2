// A scratch gateway directory with a real account store, and the users page on a sheet.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "libs/smsuser/accounts.h"
#include "tests/connections/fixture.h"
#include "ui/testhost.h"
#include "users/account_names.h"
#include "users/users_page.h"

inline UserAccountRecord MakeRecord(const std::string& name, const std::string& fullName = "") {
    UserAccountRecord r;
    std::memset(&r, 0, sizeof r);
    std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
    std::strncpy(r.fullName, fullName.c_str(), sizeof r.fullName - 1);
    return r;
}

inline bool PutAccount(const UserAccountRecord& r) {
    int h = 0;
    if (!SMSOpenUserFile(&h, GENERIC_READ | GENERIC_WRITE)) return false;
    bool ok = SMSAddUser(h, &r) != 0;
    SMSCloseUserFile(h);
    return ok;
}

// The account of that name, or false when there is none.
inline bool GetAccount(const std::string& name, UserAccountRecord* r) {
    int h = 0;
    if (!SMSOpenUserFile(&h, GENERIC_READ)) return false;
    bool ok = SMSFindUserRecord(h, name.c_str(), r) != 0;
    SMSCloseUserFile(h);
    return ok;
}

inline std::vector<std::string> AccountNames() {
    std::vector<std::string> names;
    int h = 0;
    if (!SMSOpenUserFile(&h, GENERIC_READ)) return {"<store cannot be opened>"};
    UserAccountRecord r;
    for (int i = 0; SMSGetUserRecord(h, i, &r); ++i) names.emplace_back(r.name);
    SMSCloseUserFile(h);
    return names;
}

struct UsersSheet {
    TestHost& host;
    SheetDef def;
    Window* sheet = nullptr;
    Window* page = nullptr;
    // Closes the sheet, so that the page's state and its store handle are released.
    ~UsersSheet() {
        if (host.Ended(sheet)) return;
        if (UnsavedChanges() || SheetHasChanges()) host.AnswerNext(IDYES);
        host.ClickSheetButton(sheet, IDCANCEL);
    }
    UsersSheet(TestHost& h, const UsersPageHooks& hooks = {}) : host(h) {
        SetUsersPageHooks(hooks);
        def.pages.push_back({"SMS Users", &UsersPageTemplate(), UsersPageProc});
        sheet = host.OpenSheet(def);
        page = PageWindow(sheet, 0);
    }
};
