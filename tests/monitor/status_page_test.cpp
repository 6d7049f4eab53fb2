// The "Service" page on the test host, both forms: state lines, red rules and enabled buttons
// for the service states and status blocks, the queue line and its alert, the counter cells,
// the remove question, the MMSC row with and without its library's queries, the web port
// warning of the plain page, and the log, event and alert buttons.
#include "monitor/status_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "monitor/counters.h"
#include "monitor/eventlog_dialog.h"
#include "tests/monitor/fixture.h"
#include "ui/testhost.h"

namespace {

// The services' state as the page is told it.
struct Services {
    bool gwInstalled = false, gwActive = false;
    bool mmInstalled = false, mmActive = false;
    uint32_t queue = 0;
    std::vector<std::string> calls;  // MMSC library calls made
};
Services g;

bool GwInstalled() {
    return g.gwInstalled;
}
bool GwActive() {
    return g.gwActive;
}
bool MmInstalled() {
    return g.mmInstalled;
}
bool MmActive() {
    return g.mmInstalled && g.mmActive;
}
uint32_t Queue() {
    return g.queue;
}
int MmInstall(int mode) {
    g.calls.push_back("install " + std::to_string(mode));
    return 1;
}
int MmRemove(int mode) {
    g.calls.push_back("remove " + std::to_string(mode));
    return 1;
}
int MmStart(int mode) {
    g.calls.push_back("start " + std::to_string(mode));
    return 1;
}
int MmStop(int mode) {
    g.calls.push_back("stop " + std::to_string(mode));
    return 1;
}

StatusPageHooks Hooks(bool mmscQueries) {
    StatusPageHooks h;
    h.gatewayInstalled = GwInstalled;
    h.gatewayActive = GwActive;
    h.outboundQueueSize = Queue;
    if (mmscQueries) {
        h.mmsc.installed = MmInstalled;
        h.mmsc.active = MmActive;
    }
    h.mmsc.install = MmInstall;
    h.mmsc.remove = MmRemove;
    h.mmsc.start = MmStart;
    h.mmsc.stop = MmStop;
    return h;
}

struct Page {
    SheetDef def;
    Window* sheet = nullptr;
    Window* page = nullptr;
    Page(TestHost& host, bool status, StatusPageHooks hooks) {
        SetStatusPageHooks(hooks);
        def.pages.push_back({"Service", status ? &StatusPageTemplate() : &ServicePageTemplate(),
                             status ? StatusPageProc : ServicePageProc});
        sheet = host.OpenSheet(def);
        page = PageWindow(sheet, 0);
    }
};

bool Red(Window* w, int id) {
    return GetTextColor(w, id) == UI_COLOR_RED;
}

class ServicePage : public ::testing::Test {
protected:
    void SetUp() override { g = Services(); }
};

}  // namespace

