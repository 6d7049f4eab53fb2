// The CIMD2 client: the login and logout of a connection test. One request at a time on a
// socket; the response is awaited under a deadline, and a response that cannot belong to the
// request (wrong checksum, packet number or operation) ends the wait at once with its own code.
#include "libs/smscimd/smscimd.h"

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "libs/smscimd/packet.h"
#include "libs/wire/text.h"
#include "libs/wire/wire.h"

namespace {

// These are the results wire::Await gives for its own failures: the deadline passing, the
// connection closing, malformed data and a receive error.
const wire::WaitCodes kWaitCodes = {CIMD_ERR_TIMEOUT, CIMD_ERR_CLOSED, CIMD_ERR_MALFORMED,
                                    CIMD_ERR_RECEIVE};

// For example, 51 gives "login response (operation 51)", and the unknown code 7 gives just
// "operation 07".
std::string OperationText(int operation) {
    const char* name = cimd::OperationName(operation);
    char buf[32];
    snprintf(buf, sizeof buf, "operation %02d", operation);
    return name ? std::string(name) + " (" + buf + ")" : std::string(buf);
}

// Lines are posted only in debug mode above 0. Callers pass the masked text, so a login's password
// is shown as stars.
void DebugPacket(const char* direction, const std::string& text) {
    if (wire::DebugMode() > 0) wire::Post("%s %s", direction, wire::Printable(text).c_str());
}

// The error code parameter of a response: the code (0 when absent), or -1 when it is not 1 to 3
// digits.
int ErrorCodeOf(const cimd::Packet& p) {
    // For example, "013" gives 13, while "", "1a" or "1234" give -1, which the callers turn into
    // CIMD_ERR_REFUSED.
    const std::string* v = cimd::FindParameter(p, cimd::kErrorCode);
    if (v == nullptr) return 0;
    if (v->empty() || v->size() > 3) return -1;
    int code = 0;
    for (char c : *v) {
        if (c < '0' || c > '9') return -1;
        code = code * 10 + (c - '0');
    }
    return code;
}

// The request a wait is for, and where a successful response's service centre time stamp
// (060, the centre's reference of a submitted message) goes.
struct Request {
    // The packet number the response must echo.
    int number = 0;
    // The request's operation code; the matching response carries this plus 50.
    int operation = 0;
    // Null when the caller wants no time stamp. It is written only when the result is 0.
    std::string* timestamp = nullptr;
};

// wire::Await calls this with the bytes received so far, and each call takes at most one packet.
// Malformed data drops every pending byte and ends the wait. The checks run in order: checksum,
// then unsolicited requests, then nack and general error (taken whatever their number), and only
// then packet number and operation.
wire::Handled HandlePacket(void* context, std::string* pending, int* result) {
    const Request& req = *static_cast<const Request*>(context);
    cimd::Packet p;
    size_t used = 0;
    std::string why;
    switch (cimd::TakePacket(*pending, &p, &used, &why)) {
        case cimd::Take::kNeedMore:
            return wire::Handled::kNeedMore;
        case cimd::Take::kMalformed:
            wire::Post("Received data that is not a CIMD2 packet (%s): %s", why.c_str(),
                       wire::Printable(*pending, 80).c_str());
            pending->clear();
            *result = CIMD_ERR_MALFORMED;
            return wire::Handled::kDone;
        case cimd::Take::kComplete:
            break;
    }
    // The packet is removed before it is judged, so a skipped request from the centre is not read
    // again on the next call.
    pending->erase(0, used);
    DebugPacket("<", cimd::MaskedText(p));
    if (!p.checksumOk) {
        wire::Post("The packet's checksum does not match its bytes");
        *result = CIMD_ERR_CHECKSUM;
        return wire::Handled::kDone;
    }
    if (p.operation < cimd::kResponseOffset) {
        // A test session cannot take a message; without a response the centre keeps it and
        // delivers it again later.
        wire::Post("The server sent %s during the test; left unanswered so that it keeps it",
                   OperationText(p.operation).c_str());
        return wire::Handled::kNext;
    }
    int code = ErrorCodeOf(p);
    const std::string* text = cimd::FindParameter(p, cimd::kErrorText);
    if (text != nullptr && !text->empty())
        wire::Post("The server says: %s", wire::Printable(*text, 200).c_str());
    // A nack or a general error response may not know which packet it answers.
    if (p.operation == cimd::kNack) {
        wire::Post("The server answered with a nack: it could not read the request");
        *result = CIMD_ERR_NACK;
        return wire::Handled::kDone;
    }
    if (p.operation == cimd::kGeneralErrorResponse) {
        *result = code > 0 ? code : CIMD_ERR_REFUSED;
        return wire::Handled::kDone;
    }
    if (p.number != req.number) {
        wire::Post("The response carries packet number %03d instead of %03d", p.number, req.number);
        *result = CIMD_ERR_PACKET;
        return wire::Handled::kDone;
    }
    if (p.operation != req.operation + cimd::kResponseOffset) {
        wire::Post("The response is %s, not the %s", OperationText(p.operation).c_str(),
                   OperationText(req.operation + cimd::kResponseOffset).c_str());
        *result = CIMD_ERR_OPERATION;
        return wire::Handled::kDone;
    }
    *result = code < 0 ? CIMD_ERR_REFUSED : code;
    // Parameter 060 is copied only from a successful response, and only when the request points
    // timestamp somewhere, as a submit does.
    const std::string* stamp = cimd::FindParameter(p, 60);
    if (*result == 0 && req.timestamp && stamp) *req.timestamp = *stamp;
    return wire::Handled::kDone;
}

// Sends a request packet and waits for its response. 0 or a result code.
int Transact(int sock, const Request& req, const std::string& packet, const std::string& shown) {
    // The socket's session is taken out for the whole exchange, so bytes read beyond this response
    // stay in session.pending for the next request. It is put back whichever way the exchange
    // ends. One deadline, ResponseTimeoutMs from now, covers both sending and waiting.
    wire::Session session = wire::TakeSession(sock);
    long long deadline = wire::NowMs() + wire::ResponseTimeoutMs();
    DebugPacket(">", shown);
    int r = 0;
    switch (wire::SendAll(sock, packet, deadline)) {
        case wire::Io::kOk: {
            Request context = req;
            r = wire::Await(sock, &session.pending, deadline, kWaitCodes, HandlePacket, &context);
            break;
        }
        case wire::Io::kClosed:
            wire::Post("The server closed the connection");
            r = CIMD_ERR_CLOSED;
            break;
        default:
            wire::Post("The request could not be sent");
            r = CIMD_ERR_SEND;
            break;
    }
    wire::PutSession(sock, std::move(session));
    return r;
}

// The next odd packet number of the socket's session (001, 003, ... 255, then 001 again).
int NextNumber(int sock, bool restart) {
    // For example, after 253 comes 255, and then 255 + 2 exceeds 255, so the stored next becomes
    // 1. A stored value outside 1..255 also restarts at 1.
    wire::Session s = wire::TakeSession(sock);
    if (restart || s.next < 1 || s.next > 255) s.next = 1;
    int number = s.next;
    s.next = number + 2 > 255 ? 1 : number + 2;
    wire::PutSession(sock, std::move(s));
    return number;
}

}  // namespace

