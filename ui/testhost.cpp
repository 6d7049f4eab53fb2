// The test host: runs dialogs and the sheet without HTTP, delivering scripted input through the
// same path as the browser's, answering message boxes from a queue and firing timers from a
// test clock.
#include "ui/testhost.h"

#include <cstdio>
#include <deque>

#include "ui/internal.h"
#include "ui/wait.h"

using namespace ui;

namespace {

// Runs dialogs and the property sheet synchronously for tests by replacing the window system's
// message box, modal, opened-document and progress hooks with the functions here. Input goes
// through ApplyInput, stamped with the window's serial just as browser input is. Each action then
// drains posted work and destroys the test's own windows that have ended. One HostState, created
// by the TestHost constructor and freed by its destructor, holds the queued answers, the one-shot
// OnOpen scripts, and the records that tests read back: messages, progress lines, opened documents
// and failures.
struct HostState {
    std::deque<int> answers;
    std::vector<std::pair<std::string, std::function<void(Window*)>>> scripts;
    std::vector<ShownMessage> messages;
    std::vector<std::string> progress;
    std::vector<std::string> opened;
    std::vector<std::string> failures;
    std::vector<Window*> openedByTest;
};
// The hooks use this without checking it, so they may only run while a TestHost exists.
HostState* g_host = nullptr;

void Fail(const std::string& what) {
    std::fprintf(stderr, "test host: %s\n", what.c_str());
    g_host->failures.push_back(what);
}

// The low nibble of flags selects the button set. The answer is the choice that changes nothing:
// MB_YESNOCANCEL gives IDNO, and MB_OKCANCEL gives IDCANCEL.
int SafeAnswer(unsigned flags) {
    switch (flags & 0xF) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return IDNO;
        case MB_OKCANCEL:
            return IDCANCEL;
        default:
            return IDOK;
    }
}

// An unknown button set allows no answer, so any scripted answer for it falls back to SafeAnswer.
bool Allowed(unsigned flags, int answer) {
    switch (flags & 0xF) {
        case MB_OK:
            return answer == IDOK;
        case MB_OKCANCEL:
            return answer == IDOK || answer == IDCANCEL;
        case MB_YESNO:
            return answer == IDYES || answer == IDNO;
        case MB_YESNOCANCEL:
            return answer == IDYES || answer == IDNO || answer == IDCANCEL;
    }
    return false;
}

int TestMessageBox(Window* owner, std::string_view text, std::string_view caption, unsigned flags) {
    ShownMessage m;
    m.text = std::string(text);
    m.caption = std::string(caption);
    m.flags = flags;
    // The owner name is recorded so tests can check which window the box appeared over. It is
    // empty when no window is open.
    Window* over = owner ? owner : TopWindow();
    m.owner = over ? over->name : std::string();
    // A plain MB_OK box consumes a queued answer only when that answer is IDOK. With Yes queued,
    // an OK notice is answered IDOK and Yes stays queued for the next question.
    if ((flags & 0xF) == MB_OK && (g_host->answers.empty() || g_host->answers.front() != IDOK)) {
        m.answer = IDOK;  // a plain notice needs no scripted answer
    } else if (g_host->answers.empty()) {
        Fail("message box without a scripted answer: \"" + m.text + "\"");
        m.answer = SafeAnswer(flags);
    } else {
        m.answer = g_host->answers.front();
        g_host->answers.pop_front();
        if (!Allowed(flags, m.answer)) {
            Fail("scripted answer " + std::to_string(m.answer) + " is not a button of \"" + m.text +
                 "\"");
            m.answer = SafeAnswer(flags);
        }
    }
    g_host->messages.push_back(m);
    return m.answer;
}

// Posted work is drained before the script runs, so what UI_INIT posted is already visible to it.
void TestModal(Window* w) {
    DrainPosted();
    for (size_t i = 0; i < g_host->scripts.size(); ++i) {
        if (g_host->scripts[i].first == w->name) {
            // The script is moved out and erased before it is called, because it may register
            // further OnOpen scripts and so change the vector.
            auto script = std::move(g_host->scripts[i].second);
            g_host->scripts.erase(g_host->scripts.begin() + static_cast<long>(i));
            script(w);
            break;
        }
    }
    DrainPosted();
    // A dialog the script leaves open is ended with IDCANCEL so the caller's nested DialogBox
    // returns instead of hanging.
    if (!w->ended) {
        Fail(w->name + " was left open by the test script; closed with IDCANCEL");
        EndDialog(w, IDCANCEL);
    }
}

