// The gateway support library (libsmsuser.so): directories and INI reads with a cache.
// C calls, shared by the console, the services and the protocol libraries. Further groups
// of calls have headers of their own beside this one.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Each fills buf (at least 260 bytes) with a directory path ending in '/', creating the
// directory when missing, and returns buf.
char* GetProgramDataDirectory(char* buf);
char* GetPrivateDataDirectory(char* buf);
char* GetRealProgramDirectory(char* buf);
char* GetLogDirectory(char* buf);
char* GetDebugLogDirectory(char* buf);
char* GetMMSCDebugLogDirectory(char* buf);

// The files later reads through the library use.
void SMSIniSetFilename(const char* path);
void MMSCIniSetFilename(const char* path);

// Private-profile read of the file named above: copies the value (or def) into buf, cut to
// size-1 bytes and terminated; returns the number of bytes copied. Called with every argument
// null and size 0 it drops whatever the library holds of the file, so the next read sees the
// file as it now stands.
unsigned long SMSIniGetProfileString(const char* section, const char* key, const char* def,
                                     char* buf, unsigned long size);
unsigned long MMSCIniGetProfileString(const char* section, const char* key, const char* def,
                                      char* buf, unsigned long size);

// Gives the gateway's service account the rights it needs on a directory (path without its
// trailing '/'): on Linux the directory is made group-writable for the gateway's group.
int SetVelmSMSTrustees(const char* dir);

#ifdef __cplusplus
}
#endif
