// The wait state: a nesting count, its start time and the progress lines of the operation,
// handed to the browser (overlay) or recorded for the test host.
#include "ui/wait.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/internal.h"

namespace {
int g_depth = 0;
}

int ui::WaitDepth() {
    return g_depth;
}

int ShowWaitCursor() {
    int previous = g_depth++;
    if (ui::CurrentMode() == ui::Mode::Web) {
        // The windows' last changes go out first, so the overlay covers what the user saw.
        if (ui::Hooks().publish) ui::Hooks().publish();
        if (ui::Hooks().busy) ui::Hooks().busy(g_depth);
    }
    return previous;
}

void RestoreCursor(int previous) {
    if (previous < 0) previous = 0;
    if (previous > g_depth) return;  // already restored
    g_depth = previous;
    if (ui::CurrentMode() == ui::Mode::Web && ui::Hooks().busy) ui::Hooks().busy(g_depth);
}

void PostProgress(std::string_view line) {
    std::string text(line);
    switch (ui::CurrentMode()) {
        case ui::Mode::Test:
            if (ui::TestHooksRef().progress) ui::TestHooksRef().progress(text);
            break;
        case ui::Mode::Web:
            if (ui::Hooks().progress) ui::Hooks().progress(text);
            break;
        case ui::Mode::Terminal:
            if (getenv("VELMSMS_VERBOSE")) std::printf("%s\n", text.c_str());
            break;
    }
}
