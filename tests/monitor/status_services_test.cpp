// The Service page against the real stand-in services (supervisor backend, a data directory of
// the test's own): installed, started, stopped and removed from the page, with another program
// holding the gateway's web port and then letting it go; the error event in the event log
// viewer; the MMSC row through the MMSC library's service calls.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "monitor/eventlog_dialog.h"
#include "monitor/status_page.h"
#include "service/service.h"
#include "tests/monitor/fixture.h"
#include "tests/services/holders.h"
#include "ui/testhost.h"

namespace {

// The MMSC library's service calls are the service layer's, as the library makes them.
int MmscInstall(int mode) {
    return ServiceInstall(kMmscService, mode);
}
int MmscRemove(int mode) {
    return ServiceRemove(kMmscService, mode);
}
int MmscStart(int mode) {
    return ServiceStart(kMmscService, mode);
}
int MmscStop(int mode) {
    return ServiceStop(kMmscService, mode);
}

// Ends whatever service the test left running.
struct Cleanup {
    std::string priv;
    ~Cleanup() {
        for (const char* name : {"VelmSMS", "VelmMMSC"}) {
            int pid = std::atoi(ReadFile(priv + "services/" + name + ".pid").c_str());
            if (pid > 0) kill(pid, SIGKILL);
        }
    }
};

// Lets the timer refresh the page until the line reads text (the services take their time).
bool WaitForText(TestHost& host, Window* w, int id, const std::string& text) {
    for (int i = 0; i < 100 && GetText(w, id) != text; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        host.Advance(1000);
    }
    return GetText(w, id) == text;
}

}  // namespace

TEST(ServicePageWithServices, PortTakenThenFreedAndRestartedFromThePage) {
    setenv("VELMSMS_SERVICE_BACKEND", "supervisor", 1);
    unsigned web = 0;
    int holder = HoldPort(&web);
    MonitorDir d("[SMSGW]\nIPAddress=127.0.0.1\nWebPort=" + std::to_string(web) +
                     "\nSMPPPort=" + std::to_string(FreePort()) + "\n",
                 "[MMSC]\nIPAddress=127.0.0.1\nHTTPPort=" + std::to_string(FreePort()) +
                     "\nSMTPPort=" + std::to_string(FreePort()) + "\n");
    Cleanup cleanup{d.priv};
    StatusPageHooks hooks;
    hooks.mmsc = {IsMmscInstalled, IsMmscActive, MmscInstall, MmscRemove, MmscStart, MmscStop};
    SetStatusPageHooks(hooks);
    TestHost host;
    SheetDef def;
    def.pages.push_back({"Service", &StatusPageTemplate(), StatusPageProc});
    Window* page = PageWindow(host.OpenSheet(def), 0);
    EXPECT_EQ(GetText(page, IDC_STATUS_GW_STATE), "Service is NOT Installed");
    EXPECT_EQ(GetText(page, IDC_STATUS_MMSC_STATE), "Service is NOT Installed");

    // "Run as a service": installed and started; the web port is another program's.
    host.Click(page, IDC_STATUS_GW_SERVICE);
    ASSERT_TRUE(WaitForText(host, page, IDC_STATUS_GW_STATE, "ERROR:  Web Port already in use"));
    EXPECT_EQ(GetTextColor(page, IDC_STATUS_GW_STATE), uint32_t(UI_COLOR_RED));
    EXPECT_TRUE(IsChecked(page, IDC_STATUS_GW_SERVICE));
    EXPECT_TRUE(IsEnabled(page, IDC_STATUS_GW_STOP));
    EXPECT_FALSE(IsEnabled(page, IDC_STATUS_GW_START));
    EXPECT_EQ(GetText(page, IDC_STATUS_CONN_SUMMARY), "All Connections OK");
    // Its SMPP server listens: the client count shows, and is 0.
    EXPECT_TRUE(IsEnabled(page, IDC_STATUS_CLIENTS));
    EXPECT_EQ(GetText(page, IDC_STATUS_CLIENTS), "0");

    // The service said why in the event log.
    host.OnOpen("DIALOG_EVENT", [&](Window* e) {
        bool said = false;
        for (int r = 0; r < ItemCount(e, IDC_EVENT_LIST); ++r)
            if (host.RowText(e, IDC_EVENT_LIST, r, 0)
                    .find("Error: Web Port " + std::to_string(web)) != std::string::npos)
                said = true;
        EXPECT_TRUE(said);
        host.Click(e, IDOK);
    });
    host.Click(page, IDC_STATUS_EVENTLOG);

    // The port is let go; the service is restarted from the page.
    close(holder);
    host.Click(page, IDC_STATUS_GW_STOP);
    EXPECT_EQ(GetText(page, IDC_STATUS_GW_STATE), "Service is NOT Active");
    EXPECT_TRUE(IsEnabled(page, IDC_STATUS_GW_START));
    EXPECT_EQ(GetText(page, IDC_STATUS_CONN_SUMMARY), "Service is NOT active");
    host.Click(page, IDC_STATUS_GW_START);
    EXPECT_TRUE(WaitForText(host, page, IDC_STATUS_GW_STATE, "Service is Active"));
    EXPECT_EQ(GetTextColor(page, IDC_STATUS_GW_STATE), uint32_t(UI_COLOR_DEFAULT));

    // The MMSC through its library's calls.
    host.Click(page, IDC_STATUS_MMSC_SERVICE);
    EXPECT_TRUE(WaitForText(host, page, IDC_STATUS_MMSC_STATE, "Service is Active"));
    host.AnswerNext(IDYES);
    host.Click(page, IDC_STATUS_MMSC_SERVICE);
    EXPECT_EQ(GetText(page, IDC_STATUS_MMSC_STATE), "Service is NOT Installed");

    // Removed after the question.
    host.AnswerNext(IDYES);
    host.Click(page, IDC_STATUS_GW_SERVICE);
    EXPECT_EQ(GetText(page, IDC_STATUS_GW_STATE), "Service is NOT Installed");
    EXPECT_FALSE(IsChecked(page, IDC_STATUS_GW_SERVICE));
    EXPECT_FALSE(IsGatewayInstalled());
    EXPECT_TRUE(host.Failures().empty()) << host.Failures()[0];
}
