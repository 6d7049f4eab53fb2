// CIMDErrorText: the error codes of the CIMD2 specification and this library's own failures.
#include <stdio.h>

#include "libs/smscimd/smscimd.h"
#include "libs/smsuser/sockets.h"
#include "libs/wire/text.h"
#include "libs/wire/wire.h"

namespace {

// The error codes a message centre sends in parameter 900: the general ones, then those of
// login, submit, enquire, delivery request, cancel and set.
const wire::CodeText kErrorCodes[] = {
    {0, "No error"},
    {1, "Unexpected operation"},
    {2, "Syntax error"},
    {3, "Unsupported parameter error"},
    {4, "Connection to SMS Center lost"},
    {5, "No response from SMS Center"},
    {6, "General system error"},
    {7, "Cannot find information"},
    {8, "Parameter formatting error"},
    {9, "Requested operation failed"},
    {10, "Temporary congestion error"},
    {100, "Invalid login"},
    {101, "Incorrect access type"},
    {102, "Too many users with this login ID"},
    {103, "Login refused by SMS Center"},
    {104, "Invalid window size"},
    {105, "Windowing disabled"},
    {106, "Virtual SMS Center-based barring"},
    {107, "Invalid subaddr"},
    {108, "Alias account, login refused"},
    {300, "Incorrect destination address"},
    {301, "Incorrect number of destination addresses"},
    {302, "Syntax error in user data parameter"},
    {303, "Incorrect bin/head/normal user data parameter combination"},
    {304, "Incorrect dcs parameter usage"},
    {305, "Incorrect validity period parameters usage"},
    {306, "Incorrect originator address usage"},
    {307, "Incorrect PID parameter usage"},
    {308, "Incorrect first delivery parameter usage"},
    {309, "Incorrect reply path usage"},
    {310, "Incorrect status report request parameter usage"},
    {311, "Incorrect cancel enabled parameter usage"},
    {312, "Incorrect priority parameter usage"},
    {313, "Incorrect tariff class parameter usage"},
    {314, "Incorrect service description parameter usage"},
    {315, "Incorrect transport type parameter usage"},
    {316, "Incorrect message type parameter usage"},
    {318, "Incorrect MMs parameter usage"},
    {319, "Incorrect operation timer parameter usage"},
    {320, "Incorrect dialogue ID parameter usage"},
    {321, "Incorrect alpha originator address usage"},
    {322, "Invalid data for alpha numeric originator"},
    {400, "Incorrect address parameter usage"},
    {401, "Incorrect scts parameter usage"},
    {500, "Incorrect scts parameter usage"},
    {501, "Incorrect mode parameter usage"},
    {502, "Incorrect parameter combination"},
    {600, "Incorrect scts parameter usage"},
    {601, "Incorrect address parameter usage"},
    {602, "Incorrect mode parameter usage"},
    {603, "Incorrect parameter combination"},
    {800, "Changing password failed"},
    {801, "Changing password not allowed"},
};

// Texts of the library's own failures, each starting with its macro name. CIMD_ERR_TIMEOUT is not
// here because its text includes the current response timeout, and the CIMDConnect codes form a
// range; CIMDErrorText builds both when the call is made.
const wire::CodeText kOwnCodes[] = {
    {CIMD_ERR_CLOSED, "CIMD_ERR_CLOSED: Connection closed by the CIMD server"},
    {CIMD_ERR_MALFORMED,
     "CIMD_ERR_MALFORMED: Malformed response (the server does not speak CIMD2)"},
    {CIMD_ERR_SEND, "CIMD_ERR_SEND: Unable to send the request to the CIMD server"},
    {CIMD_ERR_RECEIVE, "CIMD_ERR_RECEIVE: Connection failed while waiting for the CIMD server"},
    {CIMD_ERR_ARGUMENT,
     "CIMD_ERR_ARGUMENT: Invalid parameter (socket, or a user name or password with TAB, STX "
     "or ETX)"},
    {CIMD_ERR_CHECKSUM, "CIMD_ERR_CHECKSUM: The CIMD server's response has a wrong checksum"},
    {CIMD_ERR_PACKET, "CIMD_ERR_PACKET: The CIMD server answered with another packet number"},
    {CIMD_ERR_OPERATION, "CIMD_ERR_OPERATION: The CIMD server answered another operation"},
    {CIMD_ERR_NACK, "CIMD_ERR_NACK: The CIMD server could not read the request (nack)"},
    {CIMD_ERR_RESOLVE, "CIMD_ERR_RESOLVE: Host name not found"},
    {CIMD_ERR_REFUSED, "CIMD_ERR_REFUSED: The CIMD server refused without a valid error code"},
};

// One buffer per thread, so texts built for different threads do not overwrite each other. Each
// call on the same thread overwrites the text returned before. snprintf cuts anything longer than
// 199 characters.
thread_local char t_text[200];

}  // namespace

// The checks run in order: own codes, then the CIMD2 table, the timeout, the connect range, any
// other code from 1 to 999, and finally everything else. Example: 100 gives "CIMD2 error 100:
// Invalid login", while CIMD_ERR_SEND returns its fixed text without using t_text.
extern "C" const char* CIMDErrorText(int code) {
    if (const char* own = wire::FindText(kOwnCodes, code)) return own;
    if (const char* text = wire::FindText(kErrorCodes, code)) {
        snprintf(t_text, sizeof t_text, "CIMD2 error %d: %s", code, text);
    } else if (code == CIMD_ERR_TIMEOUT) {
        snprintf(t_text, sizeof t_text,
                 "CIMD_ERR_TIMEOUT: No response from the CIMD server within %g seconds",
                 wire::ResponseTimeoutMs() / 1000.0);
    } else if (code > CIMD_ERR_CONNECT_BASE && code < CIMD_ERR_CONNECT_BASE + 0x10000) {
        snprintf(t_text, sizeof t_text, "CIMD_ERR_CONNECT: Unable to connect (%s)",
                 IPV6SocketErrorText(code - CIMD_ERR_CONNECT_BASE));
    } else if (code > 0 && code <= 999) {
        snprintf(t_text, sizeof t_text, "CIMD2 error %d: Error code not in the CIMD2 list", code);
    } else {
        // Reached for negative codes and for large codes outside both ranges. The cast prints the
        // bit pattern as eight hex digits, so -1 shows as "0xFFFFFFFF".
        snprintf(t_text, sizeof t_text, "0x%08X: Unknown error", static_cast<unsigned>(code));
    }
    return t_text;
}
