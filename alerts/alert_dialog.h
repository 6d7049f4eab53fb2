// The "E-Mail System Alerts" dialog (DIALOG_ALERT): where the gateway's alert mails go and which
// events send one, stored in [SMSGW] of SMSGW.INI on OK (only the keys whose value changed), and
// "Send Test E-Mail Message", which sends a test alert through the SMTP server under the wait
// overlay with the live dialogue, or hands it to the MMSC service when no server is set.
//
//   intptr_t r = AlertDialog(owner);   // 1 after OK, 0 after Cancel
//   hooks.manageAlerts = ManageAlerts;  // StatusPageHooks of the Service page
#pragma once

#include <cstdint>
#include <string>

#include "alerts/smtp_client.h"
#include "ui/dialog.h"

// What the dialog reaches outside itself; tests replace it.
struct AlertDialogEnv {
    // The SSL/TLS calls; null means LoadSmtpTls() when a test needs them.
    const SmtpTls* tls = nullptr;
    // Whether the MMSC service is installed and active; null means the MMSC library's answer
    // (IsMmscActive).
    bool (*mmscRunning)() = nullptr;
    SmtpTimeouts timeouts;
    std::string heloName;  // empty: this host's name
};
void SetAlertDialogEnv(const AlertDialogEnv& env);

// Opens the dialog modally over owner.
intptr_t AlertDialog(Window* owner);
// The same for the Service page's "Manage Alerts" (the page needs no result).
void ManageAlerts(Window* owner);

const DialogTemplate& AlertDialogTemplate();
intptr_t AlertDialogProc(Window* w, const Event& e);

enum : int {
    IDC_ALERT_ENABLE = 1901,  // "Enable E-Mail System Alerts"
    IDC_ALERT_TO_LABEL = 1902,
    IDC_ALERT_TO = 1903,  // "Send Alerts To:"
    IDC_ALERT_FROM_LABEL = 1904,
    IDC_ALERT_FROM = 1905,  // "Send Alerts From:"
    IDC_ALERT_SERVER_LABEL = 1906,
    IDC_ALERT_SERVER = 1907,  // "SMTP Server Address:"
    IDC_ALERT_PORT_LABEL = 1908,
    IDC_ALERT_PORT = 1909,  // "SMTP Port:"
    IDC_ALERT_SSL = 1910,   // "Use SSL/TLS"
    IDC_ALERT_USER_LABEL = 1911,
    IDC_ALERT_USER = 1912,  // "SMTP User Name:"
    IDC_ALERT_PASS_LABEL = 1913,
    IDC_ALERT_PASS = 1914,     // "SMTP Password:"
    IDC_ALERT_INFO = 1915,     // "Enable Informational Alerts"
    IDC_ALERT_WARNING = 1916,  // "Enable Warning Alerts"
    IDC_ALERT_ERROR = 1917,    // "Enable Error Alerts"
    IDC_ALERT_QUEUE = 1918,    // "Enable Message Queue Size Alert"
    IDC_ALERT_THRESHOLD_LABEL = 1919,
    IDC_ALERT_THRESHOLD = 1920,  // "Queue Size Alert Threshold:"
    IDC_ALERT_TEST = 1921,       // "Send Test E-Mail Message"
};
