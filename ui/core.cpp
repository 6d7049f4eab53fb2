// The window system's core: windows built from templates, the window stack, the modal loop
// with timers and posted work, control operations and the input the browser or the test host
// delivers.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "ui/internal.h"

namespace ui {
namespace {

// Derived by UpdateMode from g_test and g_web; test mode wins over web mode.
Mode g_mode = Mode::Terminal;
bool g_web = false;
bool g_test = false;
// Every window created and not yet deleted. Destroyed test-owned windows stay here, flagged as
// destroyed.
std::vector<Window*> g_all;
// Shown windows, top last; only the top (or its active page) takes input.
std::vector<Window*> g_stack;
// Window serials name windows to the browser. They start at a per-process base so that input a
// tab sends to a copy that has since re-launched itself never lands on a new window.
int SerialBase() {
    return 1 + static_cast<int>(getpid() % 100000) * 10000;
}
int g_nextSerial = SerialBase();
// Time in test mode. Only SetTestClock, SetTestMode and RunDueTimers move it.
uint64_t g_testClock = 0;
WebHooks g_hooks;
TestHooks g_testHooks;

// Guards g_posted, which other threads fill through PostToUiThread. The condition variable wakes
// WaitPosted.
std::mutex g_postMutex;
std::condition_variable g_postCv;
std::deque<std::function<void()>> g_posted;

void UpdateMode() {
    g_mode = g_test ? Mode::Test : g_web ? Mode::Web : Mode::Terminal;
}

// Monotonic, so wall-clock changes do not shift timers.
uint64_t SteadyMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The kinds that keep items and a selection.
bool IsList(const ControlState& c) {
    return c.def.kind == UI_LISTBOX || c.def.kind == UI_COMBO || c.def.kind == UI_LISTVIEW;
}
// A virtual list view keeps no items: rowCount gives its length and its procedure supplies cells
// through UI_GETROW.
bool IsVirtual(const ControlState& c) {
    return c.def.kind == UI_LISTVIEW && (c.def.flags & UI_VIRTUAL);
}

int Count(const ControlState& c) {
    return IsVirtual(c) ? c.rowCount : static_cast<int>(c.items.size());
}

// "Name:34|Size:10" gives columns Name and Size with widths 34 and 10. The width is taken after
// the last colon, so titles may contain colons. A missing or non-positive width becomes 12. An
// empty spec yields one untitled column.
void SplitColumns(ControlState& c) {
    if (!c.def.extra) return;
    std::string spec = c.def.extra;
    size_t start = 0;
    while (start <= spec.size()) {
        size_t bar = spec.find('|', start);
        std::string col =
            spec.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        int width = 12;
        size_t colon = col.rfind(':');
        if (colon != std::string::npos) {
            width = std::atoi(col.c_str() + colon + 1);
            col.resize(colon);
        }
        c.columns.push_back(col);
        c.columnWidths.push_back(width > 0 ? width : 12);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
}

}  // namespace

// Recorded by the first RunModal.
std::thread::id g_uiThread;
bool g_uiThreadKnown = false;

void MarkUiThread() {
    if (g_uiThreadKnown) return;
    g_uiThread = std::this_thread::get_id();
    g_uiThreadKnown = true;
}
bool OnUiThread() {
    // Before any modal loop has run, every thread counts as the UI thread.
    return !g_uiThreadKnown || std::this_thread::get_id() == g_uiThread;
}

Mode CurrentMode() {
    return g_mode;
}
void SetWebMode(bool on) {
    g_web = on;
    UpdateMode();
}
void SetTestMode(bool on) {
    g_test = on;
    // Each switch restarts test time at zero.
    g_testClock = 0;
    UpdateMode();
}
WebHooks& Hooks() {
    return g_hooks;
}
TestHooks& TestHooksRef() {
    return g_testHooks;
}
std::vector<Window*>& AllWindows() {
    return g_all;
}
std::vector<Window*>& Stack() {
    return g_stack;
}
void SetTestClock(uint64_t now) {
    g_testClock = now;
}

// Folds ASCII A-Z only; other bytes, including UTF-8, are kept as they are.
std::string FoldCase(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return out;
}
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Destroyed windows are skipped, so late input for a test-owned window that stays in g_all finds
// nothing.
Window* FindWindowBySerial(int serial) {
    for (Window* w : g_all)
        if (w->serial == serial && !w->destroyed) return w;
    return nullptr;
}

// An ended window is refused even before it is destroyed. A page qualifies only while it is the
// active page of the sheet on top.
bool AcceptsInput(Window* w) {
    if (!w || w->destroyed || w->ended || g_stack.empty()) return false;
    Window* top = g_stack.back();
    if (w == top) return true;
    return w->kind == WinKind::Page && w->sheet == top && top->sheetState &&
           top->sheetState->active >= 0 && top->sheetState->pages[top->sheetState->active] == w;
}

// Marks a window for republishing; a page also marks its sheet, which displays it.
void Touch(Window* w) {
    if (!w) return;
    w->dirty = true;
    if (w->sheet) w->sheet->dirty = true;
}

bool Focusable(const ControlState& c) {
    if (!c.enabled || !c.visible) return false;
    switch (c.def.kind) {
        case UI_EDIT:
        case UI_BUTTON:
        case UI_CHECK:
        case UI_LISTBOX:
        case UI_COMBO:
        case UI_LISTVIEW:
            return true;
        case UI_RADIO:
            return true;
        default:
            return false;
    }
}

// Builds one ControlState per template control; rows keeps their indices into controls. Edits and
// lists start with empty text. A run of radios shares the index of its first radio as its group.
// Labels and groups do not break a run, any other control does, and UI_GROUPSTART begins a new
// one. Example: Radio A, Label, Radio B, Edit, Radio C puts A and B in one group and C in another.
Window* NewWindow(WinKind kind, const std::string& name, const std::string& title,
                  const std::vector<std::vector<Ctrl>>& rows, int width) {
    Window* w = new Window;
    w->serial = g_nextSerial++;
    w->kind = kind;
    w->name = name;
    w->title = title;
    w->width = width;
    int lastRadioStart = -1;
    for (const auto& row : rows) {
        std::vector<int> indices;
        for (const Ctrl& c : row) {
            ControlState s;
            s.def = c;
            if (c.kind != UI_EDIT && c.kind != UI_LISTBOX && c.kind != UI_COMBO &&
                c.kind != UI_LISTVIEW)
                s.text = c.text ? c.text : "";
            s.enabled = !(c.flags & UI_DISABLED);
            s.visible = !(c.flags & UI_HIDDEN);
            int index = static_cast<int>(w->controls.size());
            if (c.kind == UI_RADIO) {
                if (lastRadioStart < 0 || (c.flags & UI_GROUPSTART)) lastRadioStart = index;
                s.radioGroup = lastRadioStart;
            } else if (c.kind != UI_LABEL && c.kind != UI_GROUP) {
                lastRadioStart = -1;
            }
            if (c.kind == UI_LISTVIEW) SplitColumns(s);
            if (c.kind == UI_LISTVIEW || c.kind == UI_LISTBOX)
                s.viewCount = std::max(c.height, 1) + 10;
            w->controls.push_back(std::move(s));
            indices.push_back(index);
        }
        w->rows.push_back(std::move(indices));
    }
    g_all.push_back(w);
    return w;
}

// UI_INIT receives the dialog parameter. If the procedure set no focus, the first focusable
// control with a nonzero id gets it, skipping read-only edits.
void InitWindow(Window* w) {
    Event e;
    e.msg = UI_INIT;
    e.param = reinterpret_cast<intptr_t>(w->param);
    Send(w, e);
    if (w->focus == 0) {
        for (const ControlState& c : w->controls)
            if (Focusable(c) && c.def.id != 0 &&
                !(c.def.kind == UI_EDIT && (c.def.flags & UI_READONLY))) {
                w->focus = c.def.id;
                w->focusSerial++;
                break;
            }
    }
    Touch(w);
}

void PushWindow(Window* w) {
    g_stack.push_back(w);
    Touch(w);
}

// Pages go first, each slot emptied before its page is destroyed. UI_DESTROY is sent before the
// destroyed flag is set, so the procedure still sees a live window. Timers are cleared so
// RunDueTimers never fires for it, and the new top is marked to republish. Test-owned windows stay
// allocated for inspection.
void DestroyWindow(Window* w) {
    if (!w || w->destroyed) return;
    if (w->sheetState) {
        // The sheet forgets each page before it goes, so nothing reaches a freed page.
        for (Window*& slot : w->sheetState->pages) {
            Window* p = slot;
            slot = nullptr;
            if (p) DestroyWindow(p);
        }
    }
    Event e;
    e.msg = UI_DESTROY;
    Send(w, e);
    w->destroyed = true;
    w->timers.clear();
    g_stack.erase(std::remove(g_stack.begin(), g_stack.end(), w), g_stack.end());
    if (!g_stack.empty()) Touch(g_stack.back());
    if (!w->testOwned) {
        g_all.erase(std::remove(g_all.begin(), g_all.end(), w), g_all.end());
        delete w;
    }
    if (g_hooks.publish && g_mode == Mode::Web) g_hooks.publish();
}

// Returns the first control with the id, so a window with several controls sharing id 0 only
// reaches the first of them.
ControlState* FindControl(Window* w, int id) {
    if (!w) return nullptr;
    for (ControlState& c : w->controls)
        if (c.def.id == id) return &c;
    return nullptr;
}

// A C++ procedure takes precedence. Otherwise the C procedure gets a VelmEvent. For UI_GETROW it
// writes into a 1024-byte buffer, which is forced to end in NUL, so a cell keeps at most 1023
// characters. With neither procedure the result is 0.
intptr_t Send(Window* w, const Event& e) {
    if (w->proc) return w->proc(w, e);
    if (w->cproc) {
        char buf[1024];
        VelmEvent ce{e.msg, e.id, e.code, e.param, e.param2, e.row, e.col, nullptr, 0};
        if (e.msg == UI_GETROW) {
            buf[0] = 0;
            ce.out = buf;
            ce.outSize = sizeof buf;
        }
        intptr_t r = w->cproc(w, &ce);
        if (e.msg == UI_GETROW && e.text) {
            buf[sizeof buf - 1] = 0;
            *e.text = buf;
        }
        return r;
    }
    return 0;
}

// A procedure returns nonzero to handle a command. Returning 0 for a click on OK or Cancel lets
// the dialog end with that id.
intptr_t Command(Window* w, int id, int code, intptr_t param) {
    Event e;
    e.msg = UI_COMMAND;
    e.id = id;
    e.code = code;
    e.param = param;
    intptr_t r = Send(w, e);
    // Unhandled OK / Cancel end a dialog with that id.
    if (r == 0 && code == UI_CLICKED && (id == IDOK || id == IDCANCEL) &&
        w->kind == WinKind::Dialog && !w->ended && !w->destroyed)
        EndDialog(w, id);
    return r;
}

// ---- timers and posted work ----------------------------------------------------------------

uint64_t NextTimerDue() {
    // UINT64_MAX when no live window has a timer.
    uint64_t due = UINT64_MAX;
    for (Window* w : g_all)
        if (!w->destroyed)
            for (const UiTimer& t : w->timers) due = std::min(due, t.due);
    return due;
}

// Fires one timer per pass: the earliest due at or before now, the first found winning ties. It
// rescans after each Send because a handler may add or kill timers or destroy windows. Real time
// skips missed periods: period 100, due 1000, now 1350 fires once and moves to 1450. Test mode
// catches up instead, firing at 1000, 1100, 1200 and 1300, with the clock set to each.
void RunDueTimers(uint64_t now) {
    for (;;) {
        Window* target = nullptr;
        UiTimer* timer = nullptr;
        for (Window* w : g_all) {
            if (w->destroyed) continue;
            for (UiTimer& t : w->timers)
                if (t.due <= now && (!timer || t.due < timer->due)) {
                    target = w;
                    timer = &t;
                }
        }
        if (!timer) return;
        if (g_mode == Mode::Test) g_testClock = std::max(g_testClock, timer->due);
        timer->due += timer->period;
        if (timer->due <= now && g_mode != Mode::Test)
            timer->due = now + timer->period;  // no catch-up bursts
        Event e;
        e.msg = UI_TIMER;
        e.id = timer->id;
        Send(target, e);
    }
}

// Each item is taken under the lock and run outside it, so posted work can post more without
// deadlock. Work posted meanwhile also runs before this returns.
void DrainPosted() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(g_postMutex);
            if (g_posted.empty()) return;
            fn = std::move(g_posted.front());
            g_posted.pop_front();
        }
        fn();
    }
}

