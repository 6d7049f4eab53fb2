// UCPErrorText: the error codes of the UCP/EMI specification and this library's own failures.
#include <stdio.h>

#include "libs/smsucp/smsucp.h"
#include "libs/smsuser/sockets.h"
#include "libs/wire/text.h"
#include "libs/wire/wire.h"

namespace {

// The error codes a message centre sends in a negative result.
const wire::CodeText kErrorCodes[] = {
    {1, "Checksum error"},
    {2, "Syntax error"},
    {3, "Operation not supported by system"},
    {4, "Operation not allowed"},
    {5, "Call barring active"},
    {6, "AdC invalid"},
    {7, "Authentication failure"},
    {8, "Legitimisation code for all calls, failure"},
    {9, "GA not valid"},
    {10, "Repetition not allowed"},
    {11, "Legitimisation code for repetition, failure"},
    {12, "Priority call not allowed"},
    {13, "Legitimisation code for priority call, failure"},
    {14, "Urgent message not allowed"},
    {15, "Legitimisation code for urgent message, failure"},
    {16, "Reverse charging not allowed"},
    {17, "Legitimisation code for reverse charging, failure"},
    {18, "Deferred delivery not allowed"},
    {19, "New AC not valid"},
    {20, "New legitimisation code not valid"},
    {21, "Standard text not valid"},
    {22, "Time period not valid"},
    {23, "Message type not supported by system"},
    {24, "Message too long"},
    {25, "Requested standard text not valid"},
    {26, "Message type not valid for the pager type"},
    {27, "Message not found in SMSC"},
    {30, "Subscriber hang-up"},
    {31, "Fax group not supported"},
    {32, "Fax message type not supported"},
    {33, "Address already in list"},
    {34, "Address not in list"},
    {35, "List full, cannot add address to list"},
    {36, "RPID already in use"},
    {37, "Delivery in progress"},
    {38, "Message forwarded"},
};

// The library's own failures, returned as fixed strings. UCP_ERR_TIMEOUT is not listed here
// because its text names the current response timeout and has to be built at call time.
const wire::CodeText kOwnCodes[] = {
    {UCP_ERR_CLOSED, "UCP_ERR_CLOSED: Connection closed by the UCP server"},
    {UCP_ERR_MALFORMED, "UCP_ERR_MALFORMED: Malformed result (the server does not speak UCP/EMI)"},
    {UCP_ERR_SEND, "UCP_ERR_SEND: Unable to send the request to the UCP server"},
    {UCP_ERR_RECEIVE, "UCP_ERR_RECEIVE: Connection failed while waiting for the UCP server"},
    {UCP_ERR_ARGUMENT,
     "UCP_ERR_ARGUMENT: Invalid parameter (socket, or a user name with \"/\" or control "
     "characters)"},
    {UCP_ERR_CHECKSUM, "UCP_ERR_CHECKSUM: The UCP server's result has a wrong checksum"},
    {UCP_ERR_TRN, "UCP_ERR_TRN: The UCP server answered with another transaction number"},
    {UCP_ERR_OPERATION, "UCP_ERR_OPERATION: The UCP server answered another operation"},
    {UCP_ERR_NACK, "UCP_ERR_NACK: The UCP server refused without a valid error code"},
    {UCP_ERR_RESOLVE, "UCP_ERR_RESOLVE: Host name not found"},
};

// Each thread has its own buffer, so a returned text stays valid until that thread calls again.
// snprintf cuts anything longer than 199 characters.
thread_local char t_text[200];

}  // namespace

extern "C" const char* UCPErrorText(int code) {
    // Own codes come first and return a static string, leaving the thread's buffer untouched.
    if (const char* own = wire::FindText(kOwnCodes, code)) return own;
    if (const char* text = wire::FindText(kErrorCodes, code)) {
        // %02d pads the centre's code to two digits: 7 gives "UCP error 07: Authentication
        // failure".
        snprintf(t_text, sizeof t_text, "UCP error %02d: %s", code, text);
    } else if (code == 0) {
        // Zero is success and has no entry in the centre's list, so it gets its own text.
        snprintf(t_text, sizeof t_text, "UCP error 00: No error");
    } else if (code == UCP_ERR_TIMEOUT) {
        // The timeout is read when the text is made, so a later UCPSetResponseTimeout changes it.
        // The default 20000 ms prints through %g as "20 seconds".
        snprintf(t_text, sizeof t_text,
                 "UCP_ERR_TIMEOUT: No result from the UCP server within %g seconds",
                 wire::ResponseTimeoutMs() / 1000.0);
    } else if (code > UCP_ERR_CONNECT_BASE && code < UCP_ERR_CONNECT_BASE + 0x10000) {
        // The system's error number is the code less UCP_ERR_CONNECT_BASE. Because the lower bound
        // is exclusive, the base itself falls through to the unknown case.
        snprintf(t_text, sizeof t_text, "UCP_ERR_CONNECT: Unable to connect (%s)",
                 IPV6SocketErrorText(code - UCP_ERR_CONNECT_BASE));
    } else if (code > 0 && code <= 999) {
        // Numbers in this range that are missing from the list, such as 28 or 39, are still
        // reported as centre error codes.
        snprintf(t_text, sizeof t_text, "UCP error %02d: Error code not in the UCP/EMI list", code);
    } else {
        // Anything else, including negative codes, is shown in hex: -1 prints as 0xFFFFFFFF.
        snprintf(t_text, sizeof t_text, "0x%08X: Unknown error", static_cast<unsigned>(code));
    }
    return t_text;
}
