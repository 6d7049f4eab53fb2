// The event log viewer: an index of the gateway's events by their place in the store, filled
// newest first a piece at a time, and the rows read from the store as the list shows them.
#include "monitor/eventlog_dialog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "libs/smsuser/eventlog.h"
#include "ui/sheet.h"

namespace {

constexpr int kFollowTimer = 1;  // new events, every 5 seconds
constexpr unsigned kFollowMs = 5000;
constexpr int kPieceTimer = 2;  // the next piece of a store still being read
constexpr unsigned kPieceMs = 1;
constexpr unsigned kBusyRetryMs = 200;  // a store a writer holds is tried again this soon
// Bytes of the store read per piece: a few milliseconds from the page cache, well under a
// second from a slow disk.
constexpr unsigned long long kPieceBytes = 4ull << 20;
constexpr size_t kRowCacheMax = 1024;

const char kSource[] = "VelmSMS";
const char kUnableToOpen[] = "Unable to open event log";
const char kClearQuestion[] =
    "This will clear all events from the application event log for this system, which includes "
    "events from applications other than VelmSMS.\r\n\r\nContinue?";
const char kBusy[] =
    "The event log is being written by another program; it is read again in a moment.";

struct EventView {
    bool started = false;   // a scan of the store's current generation is under way
    VelmEventScan older{};  // the store as it was at opening, read newest first
    VelmEventScan newer{};  // what writers appended since, read oldest first
    std::vector<unsigned long long> olderRows;                  // positions, newest first
    std::vector<unsigned long long> newerRows;                  // positions, oldest first
    std::unordered_map<unsigned long long, std::string> texts;  // rows read, by position
    bool redraw = false;   // a row could not be read (store busy): draw again on the next piece
    bool restart = false;  // the store was rewritten while rows were drawn
    std::string problem;
};

bool IsGatewaySource(const char* source, unsigned len) {
    if (len != sizeof kSource - 1) return false;
    for (unsigned i = 0; i < len; ++i) {
        char a = source[i], b = kSource[i];
        if (a >= 'A' && a <= 'Z') a = char(a + 32);
        if (b >= 'A' && b <= 'Z') b = char(b + 32);
        if (a != b) return false;
    }
    return true;
}

int NoteRow(void* ctx, unsigned long long position, unsigned long, const char* source,
            unsigned len) {
    if (IsGatewaySource(source, len))
        static_cast<std::vector<unsigned long long>*>(ctx)->push_back(position);
    return 1;
}

int RowCount(const EventView& v) {
    return static_cast<int>(v.olderRows.size() + v.newerRows.size());
}

unsigned long long RowPosition(const EventView& v, int row) {
    size_t r = static_cast<size_t>(row);
    if (r < v.newerRows.size()) return v.newerRows[v.newerRows.size() - 1 - r];
    return v.olderRows[r - v.newerRows.size()];
}

// "2015-10-21 09:30:00 - Error: text": local time, the type, the first message string on one
// line (a list row shows no line breaks, and a TAB would split it into cells).
std::string FormatEvent(const VelmEventRecord& r) {
    std::time_t when = static_cast<std::time_t>(r.timeGenerated);
    std::tm tm{};
    localtime_r(&when, &tm);
    char head[64];
    std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d - ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string line = head;
    line += r.type == VELM_EVENT_ERROR     ? "Error: "
            : r.type == VELM_EVENT_WARNING ? "Warning: "
                                           : "Info: ";
    for (const char* p = r.message; *p; ++p)
        line += (*p == '\r' || *p == '\n' || *p == '\t') ? ' ' : *p;
    return line;
}

void ShowState(Window* w, EventView& v) {
    std::string text = v.problem;
    if (text.empty() && v.older.low < v.older.high) text = "Reading the event log...";
    if (text.empty())
        text = std::to_string(RowCount(v)) + (RowCount(v) == 1 ? " event" : " events");
    SetTextIfChanged(w, IDC_EVENT_STATE, text);
}

std::string Reason() {
    return std::string(kUnableToOpen) + ": " + std::strerror(errno);
}

// Forgets everything read and starts on the store as it is now. false when it cannot be opened
// (said in the state line; a busy store is tried again on the next piece).
bool StartReading(Window* w, EventView& v) {
    v = EventView();
    SetRowCount(w, IDC_EVENT_LIST, 0);
    int r = EventLogScanStart(&v.older);
    if (r == VELM_EVENTLOG_BUSY) {
        v.problem = kBusy;
        SetTimer(w, kPieceTimer, kBusyRetryMs);
    } else if (r != VELM_EVENTLOG_OK) {
        // Tried again on the follow timer.
        v.problem = Reason();
        KillTimer(w, kPieceTimer);
    } else {
        v.started = true;
        v.newer = v.older;
        v.newer.low = v.older.high;
        SetTimer(w, kPieceTimer, kPieceMs);
    }
    ShowState(w, v);
    return r != VELM_EVENTLOG_FAILED;
}

// One piece of reading: the older records first (newest first), then, on the follow timer,
// what writers appended. A rewritten store is read again from the start.
void ReadPiece(Window* w, EventView& v, bool follow) {
    if (v.restart || !v.started) {
        StartReading(w, v);
        if (!v.started) return;
    }
    int r = VELM_EVENTLOG_OK;
    if (v.older.low < v.older.high) {
        unsigned long long before = v.older.high;
        r = EventLogScanStep(&v.older, 1, kPieceBytes, NoteRow, &v.olderRows);
        // A piece that could not be read (a disk error) ends the reading of the older part.
        if (r == VELM_EVENTLOG_OK && v.older.high == before) v.older.high = v.older.low;
    } else if (follow || v.newer.low < v.newer.high) {
        if (follow) r = EventLogScanGrow(&v.newer);
        unsigned long long before = v.newer.low;
        if (r == VELM_EVENTLOG_OK)
            r = EventLogScanStep(&v.newer, 0, kPieceBytes, NoteRow, &v.newerRows);
        // Only a line a writer has not finished is left: looked at again on the next tick.
        if (r == VELM_EVENTLOG_OK && v.newer.low == before) v.newer.high = v.newer.low;
    }
    if (r == VELM_EVENTLOG_CHANGED) {
        StartReading(w, v);
        return;
    }
    v.problem = r == VELM_EVENTLOG_BUSY ? kBusy : r == VELM_EVENTLOG_FAILED ? Reason() : "";
    if (r == VELM_EVENTLOG_BUSY || v.redraw)
        SetTimer(w, kPieceTimer, kBusyRetryMs);
    else if (v.older.low < v.older.high || v.newer.low < v.newer.high)
        SetTimer(w, kPieceTimer, kPieceMs);
    else
        KillTimer(w, kPieceTimer);
    if (ItemCount(w, IDC_EVENT_LIST) != RowCount(v)) SetRowCount(w, IDC_EVENT_LIST, RowCount(v));
    if (v.redraw && r == VELM_EVENTLOG_OK) {
        v.redraw = false;
        RedrawRows(w, IDC_EVENT_LIST);
    }
    ShowState(w, v);
}

std::string RowText(Window* w, EventView& v, int row) {
    if (row < 0 || row >= RowCount(v)) return {};
    unsigned long long position = RowPosition(v, row);
    auto it = v.texts.find(position);
    if (it != v.texts.end()) return it->second;
    VelmEventRecord rec;
    int r = EventLogReadAt(v.older.generation, position, &rec);
    if (r != VELM_EVENTLOG_OK) {
        // Drawn again once the store can be read; a rewritten store is read afresh.
        if (r == VELM_EVENTLOG_CHANGED) v.restart = true;
        if (!v.redraw) SetTimer(w, kPieceTimer, v.restart ? kPieceMs : kBusyRetryMs);
        v.redraw = true;
        return {};
    }
    if (v.texts.size() >= kRowCacheMax) v.texts.clear();
    return v.texts[position] = FormatEvent(rec);
}

void ClearLog(Window* w, EventView& v) {
    if (MessageBox(w, kClearQuestion, kProgramTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
        IDYES)
        return;
    int r = EventLogTryClear();
    if (r == VELM_EVENTLOG_BUSY) {
        MessageBox(w,
                   "The event log is being written by another program and was not cleared.  "
                   "Please try again in a moment.",
                   kProgramTitle, MB_OK | MB_ICONWARNING);
        return;
    }
    if (r != VELM_EVENTLOG_OK) {
        v.problem = Reason();
        ShowState(w, v);
        MessageBox(w, kUnableToOpen, kProgramTitle, MB_OK | MB_ICONERROR);
        return;
    }
    if (StartReading(w, v)) ReadPiece(w, v, false);
}

const DialogTemplate kEventTemplate = {
    "DIALOG_EVENT",
    "Event Log",
    {
        {ListView(IDC_EVENT_LIST, "Event:160", 18, UI_VIRTUAL, 100)},
        {Label("", 80, IDC_EVENT_STATE)},
        {Button(IDC_EVENT_CLEAR, "Clear Event Log"), Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT),
         Button(IDCANCEL, "Cancel")},
    },
    102};

intptr_t EventProc(Window* w, const Event& e) {
    EventView* v = DialogState<EventView>(w, e);
    if (!v) return 0;
    switch (e.msg) {
        case UI_INIT:
            if (StartReading(w, *v))
                ReadPiece(w, *v, false);
            else
                MessageBox(w, kUnableToOpen, kProgramTitle, MB_OK | MB_ICONERROR);
            SetTimer(w, kFollowTimer, kFollowMs);
            return 1;
        case UI_TIMER:
            ReadPiece(w, *v, e.id == kFollowTimer);
            return 1;
        case UI_GETROW:
            if (e.id == IDC_EVENT_LIST && e.text) *e.text = RowText(w, *v, e.row);
            return 1;
        case UI_DESTROY:
            KillTimer(w, kFollowTimer);
            KillTimer(w, kPieceTimer);
            return 0;
        case UI_COMMAND:
            if (e.code != UI_CLICKED) return 0;
            if (e.id == IDC_EVENT_CLEAR) {
                ClearLog(w, *v);
                return 1;
            }
            if (e.id == IDCANCEL) {
                EndDialog(w, 0);
                return 1;
            }
            if (e.id == IDOK) {
                EndDialog(w, 1);
                return 1;
            }
            return 0;
    }
    return 0;
}

}  // namespace

intptr_t EventLogDialog(Window* owner) {
    return DialogBox(owner, kEventTemplate, EventProc);
}