void DropPosted() {
    std::lock_guard<std::mutex> lock(g_postMutex);
    g_posted.clear();
}

// Waits at most one second per call even when the deadline is later (UINT64_MAX with no timers),
// so the modal loop comes round to publish again. It returns false when nothing arrived and
// otherwise runs exactly one item, with the dispatching hook marking it busy.
bool WaitPosted(uint64_t deadlineMs) {
    std::function<void()> fn;
    if (g_hooks.dispatching) g_hooks.dispatching(false);  // idle: waiting for input
    {
        std::unique_lock<std::mutex> lock(g_postMutex);
        uint64_t now = SteadyMs();
        if (g_posted.empty() && deadlineMs > now) {
            uint64_t wait = std::min<uint64_t>(deadlineMs - now, 1000);
            g_postCv.wait_for(lock, std::chrono::milliseconds(wait),
                              [] { return !g_posted.empty(); });
        }
        if (g_posted.empty()) return false;
        fn = std::move(g_posted.front());
        g_posted.pop_front();
    }
    if (g_hooks.dispatching) g_hooks.dispatching(true);
    fn();
    if (g_hooks.dispatching) g_hooks.dispatching(false);
    return true;
}

}  // namespace ui

using namespace ui;

// Timers and the test clock share this time base.
uint64_t UiNowMs() {
    return g_mode == Mode::Test ? g_testClock : SteadyMs();
}

