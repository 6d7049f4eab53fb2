// The wait state: shown while the UI thread runs a long operation (service control, a
// connection test). The browser shows an overlay with the elapsed time and the progress lines
// the operation posts; in command-line mode progress lines go to stdout only when verbose.
#pragma once

#include <string_view>

// Shows the wait state (nesting counts) and returns a token for RestoreCursor.
int ShowWaitCursor();
void RestoreCursor(int previous);

// A line of progress shown under the wait overlay ("Connecting to 127.0.0.1:2775...").
void PostProgress(std::string_view line);
