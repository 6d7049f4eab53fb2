// The modem sender of the stand-in gateway.
#include "services/send_modem.h"

#include <cstdlib>
#include <cstring>

#include "config/connections.h"
#include "config/settings.h"
#include "modem/modem.h"
#include "platform/serial.h"
#include "services/outbound_text.h"
#include "services/send_modem_pdu.h"

namespace {

// Speeds tried, most common first.
const unsigned kSpeeds[] = {115200, 9600, 57600, 19200, 38400};

// +CMS ERROR numbers worth another attempt, and those that say the modem or SIM is not ready.
const int kTemporary[] = {38, 41, 42, 47, 300, 314, 331, 332, 500};
const int kModemDown[] = {310, 311, 312, 313, 315, 316, 330};

struct Line {
    serial::Port port;
};

bool Send(Line* l, const std::string& text) {
    int err = 0;
    return serial::WriteBounded(l->port.fd, text.data(), text.size(), 2000, &err) == text.size();
}

// Reads until one of the wanted texts has arrived (or a final ERROR), for at most ms.
std::string ReadUntil(Line* l, const std::vector<const char*>& wanted, unsigned ms) {
    std::string reply;
    uint64_t end = serial::NowMs() + ms;
    char buf[512];
    while (serial::NowMs() < end && !OutboundStopping()) {
        int err = 0;
        unsigned left = unsigned(end - serial::NowMs());
        if (!serial::WaitReadable(l->port.fd, left < 200 ? int(left) : 200, &err)) {
            if (err) break;
            continue;
        }
        ssize_t n = serial::ReadAvailable(l->port.fd, buf, sizeof buf, &err);
        if (n < 0) break;
        reply.append(buf, size_t(n));
        for (const char* w : wanted)
            if (reply.find(w) != std::string::npos) return reply;
        if (reply.find("ERROR") != std::string::npos &&
            reply.find_first_of("\r\n", reply.rfind("ERROR")) != std::string::npos)
            return reply;
        if (reply.size() > 65536) break;  // a stream without end
    }
    return reply;
}

bool CommandOk(Line* l, const std::string& command, unsigned ms, std::string* reply = nullptr) {
    std::string r;
    bool ok = Send(l, command + "\r") && ModemReplyIsOK(r = ReadUntil(l, {"\nOK", "\rOK"}, ms));
    if (reply) *reply = r;
    return ok;
}

int CmsError(const std::string& reply) {
    size_t at = reply.find("+CMS ERROR:");
    return at == std::string::npos ? -1 : atoi(reply.c_str() + at + 11);
}

bool Listed(const int* codes, size_t n, int code) {
    for (size_t i = 0; i < n; ++i)
        if (codes[i] == code) return true;
    return false;
}

// What the modem's refusal of the submission means for the message.
SendOutcome Refusal(const std::string& reply) {
    std::string meaning = AtErrorMeaning(reply);
    std::string what = meaning.empty() ? "The modem refused the message: " + PrintableReply(reply)
                                       : "The modem refused the message: " + meaning;
    int code = CmsError(reply);
    if (Listed(kModemDown, sizeof kModemDown / sizeof *kModemDown, code))
        return MakeOutcome(SendResult::Retry, what, true);
    if (Listed(kTemporary, sizeof kTemporary / sizeof *kTemporary, code))
        return MakeOutcome(SendResult::Retry, what);
    return MakeOutcome(SendResult::Failed, what);
}

int SubmitTimeoutMs() {
    const char* v = getenv("VELMSMS_MODEM_TIMEOUT_MS");
    return v && atoi(v) > 0 ? atoi(v) : 60000;
}

// The modem found, answering OK, with its SIM ready; else false with *o saying why.
bool Prepare(Line* l, const std::string& connection, const std::string& pin, SendOutcome* o) {
    bool answered = false;
    for (unsigned speed : kSpeeds) {
        int err = 0;
        if (!serial::SetLineFormat(&l->port, speed, &err)) continue;
        if (CommandOk(l, "AT", 1000) || CommandOk(l, "AT", 1000)) {
            answered = true;
            break;
        }
    }
    if (!answered) {
        *o =
            MakeOutcome(SendResult::Retry, "The modem on " + connection + " does not answer", true);
        return false;
    }
    CommandOk(l, "ATE0", 2000);
    std::string reply;
    Send(l, "AT+CPIN?\r");
    reply = ReadUntil(l, {"\nOK", "\rOK"}, 5000);
    if (reply.find("SIM PIN") != std::string::npos) {
        if (pin.empty()) {
            *o = MakeOutcome(SendResult::Retry,
                             "The SIM asks for a PIN, and the connection has none", true);
            return false;
        }
        if (!CommandOk(l, "AT+CPIN=\"" + pin + "\"", 10000, &reply)) {
            *o =
                MakeOutcome(SendResult::Retry,
                            "The SIM refused the connection's PIN: " + PrintableReply(reply), true);
            return false;
        }
    } else if (reply.find("READY") == std::string::npos) {
        std::string meaning = AtErrorMeaning(reply);
        *o = MakeOutcome(
            SendResult::Retry,
            "The SIM is not ready: " + (meaning.empty() ? PrintableReply(reply) : meaning), true);
        return false;
    }
    return true;
}

std::string Trimmed(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    return b == std::string::npos ? "" : text.substr(b, e - b + 1);
}

}  // namespace