// Safe to call from any thread; the wait in WaitPosted wakes as soon as the item is queued.
void PostToUiThread(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(g_postMutex);
        g_posted.push_back(std::move(fn));
    }
    g_postCv.notify_one();
}

// Captures the serial, not the pointer, so a window destroyed or ended before the work runs is
// skipped.
void PostCommand(Window* w, int id, int code) {
    int serial = w->serial;
    PostToUiThread([serial, id, code] {
        Window* target = FindWindowBySerial(serial);
        if (target && !target->ended) Command(target, id, code);
    });
}

// Setting an id again restarts it from now with the new period. A period of 0 becomes 1 ms, so
// RunDueTimers cannot loop on the same timer.
void SetTimer(Window* w, int timerId, unsigned periodMs) {
    if (!w || w->destroyed) return;
    if (periodMs == 0) periodMs = 1;
    for (UiTimer& t : w->timers)
        if (t.id == timerId) {
            t.period = periodMs;
            t.due = UiNowMs() + periodMs;
            return;
        }
    w->timers.push_back({timerId, periodMs, UiNowMs() + periodMs});
}

// Unlike SetTimer, this also works on a destroyed window.
void KillTimer(Window* w, int timerId) {
    if (!w) return;
    w->timers.erase(std::remove_if(w->timers.begin(), w->timers.end(),
                                   [&](const UiTimer& t) { return t.id == timerId; }),
                    w->timers.end());
}

