// The UCP/EMI client: the login of a connection test, and the submission of a message. One request
// at a time on a socket; the result is awaited under a deadline, and a result that cannot belong to
// the request (wrong checksum, transaction number or operation) ends the wait at once with its own
// code.
#include "libs/smsucp/smsucp.h"

#include <stdio.h>

#include <string>

#include "libs/smsucp/frame.h"
#include "libs/wire/wire.h"

namespace {

// The result codes that wire::Await gives for its own failures: timeout, closed connection,
// malformed data and receive error.
const wire::WaitCodes kWaitCodes = {UCP_ERR_TIMEOUT, UCP_ERR_CLOSED, UCP_ERR_MALFORMED,
                                    UCP_ERR_RECEIVE};

// "submit short message (operation 51)" for a known number, just "operation 77" otherwise.
std::string OperationText(int operation) {
    const char* name = ucp::OperationName(operation);
    char buf[64];
    snprintf(buf, sizeof buf, "operation %02d", operation);
    return name ? std::string(name) + " (" + buf + ")" : std::string(buf);
}

// text is a frame without its STX and ETX.
void DebugFrame(const char* direction, const std::string& text) {
    // STX and ETX are put back so the printed frame shows its boundaries.
    if (wire::DebugMode() > 0)
        wire::Post("%s %s", direction, wire::Printable(ucp::kStx + text + ucp::kEtx).c_str());
}

// The request a wait is for, and where its positive result's system message goes.
struct Request {
    int trn = 0;
    int operation = 0;
    // Points at a string of the caller that outlives the wait; null when the system message is not
    // wanted.
    std::string* message = nullptr;
};

// Called by wire::Await with what has arrived so far in *pending; it removes what it reads and
// either asks for more, skips a frame or ends the wait with *result.
wire::Handled HandleFrame(void* context, std::string* pending, int* result) {
    const Request& req = *static_cast<const Request*>(context);
    ucp::Frame f;
    size_t used = 0;
    std::string why;
    switch (ucp::TakeFrame(*pending, &f, &used, &why)) {
        case ucp::Take::kNeedMore:
            return wire::Handled::kNeedMore;
        case ucp::Take::kMalformed:
            wire::Post("Received data that is not a UCP frame (%s): %s", why.c_str(),
                       wire::Printable(*pending, 80).c_str());
            // Nothing after a malformed start can be placed in a frame, so all that has arrived is
            // dropped.
            pending->clear();
            *result = UCP_ERR_MALFORMED;
            return wire::Handled::kDone;
        case ucp::Take::kComplete:
            break;
    }
    // The frame's bytes go before any check, so a rejected frame does not stay in the buffer for a
    // later wait.
    pending->erase(0, used);
    DebugFrame("<", ucp::MaskedText(f));
    // A corrupt frame cannot be trusted for its TRN or OT, so it is judged before them.
    if (!f.checksumOk) {
        wire::Post("The frame's checksum does not match its characters");
        *result = UCP_ERR_CHECKSUM;
        return wire::Handled::kDone;
    }
    if (f.kind == 'O') {
        // A test session cannot take a message; without an answer the centre keeps it and
        // delivers it again, where a negative result could make it give up.
        wire::Post("The server sent %s during the test; left unanswered so that it keeps it",
                   OperationText(f.operation).c_str());
        // kNext: the operation frame is consumed and the wait goes on for the request's own
        // result.
        return wire::Handled::kNext;
    }
    if (f.trn != req.trn) {
        wire::Post("The result carries transaction number %02d instead of %02d", f.trn, req.trn);
        *result = UCP_ERR_TRN;
        return wire::Handled::kDone;
    }
    if (f.operation != req.operation) {
        wire::Post("The result is for %s, not for %s", OperationText(f.operation).c_str(),
                   OperationText(req.operation).c_str());
        *result = UCP_ERR_OPERATION;
        return wire::Handled::kDone;
    }
    ucp::Result r;
    if (!ucp::DecodeResult(f, &r)) {
        wire::Post("The result is neither positive (A) nor negative (N)");
        *result = UCP_ERR_MALFORMED;
        return wire::Handled::kDone;
    }
    // An ack gives 0 and copies its system message where the request asks for it; a negative code
    // of 1 to 999 is returned as it is, and 0 or a non-number (-1) becomes UCP_ERR_NACK.
    if (r.ack) {
        *result = 0;
        if (req.message) *req.message = r.message;
    } else if (r.error >= 1 && r.error <= 999) {
        *result = r.error;
    } else {
        wire::Post("Negative result without a valid error code");
        *result = UCP_ERR_NACK;
    }
    return wire::Handled::kDone;
}

// Sends frame (request trn of operation) and waits for its result. 0 or a result code.
int Transact(int sock, wire::Session* session, const Request& req, const std::string& frame,
             const std::string& shown) {
    // One deadline covers both sending the request and waiting for its result.
    long long deadline = wire::NowMs() + wire::ResponseTimeoutMs();
    DebugFrame(">", shown);
    switch (wire::SendAll(sock, frame, deadline)) {
        case wire::Io::kOk:
            break;
        case wire::Io::kClosed:
            wire::Post("The server closed the connection");
            return UCP_ERR_CLOSED;
        default:
            wire::Post("The request could not be sent");
            return UCP_ERR_SEND;
    }
    Request context = req;
    // HandleFrame erases only the frames it reads, so bytes after the result stay in
    // session->pending, which the callers store back with wire::PutSession.
    return wire::Await(sock, &session->pending, deadline, kWaitCodes, HandleFrame, &context);
}

}  // namespace

