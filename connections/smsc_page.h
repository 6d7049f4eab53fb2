// The SMSC page (DIALOG_MODEMS), page 2 of the property sheet, and its connection type chooser
// DIALOG_SMSCTYPE.
//
// The page owns the connection list. The connection dialogs belong to other parts of the
// program; the shell hands them to the page in SmscPageHooks together with what the page needs
// to know of the companion libraries and the gateway service. Hooking it in:
//
//   SmscPageHooks hooks;                      // fill what is available, leave the rest null
//   hooks.smppLoaded = SmppLibrary() != nullptr; hooks.ucpLoaded = ...; hooks.cimdLoaded = ...;
//   hooks.gatewayActive = [] { return IsGatewayInstalled() && IsGatewayActive(); };
//   hooks.outboundQueueSize = OutboundQueueSize;
//   hooks.vaspOutDeleteUser = VASPOutDeleteUser; hooks.deleteDirectoryTree = DeleteDirectoryTree;
//   hooks.modem = ModemConnectionDialog;      // modem/modem_dialog.h
//   hooks.addModem = AddModemDialog;          // modem/addmodem_dialog.h
//   hooks.testModem = TestModemConnection;    // modem/modem.h
//   SetSmscPageHooks(hooks);                  // then the page table takes
//   {SmscPageTemplate(), SmscPageProc}        // (or SmscConnectionsPage(hooks) as a PageDef)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "connections/smsc_list.h"
#include "ui/sheet.h"

// A connection dialog: opened modally over owner with an in/out descriptor (empty to add);
// non-zero with a non-empty descriptor means success.
using ConnectionDialogFn = intptr_t (*)(Window* owner, std::string* descriptor);
// A dialog about one connection that returns nothing (test message, statistics).
using ConnectionNameDialogFn = void (*)(Window* owner, const std::string& connectionName);

struct SmscPageHooks {
    // Companion libraries present (the title, the chooser and its choices depend on them).
    bool smppLoaded = false;
    bool ucpLoaded = false;
    bool cimdLoaded = false;
    // The gateway service is installed and active; null means never.
    bool (*gatewayActive)() = nullptr;
    // The outbound queue size the watcher keeps; null = not known (no queue line).
    uint32_t (*outboundQueueSize)() = nullptr;
    // Removing an Android phone's MMS route: the MMSC library's account removal and the
    // directory tree deletion. Either may be null (that step is skipped).
    int (*vaspOutDeleteUser)(const char* route) = nullptr;
    void (*deleteDirectoryTree)(const std::string& dir) = nullptr;
    // Dialogs; a null entry opens nothing.
    ConnectionDialogFn addModem = nullptr;    // DIALOG_ADDMODEM
    ConnectionDialogFn addAndroid = nullptr;  // DIALOG_ADDVELMSMSMODEM
    ConnectionDialogFn smpp = nullptr;        // DIALOG_SMPP
    ConnectionDialogFn http = nullptr;        // DIALOG_HTTP
    ConnectionDialogFn ucp = nullptr;         // DIALOG_UCP
    ConnectionDialogFn cimd = nullptr;        // DIALOG_CIMD
    ConnectionDialogFn android = nullptr;     // DIALOG_VELMSMSMODEM
    ConnectionDialogFn modem = nullptr;       // DIALOG_ROUTING (serial, TAPI and IP modems)
    ConnectionNameDialogFn test = nullptr;    // DIALOG_TESTMSG
    // The modem test of a GSM modem connection (serial, modem line or IP modem). "&Test" runs it
    // on a modem while the gateway service is not active; while it is, the service holds the
    // modem, and "&Test" sends a test message through it instead (when `test` is set).
    ConnectionNameDialogFn testModem = nullptr;
    ConnectionNameDialogFn stats = nullptr;  // DIALOG_STATS
};

// The page for the sheet's page table: title "SMSC" with the SMPP library, "Modems" without.
PageDef SmscConnectionsPage(const SmscPageHooks& hooks);

// The page's template and procedure, for tests and for a sheet built by hand.
const DialogTemplate& SmscPageTemplate();
intptr_t SmscPageProc(Window* w, const Event& e);
void SetSmscPageHooks(const SmscPageHooks& hooks);

// The page window while it exists (the connection dialogs look at the list through it).
Window* SmscPageWindow();
// The connection names on the page, in list order (empty while the page does not exist).
std::vector<std::string> SmscPageConnectionNames();

// DIALOG_SMSCTYPE: one of SmscTypeResult.
int ChooseSmscType(Window* owner, bool ucpLoaded, bool cimdLoaded);

// Control ids of the page.
enum : int {
    IDC_SMSC_HEADING = 1001,
    IDC_SMSC_LIST = 1002,
    IDC_SMSC_PROPERTIES = 1003,
    IDC_SMSC_TEST = 1004,
    IDC_SMSC_REMOVE = 1005,
    IDC_SMSC_ADD = 1006,
    IDC_SMSC_STATS = 1007,
    IDC_SMSC_NONE = 1008,
    IDC_SMSC_QUEUE = 1009,
    IDC_SMSC_STATUS = 1010,
    IDC_SMSC_DETAIL = 1011,
    // DIALOG_SMSCTYPE
    IDC_TYPE_ANDROID = 1101,
    IDC_TYPE_MODEM = 1102,
    IDC_TYPE_SMPP = 1103,
    IDC_TYPE_HTTP = 1104,
    IDC_TYPE_UCP = 1105,
    IDC_TYPE_CIMD = 1106,
};
