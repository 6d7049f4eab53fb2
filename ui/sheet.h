// The property sheet: the program's one main window. Pages with titles, OK / Cancel / Apply
// and Help (Help only when the manual exists), and the page conventions every page follows:
// the process-wide unsaved-changes flag, the changes query (code 2038) that every page,
// a companion library's pages included, answers, apply with refusal, cancel with the
// "Exit without saving configuration changes?" question.
//
// A page is a dialog template plus a procedure, created when it is first shown (a page never
// shown gets no apply). A page procedure passes what it does not handle to DefPageProc, which
// carries out the standard answers:
//
//   static intptr_t WebPageProc(Window* w, const Event& e) {
//       switch (e.msg) {
//       case UI_COMMAND: if (e.code == UI_CHANGED) MarkChanged(w); return 0;
//       case UI_NOTIFY:
//           if (e.code == UI_PSN_APPLY) { if (!WriteWebSettings(w)) return 1; }  // 1 refuses
//           break;
//       }
//       return DefPageProc(w, e);  // apply: clears the flag and accepts; cancel query; help; 2038
//   }
#pragma once

#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/sheet_c.h"

struct PageDef {
    std::string title;  // the tab's text
    const DialogTemplate* tpl = nullptr;
    DialogProc proc = nullptr;
    void* param = nullptr;
    // A companion library's page (tpl and proc unused): filled from VelmPageDef.
    VelmPageDef cpage{};
};

struct SheetDef {
    std::string caption = kProgramTitle;
    std::vector<PageDef> pages;
    int startPage = 0;
    bool help = false;  // Help button (the manual existed at start-up)
};

// Runs the sheet modally; IDOK when closed with OK, IDCANCEL otherwise.
intptr_t RunPropertySheet(SheetDef& sheet);
// Creates the sheet and shows its start page without entering a loop (the test host uses it;
// RunModal(sheet) runs it later).
Window* CreatePropertySheet(SheetDef& sheet);

// Lets a companion library append its pages through the C entry point: calls
// add(header, table) with room for maxPages pages and appends what it filled. Returns the
// number of pages added.
int AddCompanionPages(SheetDef& sheet, MMSConfigAddPropertySheetPagesFn add, int maxPages);
// The call table handed to companion libraries.
const VelmUiCalls* UiCallTable();

// The running sheet and its parts (nullptr / -1 when none).
Window* CurrentSheet();
Window* SheetOfPage(Window* page);
int ActivePageIndex(Window* sheet);
Window* PageWindow(Window* sheet, int index);  // nullptr when that page was never shown
int PageCount(Window* sheet);
// Switches pages as a click on the tab does (the current page may refuse to be left).
bool SelectPage(Window* sheet, int index);
bool IsApplyEnabled(Window* sheet);

// ---- page conventions -----------------------------------------------------------------------

// The one process-wide unsaved-changes flag.
bool UnsavedChanges();
void SetUnsavedChanges(bool changed);

// Sets the flag and tells the sheet the page changed (enables Apply).
void MarkChanged(Window* page);
// Sends the changes query (code 2038) to each created page until one answers non-zero.
bool SheetHasChanges();
// Sends an arbitrary query to the pages in turn; the first non-zero answer, else 0.
intptr_t QuerySiblings(Window* sheet, intptr_t code, intptr_t param2);
// Applies every created page now, as the Apply button does; true when every page accepted.
bool ApplySheet();
// "Save configuration changes?" when there are changes; false only when the answer was Yes
// and the apply failed (the caller then abandons its action).
bool SaveBeforeAction(Window* page);
// Shows the help manual in a browser tab, at the chapter of the sheet's active page.
void OpenHelp();
// Sets the text only when it differs from the current one ignoring case (no flicker on timer
// refreshes); true when it set it. Compares the first 499 characters as the control reads them.
bool SetTextIfChanged(Window* w, int id, std::string_view text);

// The help manual's path; Help exists only when it names an existing file.
void SetHelpManualPath(const std::string& path);
const std::string& HelpManualPath();
bool HelpAvailable();

// The standard handling of page notifications (see the header comment).
intptr_t DefPageProc(Window* page, const Event& e);
