// Live SMPP client sessions as flag files: the gateway's SMPP server keeps one file per bound
// session in the private data directory's "SMPPData/ActiveUsers/", named
// origin "-" serial "-" bind letter "-" account ".FLG", and holds an flock on it for the
// session's life. A file that is open can be deleted on Linux, so deletion proves nothing: the
// console tests a flag with a non-blocking flock instead, and a flag it can lock belongs to a
// session that has ended (it is stale and is deleted).
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Private data directory + "SMPPData/ActiveUsers/" (created when missing); returns buf, or an
// empty text when it does not fit in size bytes.
char* SMSActiveUsersDirectory(char* buf, size_t size);

// Server side: creates the flag of a session and locks it. origin must hold no '-' or '/',
// bindType is 'T', 'S' or 'R', account must be non-empty without '/'. Returns the descriptor
// that holds the lock (keep it open while the session lives), or -1; the path goes into
// path (size bytes).
int SMSCreateActiveUserFlag(const char* origin, unsigned serial, char bindType, const char* account,
                            char* path, size_t size);
// Server side: the session ended; removes the flag and releases its lock.
void SMSReleaseActiveUserFlag(int fd, const char* path);

// Console side: 1 when a live session holds the flag at path, 0 when it did not (a stale flag
// is deleted; a path that is gone, a directory or not a regular file also answer 0).
int SMSActiveUserFlagIsLive(const char* path);

#ifdef __cplusplus
}
#endif