// ---- windows ---------------------------------------------------------------------------------

Window* CreateDialogWindow(Window* owner, const DialogTemplate& tpl, DialogProc proc, void* param) {
    // The owner defaults to the current top. UI_INIT is sent after the push, so the procedure runs
    // with its window on the stack.
    Window* w = NewWindow(WinKind::Dialog, tpl.name ? tpl.name : "", tpl.title ? tpl.title : "",
                          tpl.rows, tpl.width);
    w->proc = proc;
    w->param = param;
    w->owner = owner ? owner : TopWindow();
    PushWindow(w);
    InitWindow(w);
    return w;
}

// The caller blocks here until the window ends. In web mode, posted input and due timers run on
// this thread between publishes. A terminal has no host, so the dialog ends as cancelled. In every
// mode the window is destroyed before its result is returned.
intptr_t RunModal(Window* w) {
    MarkUiThread();
    if (g_mode == Mode::Test) {
        if (g_testHooks.modal) g_testHooks.modal(w);
    } else if (g_mode == Mode::Web) {
        while (!w->ended && !w->destroyed) {
            if (NextTimerDue() <= SteadyMs()) {
                if (g_hooks.dispatching) g_hooks.dispatching(true);
                RunDueTimers(SteadyMs());
                if (g_hooks.dispatching) g_hooks.dispatching(false);
            }
            // A timer handler may have ended the dialog; then there is nothing more to publish or
            // wait for.
            if (w->ended) break;
            if (g_hooks.publish) g_hooks.publish();
            WaitPosted(NextTimerDue());
        }
        // Back in the code that opened this window: the UI thread is busy again until it
        // next waits (the browser shows the wait overlay if that takes long).
        if (g_hooks.dispatching) g_hooks.dispatching(true);
    } else {
        std::fprintf(stderr, "%s: cannot show %s: no window host is running\n", kProgramTitle,
                     w->name.c_str());
        if (!w->ended) EndDialog(w, IDCANCEL);
    }
    intptr_t result = w->result;
    DestroyWindow(w);
    return result;
}

intptr_t DialogBox(Window* owner, const DialogTemplate& tpl, DialogProc proc, void* param) {
    Window* w = CreateDialogWindow(owner, tpl, proc, param);
    return RunModal(w);
}

// Only marks the window; RunModal notices and destroys it. The first result given is kept.
void EndDialog(Window* w, intptr_t result) {
    if (!w || w->ended) return;
    w->ended = true;
    w->result = result;
    Touch(w);
}

void* GetDialogParam(Window* w) {
    return w ? w->param : nullptr;
}
void SetUserData(Window* w, void* data) {
    if (w) w->user = data;
}
void* GetUserData(Window* w) {
    return w ? w->user : nullptr;
}
Window* GetOwner(Window* w) {
    return w ? w->owner : nullptr;
}
const char* ResourceName(Window* w) {
    return w ? w->name.c_str() : "";
}
std::string GetTitle(Window* w) {
    return w ? w->title : std::string();
}
void SetTitle(Window* w, std::string_view title) {
    if (!w) return;
    w->title = std::string(title);
    Touch(w);
}
Window* TopWindow() {
    return g_stack.empty() ? nullptr : g_stack.back();
}

// ---- control operations ----------------------------------------------------------------------

