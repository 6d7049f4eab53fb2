// The "Service" page in both forms, DIALOG_STATUS and DIALOG_SERVICE: their templates, the
// one-second refresh, the service check boxes and buttons, and the log, event and alert
// buttons.
#include "monitor/status_page.h"

#include <string>

#include "config/directories.h"
#include "monitor/eventlog_dialog.h"
#include "monitor/status.h"
#include "platform/files.h"
#include "service/service.h"
#include "ui/wait.h"

namespace {

// Id of the refresh timer that PageProc starts at UI_INIT, checks in UI_TIMER and kills at
// UI_DESTROY; it fires every kRefreshMs.
constexpr int kRefreshTimer = 1;
constexpr unsigned kRefreshMs = 1000;

// The state of one page form, kept for the program's run.
struct PageFlags {
    // Set by the last refresh from QueueAlert; it colours the queue label and value, and keeps its
    // old value while there is no queue hook.
    bool queueAlert = false;
    bool connectionError = false;
    bool gatewayError = false;
    bool mmscError = false;
    bool toggling = false;          // a check box action runs: the refresh leaves the boxes be
    bool portWarningShown = false;  // DIALOG_SERVICE has said the web port is taken
};

// The hooks copied by SetStatusPageHooks; a null member makes the code fall back to the service
// layer or leave its button disabled.
StatusPageHooks g_hooks;
// Each form keeps its own flags, so a toggle or a shown warning on one form does not affect the
// other.
PageFlags g_status;   // DIALOG_STATUS
PageFlags g_service;  // DIALOG_SERVICE

bool GatewayInstalled() {
    return g_hooks.gatewayInstalled ? g_hooks.gatewayInstalled() : IsGatewayInstalled();
}
bool GatewayActive() {
    return g_hooks.gatewayActive ? g_hooks.gatewayActive() : IsGatewayActive();
}
// Both query pointers must be set; MmscState checks this before calling either, so an absent
// library is never called through a null pointer.
bool MmscOffered() {
    return g_hooks.mmsc.installed && g_hooks.mmsc.active;
}

uint32_t Colour(bool red) {
    return red ? UI_COLOR_RED : UI_COLOR_DEFAULT;
}

// ---- the rows both forms share ----------------------------------------------------------------

struct ServiceState {
    bool installed = false;
    bool active = false;
};

ServiceState GatewayState() {
    ServiceState s;
    s.installed = GatewayInstalled();
    // Activity is only asked of an installed service; one that is not installed reports both
    // false.
    s.active = s.installed && GatewayActive();
    return s;
}

ServiceState MmscState() {
    ServiceState s;
    if (!MmscOffered()) return s;
    s.installed = g_hooks.mmsc.installed();
    s.active = s.installed && g_hooks.mmsc.active();
    return s;
}

// The check box, "Start" and "Stop" of one service. The box follows the service unless a
// check box action is running.
void ShowServiceControls(Window* w, const ServiceState& s, bool offered, bool keepCheck, int label,
                         int check, int start, int stop) {
    // A zero id is skipped: the gateway passes 0 as its label, so that label stays enabled, while
    // the MMSC label follows offered.
    for (int id : {label, check})
        if (id) Enable(w, id, offered);
    // The box is only written when it differs from the service, and not while a toggle runs, so a
    // click is not undone before its action has finished.
    if (offered && !keepCheck && IsChecked(w, check) != s.installed)
        SetCheck(w, check, s.installed);
    if (!offered && IsChecked(w, check)) SetCheck(w, check, false);
    // Start needs an installed, stopped service and Stop an installed, running one; neither is
    // enabled for a service that is not installed or not offered.
    Enable(w, start, offered && s.installed && !s.active);
    Enable(w, stop, offered && s.installed && s.active);
}

// Runs a service action under the wait state.
template <class Fn>
void WithWaitCursor(Fn fn) {
    // ShowWaitCursor returns the cursor it replaced, which is put back once fn returns.
    int previous = ShowWaitCursor();
    fn();
    RestoreCursor(previous);
}

bool ConfirmRemove(Window* w) {
    // Only Yes removes; No, Cancel and closing the box keep the service, and the refresh after the
    // command ticks the box again.
    return MessageBox(w, "Are you sure?", "Remove Service",
                      MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// The gateway's "Run as a service": install when now ticked, remove (after the question) when
// now unticked.
void ToggleGatewayService(Window* w) {
    // The click has already flipped the box, so ticked means install was asked for; nothing is
    // installed unless SaveBeforeAction succeeds.
    if (IsChecked(w, IDC_STATUS_GW_SERVICE)) {
        if (SaveBeforeAction(w)) WithWaitCursor([] { InstallGatewayService(kInteractiveMode); });
    } else if (ConfirmRemove(w)) {
        WithWaitCursor([] { RemoveGatewayService(kInteractiveMode); });
    }
}

void ToggleMmscService(Window* w) {
    const MmscServiceCalls& m = g_hooks.mmsc;
    // Toggling needs the install, remove and stop calls; if any is missing the click does nothing
    // and the refresh after the command resets the box.
    if (!m.install || !m.remove || !m.stop) return;
    if (IsChecked(w, IDC_STATUS_MMSC_SERVICE)) {
        // The lambdas take no captures, so they reach the calls through g_hooks rather than m.
        if (SaveBeforeAction(w)) WithWaitCursor([] { g_hooks.mmsc.install(kInteractiveMode); });
    } else if (ConfirmRemove(w)) {
        WithWaitCursor([] { g_hooks.mmsc.remove(kInteractiveMode); });
    }
}

// The commands both forms share; true when handled.
bool ServiceCommand(Window* w, int id, PageFlags& flags) {
    const MmscServiceCalls& m = g_hooks.mmsc;
    switch (id) {
        case IDC_STATUS_GW_SERVICE:
            // toggling stays set for the whole toggle, so refreshes that run meanwhile keep the
            // box as clicked; the web port warning is re-armed for the new state.
            flags.toggling = true;
            flags.portWarningShown = false;
            ToggleGatewayService(w);
            flags.toggling = false;
            return true;
        case IDC_STATUS_GW_START:
            // Start and Stop act only while the box is ticked, and Start saves first, as
            // installing does.
            if (IsChecked(w, IDC_STATUS_GW_SERVICE) && SaveBeforeAction(w))
                WithWaitCursor([] { StartGatewayService(kInteractiveMode); });
            return true;
        case IDC_STATUS_GW_STOP:
            if (IsChecked(w, IDC_STATUS_GW_SERVICE))
                WithWaitCursor([] { StopGatewayService(kInteractiveMode); });
            return true;
        case IDC_STATUS_MMSC_SERVICE:
            flags.toggling = true;
            ToggleMmscService(w);
            flags.toggling = false;
            return true;
        case IDC_STATUS_MMSC_START:
            // The MMSC buttons need install and remove as well as their own call.
            if (IsChecked(w, IDC_STATUS_MMSC_SERVICE) && m.install && m.remove && m.start &&
                SaveBeforeAction(w))
                WithWaitCursor([] { g_hooks.mmsc.start(kInteractiveMode); });
            return true;
        case IDC_STATUS_MMSC_STOP:
            if (IsChecked(w, IDC_STATUS_MMSC_SERVICE) && m.install && m.remove && m.stop)
                WithWaitCursor([] { g_hooks.mmsc.stop(kInteractiveMode); });
            return true;
        case IDC_STATUS_EVENTLOG:
            EventLogDialog(w);
            return true;
        case IDC_STATUS_ALERTS:
            if (g_hooks.manageAlerts) g_hooks.manageAlerts(w);
            return true;
    }
    return false;
}

// ---- DIALOG_STATUS ------------------------------------------------------------------------

void RefreshStatus(Window* w) {
    PageFlags& f = g_status;
    ServiceState gw = GatewayState();
    StatusBlockBytes gwBlock;
    // The block is read only for an active gateway; otherwise it stays unopened, every flag reads
    // false, and the state line comes from installed and active alone.
    if (gw.active) gwBlock = ReadStatusBlock(ServiceKind::Gateway);

    // 1. Connections.
    ConnectionStatus conn = ReadConnectionStatusLines(gw.active);
    f.connectionError = conn.error;
    SetTextIfChanged(w, IDC_STATUS_CONN_SUMMARY, conn.summary);
    // The detail is longer than the 499 characters SetTextIfChanged compares.
    if (GetText(w, IDC_STATUS_CONN_DETAIL) != conn.detail)
        SetText(w, IDC_STATUS_CONN_DETAIL, conn.detail);
    // Label, summary and detail turn red together whenever the detail has any line.
    for (int id : {IDC_STATUS_CONN_LABEL, IDC_STATUS_CONN_SUMMARY, IDC_STATUS_CONN_DETAIL})
        SetTextColor(w, id, Colour(f.connectionError));

    // 2. The gateway's state line.
    std::string gwText = ServiceStateText(ServiceKind::Gateway, gw.installed, gw.active, gwBlock);
    f.gatewayError = IsServiceStateError(gwText);
    SetTextIfChanged(w, IDC_STATUS_GW_STATE, gwText);
    SetTextColor(w, IDC_STATUS_GW_STATE, Colour(f.gatewayError));

    // 3. The MMSC's state line, when its library answers both queries.
    ServiceState mm = MmscState();
    // Without both MMSC queries the state line is emptied and drawn in the default colour.
    if (MmscOffered()) {
        StatusBlockBytes mmBlock;
        if (mm.active) mmBlock = ReadStatusBlock(ServiceKind::Mmsc);
        std::string mmText = ServiceStateText(ServiceKind::Mmsc, mm.installed, mm.active, mmBlock);
        f.mmscError = IsServiceStateError(mmText);
        SetTextIfChanged(w, IDC_STATUS_MMSC_STATE, mmText);
    } else {
        f.mmscError = false;
        SetTextIfChanged(w, IDC_STATUS_MMSC_STATE, "");
    }
    SetTextColor(w, IDC_STATUS_MMSC_STATE, Colour(f.mmscError));

    // 4. The outbound queue.
    if (g_hooks.outboundQueueSize) {
        uint32_t queued = g_hooks.outboundQueueSize();
        f.queueAlert = QueueAlert(queued);
        SetTextIfChanged(w, IDC_STATUS_QUEUE, QueueText(queued));
    }
    SetTextColor(w, IDC_STATUS_QUEUE_LABEL, Colour(f.queueAlert));
    SetTextColor(w, IDC_STATUS_QUEUE, Colour(f.queueAlert));

    // 5. The counters.
    int year, month, day;
    LocalToday(&year, &month, &day);
    // Eleven rows of three cells: row r, column c lands on StatusCounterId(r, c), so row 2 "Last
    // 7" is 2100 + 2 * 3 + 1 = 2107.
    for (int r = 0; r < 11; ++r) {
        CounterTotals t = ReadCounterRow(kCounterRows[r], year, month, day);
        const uint64_t values[3] = {t.today, t.last7, t.last30};
        for (int c = 0; c < 3; ++c)
            SetTextIfChanged(w, StatusCounterId(r, c), CounterText(values[c]));
    }

    // 6. Live SMPP clients, while the gateway's SMPP server runs.
    bool clients = gw.active && StatusFlag(gwBlock, kGatewaySmppServerActive);
    SetText(w, IDC_STATUS_CLIENTS, clients ? std::to_string(CountSmppClients()) : std::string());
    Enable(w, IDC_STATUS_CLIENTS_LABEL, clients);
    Enable(w, IDC_STATUS_CLIENTS, clients);
    // The View button also needs the viewSmppClients hook.
    Enable(w, IDC_STATUS_CLIENTS_VIEW, clients && g_hooks.viewSmppClients);

    // 7. Check boxes and buttons.
    ShowServiceControls(w, gw, true, f.toggling, 0, IDC_STATUS_GW_SERVICE, IDC_STATUS_GW_START,
                        IDC_STATUS_GW_STOP);
    ShowServiceControls(w, mm, MmscOffered(), f.toggling, IDC_STATUS_MMSC_LABEL,
                        IDC_STATUS_MMSC_SERVICE, IDC_STATUS_MMSC_START, IDC_STATUS_MMSC_STOP);
}

DialogTemplate BuildStatusTemplate() {
    DialogTemplate t;
    t.name = "DIALOG_STATUS";
    t.title = "Service";
    t.width = 86;
    const int kCaption = 24;
    t.rows = {
        // Each service's state line under its check box: an error text does not fit beside it.
        {Label("SMS Gateway Service:", kCaption, IDC_STATUS_GW_LABEL),
         Check(IDC_STATUS_GW_SERVICE, "Run as a service"), Button(IDC_STATUS_GW_START, "Start"),
         Button(IDC_STATUS_GW_STOP, "Stop")},
        {Label("", kCaption), Label("", 0, IDC_STATUS_GW_STATE)},
        {Label("MMSC Service:", kCaption, IDC_STATUS_MMSC_LABEL),
         Check(IDC_STATUS_MMSC_SERVICE, "Run as a service"), Button(IDC_STATUS_MMSC_START, "Start"),
         Button(IDC_STATUS_MMSC_STOP, "Stop")},
        {Label("", kCaption), Label("", 0, IDC_STATUS_MMSC_STATE)},
        {Label("SMSC/MMSC Status:", kCaption, IDC_STATUS_CONN_LABEL),
         Label("", 56, IDC_STATUS_CONN_SUMMARY)},
        {TextBlock("", IDC_STATUS_CONN_DETAIL, 84)},
        {Label("Outbound SMS Queue:", kCaption, IDC_STATUS_QUEUE_LABEL),
         Label("", 20, IDC_STATUS_QUEUE), Button(IDC_STATUS_QUEUE_VIEW, "View", UI_DISABLED)},
        {Label("SMPP Client Connections:", kCaption, IDC_STATUS_CLIENTS_LABEL),
         Label("", 20, IDC_STATUS_CLIENTS), Button(IDC_STATUS_CLIENTS_VIEW, "View", UI_DISABLED)},
        {Label("", kCaption), Label("Today", 12), Label("Last 7", 12), Label("Last 30", 12)},
    };
    // One row per kCounterRows entry, with the same StatusCounterId cells RefreshStatus writes.
    for (int r = 0; r < 11; ++r)
        t.rows.push_back(
            {Label(kCounterRows[r].caption, kCaption), Label("", 12, StatusCounterId(r, 0)),
             Label("", 12, StatusCounterId(r, 1)), Label("", 12, StatusCounterId(r, 2))});
    // The alerts button starts disabled; UI_INIT enables it when manageAlerts is set.
    t.rows.push_back({Button(IDC_STATUS_LOGFILES, "View Log Files"),
                      Button(IDC_STATUS_EVENTLOG, "Event Log"),
                      Button(IDC_STATUS_ALERTS, "Manage Alerts", UI_DISABLED)});
    return t;
}

// ---- DIALOG_SERVICE -----------------------------------------------------------------------

const char kWebPortWarning[] =
    "Gateway is not active.  Port number for web interface in use by another "
    "application.\r\n\r\nPlease change the port number on the Web page of this dialog.";

void RefreshService(Window* w) {
    PageFlags& f = g_service;
    ServiceState gw = GatewayState();
    // keepCheck is false here, so on this form both boxes follow the services on every refresh.
    ShowServiceControls(w, gw, true, false, 0, IDC_STATUS_GW_SERVICE, IDC_STATUS_GW_START,
                        IDC_STATUS_GW_STOP);
    ShowServiceControls(w, MmscState(), MmscOffered(), false, IDC_STATUS_MMSC_LABEL,
                        IDC_STATUS_MMSC_SERVICE, IDC_STATUS_MMSC_START, IDC_STATUS_MMSC_STOP);
    // The status block is read only for an active gateway, and the warning appears once until the
    // gateway box is clicked again, which clears portWarningShown.
    if (gw.active && !f.portWarningShown &&
        StatusFlag(ReadStatusBlock(ServiceKind::Gateway), kGatewayWebPortInUse)) {
        // Marked first: the box's own loop runs this timer again meanwhile.
        f.portWarningShown = true;
        MessageBox(w, kWebPortWarning, kProgramTitle, MB_OK | MB_ICONERROR);
    }
}

const DialogTemplate kServiceTemplate = {
    "DIALOG_SERVICE",
    "Service",
    {
        {GroupBox("Service Settings", 2)},
        {Label("SMS Gateway Service:", 22, IDC_STATUS_GW_LABEL),
         Check(IDC_STATUS_GW_SERVICE, "Run as a service"),
         Button(IDC_STATUS_GW_START, "Start", UI_RIGHT), Button(IDC_STATUS_GW_STOP, "Stop")},
        {Label("MMSC Service:", 22, IDC_STATUS_MMSC_LABEL),
         Check(IDC_STATUS_MMSC_SERVICE, "Run as a service"),
         Button(IDC_STATUS_MMSC_START, "Start", UI_RIGHT), Button(IDC_STATUS_MMSC_STOP, "Stop")},
        {Button(IDC_STATUS_EVENTLOG, "Event Log"),
         Button(IDC_STATUS_ALERTS, "Manage Alerts", UI_DISABLED)},
    },
    64};

// ---- both -----------------------------------------------------------------------------------

intptr_t PageProc(Window* w, const Event& e, PageFlags& flags, void (*refresh)(Window*)) {
    // Both forms share this procedure; they differ only in their flags and in the refresh function
    // passed in.
    switch (e.msg) {
        case UI_INIT:
            // The hook-driven buttons are enabled once, here; hooks set after the page is created
            // do not change them.
            Enable(w, IDC_STATUS_ALERTS, g_hooks.manageAlerts != nullptr);
            Enable(w, IDC_STATUS_QUEUE_VIEW, g_hooks.viewQueue != nullptr);
            // Refreshed at once so the page is filled before the first timer tick a second later.
            refresh(w);
            SetTimer(w, kRefreshTimer, kRefreshMs);
            return 0;
        case UI_TIMER:
            if (e.id == kRefreshTimer) refresh(w);
            return 0;
        case UI_DESTROY:
            KillTimer(w, kRefreshTimer);
            return 0;
        case UI_COMMAND:
            // Only clicks are handled; any other notification code returns 0.
            if (e.code != UI_CLICKED) return 0;
            if (ServiceCommand(w, e.id, flags)) {
                // The boxes and buttons show what the action left at once, not a second later.
                refresh(w);
                return 1;
            }
            // Buttons only DIALOG_STATUS has: the queue and clients View buttons and the log files
            // button.
            switch (e.id) {
                case IDC_STATUS_QUEUE_VIEW:
                    if (g_hooks.viewQueue) g_hooks.viewQueue(w);
                    return 1;
                case IDC_STATUS_CLIENTS_VIEW:
                    if (g_hooks.viewSmppClients) g_hooks.viewSmppClients(w);
                    return 1;
                case IDC_STATUS_LOGFILES:
                    ViewLogFiles(w);
                    return 1;
            }
            return 0;
        case UI_NOTIFY:
            // Becoming the active page refreshes at once; the notification still goes on to
            // DefPageProc.
            if (e.code == UI_PSN_SETACTIVE) refresh(w);
            return DefPageProc(w, e);
    }
    return DefPageProc(w, e);
}

}  // namespace

void SetStatusPageHooks(const StatusPageHooks& hooks) {
    // Copied whole, so the caller's struct need not outlive the call.
    g_hooks = hooks;
}

const DialogTemplate& StatusPageTemplate() {
    // Built on the first call and kept for the program's run.
    static const DialogTemplate t = BuildStatusTemplate();
    return t;
}

intptr_t StatusPageProc(Window* w, const Event& e) {
    return PageProc(w, e, g_status, RefreshStatus);
}

const DialogTemplate& ServicePageTemplate() {
    return kServiceTemplate;
}

intptr_t ServicePageProc(Window* w, const Event& e) {
    return PageProc(w, e, g_service, RefreshService);
}

void ViewLogFiles(Window* owner) {
    OpenFileRequest request;
    request.title = "View Log Files";
    request.startDirectory = LogDirectory();
    // Filters alternate description and pattern: seven pairs, ending with all files.
    request.filters = {"VelmSMS Log Files", "*.log",      "SMS Out Log Files",    "smsout*.log",
                       "SMS In Files",      "smsin*.log", "SMS Submit Log Files", "smsweb*.log",
                       "MMSC Log Files",    "mmsc*.log",  "Debug Logs",           "*debug.log",
                       "All Files",         "*.*"};
    request.fileMustExist = true;
    // A cancelled dialog returns without a message.
    if (!GetOpenFileName(owner, &request)) return;
    // The file may have gone (a log rotated away) or be something else by now.
    uint64_t size = 0;
    std::string why;
    // On failure the reason RegularFileSize gives in why is shown under the path.
    if (!files::RegularFileSize(request.path, &size, &why)) {
        MessageBox(owner, request.path + "\nThe log file cannot be shown: " + why, kProgramTitle,
                   MB_OK | MB_ICONERROR);
        return;
    }
    // A log larger than the text viewer holds is shown by the browser itself, which streams it.
    if (size > kTextEditorMaxBytes)
        OpenDocument(request.path);
    else
        EditTextFile(owner, request.path, true);
}
