// The "SMS Users" page (DIALOG_SMSUSERS): the account list (virtual, read through the account
// store by index, type-ahead through the store's own search), add, edit, rename, delete and
// statistics, and the gateway-wide account settings (default sending limits, separate user
// queues, the user queue size threshold). Accounts change in the store at once; only the
// settings wait for the sheet's apply.
//
// The shell hands the page what belongs to other parts of the program:
//   UsersPageHooks hooks;
//   hooks.vaspOutAddUser = ...; hooks.vaspOutDeleteUser = ...;  // MMSC library, may be null
//   hooks.deleteDirectoryTree = DeleteDirectoryTree;
//   SetUsersPageHooks(hooks);   then the page table takes {&UsersPageTemplate(), UsersPageProc}
#pragma once

#include <string>

#include "ui/sheet.h"

#define DIALOG_SMSUSERS "DIALOG_SMSUSERS"

enum : int {
    IDC_USERS_LIST = 1501,
    IDC_USERS_STATS,
    IDC_USERS_EDIT,
    IDC_USERS_ADD,
    IDC_USERS_DELETE,
    IDC_USERS_LIMITS,
    IDC_USERS_DAY_LABEL,
    IDC_USERS_DAY,
    IDC_USERS_MONTH_LABEL,
    IDC_USERS_MONTH,
    IDC_USERS_SEPARATE,
    IDC_USERS_THRESHOLD_LABEL,
    IDC_USERS_THRESHOLD,
    IDC_USERS_STORE_ERROR,
};

struct UsersPageHooks {
    // The MMSC library's outbound MMS accounts; null when the library lacks them.
    int (*vaspOutAddUser)(const char* account) = nullptr;
    int (*vaspOutDeleteUser)(const char* account) = nullptr;
    // Removes a directory and everything in it; null skips the account directory's removal.
    void (*deleteDirectoryTree)(const std::string& dir) = nullptr;
};
void SetUsersPageHooks(const UsersPageHooks& hooks);

const DialogTemplate& UsersPageTemplate();
intptr_t UsersPageProc(Window* w, const Event& e);