std::string GetText(Window* w, int id) {
    ControlState* c = FindControl(w, id);
    if (!c) return {};
    // For a combo the text is the selected item, empty when nothing is selected.
    if (c->def.kind == UI_COMBO) return GetSelectedText(w, id);
    return c->text;
}

// For a combo this selects the first item equal to the text, ignoring case; unmatched text leaves
// the selection alone. Edit text is cut to the byte limit. textSerial tells the browser the
// program changed the text.
void SetText(Window* w, int id, std::string_view text) {
    ControlState* c = FindControl(w, id);
    if (!c) return;
    if (c->def.kind == UI_COMBO) {
        SelectItemText(w, id, text);
        return;
    }
    std::string value(text);
    if (c->def.kind == UI_EDIT && c->def.limit > 0 &&
        value.size() > static_cast<size_t>(c->def.limit))
        value.resize(c->def.limit);
    c->text = std::move(value);
    c->textSerial++;
    Touch(w);
}

// Only spaces are trimmed, and only the digits 0-9 are accepted between them, with no sign.
// Examples: " 42 " gives 42; "1 2", blank text and "4294967296" all fail with 0.
uint32_t GetNumber(Window* w, int id, bool* ok) {
    std::string t = GetText(w, id);
    size_t b = t.find_first_not_of(' ');
    size_t e = t.find_last_not_of(' ');
    bool good = b != std::string::npos;
    uint64_t value = 0;
    if (good) {
        for (size_t i = b; i <= e; ++i) {
            if (t[i] < '0' || t[i] > '9') {
                good = false;
                break;
            }
            value = value * 10 + static_cast<uint64_t>(t[i] - '0');
            if (value > 0xFFFFFFFFull) {
                good = false;
                break;
            }
        }
    }
    if (ok) *ok = good;
    return good ? static_cast<uint32_t>(value) : 0;
}

void SetNumber(Window* w, int id, uint32_t value) {
    SetText(w, id, std::to_string(value));
}

bool IsChecked(Window* w, int id) {
    ControlState* c = FindControl(w, id);
    return c && c->checked;
}

void SetCheck(Window* w, int id, bool checked) {
    ControlState* c = FindControl(w, id);
    if (!c) return;
    // Checking a radio first clears its whole group. Unchecking one clears just that radio.
    if (c->def.kind == UI_RADIO && checked) {
        for (ControlState& o : w->controls)
            if (o.def.kind == UI_RADIO && o.radioGroup == c->radioGroup) o.checked = false;
    }
    c->checked = checked;
    Touch(w);
}

void Enable(Window* w, int id, bool enabled) {
    ControlState* c = FindControl(w, id);
    // Unchanged state returns early, so no republish is triggered.
    if (!c || c->enabled == enabled) return;
    c->enabled = enabled;
    Touch(w);
}
bool IsEnabled(Window* w, int id) {
    ControlState* c = FindControl(w, id);
    return c && c->enabled;
}
void Show(Window* w, int id, bool visible) {
    ControlState* c = FindControl(w, id);
    if (!c || c->visible == visible) return;
    c->visible = visible;
    Touch(w);
}
bool IsVisible(Window* w, int id) {
    ControlState* c = FindControl(w, id);
    return c && c->visible;
}
void SetFocus(Window* w, int id) {
    if (!w || !FindControl(w, id)) return;
    w->focus = id;
    // The serial bump tells the browser to move focus; focus moved by the browser itself does not
    // bump it.
    w->focusSerial++;
    Touch(w);
}
int GetFocus(Window* w) {
    return w ? w->focus : 0;
}
void SetTextColor(Window* w, int id, uint32_t rgb) {
    ControlState* c = FindControl(w, id);
    if (!c || c->color == rgb) return;
    c->color = rgb;
    Touch(w);
}
uint32_t GetTextColor(Window* w, int id) {
    ControlState* c = FindControl(w, id);
    return c ? c->color : 0;
}

void ClearItems(Window* w, int id) {
    ControlState* c = FindControl(w, id);
    if (!c) return;
    c->items.clear();
    c->data.clear();
    c->sel.clear();
    // Also empties a virtual list.
    c->rowCount = 0;
    c->rowsSerial++;
    Touch(w);
}

// An upper bound on folded text: an item equal to an existing one goes after it. This requires the
// items to be in sorted order already. Example: items "apple","Cherry" and text "banana" give 1.
static int SortedPosition(const ControlState& c, std::string_view text) {
    std::string key = FoldCase(text);
    auto it = std::upper_bound(
        c.items.begin(), c.items.end(), key,
        [](const std::string& k, const std::string& item) { return k < FoldCase(item); });
    return static_cast<int>(it - c.items.begin());
}

