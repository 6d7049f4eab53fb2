// The account editor, "Edit User" (DIALOG_USERINFO): one account's login, interfaces, web
// menu rights, SMPP client options, inbound routing, sending limits, credit balance, IP
// restriction and forced sender. The caller stores the record after a confirmed edit; the
// settings kept outside the record (SMSGW.INI keys named after the account, the credit
// counter) are written by the editor itself on OK.
#pragma once

#include <cstdint>
#include <string>

#include "libs/smsuser/accounts.h"
#include "ui/dialog.h"

#define DIALOG_USERINFO "DIALOG_USERINFO"

enum : int {
    IDC_USER_NAME = 1601,
    IDC_USER_PASSWORD,
    IDC_USER_FULLNAME,
    IDC_USER_WEB,
    IDC_USER_WEBMENU_LABEL,
    IDC_USER_WEBMENU,
    IDC_USER_ADMIN,
    IDC_USER_SMPP,
    IDC_USER_SPEED,
    IDC_USER_SPEED_LABEL,
    IDC_USER_SPEED_TEXT,
    IDC_USER_TLV,
    IDC_USER_DATASM,
    IDC_USER_ASYNC,
    IDC_USER_CHARSET_LABEL,
    IDC_USER_CHARSET,
    IDC_USER_SMTP,
    IDC_USER_ACCEPT,
    IDC_USER_ADDRESSES_LABEL,
    IDC_USER_ADDRESSES,
    IDC_USER_DEFAULT_LIMITS,
    IDC_USER_DAY_LABEL,
    IDC_USER_DAY,
    IDC_USER_DAY_USAGE,
    IDC_USER_MONTH_LABEL,
    IDC_USER_MONTH,
    IDC_USER_MONTH_USAGE,
    IDC_USER_CREDIT,
    IDC_USER_BALANCE,
    IDC_USER_CREDITS_LABEL,
    IDC_USER_CREDITS,
    IDC_USER_IP,
    IDC_USER_SENDER,
};

// The credit limit chosen in the editor: a counter or none, and the credits to add to it.
struct AccountCredit {
    bool limited = false;
    int64_t add = 0;  // thousandths
};
// Creates or removes the account's counter and adds the credits.
void ApplyAccountCredit(const std::string& account, const AccountCredit& credit);

// Opens the editor over owner with record (all zero for a new account) and the open account
// store. 1 when confirmed (record then holds the edited account), 0 when cancelled. With
// fixedName the name is shown but cannot be changed (callers that do not rename). With
// deferredCredit the credit choice is returned there instead of applied, for a caller that
// applies it once the store has taken the account (a new account whose store refuses it must
// leave no counter behind).
intptr_t AccountEditorDialog(Window* owner, UserAccountRecord* record, int storeHandle,
                             bool fixedName = false, AccountCredit* deferredCredit = nullptr);
