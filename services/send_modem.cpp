// The modem sender of the stand-in gateway.
#include "services/send_modem.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "config/connections.h"
#include "config/line_breaks.h"
#include "config/settings.h"
#include "libs/smsuser/sockets.h"
#include "modem/ipmodem.h"
#include "modem/modem.h"
#include "platform/serial.h"
#include "services/outbound_text.h"
#include "services/send_modem_pdu.h"

namespace {

// The prompts of an IP modem server's login, and how long its steps may take.
const char kUserPrompts[] = "Username+++User name+++User+++Login+++login";
const char kPasswordPrompts[] = "Password+++pass";
// Each login prompt may take 10 seconds, and each scripted wait step 30.
constexpr unsigned kLoginWaitSec = 10;
constexpr unsigned kScriptWaitSec = 30;

// Speeds tried, most common first.
const unsigned kSpeeds[] = {115200, 9600, 57600, 19200, 38400};

// +CMS ERROR numbers worth another attempt, and those that say the modem or SIM is not ready.
const int kTemporary[] = {38, 41, 42, 47, 300, 314, 331, 332, 500};
// A +CMS ERROR in kModemDown is retried with the connection marked down, and one in kTemporary is
// retried. Refusal fails any other code, including a plain ERROR.
const int kModemDown[] = {310, 311, 312, 313, 315, 316, 330};

// The modem's line: a serial port, or an IP modem server's socket (its bytes through the
// Telnet decoder and encoder of the modem layer).
struct Line {
    // port is used only when ip is false, and ch only when ip is true.
    serial::Port port;
    bool ip = false;
    ModemChannel ch;  // ip: the socket and its Telnet state
};

// An IP line is cleared as the outbound socket before it closes, and its fd is reset to -1.
void CloseLine(Line* l) {
    if (l->ip) {
        SetOutboundSocket(-1);
        IPV6CloseSocket(l->ch.fd, 1000);
        l->ch.fd = -1;
    } else {
        serial::Close(&l->port);
    }
}

// Each write may take 2000 ms. On a serial port it succeeds only when every byte was written.
bool Send(Line* l, const std::string& text) {
    int err = 0;
    if (l->ip) return WriteIPModem(&l->ch, text, 2000, &err);
    return serial::WriteBounded(l->port.fd, text.data(), text.size(), 2000, &err) == text.size();
}

// Up to 200 ms of what the line brings; false when it failed or was closed.
bool ReadSome(Line* l, unsigned ms, std::string* data) {
    int err = 0;
    if (l->ip) return ReadIPModem(&l->ch, ms, 512, data, &err);
    char buf[512];
    // Nothing readable within ms is not a failure while err stays 0: the result is true and no
    // data is added.
    if (!serial::WaitReadable(l->port.fd, int(ms), &err)) return err == 0;
    ssize_t n = serial::ReadAvailable(l->port.fd, buf, sizeof buf, &err);
    if (n < 0) return false;
    data->assign(buf, size_t(n));
    return true;
}

// Reads until one of the wanted texts has arrived (or a final ERROR), for at most ms.
std::string ReadUntil(Line* l, const std::vector<const char*>& wanted, unsigned ms) {
    std::string reply;
    uint64_t end = serial::NowMs() + ms;
    // Ends at the deadline, a stop request, a failed read, a wanted text, a completed ERROR line,
    // or after 64 KiB.
    while (serial::NowMs() < end && !OutboundStopping()) {
        unsigned left = unsigned(end - serial::NowMs());
        std::string data;
        if (!ReadSome(l, left < 200 ? left : 200, &data)) break;
        reply += data;
        for (const char* w : wanted)
            if (reply.find(w) != std::string::npos) return reply;
        // ERROR counts only once a line break follows its last occurrence, so a partly received
        // "+CMS ERROR: 3" is not returned before its number is complete.
        if (reply.find("ERROR") != std::string::npos &&
            reply.find_first_of("\r\n", reply.rfind("ERROR")) != std::string::npos)
            return reply;
        if (reply.size() > 65536) break;  // a stream without end
    }
    return reply;
}

bool CommandOk(Line* l, const std::string& command, unsigned ms, std::string* reply = nullptr) {
    std::string r;
    // If the write fails nothing is read, and the reply stays empty.
    bool ok = Send(l, command + "\r") && ModemReplyIsOK(r = ReadUntil(l, {"\nOK", "\rOK"}, ms));
    if (reply) *reply = r;
    return ok;
}

// -1 when the reply holds no +CMS ERROR. Otherwise the number after its 11 characters: "+CMS
// ERROR: 38" gives 38, because atoi skips the blank.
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
    // The reason text is AtErrorMeaning's explanation when it has one, else the reply itself in
    // printable form.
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

// A positive environment value, else 60000 ms for the modem to confirm a submission.
int SubmitTimeoutMs() {
    const char* v = getenv("VELMSMS_MODEM_TIMEOUT_MS");
    return v && atoi(v) > 0 ? atoi(v) : 60000;
}

// The modem found, answering OK, with its SIM ready; else false with *o saying why.
bool Prepare(Line* l, const std::string& connection, const std::string& pin, SendOutcome* o) {
    bool answered = false;
    // At each speed, AT is tried twice with 1 s each. A serial speed that cannot be set is
    // skipped; an IP line sets no speed, so it gets up to ten AT attempts.
    for (unsigned speed : kSpeeds) {
        int err = 0;
        if (!l->ip && !serial::SetLineFormat(&l->port, speed, &err)) continue;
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
    // Turns echo off; a refusal is ignored.
    CommandOk(l, "ATE0", 2000);
    std::string reply;
    // Read directly rather than through CommandOk, because the text of the answer matters, not
    // only its OK.
    Send(l, "AT+CPIN?\r");
    reply = ReadUntil(l, {"\nOK", "\rOK"}, 5000);
    // Any other answer without READY, such as a request for a PUK or an error, counts as not
    // ready.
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

// Strips blanks and tabs only, from both ends.
std::string Trimmed(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    return b == std::string::npos ? "" : text.substr(b, e - b + 1);
}

// The IP modem server: connected, logged in when the section holds a Username and Password,
// the section's scripted steps played. False with *o saying why.
bool OpenIPLine(const std::string& connection, const std::string& section, Line* l,
                SendOutcome* o) {
    // The server address is the part of the connection name after its first " - ".
    HostPort hp = SplitHostPort(connection.substr(connection.find(" - ") + 3));
    std::string server = hp.host + ":" + std::to_string(hp.port);
    int sock = IPV6OpenSocket(0, 0);
    if (sock < 0) {
        *o = MakeOutcome(SendResult::Retry, "General socket error", true);
        return false;
    }
    SetOutboundSocket(sock);
    l->ip = true;
    l->ch.kind = ModemKind::kSocket;
    l->ch.fd = sock;
    l->ch.portName = connection;
    int rc = IPV6ConnectToINetServer(sock, hp.host.c_str(), static_cast<unsigned short>(hp.port));
    // Every failure after the socket exists is retried with the connection marked down, and closes
    // the line.
    auto fail = [&](const std::string& why) {
        *o = MakeOutcome(SendResult::Retry, why, true);
        CloseLine(l);
        return false;
    };
    if (rc != 0)
        return fail("Unable to connect to the IP modem server " + server + ": " +
                    IPV6SocketErrorText(rc));
    std::string received;
    std::string user = ReadSetting(section, "Username");
    std::string password = ReadSetting(section, "Password");
    int err = 0;
    // User name and password are handled separately: each prompt is waited for only when its
    // setting is present.
    if (!user.empty()) {
        if (!WaitForPrompt(&l->ch, &received, kUserPrompts, kLoginWaitSec))
            return fail("The IP modem server " + server + " gave no login prompt");
        WriteIPModem(&l->ch, user + "\r\n", 2000, &err);
    }
    if (!password.empty()) {
        if (!WaitForPrompt(&l->ch, &received, kPasswordPrompts, kLoginWaitSec))
            return fail("The IP modem server " + server + " gave no password prompt");
        l->ch.telnet.secret = password;
        WriteIPModem(&l->ch, password + "\r\n", 2000, &err);
    }
    // Steps IPModemInitWaitFor1, 2 and so on up to 1000 stop at the first missing wait text. The
    // matching send is optional, and both go through UnescapeLineBreaks.
    for (unsigned n = 1; n <= 1000; ++n) {
        std::string waitFor = ReadSetting(section, "IPModemInitWaitFor" + std::to_string(n));
        if (waitFor.empty()) break;
        std::string prompts = UnescapeLineBreaks(waitFor);
        if (!WaitForPrompt(&l->ch, &received, prompts, kScriptWaitSec))
            return fail("The IP modem server " + server + " did not send " + prompts);
        std::string send = ReadSetting(section, "IPModemInitSend" + std::to_string(n));
        if (!send.empty()) WriteIPModem(&l->ch, UnescapeLineBreaks(send), 2000, &err);
    }
    return true;
}

bool OpenLine(const std::string& connection, const std::string& section, Line* l, SendOutcome* o) {
    // The "IPModem - " prefix is compared without regard to case.
    if (strncasecmp(connection.c_str(), "IPModem - ", 10) == 0)
        return OpenIPLine(connection, section, l, o);
    std::string path;
    if (!ModemNamePath(connection, &path)) {
        *o = MakeOutcome(SendResult::Retry, "No modem port is known by the name " + connection,
                         true);
        return false;
    }
    serial::OpenFailure failure;
    // On failure, the reason lists each process holding the port, with its pid.
    if (!serial::Open(path, &l->port, &failure)) {
        std::string text = "Cannot open the modem port " + path + ": " + strerror(failure.err);
        for (const serial::Holder& h : failure.holders)
            text += " (held by " + (h.command.empty() ? "process" : h.command) + ", pid " +
                    std::to_string(h.pid) + ")";
        *o = MakeOutcome(SendResult::Retry, text, true);
        return false;
    }
    return true;
}

}  // namespace

SendOutcome SendModem(const std::string& connection, const SmsFileRecord& r) {
    std::string section = ConnectionSection(connection);
    EncodedMessage m;
    std::string why;
    // These refusals come before the line is opened, so a message that cannot be sent leaves the
    // modem untouched.
    if (r.Udh[0] != '\0')
        return MakeOutcome(SendResult::Failed,
                           "Messages with a user data header cannot be sent over a modem by this "
                           "gateway");
    if (!EncodeMessage(r, &m, &why)) return MakeOutcome(SendResult::Failed, why);
    std::string hex;
    int tpduLength = 0;
    if (!BuildSubmitPdu(r.PhoneNumber, m, r.Pid, &hex, &tpduLength, &why))
        return MakeOutcome(SendResult::Failed, why);

    Line l;
    SendOutcome o;
    if (!OpenLine(connection, section, &l, &o)) return o;
    if (Prepare(&l, connection, ReadSetting(section, "PIN"), &o)) {
        // PDU mode is preferred. Text mode is the fallback only for GSM text made of printable
        // ASCII and line breaks, and only when the modem accepts AT+CMGF=1.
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
            // Without the '>' prompt, an ERROR is judged by Refusal; anything else is retried
            // without marking the connection down.
            if (reply.find('>') == std::string::npos) {
                o = reply.find("ERROR") != std::string::npos
                        ? Refusal(reply)
                        : MakeOutcome(SendResult::Retry,
                                      "The modem gave no prompt for the message");
            } else {
                // Ctrl-Z (0x1A) ends the message input.
                Send(&l, body + "\x1A");
                reply = ReadUntil(&l, {"\nOK", "\rOK"}, unsigned(SubmitTimeoutMs()));
                size_t at = reply.find("+CMGS:");
                // Sent requires both "+CMGS:" and a final OK. The id is the rest of that line,
                // trimmed: "+CMGS: 17\r\n\r\nOK" gives "17".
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
    // Runs once the line has opened, whatever happened after. OpenLine's own failures have already
    // closed what they opened.
    CloseLine(&l);
    return o;
}
