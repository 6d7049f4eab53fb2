// GSM modems: the modem channel and how a connection name reaches a modem, the AT dialogue
// (send a command, read the answer up to its final result code), the reset and status
// queries, and the modem test that runs before a modem becomes a connection.
//
// A modem is reached by its connection name:
//   "IPModem - host:port"  a modem server over TCP, with Telnet, a login and scripted steps
//                          (modem/ipmodem.h; SetIPModemOpener may put another opener in);
//   "COM<n>:"              the serial port <data dir>/COM/COM<n> when that link exists (an
//                          administrator's or a test's), else /dev/ttyS<n-1>;
//   any other name         a modem line: an entry of <data dir>/MODEMS/ or /dev/serial/by-id/
//                          (the names udev gives USB modems), or a device path under /dev/.
//
// Every wait here blocks the calling (UI) thread and is bounded; each command and each answer
// is posted as a progress line under the wait overlay, so the administrator follows the
// dialogue live. A channel owns its port and the port's lock file until CloseModem.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "modem/telnet.h"
#include "platform/serial.h"

struct Window;

enum class ModemKind { kSerial, kSocket };

struct ModemChannel {
    ModemKind kind = ModemKind::kSerial;
    int fd = -1;           // the serial port or the IP modem's socket; -1 when not open
    serial::Port port;     // the serial port (kind kSerial)
    std::string portName;  // the name it was opened by ("COM3:", a modem line name)
    int lastError = 0;     // errno of the last read or write that failed (EIO: unplugged)
    TelnetSession telnet;  // kind kSocket: the Telnet state and data not yet read
};

// ---- options read from SMSGW.INI [SMSGW] -----------------------------------------------------

// OldModemHandler (the legacy read mode) is read once, on first use; OldModemTimeouts at each
// open. ReloadModemOptions reads both again (tests, and after the administrator changes them).
void ReloadModemOptions();

// ---- shared by the modem layer ---------------------------------------------------------------

// The wait state of a modem operation: begun once, lifted around every message box.
void BeginModemWait();
void EndModemWait();
// A message box under the program title with the wait state lifted while it shows.
int ModemMessage(Window* owner, const std::string& text, unsigned flags);
// The port's timeouts at open and while the test runs (OldModemTimeouts).
void ApplyOpenTimeouts(ModemChannel* channel);
void ApplyTestTimeouts(ModemChannel* channel);
// "\r\n\r\n" + what the line reported on the last failed read or write, or "" when nothing.
std::string LineFailureNote(const ModemChannel& channel);

// ---- names and ports -------------------------------------------------------------------------

// "COM", one or more digits, ":" and nothing after; *number gets the digits' value.
bool IsSerialPortName(std::string_view name, unsigned* number = nullptr);
// The path a COM port number stands for (see above); empty for COM0.
std::string ComPortPath(unsigned number);
// The device path of a modem line name; false when no modem of that name is known.
bool FindModemPort(const std::string& lineName, std::string* path);
// The modem line names: <data dir>/MODEMS/ first, then /dev/serial/by-id/.
std::vector<std::string> ListTapiModems();
// The path behind any modem name that is not an IP modem (a COM port or a line); false when
// the name leads nowhere.
bool ModemNamePath(const std::string& name, std::string* path);

// The modems the add-modem dialog offers: modem lines first, then COM ports in number order
// (the data directory's COM links and the UARTs that exist), then USB serial devices that no
// listed name reaches (by their device path). Left out: the connections defined already (by
// name, or by the device their name leads to) and ports another program holds (those are
// described in busy, "/dev/ttyUSB0 (ModemManager, pid 812)"). A port this account may not open
// is listed all the same: its test then says what to do.
struct ModemCandidates {
    std::vector<std::string> names;
    std::vector<std::string> busy;
};
ModemCandidates ListModemCandidates(const std::vector<std::string>& connectionNames);