// The gateway row, the connections line and the SMPP clients for each service state and block.
TEST_F(ServicePage, GatewayStatesAndStatusBlocks) {
    MonitorDir d("[SMSGW]\nModem1=COM1:\n");
    TestHost host;
    Page p(host, true, Hooks(true));
    struct Case {
        bool installed, active;
        size_t blockSize;
        std::initializer_list<size_t> flags;
        const char* state;
        const char* summary;
        bool start, stop, clients;
    } cases[] = {
        {false,
         false,
         0,
         {},
         "Service is NOT Installed",
         "Service is NOT active",
         false,
         false,
         false},
        {true,
         false,
         64,
         {2},
         "Service is NOT Active",
         "Service is NOT active",
         true,
         false,
         false},
        {true, true, 0, {}, "Service is Active", "All Connections OK", false, true, false},
        {true,
         true,
         64,
         {2, 3},
         "ERROR:  Web Port already in use",
         "All Connections OK",
         false,
         true,
         true},
        {true,
         true,
         64,
         {4},
         "ERROR:  SMPP Server Port already in use",
         "All Connections OK",
         false,
         true,
         false},
        {true, true, 2, {3}, "Service is Active", "All Connections OK", false, true, false},
    };
    mkdir((d.priv + "SMPPData").c_str(), 0755);
    mkdir((d.priv + "SMPPData/ActiveUsers").c_str(), 0755);
    WriteFile(d.priv + "SMPPData/ActiveUsers/alice.FLG", "");
    for (const Case& c : cases) {
        g.gwInstalled = c.installed;
        g.gwActive = c.active;
        d.NoBlocks();
        if (c.blockSize) d.Block(true, c.blockSize, c.flags);
        host.Advance(1000);
        Window* w = p.page;
        std::string what = c.state;
        EXPECT_EQ(GetText(w, IDC_STATUS_GW_STATE), c.state);
        EXPECT_EQ(Red(w, IDC_STATUS_GW_STATE), what != "Service is Active") << what;
        EXPECT_EQ(GetText(w, IDC_STATUS_CONN_SUMMARY), c.summary) << what;
        bool connRed = std::string(c.summary) != "All Connections OK";
        for (int id : {IDC_STATUS_CONN_LABEL, IDC_STATUS_CONN_SUMMARY, IDC_STATUS_CONN_DETAIL})
            EXPECT_EQ(Red(w, id), connRed) << what;
        EXPECT_EQ(IsChecked(w, IDC_STATUS_GW_SERVICE), c.installed) << what;
        EXPECT_EQ(IsEnabled(w, IDC_STATUS_GW_START), c.start) << what;
        EXPECT_EQ(IsEnabled(w, IDC_STATUS_GW_STOP), c.stop) << what;
        EXPECT_EQ(IsEnabled(w, IDC_STATUS_CLIENTS), c.clients) << what;
        EXPECT_EQ(IsEnabled(w, IDC_STATUS_CLIENTS_LABEL), c.clients) << what;
        EXPECT_FALSE(IsEnabled(w, IDC_STATUS_CLIENTS_VIEW)) << what;  // no dialog yet
        EXPECT_EQ(GetText(w, IDC_STATUS_CLIENTS), c.clients ? "1" : "") << what;
    }
    // A connection's status file turns the line red, with the detail.
    WriteFile(d.priv + "COM1-.ERR", "No SIM card");
    host.Advance(1000);
    EXPECT_EQ(GetText(p.page, IDC_STATUS_CONN_SUMMARY), "ERROR");
    EXPECT_EQ(GetText(p.page, IDC_STATUS_CONN_DETAIL), "COM1: : No SIM card\r\n");
    EXPECT_TRUE(Red(p.page, IDC_STATUS_CONN_LABEL));
    EXPECT_TRUE(host.Failures().empty());
}

TEST_F(ServicePage, MmscRowFollowsItsLibrary) {
    MonitorDir d;
    {
        TestHost host;
        Page p(host, true, Hooks(false));  // the library lacks the two queries
        for (int id : {IDC_STATUS_MMSC_LABEL, IDC_STATUS_MMSC_SERVICE, IDC_STATUS_MMSC_START,
                       IDC_STATUS_MMSC_STOP})
            EXPECT_FALSE(IsEnabled(p.page, id)) << id;
        EXPECT_EQ(GetText(p.page, IDC_STATUS_MMSC_STATE), "");
    }
    TestHost host;
    Page p(host, true, Hooks(true));
    EXPECT_EQ(GetText(p.page, IDC_STATUS_MMSC_STATE), "Service is NOT Installed");
    EXPECT_TRUE(Red(p.page, IDC_STATUS_MMSC_STATE));
    g.mmInstalled = g.mmActive = true;
    d.Block(false, 64, {6});
    host.Advance(1000);
    EXPECT_EQ(GetText(p.page, IDC_STATUS_MMSC_STATE), "ERROR:  SMTP Port already in use");
    EXPECT_TRUE(IsChecked(p.page, IDC_STATUS_MMSC_SERVICE));
    EXPECT_TRUE(IsEnabled(p.page, IDC_STATUS_MMSC_STOP));
    d.NoBlocks();
    host.Advance(1000);
    EXPECT_EQ(GetText(p.page, IDC_STATUS_MMSC_STATE), "Service is Active");
    EXPECT_FALSE(Red(p.page, IDC_STATUS_MMSC_STATE));
    // Stop, then "Run as a service" unticked: the question, and on Yes the removal.
    host.Click(p.page, IDC_STATUS_MMSC_STOP);
    host.AnswerNext(IDYES);
    host.Click(p.page, IDC_STATUS_MMSC_SERVICE);
    EXPECT_EQ(host.LastMessage().text, "Are you sure?");
    EXPECT_EQ(host.LastMessage().caption, "Remove Service");
    EXPECT_EQ(host.LastMessage().flags, unsigned(MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2));
    // Start with unsaved changes elsewhere: "Save configuration changes?" answered No still
    // starts it.
    g.mmActive = false;
    host.Advance(1000);
    SetUnsavedChanges(true);
    host.AnswerNext(IDNO);
    host.Click(p.page, IDC_STATUS_MMSC_START);
    EXPECT_EQ(host.LastMessage().text, "Save configuration changes?");
    EXPECT_EQ(g.calls, (std::vector<std::string>{"stop 0", "remove 0", "start 0"}));
    EXPECT_TRUE(host.Failures().empty());
}

