// The SMPP client library (libsmssmpp.so): connect, bind, submit and unbind over a socket of the
// support library, optionally through a TLS session of libsmsssl.so. C calls, looked up at run
// time by the console. Every wait for the server is bounded.
//
// Result codes: 0 is success; 1 to 0xFFFF are SMPP command status values sent by the server
// (a bind or submit response, or generic_nack); codes from 0x10000 up are the library's own
// failures below. SMPPErrorText gives the name and meaning of any of them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
// Only these calls are exported; the library's internals stay hidden.
#pragma GCC visibility push(default)

#define SMPP_ERR_TIMEOUT 0x10001    // no response within the response timeout
#define SMPP_ERR_CLOSED 0x10002     // the server closed the connection
#define SMPP_ERR_MALFORMED 0x10003  // the server sent something that is not a valid SMPP PDU
#define SMPP_ERR_SEND 0x10004       // the request could not be sent
#define SMPP_ERR_RECEIVE 0x10005    // the connection failed while receiving
#define SMPP_ERR_ARGUMENT 0x10006   // a call was made with an invalid argument
#define SMPP_ERR_SETTING 0x10007    // [SMPP] BindTON/BindNPI is not a number from 0 to 255
#define SMPP_ERR_NOSSL 0x10008      // a TLS session was given but libsmsssl.so is missing
#define SMPP_ERR_UNBOUND 0x10009    // the server sent unbind instead of answering
#define SMPP_ERR_NACK 0x1000A       // generic_nack without an error status
#define SMPP_ERR_RESOLVE 0x1000B    // host name not found
#define SMPP_ERR_TOOLONG 0x1000C    // message too long for the chosen SMPP version
// SMPPConnect failures carry the system's error number: SMPP_ERR_CONNECT_BASE + errno.
#define SMPP_ERR_CONNECT_BASE 0x20000

#define SMPP_BIND_RECEIVER 1
#define SMPP_BIND_TRANSMITTER 2
#define SMPP_BIND_TRANSCEIVER 9

// Debug mode: 0 quiet; 1 adds one progress line for each PDU sent or received; 2 adds a hex
// dump of each PDU except binds (which carry the password).
void SMPPSetDebugMode(int mode);

// Connects socket (from IPV6OpenSocket) to host:port; reserved must be 0. A "#n" suffix of the
// host is ignored. Returns 0 when connected, else SMPP_ERR_RESOLVE or SMPP_ERR_CONNECT_BASE +
// errno (ECONNREFUSED, ETIMEDOUT, ...).
int SMPPConnect(int sock, int reserved, const char* host, unsigned short port);

// Binds the session: ssl is a session of sslInitSession or null for plain TCP; version is the
// interface version (0x33 or 0x34); bindType SMPP_BIND_*. The address range and the bind TON
// and NPI are read from [SMPP] AddressRange, BindTON and BindNPI of SMSGW.INI through the support
// library (absent keys: empty range, TON 0, NPI 0). Waits for the bind response, answering
// enquire_link and refusing deliveries (temporary error, so the SMSC keeps the messages) in
// the meantime. Returns 0 when bound, else a result code.
int SMPPBind(int sock, void* ssl, int reserved, int version, int bindType, const char* systemId,
             const char* password, const char* systemType);

// Submits one short message on a bound transmitter or transceiver session. dataCoding is the
// SMPP data_coding value of the bytes in message; a message over 254 bytes travels in the
// message_payload parameter (3.4 only, else SMPP_ERR_TOOLONG). Source and destination TON/NPI
// come from [SMPP] SourceTON, SourceNPI, DestTON, DestNPI when set, else from the address form
// ("+digits" international/ISDN, digits unknown/ISDN, letters alphanumeric). The SMSC's message
// id is copied into messageId (cut to messageIdSize-1) when given. Returns 0 or a result code.
int SMPPSubmitMessage(int sock, void* ssl, int reserved, int version, const char* sourceAddr,
                      const char* destAddr, const unsigned char* message, int length,
                      int dataCoding, char* messageId, int messageIdSize);

// Sends unbind and waits (bounded) for unbind_resp. Returns 0 or a result code. Forgets the
// socket's session state either way.
int SMPPUnbind(int sock, void* ssl, int reserved, int version);

// "ESME_RINVPASWD: Invalid Password", "SMPP_ERR_TIMEOUT: ...". Never null; the text stays
// valid until the next call from the same thread.
const char* SMPPErrorText(int code);

// Progress lines ("Sent bind_transmitter ...", "bind_transmitter_resp: ESME_ROK") go to fn,
// called on the thread that makes the SMPP call. Null fn turns them off. Process-wide.
typedef void (*SMPPProgressFn)(void* context, const char* line);
void SMPPSetProgressCallback(SMPPProgressFn fn, void* context);

// Time allowed for each response, in milliseconds (default 20000, at least 100). Process-wide.
void SMPPSetResponseTimeout(int milliseconds);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif
