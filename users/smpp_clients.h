// "SMPP Client Connections" (DIALOG_SMPPCLIENTS): the accounts connected to the gateway's SMPP
// server right now, how and from where, refreshed every 5 seconds; opens an account's
// statistics or editor, or suspends its SMPP access at once.
#pragma once

#include <cstdint>

#include "ui/dialog.h"

#define DIALOG_SMPPCLIENTS "DIALOG_SMPPCLIENTS"
enum : int {
    IDC_CLIENTS_LIST = 1801,
    IDC_CLIENTS_DETAILS,
    IDC_CLIENTS_STATS,
    IDC_CLIENTS_EDIT,
    IDC_CLIENTS_SUSPEND,
};

// 1 for OK, 0 for Cancel.
intptr_t SmppClientsDialog(Window* owner);