TEST_F(ServicePage, RemoveQuestionAnsweredNoKeepsTheService) {
    MonitorDir d;
    g.gwInstalled = true;
    TestHost host;
    Page p(host, true, Hooks(true));
    ASSERT_TRUE(IsChecked(p.page, IDC_STATUS_GW_SERVICE));
    host.AnswerNext(IDNO);
    host.Click(p.page, IDC_STATUS_GW_SERVICE);
    EXPECT_EQ(host.LastMessage().text, "Are you sure?");
    // The box shows the service as it is: still installed.
    EXPECT_TRUE(IsChecked(p.page, IDC_STATUS_GW_SERVICE));
    EXPECT_TRUE(IsEnabled(p.page, IDC_STATUS_GW_START));
    EXPECT_TRUE(host.Failures().empty());
}

TEST_F(ServicePage, QueueLineAndCounters) {
    MonitorDir d("[SMSGW]\nAlertEMailQueueSize=100\n");
    int y, m, day;
    LocalToday(&y, &m, &day);
    int today = DayIndex(y, m, day);
    WriteCounters(d.stats + "SMSSENT-" + std::to_string(y) + ".CTR", {{today, 57}});
    WriteCounters(d.stats + "MMSIN-VASP-" + std::to_string(y) + ".CTR", {{today, 2}});
    WriteCounters(d.stats + "MMSIN-MODEM-" + std::to_string(y) + ".CTR", {{today, 3}});
    TestHost host;
    g.queue = 0;
    Page p(host, true, Hooks(true));
    Window* w = p.page;
    EXPECT_EQ(GetText(w, IDC_STATUS_QUEUE), "Empty");
    for (uint32_t queued : {101u, 100u}) {
        g.queue = queued;
        host.Advance(1000);
        EXPECT_EQ(GetText(w, IDC_STATUS_QUEUE), std::to_string(queued));
        EXPECT_EQ(Red(w, IDC_STATUS_QUEUE), queued > 100) << queued;
        EXPECT_EQ(Red(w, IDC_STATUS_QUEUE_LABEL), queued > 100) << queued;
    }
    EXPECT_FALSE(IsEnabled(w, IDC_STATUS_QUEUE_VIEW));  // no queue viewer yet
    // Rows 1 ("SMS Sent:") and 6 (VASP plus modem): the three columns; a zero shows nothing.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(GetText(w, StatusCounterId(1, c)), "57");
        EXPECT_EQ(GetText(w, StatusCounterId(6, c)), "5");
        EXPECT_EQ(GetText(w, StatusCounterId(0, c)), "");
    }
    // A counter file that grows shows on the next tick.
    WriteCounters(d.stats + "SMSSENT-" + std::to_string(y) + ".CTR", {{today, 58}});
    host.Advance(1000);
    EXPECT_EQ(GetText(w, StatusCounterId(1, 0)), "58");
    EXPECT_TRUE(host.Failures().empty());
}

// The plain page says once that the web port is taken; a gateway check box action lets it
// say so again.
TEST_F(ServicePage, PlainPageWarnsOnceAboutTheWebPort) {
    MonitorDir d;
    g.gwInstalled = g.gwActive = true;
    d.Block(true, 64, {2});
    TestHost host;
    Page p(host, false, Hooks(false));
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text,
              "Gateway is not active.  Port number for web interface in use by another "
              "application.\r\n\r\nPlease change the port number on the Web page of this dialog.");
    EXPECT_EQ(host.LastMessage().flags & 0xF0, unsigned(MB_ICONERROR));
    host.Advance(5000);
    EXPECT_EQ(host.Messages().size(), 1u);
    EXPECT_FALSE(IsEnabled(p.page, IDC_STATUS_MMSC_SERVICE));
    EXPECT_TRUE(IsEnabled(p.page, IDC_STATUS_GW_STOP));
    host.AnswerNext(IDNO);
    host.Click(p.page, IDC_STATUS_GW_SERVICE);  // "Are you sure?" No
    EXPECT_EQ(host.Messages().size(), 3u);      // the question, then the warning again
    EXPECT_EQ(host.Messages()[1].text, "Are you sure?");
    EXPECT_NE(host.LastMessage().text.find("Port number for web interface"), std::string::npos);
    d.NoBlocks();
    host.Advance(3000);
    EXPECT_EQ(host.Messages().size(), 3u);
    EXPECT_TRUE(host.Failures().empty());
}