void TestOpened(const std::string& what) {
    g_host->opened.push_back(what);
}
void TestProgress(const std::string& line) {
    g_host->progress.push_back(line);
}

// After each action: posted work runs, and windows the test opened that have ended leave the
// stack (kept readable for Ended/Result).
void Settle() {
    DrainPosted();
    // Only windows opened through Open/OpenSheet are destroyed here. They stay in openedByTest, so
    // Ended and Result can still read them.
    for (Window* w : g_host->openedByTest)
        if (w->ended && !w->destroyed) DestroyWindow(w);
}

bool Deliver(Input in, Window* w, const char* what) {
    if (!w) {
        Fail(std::string(what) + ": no window");
        return false;
    }
    // The serial routes the input exactly as a browser event would. ApplyInput refuses it unless
    // the control is usable and the window is on top.
    in.win = w->serial;
    bool ok = ApplyInput(in);
    if (!ok)
        Fail(std::string(what) + " on " + w->name + " control " + std::to_string(in.ctl) +
             " refused (missing, hidden, disabled or not the top window)");
    Settle();
    return ok;
}

}  // namespace

TestHost::TestHost() {
    g_host = new HostState;
    // Test mode must be set before the hooks are installed, and the unsaved-changes flag is
    // cleared so every test starts from a clean sheet.
    SetTestMode(true);
    TestHooks& h = TestHooksRef();
    h.messageBox = TestMessageBox;
    h.modal = TestModal;
    h.opened = TestOpened;
    h.progress = TestProgress;
    SetUnsavedChanges(false);
}

TestHost::~TestHost() {
    // Discard what is still open, top first, without calling the procedures: their parameters
    // usually lived in the test's scope and are gone by now. Then free the windows kept for
    // inspection.
    for (Window* w : AllWindows()) {
        w->proc = nullptr;
        w->cproc = nullptr;
        w->testOwned = true;
    }
    while (!Stack().empty()) DestroyWindow(Stack().back());
    for (Window* w : AllWindows()) delete w;
    AllWindows().clear();
    TestHooksRef() = TestHooks();
    SetTestMode(false);
    SetUnsavedChanges(false);
    while (WaitDepth() > 0) RestoreCursor(0);
    delete g_host;
    g_host = nullptr;
}

// This mirrors DialogBox without entering a loop. The owner defaults to the top window, and
// UI_INIT has run by the time this returns.
Window* TestHost::Open(const DialogTemplate& tpl, DialogProc proc, void* param, Window* owner) {
    Window* w = NewWindow(WinKind::Dialog, tpl.name ? tpl.name : "", tpl.title ? tpl.title : "",
                          tpl.rows, tpl.width);
    w->proc = proc;
    w->param = param;
    w->owner = owner ? owner : TopWindow();
    w->testOwned = true;
    PushWindow(w);
    InitWindow(w);
    g_host->openedByTest.push_back(w);
    Settle();
    return w;
}

Window* TestHost::OpenSheet(SheetDef& sheet) {
    Window* w = CreatePropertySheet(sheet);
    g_host->openedByTest.push_back(w);
    Settle();
    return w;
}

bool TestHost::Type(Window* w, int id, std::string_view text) {
    Input in;
    in.type = "change";
    in.ctl = id;
    in.text = std::string(text);
    return Deliver(in, w, "Type");
}

bool TestHost::Click(Window* w, int id) {
    Input in;
    in.type = "click";
    in.ctl = id;
    return Deliver(in, w, "Click");
}

bool TestHost::Pick(Window* w, int id, int index) {
    Input in;
    in.type = "select";
    in.ctl = id;
    in.index = index;
    return Deliver(in, w, "Pick");
}

bool TestHost::Pick(Window* w, int id, std::string_view itemText) {
    // FindItem returns a negative index when no item has this text.
    int index = FindItem(w, id, itemText);
    if (index < 0) {
        Fail("Pick: no item \"" + std::string(itemText) + "\" in control " + std::to_string(id));
        return false;
    }
    return Pick(w, id, index);
}

bool TestHost::PickMany(Window* w, int id, const std::vector<int>& rows) {
    Input in;
    in.type = "select";
    in.ctl = id;
    in.sel = rows;
    // The focused index is the first row given, or -1 for an empty selection.
    in.index = rows.empty() ? -1 : rows.front();
    return Deliver(in, w, "PickMany");
}

