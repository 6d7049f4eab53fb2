// Dialogs: a template (rows of controls) plus a procedure that is called on events, run
// modally on the one UI thread with nested modal loops, as the program's blocking procedural
// code expects (a handler may open a message box or another dialog and wait for its answer).
//
// Writing a dialog:
//
//   enum { IDC_HOST = 101, IDC_SSL = 102 };
//   static const DialogTemplate kSmpp = {"DIALOG_SMPP", "SMPP Connection", {
//       {Label("Host:"), Edit(IDC_HOST, 30, 0, 255)},
//       {Check(IDC_SSL, "Use &SSL/TLS")},
//       {Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")},
//   }};
//   static intptr_t SmppProc(Window* w, const Event& e) {
//       if (e.msg == UI_INIT) SetText(w, IDC_HOST, "localhost");
//       if (e.msg == UI_COMMAND && e.id == IDOK) { ...; EndDialog(w, IDOK); return 1; }
//       return 0;
//   }
//   intptr_t r = DialogBox(owner, kSmpp, SmppProc, &descriptor);
//
// Control operations are called on the UI thread only; other threads hand work over with
// PostToUiThread. A procedure that returns 0 for the IDOK or IDCANCEL command lets the window
// system end the dialog with that id (Escape and the title bar's close send IDCANCEL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/msgbox.h"
#include "ui/ui_c.h"

using Ctrl = VelmCtrl;

// Template helpers: one call per control.
inline Ctrl Label(const char* text, int width = 0, int id = 0) {
    return {UI_LABEL, id, text, 0, width, 0, 0, nullptr};
}
inline Ctrl Edit(int id, int width = 0, unsigned flags = 0, int limit = 0, int lines = 0) {
    return {UI_EDIT, id, "", flags, width, lines, limit, nullptr};
}
inline Ctrl Button(int id, const char* caption, unsigned flags = 0, int width = 0) {
    return {UI_BUTTON, id, caption, flags, width, 0, 0, nullptr};
}
inline Ctrl Check(int id, const char* caption, unsigned flags = 0) {
    return {UI_CHECK, id, caption, flags, 0, 0, 0, nullptr};
}
inline Ctrl Radio(int id, const char* caption, unsigned flags = 0) {
    return {UI_RADIO, id, caption, flags, 0, 0, 0, nullptr};
}
// A group box around the next `rows` rows; it stands alone in its row.
inline Ctrl GroupBox(const char* caption, int rows, int id = 0) {
    return {UI_GROUP, id, caption, 0, 0, rows, 0, nullptr};
}
inline Ctrl ListBox(int id, int width, int lines, unsigned flags = 0,
                    const char* tabStops = nullptr) {
    return {UI_LISTBOX, id, "", flags, width, lines, 0, tabStops};
}
inline Ctrl DropDown(int id, int width = 0, unsigned flags = 0) {
    return {UI_COMBO, id, "", flags, width, 0, 0, nullptr};
}
// columns: "Name:24|Status:12" (widths in characters).
inline Ctrl ListView(int id, const char* columns, int lines, unsigned flags = 0, int width = 0) {
    return {UI_LISTVIEW, id, "", flags, width, lines, 0, columns};
}
inline Ctrl TextBlock(const char* text, int id = 0, int width = 0) {
    return {UI_TEXT, id, text, 0, width, 0, 0, nullptr};
}
// A chart (see ChartData), width in characters, height in lines.
inline Ctrl Chart(int id, int width, int height) {
    return {UI_CHART, id, "", 0, width, height, 0, nullptr};
}

struct DialogTemplate {
    const char* name;   // resource name, DIALOG_SMPP
    const char* title;  // title bar text (a page's tab title comes from the sheet)
    std::vector<std::vector<Ctrl>> rows;
    int width = 0;  // in characters; 0 = natural
};

// The event a C++ procedure receives. For UI_GETROW the procedure stores the cell text in *text.
struct Event {
    int msg = 0;
    int id = 0;
    int code = 0;
    intptr_t param = 0;
    intptr_t param2 = 0;
    int row = -1;
    int col = -1;
    std::string* text = nullptr;
};

using DialogProc = intptr_t (*)(Window* w, const Event& e);

// Dialog results (IDOK, IDCANCEL, IDYES, IDNO come from ui/msgbox.h).
enum : int { IDAPPLY = UI_IDAPPLY, IDHELP = UI_IDHELP };

// ---- windows -------------------------------------------------------------------------------

