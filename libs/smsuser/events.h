// Waking the running service after a request was queued: SetEventForInterface posts the named
// event of the interface ("SMSOut" for the SMS queue, "VASPOut" for the MMSC's), a POSIX
// semaphore "/VELM_<interface>_Event" that the service waits on; the service then scans that
// queue. The events live system-wide like the status blocks, and like them carry the suffix of
// a data directory other than the default one (shm::InstallationSuffix): the console and the
// service of one installation meet on the same event, two installations never do.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Posts the interface's event. name is the queued item (the route), for the record only.
// Non-zero when posted; 0 for an interface name that is not letters and digits only, or
// when the event cannot be made.
int SetEventForInterface(const char* interfaceName, const char* name);

// The service side: consumes every pending post of the interface's event; returns how many
// there were (0 when none, -1 when the event cannot be opened).
int TakeInterfaceEvents(const char* interfaceName);

#ifdef __cplusplus
}
#endif