// ---- channel and AT primitives ---------------------------------------------------------------

// An IP modem opener: connects, logs in, and fills the channel (kind kSocket); shows its own
// messages on failure. OpenIPModem (modem/ipmodem.h) unless another was set; nullptr restores it.
using IPModemOpener = bool (*)(const std::string& connectionName, ModemChannel* channel);
void SetIPModemOpener(IPModemOpener opener);

// Opens the modem and finds a speed at which it answers; on failure everything is released and
// the reason has been shown. At most two attempts, with RecoverModemPort between them.
bool OpenModem(const std::string& name, const std::string& pin, ModemChannel* channel);
void CloseModem(ModemChannel* channel);

// Writes the whole text; false when it could not (channel->lastError says why). The channel
// stays usable.
bool ModemSend(ModemChannel* channel, std::string_view text);

// Reads the answer into *reply (cleared first; at most capacity - 1 bytes are kept), for up to
// timeoutSec seconds; returns as soon as a final result code has arrived, or when the reply
// fills the capacity. Returns the bytes read, 0 when nothing came or the line failed.
size_t ModemRead(ModemChannel* channel, std::string* reply, size_t capacity, unsigned timeoutSec);
// One read of up to 1024 bytes, waiting at most 100 ms; the data is discarded.
void DrainModemInput(ModemChannel* channel);
// Sets the line to the speed and asks the modem for OK; shows "Initialised modem at %u bps"
// when it answers.
bool ProbeModemSpeed(ModemChannel* channel, unsigned speed);
// Opens the port afresh, probes it at the speeds of the recovery order (with "+++ATH0" between
// them to bring a modem out of a data call), resets a modem that answers and probes again after
// its restart. True when the modem answered.
bool RecoverModemPort(const std::string& portName, const std::string& pin);

// ---- reset and status queries (report only success or failure) ------------------------------

bool ResetModem(ModemChannel* channel);
// True only when the radio was off and has now been switched on.
bool EnsureRadioOn(ModemChannel* channel);
// Waits until the modem has registered with an operator and its SMS storage answers.
bool WaitForNetwork(ModemChannel* channel);

// ---- the modem test --------------------------------------------------------------------------

// Opens the modem, brings it up, enters the PIN when the SIM asks for one, checks the SMS
// commands and starts a submission that is abandoned (nothing is sent to the network). Shows
// one message with the outcome, owned by owner. 1 when the modem passed, 0 otherwise.
int TestModem(Window* owner, const std::string& name, const std::string& pin);
// The modem test of a defined connection, with the PIN stored in its section.
void TestModemConnection(Window* owner, const std::string& connectionName);

// ---- answers (pure text functions) -----------------------------------------------------------

// A line that begins with OK: the text holds "\nOK" or "\rOK".
bool ModemReplyIsOK(std::string_view reply);
// A final result code has arrived: "\nOK", "\rOK" or "ERROR" anywhere.
bool ReplyHasFinal(std::string_view reply);
// +CFUN=? lists a second parameter (the reset flag): "+CFUN:", a parenthesised list, ",".
bool CfunListsResetFlag(std::string_view reply);
enum class Tri { kAbsent, kYes, kNo };
// +CFUN? reports functionality 1.
Tri RadioIsOn(std::string_view reply);
// +COPS? reports an operator (mode followed by a comma).
Tri OperatorRegistered(std::string_view reply);
// The input prompt of a message submission: ">" at the start of a line.
bool ReplyHasPrompt(std::string_view reply);
// "+CME ERROR: 16 means \"incorrect password\"" for the first numeric +CME or +CMS ERROR of the
// reply (3GPP TS 27.007 and 27.005), empty when there is none or its number is not a known one.
std::string AtErrorMeaning(std::string_view reply);
// The reply as a message may show it: outer line ends trimmed, lines joined with CR LF, other
// control bytes and bytes above 126 written as \xNN.
std::string PrintableReply(std::string_view reply);