extern "C" void UCPSetDebugMode(int mode) {
    wire::SetDebugMode(mode);
}

extern "C" void UCPSetProgressCallback(UCPProgressFn fn, void* context) {
    wire::SetProgress(fn, context);
}

extern "C" void UCPSetResponseTimeout(int milliseconds) {
    wire::SetResponseTimeout(milliseconds);
}

extern "C" int UCPConnect(int sock, int reserved, const char* host, unsigned short port) {
    // reserved must be 0; a connect failure becomes a resolve, argument or
    // UCP_ERR_CONNECT_BASE-based code through wire::ConnectFailureCode.
    if (sock < 0 || reserved != 0 || host == nullptr || *host == '\0') return UCP_ERR_ARGUMENT;
    int r = wire::Connect(sock, host, port);
    return r == 0 ? 0
                  : wire::ConnectFailureCode(r, UCP_ERR_RESOLVE, UCP_ERR_ARGUMENT,
                                             UCP_ERR_CONNECT_BASE);
}

extern "C" int UCPBind(int sock, int reserved, const char* user, const char* password) {
    if (sock < 0 || reserved != 0 || user == nullptr || password == nullptr)
        return UCP_ERR_ARGUMENT;
    // Only the user name is checked: the password travels as IRA hex, which never holds "/".
    if (!ucp::FieldSafe(user)) {
        wire::Post("The user name holds \"/\" or a character UCP cannot carry");
        return UCP_ERR_ARGUMENT;
    }
    wire::Session session = wire::TakeSession(sock);
    // The login uses TRN 1, and the next request 2.
    Request req{1, ucp::kSessionManagement};  // a login starts the transaction numbers afresh
    session.next = 2;
    std::string frame = ucp::EncodeLogin(req.trn, user, password);
    ucp::Frame sent;
    size_t used = 0;
    std::string why;
    // The frame is parsed back only to get its fields for MaskedText, so the debug line shows
    // stars for the password.
    ucp::TakeFrame(frame, &sent, &used, &why);
    wire::Post(
        "Sending session management (operation 60) for \"%s\", then waiting for the "
        "result...",
        user);
    int r = Transact(sock, &session, req, frame, ucp::MaskedText(sent));
    wire::PutSession(sock, std::move(session));
    if (r == 0)
        wire::Post("Login accepted");
    else
        wire::Post("Login failed: %s", UCPErrorText(r));
    return r;
}

extern "C" int UCPSubmitMessage(int sock, int reserved, const char* destAddr,
                                const char* sourceAddr, const unsigned char* message, int length,
                                int dataCoding, char* messageId, int messageIdSize) {
    // dataCoding -1 sends text; 0 to 255 sends the bytes as binary with that data coding scheme.
    if (sock < 0 || reserved != 0 || destAddr == nullptr || length < 0 ||
        (message == nullptr && length > 0) || dataCoding < -1 || dataCoding > 255)
        return UCP_ERR_ARGUMENT;
    // Cleared first, so a failure leaves an empty message id.
    if (messageId != nullptr && messageIdSize > 0) messageId[0] = '\0';
    ucp::Submit s;
    s.adc = destAddr;
    s.oadc = sourceAddr ? sourceAddr : "";
    s.message.assign(reinterpret_cast<const char*>(message), size_t(length));
    s.binary = dataCoding >= 0;
    s.dcs = dataCoding;
    // Addresses are digits; text is IRA (what the frame's hex pairs can stand for).
    auto digits = [](const std::string& a) {
        return a.find_first_not_of("0123456789") == std::string::npos;
    };
    // The recipient must be 1 to 16 digits and the sender 0 to 16; binary data goes as hex and so
    // needs no FieldSafe check.
    if (s.adc.empty() || !digits(s.adc) || !digits(s.oadc) || s.adc.size() > 16 ||
        s.oadc.size() > 16 || (!s.binary && !ucp::FieldSafe(s.message))) {
        wire::Post("The recipient, the sender or the text is not what UCP can carry");
        return UCP_ERR_ARGUMENT;
    }
    wire::Session session = wire::TakeSession(sock);
    // The TRN wraps within 1 to 99: after 99 next becomes 0, which is not above 0, so the
    // following request uses 1 again.
    Request req{session.next > 0 ? session.next : 1, ucp::kSubmit};
    session.next = (req.trn + 1) % 100;
    std::string reference;
    req.message = &reference;
    std::string frame = ucp::EncodeSubmit(req.trn, s);
    wire::Post(
        "Sending submit short message (operation 51) to %s (%d %s), then waiting for the "
        "result...",
        destAddr, length, s.binary ? "octets" : "characters");
    // The frame without STX and ETX is shown as it is; a submit carries no password.
    int r = Transact(sock, &session, req, frame, frame.substr(1, frame.size() - 2));
    wire::PutSession(sock, std::move(session));
    if (r == 0) {
        wire::Post("Message accepted%s%s", reference.empty() ? "" : ": ", reference.c_str());
        // The system message of the positive result, truncated to messageIdSize - 1 characters.
        if (messageId != nullptr && messageIdSize > 0)
            snprintf(messageId, static_cast<size_t>(messageIdSize), "%s", reference.c_str());
    } else {
        wire::Post("Message refused: %s", UCPErrorText(r));
    }
    return r;
}