extern "C" void CIMDSetDebugMode(int mode) {
    wire::SetDebugMode(mode);
}

extern "C" void CIMDSetProgressCallback(CIMDProgressFn fn, void* context) {
    wire::SetProgress(fn, context);
}

extern "C" void CIMDSetResponseTimeout(int milliseconds) {
    wire::SetResponseTimeout(milliseconds);
}

// The first argument is ignored. A non-zero result of wire::Connect is turned into a CIMD code by
// ConnectFailureCode, given CIMD_ERR_RESOLVE, CIMD_ERR_ARGUMENT and CIMD_ERR_CONNECT_BASE.
extern "C" int CIMDConnect(const char*, int sock, const char* host, unsigned short port) {
    if (sock < 0 || host == nullptr || *host == '\0') return CIMD_ERR_ARGUMENT;
    int r = wire::Connect(sock, host, port);
    return r == 0 ? 0
                  : wire::ConnectFailureCode(r, CIMD_ERR_RESOLVE, CIMD_ERR_ARGUMENT,
                                             CIMD_ERR_CONNECT_BASE);
}

extern "C" int CIMDBind(const char*, int sock, const char* user, const char* password) {
    if (sock < 0 || user == nullptr || password == nullptr) return CIMD_ERR_ARGUMENT;
    // These values are refused before anything is sent, since a TAB in a password would shift
    // every later field of the login.
    if (!cimd::ValueSafe(user) || !cimd::ValueSafe(password)) {
        wire::Post("The user name or password holds a TAB, STX or ETX, which CIMD2 cannot carry");
        return CIMD_ERR_ARGUMENT;
    }
    Request req{NextNumber(sock, true), cimd::kLogin};  // a login starts the numbers afresh
    std::string packet = cimd::EncodeLogin(req.number, user, password);
    cimd::Packet sent;
    size_t used = 0;
    std::string why;
    // The packet is parsed back only so MaskedText can show the login with its password starred in
    // the debug line.
    cimd::TakePacket(packet, &sent, &used, &why);
    wire::Post("Sending login (operation 01) for \"%s\", then waiting for the response...", user);
    int r = Transact(sock, req, packet, cimd::MaskedText(sent));
    if (r == 0)
        wire::Post("Login accepted");
    else
        wire::Post("Login failed: %s", CIMDErrorText(r));
    return r;
}

