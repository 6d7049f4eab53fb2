// Dialogs under the test host: controls and their notifications, validation with message
// boxes and focus, nested modal dialogs, timers on the test clock, lists (sorted, multi-select,
// virtual), the wait state, posted work, modality, and the file-open and text editor dialogs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "ui/testhost.h"
#include "ui/wait.h"

namespace fs = std::filesystem;

namespace {

// Control ids used by both templates and by TestProc; IDC_NAME also names the edit of the inner
// dialog, and logged commands show these numbers, so "cmd 101:1" is a change on IDC_NAME with code
// 1.
enum {
    IDC_NAME = 101,
    IDC_PORT = 102,
    IDC_SSL = 103,
    IDC_A = 104,
    IDC_B = 105,
    IDC_C = 106,
    IDC_LIST = 107,
    IDC_VIEW = 108,
    IDC_NESTED = 109,
    IDC_TYPE = 110,
    IDC_OFF = 111,
    IDC_NOTE = 112
};

// Handed to host.Open as the dialog parameter and read back by TestProc through GetDialogParam, so
// each test sees what the procedure saw and can steer it.
struct Log {
    // Filled in handling order: "init", "destroy", or "cmd <id>:<code>", with " on" or " off"
    // added for IDC_SSL.
    std::vector<std::string> events;
    // Counts UI_TIMER messages from any timer id.
    int timerTicks = 0;
    // When true, TestProc claims IDCANCEL by returning 1, so Escape leaves the dialog open.
    bool refuseCancel = false;
    // Stays -1 until IDC_NESTED is clicked.
    intptr_t nestedResult = -1;
    // Filled from e.param of the last UI_COLUMNCLICK on IDC_VIEW.
    int lastColumn = -1;
};

// IDC_NAME keeps at most 10 characters, as the typing test shows; A and B share one radio group
// because C starts another; IDC_OFF starts disabled; OK is the default button that PressEnter
// triggers.
const DialogTemplate kDialog = {
    "DIALOG_TEST",
    "Test",
    {
        {Label("&Name:"), Edit(IDC_NAME, 20, 0, 10)},
        {Label("&Port:"), Edit(IDC_PORT, 6, UI_NUMBER)},
        {Check(IDC_SSL, "Use &SSL")},
        {Radio(IDC_A, "A", UI_GROUPSTART), Radio(IDC_B, "B"), Radio(IDC_C, "C", UI_GROUPSTART)},
        {ListBox(IDC_LIST, 20, 5, UI_SORT | UI_MULTISEL)},
        {ListView(IDC_VIEW, "Number:8|Text:20", 10, UI_VIRTUAL)},
        {DropDown(IDC_TYPE, 10), Button(IDC_OFF, "Off", UI_DISABLED), TextBlock("note", IDC_NOTE)},
        {Button(IDC_NESTED, "&Nested"), Button(IDOK, "OK", UI_DEFAULT), Button(IDCANCEL, "Cancel")},
    }};

// Its OK is the default button, so PressEnter on the inner dialog reaches InnerProc.
const DialogTemplate kInner = {"DIALOG_INNER",
                               "Inner",
                               {
                                   {Edit(IDC_NAME, 10)},
                                   {Button(IDOK, "OK", UI_DEFAULT), Button(IDCANCEL, "Cancel")},
                               }};

// Ends the inner dialog with 42 only when the edit reads exactly "yes", otherwise with 7; every
// other message returns 0 and is left to the default handling.
intptr_t InnerProc(Window* w, const Event& e) {
    if (e.msg == UI_COMMAND && e.id == IDOK) {
        EndDialog(w, GetText(w, IDC_NAME) == "yes" ? 42 : 7);
        return 1;
    }
    return 0;
}

// Returning 1 claims a message; an IDOK branch that returns 1 without EndDialog keeps the dialog
// open.
intptr_t TestProc(Window* w, const Event& e) {
    Log& log = *static_cast<Log*>(GetDialogParam(w));
    switch (e.msg) {
        case UI_INIT:
            SetText(w, IDC_NAME, "initial");
            // The virtual list view stores no rows; each of the 100000 rows gets its text from
            // UI_GETROW on demand.
            SetRowCount(w, IDC_VIEW, 100000);
            for (const char* t : {"one", "two"}) AddItem(w, IDC_TYPE, t);
            SetFocus(w, IDC_PORT);
            log.events.push_back("init");
            return 1;
        // Column 0 holds the row number counted from 1 and other columns "row N" counted from 0,
        // so row 5 gives "6" and "row 5".
        case UI_GETROW:
            *e.text = e.col == 0 ? std::to_string(e.row + 1) : "row " + std::to_string(e.row);
            return 1;
        case UI_TIMER:
            log.timerTicks++;
            return 1;
        // Returns 0 after logging so the default destroy handling still runs.
        case UI_DESTROY:
            log.events.push_back("destroy");
            return 0;
        case UI_COMMAND:
            // IsChecked is read while the command is handled, which shows the check box has
            // already toggled when the procedure hears of the click.
            log.events.push_back("cmd " + std::to_string(e.id) + ":" + std::to_string(e.code) +
                                 (e.id == IDC_SSL ? (IsChecked(w, IDC_SSL) ? " on" : " off") : ""));
            if (e.id == IDC_VIEW && e.code == UI_COLUMNCLICK)
                log.lastColumn = static_cast<int>(e.param);
            // DialogBox returns only when the inner dialog ends, so nestedResult is set before the
            // outer click returns.
            if (e.id == IDC_NESTED) {
                log.nestedResult = DialogBox(w, kInner, InnerProc);
                return 1;
            }
            // Claiming IDCANCEL keeps the default cancel handling from ending the dialog.
            if (e.id == IDCANCEL && log.refuseCancel) return 1;
            if (e.id == IDOK) {
                // The name is checked before the port, so an empty name shows only the error box
                // and never the port question.
                if (GetText(w, IDC_NAME).empty()) {
                    MessageBox(w, "Please enter a name.", kProgramTitle, MB_OK | MB_ICONERROR);
                    SetFocus(w, IDC_NAME);
                    return 1;
                }
                bool ok;
                // Only the ok flag is used; the parsed value is dropped.
                GetNumber(w, IDC_PORT, &ok);
                // Only IDYES lets a bad port through; IDNO moves focus back to IDC_PORT and keeps
                // the dialog open.
                if (!ok && MessageBox(w, "Port is not a number.\nSave anyway?", kProgramTitle,
                                      MB_YESNO | MB_ICONQUESTION) != IDYES) {
                    SetFocus(w, IDC_PORT);
                    return 1;
                }
                // host.Result reads this code, and UI_DESTROY is logged after it.
                EndDialog(w, IDOK);
                return 1;
            }
            return 0;
    }
    return 0;
}

TEST(Dialog, InitTextsFocusAndTyping) {
    TestHost host;
    Log log;
    // Open runs UI_INIT before it returns, so "init" is already the only event.
    Window* w = host.Open(kDialog, TestProc, &log);
    EXPECT_EQ(log.events, std::vector<std::string>{"init"});
    EXPECT_EQ(GetText(w, IDC_NAME), "initial");
    EXPECT_EQ(GetFocus(w), IDC_PORT);
    EXPECT_EQ(ResourceName(w), std::string("DIALOG_TEST"));
    // The edit's length limit holds for typed text and for the program's own SetText.
    EXPECT_TRUE(host.Type(w, IDC_NAME, "abcdefghijklmnop"));
    // Typing sixteen characters leaves the first ten, moves focus to the typed control and reports
    // code 1.
    EXPECT_EQ(GetText(w, IDC_NAME), "abcdefghij");
    EXPECT_EQ(GetFocus(w), IDC_NAME);
    EXPECT_EQ(log.events.back(), "cmd 101:1");
    // Typing the same text again is no change.
    size_t n = log.events.size();
    // Typing the current text again sends no command.
    host.Type(w, IDC_NAME, "abcdefghij");
    EXPECT_EQ(log.events.size(), n);
    EXPECT_TRUE(host.Failures().empty());
}

TEST(Dialog, NumbersAreReadStrictly) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    // Surrounding spaces are allowed, signs and letters are not, 4294967295 is the largest
    // accepted value and one more fails, and leading zeros still read as decimal 80.
    const Case cases[] = {{"", false, 0},           {"12", true, 12},
                          {" 7 ", true, 7},         {"1a", false, 0},
                          {"-1", false, 0},         {"4294967295", true, 4294967295u},
                          {"4294967296", false, 0}, {"00080", true, 80}};
    TestHost host;
    Log log;
    Window* w = host.Open(kDialog, TestProc, &log);
    for (const Case& c : cases) {
        SetText(w, IDC_PORT, c.text);
        // Preset to the opposite of the expected flag, so the check proves GetNumber wrote ok for
        // every case.
        bool ok = !c.ok;
        EXPECT_EQ(GetNumber(w, IDC_PORT, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

TEST(Dialog, CheckBoxesAndRadioGroups) {
    TestHost host;
    Log log;
    Window* w = host.Open(kDialog, TestProc, &log);
    // The procedure sees the new state of a check box when it hears of the click.
    host.Click(w, IDC_SSL);
    EXPECT_EQ(log.events.back(), "cmd 103:0 on");
    host.Click(w, IDC_SSL);
    EXPECT_EQ(log.events.back(), "cmd 103:0 off");
    // A and B form one group; C starts another.
    host.Click(w, IDC_A);
    // Clicking C leaves A checked because they are in different groups; clicking B then clears A
    // but not C, and SetCheck follows the same group rule.
    host.Click(w, IDC_C);
    EXPECT_TRUE(IsChecked(w, IDC_A));
    EXPECT_TRUE(IsChecked(w, IDC_C));
    host.Click(w, IDC_B);
    EXPECT_FALSE(IsChecked(w, IDC_A));
    EXPECT_TRUE(IsChecked(w, IDC_B));
    EXPECT_TRUE(IsChecked(w, IDC_C));
    SetCheck(w, IDC_A, true);
    EXPECT_FALSE(IsChecked(w, IDC_B));
}

TEST(Dialog, DisabledHiddenAndMissingControlsRefuseInput) {
    TestHost host;
    Log log;
    Window* w = host.Open(kDialog, TestProc, &log);
    // Each refused input returns false and adds one entry to Failures: a disabled button, a hidden
    // check box, an id with no control and typing into a text block make four.
    EXPECT_FALSE(host.Click(w, IDC_OFF));
    Show(w, IDC_SSL, false);
    EXPECT_FALSE(host.Click(w, IDC_SSL));
    EXPECT_FALSE(host.Click(w, 9999));
    EXPECT_FALSE(host.Type(w, IDC_NOTE, "x"));  // a text block takes no typing
    EXPECT_EQ(host.Failures().size(), 4u);
    Enable(w, IDC_OFF, true);
    // After Enable the same click is accepted.
    EXPECT_TRUE(host.Click(w, IDC_OFF));
    SetTextColor(w, IDC_NOTE, UI_COLOR_RED);
    EXPECT_EQ(GetTextColor(w, IDC_NOTE), static_cast<uint32_t>(UI_COLOR_RED));
}

TEST(Dialog, ValidationShowsErrorKeepsDialogOpenAndMovesFocus) {
    TestHost host;
    Log log;
    Window* w = host.Open(kDialog, TestProc, &log);
    // Emptying the name makes OK take the first validation branch.
    host.Type(w, IDC_NAME, "");
    host.Click(w, IDOK);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text, "Please enter a name.");
    // The caption is kProgramTitle as TestProc passes it, and the owner is reported by its
    // resource name.
    EXPECT_EQ(host.LastMessage().caption, "Velm SMS/MMS Gateway v2015.10.21");
    EXPECT_EQ(host.LastMessage().flags & 0xF0, static_cast<unsigned>(MB_ICONERROR));
    EXPECT_EQ(host.LastMessage().owner, "DIALOG_TEST");
    EXPECT_FALSE(host.Ended(w));
    EXPECT_EQ(GetFocus(w), IDC_NAME);

    // A question answered No keeps the dialog; Yes lets it close.
    host.Type(w, IDC_NAME, "n");
    // A nonempty name passes the first check, and "x" makes GetNumber fail, so the question comes
    // up.
    host.Type(w, IDC_PORT, "x");
    // AnswerNext queues the reply for the next message box the host shows.
    host.AnswerNext(IDNO);
    host.PressEnter(w);  // the default button
    EXPECT_FALSE(host.Ended(w));
    EXPECT_EQ(GetFocus(w), IDC_PORT);
    host.AnswerNext(IDYES);
    host.PressEnter(w);
    // After Yes, EndDialog(IDOK) ends the dialog and UI_DESTROY is the last event.
    EXPECT_TRUE(host.Ended(w));
    EXPECT_EQ(host.Result(w), IDOK);
    EXPECT_EQ(log.events.back(), "destroy");
    EXPECT_TRUE(host.Failures().empty());
}

TEST(Dialog, UnansweredQuestionIsAFailureAndChangesNothing) {
    TestHost host;
    Log log;
    Window* w = host.Open(kDialog, TestProc, &log);
    host.Type(w, IDC_PORT, "x");
    host.Click(w, IDOK);
    // With no queued answer the host answers IDNO, which changes nothing, and records a failure.
    EXPECT_EQ(host.LastMessage().answer, IDNO);
    EXPECT_FALSE(host.Ended(w));
    ASSERT_EQ(host.Failures().size(), 1u);
    // An answer that is not a button of the box is refused too.
    host.AnswerNext(IDOK);
    // IDOK is not a button of a yes/no box, so the queued answer is refused, IDNO is used again,
    // and a second failure is recorded.
    host.Click(w, IDOK);
    EXPECT_EQ(host.LastMessage().answer, IDNO);
    EXPECT_EQ(host.Failures().size(), 2u);
}

TEST(Dialog, EscapeCancelsUnlessTheProcedureRefuses) {
    TestHost host;
    Log log;
    log.refuseCancel = true;
    Window* w = host.Open(kDialog, TestProc, &log);
    // Escape sends IDCANCEL through TestProc; only when the procedure does not claim it does the
    // default handling end the dialog with IDCANCEL.
    host.PressEscape(w);
    EXPECT_FALSE(host.Ended(w));
    log.refuseCancel = false;
    host.PressEscape(w);
    EXPECT_TRUE(host.Ended(w));
    EXPECT_EQ(host.Result(w), IDCANCEL);
}

TEST(Dialog, NestedDialogRunsItsScriptAndOwnerIsModal) {
    TestHost host;
    Log log;
    Window* w = host.Open(kDialog, TestProc, &log);
    Window* seenOwner = nullptr;
    // The script runs when a dialog with this resource name opens, inside the DialogBox call that
    // TestProc makes.
    host.OnOpen("DIALOG_INNER", [&](Window* inner) {
        seenOwner = GetOwner(inner);
        // While the inner dialog is up, the outer one takes no input.
        EXPECT_FALSE(host.Click(w, IDC_SSL));
        host.Type(inner, IDC_NAME, "yes");
        host.PressEnter(inner);
    });
    host.Click(w, IDC_NESTED);
    // 42 because the script typed "yes" before pressing Enter.
    EXPECT_EQ(log.nestedResult, 42);
    EXPECT_EQ(seenOwner, w);
    EXPECT_EQ(host.Failures().size(), 1u);  // the refused click above
    // Once the inner dialog is gone the outer one is the top window again.
    EXPECT_EQ(TopWindow(), w);

    // A nested dialog the script leaves open is closed with IDCANCEL and reported.
    host.Click(w, IDC_NESTED);
    EXPECT_EQ(log.nestedResult, IDCANCEL);
    EXPECT_EQ(host.Failures().size(), 2u);
}

TEST(Dialog, TimersFollowTheTestClockAndDieWithTheWindow) {
    TestHost host;
    Log log;
    Window* w = host.Open(kDialog, TestProc, &log);
    // Timer 1 fires at each full period on the test clock: none at 999 ms, one at 1000, and 3000
    // more give ticks at 2000, 3000 and 4000 for 4.
    SetTimer(w, 1, 1000);
    host.Advance(999);
    EXPECT_EQ(log.timerTicks, 0);
    host.Advance(1);
    EXPECT_EQ(log.timerTicks, 1);
    host.Advance(3000);
    EXPECT_EQ(log.timerTicks, 4);
    // The 1000 ms after the restart give ticks at 500 and 1000, so 4 becomes 6.
    SetTimer(w, 1, 500);  // restarts with the new period
    host.Advance(1000);
    EXPECT_EQ(log.timerTicks, 6);
    KillTimer(w, 1);
    host.Advance(5000);
    EXPECT_EQ(log.timerTicks, 6);
    // Timer 2 is still running when Escape closes the dialog; no tick follows, so the timer ended
    // with the window.
    SetTimer(w, 2, 100);
    host.PressEscape(w);
    host.Advance(1000);
    EXPECT_EQ(log.timerTicks, 6);
}

TEST(Dialog, SortedMultiSelectListBox) {
    TestHost host;
    Log log;
    Window* w = host.Open(kDialog, TestProc, &log);
    // Each item's data is its first letter; sorting ignores case, giving Alpha, bravo, charlie,
    // delta.
    for (const char* t : {"delta", "Alpha", "charlie", "bravo"}) AddItem(w, IDC_LIST, t, t[0]);
    EXPECT_EQ(ItemText(w, IDC_LIST, 0), "Alpha");
    EXPECT_EQ(ItemText(w, IDC_LIST, 3), "delta");
    EXPECT_EQ(ItemData(w, IDC_LIST, 1), 'b');
    // FindItem ignores case and returns -1 when nothing matches.
    EXPECT_EQ(FindItem(w, IDC_LIST, "CHARLIE"), 2);
    EXPECT_EQ(FindItem(w, IDC_LIST, "echo"), -1);
    // Indices may be given in any order; GetSelections returns them ascending, and the change is
    // reported with code 2.
    host.PickMany(w, IDC_LIST, {3, 1});
    EXPECT_EQ(GetSelections(w, IDC_LIST), (std::vector<int>{1, 3}));
    EXPECT_EQ(log.events.back(), "cmd 107:2");
    // Deleting an item keeps the selection on the same items.
    DeleteItem(w, IDC_LIST, 0);
    // Removing Alpha shifts the selected bravo and delta from 1 and 3 to 0 and 2; removing bravo
    // next leaves only delta, now at index 1.
    EXPECT_EQ(GetSelections(w, IDC_LIST), (std::vector<int>{0, 2}));
    DeleteItem(w, IDC_LIST, 0);
    EXPECT_EQ(GetSelections(w, IDC_LIST), (std::vector<int>{1}));
    EXPECT_EQ(GetSelectedText(w, IDC_LIST), "delta");
    // The Delete key is reported to the procedure with code 5.
    host.Key(w, IDC_LIST, UI_KEY_DELETE);
    EXPECT_EQ(log.events.back(), "cmd 107:5");
}

TEST(Dialog, TypeAheadFindsTheNextItemByPrefix) {
    TestHost host;
    Log log;
    Window* w = host.Open(kDialog, TestProc, &log);
    for (const char* t : {"bravo", "alpha", "beta", "Charlie", "bet"}) AddItem(w, IDC_LIST, t);
    // alpha bet beta bravo Charlie
    host.TypeAhead(w, IDC_LIST, "b");
    // With nothing selected the search starts at the top, so "bet" is the first match for "b".
    EXPECT_EQ(GetSelectedText(w, IDC_LIST), "bet");
    EXPECT_EQ(log.events.back(), "cmd 107:2");
    host.TypeAhead(w, IDC_LIST, "b");  // the same letter again: the next one
    EXPECT_EQ(GetSelectedText(w, IDC_LIST), "beta");
    host.TypeAhead(w, IDC_LIST, "br");  // a longer prefix starts at the selection
    EXPECT_EQ(GetSelectedText(w, IDC_LIST), "bravo");
    host.TypeAhead(w, IDC_LIST, "C");
    EXPECT_EQ(GetSelectedText(w, IDC_LIST), "Charlie");
    host.TypeAhead(w, IDC_LIST, "a");  // wraps around
    EXPECT_EQ(GetSelectedText(w, IDC_LIST), "alpha");
    size_t n = log.events.size();
    host.TypeAhead(w, IDC_LIST, "zulu");  // nothing matches: nothing changes
    EXPECT_EQ(GetSelectedText(w, IDC_LIST), "alpha");
    EXPECT_EQ(log.events.size(), n);
}

TEST(Dialog, VirtualListViewAndDropDown) {
    TestHost host;
    Log log;
    Window* w = host.Open(kDialog, TestProc, &log);
    EXPECT_EQ(ItemCount(w, IDC_VIEW), 100000);
    // Row 99999 shows "100000" in column 0 because that column counts from 1.
    EXPECT_EQ(host.RowText(w, IDC_VIEW, 99999, 0), "100000");
    // ItemText joins the row's columns with a tab.
    EXPECT_EQ(ItemText(w, IDC_VIEW, 5), "6\trow 5");
    // A double click on an unselected row selects it first.
    host.DoubleClick(w, IDC_VIEW, 99999);
    // The double click first selects the row, reported with code 2, and then reports the double
    // click with code 3, in that order.
    EXPECT_EQ(GetSelection(w, IDC_VIEW), 99999);
    EXPECT_EQ(log.events[log.events.size() - 2], "cmd 108:2");
    EXPECT_EQ(log.events.back(), "cmd 108:3");
    host.ColumnClick(w, IDC_VIEW, 1);
    EXPECT_EQ(log.lastColumn, 1);
    bool ascending = true;
    SetSortIndicator(w, IDC_VIEW, 1, false);
    // Column 1 is shown descending; setting column 5, which does not exist, clears the arrow, so
    // the read gives -1.
    EXPECT_EQ(SortIndicator(w, IDC_VIEW, &ascending), 1);
    EXPECT_FALSE(ascending);
    SetSortIndicator(w, IDC_VIEW, 5, true);  // no such column: no arrow
    EXPECT_EQ(SortIndicator(w, IDC_VIEW), -1);
    // The view has two columns and rows 0 to 99999, so column 2 and row 100000 are both refused.
    EXPECT_FALSE(host.ColumnClick(w, IDC_VIEW, 2));  // there is no third column
    EXPECT_FALSE(host.DoubleClick(w, IDC_VIEW, 100000));
    // Shrinking to 10 rows drops the selection at 99999.
    SetRowCount(w, IDC_VIEW, 10);  // the selection past the end goes
    EXPECT_EQ(GetSelection(w, IDC_VIEW), -1);

    // Pick matches the item text ignoring case; SetText on the drop down selects the matching
    // item.
    host.Pick(w, IDC_TYPE, "TWO");
    EXPECT_EQ(GetText(w, IDC_TYPE), "two");
    SetText(w, IDC_TYPE, "one");
    EXPECT_EQ(GetSelection(w, IDC_TYPE), 0);
}

TEST(Dialog, WaitStateNestsAndCollectsProgress) {
    TestHost host;
    // Each call returns a token and raises the depth by one; restoring a token lowers it once, and
    // progress lines are collected whatever the depth.
    int outer = ShowWaitCursor();
    int inner = ShowWaitCursor();
    EXPECT_EQ(host.WaitDepth(), 2);
    PostProgress("Connecting to 127.0.0.1:2775...");
    RestoreCursor(inner);
    EXPECT_EQ(host.WaitDepth(), 1);
    RestoreCursor(outer);
    EXPECT_EQ(host.WaitDepth(), 0);
    RestoreCursor(outer);  // a second restore does nothing
    EXPECT_EQ(host.WaitDepth(), 0);
    EXPECT_EQ(host.ProgressLines(), std::vector<std::string>{"Connecting to 127.0.0.1:2775..."});
}

TEST(Dialog, WorkPostedFromAnotherThreadRunsOnTheUiThread) {
    TestHost host;
    Log log;
    Window* w = host.Open(kDialog, TestProc, &log);
    std::thread::id uiThread = std::this_thread::get_id(), ranOn;
    // The posted work neither runs on the posting thread nor at once: it waits in a queue until
    // host.Advance runs it on the calling thread.
    std::thread t([&] {
        PostToUiThread([&] {
            ranOn = std::this_thread::get_id();
            SetText(w, IDC_NAME, "found");
        });
    });
    t.join();
    // Even after join the posted change has not run.
    EXPECT_NE(GetText(w, IDC_NAME), "found");
    host.Advance(0);
    EXPECT_EQ(GetText(w, IDC_NAME), "found");
    EXPECT_EQ(ranOn, uiThread);
    // PostCommand delivers the command without toggling the check box, so the log still reads
    // "off".
    PostCommand(w, IDC_SSL);
    host.Advance(0);
    EXPECT_EQ(log.events.back(), "cmd 103:0 off");
}

// mkdtemp creates a fresh folder from the template; the destructor removes it with everything in
// it.
struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/velm-ui-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(CommonDialogs, FileOpenBrowsesOnlyAllowedFolders) {
    TempDir allowed, other;
    fs::create_directories(allowed.path / "logs");
    std::ofstream(allowed.path / "logs" / "day.log") << "x";
    std::ofstream(allowed.path / "readme.txt") << "x";
    std::ofstream(other.path / "secret.txt") << "x";
    // Only the first folder is allowed; paths through ".." or a link that leave it are refused
    // even when they start inside it.
    SetAllowedDirectories({allowed.path.string()});
    EXPECT_TRUE(IsAllowedPath((allowed.path / "readme.txt").string()));
    EXPECT_FALSE(IsAllowedPath((other.path / "secret.txt").string()));
    EXPECT_FALSE(
        IsAllowedPath((allowed.path / ".." / other.path.filename() / "secret.txt").string()));
    fs::create_symlink(other.path / "secret.txt", allowed.path / "link.txt");
    EXPECT_FALSE(IsAllowedPath((allowed.path / "link.txt").string()));

    TestHost host;
    OpenFileRequest req;
    req.startDirectory = allowed.path.string();
    // Filters come as name and pattern pairs; the first, "*.log", hides readme.txt and link.txt,
    // leaving only the logs/ folder at the top.
    req.filters = {"Log files", "*.log", "All files", "*"};
    host.OnOpen(DIALOG_OPENFILE, [&](Window* d) {
        // Folders first, then the files the filter lets through.
        EXPECT_EQ(ItemCount(d, IDC_OPENFILE_LIST), 1);
        EXPECT_EQ(ItemText(d, IDC_OPENFILE_LIST, 0).substr(0, 5), "logs/");
        // A path outside the allowed folders is refused.
        host.Type(d, IDC_OPENFILE_NAME, (other.path / "secret.txt").string());
        // A path outside the allowed folders and a missing file each bring a message box, and the
        // dialog stays open.
        host.PressEnter(d);
        EXPECT_NE(host.LastMessage().text.find("outside"), std::string::npos);
        host.Type(d, IDC_OPENFILE_NAME, "missing.log");
        host.PressEnter(d);
        EXPECT_NE(host.LastMessage().text.find("File not found."), std::string::npos);
        EXPECT_FALSE(host.Ended(d));
        // A double click on a folder enters it; the folder field shows its canonical path with a
        // trailing slash.
        host.DoubleClick(d, IDC_OPENFILE_LIST, 0);
        EXPECT_EQ(GetText(d, IDC_OPENFILE_DIR),
                  fs::canonical(allowed.path / "logs").string() + "/");
        // Picking a file fills in the name; Enter accepts it and GetOpenFileName stores the
        // canonical full path in req.path.
        host.Pick(d, IDC_OPENFILE_LIST, 0);
        EXPECT_EQ(GetText(d, IDC_OPENFILE_NAME), "day.log");
        host.PressEnter(d);
    });
    ASSERT_TRUE(GetOpenFileName(nullptr, &req));
    EXPECT_EQ(req.path, fs::canonical(allowed.path / "logs" / "day.log").string());
    // The streamed message is evaluated only when the check fails, so Failures()[0] exists
    // whenever it is read.
    EXPECT_TRUE(host.Failures().empty()) << host.Failures()[0];
}

TEST(CommonDialogs, TextEditorSavesAndRefusesOutsidePaths) {
    TempDir allowed, other;
    SetAllowedDirectories({allowed.path.string()});
    fs::path file = allowed.path / "TEMPLATE.INI";
    std::ofstream(file) << "[a]\nb=1\n";
    TestHost host;
    // Save starts disabled and is enabled by a change; the saved text is b=2, and the later b=3
    // edit is dropped when Escape's question is answered No.
    host.OnOpen(DIALOG_TEXTEDITOR, [&](Window* d) {
        EXPECT_EQ(GetText(d, IDC_EDITOR_TEXT), "[a]\nb=1\n");
        EXPECT_FALSE(IsEnabled(d, IDC_EDITOR_SAVE));
        host.Type(d, IDC_EDITOR_TEXT, "[a]\nb=2\n");
        host.Click(d, IDC_EDITOR_SAVE);
        host.Type(d, IDC_EDITOR_TEXT, "[a]\nb=3\n");
        host.AnswerNext(IDNO);  // close without saving the second edit
        host.PressEscape(d);
    });
    EditTextFile(nullptr, file.string());
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[a]\nb=2\n");
    EXPECT_EQ(host.LastMessage().text, "Save changes to " + file.string() + "?");

    std::ofstream(other.path / "x.txt") << "x";
    // A file outside the allowed folders brings an "outside" message instead of the editor;
    // OpenDocument refuses it too, while an inside file is accepted and recorded by its canonical
    // path.
    EditTextFile(nullptr, (other.path / "x.txt").string());
    EXPECT_NE(host.LastMessage().text.find("outside"), std::string::npos);
    EXPECT_FALSE(OpenDocument((other.path / "x.txt").string()));
    EXPECT_TRUE(OpenDocument(file.string()));
    EXPECT_EQ(host.OpenedDocuments().back(), fs::canonical(file).string());
    EXPECT_TRUE(host.Failures().empty());
}

}  // namespace
