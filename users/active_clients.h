// Which accounts are connected to the gateway's SMPP server right now, read from the flag files
// its sessions hold (libs/smsuser/activeusers.h): a flag that no session holds any more is stale
// and is deleted while the flags are counted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "users/usage.h"

struct ActiveAccount {
    std::string name;
    unsigned connections = 0;
};

// A flag's file name split at its first three '-': origin, serial, bind letter, and the rest
// without ".FLG" (any case) as the account. False for a name that is not a flag's (fewer than
// three '-', no ".FLG", an empty origin, bind letter or account).
bool ParseFlagName(std::string_view file, std::string* origin, std::string* bind,
                   std::string* account);

// The accounts with live sessions, in the order found, at most maxAccounts of them; the
// flags of one account are counted together without regard to letter case.
std::vector<ActiveAccount> CollectActiveAccounts(const std::string& flagDir,
                                                 size_t maxAccounts = 10000);

// The list box line of an account: name, a tab and "1 connection" or "%u connections".
std::string ActiveAccountLine(const ActiveAccount& account);

// The details of one account: its usage today and this month, then one line per origin with
// the counts of its live sessions by bind type ("A1 - 1 transceiver, 1 receiver"). Lines end
// in CR LF; the text is at most 2047 characters.
std::string ActiveAccountDetails(const std::string& flagDir, std::string_view account,
                                 const AccountUsage& usage);
