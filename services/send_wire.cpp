// One attempt over a UCP/EMI or CIMD2 connection.
#include "services/send_wire.h"

#include "config/connections.h"
#include "config/settings.h"
#include "libs/smsuser/sockets.h"
#include "services/outbound_text.h"

namespace {

// Library failures start at 0x10000 in both libraries: no answer, closed, garbled, refused
// connect (0x20000 + errno).
bool OwnCode(int code) {
    return code >= 0x10000;
}

// Strips one leading + and returns the rest only when it is all digits: "+4412" gives "4412",
// while "44 12" gives an empty string.
std::string Digits(const std::string& address) {
    std::string d = !address.empty() && address[0] == '+' ? address.substr(1) : address;
    return d.find_first_not_of("0123456789") == std::string::npos ? d : "";
}

}  // namespace

SendOutcome SendOverWire(const WireProtocol& p, const std::string& connection,
                         const SmsFileRecord& r) {
    if (!p.present())
        return MakeOutcome(SendResult::Failed,
                           std::string("The ") + p.name + " library is not installed");
    std::string section = ConnectionSection(connection);
    auto setting = [&](const char* key) { return ReadSetting(section, key); };
    if (r.Udh[0] != '\0')
        return MakeOutcome(SendResult::Failed,
                           std::string("Messages with a user data header cannot be "
                                       "sent over ") +
                               p.name + " by this gateway");
    // Printable ASCII goes as the protocol's text; other text as UCS-2.
    bool ascii = !r.Binary;
    // Any byte outside 0x20 to 0x7E, a newline included, sends the text through EncodeMessage;
    // binary requests always take that path.
    for (const char* c = r.Data; *c && ascii; ++c) ascii = *c >= 0x20 && *c < 0x7F;
    std::string payload = r.Data;
    // Stays -1 for plain ASCII text; only the encoded path replaces it.
    int dataCoding = -1;
    if (!ascii) {
        EncodedMessage m;
        std::string why;
        if (!EncodeMessage(r, &m, &why, false)) return MakeOutcome(SendResult::Failed, why);
        payload.assign(m.bytes.begin(), m.bytes.end());
        dataCoding = m.dataCoding;
    }
    std::string dest = Digits(r.PhoneNumber);
    if (dest.empty())
        return MakeOutcome(SendResult::Failed,
                           std::string("The phone number ") + r.PhoneNumber + " is not digits");
    std::string own = setting("SenderAddress");
    std::string overrideText = setting("SenderAddressOverride");
    bool mayOverride = overrideText.empty() || IsYes(overrideText);
    // A sender that is not all digits after an optional + becomes an empty source address rather
    // than failing the message.
    std::string from = Digits(r.Sender[0] != '\0' && (own.empty() || mayOverride) ? r.Sender : own);

    // Same host:port parse as the SMPP sender; no remote port override applies here.
    HostPort hp = SplitHostPort(connection.substr(connection.find(" - ") + 3));
    std::string server = hp.host + ":" + std::to_string(hp.port);
    // Without a local-port key, the socket is opened with local port 0.
    unsigned local = p.localPortKey ? LeadingPort(setting(p.localPortKey)) : 0;
    int sock = IPV6OpenSocket(0, static_cast<unsigned short>(local));
    // Socket, connect and login failures are retried and flagged with true; only the submission's
    // own result can fail the message.
    if (sock < 0) return MakeOutcome(SendResult::Retry, "General socket error", true);
    SetOutboundSocket(sock);
    SendOutcome o;
    int rc = p.connect(sock, hp.host.c_str(), static_cast<unsigned short>(hp.port));
    if (rc != 0) {
        o = MakeOutcome(SendResult::Retry,
                        std::string("Unable to connect to ") + p.name + " server at " + server +
                            ": " + p.errorText(rc),
                        true);
    } else if ((rc = p.login(sock, setting("UserName").c_str(), setting("Password").c_str())) !=
               0) {
        o = MakeOutcome(SendResult::Retry,
                        std::string("Unable to login to ") + p.name + " server: " + p.errorText(rc),
                        true);
    } else {
        char id[128] = "";
        rc = p.submit(sock, dest.c_str(), from.c_str(),
                      reinterpret_cast<const unsigned char*>(payload.data()), int(payload.size()),
                      dataCoding, id, sizeof id);
        if (rc == 0) {
            o = MakeOutcome(SendResult::Sent, "");
            o.messageId = id;
        } else {
            // Library failures always retry; a centre's refusal retries only when the protocol's
            // temporary test accepts the code, such as UCP's checksum error 1.
            o = MakeOutcome(OwnCode(rc) || p.temporary(rc) ? SendResult::Retry : SendResult::Failed,
                            p.errorText(rc));
        }
        // Logout is skipped when the protocol has none, and after a library failure, when the line
        // may be unusable.
        if (p.logout && !OwnCode(rc)) p.logout(sock);
    }
    // Runs after every attempt once the socket is open, whatever the outcome.
    SetOutboundSocket(-1);
    IPV6CloseSocket(sock, 1000);
    return o;
}
