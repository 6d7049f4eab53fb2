// Fuzz target: any sequence of browser input and program changes against a dialog with every
// control kind. The window system must never crash or step outside its lists, and every
// snapshot sent to the browser must stay valid UTF-8 without raw control bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/internal.h"
#include "ui/testhost.h"

namespace {

// Ids run upward from 101 in declaration order.
enum {
    IDC_EDIT = 101,
    IDC_CHECK,
    IDC_R1,
    IDC_R2,
    IDC_LIST,
    IDC_COMBO,
    IDC_VIEW,
    IDC_PLAIN,
    IDC_TEXT
};
// Also holds ids with no control (0, 9999 and -1) so every call and input meets missing controls
// as well.
const int kIds[] = {0,        IDC_EDIT,  IDC_CHECK, IDC_R1, IDC_R2,   IDC_LIST, IDC_COMBO,
                    IDC_VIEW, IDC_PLAIN, IDC_TEXT,  IDOK,   IDCANCEL, 9999,     -1};

const DialogTemplate kAll = {
    "DIALOG_FUZZ",
    "Fuzz",
    {
        {Label("&Edit:"), Edit(IDC_EDIT, 10, 0, 40), Check(IDC_CHECK, "&Check")},
        {Radio(IDC_R1, "One", UI_GROUPSTART), Radio(IDC_R2, "Two")},
        {GroupBox("Lists", 2)},
        {ListBox(IDC_LIST, 10, 4, UI_SORT | UI_MULTISEL, "4,8"), DropDown(IDC_COMBO, 10, UI_SORT)},
        {ListView(IDC_VIEW, "A:4|B:6", 5, UI_VIRTUAL | UI_MULTISEL),
         ListView(IDC_PLAIN, "A:4|B:6", 5)},
        {TextBlock("text", IDC_TEXT), Button(IDOK, "OK", UI_DEFAULT), Button(IDCANCEL, "Cancel")},
    }};

// Read from the input before the dialog opens and put in front of every virtual row, so row text
// can carry any bytes into the snapshot.
std::string g_cell;

// Returns 0 for every message, so all controls keep their default handling.
intptr_t Proc(Window* w, const Event& e) {
    if (e.msg == UI_INIT) SetRowCount(w, IDC_VIEW, 1000);
    if (e.msg == UI_GETROW) *e.text = g_cell + std::to_string(e.row);
    (void)w;
    return 0;
}

// Reads the fuzz input front to back; once it runs out, Byte gives 0, so every later read stays
// defined.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() { return n ? (--n, *p++) : 0; }
    // Two bytes make a signed 16-bit value, so indices and counts range over -32768 to 32767,
    // negative ones included.
    int Int() { return static_cast<int16_t>(Byte() << 8 | Byte()); }
    std::string Text() {
        // Lengths run from 0 to 47 and stop early when the input ends.
        size_t len = Byte() % 48;
        std::string s;
        while (len-- && n) s += static_cast<char>(Byte());
        return s;
    }
};

// Rejects any byte below 0x20; a byte of 0x80 or more must start a sequence of 2, 3 or 4 bytes,
// each following byte must be a continuation byte, and a sequence may not run past the end.
bool ValidJsonText(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20) return false;
        if (c < 0x80) continue;
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (!len || i + len > s.size()) return false;
        for (int k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        // Skips the continuation bytes just checked.
        i += len - 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TestHost host;
    Reader r{data, size};
    g_cell = r.Text();
    Window* w = host.Open(kAll, Proc);
    static const char* const kTypes[] = {"change",   "click",    "select", "dblclick", "key",
                                         "colclick", "view",     "focus",  "enter",    "close",
                                         "tab",      "sheetbtn", "find"};
    while (r.n) {
        // A "close" input or an OK or Cancel button can end the dialog, so a fresh one is opened
        // to keep every call on a live window.
        if (host.Ended(w)) w = host.Open(kAll, Proc);
        uint8_t op = r.Byte();
        int id = kIds[r.Byte() % (sizeof kIds / sizeof kIds[0])];
        // A set high bit picks a program call by op % 8; otherwise op picks a browser input type.
        if (op & 0x80) {  // the program changes something
            switch (op % 8) {
                case 0:
                    SetText(w, id, r.Text());
                    break;
                case 1:
                    AddItem(w, id, r.Text(), r.Int());
                    break;
                case 2:
                    DeleteItem(w, id, r.Int());
                    break;
                case 3:
                    SetRowCount(w, id, r.Int());
                    break;
                case 4:
                    EnsureVisible(w, id, r.Int());
                    break;
                case 5:
                    InsertItem(w, id, r.Int(), r.Text());
                    break;
                case 6:
                    SetSelections(w, id, {r.Int(), r.Int(), r.Int()});
                    break;
                default:
                    SetItemText(w, id, r.Int(), r.Text());
                    break;
            }
        } else {
            ui::Input in;
            // The serial addresses the current window, so inputs reach the dialog just opened.
            in.win = w->serial;
            in.ctl = id;
            in.type = kTypes[op % (sizeof kTypes / sizeof kTypes[0])];
            in.text = r.Text();
            in.index = r.Int();
            in.count = r.Int();
            // Adds up to three selection indices.
            for (int k = r.Byte() % 4; k > 0; --k) in.sel.push_back(r.Int());
            ui::ApplyInput(in);
        }
        // Checked after every step; abort makes the fuzzer report the input.
        std::string json = ui::SnapshotJson(w);
        if (!ValidJsonText(json)) abort();
        // Bounds the list so long inputs do not grow it without limit.
        if (ItemCount(w, IDC_LIST) > 200) ClearItems(w, IDC_LIST);
    }
    return 0;
}