TEST_F(ServicePage, EventLogAlertsAndViewButtons) {
    MonitorDir d;
    for (bool status : {true, false}) {
        TestHost host;
        Page p(host, status, Hooks(true));
        EXPECT_FALSE(IsEnabled(p.page, IDC_STATUS_ALERTS));  // until the alerts dialog exists
        bool opened = false;
        host.OnOpen("DIALOG_EVENT", [&](Window* e) {
            opened = true;
            host.Click(e, IDOK);
        });
        host.Click(p.page, IDC_STATUS_EVENTLOG);
        EXPECT_TRUE(opened) << status;
        EXPECT_TRUE(host.Failures().empty());
    }
    // With an alerts dialog hooked in, the button opens it.
    static bool alerts = false;
    StatusPageHooks h = Hooks(true);
    h.manageAlerts = [](Window*) { alerts = true; };
    TestHost host;
    Page p(host, true, h);
    host.Click(p.page, IDC_STATUS_ALERTS);
    EXPECT_TRUE(alerts);
}

// "View Log Files": the file-open dialog in the log directory with the log filters; the chosen
// log in the read-only text viewer, a large one in the browser, one that is no file refused.
TEST_F(ServicePage, ViewLogFiles) {
    MonitorDir d;
    SetAllowedDirectories({d.data});
    WriteFile(d.data + "smsout20151021.log", "10:00 sent to +447700900001\n");
    WriteFile(d.data + "notes.txt", "x");
    std::string big = d.data + "smsin20151021.log";
    WriteFile(big, "");
    ASSERT_EQ(truncate(big.c_str(), off_t(kTextEditorMaxBytes) + 1), 0);
    ASSERT_EQ(mkfifo((d.data + "pipe.log").c_str(), 0644), 0);
    TestHost host;
    Page p(host, true, Hooks(true));
    auto choose = [&](const std::string& name) {
        host.OnOpen(DIALOG_OPENFILE, [&, name](Window* o) {
            EXPECT_EQ(GetText(o, IDC_OPENFILE_DIR),
                      std::filesystem::canonical(d.data).string() + "/");
            EXPECT_EQ(ItemText(o, IDC_OPENFILE_TYPE, 0), "VelmSMS Log Files (*.log)");
            EXPECT_EQ(ItemText(o, IDC_OPENFILE_TYPE, 6), "All Files (*.*)");
            EXPECT_EQ(ItemCount(o, IDC_OPENFILE_TYPE), 7);
            EXPECT_EQ(FindItem(o, IDC_OPENFILE_LIST, "notes.txt"), -1);  // *.log first
            host.Type(o, IDC_OPENFILE_NAME, name);
            host.PressEnter(o);
        });
    };
    bool shown = false;
    host.OnOpen(DIALOG_TEXTEDITOR, [&](Window* e) {
        shown = true;
        EXPECT_EQ(GetText(e, IDC_EDITOR_TEXT), "10:00 sent to +447700900001\n");
        EXPECT_FALSE(IsVisible(e, IDC_EDITOR_SAVE));
        host.PressEscape(e);
    });
    choose("smsout20151021.log");
    host.Click(p.page, IDC_STATUS_LOGFILES);
    EXPECT_TRUE(shown);

    choose("smsin20151021.log");
    host.Click(p.page, IDC_STATUS_LOGFILES);
    ASSERT_EQ(host.OpenedDocuments().size(), 1u);
    EXPECT_EQ(host.OpenedDocuments()[0], std::filesystem::canonical(big).string());

    choose("pipe.log");
    host.Click(p.page, IDC_STATUS_LOGFILES);
    EXPECT_NE(host.LastMessage().text.find("cannot be shown: it is not a file"), std::string::npos)
        << host.LastMessage().text;
    EXPECT_TRUE(host.Failures().empty()) << host.Failures()[0];
}
