// The window-system calls the service layer makes, carried out inside the MMSC library: through
// the sheet's call table when there is one, else on the terminal. These definitions stay
// inside the library (its symbols are hidden), so they never meet the console's own.
#include "libs/mmscdll/uihost.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "ui/msgbox.h"
#include "ui/wait.h"

const char* const kMmscProgramTitle = "Velm SMS/MMS Gateway v2015.10.21";
const char* const kProgramTitle = kMmscProgramTitle;

namespace {
const VelmUiCalls* gUi = nullptr;
}

const VelmUiCalls* MmscUi() {
    return gUi;
}
void SetMmscUi(const VelmUiCalls* ui) {
    gUi = ui;
}

int MessageBox(Window* owner, std::string_view text, std::string_view caption, unsigned flags) {
    std::string t(text), c(caption);
    if (gUi && gUi->MessageBox) return gUi->MessageBox(owner, t.c_str(), c.c_str(), flags);
    // No window: print like the console's command-line mode and take the answer that changes
    // nothing.
    unsigned icon = flags & 0xF0;
    FILE* out = icon == MB_ICONERROR || icon == MB_ICONWARNING ? stderr : stdout;
    fprintf(out, "%s: %s\n", c.c_str(), t.c_str());
    fflush(out);
    unsigned set = flags & 0xF;
    if (set == MB_YESNO || set == MB_YESNOCANCEL) return IDNO;
    if (set == MB_OKCANCEL) return IDCANCEL;
    return IDOK;
}

// The wait state of the console through the sheet's table; without a window there is none.
int ShowWaitCursor() {
    return gUi && gUi->ShowWaitCursor ? gUi->ShowWaitCursor() : 0;
}
void RestoreCursor(int previous) {
    if (gUi && gUi->RestoreCursor) gUi->RestoreCursor(previous);
}
void PostProgress(std::string_view line) {
    if (gUi && gUi->PostProgress) gUi->PostProgress(std::string(line).c_str());
}
