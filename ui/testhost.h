// The test host: the window system without HTTP, driven synchronously by a test.
//
//   TestHost host;                                    // test mode + test clock, for this scope
//   Window* d = host.Open(kSmpp, SmppProc, &desc);    // UI_INIT has run; no loop is entered
//   host.Type(d, IDC_HOST, "smsc.example");           // sets the text, sends UI_CHANGED
//   host.AnswerNext(IDYES);                            // the next message box answers Yes
//   host.OnOpen("DIALOG_ROUTING", [&](Window* r) { host.Click(r, IDOK); });
//   host.Click(d, IDOK);                               // handlers run now, nested boxes included
//   EXPECT_TRUE(host.Ended(d));
//   EXPECT_EQ(host.LastMessage().text, "SMPP Connection OK");
//   host.Advance(1000);                                // timers due within 1 s fire in order
//
// A message box with no answer queued, or a dialog whose OnOpen script leaves it open, is a
// script failure: it is recorded (Failures(), and a GoogleTest-independent stderr line) and
// answered with the choice that changes nothing / closed with IDCANCEL, so a test never hangs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/sheet.h"

struct ShownMessage {
    std::string text;
    std::string caption;
    unsigned flags = 0;
    int answer = 0;
    std::string owner;  // resource name of the window it was shown over ("" when none)
};

struct TestHost {
    TestHost();
    ~TestHost();  // discards the windows still open (no UI_DESTROY) and leaves test mode
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Opens a dialog (UI_INIT runs) without a loop; it stays readable after it ends.
    Window* Open(const DialogTemplate& tpl, DialogProc proc, void* param = nullptr,
                 Window* owner = nullptr);
    // Opens the sheet on its start page.
    Window* OpenSheet(SheetDef& sheet);

    // User input, as the browser would send it. Each returns false (and records a failure)
    // when the control is missing, hidden, disabled or the window is not the top window.
    bool Type(Window* w, int id, std::string_view text);  // replaces the text
    bool Click(Window* w, int id);                        // button, check box, radio button
    bool Pick(Window* w, int id, int index);              // select one item (-1 = none)
    bool Pick(Window* w, int id, std::string_view itemText);
    bool PickMany(Window* w, int id, const std::vector<int>& rows);
    bool DoubleClick(Window* w, int id, int row);
    bool Key(Window* w, int id, int keyCode);  // UI_KEY_ENTER, UI_KEY_DELETE, UI_KEY_INSERT
    bool ColumnClick(Window* w, int id, int column);
    bool TypeAhead(Window* w, int id, std::string_view prefix);  // letters typed in a list
    bool PressEnter(Window* w);   // the default button, as Enter in an edit
    bool PressEscape(Window* w);  // IDCANCEL, as Escape or the close box
    bool Focus(Window* w, int id);
    // The sheet's tabs and buttons: IDOK, IDCANCEL, IDAPPLY, IDHELP.
    bool ClickTab(Window* sheet, int index);
    bool ClickSheetButton(Window* sheet, int id);

    // Message boxes take queued answers in order.
    void AnswerNext(int answer);
    // Runs script when a dialog with this resource name is next opened by program code (in a
    // nested DialogBox); one-shot, in order of registration.
    void OnOpen(const std::string& resourceName, std::function<void(Window*)> script);

    // Advances the test clock, firing due timers (and their repeats) in time order.
    void Advance(unsigned ms);
    uint64_t Now() const;

    bool Ended(Window* w) const;
    intptr_t Result(Window* w) const;
    // Virtual list view cell as the browser would request it.
    std::string RowText(Window* w, int id, int row, int col);

    const std::vector<ShownMessage>& Messages() const;
    ShownMessage LastMessage() const;  // empty when none
    void ClearMessages();
    std::vector<std::string> ProgressLines() const;    // posted under the wait state
    int WaitDepth() const;                             // current wait-state nesting
    std::vector<std::string> OpenedDocuments() const;  // OpenDocument / OpenHelp / OpenUrl
    std::vector<std::string> Failures() const;         // script problems (should stay empty)
};
