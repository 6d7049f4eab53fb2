// The "Web" page (DIALOG_WEB): the gateway's web interface and SMPP server settings, the
// client address allow and block lists, and the button that opens the web interface.
#pragma once

#include <string>
#include <vector>

#include "ui/dialog.h"

enum : int {
    IDC_WEB_PORT = 1501,
    IDC_WEB_SSLPORT_LABEL,
    IDC_WEB_SSLPORT,
    IDC_WEB_SSLREDIRECT,
    IDC_WEB_IPADDRESS,
    IDC_WEB_MENU,
    IDC_WEB_AUTH,
    IDC_WEB_MMS,
    IDC_WEB_MMWAP,
    IDC_WEB_SENDER,
    IDC_WEB_ROUTE,
    IDC_WEB_ADVANCED,
    IDC_WEB_SMPP_ENABLE,
    IDC_WEB_SMPP_PORT_LABEL,
    IDC_WEB_SMPP_PORT,
    IDC_WEB_SMPP_SSLPORT_LABEL,
    IDC_WEB_SMPP_SSLPORT,
    IDC_WEB_SMPP_OPTIONS,
    IDC_WEB_ALLOWED_EDIT,
    IDC_WEB_ALLOWED_ADD,
    IDC_WEB_ALLOWED_LIST,
    IDC_WEB_ALLOWED_REMOVE,
    IDC_WEB_BLOCKED_EDIT,
    IDC_WEB_BLOCKED_ADD,
    IDC_WEB_BLOCKED_LIST,
    IDC_WEB_BLOCKED_REMOVE,
    IDC_WEB_ACCESS,
};

// What the page needs from the rest of the program (set by the shell; tests set their own).
struct WebPageEnv {
    bool sslAvailable = false;          // the SSL library said yes to sslInitLib
    bool (*gatewayActive)() = nullptr;  // running, starting or stopping
    // The local host's IPv4 addresses for the address list; null: the system's.
    std::vector<std::string> (*localAddresses)() = nullptr;
};
void SetWebPageEnv(const WebPageEnv& env);

// The server certificate present flag: set at start from the SSL library, and by the SSL/TLS
// page when it finds a certificate while the sheet is open (the program only ever sets it).
void SetServerCertificatePresent(bool present);
bool ServerCertificatePresent();

const DialogTemplate& WebPageTemplate();
intptr_t WebPageProc(Window* w, const Event& e);
