// Inside the window system: the window and control records shared by the core, the sheet,
// the web host and the test host. Nothing outside ui/ includes this.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/sheet.h"

struct ControlState {
    Ctrl def{};
    std::string text;
    unsigned textSerial = 0;  // bumped when the program sets the text (the browser then takes it)
    unsigned userSerial = 0;  // bumped when a user types (other tabs take it, the typing one not)
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    uint32_t color = 0;
    int radioGroup = -1;               // index of the first radio button of its group
    std::vector<std::string> items;    // list box, drop-down, list view (cells joined by '\t')
    std::vector<intptr_t> data;        // per item
    int rowCount = 0;                  // virtual list view
    std::vector<int> sel;              // selected indices, ascending
    std::vector<std::string> columns;  // list view column titles
    std::vector<int> columnWidths;     // in characters
    int viewTop = 0;                   // first row the browser shows
    int viewCount = 30;                // rows it shows
    unsigned rowsSerial = 0;           // bumped when row texts change
    int sortColumn = -1;               // sort indicator
    bool sortAscending = true;
    int scrollTo = -1;  // EnsureVisible request
    unsigned scrollSerial = 0;
    std::shared_ptr<const ChartData> chart;  // a chart's data (shared: snapshots copy states)
    unsigned chartSerial = 0;                // bumped when it is set
    std::string mediaPath;                   // a media control's file (resolved) and type
    std::string mediaType;
};

enum class WinKind { Dialog, Page, Sheet, MessageBox };

struct UiTimer {
    int id;
    unsigned period;
    uint64_t due;
};

struct SheetState {
    SheetDef* def = nullptr;
    std::vector<Window*> pages;  // nullptr until first shown
    std::vector<std::string> titles;
    int active = -1;
    bool applyEnabled = false;
    bool help = false;
};

struct Window {
    int serial = 0;
    WinKind kind = WinKind::Dialog;
    std::string name;
    std::string title;
    int width = 0;
    std::vector<std::vector<int>> rows;  // indices into controls
    std::vector<ControlState> controls;
    DialogProc proc = nullptr;
    VelmProc cproc = nullptr;
    void* param = nullptr;
    void* user = nullptr;
    Window* owner = nullptr;
    Window* sheet = nullptr;  // for pages
    int focus = 0;
    unsigned focusSerial = 0;
    bool ended = false;
    intptr_t result = 0;
    bool destroyed = false;
    bool testOwned = false;  // opened by the test host: kept readable after it ends
    std::vector<UiTimer> timers;
    bool dirty = true;
    // message box
    std::string text;
    unsigned mbFlags = 0;
    std::unique_ptr<SheetState> sheetState;
};

namespace ui {

enum class Mode { Terminal, Web, Test };
Mode CurrentMode();
void SetWebMode(bool on);
void SetTestMode(bool on);

// Every live window (stack windows, pages, test windows), and the visible stack bottom to top.
std::vector<Window*>& AllWindows();
std::vector<Window*>& Stack();
Window* FindWindowBySerial(int serial);
// True when the window takes input now: the top of the stack, or a page of the top sheet.
bool AcceptsInput(Window* w);

// Builds a window from a template (controls, layout); does not run UI_INIT.
Window* NewWindow(WinKind kind, const std::string& name, const std::string& title,
                  const std::vector<std::vector<Ctrl>>& rows, int width);
// Runs UI_INIT and picks the first focus.
void InitWindow(Window* w);
void PushWindow(Window* w);
void DestroyWindow(Window* w);  // UI_DESTROY, timers gone, off the stack; freed unless test-owned
ControlState* FindControl(Window* w, int id);
intptr_t Send(Window* w, const Event& e);
intptr_t Command(Window* w, int id, int code, intptr_t param = 0);
void Touch(Window* w);  // something visible changed
bool Focusable(const ControlState& c);

// Input from a browser or the test host; false when refused (window not on top, control
// missing, hidden or disabled).
struct Input {
    int win = 0;
    int ctl = 0;
    std::string
        type;  // click change select dblclick key colclick focus view tab sheetbtn close enter
    std::string text;
    int index = -1;
    int count = 0;
    std::vector<int> sel;
};
bool ApplyInput(const Input& in);

// The loop's pieces.
void RunDueTimers(uint64_t now);
uint64_t NextTimerDue();               // UINT64_MAX when none
void DrainPosted();                    // runs posted work now (test host)
void DropPosted();                     // forgets posted work (input of a host that stopped)
bool WaitPosted(uint64_t deadlineMs);  // waits for posted work until the deadline; runs one item
void SetTestClock(uint64_t now);

// Hooks the web host installs.
struct WebHooks {
    void (*publish)() = nullptr;        // after each loop turn: send changed windows
    void (*busy)(int depth) = nullptr;  // wait state changed
    void (*progress)(const std::string&) = nullptr;
    void (*open)(const std::string& url) = nullptr;
    void (*dispatching)(bool on) = nullptr;  // UI thread is handling an event
};
WebHooks& Hooks();

// The test host's hooks.
struct TestHooks {
    int (*messageBox)(Window* owner, std::string_view text, std::string_view caption,
                      unsigned flags) = nullptr;
    void (*modal)(Window* w) = nullptr;  // a nested RunModal started: run its OnOpen script
    void (*opened)(const std::string& what) = nullptr;
    void (*progress)(const std::string& line) = nullptr;
};
TestHooks& TestHooksRef();

int WaitDepth();

// The UI thread: the one that runs the modal loops (taken from the first RunModal or from
// StartWebHost). Windows are only touched there.
void MarkUiThread();
bool OnUiThread();

// Message box window (web mode).
int RunMessageBoxWindow(Window* owner, std::string_view text, std::string_view caption,
                        unsigned flags);

// The JSON the browser receives for a window (only the rows in view of each list).
std::string SnapshotJson(Window* w);

// Sheet input (tabs and the sheet's buttons).
bool SheetButton(Window* sheet, int id);

// Media types a media control and the file endpoint show inline: image/, audio/ and video/
// types of plain letters, never SVG.
bool IsInlineMediaType(const std::string& type);
// The address a media control's file is served from.
std::string MediaFileUrl(const std::string& resolved, const std::string& type);

std::string FoldCase(std::string_view s);
bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace ui
