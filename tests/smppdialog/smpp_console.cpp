// velm-smpp-console: the SMSC page with the SMPP connection dialog served to a browser, on the
// configuration of $VELMSMS_DATA_DIR, for the SMPP dialog's browser test. The SMPP and SSL
// libraries are linked in and handed to the dialog the way the shell hands over the ones it
// loads at run time.
//
// Environment: VELMSMS_DATA_DIR (SMSGW.INI and MMSC.INI inside it), VELMSMS_CONSOLE_ADDR /
// _TOKEN / VELMSMS_NO_BROWSER as the console; SMPP_TEST_RESPONSE_MS shortens the wait for each
// SMPP response so that a silent server fails within the test's time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "config/directories.h"
#include "config/settings.h"
#include "connections/smpp_dialog.h"
#include "connections/smsc_page.h"
#include "libs/smssmpp/smssmpp.h"
#include "libs/smsssl/smsssl.h"
#include "ui/webhost.h"

namespace {

const DialogTemplate kFirstPage = {"DIALOG_SERVICE", "Service", {{Label("Service")}}};
intptr_t FirstPageProc(Window* w, const Event& e) {
    return DefPageProc(w, e);
}

}  // namespace

int main() {
    std::string data = DataDirectory();
    SetConfigurationPaths(data + "SMSGW.INI", data + "MMSC.INI");
    SetAllowedDirectories({data});
    SMPPSetDebugMode(1);
    if (const char* ms = std::getenv("SMPP_TEST_RESPONSE_MS"))
        SMPPSetResponseTimeout(std::atoi(ms));

    SmppDialogEnv env;
    env.connect = SMPPConnect;
    env.bind = SMPPBind;
    env.unbind = SMPPUnbind;
    env.errorText = SMPPErrorText;
    env.setProgressCallback = SMPPSetProgressCallback;
    env.sslAvailable = sslInitLib() != 0;
    env.sslInitSession = sslInitSession;
    env.sslFreeSession = sslFreeSession;
    env.sslSessionInfo = sslSessionInfo;
    SetSmppDialogEnv(env);

    std::string error;
    WebHostOptions options;
    options.openBrowser = false;
    if (!StartWebHost(options, &error)) {
        std::fprintf(stderr, "velm-smpp-console: %s\n", error.c_str());
        return 1;
    }
    std::fflush(stdout);
    SmscPageHooks hooks;
    hooks.smppLoaded = true;
    hooks.smpp = SmppConnectionDialog;
    SheetDef sheet;
    sheet.pages.push_back({"Service", &kFirstPage, FirstPageProc, nullptr, {}});
    sheet.pages.push_back(SmscConnectionsPage(hooks));
    sheet.startPage = 1;
    intptr_t r = RunPropertySheet(sheet);
    std::printf("Sheet closed with %s\n", r == IDOK ? "OK" : "Cancel");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    StopWebHost();
    return 0;
}