int AddItem(Window* w, int id, std::string_view text, intptr_t data) {
    ControlState* c = FindControl(w, id);
    if (!c || !IsList(*c)) return -1;
    int index =
        (c->def.flags & UI_SORT) ? SortedPosition(*c, text) : static_cast<int>(c->items.size());
    InsertItem(w, id, index, text, data);
    return index;
}

void InsertItem(Window* w, int id, int index, std::string_view text, intptr_t data) {
    ControlState* c = FindControl(w, id);
    if (!c || !IsList(*c)) return;
    // An out-of-range index appends.
    if (index < 0 || index > static_cast<int>(c->items.size()))
        index = static_cast<int>(c->items.size());
    c->items.insert(c->items.begin() + index, std::string(text));
    c->data.insert(c->data.begin() + index, data);
    // Selected rows at or after the insertion point shift so they keep pointing at the same items.
    for (int& s : c->sel)
        if (s >= index) ++s;
    c->rowsSerial++;
    Touch(w);
}

void DeleteItem(Window* w, int id, int index) {
    ControlState* c = FindControl(w, id);
    if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return;
    c->items.erase(c->items.begin() + index);
    c->data.erase(c->data.begin() + index);
    std::vector<int> sel;
    // The deleted row leaves the selection and later rows move down by one.
    for (int s : c->sel)
        if (s != index) sel.push_back(s > index ? s - 1 : s);
    c->sel = sel;
    c->rowsSerial++;
    Touch(w);
}

void SetItemText(Window* w, int id, int index, std::string_view text) {
    ControlState* c = FindControl(w, id);
    if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return;
    // The position is kept even in a sorted list.
    c->items[index] = std::string(text);
    c->rowsSerial++;
    Touch(w);
}

int ItemCount(Window* w, int id) {
    ControlState* c = FindControl(w, id);
    return c ? Count(*c) : 0;
}

std::string ItemText(Window* w, int id, int index) {
    ControlState* c = FindControl(w, id);
    if (!c || index < 0) return {};
    // Each column's cell is requested from the procedure and joined with tabs; a view without
    // columns still asks for one cell.
    if (IsVirtual(*c)) {
        if (index >= c->rowCount) return {};
        std::string row;
        for (size_t col = 0; col < std::max<size_t>(c->columns.size(), 1); ++col) {
            std::string cell;
            Event e;
            e.msg = UI_GETROW;
            e.id = id;
            e.row = index;
            e.col = static_cast<int>(col);
            e.text = &cell;
            Send(w, e);
            if (col) row += '\t';
            row += cell;
        }
        return row;
    }
    return index < static_cast<int>(c->items.size()) ? c->items[index] : std::string();
}

intptr_t ItemData(Window* w, int id, int index) {
    ControlState* c = FindControl(w, id);
    if (!c || index < 0 || index >= static_cast<int>(c->data.size())) return 0;
    return c->data[index];
}
void SetItemData(Window* w, int id, int index, intptr_t data) {
    ControlState* c = FindControl(w, id);
    if (!c || index < 0 || index >= static_cast<int>(c->data.size())) return;
    c->data[index] = data;
}

// Compares whole items ignoring case and returns the first match. Virtual rows are not searched.
int FindItem(Window* w, int id, std::string_view text) {
    ControlState* c = FindControl(w, id);
    if (!c) return -1;
    for (size_t i = 0; i < c->items.size(); ++i)
        if (EqualNoCase(c->items[i], text)) return static_cast<int>(i);
    return -1;
}

void SetRowCount(Window* w, int id, int count) {
    ControlState* c = FindControl(w, id);
    if (!c) return;
    c->rowCount = std::max(count, 0);
    std::vector<int> sel;
    // Selected rows past the new count are dropped.
    for (int s : c->sel)
        if (s < c->rowCount) sel.push_back(s);
    c->sel = sel;
    c->rowsSerial++;
    Touch(w);
}

void RedrawRows(Window* w, int id) {
    ControlState* c = FindControl(w, id);
    if (!c) return;
    c->rowsSerial++;
    Touch(w);
}

void SetColumnTitle(Window* w, int id, int column, std::string_view title) {
    ControlState* c = FindControl(w, id);
    if (!c || column < 0 || column >= static_cast<int>(c->columns.size())) return;
    c->columns[column] = std::string(title);
    Touch(w);
}

void EnsureVisible(Window* w, int id, int row) {
    ControlState* c = FindControl(w, id);
    if (!c || row < 0 || row >= Count(*c)) return;
    // A row outside the current window is centred. Example: viewCount 24 and row 100 give viewTop
    // 88.
    if (row < c->viewTop || row >= c->viewTop + c->viewCount) {
        c->viewTop = std::max(0, row - c->viewCount / 2);
    }
    c->scrollTo = row;
    c->scrollSerial++;
    Touch(w);
}

