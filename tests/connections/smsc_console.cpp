// velm-smsc-console: the SMSC page and the Modem Connection dialog served to a browser, on the
// configuration of $VELMSMS_DATA_DIR, for the connections browser test. The sheet holds a plain
// first page and the SMSC page ("Modems": no SMPP library here).
//
// Environment: VELMSMS_DATA_DIR (SMSGW.INI and MMSC.INI inside it), VELMSMS_CONSOLE_ADDR /
// _TOKEN / VELMSMS_NO_BROWSER as the console; SMSC_TEST_ACTIVE=1 makes the page see an active
// gateway service, so that connection status files are shown.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "config/directories.h"
#include "config/settings.h"
#include "connections/smsc_page.h"
#include "modem/modem_dialog.h"
#include "ui/webhost.h"

namespace {

const DialogTemplate kFirstPage = {"DIALOG_SERVICE", "Service", {{Label("Service")}}};
intptr_t FirstPageProc(Window* w, const Event& e) {
    return DefPageProc(w, e);
}

bool GatewayActive() {
    const char* v = std::getenv("SMSC_TEST_ACTIVE");
    return v && *v == '1';
}
uint32_t QueueSize() {
    return 0;
}

}  // namespace

int main() {
    std::string data = DataDirectory();
    SetConfigurationPaths(data + "SMSGW.INI", data + "MMSC.INI");
    SetAllowedDirectories({data});

    std::string error;
    WebHostOptions options;
    options.openBrowser = false;
    if (!StartWebHost(options, &error)) {
        std::fprintf(stderr, "velm-smsc-console: %s\n", error.c_str());
        return 1;
    }
    std::fflush(stdout);
    SmscPageHooks hooks;
    hooks.gatewayActive = GatewayActive;
    hooks.outboundQueueSize = QueueSize;
    hooks.modem = ModemConnectionDialog;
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
