// UUCP lock files: the convention every Linux serial program that cares (the gateway service,
// minicom, cu, socat with lockfile=) follows to keep off a port another program uses. The lock
// of /dev/ttyUSB0 is <lock dir>/LCK..ttyUSB0 holding the owner's pid as ten right-aligned
// digits and a line end; a lock whose process is gone is stale and may be removed.
//
// The lock directory is $VELMSMS_LOCK_DIR when set, else /run/lock.
#pragma once

#include <string>

namespace uucp {

std::string LockDirectory();

// The lock file of a device: "LCK.." and the device's path below /dev with '/' written as '_'
// (LCK..ttyUSB0, LCK..pts_3); a device outside /dev uses its last name.
std::string LockFileFor(const std::string& device);

enum class LockResult {
    kTaken,      // the lock is ours (*lockPath names it)
    kHeld,       // a live process holds it (*holderPid)
    kNoLocking,  // the lock directory is missing or not writable (*note says which and why)
};

// Takes the device's lock for this process, removing a stale one first.
LockResult TakeLock(const std::string& device, std::string* lockPath, int* holderPid,
                    std::string* note);
// Removes the lock file when it still names this process.
void ReleaseLock(const std::string& lockPath);

// The pid in a lock file's text: ASCII digits (leading spaces allowed) or the old 4-byte binary
// form; 0 when the text is neither.
int ParseLockPid(const char* text, size_t len);

}  // namespace uucp