void SetSortIndicator(Window* w, int id, int column, bool ascending) {
    ControlState* c = FindControl(w, id);
    if (!c || c->def.kind != UI_LISTVIEW) return;
    // An out-of-range column clears the indicator to -1.
    c->sortColumn = column >= 0 && column < static_cast<int>(c->columns.size()) ? column : -1;
    c->sortAscending = ascending;
    Touch(w);
}

int SortIndicator(Window* w, int id, bool* ascending) {
    ControlState* c = FindControl(w, id);
    if (!c) return -1;
    if (ascending) *ascending = c->sortAscending;
    return c->sortColumn;
}

int GetSelection(Window* w, int id) {
    ControlState* c = FindControl(w, id);
    // The lowest selected row when the selection came from SetSelections, which sorts.
    return (c && !c->sel.empty()) ? c->sel.front() : -1;
}

void SetSelection(Window* w, int id, int index) {
    ControlState* c = FindControl(w, id);
    if (!c) return;
    c->sel.clear();
    if (index >= 0 && index < Count(*c)) c->sel.push_back(index);
    Touch(w);
}

std::vector<int> GetSelections(Window* w, int id) {
    ControlState* c = FindControl(w, id);
    return c ? c->sel : std::vector<int>();
}

void SetSelections(Window* w, int id, const std::vector<int>& rows) {
    ControlState* c = FindControl(w, id);
    if (!c) return;
    c->sel.clear();
    int n = Count(*c);
    // Rows are range-checked, sorted and made unique. A single-select control keeps only the
    // lowest row.
    for (int r : rows)
        if (r >= 0 && r < n) c->sel.push_back(r);
    std::sort(c->sel.begin(), c->sel.end());
    c->sel.erase(std::unique(c->sel.begin(), c->sel.end()), c->sel.end());
    if (!(c->def.flags & UI_MULTISEL) && c->sel.size() > 1) c->sel.resize(1);
    Touch(w);
}

std::string GetSelectedText(Window* w, int id) {
    int index = GetSelection(w, id);
    return index < 0 ? std::string() : ItemText(w, id, index);
}

bool SelectItemText(Window* w, int id, std::string_view text) {
    int index = FindItem(w, id, text);
    if (index < 0) return false;
    SetSelection(w, id, index);
    return true;
}

void SetChart(Window* w, int id, const ChartData& data) {
    ControlState* c = FindControl(w, id);
    if (!c || c->def.kind != UI_CHART) return;
    // An immutable shared copy; the pointer GetChart returns lasts until the next SetChart.
    c->chart = std::make_shared<const ChartData>(data);
    c->chartSerial++;
    Touch(w);
}

const ChartData* GetChart(Window* w, int id) {
    ControlState* c = FindControl(w, id);
    return c ? c->chart.get() : nullptr;
}

// ---- input -----------------------------------------------------------------------------------

