// libmmscdll.so: the MMSC's library. The console looks these calls up at run time, all or
// nothing (see shell/companions.h); the MMSC service calls work on the service "VelmMMSC"
// through the console's service layer. The library needs the console's window system (it adds
// the "MMSC" page to the sheet); it reaches it only through the call table the sheet hands to
// MMSConfigAddPropertySheetPages, and prints its messages on the terminal before that (the
// command-line switches). Only the calls below are exported.
#pragma once

#include "ui/sheet_c.h"

#ifdef __cplusplus
extern "C" {
#endif

// The number of pages MMSConfigAddPropertySheetPages adds.
int MMSConfigGetNumberOfPropertySheetPages(void);
// Appends the library's pages at header->nPages of pages and advances the count.
int MMSConfigAddPropertySheetPages(VelmSheetHeader* header, VelmPageDef* pages);

// Service calls: mode 1 from the command line (never offers elevation), 0 interactive.
// Non-zero on success: installed, removed, stopped, running, restarted.
int InstallMMSCService(int mode);
int RemoveMMSCService(int mode);
int StopMMSCService(int mode);
int StartMMSCService(int mode);
int RestartMMSCService(int mode);

// Non-zero when the MMSC service is registered / running (or start or stop pending).
int IsMMSCServiceInstalled(void);
int IsMMSCServiceActive(void);

// Registers or removes an outbound MMS connection's account with the MMSC (kept in MMSC.INI,
// section [VASPOut Users]). Non-zero on success.
int VASPOutAddUser(const char* account);
int VASPOutDeleteUser(const char* account);

#ifdef __cplusplus
}
#endif
