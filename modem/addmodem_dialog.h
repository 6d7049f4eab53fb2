// The "Add Modem" dialog (DIALOG_ADDMODEM): lists the modems that could be added, takes the SIM
// PIN, and adds the chosen modem once it has passed the modem test.
#pragma once

#include <string>

#include "ui/dialog.h"

// Opens the dialog over owner. Returns 1 with *descriptor holding the modem's name, followed
// by "\tPIN=" and the PIN when one was typed; 0 when cancelled (*descriptor is then empty).
// The modems already defined on the SMSC page are not offered.
intptr_t AddModemDialog(Window* owner, std::string* descriptor);

const DialogTemplate& AddModemTemplate();
intptr_t AddModemProc(Window* w, const Event& e);

enum : int {
    IDC_ADDMODEM_LIST = 1301,
    IDC_ADDMODEM_PIN = 1302,
    IDC_ADDMODEM_TEST = 1303,
    IDC_ADDMODEM_NOTE = 1304,
};