// Creates the dialog over owner (nullptr = the top window), runs it modally and returns the
// value given to EndDialog. The dialog's UI_INIT receives param.
intptr_t DialogBox(Window* owner, const DialogTemplate& tpl, DialogProc proc,
                   void* param = nullptr);

// Creates the dialog and runs UI_INIT without entering a loop (RunModal runs it later).
Window* CreateDialogWindow(Window* owner, const DialogTemplate& tpl, DialogProc proc, void* param);
// Pumps events (browser input, timers, posted work) for this window until EndDialog, then
// destroys it and returns its result. Owners below it are disabled meanwhile.
intptr_t RunModal(Window* w);
void EndDialog(Window* w, intptr_t result);

void* GetDialogParam(Window* w);          // the param given at creation
void SetUserData(Window* w, void* data);  // free slot for the procedure
void* GetUserData(Window* w);
// The state a dialog keeps while it is open: made on UI_INIT, deleted on UI_DESTROY (the
// procedure then gets nullptr). Call it first in the procedure:
//   MyDialog* d = DialogState<MyDialog>(w, e);
template <class T>
T* DialogState(Window* w, const Event& e) {
    T* state = static_cast<T*>(GetUserData(w));
    if (e.msg == UI_INIT && !state) {
        state = new T();
        SetUserData(w, state);
    } else if (e.msg == UI_DESTROY && state) {
        delete state;
        SetUserData(w, nullptr);
        state = nullptr;
    }
    return state;
}
Window* GetOwner(Window* w);
const char* ResourceName(Window* w);
std::string GetTitle(Window* w);
void SetTitle(Window* w, std::string_view title);
Window* TopWindow();  // top of the window stack, nullptr when none

// Timers owned by a window: UI_TIMER with the timer id every period; a second SetTimer with the
// same id restarts it. All timers of a window die with it.
void SetTimer(Window* w, int timerId, unsigned periodMs);
void KillTimer(Window* w, int timerId);
// Milliseconds of the window system's clock (the test clock under the test host).
uint64_t UiNowMs();

// Runs fn on the UI thread from its next loop turn; callable from any thread.
void PostToUiThread(std::function<void()> fn);
// Sends a command to the window's procedure later, from the loop (as PostMessage would).
void PostCommand(Window* w, int id, int code = UI_CLICKED);

// ---- control operations ---------------------------------------------------------------------
// The program's own changes (SetText, SetCheck, SetSelection...) send no notification: only the
// user's input does, so a page can fill its controls in UI_INIT without marking itself changed.

std::string GetText(Window* w, int id);
void SetText(Window* w, int id, std::string_view text);
// Reads the text as an unsigned decimal number; ok (optional) is false when it is not one.
uint32_t GetNumber(Window* w, int id, bool* ok = nullptr);
void SetNumber(Window* w, int id, uint32_t value);

bool IsChecked(Window* w, int id);
void SetCheck(Window* w, int id, bool checked);  // a radio button unchecks its group
void Enable(Window* w, int id, bool enabled);
bool IsEnabled(Window* w, int id);
void Show(Window* w, int id, bool visible);
bool IsVisible(Window* w, int id);
void SetFocus(Window* w, int id);
int GetFocus(Window* w);                             // control id with the focus, 0 when none
void SetTextColor(Window* w, int id, uint32_t rgb);  // UI_COLOR_RED, 0 = default
uint32_t GetTextColor(Window* w, int id);

// List box, drop-down list, list view (a list view item is its cells joined by '\t').
void ClearItems(Window* w, int id);
int AddItem(Window* w, int id, std::string_view text, intptr_t data = 0);  // index it got
void InsertItem(Window* w, int id, int index, std::string_view text, intptr_t data = 0);
void DeleteItem(Window* w, int id, int index);
void SetItemText(Window* w, int id, int index, std::string_view text);
int ItemCount(Window* w, int id);
std::string ItemText(Window* w, int id, int index);
intptr_t ItemData(Window* w, int id, int index);
void SetItemData(Window* w, int id, int index, intptr_t data);
int FindItem(Window* w, int id, std::string_view text);  // exact, ignoring case; -1 when absent

// Virtual list view: only the count is held; the procedure answers UI_GETROW for rows shown.
void SetRowCount(Window* w, int id, int count);
void RedrawRows(Window* w, int id);  // the rows' texts changed
void SetColumnTitle(Window* w, int id, int column, std::string_view title);
void EnsureVisible(Window* w, int id, int row);
// The arrow on a list view's column header that shows how the program sorted the rows
// (column -1: none). The program sorts; this only shows it.
void SetSortIndicator(Window* w, int id, int column, bool ascending);
int SortIndicator(Window* w, int id, bool* ascending = nullptr);

