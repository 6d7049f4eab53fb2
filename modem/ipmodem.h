// IP modems: GSM modems behind a TCP modem server (a terminal server, a serial device server,
// a modem with a network port), named "IPModem - host:port". OpenIPModem connects, copes with
// the server's Telnet negotiation (modem/telnet.h), logs in when the connection's section holds
// Username and Password, plays the connection's scripted steps, and checks that a modem answers
// AT commands. The channel it returns is read and written like a serial one; its reads and
// writes go through the Telnet decoder and encoder here.
//
// Keys of the connection's section (all optional):
//   Username, Password               sent when the server prompts for them
//   IPModemInitWaitFor<n>            step n of the script: a prompt list to wait for
//   IPModemInitSend<n>               what to send once it arrived (\r and \n stand for CR, LF)
// n runs from 1 to 1000; the first empty IPModemInitWaitFor<n> ends the script.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "modem/modem.h"

// ---- prompt lists ----------------------------------------------------------------------------

// A prompt list is one or more alternatives separated by "+++", matched byte for byte; a wait
// ends when any of them arrives. Lists are taken up to this many characters.
constexpr size_t kPromptListLimit = 1023;
// The received data a prompt wait holds (and a terminating NUL in the classic form).
constexpr size_t kPromptBufferSize = 2048;

struct PromptList {
    // In order; empty alternatives ("CONNECT+++" has one) are left out. A list with none at all
    // (only separators) is satisfied by any data.
    std::vector<std::string> alternatives;
    size_t longest = 0;
};
PromptList ParsePromptList(std::string_view text);

// A prompt wait's view of the data: the last bytes received (at most kPromptBufferSize - 1),
// with always enough of the older bytes kept that a prompt cut by a read, or arriving after a
// long banner, is never missed.
struct PromptScan {
    std::string window;
    bool found = false;
    int alternative = -1;  // the index of the alternative found
};
// Adds received data and looks for the alternatives, in list order, after each piece. On a
// match the window ends with the prompt found and *rest gets what arrived after it (for the
// next read); returns true.
bool ScanForPrompt(PromptScan* scan, const PromptList& list, std::string_view data,
                   std::string* rest);

// ---- the connection --------------------------------------------------------------------------

// Connects, logs in, runs the script and checks for a modem; shows its own messages on failure
// (and every failure has closed the socket). The channel is of kind kSocket.
bool OpenIPModem(const std::string& connectionName, ModemChannel* channel);

// Waits up to timeoutSec seconds until one of the prompt list's alternatives has arrived.
// *received gets the data looked through (at most kPromptBufferSize - 1 bytes, ending with the
// prompt when found). Returns its size when found; 0 when the time ran out or the connection
// failed (channel->lastError then says why).
size_t WaitForPrompt(ModemChannel* channel, std::string* received, std::string_view prompts,
                     unsigned timeoutSec);

// The channel's reads and writes (ModemRead, ModemSend, DrainModemInput) on a socket:
// Reads what arrives within waitMs, up to cap data bytes: Telnet commands are answered and shown
// in the transcript, data bytes go to *data (data decoded earlier and not yet taken comes
// first, at once). False when the connection failed or the server closed it (*err says why).
bool ReadIPModem(ModemChannel* channel, unsigned waitMs, size_t cap, std::string* data, int* err);
// DrainModemInput on a socket: discards the data not read yet and what arrives within 100 ms
// (one read of up to 1024 bytes), but shows it, and returns it: what a modem server says here
// is often why nothing follows ("Device open failure", a second login prompt).
std::string DrainIPModem(ModemChannel* channel);
// Writes data with its bytes 255 escaped; false (errno in *err) when not all of it went out.
bool WriteIPModem(ModemChannel* channel, std::string_view data, unsigned stallMs, int* err);
// The text as the transcript may show it: the session's secret (the password) as ****.
std::string MaskIPModemSecret(const ModemChannel& channel, std::string_view text);
