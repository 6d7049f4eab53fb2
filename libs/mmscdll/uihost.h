// The MMSC library's link to the console's window system: the call table the sheet hands to
// MMSConfigAddPropertySheetPages. Before that (command-line switches) the library's messages
// go to the terminal, as the console's own do in command-line mode.
#pragma once

#include "ui/sheet_c.h"

#define MMSCDLL_API __attribute__((visibility("default")))

extern const char* const kMmscProgramTitle;

const VelmUiCalls* MmscUi();  // nullptr until the sheet handed its table over
void SetMmscUi(const VelmUiCalls* ui);
