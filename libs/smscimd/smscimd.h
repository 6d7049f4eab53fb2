// The CIMD2 client library (libsmscimd.so): connect, log in (operation 01), submit (03) and log
// out (operation 02) over a socket of the support library. C calls, looked up at run time by the
// console. Every wait for the message centre is bounded.
//
// Result codes: 0 is success; 1 to 999 are the error codes a message centre sends (parameter
// 900 of a response); codes from 0x10000 up are the library's own failures below. CIMDErrorText
// gives the meaning of any of them. The first argument of the calls is reserved: the console
// passes an empty string.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
// Only these calls are exported; the library's internals stay hidden.
#pragma GCC visibility push(default)

#define CIMD_ERR_TIMEOUT 0x10001    // no response within the response timeout
#define CIMD_ERR_CLOSED 0x10002     // the message centre closed the connection
#define CIMD_ERR_MALFORMED 0x10003  // what came back is not a CIMD2 packet
#define CIMD_ERR_SEND 0x10004       // the request could not be sent
#define CIMD_ERR_RECEIVE 0x10005    // the connection failed while receiving
#define CIMD_ERR_ARGUMENT 0x10006   // invalid socket or a text with TAB, STX or ETX
#define CIMD_ERR_CHECKSUM 0x10007   // the response's checksum does not match its bytes
#define CIMD_ERR_PACKET 0x10008     // the response carries another packet number
#define CIMD_ERR_OPERATION 0x10009  // the response is for another operation
#define CIMD_ERR_NACK 0x1000A       // the message centre answered with a nack
#define CIMD_ERR_RESOLVE 0x1000B    // host name not found
#define CIMD_ERR_REFUSED 0x1000C    // a general error response without a valid error code
// CIMDConnect failures carry the system's error number: CIMD_ERR_CONNECT_BASE + errno.
#define CIMD_ERR_CONNECT_BASE 0x20000

// Debug mode: 0 quiet; 1 adds one progress line for each packet sent or received (passwords
// shown as stars).
void CIMDSetDebugMode(int mode);

// Connects socket (from IPV6OpenSocket) to host:port. A "#n" suffix of the host is ignored.
// Returns 0 when connected, else CIMD_ERR_RESOLVE or CIMD_ERR_CONNECT_BASE + errno.
int CIMDConnect(const char* reserved, int sock, const char* host, unsigned short port);

// Logs in with user identity (010) and password (011). Waits for the login response; packets
// the message centre sends meanwhile (deliveries) are left unanswered, so that it keeps them and
// delivers them again later. Returns 0 when the login is accepted, the error code (900) of a
// refusal, or one of CIMD_ERR_*. A user name or password holding TAB, STX or ETX is
// CIMD_ERR_ARGUMENT.
int CIMDBind(const char* reserved, int sock, const char* user, const char* password);

// Logs out (operation 02) and waits for the logout response. 0 or a result code; the socket's
// session is forgotten either way.
int CIMDLogout(const char* reserved, int sock);

// Submits one message (operation 03) on a logged-in session: destAddr (021) and sourceAddr (023,
// may be empty) are digits. dataCoding -1 sends message as user data (033, printable ASCII, at
// most 160 characters); 0 to 255 sends its octets as binary user data (034, at most 140) with that
// data coding scheme (030). The response's service centre time stamp (060), the centre's
// reference of the message, is copied into messageId (cut to messageIdSize-1) when given. Returns
// 0 when the centre took it, its error code (900) when it refused it, or one of CIMD_ERR_*.
int CIMDSubmitMessage(const char* reserved, int sock, const char* destAddr, const char* sourceAddr,
                      const unsigned char* message, int length, int dataCoding, char* messageId,
                      int messageIdSize);

// "CIMD2 error 100: Invalid login", "CIMD_ERR_TIMEOUT: ...". Never null; the text stays valid
// until the next call from the same thread.
const char* CIMDErrorText(int code);

// Progress lines ("Sending login (01) ...", "< <STX>51:001<TAB>...") go to fn, on the thread that
// makes the CIMD call. Null fn turns them off. Process-wide.
typedef void (*CIMDProgressFn)(void* context, const char* line);
void CIMDSetProgressCallback(CIMDProgressFn fn, void* context);

// Time allowed for each response, in milliseconds (default 20000, at least 100). Process-wide.
void CIMDSetResponseTimeout(int milliseconds);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif
