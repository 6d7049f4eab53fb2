// The property sheet and the page conventions under the test host: cancel with and without
// changes, the changes query (code 2038) answered by a companion library's C page, apply and
// its refusal, leaving a page with refusal, SaveBeforeAction's answers, help, page timers and
// SetTextIfChanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ui/testhost.h"

namespace {

// Control ids for kPage: the value edit, the Start button and the status label that the
// SetTextIfChanged test writes to.
enum { IDC_VALUE = 201, IDC_START = 202, IDC_STATUS = 203 };

// Per-page record shared between a test and PageProc through the dialog parameter; the two refuse
// flags decide how PageProc answers the leave and apply notifications.
struct PageLog {
    std::vector<std::string> events;
    bool refuseApply = false;
    bool refuseLeave = false;
    int ticks = 0;
    bool actionRan = false;
};

// One template serves both fixture pages; the second row pairs the 30-wide status label with the
// Start button.
const DialogTemplate kPage = {"DIALOG_PAGE",
                              "Page",
                              {
                                  {Label("&Value:"), Edit(IDC_VALUE, 20)},
                                  {Label("", 30, IDC_STATUS), Button(IDC_START, "&Start")},
                              }};

// Takes its PageLog from the dialog parameter; init, timer and command messages end here with 1,
// destroy with 0, and notifications that are not refused fall through to DefPageProc.
intptr_t PageProc(Window* w, const Event& e) {
    PageLog& log = *static_cast<PageLog*>(GetDialogParam(w));
    switch (e.msg) {
        case UI_INIT:
            log.events.push_back("init");
            // Timer 1 fires every 1000 ms, so 2500 ms of host time gives exactly two ticks (at
            // 1000 and 2000).
            SetTimer(w, 1, 1000);
            return 1;
        case UI_TIMER:
            log.ticks++;
            return 1;
        case UI_DESTROY:
            log.events.push_back("destroy");
            return 0;
        case UI_COMMAND:
            // Only a change notification from the value edit marks the sheet changed, which turns
            // on UnsavedChanges and the Apply button.
            if (e.id == IDC_VALUE && e.code == UI_CHANGED) MarkChanged(w);
            if (e.id == IDC_START) {
                // A page acting on the running gateway first offers to save.
                if (!SaveBeforeAction(w)) return 1;
                // Reached only when SaveBeforeAction answers true; in the answers table that is
                // every case except Yes followed by a refused apply.
                log.actionRan = true;
            }
            return 1;
        case UI_NOTIFY:
            switch (e.code) {
                case UI_PSN_SETACTIVE:
                    log.events.push_back("setactive");
                    break;
                case UI_PSN_KILLACTIVE:
                    log.events.push_back("killactive");
                    // A nonzero answer keeps this page active: the tab switch is refused and OK
                    // stops before any page gets apply.
                    if (log.refuseLeave) return 1;
                    break;
                case UI_PSN_APPLY:
                    log.events.push_back("apply");
                    // A nonzero answer refuses the apply; the sheet then stays open on this page
                    // and Apply stays enabled.
                    if (log.refuseApply) return 1;
                    break;
                case UI_PSN_RESET:
                    log.events.push_back("reset");
                    break;
            }
            break;
    }
    // Unhandled messages and notifications that were not refused all reach the default page
    // handling.
    return DefPageProc(w, e);
}

// A companion library's page in C terms: it keeps its own changes flag and answers the
// changes query for itself; it never touches this program's flag.
int g_cPageChanged = 0;
// Set by AddPages from the header; CPageProc dereferences it, so AddPages must run before any page
// message.
const VelmUiCalls* g_calls = nullptr;
// Four controls in two rows; the count 4 given in AddPages must match this array's length.
const VelmCtrl kCPage[] = {
    {UI_CHECK, 301, "Enable &MMSC", 0, 0, 0, 0, nullptr},
    {UI_ROWBREAK, 0, nullptr, 0, 0, 0, 0, nullptr},
    {UI_LABEL, 0, "Port:", 0, 10, 0, 0, nullptr},
    {UI_EDIT, 302, "", 0, 8, 0, 5, nullptr},
};
// Answers 0 to everything except the changes query, where it returns its own flag; the flag is set
// by a click on 301 and cleared by apply.
intptr_t CPageProc(Window* w, const VelmEvent* e) {
    if (e->msg == UI_INIT) g_calls->SetText(w, 302, "8002");
    if (e->msg == UI_COMMAND && e->id == 301) {
        g_cPageChanged = 1;
        g_calls->SheetChanged(w);  // enables Apply; the library's flag is its own
    }
    // Only the UI_QUERY_CHANGES parameter is answered, so a query with another code, such as 2039,
    // gets 0.
    if (e->msg == UI_NOTIFY && e->code == UI_PSN_QUERYSIBLINGS && e->param == UI_QUERY_CHANGES)
        return g_cPageChanged;
    if (e->msg == UI_NOTIFY && e->code == UI_PSN_APPLY) g_cPageChanged = 0;
    if (e->msg == UI_NOTIFY && e->code == UI_PSN_HELP) g_calls->OpenHelp();
    return 0;
}
int AddPages(VelmSheetHeader* header, VelmPageDef* pages) {
    g_calls = header->ui;
    // When the page table already holds maxPages entries, the page is not added and 0 is returned.
    if (header->nPages >= header->maxPages) return 0;
    pages[header->nPages++] = {"MMSC", "DIALOG_MMSC", kCPage, 4, CPageProc, nullptr};
    return 1;
}

// Two pages built from the same template and procedure, each with its own log (a, b), so the tests
// can tell them apart.
struct Fixture {
    PageLog a, b;
    SheetDef def;
    Fixture() {
        def.pages.push_back({"Service", &kPage, PageProc, &a, {}});
        def.pages.push_back({"SMSC", &kPage, PageProc, &b, {}});
    }
};

TEST(Sheet, OpensOnTheStartPageAndCreatesPagesWhenShown) {
    TestHost host;
    Fixture f;
    // Starting on page 1 creates only page b; page 0 gets no window and no events until it is
    // shown.
    f.def.startPage = 1;
    Window* sheet = host.OpenSheet(f.def);
    EXPECT_EQ(GetTitle(sheet), "Velm SMS/MMS Gateway v2015.10.21");
    EXPECT_EQ(ActivePageIndex(sheet), 1);
    EXPECT_EQ(PageWindow(sheet, 0), nullptr);
    EXPECT_EQ(f.b.events, (std::vector<std::string>{"init", "setactive"}));
    EXPECT_FALSE(IsApplyEnabled(sheet));
    // A page never shown gets no apply.
    host.ClickSheetButton(sheet, IDOK);
    EXPECT_TRUE(host.Ended(sheet));
    EXPECT_EQ(host.Result(sheet), IDOK);
    EXPECT_TRUE(f.a.events.empty());
    EXPECT_EQ(f.b.events,
              (std::vector<std::string>{"init", "setactive", "killactive", "apply", "destroy"}));
}

TEST(Sheet, CancelWithoutChangesClosesWithoutAQuestion) {
    TestHost host;
    Fixture f;
    Window* sheet = host.OpenSheet(f.def);
    host.ClickTab(sheet, 1);
    host.ClickSheetButton(sheet, IDCANCEL);
    EXPECT_TRUE(host.Ended(sheet));
    EXPECT_EQ(host.Result(sheet), IDCANCEL);
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_EQ(f.a.events.back(), "destroy");
    EXPECT_TRUE(host.Failures().empty());
}

TEST(Sheet, CancelAfterAChangeAsksAndNoOrCancelKeepTheSheet) {
    // Both No and Cancel must leave the sheet open with the change still pending.
    for (int answer : {IDNO, IDCANCEL}) {
        TestHost host;
        Fixture f;
        Window* sheet = host.OpenSheet(f.def);
        host.Type(PageWindow(sheet, 0), IDC_VALUE, "x");
        EXPECT_TRUE(UnsavedChanges());
        EXPECT_TRUE(IsApplyEnabled(sheet));
        host.ClickTab(sheet, 1);  // the question comes from whichever page is active
        host.AnswerNext(answer);
        host.ClickSheetButton(sheet, IDCANCEL);
        EXPECT_EQ(host.LastMessage().text, "Exit without saving configuration changes?");
        EXPECT_EQ(host.LastMessage().flags,
                  static_cast<unsigned>(MB_YESNOCANCEL | MB_ICONQUESTION));
        EXPECT_FALSE(host.Ended(sheet));
        EXPECT_TRUE(UnsavedChanges());  // the change is still pending
        // A Yes answer lets Escape close the sheet as a cancel, and page a receives reset before
        // destroy.
        host.AnswerNext(IDYES);
        host.PressEscape(sheet);
        EXPECT_TRUE(host.Ended(sheet));
        EXPECT_EQ(host.Result(sheet), IDCANCEL);
        EXPECT_EQ(f.a.events.back(), "destroy");
        EXPECT_NE(std::find(f.a.events.begin(), f.a.events.end(), "reset"), f.a.events.end());
        EXPECT_TRUE(host.Failures().empty());
    }
}

TEST(Sheet, ChangeOnlyOnACompanionPageIsSeenThroughQuery2038) {
    TestHost host;
    Fixture f;
    g_cPageChanged = 0;
    // With a limit of 4 and two fixture pages, the library's page becomes index 2.
    EXPECT_EQ(AddCompanionPages(f.def, AddPages, 4), 1);
    ASSERT_EQ(f.def.pages.size(), 3u);
    EXPECT_EQ(f.def.pages[2].title, "MMSC");
    Window* sheet = host.OpenSheet(f.def);
    host.ClickTab(sheet, 2);
    Window* mmsc = PageWindow(sheet, 2);
    ASSERT_NE(mmsc, nullptr);
    EXPECT_EQ(GetText(mmsc, 302), "8002");
    EXPECT_FALSE(SheetHasChanges());
    host.Click(mmsc, 301);
    // CPageProc sets only its own flag, so this program's flag stays clear; SheetHasChanges still
    // sees the change through the query.
    EXPECT_FALSE(UnsavedChanges());  // only the library knows of its change
    EXPECT_TRUE(IsApplyEnabled(sheet));
    EXPECT_TRUE(SheetHasChanges());
    EXPECT_EQ(QuerySiblings(sheet, 2039, 0), 0);  // another code is not answered
    host.ClickTab(sheet, 0);
    // No keeps the sheet open, so the Apply button below is still there to press.
    host.AnswerNext(IDNO);
    host.ClickSheetButton(sheet, IDCANCEL);
    EXPECT_EQ(host.LastMessage().text, "Exit without saving configuration changes?");
    EXPECT_FALSE(host.Ended(sheet));
    // Apply clears both flags; then cancel asks nothing.
    host.ClickSheetButton(sheet, IDAPPLY);
    EXPECT_FALSE(SheetHasChanges());
    host.ClickSheetButton(sheet, IDCANCEL);
    EXPECT_TRUE(host.Ended(sheet));
    // The only message is the question asked before the apply; the second cancel asks nothing.
    EXPECT_EQ(host.Messages().size(), 1u);
}

TEST(Sheet, ApplyRefusedByAPageKeepsTheSheetOnThatPage) {
    TestHost host;
    Fixture f;
    Window* sheet = host.OpenSheet(f.def);
    host.ClickTab(sheet, 1);
    // Visiting page 1 creates it, so OK sends it apply; its refusal moves the sheet to page 1.
    host.ClickTab(sheet, 0);
    host.Type(PageWindow(sheet, 0), IDC_VALUE, "x");
    f.b.refuseApply = true;
    host.ClickSheetButton(sheet, IDOK);
    EXPECT_FALSE(host.Ended(sheet));
    EXPECT_EQ(ActivePageIndex(sheet), 1);
    EXPECT_TRUE(IsApplyEnabled(sheet));
    // ApplySheet returns false while page b refuses, and true once it no longer does.
    EXPECT_FALSE(ApplySheet());
    f.b.refuseApply = false;
    EXPECT_TRUE(ApplySheet());
    EXPECT_FALSE(UnsavedChanges());
    EXPECT_FALSE(IsApplyEnabled(sheet));
    EXPECT_FALSE(host.ClickSheetButton(sheet, IDAPPLY));  // disabled now
    EXPECT_EQ(host.Failures().size(), 1u);
}

TEST(Sheet, LeavingAPageCanBeRefused) {
    TestHost host;
    Fixture f;
    Window* sheet = host.OpenSheet(f.def);
    f.a.refuseLeave = true;
    host.ClickTab(sheet, 1);
    EXPECT_EQ(ActivePageIndex(sheet), 0);
    // The refused leave means page 1 was never created.
    EXPECT_EQ(PageWindow(sheet, 1), nullptr);
    // OK validates the active page first: a refusal stops before any apply.
    host.ClickSheetButton(sheet, IDOK);
    EXPECT_FALSE(host.Ended(sheet));
    EXPECT_EQ(std::count(f.a.events.begin(), f.a.events.end(), "apply"), 0);
    f.a.refuseLeave = false;
    EXPECT_TRUE(SelectPage(sheet, 1));
    EXPECT_EQ(ActivePageIndex(sheet), 1);
}

TEST(Sheet, SaveBeforeActionAnswers) {
    struct Case {
        int answer;
        bool applyFails;
        bool applied;
        bool actionRuns;
    };
    // Each case gives the answer, whether page a refuses apply, whether the change ends up saved,
    // and whether the action runs.
    const Case cases[] = {
        {IDYES, false, true, true},
        {IDNO, false, false, true},  // the action goes ahead without saving
        {IDCANCEL, false, false, true},
        {IDYES, true, false, false},  // Yes and a failing apply abandon the action
    };
    for (const Case& c : cases) {
        TestHost host;
        Fixture f;
        Window* sheet = host.OpenSheet(f.def);
        Window* page = PageWindow(sheet, 0);
        host.Type(page, IDC_VALUE, "x");
        f.a.refuseApply = c.applyFails;
        host.AnswerNext(c.answer);
        host.Click(page, IDC_START);
        EXPECT_EQ(host.LastMessage().text, "Save configuration changes?");
        EXPECT_EQ(f.a.actionRan, c.actionRuns) << c.answer;
        // Saved is measured as no changes left pending after the click.
        EXPECT_EQ(!UnsavedChanges(), c.applied) << c.answer;
        EXPECT_TRUE(host.Failures().empty());
    }
    // Without changes nothing is asked.
    TestHost host;
    Fixture f;
    Window* sheet = host.OpenSheet(f.def);
    host.Click(PageWindow(sheet, 0), IDC_START);
    EXPECT_TRUE(f.a.actionRan);
    EXPECT_TRUE(host.Messages().empty());
}

TEST(Sheet, HelpOnlyWhenTheManualExists) {
    TestHost host;
    Fixture f;
    f.def.help = true;
    // The manual file does not exist, so the Help click returns false.
    SetHelpManualPath("/nonexistent/velmsms.pdf");
    Window* sheet = host.OpenSheet(f.def);
    EXPECT_FALSE(host.ClickSheetButton(sheet, IDHELP));

    char tmpl[] = "/tmp/velm-help-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string manual = dir + "/velmsms.pdf";
    std::ofstream(manual) << "%PDF-1.4\n";
    SetHelpManualPath(manual);
    // The manual's folder is made allowed before the sheet that should open it.
    SetAllowedDirectories({dir});
    Fixture g;
    g.def.help = true;
    ASSERT_EQ(AddCompanionPages(g.def, AddPages, 4), 1);
    Window* sheet2 = host.OpenSheet(g.def);
    // Each page's Help opens the manual at that page's chapter, named after its dialog; a
    // companion library's page asks through the C calls and gets its own chapter too.
    EXPECT_TRUE(host.ClickSheetButton(sheet2, IDHELP));
    host.ClickTab(sheet2, 2);
    EXPECT_TRUE(host.ClickSheetButton(sheet2, IDHELP));
    std::string canonical = std::filesystem::canonical(manual).string();
    // Each document is the canonical manual path, then '#', then the active page's dialog name.
    EXPECT_EQ(host.OpenedDocuments(),
              (std::vector<std::string>{canonical + "#DIALOG_PAGE", canonical + "#DIALOG_MMSC"}));
    std::filesystem::remove_all(dir);
    // Clears the manual path so later tests start without one.
    SetHelpManualPath("");
}

TEST(Sheet, PageTimersTickEverySecondAndStopWithTheSheet) {
    TestHost host;
    Fixture f;
    Window* sheet = host.OpenSheet(f.def);
    host.ClickTab(sheet, 1);
    // With the 1000 ms timer, 2500 ms gives two ticks on each page, active or not.
    host.Advance(2500);
    EXPECT_EQ(f.a.ticks, 2);  // pages keep ticking when not active
    EXPECT_EQ(f.b.ticks, 2);
    host.ClickSheetButton(sheet, IDCANCEL);
    host.Advance(5000);
    // After cancel closes the sheet, 5000 ms more adds no ticks.
    EXPECT_EQ(f.a.ticks, 2);
}

TEST(Sheet, SetTextIfChangedIgnoresCaseAndLongTails) {
    TestHost host;
    Fixture f;
    Window* sheet = host.OpenSheet(f.def);
    Window* page = PageWindow(sheet, 0);
    EXPECT_TRUE(SetTextIfChanged(page, IDC_STATUS, "Running"));
    // The comparison ignores case, so RUNNING counts as unchanged and the label keeps "Running".
    EXPECT_FALSE(SetTextIfChanged(page, IDC_STATUS, "RUNNING"));
    EXPECT_EQ(GetText(page, IDC_STATUS), "Running");
    EXPECT_TRUE(SetTextIfChanged(page, IDC_STATUS, "Stopped"));
    std::string longText(600, 'a');
    EXPECT_TRUE(SetTextIfChanged(page, IDC_STATUS, longText));
    // The control is read as 499 characters, so the same long text counts as a change again.
    EXPECT_TRUE(SetTextIfChanged(page, IDC_STATUS, longText));
    // The 499-character prefix equals what is read back from the control, so it is not a change.
    EXPECT_FALSE(SetTextIfChanged(page, IDC_STATUS, longText.substr(0, 499)));
}

}  // namespace
