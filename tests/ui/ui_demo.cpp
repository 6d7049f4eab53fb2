// velm-ui-demo: a small program on the window system for the browser tests, the benchmarks and
// a look by hand. A property sheet with three pages (a live status page with a 1-second timer
// and a long operation under the wait state, a 100000-row virtual list view sorted by column
// click, a settings page that marks changes), a modal dialog with validation and message boxes.
//
// Environment: VELMSMS_CONSOLE_ADDR / _TOKEN / _SESSION / VELMSMS_NO_BROWSER as the console;
// DEMO_ROWS (rows of the list, default 100000); DEMO_HELP (path of a manual for Help);
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "ui/dialog.h"
#include "ui/sheet.h"
#include "ui/wait.h"
#include "ui/webhost.h"

namespace {

// Ids are grouped by where they are used: 1xx on the status page, 2xx on the queue page, 3xx in
// the connection dialog and 4xx on the web page.
enum {
    IDC_STATUS = 101,
    IDC_TICKS = 102,
    IDC_LONG = 103,
    IDC_DIALOG = 104,
    IDC_ASK = 105,
    IDC_RELAUNCH = 106,
    IDC_QUEUE = 107,
    IDC_LIST = 201,
    IDC_COUNT = 202,
    IDC_SELECTED = 203,
    IDC_NAME = 301,
    IDC_PASSWORD = 302,
    IDC_PORT = 303,
    IDC_SSL = 304,
    IDC_MODE_A = 305,
    IDC_MODE_B = 306,
    IDC_TYPE = 307,
    IDC_USERS = 308,
    IDC_ADD = 309,
    IDC_NOTE = 310,
    IDC_WEB_ENABLE = 401,
    IDC_WEB_PORT = 402,
    IDC_WEB_NOTES = 403,
    IDC_WEB_NOTES_SIZE = 404,
};

// ---- the dialog --------------------------------------------------------------------------

struct DemoSettings {
    // The values the dialog opens with and writes back on OK. The one global instance keeps them
    // from one opening to the next.
    std::string name = "Demo connection";
    std::string port = "2775";
    bool ssl = false;
};

const DialogTemplate kDemoDialog = {
    "DIALOG_DEMO",
    "Connection Settings",
    {
        {GroupBox("Server", 3)},
        {Label("Connection &name:", 17), Edit(IDC_NAME, 32, UI_FILL, 60)},
        {Label("&Password:", 17), Edit(IDC_PASSWORD, 20, UI_PASSWORD, 40)},
        {Label("P&ort:", 17), Edit(IDC_PORT, 8, UI_NUMBER, 5), Check(IDC_SSL, "Use &SSL/TLS")},
        {Radio(IDC_MODE_A, "&Transmitter", UI_GROUPSTART), Radio(IDC_MODE_B, "Trans&ceiver")},
        {Label("T&ype:", 17), DropDown(IDC_TYPE, 24)},
        {Label("&Users:", 17), ListBox(IDC_USERS, 30, 4, UI_SORT), Button(IDC_ADD, "&Add")},
        {TextBlock("The port must be a number from 1 to 65535.", IDC_NOTE)},
        {Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")},
    },
    64};

// GetDialogParam returns the pointer given to DialogBox, which is &g_settings, so the parameter
// must be a DemoSettings.
intptr_t DemoDialogProc(Window* w, const Event& e) {
    DemoSettings& s = *static_cast<DemoSettings*>(GetDialogParam(w));
    switch (e.msg) {
        case UI_INIT:
            SetText(w, IDC_NAME, s.name);
            SetText(w, IDC_PORT, s.port);
            SetCheck(w, IDC_SSL, s.ssl);
            // Transceiver is checked on every opening, whatever was chosen before, and the type
            // list starts on its first entry (SMPP).
            SetCheck(w, IDC_MODE_B, true);
            for (const char* t : {"SMPP", "UCP/EMI", "CIMD2", "HTTP"}) AddItem(w, IDC_TYPE, t);
            SetSelection(w, IDC_TYPE, 0);
            for (const char* u : {"operator", "admin", "billing"}) AddItem(w, IDC_USERS, u);
            SetFocus(w, IDC_NAME);
            return 1;
        case UI_COMMAND:
            switch (e.id) {
                case IDC_ADD:
                    // The new name counts from the current number of items. With the three initial
                    // users, the first click adds "user4", the next "user5".
                    AddItem(w, IDC_USERS, "user" + std::to_string(ItemCount(w, IDC_USERS) + 1));
                    return 1;
                case IDC_PORT:
                    // The note turns red while the field is not a number in 1..65535 (for example
                    // "70000") and goes back to the default colour once it is.
                    if (e.code == UI_CHANGED) {
                        bool ok;
                        uint32_t port = GetNumber(w, IDC_PORT, &ok);
                        SetTextColor(w, IDC_NOTE,
                                     ok && port >= 1 && port <= 65535 ? 0 : UI_COLOR_RED);
                    }
                    return 1;
                // The checks run in order: name, then port range, then SSL confirmation. Each
                // failing check returns without EndDialog, so the dialog stays open and s keeps
                // its old values.
                case IDOK: {
                    if (GetText(w, IDC_NAME).empty()) {
                        MessageBox(w, "Please enter a connection name.", kProgramTitle,
                                   MB_OK | MB_ICONERROR);
                        SetFocus(w, IDC_NAME);
                        return 1;
                    }
                    bool ok;
                    uint32_t port = GetNumber(w, IDC_PORT, &ok);
                    if (!ok || port < 1 || port > 65535) {
                        MessageBox(
                            w, "Invalid port number.\nThe port must be a number from 1 to 65535.",
                            kProgramTitle, MB_OK | MB_ICONERROR);
                        SetFocus(w, IDC_PORT);
                        return 1;
                    }
                    // Answering No to the SSL question also leaves the dialog open rather than
                    // cancelling it.
                    if (IsChecked(w, IDC_SSL) &&
                        MessageBox(w, "Use SSL/TLS for this connection?", kProgramTitle,
                                   MB_YESNO | MB_ICONQUESTION) != IDYES)
                        return 1;
                    // s is written only once every check has passed.
                    s.name = GetText(w, IDC_NAME);
                    s.port = GetText(w, IDC_PORT);
                    s.ssl = IsChecked(w, IDC_SSL);
                    EndDialog(w, IDOK);
                    return 1;
                }
            }
            // Other commands are reported as not handled.
            return 0;
    }
    return 0;
}

// ---- page 1: status ------------------------------------------------------------------------

DemoSettings g_settings;
// Counts timer events, one per second. Being global, it keeps its value when the page is created
// again.
unsigned g_ticks = 0;

const DialogTemplate kStatusPage = {
    "DIALOG_STATUS",
    "Service",
    {
        {GroupBox("Status", 3)},
        {Label("Gateway:", 14), Label("Running", 30, IDC_STATUS)},
        {Label("Uptime:", 14), Label("0 s", 30, IDC_TICKS)},
        {Label("", 40, IDC_QUEUE)},
        {Button(IDC_LONG, "Run &long operation"), Button(IDC_DIALOG, "Connection &settings..."),
         Button(IDC_ASK, "As&k a question")},
        {Button(IDC_RELAUNCH, "&Re-launch")},
    }};

// Runs on the calling thread, so the handler blocks for about 2.4 s (six steps of 400 ms) while
// progress lines are posted. The cursor is restored with the value ShowWaitCursor returned.
void LongOperation() {
    int cursor = ShowWaitCursor();
    PostProgress("Connecting to 127.0.0.1:2775...");
    for (int i = 1; i <= 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        PostProgress("Step " + std::to_string(i) + " of 6 done");
    }
    RestoreCursor(cursor);
}

void Relaunch() {
    // As the program's watcher does: start a fresh copy (it inherits the console's address,
    // session and unused sign-in token) and end this one.
    char self[4096];
    // readlink does not terminate the string, hence one byte is kept free and self[n] is set by
    // hand.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = 0;
    // The web host is stopped before the fork so that the fresh copy starts its own.
    StopWebHost();
    if (fork() == 0) {
        // The copy runs with no arguments. If exec fails, the child ends with 127.
        execl(self, self, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent ends at once with _exit, which skips exit handlers and stdio flushing, and never
    // returns to the page.
    _exit(0);
}

intptr_t StatusPageProc(Window* w, const Event& e) {
    switch (e.msg) {
        case UI_INIT:
            // Timer 1 fires every 1000 ms and is killed on UI_DESTROY. Unhandled messages fall
            // through to DefPageProc.
            SetTimer(w, 1, 1000);
            // The program's texts keep their spacing (two spaces after the colon).
            SetText(w, IDC_QUEUE, "Outbound Message Queue:  Empty");
            return 1;
        case UI_TIMER:
            ++g_ticks;
            SetTextIfChanged(w, IDC_TICKS, std::to_string(g_ticks) + " s");
            return 1;
        case UI_DESTROY:
            KillTimer(w, 1);
            return 0;
        case UI_COMMAND:
            switch (e.id) {
                case IDC_LONG:
                    LongOperation();
                    MessageBox(w, "The operation is complete.", kProgramTitle,
                               MB_OK | MB_ICONINFORMATION);
                    return 1;
                case IDC_DIALOG:
                    // Only a dialog closed with OK changes the status text and marks the sheet
                    // changed.
                    if (DialogBox(w, kDemoDialog, DemoDialogProc, &g_settings) == IDOK) {
                        SetText(w, IDC_STATUS, "Settings of " + g_settings.name + " saved");
                        MarkChanged(w);
                    }
                    return 1;
                case IDC_ASK: {
                    int a = MessageBox(w, "Save configuration changes?", kProgramTitle,
                                       MB_YESNOCANCEL | MB_ICONQUESTION);
                    // Any answer other than Yes or No is shown as Cancel.
                    SetText(w, IDC_STATUS,
                            a == IDYES  ? "Answer: Yes"
                            : a == IDNO ? "Answer: No"
                                        : "Answer: Cancel");
                    return 1;
                }
                case IDC_RELAUNCH:
                    Relaunch();
                    return 1;
            }
            return 0;
    }
    return DefPageProc(w, e);
}

// ---- page 2: virtual list view ---------------------------------------------------------------

std::vector<uint32_t> g_order;  // row -> record number
// Starts as column 0 ascending, matching the indicator set in UI_INIT.
int g_sortColumn = 0;
bool g_sortDescending = false;

// UI_VIRTUAL: the list holds no rows. Each cell is asked for through UI_GETROW.
const DialogTemplate kListPage = {
    "DIALOG_QUEUE",
    "Queue",
    {
        {Label("Messages:", 10), Label("", 30, IDC_COUNT)},
        {Label("Selected:", 10), Label("0", 30, IDC_SELECTED)},
        {ListView(IDC_LIST, "Number:10|Recipient:16|Connection:20|Status:12", 14,
                  UI_VIRTUAL | UI_MULTISEL)},
    }};

// Every cell is computed from the record number alone, so no row data is stored. Record 1 gives
// "2", "+447910007919", "SMPP - smsc1:2775" and "Waiting". The modulo keeps the recipient suffix
// at eight digits.
std::string Cell(uint32_t record, int col) {
    switch (col) {
        case 0:
            return std::to_string(record + 1);
        case 1:
            return "+4479" + std::to_string(10000000 + (record * 7919u) % 89999999u);
        case 2:
            return "SMPP - smsc" + std::to_string(record % 7) + ":2775";
        default:
            return record % 3 == 0 ? "Failed" : record % 3 == 1 ? "Waiting" : "Sent";
    }
}

// Clicking the current column flips the direction; another column starts ascending.
void Sort(int column) {
    if (column == g_sortColumn)
        g_sortDescending = !g_sortDescending;
    else
        g_sortColumn = column, g_sortDescending = false;
    std::vector<std::string> keys(g_order.size());
    // Rebuilds the order as record numbers 0..size-1 before sorting.
    std::iota(g_order.begin(), g_order.end(), 0u);
    // Column 0 sorts by record number, which this order already is, so descending only needs a
    // reversal.
    if (column == 0) {
        if (g_sortDescending) std::reverse(g_order.begin(), g_order.end());
        return;
    }
    // Keys are built once per record, indexed by record number (the order is still the identity
    // here), rather than calling Cell inside each comparison.
    for (uint32_t i = 0; i < g_order.size(); ++i) keys[i] = Cell(i, column);
    // The comparator swaps its operands for descending instead of the result being reversed.
    // Stable sorting therefore keeps records with equal text, such as all "Sent", in ascending
    // record order in both directions.
    std::stable_sort(g_order.begin(), g_order.end(), [&](uint32_t a, uint32_t b) {
        return g_sortDescending ? keys[b] < keys[a] : keys[a] < keys[b];
    });
}

intptr_t ListPageProc(Window* w, const Event& e) {
    switch (e.msg) {
        case UI_INIT:
            SetRowCount(w, IDC_LIST, static_cast<int>(g_order.size()));
            SetText(w, IDC_COUNT, std::to_string(g_order.size()));
            SetSortIndicator(w, IDC_LIST, 0, true);
            return 1;
        case UI_GETROW:
            // A row is mapped to its record through g_order; out-of-range rows leave the text
            // untouched.
            if (e.row >= 0 && e.row < static_cast<int>(g_order.size()))
                *e.text = Cell(g_order[e.row], e.col);
            return 1;
        case UI_COMMAND:
            if (e.id == IDC_LIST && e.code == UI_COLUMNCLICK) {
                // Sorting builds a string for each row, so it runs under the wait cursor.
                // RedrawRows afterwards makes the list fetch visible rows again.
                int cursor = ShowWaitCursor();
                Sort(static_cast<int>(e.param));
                // The indicator's last argument means ascending, hence the negation.
                SetSortIndicator(w, IDC_LIST, g_sortColumn, !g_sortDescending);
                RestoreCursor(cursor);
                RedrawRows(w, IDC_LIST);
                return 1;
            }
            if (e.id == IDC_LIST && e.code == UI_SELCHANGE) {
                SetText(w, IDC_SELECTED, std::to_string(GetSelections(w, IDC_LIST).size()));
                return 1;
            }
            // The selection is read once for the prompt and again after the answer.
            if (e.id == IDC_LIST && e.code == UI_KEY_DELETE) {
                size_t n = GetSelections(w, IDC_LIST).size();
                if (n && MessageBox(w, "Delete " + std::to_string(n) + " selected message(s)?",
                                    kProgramTitle, MB_YESNO | MB_ICONQUESTION) == IDYES) {
                    std::vector<int> sel = GetSelections(w, IDC_LIST);
                    // Erasing from the back of the selection list keeps the not-yet-erased indices
                    // valid when they come in ascending order.
                    for (auto it = sel.rbegin(); it != sel.rend(); ++it)
                        g_order.erase(g_order.begin() + *it);
                    // The selection is cleared before the row count shrinks.
                    SetSelection(w, IDC_LIST, -1);
                    SetRowCount(w, IDC_LIST, static_cast<int>(g_order.size()));
                    SetText(w, IDC_COUNT, std::to_string(g_order.size()));
                }
                return 1;
            }
            return 0;
    }
    return DefPageProc(w, e);
}

// ---- page 3: settings ----------------------------------------------------------------------

const DialogTemplate kWebPage = {
    "DIALOG_WEB",
    "Web",
    {
        {Check(IDC_WEB_ENABLE, "&Enable web interface")},
        {Label("&HTTP port:", 12), Edit(IDC_WEB_PORT, 8, UI_NUMBER, 5)},
        {Label("N&otes:", 12), Edit(IDC_WEB_NOTES, 40, UI_MULTILINE, 0, 3)},
        {Label("", 12), Label("0 characters", 30, IDC_WEB_NOTES_SIZE)},
    }};

// The port field is enabled only while the checkbox is checked. Edits to the port, toggles of the
// checkbox and note edits all mark the sheet changed.
intptr_t WebPageProc(Window* w, const Event& e) {
    switch (e.msg) {
        case UI_INIT:
            SetCheck(w, IDC_WEB_ENABLE, true);
            SetText(w, IDC_WEB_PORT, "8800");
            return 1;
        case UI_COMMAND:
            if (e.id == IDC_WEB_NOTES && e.code == UI_CHANGED) {
                SetText(w, IDC_WEB_NOTES_SIZE,
                        std::to_string(GetText(w, IDC_WEB_NOTES).size()) + " characters");
                MarkChanged(w);
                return 1;
            }
            if ((e.id == IDC_WEB_PORT && e.code == UI_CHANGED) || e.id == IDC_WEB_ENABLE) {
                Enable(w, IDC_WEB_PORT, IsChecked(w, IDC_WEB_ENABLE));
                MarkChanged(w);
            }
            // Every command is reported as handled, including ones not tested above.
            return 1;
        case UI_NOTIFY:
            if (e.code == UI_PSN_APPLY) {
                bool ok;
                uint32_t port = GetNumber(w, IDC_WEB_PORT, &ok);
                // The port is checked only while the interface is enabled. A bad port returns
                // before DefPageProc, so the apply does not go on.
                if (IsChecked(w, IDC_WEB_ENABLE) && (!ok || port == 0 || port > 65535)) {
                    MessageBox(w, "Invalid HTTP port.", kProgramTitle, MB_OK | MB_ICONERROR);
                    SetFocus(w, IDC_WEB_PORT);
                    return 1;
                }
            }
            break;
    }
    return DefPageProc(w, e);
}

}  // namespace

int main() {
    const char* rows = getenv("DEMO_ROWS");
    // DEMO_ROWS goes through strtoul, so a non-numeric value gives an empty list.
    g_order.resize(rows ? std::strtoul(rows, nullptr, 10) : 100000);
    std::iota(g_order.begin(), g_order.end(), 0u);

    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // The program directory includes its trailing slash, or is "./" when the link cannot be read.
    std::string programDir =
        n > 0 ? std::string(self, n).substr(0, std::string(self, n).rfind('/') + 1) : "./";
    std::vector<std::string> dirs{programDir};
    if (const char* help = getenv("DEMO_HELP")) {
        SetHelpManualPath(help);
        std::string h = help;
        // A help path without a slash adds an empty directory, since rfind's npos plus one is 0.
        dirs.push_back(h.substr(0, h.rfind('/') + 1));
    }
    // The allowed directories are set before the web host starts.
    SetAllowedDirectories(dirs);

    // The pid is flushed at once so a reader of stdout gets it before the sheet opens.
    std::printf("Demo pid: %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    std::string error;
    WebHostOptions options;
    if (!StartWebHost(options, &error)) {
        std::fprintf(stderr, "velm-ui-demo: %s\n", error.c_str());
        return 1;
    }
    SheetDef sheet;
    sheet.help = HelpAvailable();
    sheet.pages.push_back({"Service", &kStatusPage, StatusPageProc, nullptr, {}});
    sheet.pages.push_back({"Queue", &kListPage, ListPageProc, nullptr, {}});
    sheet.pages.push_back({"Web", &kWebPage, WebPageProc, nullptr, {}});
    // Blocks until the sheet is closed.
    intptr_t r = RunPropertySheet(sheet);
    std::printf("Sheet closed with %s\n", r == IDOK ? "OK" : "Cancel");
    std::fflush(stdout);
    // Let open tabs see the closed state before the server goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    StopWebHost();
    return 0;
}