SendOutcome SendModem(const std::string& connection, const SmsFileRecord& r) {
    std::string section = ConnectionSection(connection);
    EncodedMessage m;
    std::string why;
    if (r.Udh[0] != '\0')
        return MakeOutcome(SendResult::Failed,
                           "Messages with a user data header cannot be sent over a modem by this "
                           "gateway");
    if (!EncodeMessage(r, &m, &why)) return MakeOutcome(SendResult::Failed, why);
    std::string hex;
    int tpduLength = 0;
    if (!BuildSubmitPdu(r.PhoneNumber, m, r.Pid, &hex, &tpduLength, &why))
        return MakeOutcome(SendResult::Failed, why);

    std::string path;
    if (!ModemNamePath(connection, &path))
        return MakeOutcome(SendResult::Retry, "No modem port is known by the name " + connection,
                           true);
    Line l;
    serial::OpenFailure failure;
    if (!serial::Open(path, &l.port, &failure)) {
        std::string text = "Cannot open the modem port " + path + ": " + strerror(failure.err);
        for (const serial::Holder& h : failure.holders)
            text += " (held by " + (h.command.empty() ? "process" : h.command) + ", pid " +
                    std::to_string(h.pid) + ")";
        return MakeOutcome(SendResult::Retry, text, true);
    }
    SendOutcome o;
    if (Prepare(&l, connection, ReadSetting(section, "PIN"), &o)) {
        bool pdu = CommandOk(&l, "AT+CMGF=0", 5000);
        bool asciiText = !r.Binary && m.gsm;
        for (const char* p = r.Data; *p && asciiText; ++p)
            asciiText = (*p >= 0x20 && *p < 0x7F) || *p == '\r' || *p == '\n';
        std::string command, body;
        if (pdu) {
            command = "AT+CMGS=" + std::to_string(tpduLength) + "\r";
            body = hex;
        } else if (asciiText && CommandOk(&l, "AT+CMGF=1", 5000)) {
            command = "AT+CMGS=\"" + std::string(r.PhoneNumber) + "\"\r";
            body = r.Data;
        }
        if (command.empty()) {
            o = MakeOutcome(
                SendResult::Failed,
                "The modem has no PDU mode and its text mode takes plain ASCII text only");
        } else {
            Send(&l, command);
            std::string reply = ReadUntil(&l, {">"}, 10000);
            if (reply.find('>') == std::string::npos) {
                o = reply.find("ERROR") != std::string::npos
                        ? Refusal(reply)
                        : MakeOutcome(SendResult::Retry,
                                      "The modem gave no prompt for the message");
            } else {
                Send(&l, body + "\x1A");
                reply = ReadUntil(&l, {"\nOK", "\rOK"}, unsigned(SubmitTimeoutMs()));
                size_t at = reply.find("+CMGS:");
                if (at != std::string::npos && ModemReplyIsOK(reply)) {
                    o = MakeOutcome(SendResult::Sent, "");
                    size_t end = reply.find_first_of("\r\n", at);
                    o.messageId = Trimmed(reply.substr(at + 6, end - at - 6));
                } else if (reply.find("ERROR") != std::string::npos) {
                    o = Refusal(reply);
                } else {
                    Send(&l, "\x1B");  // abandon the input, so the modem is usable again
                    o = MakeOutcome(SendResult::Retry,
                                    "The modem did not say whether it sent the message");
                }
            }
        }
    }
    serial::Close(&l.port);
    return o;
}