int GetSelection(Window* w, int id);              // first selected index, -1 when none
void SetSelection(Window* w, int id, int index);  // -1 clears
std::vector<int> GetSelections(Window* w, int id);
void SetSelections(Window* w, int id, const std::vector<int>& rows);
// The combo's selected item text (empty when none).
std::string GetSelectedText(Window* w, int id);
// Selects the item whose text equals text (ignoring case); false when there is none.
bool SelectItemText(Window* w, int id, std::string_view text);

// ---- charts ---------------------------------------------------------------------------------
// A chart shows counts over a row of slots (the days of a year, say): bars, one per slot, and a
// line over some of the slots on a scale of its own (monthly totals at each month's middle),
// with labelled ticks along the bottom. The browser draws it; readers of the screen get the
// title, the summary and the line's points as a table instead of the drawing. The test host
// reads the data back with GetChart.
struct ChartSeries {
    std::string name;                 // "Messages per day"
    std::vector<uint64_t> values;     // one per point
    std::vector<int> at;              // the slot of each point; empty: point i is slot i
    std::vector<std::string> labels;  // each point's name in the table ("October 2015")
};
struct ChartData {
    std::string title;               // "Messages Sent in 2015"
    std::string summary;             // a sentence or two of what the chart shows
    int slots = 0;                   // 0: nothing to draw (the summary says why)
    std::vector<int> tickAt;         // slots with a label under them
    std::vector<std::string> ticks;  // their labels ("Jan")
    ChartSeries bars;
    ChartSeries line;
};
void SetChart(Window* w, int id, const ChartData& data);
// The chart's data as last set; nullptr when none was.
const ChartData* GetChart(Window* w, int id);

// ---- common dialogs -------------------------------------------------------------------------

// The file-open dialog over the server's file system, limited to the allowed directories.
struct OpenFileRequest {
    std::string title = "Open";
    std::string startDirectory;        // empty = first allowed directory
    std::vector<std::string> filters;  // {"Text files", "*.txt;*.log", "All files", "*"}
    bool fileMustExist = true;
    std::string path;  // out: the chosen file
};
bool GetOpenFileName(Window* owner, OpenFileRequest* request);
// Its resource name and controls, for tests that drive it.
#define DIALOG_OPENFILE "DIALOG_OPENFILE"
enum : int {
    IDC_OPENFILE_DIR = 1101,   // the folder shown
    IDC_OPENFILE_UP = 1102,    // "&Up"
    IDC_OPENFILE_LIST = 1103,  // folders first ("name/"), then the files the filter lets through
    IDC_OPENFILE_NAME = 1104,  // "File &name:"
    IDC_OPENFILE_TYPE = 1105,  // "Files of &type:"
};

// The built-in text editor (stands in for the system's text editor): shows the file, lets the
// user edit and save it (Save writes to a temporary file and renames it over the original).
// A read-only editor has no Save.
void EditTextFile(Window* owner, const std::string& path, bool readOnly = false);
// The largest file the text editor opens (a larger one is refused with a message).
constexpr size_t kTextEditorMaxBytes = 8u << 20;
#define DIALOG_TEXTEDITOR "DIALOG_TEXTEDITOR"
enum : int { IDC_EDITOR_TEXT = 1201, IDC_EDITOR_SAVE = 1202, IDC_EDITOR_PATH = 1203 };

// Directories files may be browsed and served from (data, private data, program, log).
// Paths outside them are refused everywhere (file dialog, text editor, served files). Until
// the program sets them, only the program directory (that of the running executable) is allowed.
void SetAllowedDirectories(const std::vector<std::string>& dirs);
const std::vector<std::string>& AllowedDirectories();
// True when path (resolved, symlinks followed) lies inside one of the allowed directories.
bool IsAllowedPath(const std::string& path);

// Shows a file in the browser (the manual, a log file): served inline under its own name.
// False when the path is not allowed or does not exist.
bool OpenDocument(const std::string& path);
// The same at a place inside it: a PDF's named destination (the browser's viewer opens the
// manual at that chapter).
bool OpenDocumentAt(const std::string& path, const std::string& fragment);
// Opens a web address in a new browser tab.
void OpenUrl(const std::string& url);
