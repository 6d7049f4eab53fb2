// The property sheet and the page conventions: pages created when first shown, the page
// notifications, apply with refusal, the cancel question, the changes query (code 2038), the
// process-wide unsaved-changes flag, help, and the C call table for a companion library's pages.
#include "ui/sheet.h"

#include <sys/stat.h>

#include <cstring>

#include "ui/internal.h"
#include "ui/wait.h"

using namespace ui;

namespace {

// The one process-wide unsaved-changes flag. MarkChanged sets it, DefPageProc clears it on apply,
// and the cancel and changes queries read it.
bool g_unsaved = false;
// Empty means the program has no manual: OpenHelp then does nothing and HelpAvailable is false.
std::string g_helpPath;

// Wraps a page notification code and its two parameters in a UI_NOTIFY event and delivers it
// through Send. The page's return value is its answer; for kill-active, apply and query-cancel a
// non-zero answer refuses.
intptr_t Notify(Window* page, int code, intptr_t param = 0, intptr_t param2 = 0) {
    Event e;
    e.msg = UI_NOTIFY;
    e.code = code;
    e.param = param;
    e.param2 = param2;
    return Send(page, e);
}

// Rows of a flat C template: UI_ROWBREAK separates rows.
std::vector<std::vector<Ctrl>> RowsOf(const VelmCtrl* controls, int count) {
    // Starts with one empty row so controls before the first break land in row 0. Example: A,
    // break, B, break gives {A},{B},{}, and the trailing empty row is dropped. A count of 0 yields
    // no rows, and empty rows before the last one are kept.
    std::vector<std::vector<Ctrl>> rows(1);
    for (int i = 0; i < count; ++i) {
        if (controls[i].kind == UI_ROWBREAK) {
            rows.emplace_back();
            continue;
        }
        rows.back().push_back(controls[i]);
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

// Creates a page the first time it is needed and caches it in the sheet's slot. The index must be
// in range; it is not checked here. The page is stored before InitWindow runs, so the page's
// UI_INIT already finds itself through PageWindow and ActivePage.
Window* EnsurePage(Window* sheet, int index) {
    SheetState& s = *sheet->sheetState;
    if (s.pages[index]) return s.pages[index];
    PageDef& def = s.def->pages[index];
    Window* page;
    if (def.tpl) {
        page = NewWindow(WinKind::Page, def.tpl->name ? def.tpl->name : "", def.title,
                         def.tpl->rows, def.tpl->width);
        page->proc = def.proc;
        page->param = def.param;
    } else {
        page = NewWindow(WinKind::Page, def.cpage.name ? def.cpage.name : "", def.title,
                         RowsOf(def.cpage.controls, def.cpage.controlCount), 0);
        page->cproc = def.cpage.proc;
        page->param = def.cpage.param;
    }
    page->sheet = sheet;
    page->owner = sheet;
    page->testOwned = sheet->testOwned;
    s.pages[index] = page;
    InitWindow(page);
    return page;
}

// Null when there is no sheet, no sheet state or no active page (-1, as with a sheet without
// pages).
Window* ActivePage(Window* sheet) {
    if (!sheet || !sheet->sheetState) return nullptr;
    SheetState& s = *sheet->sheetState;
    return s.active >= 0 ? s.pages[s.active] : nullptr;
}

// The active index is set before the page is created, so the page's init sees itself as active.
// SETACTIVE is sent on every activation, not only the first. Leaving the old page (KILLACTIVE) is
// left to the callers.
void Activate(Window* sheet, int index) {
    SheetState& s = *sheet->sheetState;
    s.active = index;
    Window* page = EnsurePage(sheet, index);
    Notify(page, UI_PSN_SETACTIVE);
    Touch(sheet);
}

// The active page may first refuse to be left, for example on invalid input. Created pages are
// then applied in index order, and never-shown pages are skipped. The first refusal stops the run:
// later pages are not applied, the refusing page is brought to the front, and Apply stays enabled.
// Only full success disables Apply.
bool ApplyAll(Window* sheet) {
    SheetState& s = *sheet->sheetState;
    Window* active = ActivePage(sheet);
    if (active && Notify(active, UI_PSN_KILLACTIVE) != 0) return false;
    for (size_t i = 0; i < s.pages.size(); ++i) {
        Window* page = s.pages[i];
        if (!page) continue;
        if (Notify(page, UI_PSN_APPLY) != 0) {
            if (static_cast<int>(i) != s.active) Activate(sheet, static_cast<int>(i));
            return false;
        }
    }
    s.applyEnabled = false;
    Touch(sheet);
    return true;
}

// The sheet handles no events itself; its buttons arrive through SheetButton.
intptr_t SheetProc(Window*, const Event&) {
    return 0;
}

}  // namespace

// True when the button was handled, even when the apply was refused. False for an unknown id, a
// greyed Apply, Help without a manual, or a sheet already ended. Cancel first asks the active
// page, and a non-zero answer keeps the sheet open. Otherwise every created page is reset before
// the sheet ends.
bool ui::SheetButton(Window* sheet, int id) {
    if (!sheet || !sheet->sheetState || sheet->ended) return false;
    SheetState& s = *sheet->sheetState;
    Window* active = ActivePage(sheet);
    switch (id) {
        case IDOK:
            if (ApplyAll(sheet)) EndDialog(sheet, IDOK);
            return true;
        case IDAPPLY:
            if (!s.applyEnabled) return false;
            ApplyAll(sheet);
            return true;
        case IDCANCEL:
            if (active && Notify(active, UI_PSN_QUERYCANCEL) != 0) return true;
            for (Window* p : s.pages)
                if (p) Notify(p, UI_PSN_RESET);
            EndDialog(sheet, IDCANCEL);
            return true;
        case IDHELP:
            if (!s.help) return false;
            if (active) Notify(active, UI_PSN_HELP);
            return true;
    }
    return false;
}

// The sheet has no controls of its own. It is pushed before the start page is activated, so that
// page's init already finds it through CurrentSheet. Only a pointer to def is kept, so def must
// outlive the sheet. An out-of-range start page falls back to page 0.
Window* CreatePropertySheet(SheetDef& def) {
    Window* sheet = NewWindow(WinKind::Sheet, "PROPSHEET", def.caption, {}, 0);
    sheet->proc = SheetProc;
    sheet->owner = TopWindow();
    sheet->testOwned = CurrentMode() == Mode::Test;
    sheet->sheetState = std::make_unique<SheetState>();
    SheetState& s = *sheet->sheetState;
    s.def = &def;
    s.pages.assign(def.pages.size(), nullptr);
    for (const PageDef& p : def.pages) s.titles.push_back(p.title);
    // Help needs both the definition's request and the manual file existing at this moment.
    s.help = def.help && HelpAvailable();
    PushWindow(sheet);
    if (!def.pages.empty()) {
        int start = def.startPage >= 0 && def.startPage < static_cast<int>(def.pages.size())
                        ? def.startPage
                        : 0;
        Activate(sheet, start);
    }
    return sheet;
}

intptr_t RunPropertySheet(SheetDef& def) {
    Window* sheet = CreatePropertySheet(def);
    // Cleared so that the sheet and its pages are not kept after they end, as test-owned ones are.
    // Pages created later inherit the cleared flag from the sheet. Any result other than IDOK,
    // such as a plain close, reports IDCANCEL.
    sheet->testOwned = false;
    for (Window* p : sheet->sheetState->pages)
        if (p) p->testOwned = false;
    intptr_t r = RunModal(sheet);
    return r == IDOK ? IDOK : IDCANCEL;
}

// The topmost sheet of the window stack (dialogs may be open over it).
Window* CurrentSheet() {
    // Searched from the top down, so a dialog open over the sheet does not hide it.
    for (auto it = Stack().rbegin(); it != Stack().rend(); ++it)
        if ((*it)->kind == WinKind::Sheet) return *it;
    return nullptr;
}
Window* SheetOfPage(Window* page) {
    return page ? page->sheet : nullptr;
}
int ActivePageIndex(Window* sheet) {
    return sheet && sheet->sheetState ? sheet->sheetState->active : -1;
}
Window* PageWindow(Window* sheet, int index) {
    if (!sheet || !sheet->sheetState || index < 0 ||
        index >= static_cast<int>(sheet->sheetState->pages.size()))
        return nullptr;
    return sheet->sheetState->pages[index];
}
int PageCount(Window* sheet) {
    return sheet && sheet->sheetState ? static_cast<int>(sheet->sheetState->pages.size()) : 0;
}
bool IsApplyEnabled(Window* sheet) {
    return sheet && sheet->sheetState && sheet->sheetState->applyEnabled;
}

// Selecting the page already active succeeds with no notifications. Otherwise the current page may
// refuse to be left, and the sheet then stays on it.
bool SelectPage(Window* sheet, int index) {
    if (!sheet || !sheet->sheetState) return false;
    SheetState& s = *sheet->sheetState;
    if (index < 0 || index >= static_cast<int>(s.pages.size())) return false;
    if (index == s.active) return true;
    Window* current = ActivePage(sheet);
    if (current && Notify(current, UI_PSN_KILLACTIVE) != 0) return false;
    Activate(sheet, index);
    return true;
}

// The library gets a zeroed table of maxPages entries, plus the capacity, the help setting and the
// call table in the header. nPages is clamped to 0..maxPages; for example 12 with room for 8
// counts 8. The return value counts the entries skipped for lacking a procedure too.
int AddCompanionPages(SheetDef& sheet, MMSConfigAddPropertySheetPagesFn add, int maxPages) {
    if (!add || maxPages <= 0) return 0;
    std::vector<VelmPageDef> table(static_cast<size_t>(maxPages));
    VelmSheetHeader header{};
    header.size = sizeof header;
    header.nPages = 0;
    header.maxPages = maxPages;
    header.hasHelp = sheet.help ? 1 : 0;
    header.ui = UiCallTable();
    add(&header, table.data());
    int added = header.nPages < 0 ? 0 : header.nPages > maxPages ? maxPages : header.nPages;
    for (int i = 0; i < added; ++i) {
        if (!table[i].proc) continue;  // a page without a procedure cannot be shown
        PageDef p;
        p.title = table[i].title ? table[i].title : "";
        p.cpage = table[i];
        sheet.pages.push_back(p);
    }
    return added;
}

// ---- page conventions ------------------------------------------------------------------------

bool UnsavedChanges() {
    return g_unsaved;
}
void SetUnsavedChanges(bool changed) {
    g_unsaved = changed;
}

// Uses the page's own sheet, else the topmost one. Touch runs only when Apply turns on, so
// repeated changes do not republish the sheet.
void MarkChanged(Window* page) {
    g_unsaved = true;
    Window* sheet = page && page->sheet ? page->sheet : CurrentSheet();
    if (sheet && sheet->sheetState && !sheet->sheetState->applyEnabled) {
        sheet->sheetState->applyEnabled = true;
        Touch(sheet);
    }
}

// Asks only created pages, in index order. Pages after the first non-zero answer are not asked.
intptr_t QuerySiblings(Window* sheet, intptr_t code, intptr_t param2) {
    if (!sheet || !sheet->sheetState) return 0;
    for (Window* p : sheet->sheetState->pages) {
        if (!p) continue;
        intptr_t r = Notify(p, UI_PSN_QUERYSIBLINGS, code, param2);
        if (r) return r;
    }
    return 0;
}

bool SheetHasChanges() {
    return QuerySiblings(CurrentSheet(), UI_QUERY_CHANGES, 0) != 0;
}

bool ApplySheet() {
    Window* sheet = CurrentSheet();
    if (!sheet) return false;
    return ApplyAll(sheet);
}

// Any answer but Yes returns true. Yes returns whatever applying every created page returns.
bool SaveBeforeAction(Window* page) {
    if (!SheetHasChanges()) return true;
    int answer = MessageBox(page, "Save configuration changes?", kProgramTitle,
                            MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDYES) return ApplySheet();
    return true;
}

void SetHelpManualPath(const std::string& path) {
    g_helpPath = path;
}
const std::string& HelpManualPath() {
    return g_helpPath;
}
// Checked on each call; a directory or a missing file gives false.
bool HelpAvailable() {
    struct stat st;
    return !g_helpPath.empty() && stat(g_helpPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The manual's chapter of each page is named after the page's dialog (DIALOG_MODEMS), so Help
// opens the manual where the page is described.
void OpenHelp() {
    // The active page's dialog name picks the chapter; it is empty when no page is active.
    if (g_helpPath.empty()) return;
    Window* page = ActivePage(CurrentSheet());
    OpenDocumentAt(g_helpPath, page ? page->name : "");
}

// Only the current text is cut to 499 characters, and the comparison ignores case. So a case-only
// difference does not set the text. A longer current text whose first 499 characters match the new
// text does not set it either.
bool SetTextIfChanged(Window* w, int id, std::string_view text) {
    std::string current = GetText(w, id);
    if (current.size() > 499) current.resize(499);
    if (EqualNoCase(current, text)) return false;
    SetText(w, id, text);
    return true;
}

// Events other than notifications are answered 0. A cancel question that is not answered Yes
// returns 1 and keeps the sheet open. The changes query is answered from the process-wide flag, so
// one page with changes makes every page using this answer 1.
intptr_t DefPageProc(Window* page, const Event& e) {
    if (e.msg != UI_NOTIFY) return 0;
    switch (e.code) {
        case UI_PSN_APPLY:
            g_unsaved = false;
            return 0;
        case UI_PSN_QUERYCANCEL:
            if (!g_unsaved && !SheetHasChanges()) return 0;
            return MessageBox(page, "Exit without saving configuration changes?", kProgramTitle,
                              MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES
                       ? 0
                       : 1;
        case UI_PSN_HELP:
            OpenHelp();
            return 0;
        case UI_PSN_QUERYSIBLINGS:
            return e.param == UI_QUERY_CHANGES && g_unsaved ? 1 : 0;
        default:
            return 0;
    }
}

// ---- the C call table ------------------------------------------------------------------------

namespace {

// Copies at most size-1 bytes and always NUL-terminates; truncation is not signalled. Returns the
// number of bytes copied, and 0 without writing for a null buffer or a zero size.
unsigned C_GetText(Window* w, int id, char* buf, unsigned size) {
    if (!buf || size == 0) return 0;
    std::string t = GetText(w, id);
    unsigned n = static_cast<unsigned>(std::min<size_t>(t.size(), size - 1));
    std::memcpy(buf, t.data(), n);
    buf[n] = 0;
    return n;
}
// The C entry points below turn null strings into empty ones and non-zero ints into true.
void C_SetText(Window* w, int id, const char* t) {
    SetText(w, id, t ? t : "");
}
int C_IsChecked(Window* w, int id) {
    return IsChecked(w, id) ? 1 : 0;
}
void C_SetCheck(Window* w, int id, int v) {
    SetCheck(w, id, v != 0);
}
void C_Enable(Window* w, int id, int v) {
    Enable(w, id, v != 0);
}
void C_Show(Window* w, int id, int v) {
    Show(w, id, v != 0);
}
void C_SetFocus(Window* w, int id) {
    SetFocus(w, id);
}
void C_SetTextColor(Window* w, int id, uint32_t rgb) {
    SetTextColor(w, id, rgb);
}
void C_ClearItems(Window* w, int id) {
    ClearItems(w, id);
}
int C_AddItem(Window* w, int id, const char* t) {
    return AddItem(w, id, t ? t : "");
}
int C_ItemCount(Window* w, int id) {
    return ItemCount(w, id);
}
int C_GetSelection(Window* w, int id) {
    return GetSelection(w, id);
}
void C_SetSelection(Window* w, int id, int i) {
    SetSelection(w, id, i);
}
void C_SetRowCount(Window* w, int id, int n) {
    SetRowCount(w, id, n);
}
void C_SetTimer(Window* w, int id, unsigned ms) {
    SetTimer(w, id, ms);
}
void C_KillTimer(Window* w, int id) {
    KillTimer(w, id);
}
// A null caption becomes the program title.
int C_MessageBox(Window* w, const char* t, const char* c, unsigned f) {
    return MessageBox(w, t ? t : "", c ? c : kProgramTitle, f);
}
void C_MarkChanged(Window* p) {
    MarkChanged(p);
}
int C_SheetHasChanges() {
    return SheetHasChanges() ? 1 : 0;
}
int C_SaveBeforeAction(Window* p) {
    return SaveBeforeAction(p) ? 1 : 0;
}
int C_SetTextIfChanged(Window* w, int id, const char* t) {
    return SetTextIfChanged(w, id, t ? t : "") ? 1 : 0;
}
void C_OpenHelp() {
    OpenHelp();
}
void* C_GetParam(Window* w) {
    return GetDialogParam(w);
}
// Enables Apply as MarkChanged does, but leaves the process-wide unsaved flag unchanged.
void C_SheetChanged(Window* page) {
    Window* sheet = page && page->sheet ? page->sheet : CurrentSheet();
    if (sheet && sheet->sheetState && !sheet->sheetState->applyEnabled) {
        sheet->sheetState->applyEnabled = true;
        Touch(sheet);
    }
}

int C_ShowWaitCursor() {
    return ShowWaitCursor();
}
void C_RestoreCursor(int previous) {
    RestoreCursor(previous);
}
void C_PostProgress(const char* line) {
    PostProgress(line ? line : "");
}

// Aggregate initialisation fills the members in declaration order, so this list must follow
// VelmUiCalls exactly. The first member carries the table's size.
const VelmUiCalls kCalls = {
    sizeof(VelmUiCalls), C_GetText,          C_SetText,       C_IsChecked,
    C_SetCheck,          C_Enable,           C_Show,          C_SetFocus,
    C_SetTextColor,      C_ClearItems,       C_AddItem,       C_ItemCount,
    C_GetSelection,      C_SetSelection,     C_SetRowCount,   C_SetTimer,
    C_KillTimer,         C_MessageBox,       C_MarkChanged,   C_SheetHasChanges,
    C_SaveBeforeAction,  C_SetTextIfChanged, C_OpenHelp,      C_GetParam,
    C_SheetChanged,      C_ShowWaitCursor,   C_RestoreCursor, C_PostProgress,
};

}  // namespace

// The table has static storage, so the pointer stays valid for the life of the process.
const VelmUiCalls* UiCallTable() {
    return &kCalls;
}