extern "C" int CIMDLogout(const char*, int sock) {
    if (sock < 0) return CIMD_ERR_ARGUMENT;
    // The login's numbering carries on here.
    Request req{NextNumber(sock, false), cimd::kLogout};
    std::string packet = cimd::EncodeLogout(req.number);
    wire::Post("Sending logout (operation 02), then waiting for the response...");
    // A logout carries no password, so the raw packet is shown.
    int r = Transact(sock, req, packet, packet);
    // The session is dropped through ForgetSession whatever the result.
    wire::ForgetSession(sock);
    wire::Post("Logout %s", r == 0 ? "accepted" : CIMDErrorText(r));
    return r;
}

// With dataCoding -1, the message goes as text in parameter 033: printable ASCII only, up to 160
// characters. With 0..255, it goes as hex in 034 with the coding in 030, up to 140 octets. The
// recipient must be 1 to 20 digits. The sender may be 0 to 20 digits and is left out when empty.
extern "C" int CIMDSubmitMessage(const char*, int sock, const char* destAddr,
                                 const char* sourceAddr, const unsigned char* message, int length,
                                 int dataCoding, char* messageId, int messageIdSize) {
    if (sock < 0 || destAddr == nullptr || length < 0 || (message == nullptr && length > 0) ||
        dataCoding < -1 || dataCoding > 255)
        return CIMD_ERR_ARGUMENT;
    // The id is emptied first, so a refused or failed submit leaves no earlier id in the buffer.
    if (messageId != nullptr && messageIdSize > 0) messageId[0] = '\0';
    std::string dest = destAddr, source = sourceAddr ? sourceAddr : "";
    std::string data(reinterpret_cast<const char*>(message), size_t(length));
    auto digits = [](const std::string& a) {
        return a.find_first_not_of("0123456789") == std::string::npos;
    };
    bool text = dataCoding < 0;
    bool printable = true;
    // Every byte is scanned even for binary data; the flag only matters when text is true.
    for (unsigned char c : data) printable = printable && c >= 0x20 && c < 0x7F;
    if (dest.empty() || dest.size() > 20 || !digits(dest) || source.size() > 20 ||
        !digits(source) || (text && !printable) || (text ? length > 160 : length > 140)) {
        wire::Post("The recipient, the sender or the message is not what CIMD2 can carry");
        return CIMD_ERR_ARGUMENT;
    }
    std::vector<std::pair<int, std::string>> parameters = {{21, dest}};
    if (!source.empty()) parameters.push_back({23, source});
    if (text) {
        parameters.push_back({33, data});  // user data: printable ASCII stands for itself
    } else {
        parameters.push_back({30, std::to_string(dataCoding)});
        parameters.push_back({34, wire::Hex(data)});  // user data binary
    }
    Request req{NextNumber(sock, false), cimd::kSubmit};
    std::string stamp;
    req.timestamp = &stamp;
    std::string packet = cimd::EncodePacket(cimd::kSubmit, req.number, parameters);
    wire::Post(
        "Sending submit message (operation 03) to %s (%d %s), then waiting for the "
        "response...",
        destAddr, length, text ? "characters" : "octets");
    int r = Transact(sock, req, packet, packet);
    if (r == 0) {
        wire::Post("Message accepted%s%s", stamp.empty() ? "" : ", time stamp ", stamp.c_str());
        // The id handed back is the service centre time stamp. snprintf cuts it to messageIdSize -
        // 1 characters, and it is empty when the response carried none.
        if (messageId != nullptr && messageIdSize > 0)
            snprintf(messageId, static_cast<size_t>(messageIdSize), "%s", stamp.c_str());
    } else {
        wire::Post("Message refused: %s", CIMDErrorText(r));
    }
    return r;
}
