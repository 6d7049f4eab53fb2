// The first page of the sheet, "Service", in its two forms: the status page DIALOG_STATUS (the
// administrator's dashboard: service states and port errors, connection errors, the outbound
// queue, the message counters, live SMPP clients, service control, logs, events and alerts)
// and the plain service page DIALOG_SERVICE (service control, events and alerts only). Both
// refresh every second and store no settings.
//
// The shell hands the page what belongs to other parts of the program:
//
//   StatusPageHooks hooks;
//   hooks.outboundQueueSize = OutboundQueueSize;      // the watcher's count
//   hooks.mmsc = ...;                                  // the MMSC library's calls, or all null
//   hooks.viewQueue = ...;                             // DIALOG_SMSQ once it exists, else null
//   SetStatusPageHooks(hooks);
//   {StatusPageTemplate(), StatusPageProc}             // or ServicePageTemplate/ServicePageProc
//
// A dialog hook left null keeps its button disabled.
#pragma once

#include <cstdint>

#include "ui/sheet.h"

// The MMSC library's calls (libmmscdll.so). The state line and the MMSC controls need both
// queries; without them the MMSC row is disabled.
struct MmscServiceCalls {
    bool (*installed)() = nullptr;  // IsMMSCServiceInstalled
    bool (*active)() = nullptr;     // IsMMSCServiceActive (installed and running)
    int (*install)(int mode) = nullptr;
    int (*remove)(int mode) = nullptr;
    int (*start)(int mode) = nullptr;
    int (*stop)(int mode) = nullptr;
};

using PageDialogFn = void (*)(Window* owner);

struct StatusPageHooks {
    // The gateway service's state; null means the service layer's own queries.
    bool (*gatewayInstalled)() = nullptr;
    bool (*gatewayActive)() = nullptr;
    MmscServiceCalls mmsc;
    // The outbound queue size the watcher keeps; null: the queue line stays empty.
    uint32_t (*outboundQueueSize)() = nullptr;
    PageDialogFn viewQueue = nullptr;        // DIALOG_SMSQ
    PageDialogFn viewSmppClients = nullptr;  // DIALOG_SMPPCLIENTS
    PageDialogFn manageAlerts = nullptr;     // DIALOG_ALERT
};
void SetStatusPageHooks(const StatusPageHooks& hooks);

const DialogTemplate& StatusPageTemplate();  // DIALOG_STATUS
intptr_t StatusPageProc(Window* w, const Event& e);
const DialogTemplate& ServicePageTemplate();  // DIALOG_SERVICE
intptr_t ServicePageProc(Window* w, const Event& e);

// "View Log Files": the file-open dialog on the log directory, then the chosen log shown.
void ViewLogFiles(Window* owner);

enum : int {
    // Both pages.
    IDC_STATUS_GW_LABEL = 2001,
    IDC_STATUS_GW_SERVICE = 2002,  // "Run as a service"
    IDC_STATUS_GW_START = 2003,
    IDC_STATUS_GW_STOP = 2004,
    IDC_STATUS_MMSC_LABEL = 2005,
    IDC_STATUS_MMSC_SERVICE = 2006,
    IDC_STATUS_MMSC_START = 2007,
    IDC_STATUS_MMSC_STOP = 2008,
    IDC_STATUS_EVENTLOG = 2009,
    IDC_STATUS_ALERTS = 2010,
    // DIALOG_STATUS only.
    IDC_STATUS_GW_STATE = 2011,
    IDC_STATUS_MMSC_STATE = 2012,
    IDC_STATUS_CONN_LABEL = 2013,
    IDC_STATUS_CONN_SUMMARY = 2014,
    IDC_STATUS_CONN_DETAIL = 2015,
    IDC_STATUS_QUEUE_LABEL = 2016,
    IDC_STATUS_QUEUE = 2017,
    IDC_STATUS_QUEUE_VIEW = 2018,
    IDC_STATUS_CLIENTS_LABEL = 2019,
    IDC_STATUS_CLIENTS = 2020,
    IDC_STATUS_CLIENTS_VIEW = 2021,
    IDC_STATUS_LOGFILES = 2022,
    // Counter cells: row r (0-10), column c (0 today, 1 last 7, 2 last 30).
    IDC_STATUS_COUNTER_FIRST = 2100,
};
constexpr int StatusCounterId(int row, int column) {
    return IDC_STATUS_COUNTER_FIRST + row * 3 + column;
}
