// The "Modem Connection" dialog (DIALOG_ROUTING): the settings of one GSM modem connection on a
// serial port, a TAPI line or a TCP (IP modem) link, edited through a connection descriptor.
#pragma once

#include <string>

#include "ui/dialog.h"

// Opens the dialog over owner with an in/out descriptor (the connection name, optionally
// followed by pending settings; a leading "TEST:" closes it at once as if OK were pressed).
// Returns 1 with the descriptor rewritten as the name followed by every value that differs from
// the stored one, or 0 when cancelled (the descriptor is then unchanged).
intptr_t ModemConnectionDialog(Window* owner, std::string* descriptor);

// The dialog's template and procedure (the parameter is the std::string* descriptor).
const DialogTemplate& ModemConnectionTemplate();
intptr_t ModemConnectionProc(Window* w, const Event& e);

// Control ids of the dialog's own fields (the receive options and the routing group use the
// shared ids of connections/routing_group.h).
enum : int {
    IDC_MODEM_ROUTE_NAME = 1201,
    IDC_MODEM_PHONE = 1202,
    IDC_MODEM_PIN = 1203,
    IDC_MODEM_ACCESS_DEFAULT = 1204,
    IDC_MODEM_ACCESS_GSM = 1205,
    IDC_MODEM_ACCESS_GPRS = 1206,
    IDC_MODEM_STORAGE_LABEL = 1207,
    IDC_MODEM_STORAGE = 1208,
    IDC_MODEM_REBOOT = 1209,
};