bool TestHost::DoubleClick(Window* w, int id, int row) {
    Input in;
    in.type = "dblclick";
    in.ctl = id;
    in.index = row;
    return Deliver(in, w, "DoubleClick");
}

bool TestHost::Key(Window* w, int id, int keyCode) {
    Input in;
    in.type = "key";
    in.ctl = id;
    in.index = keyCode;
    // The key code travels in the index field of the input.
    return Deliver(in, w, "Key");
}

bool TestHost::ColumnClick(Window* w, int id, int column) {
    Input in;
    in.type = "colclick";
    in.ctl = id;
    in.index = column;
    return Deliver(in, w, "ColumnClick");
}

bool TestHost::TypeAhead(Window* w, int id, std::string_view prefix) {
    Input in;
    in.type = "find";
    in.ctl = id;
    in.text = std::string(prefix);
    return Deliver(in, w, "TypeAhead");
}

bool TestHost::PressEnter(Window* w) {
    Input in;
    in.type = "enter";
    return Deliver(in, w, "PressEnter");
}

bool TestHost::PressEscape(Window* w) {
    Input in;
    // Escape is delivered as a "close" input, the same input the close box sends.
    in.type = "close";
    return Deliver(in, w, "PressEscape");
}

bool TestHost::Focus(Window* w, int id) {
    Input in;
    in.type = "focus";
    in.ctl = id;
    return Deliver(in, w, "Focus");
}

bool TestHost::ClickTab(Window* sheet, int index) {
    Input in;
    in.type = "tab";
    in.index = index;
    return Deliver(in, sheet, "ClickTab");
}

bool TestHost::ClickSheetButton(Window* sheet, int id) {
    Input in;
    in.type = "sheetbtn";
    in.ctl = id;
    return Deliver(in, sheet, "ClickSheetButton");
}

void TestHost::AnswerNext(int answer) {
    g_host->answers.push_back(answer);
}

void TestHost::OnOpen(const std::string& resourceName, std::function<void(Window*)> script) {
    g_host->scripts.emplace_back(resourceName, std::move(script));
}

void TestHost::Advance(unsigned ms) {
    // Timers due up to the target fire before the clock moves. With Now() at 5000, Advance(1000)
    // runs everything due by 6000 and then sets the clock to 6000.
    uint64_t target = UiNowMs() + ms;
    RunDueTimers(target);
    SetTestClock(target);
    Settle();
}

uint64_t TestHost::Now() const {
    return UiNowMs();
}

bool TestHost::Ended(Window* w) const {
    return w && w->ended;
}
intptr_t TestHost::Result(Window* w) const {
    return w ? w->result : 0;
}

std::string TestHost::RowText(Window* w, int id, int row, int col) {
    std::string cell;
    Event e;
    e.msg = UI_GETROW;
    e.id = id;
    e.row = row;
    e.col = col;
    e.text = &cell;
    ControlState* c = FindControl(w, id);
    // A non-virtual list holds tab-separated item texts. For "a\tb\tc" and col 1, the search stops
    // after the first tab at offset 2 and returns "b". A column beyond the last tab returns "".
    if (c && !(c->def.flags & UI_VIRTUAL)) {
        std::string item = ItemText(w, id, row);
        size_t start = 0;
        for (int i = 0; i < col && start != std::string::npos; ++i) {
            start = item.find('\t', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos) return {};
        return item.substr(start, item.find('\t', start) - start);
    }
    // A virtual list view asks its procedure with UI_GETROW, just as ListRows does for the
    // browser.
    Send(w, e);
    return cell;
}

const std::vector<ShownMessage>& TestHost::Messages() const {
    return g_host->messages;
}
ShownMessage TestHost::LastMessage() const {
    // With no message shown yet, the result is a default ShownMessage with empty texts and zero
    // flags and answer.
    return g_host->messages.empty() ? ShownMessage() : g_host->messages.back();
}
void TestHost::ClearMessages() {
    g_host->messages.clear();
}
std::vector<std::string> TestHost::ProgressLines() const {
    return g_host->progress;
}
int TestHost::WaitDepth() const {
    return ui::WaitDepth();
}
std::vector<std::string> TestHost::OpenedDocuments() const {
    return g_host->opened;
}
std::vector<std::string> TestHost::Failures() const {
    return g_host->failures;
}
