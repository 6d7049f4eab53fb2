// The UCP/EMI client library (libsmsucp.so): connect, log in (operation 60) and submit (51) over a
// socket of the support library. C calls, looked up at run time by the console. Every wait for the
// message centre is bounded.
//
// Result codes: 0 is success; 1 to 99 are the error codes a message centre sends in a negative
// result; codes from 0x10000 up are the library's own failures below. UCPErrorText gives the
// meaning of any of them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
// Only these calls are exported; the library's internals stay hidden.
#pragma GCC visibility push(default)

#define UCP_ERR_TIMEOUT 0x10001    // no result within the response timeout
#define UCP_ERR_CLOSED 0x10002     // the message centre closed the connection
#define UCP_ERR_MALFORMED 0x10003  // what came back is not a UCP frame
#define UCP_ERR_SEND 0x10004       // the request could not be sent
#define UCP_ERR_RECEIVE 0x10005    // the connection failed while receiving
#define UCP_ERR_ARGUMENT 0x10006   // invalid socket, text or reserved value
#define UCP_ERR_CHECKSUM 0x10007   // the result's checksum does not match its characters
#define UCP_ERR_TRN 0x10008        // the result carries another transaction number
#define UCP_ERR_OPERATION 0x10009  // the result is for another operation
#define UCP_ERR_NACK 0x1000A       // a negative result without a valid error code
#define UCP_ERR_RESOLVE 0x1000B    // host name not found
// UCPConnect failures carry the system's error number: UCP_ERR_CONNECT_BASE + errno.
#define UCP_ERR_CONNECT_BASE 0x20000

// Debug mode: 0 quiet; 1 adds one progress line for each frame sent or received (passwords
// shown as stars).
void UCPSetDebugMode(int mode);

// Connects socket (from IPV6OpenSocket) to host:port; reserved must be 0. A "#n" suffix of the
// host is ignored. Returns 0 when connected, else UCP_ERR_RESOLVE or UCP_ERR_CONNECT_BASE + errno.
int UCPConnect(int sock, int reserved, const char* host, unsigned short port);

// Opens the session with operation 60: user is the OAdC (abbreviated number, private plan),
// password goes as PWD. Waits for the result; operations the message centre sends meanwhile
// (deliveries) are left unanswered, so that it keeps them and delivers them again later.
// Returns 0 when the login is accepted, the message centre's error code when it is refused, or
// one of UCP_ERR_*. A user name with "/" or control characters is UCP_ERR_ARGUMENT.
int UCPBind(int sock, int reserved, const char* user, const char* password);

// Submits one message (operation 51) on a session that UCPBind opened: destAddr and sourceAddr
// are digits (sourceAddr may be empty: the centre's default). dataCoding -1 sends message as
// text (MT 3, IRA characters only); 0 to 255 sends its octets as transparent data (MT 4) with
// that data coding scheme (XSer 02). The centre's reference for the message (the result's system
// message) is copied into messageId (cut to messageIdSize-1) when given. Returns 0 when the
// centre took it, its error code when it refused it, or one of UCP_ERR_*.
int UCPSubmitMessage(int sock, int reserved, const char* destAddr, const char* sourceAddr,
                     const unsigned char* message, int length, int dataCoding, char* messageId,
                     int messageIdSize);

// "UCP error 07: Authentication failure", "UCP_ERR_TIMEOUT: ...". Never null; the text stays
// valid until the next call from the same thread.
const char* UCPErrorText(int code);

// Progress lines ("Sending session management (60) ...", "< 01/00019/R/60/A//6D") go to fn, on
// the thread that makes the UCP call. Null fn turns them off. Process-wide.
typedef void (*UCPProgressFn)(void* context, const char* line);
void UCPSetProgressCallback(UCPProgressFn fn, void* context);

// Time allowed for each result, in milliseconds (default 20000, at least 100). Process-wide.
void UCPSetResponseTimeout(int milliseconds);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif
