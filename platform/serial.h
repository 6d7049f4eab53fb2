// Serial ports on Linux: opening a port for one program only (its UUCP lock file, TIOCEXCL and a
// look through /proc for anyone else who has the device open), the line format and speed on
// termios, reads and writes bounded by poll, and the timeout modes a modem dialogue runs with.
//
// The descriptor helpers (WaitReadable, ReadAvailable, WriteBounded) work on any descriptor,
// so an IP modem's TCP socket goes through the same reads and writes as a serial port.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace serial {

// A process that has the device open or holds its lock file.
struct Holder {
    int pid = 0;
    std::string command;  // its command name (/proc/<pid>/comm), "" when it cannot be read
};

// How reads and writes of a port are timed (the classic serial timeouts). With poll set, a read
// returns at once with what the port has buffered and the caller polls; otherwise a read waits
// up to readTotalMs for its data and ends when readIntervalMs pass between two bytes, and a write
// that makes no progress for writeTotalMs fails.
struct Timeouts {
    bool poll = true;
    unsigned readIntervalMs = 0;
    unsigned readTotalMs = 0;
    unsigned writeTotalMs = 0;
};

struct Port {
    int fd = -1;
    std::string path;      // what was opened (a link such as <data dir>/COM/COM3, or a device)
    std::string device;    // the device it leads to (/dev/ttyUSB0)
    std::string lockFile;  // our lock file, empty when none was taken
    std::string lockNote;  // why no lock file could be taken (the lock directory is unusable)
    Timeouts timeouts;
};

// Why an open failed: the system error (EBUSY when another program holds the port, whatever
// told us so) and, when known, who holds it.
struct OpenFailure {
    int err = 0;
    std::string device;  // the device the path leads to, when that was found
    std::vector<Holder> holders;
};

// Opens the port for this program alone: takes the device's lock file (removing a stale one
// left by a dead process), opens it read-write without making it the controlling terminal and
// without waiting for carrier, sets TIOCEXCL so that no second open succeeds, and refuses when
// another process has the device open all the same (a program that takes no lock, or one that
// got in as root). A missing or read-only lock directory does not stop the open: the port is
// then guarded by TIOCEXCL and the /proc check alone, and port->lockNote says why.
// A character device that is no terminal is refused unopened (ENOTTY).
// On failure nothing stays open or locked.
bool Open(const std::string& path, Port* port, OpenFailure* why);
// Ends exclusive use, discards what is still queued (so the close never waits on a dead
// line), closes, and removes the lock file. Safe on a port that is not open.
void Close(Port* port);

// Closes a descriptor that is not a port (an IP modem's socket).
void CloseDescriptor(int fd);

// The line's current settings can be read: false (errno in *err) for a file that is not a
// terminal, such as a regular file a COM link points at.
bool GetState(const Port& port, int* err);
// True when the speed is one termios can set.
bool SpeedSupported(unsigned bps);
// Raw 8 data bits, no parity, 1 stop bit at the speed; receiver on, modem control lines
// ignored for opening (CLOCAL); the rest of the line's state stays as it was. DTR and RTS are
// raised where the line has them (a pty has none: its refusal is not an error). False when the
// speed cannot be set.
bool SetLineFormat(Port* port, unsigned bps, int* err);

// ---- descriptor I/O (serial ports and sockets alike) -----------------------------------------

// Waits up to ms for data or an end of the line; true when a read will not block. *err is set
// when the line is gone (hang-up or error) and nothing is left to read.
bool WaitReadable(int fd, int ms, int* err);
// Reads what is there without waiting: the byte count, 0 when nothing is buffered, -1 with *err
// on an error or an end of the line (EIO when a device was unplugged or a pty's other side
// closed; ECONNRESET for a socket closed by its peer).
ssize_t ReadAvailable(int fd, char* buf, size_t cap, int* err);
// Writes all bytes, waiting for the line to take them; fails (errno in *err, ETIMEDOUT when the
// line took nothing) once stallMs pass without progress. Returns the bytes written.
size_t WriteBounded(int fd, const char* data, size_t len, unsigned stallMs, int* err);

// A read under the given timeouts (see Timeouts), waiting at most maxWaitMs for the first
// byte. Returns the count (0 when nothing came) or -1 with *err.
ssize_t ReadChunk(int fd, const Timeouts& t, char* buf, size_t cap, unsigned maxWaitMs, int* err);

// ---- the ports of the machine -------------------------------------------------------------

// Serial devices: /dev/ttyS* with a real UART behind them (TIOCGSERIAL, or sysfs when the
// device cannot be opened), /dev/ttyUSB* and /dev/ttyACM*; in natural order (ttyUSB2 before
// ttyUSB10).
std::vector<std::string> ListSerialDevices();
// The names in a directory (no "." entries), in natural order; empty when it cannot be read.
std::vector<std::string> ListDirectory(const std::string& dir);
// The device number a path leads to (links followed); false when it is not a character device.
bool DeviceNumber(const std::string& path, uint64_t* rdev);
// "ttyUSB2" sorts before "ttyUSB10".
bool NaturalLess(const std::string& a, const std::string& b);

// ---- who holds a device (/proc) ------------------------------------------------------------

// Processes other than this one that have the device open (matched by device number through
// /proc/<pid>/fd). Another user's processes are seen only by root.
std::vector<Holder> ProcessesUsing(const std::string& device);
// The command name of a process, "" when it cannot be read.
std::string CommandName(int pid);
// The pid of a running process with this command name, 0 when there is none.
int FindProcessNamed(const std::string& command);

// Milliseconds of a monotonic clock, and a pause.
uint64_t NowMs();
void SleepMs(unsigned ms);

// The name of the group that owns a device ("dialout"), empty when unknown.
std::string DeviceGroup(const std::string& path);
// The account this program runs as.
std::string UserName();

}  // namespace serial
