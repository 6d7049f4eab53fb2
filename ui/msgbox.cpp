// Message boxes: drawn over the top window in a browser session, answered from the script
// under the test host, printed to the terminal in command-line mode (or when no window host
// runs).
#include "ui/msgbox.h"

#include <unistd.h>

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
    const char* prompt;
};
const ButtonSet kButtonSets[] = {
    {MB_OK, {IDOK, 0, 0}, nullptr},
    {MB_OKCANCEL, {IDOK, IDCANCEL, 0}, "[O]K / [C]ancel"},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, "[Y]es / [N]o / [C]ancel"},
    {MB_YESNO, {IDYES, IDNO, 0}, "[Y]es / [N]o"},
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

int TerminalMessageBox(std::string_view text, std::string_view caption, unsigned flags) {
    const ButtonSet& set = SetOf(flags);
    bool error = (flags & 0xF0) == MB_ICONERROR || (flags & 0xF0) == MB_ICONWARNING;
    FILE* out = error ? stderr : stdout;
    std::string line(caption);
    line += ": ";
    line += text;
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
    if (!set.prompt) return IDOK;
    if (!isatty(STDIN_FILENO)) return SafeAnswer(set);
    for (;;) {
        std::fprintf(stdout, "%s? ", set.prompt);
        std::fflush(stdout);
        std::string answer;
        if (!std::getline(std::cin, answer)) return SafeAnswer(set);
        if (answer.empty()) return DefaultAnswer(set, flags);
        char c = static_cast<char>(answer[0] | 0x20);
        for (int b : set.buttons) {
            if ((b == IDYES && c == 'y') || (b == IDNO && c == 'n') || (b == IDOK && c == 'o') ||
                (b == IDCANCEL && c == 'c'))
                return b;
        }
    }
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
