// SMPPErrorText: names and meanings of the SMPP command status values (3.4, plus the 5.0
// additions a newer server may send) and of this library's own failures.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "libs/smssmpp/smssmpp.h"
#include "libs/smsuser/sockets.h"

namespace {

// Pairs one result code with its fixed text; SMPPErrorText scans an array of these from the start
// and returns the first match.
struct StatusText {
    int code;
    const char* text;
};

// Searched before any range rule below, so a listed code always gets its own text: 0x100 to 0x112
// are found here and never fall into the reserved-range message. SMPP_ERR_TIMEOUT is left out
// because its text depends on the current response timeout.
const StatusText kStatusTexts[] = {
    {0x00, "ESME_ROK: No Error"},
    {0x01, "ESME_RINVMSGLEN: Message Length is invalid"},
    {0x02, "ESME_RINVCMDLEN: Command Length is invalid"},
    {0x03, "ESME_RINVCMDID: Invalid Command ID"},
    {0x04, "ESME_RINVBNDSTS: Incorrect BIND Status for given command"},
    {0x05, "ESME_RALYBND: ESME Already in Bound State"},
    {0x06, "ESME_RINVPRTFLG: Invalid Priority Flag"},
    {0x07, "ESME_RINVREGDLVFLG: Invalid Registered Delivery Flag"},
    {0x08, "ESME_RSYSERR: System Error"},
    {0x0A, "ESME_RINVSRCADR: Invalid Source Address"},
    {0x0B, "ESME_RINVDSTADR: Invalid Dest Addr"},
    {0x0C, "ESME_RINVMSGID: Message ID is invalid"},
    {0x0D, "ESME_RBINDFAIL: Bind Failed"},
    {0x0E, "ESME_RINVPASWD: Invalid Password"},
    {0x0F, "ESME_RINVSYSID: Invalid System ID"},
    {0x11, "ESME_RCANCELFAIL: Cancel SM Failed"},
    {0x13, "ESME_RREPLACEFAIL: Replace SM Failed"},
    {0x14, "ESME_RMSGQFUL: Message Queue Full"},
    {0x15, "ESME_RINVSERTYP: Invalid Service Type"},
    {0x33, "ESME_RINVNUMDESTS: Invalid number of destinations"},
    {0x34, "ESME_RINVDLNAME: Invalid Distribution List name"},
    {0x40, "ESME_RINVDESTFLAG: Destination flag is invalid (submit_multi)"},
    {0x42,
     "ESME_RINVSUBREP: Invalid 'submit with replace' request (submit_sm with "
     "replace_if_present_flag set)"},
    {0x43, "ESME_RINVESMCLASS: Invalid esm_class field data"},
    {0x44, "ESME_RCNTSUBDL: Cannot Submit to Distribution List"},
    {0x45, "ESME_RSUBMITFAIL: submit_sm or submit_multi failed"},
    {0x48, "ESME_RINVSRCTON: Invalid Source address TON"},
    {0x49, "ESME_RINVSRCNPI: Invalid Source address NPI"},
    {0x50, "ESME_RINVDSTTON: Invalid Destination address TON"},
    {0x51, "ESME_RINVDSTNPI: Invalid Destination address NPI"},
    {0x53, "ESME_RINVSYSTYP: Invalid system_type field"},
    {0x54, "ESME_RINVREPFLAG: Invalid replace_if_present flag"},
    {0x55, "ESME_RINVNUMMSGS: Invalid number of messages"},
    {0x58, "ESME_RTHROTTLED: Throttling error (ESME has exceeded allowed message limits)"},
    {0x61, "ESME_RINVSCHED: Invalid Scheduled Delivery Time"},
    {0x62, "ESME_RINVEXPIRY: Invalid message validity period (Expiry time)"},
    {0x63, "ESME_RINVDFTMSGID: Predefined Message Invalid or Not Found"},
    {0x64, "ESME_RX_T_APPN: ESME Receiver Temporary App Error Code"},
    {0x65, "ESME_RX_P_APPN: ESME Receiver Permanent App Error Code"},
    {0x66, "ESME_RX_R_APPN: ESME Receiver Reject Message Error Code"},
    {0x67, "ESME_RQUERYFAIL: query_sm request failed"},
    {0xC0, "ESME_RINVOPTPARSTREAM: Error in the optional part of the PDU Body"},
    {0xC1, "ESME_ROPTPARNOTALLWD: Optional Parameter not allowed"},
    {0xC2, "ESME_RINVPARLEN: Invalid Parameter Length"},
    {0xC3, "ESME_RMISSINGOPTPARAM: Expected Optional Parameter missing"},
    {0xC4, "ESME_RINVOPTPARAMVAL: Invalid Optional Parameter Value"},
    {0xFE, "ESME_RDELIVERYFAILURE: Delivery Failure (data_sm_resp)"},
    {0xFF, "ESME_RUNKNOWNERR: Unknown Error"},
    // SMPP 5.0 additions.
    {0x100, "ESME_RSERTYPUNAUTH: ESME Not authorised to use specified service_type"},
    {0x101, "ESME_RPROHIBITED: ESME Prohibited from using specified operation"},
    {0x102, "ESME_RSERTYPUNAVAIL: Specified service_type is unavailable"},
    {0x103, "ESME_RSERTYPDENIED: Specified service_type is denied"},
    {0x104, "ESME_RINVDCS: Invalid Data Coding Scheme"},
    {0x105, "ESME_RINVSRCADDRSUBUNIT: Source Address Sub unit is Invalid"},
    {0x106, "ESME_RINVDSTADDRSUBUNIT: Destination Address Sub unit is Invalid"},
    {0x107, "ESME_RINVBCASTFREQINT: Broadcast Frequency Interval is invalid"},
    {0x108, "ESME_RINVBCASTALIAS_NAME: Broadcast Alias Name is invalid"},
    {0x109, "ESME_RINVBCASTAREAFMT: Broadcast Area Format is invalid"},
    {0x10A, "ESME_RINVNUMBCAST_AREAS: Number of Broadcast Areas is invalid"},
    {0x10B, "ESME_RINVBCASTCNTTYPE: Broadcast Content Type is invalid"},
    {0x10C, "ESME_RINVBCASTMSGCLASS: Broadcast Message Class is invalid"},
    {0x10D, "ESME_RBCASTFAIL: broadcast_sm operation failed"},
    {0x10E, "ESME_RBCASTQUERYFAIL: query_broadcast_sm operation failed"},
    {0x10F, "ESME_RBCASTCANCELFAIL: cancel_broadcast_sm operation failed"},
    {0x110, "ESME_RINVBCAST_REP: Number of Repeated Broadcasts is invalid"},
    {0x111, "ESME_RINVBCASTSRVGRP: Broadcast Service Group is invalid"},
    {0x112, "ESME_RINVBCASTCHANIND: Broadcast Channel Indicator is invalid"},
    // The library's own failures.
    {SMPP_ERR_CLOSED, "SMPP_ERR_CLOSED: Connection closed by the SMPP server"},
    {SMPP_ERR_MALFORMED,
     "SMPP_ERR_MALFORMED: Malformed response (the server does not speak SMPP, or expects SSL/TLS)"},
    {SMPP_ERR_SEND, "SMPP_ERR_SEND: Unable to send the request to the SMPP server"},
    {SMPP_ERR_RECEIVE, "SMPP_ERR_RECEIVE: Connection failed while waiting for the SMPP server"},
    {SMPP_ERR_ARGUMENT, "SMPP_ERR_ARGUMENT: Invalid parameter (socket, bind type or text)"},
    {SMPP_ERR_SETTING, "SMPP_ERR_SETTING: Bind TON and NPI must be numbers from 0 to 255"},
    {SMPP_ERR_NOSSL, "SMPP_ERR_NOSSL: The SSL/TLS library is not available"},
    {SMPP_ERR_UNBOUND, "SMPP_ERR_UNBOUND: The SMPP server ended the session (unbind)"},
    {SMPP_ERR_NACK, "SMPP_ERR_NACK: The SMPP server rejected the request (generic_nack)"},
    {SMPP_ERR_RESOLVE, "SMPP_ERR_RESOLVE: Host name not found"},
    {SMPP_ERR_TOOLONG, "SMPP_ERR_TOOLONG: Message too long for this SMPP version"},
};

// Buffer for computed texts, one per thread: each computed result overwrites it, so a pointer from
// an earlier call on the same thread changes while other threads keep theirs. snprintf cuts
// anything longer than 199 characters.
thread_local char t_text[200];

}  // namespace

