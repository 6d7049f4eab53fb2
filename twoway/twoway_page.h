// The "2-Way" page (DIALOG_RECV): whether the gateway processes received SMS and MMS, the
// keyword table with Add, Edit and Remove (written at once, through the keyword editor), the
// character set of received SMS, the handling of received MMS (posted to a URL or treated as SMS
// keywords), and local PHP processing with the search for the PHP CGI program. The other
// settings wait for the sheet's apply, which writes only the keys whose value the user changed;
// enabling PHP then offers to restart the gateway service, which loads PHP at start.
//
// The shell hands the page what belongs to other parts of the program:
//   TwoWayPageHooks hooks;
//   hooks.viewReceivedSms = ...; hooks.viewReceivedMms = ...;  // null: the View buttons are off
//   SetTwoWayPageHooks(hooks);  then the page table takes {&TwoWayPageTemplate(), TwoWayPageProc}
#pragma once

#include "twoway/php_locate.h"
#include "ui/sheet.h"

#define DIALOG_RECV "DIALOG_RECV"

enum : int {
    IDC_RECV_SMS = 1801,
    IDC_RECV_SMS_VIEW,
    IDC_RECV_TABLE_LABEL,
    IDC_RECV_TABLE,
    IDC_RECV_ADD,
    IDC_RECV_EDIT,
    IDC_RECV_REMOVE,
    IDC_RECV_CHARSET,
    IDC_RECV_MMS,
    IDC_RECV_MMS_VIEW,
    IDC_RECV_MMS_TO_SMS,
    IDC_RECV_URL_LABEL,
    IDC_RECV_URL,
    IDC_RECV_PHP,
    IDC_RECV_PHP_STATUS,
    IDC_RECV_PHP_REMOTE,
};

// The question apply asks when PHP has just been enabled.
constexpr char kPhpRestartQuestion[] = "Restart VelmSMS service to enable PHP Support?";

struct TwoWayPageHooks {
    // The received message viewers; null disables their "View" button.
    void (*viewReceivedSms)(Window* owner) = nullptr;
    void (*viewReceivedMms)(Window* owner) = nullptr;
    // Restarts the gateway service (kInteractiveMode); null uses the service operations.
    bool (*restartGateway)(int mode) = nullptr;
    // Where LocatePhpCgi looks (tests point it at a fake layout).
    PhpSearch phpSearch;
};
void SetTwoWayPageHooks(const TwoWayPageHooks& hooks);

// The local PHP URL of the status line: http://, the web interface's address (127.0.0.1 when it
// listens on every address) and port, then /php.
std::string LocalPhpUrl();

const DialogTemplate& TwoWayPageTemplate();
intptr_t TwoWayPageProc(Window* w, const Event& e);
