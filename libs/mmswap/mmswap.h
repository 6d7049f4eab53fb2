// libmmswap.so: the packet data (GPRS) side of receiving MMS through a modem. Network
// connections are NetworkManager connections (through nmcli) and pppd peers in /etc/ppp/peers;
// an entry that uses a modem is listed as "Modem: " + its name. The library dials one up,
// checks that the WAP gateway (an HTTP proxy today) answers a request for the MMS server, and
// hangs up; it borrows a modem from the gateway service through the port's lock file and sets up
// the modem's packet data context for an access point name (AT+CGDCONT).
// C calls, looked up at run time by the console (all or nothing for the required ones).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of WSPRasDial besides 0 (connected, gateway answered) and 1 (the gateway could
// not be reached): remote access error numbers, all within 600..799.
#define WSP_ERR_NO_ENTRY 623     // the network connection does not exist
#define WSP_ERR_PORT_BUSY 633    // the modem or the PPP device cannot be used
#define WSP_ERR_NO_PPP 634       // the kernel has no PPP support (/dev/ppp missing)
#define WSP_ERR_DIAL_FAILED 651  // the dialler failed (its output says why)
#define WSP_ERR_NO_ANSWER 678    // the link did not come up in time
#define WSP_ERR_NO_NMCLI 711     // the connection manager could not be run
#define WSP_ERR_AUTH 691         // login refused by the network
#define WSP_ERR_NOT_ROOT 740     // bringing a link up needs root here

// Lists the network connections: add is called once per entry with context (a callback keeps
// the library free of the window system). Returns the number of entries.
typedef void (*RasAddEntryFn)(void* context, const char* entry);
int RasLoadListOrComboBox(void* context, RasAddEntryFn add, int reserved);

// The login and password stored with a network connection (each buffer at least 250 bytes);
// 1 when the connection was found, else 0 (both then empty).
int RasGetUserAndPassword(const char* entry, char* login, char* password);
// The modem a network connection uses (buffer at least 250 bytes): the ppp peer's device or the
// connection's modem name; 1 when found.
int RasGetModemName(const char* entry, char* modem);

// Borrows a modem from the gateway service: asks it to let go of the port (a request file the
// service sees through ModemRequested), waits up to timeoutSec seconds for the port's lock file
// to be free, and takes the lock. Returns a non-zero handle, or 0 when the service kept it.
// *state (may be null) gets 1 when the port was held by someone when asked, else 0.
intptr_t ModemAllocate(const char* modem, int timeoutSec, int* state);
// For the gateway service: 1 while the console asks for the modem.
int ModemRequested(const char* modem);
// Gives the modem back (handle 0 does nothing).
void ModemRelease(intptr_t handle);
// The modem's packet data context id for an APN (AT+CGDCONT): setup 0 queries, 1 defines it
// (in the first free context) and answers the id; 0 means none or no answer.
unsigned short ModemGetCIDForAPN(const char* modem, const char* apn, int setup);

// Brings the network connection up (waiting for the link), checks the WAP gateway (proxy
// "host[:port]", default port 8080) with a request for the MMS server URL set by
// WSPRasSetCheckUrl, and leaves the link up. 0 on success, 1 when the gateway does not answer,
// else a WSP_ERR_* code. apn, login and password are used for modem connections.
int WSPRasDial(const char* entry, const char* apn, const char* login, const char* password,
               const char* proxy);
// Takes the connection down again; 0 on success.
int WSPRasHangUp(const char* entry);
// The text of a WSPRasDial code (with the dialler's own last words, when it left some).
int WSPRasGetErrorString(int code, char* buffer, unsigned size);
// The URL the gateway check asks for (the MMS server URL); "http://" is added when missing.
void WSPRasSetCheckUrl(const char* url);

// The gateway check on its own: a connection to the proxy, one request through it, closing.
// WSPConnect returns a socket or -1; WSPRequest sends "GET url" and returns the HTTP status
// the proxy answered (0 when it sent no HTTP answer within 15 s), with the status line in
// statusLine (may be null); WSPDisconnect closes.
int WSPConnect(const char* proxy);
// The check WSPRasDial makes once the link is up: 0 when the gateway answered the request for
// url with HTTP (403 and 407, a refusal of the request, do not count), 1 otherwise.
int WSPCheckGateway(const char* proxy, const char* url);
int WSPRequest(int sock, const char* url, char* statusLine, unsigned size);
void WSPDisconnect(int sock);

#ifdef __cplusplus
}
#endif