namespace smppinternal {
// Read on each call, so the timeout text shows the timeout in force when SMPPErrorText runs.
int ResponseTimeoutMs();  // smssmpp.cpp
}

// Table hits return string literals that live for the whole process; every other code is formatted
// into t_text, checked in the order timeout, connect range, reserved, vendor, fallback.
extern "C" const char* SMPPErrorText(int code) {
    for (const auto& e : kStatusTexts)
        if (e.code == code) return e.text;
    // %g drops needless digits: 20000 ms prints as "20 seconds", 1500 ms as "1.5 seconds".
    if (code == SMPP_ERR_TIMEOUT) {
        snprintf(t_text, sizeof t_text,
                 "SMPP_ERR_TIMEOUT: No response from the SMPP server within %g seconds",
                 smppinternal::ResponseTimeoutMs() / 1000.0);
    } else if (code > SMPP_ERR_CONNECT_BASE && code < SMPP_ERR_CONNECT_BASE + 0x10000) {
        // The errno is recovered by subtracting the base: 0x20000 + n passes n to
        // IPV6SocketErrorText. The bounds exclude exactly 0x20000 (errno 0) and accept errno
        // values below 0x10000.
        snprintf(t_text, sizeof t_text, "SMPP_ERR_CONNECT: Unable to connect (%s)",
                 IPV6SocketErrorText(code - SMPP_ERR_CONNECT_BASE));
    } else if (code >= 0x100 && code <= 0x3FF) {
        // Unlisted codes in this range end here: for example 0x113 gives "0x00000113: Reserved
        // SMPP error status".
        snprintf(t_text, sizeof t_text, "0x%08X: Reserved SMPP error status",
                 static_cast<unsigned>(code));
    } else if (code >= 0x400 && code <= 0x4FF) {
        // Any value from 0x400 to 0x4FF gets this text, for example "0x00000401: SMSC
        // vendor-specific error".
        snprintf(t_text, sizeof t_text, "0x%08X: SMSC vendor-specific error",
                 static_cast<unsigned>(code));
    } else {
        // Catches everything else, such as unlisted statuses below 0x100 (0x09 gives "0x00000009:
        // Unknown error"), library codes missing from the table, codes from 0x30000 up, and
        // negative codes, which print as unsigned (-1 becomes 0xFFFFFFFF).
        snprintf(t_text, sizeof t_text, "0x%08X: Unknown error", static_cast<unsigned>(code));
    }
    // Only computed texts reach this line; the caller must copy the text before its thread's next
    // computed result replaces it.
    return t_text;
}
