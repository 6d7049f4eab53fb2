// The account "Statistics" dialog (DIALOG_USERSTATS): an account's messages per day and per
// month, from its usage counter files of every year since 2000.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog.h"

#define DIALOG_USERSTATS "DIALOG_USERSTATS"
enum : int { IDC_USERSTATS_LIST = 1701 };

// The dialog's lines through the given year: "October 21, 2015\t57 messages" for each day with
// messages and "   TOTAL - October 2015\t1234 messages" after each month that had any.
std::vector<std::string> AccountStatsLines(std::string_view account, int throughYear);

// Opens the dialog for the account; 1 for OK, 0 for Cancel.
intptr_t UserStatsDialog(Window* owner, const std::string& account);
