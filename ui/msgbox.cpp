// Message boxes: drawn over the top window in a browser session, answered from the script
// under the test host, printed to the terminal in command-line mode (or when no window host
// runs).
#include "ui/msgbox.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>

#include "ui/internal.h"

const char* const kProgramTitle = "Velm SMS/MMS Gateway v2015.10.21";

namespace {

bool g_commandLine = false;

struct ButtonSet {
    unsigned type;
    int buttons[3];
};
const ButtonSet kButtonSets[] = {
    {MB_OK, {IDOK, 0, 0}},
    {MB_OKCANCEL, {IDOK, IDCANCEL, 0}},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
    {MB_YESNO, {IDYES, IDNO, 0}},
};

// What a terminal answer may be for each button: its letter or its whole word.
struct TerminalWord {
    int button;
    char letter;
    const char* word;
};
const TerminalWord kTerminalWords[] = {
    {IDYES, 'y', "yes"},
    {IDNO, 'n', "no"},
    {IDOK, 'o', "ok"},
    {IDCANCEL, 'c', "cancel"},
};

const ButtonSet& SetOf(unsigned flags) {
    for (const ButtonSet& s : kButtonSets)
        if (s.type == (flags & 0xF)) return s;
    return kButtonSets[0];
}

// The answer that changes nothing: No where there is one, else Cancel, else OK.
int SafeAnswer(const ButtonSet& s) {
    for (int b : s.buttons)
        if (b == IDNO) return IDNO;
    for (int b : s.buttons)
        if (b == IDCANCEL) return IDCANCEL;
    return IDOK;
}

int DefaultAnswer(const ButtonSet& s, unsigned flags) {
    int index = (flags & MB_DEFBUTTON3) ? 2 : (flags & MB_DEFBUTTON2) ? 1 : 0;
    return s.buttons[index] ? s.buttons[index] : s.buttons[0];
}

// "[y/N]", "[y/N/c]", "[o/C]": every button's letter, the one Enter takes in capitals.
std::string TerminalPrompt(const ButtonSet& s) {
    int safe = SafeAnswer(s);
    std::string p = "[";
    for (int b : s.buttons) {
        if (!b) continue;
        for (const TerminalWord& w : kTerminalWords) {
            if (w.button != b) continue;
            if (p.size() > 1) p += '/';
            p += b == safe ? static_cast<char>(std::toupper(w.letter)) : w.letter;
        }
    }
    return p + "]";
}

// The button a typed line names (its letter or its word, any letter case, blanks around
// ignored); 0 when it names none of this box's buttons.
int ButtonTyped(const ButtonSet& s, const std::string& line) {
    size_t a = line.find_first_not_of(" \t\r");
    if (a == std::string::npos) return 0;
    size_t b = line.find_last_not_of(" \t\r");
    std::string word;
    for (size_t i = a; i <= b; ++i)
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    for (int button : s.buttons)
        for (const TerminalWord& w : kTerminalWords)
            if (button && w.button == button &&
                ((word.size() == 1 && word[0] == w.letter) || word == w.word))
                return button;
    return 0;
}

// A question on the terminal takes the answer that changes nothing unless the user typed
// another one: Enter alone, the end of input, a read error or an answer that names no button
// all leave things as they are (the window's default button may be Yes; a terminal's never is).
int TerminalMessageBox(std::string_view text, std::string_view caption, unsigned flags) {
    const ButtonSet& set = SetOf(flags);
    bool error = (flags & 0xF0) == MB_ICONERROR || (flags & 0xF0) == MB_ICONWARNING;
    FILE* out = error ? stderr : stdout;
    std::string line(caption);
    line += ": ";
    line += text;
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
    if (!set.buttons[1]) return IDOK;
    int safe = SafeAnswer(set);
    if (!isatty(STDIN_FILENO)) return safe;
    std::fprintf(stdout, "%s ", TerminalPrompt(set).c_str());
    std::fflush(stdout);
    std::string answer;
    if (!std::getline(std::cin, answer)) return safe;
    int typed = ButtonTyped(set, answer);
    return typed ? typed : safe;
}

intptr_t MessageBoxProc(Window* w, const Event& e) {
    if (e.msg != UI_COMMAND || e.code != UI_CLICKED) return 0;
    const ButtonSet& set = SetOf(w->mbFlags);
    for (int b : set.buttons)
        if (b && b == e.id) {
            EndDialog(w, b);
            return 1;
        }
    // Escape: Cancel where there is one, OK for a plain notice; a Yes/No box cannot be dismissed.
    if (e.id == IDCANCEL && set.buttons[0] == IDOK && !set.buttons[1]) EndDialog(w, IDOK);
    return 1;
}

const char* ButtonCaption(int id) {
    switch (id) {
        case IDOK:
            return "OK";
        case IDCANCEL:
            return "Cancel";
        case IDYES:
            return "&Yes";
        case IDNO:
            return "&No";
    }
    return "";
}

}  // namespace

int ui::RunMessageBoxWindow(Window* owner, std::string_view text, std::string_view caption,
                            unsigned flags) {
    const ButtonSet& set = SetOf(flags);
    int def = DefaultAnswer(set, flags);
    std::vector<Ctrl> buttons;
    for (int b : set.buttons)
        if (b)
            buttons.push_back(
                Button(b, ButtonCaption(b), b == def ? static_cast<unsigned>(UI_DEFAULT) : 0u, 10));
    Window* w =
        ui::NewWindow(WinKind::MessageBox, "MESSAGEBOX", std::string(caption), {buttons}, 0);
    w->text = std::string(text);
    w->mbFlags = flags;
    w->proc = MessageBoxProc;
    w->owner = owner ? owner : TopWindow();
    ui::PushWindow(w);
    ui::InitWindow(w);
    SetFocus(w, def);
    return static_cast<int>(RunModal(w));
}

void SetCommandLineMode(bool on) {
    g_commandLine = on;
}
bool IsCommandLineMode() {
    return g_commandLine;
}

int MessageBox(Window* owner, std::string_view text, std::string_view caption, unsigned flags) {
    switch (ui::CurrentMode()) {
        case ui::Mode::Test:
            return ui::TestHooksRef().messageBox(owner, text, caption, flags);
        case ui::Mode::Web:
            // Only the UI thread draws windows; another thread's message goes to the terminal.
            if (!g_commandLine && ui::OnUiThread())
                return ui::RunMessageBoxWindow(owner, text, caption, flags);
            break;
        case ui::Mode::Terminal:
            break;
    }
    return TerminalMessageBox(text, caption, flags);
}