namespace ui {

// Applies one browser or test input and returns false when it is refused. "view" is checked before
// AcceptsInput, so lists under a modal dialog still scroll; the visible count is held to 1-500.
bool ApplyInput(const Input& in) {
    Window* w = FindWindowBySerial(in.win);
    if (!w) return false;
    if (in.type == "view") {  // scrolling is allowed under a modal dialog too
        ControlState* c = FindControl(w, in.ctl);
        if (!c) return false;
        c->viewTop = std::max(0, in.index);
        c->viewCount = std::min(std::max(in.count, 1), 500);
        Touch(w);
        return true;
    }
    if (!AcceptsInput(w)) return false;
    if (in.type == "tab") {
        if (w->kind != WinKind::Sheet) return false;
        SelectPage(w, in.index);
        return true;
    }
    if (in.type == "sheetbtn") return w->kind == WinKind::Sheet && SheetButton(w, in.ctl);
    if (in.type == "close") {
        if (w->kind == WinKind::Sheet) return SheetButton(w, IDCANCEL);
        if (w->kind == WinKind::Page) return w->sheet && SheetButton(w->sheet, IDCANCEL);
        Command(w, IDCANCEL, UI_CLICKED);
        return true;
    }
    // Picks the first enabled, visible default button. Without one, a page presses its sheet's OK,
    // a dialog gets OK, and other windows accept the key without effect.
    if (in.type == "enter") {  // Enter in a single-line control: the default button
        for (ControlState& c : w->controls)
            if (c.def.kind == UI_BUTTON && (c.def.flags & UI_DEFAULT) && c.enabled && c.visible) {
                Command(w, c.def.id, UI_CLICKED);
                return true;
            }
        if (w->kind == WinKind::Page && w->sheet) return SheetButton(w->sheet, IDOK);
        if (w->kind == WinKind::Dialog) Command(w, IDOK, UI_CLICKED);
        return true;
    }
    ControlState* c = FindControl(w, in.ctl);
    // Input aimed at a disabled or hidden control is refused.
    if (!c || !c->enabled || !c->visible) return false;
    if (in.type == "focus") {
        w->focus = in.ctl;  // the browser moved it: no serial bump, nothing to send back
        return true;
    }
    // An unchanged value sends no UI_CHANGED. userSerial, not textSerial, records the change, so
    // the browser's own text is not pushed back to it.
    if (in.type == "change") {
        if (c->def.kind != UI_EDIT || (c->def.flags & UI_READONLY)) return false;
        std::string value = in.text;
        if (c->def.limit > 0 && value.size() > static_cast<size_t>(c->def.limit))
            value.resize(c->def.limit);
        if (value == c->text) return true;
        c->text = value;
        c->userSerial++;
        Touch(w);
        w->focus = in.ctl;
        Command(w, in.ctl, UI_CHANGED);
        return true;
    }
    // Only checks, radios and buttons react to clicks; a check toggles itself before the command
    // is sent.
    if (in.type == "click") {
        w->focus = in.ctl;
        if (c->def.kind == UI_CHECK) {
            c->checked = !c->checked;
            Touch(w);
        } else if (c->def.kind == UI_RADIO) {
            SetCheck(w, in.ctl, true);
        } else if (c->def.kind != UI_BUTTON) {
            return false;
        }
        Command(w, in.ctl, UI_CLICKED);
        return true;
    }
    if (in.type == "select") {
        if (!IsList(*c)) return false;
        std::vector<int> before = c->sel;
        // A row list, or an index below 0, replaces the whole selection, and an empty list clears
        // it. UI_SELCHANGE is sent only when the selection really changed.
        if (!in.sel.empty() || in.index < 0)
            SetSelections(w, in.ctl, in.sel);
        else
            SetSelection(w, in.ctl, in.index);
        w->focus = in.ctl;
        if (c->sel != before) Command(w, in.ctl, UI_SELCHANGE);
        return true;
    }
    if (in.type == "dblclick") {
        if (!IsList(*c) || in.index < 0 || in.index >= Count(*c)) return false;
        // An unselected row is selected first, with its own UI_SELCHANGE. UI_DBLCLK is skipped if
        // that handler ended the window.
        if (std::find(c->sel.begin(), c->sel.end(), in.index) == c->sel.end()) {
            SetSelection(w, in.ctl, in.index);
            Command(w, in.ctl, UI_SELCHANGE);
        }
        if (!w->ended) Command(w, in.ctl, UI_DBLCLK, in.index);
        return true;
    }
    if (in.type == "key") {
        if (!IsList(*c)) return false;
        int code = in.index;
        // Only Enter, Delete and Insert pass through, as the command code.
        if (code != UI_KEY_ENTER && code != UI_KEY_DELETE && code != UI_KEY_INSERT) return false;
        Command(w, in.ctl, code);
        return true;
    }
    if (in.type ==
        "find") {  // type-ahead: the next item (after the selection) starting with the text
        if (!IsList(*c) || in.text.empty()) return false;
        int n = Count(*c);
        // A single character searches from the row after the selection, so repeating a letter
        // cycles through matches; longer text starts at the selected row so it stays while it
        // still matches. Example with "Alpha","Apple","Beta" and row 0 selected: "a" selects
        // Apple, while "al" keeps Alpha and sends nothing. The search wraps around.
        int start = c->sel.empty() ? 0 : c->sel.front() + (in.text.size() == 1 ? 1 : 0);
        if (IsVirtual(*c)) n = std::min(n, 100000);  // a virtual list asks its procedure row by row
        for (int k = 0; k < n; ++k) {
            int row = (start + k) % n;
            std::string item;
            if (IsVirtual(*c)) {  // only the first column is matched: ask for that cell alone
                Event e;
                e.msg = UI_GETROW;
                e.id = in.ctl;
                e.row = row;
                e.col = 0;
                e.text = &item;
                Send(w, e);
            } else {
                item = c->items[row];
            }
            if (item.size() >= in.text.size() &&
                EqualNoCase(item.substr(0, in.text.size()), in.text)) {
                if (c->sel.size() == 1 && c->sel.front() == row) return true;
                SetSelection(w, in.ctl, row);
                EnsureVisible(w, in.ctl, row);
                Command(w, in.ctl, UI_SELCHANGE);
                return true;
            }
        }
        return true;
    }
    if (in.type == "colclick") {
        // Only list views, and only existing columns; the column index travels as the command
        // parameter.
        if (c->def.kind != UI_LISTVIEW || in.index < 0 ||
            in.index >= static_cast<int>(c->columns.size()))
            return false;
        Command(w, in.ctl, UI_COLUMNCLICK, in.index);
        return true;
    }
    return false;
}

}  // namespace ui
