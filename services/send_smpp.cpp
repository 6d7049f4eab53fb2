// The SMPP sender of the stand-in gateway.
#include "services/send_smpp.h"

#include "config/connections.h"
#include "config/directories.h"
#include "config/settings.h"
#include "libs/smssmpp/smssmpp.h"
#include "libs/smsssl/smsssl.h"
#include "libs/smsuser/sockets.h"
#include "platform/process.h"
#include "services/outbound_text.h"
#include "services/send_tls.h"

namespace {

// Entry points resolved from libsmssmpp.so; all but setTimeout must be found for the library to
// count as present.
struct SmppLib {
    decltype(&SMPPConnect) connect = nullptr;
    decltype(&SMPPBind) bind = nullptr;
    decltype(&SMPPSubmitMessage) submit = nullptr;
    decltype(&SMPPUnbind) unbind = nullptr;
    decltype(&SMPPErrorText) errorText = nullptr;
    decltype(&SMPPSetResponseTimeout) setTimeout = nullptr;  // optional
};

// Runs once per process through LoadSenderLibrary, so the response timeout is applied at load and
// holds for every later session.
bool Fill(void* lib, SmppLib* calls) {
    FindEntry(lib, "SMPPConnect", &calls->connect);
    FindEntry(lib, "SMPPBind", &calls->bind);
    FindEntry(lib, "SMPPSubmitMessage", &calls->submit);
    FindEntry(lib, "SMPPUnbind", &calls->unbind);
    FindEntry(lib, "SMPPErrorText", &calls->errorText);
    FindEntry(lib, "SMPPSetResponseTimeout", &calls->setTimeout);
    ApplyResponseTimeout(calls->setTimeout);
    return calls->connect && calls->bind && calls->submit && calls->unbind && calls->errorText;
}

const SmppLib* Library() {
    return LoadSenderLibrary<SmppLib>("libsmssmpp.so", Fill);
}

// SMPP command status values a server uses for "not now".
const int kTemporaryStatus[] = {
    0x08,  // ESME_RSYSERR
    0x14,  // ESME_RMSGQFUL
    0x45,  // ESME_RSUBMITFAIL
    0x58,  // ESME_RTHROTTLED
    0x64,  // ESME_RX_T_APPN
    0xFF,  // ESME_RUNKNOWNERR
};

// "local" or "local:remote" of SenderPort.
void SplitPorts(const std::string& text, unsigned* local, unsigned* remote) {
    *local = LeadingPort(text);
    // With no colon the remote port is 0, which SendSmpp takes to mean the port of the connection
    // name.
    size_t colon = text.find(':');
    *remote = colon == std::string::npos ? 0 : LeadingPort(text.substr(colon + 1));
}

}  // namespace

// Library codes at or above SMPP_ERR_CONNECT_BASE, the listed transport failures and the server
// statuses in kTemporaryStatus are retried. Every other server status, such as an invalid
// destination, fails the message.
bool SmppTemporary(int code) {
    if (code >= SMPP_ERR_CONNECT_BASE) return true;
    switch (code) {
        case SMPP_ERR_TIMEOUT:
        case SMPP_ERR_CLOSED:
        case SMPP_ERR_MALFORMED:
        case SMPP_ERR_SEND:
        case SMPP_ERR_RECEIVE:
        case SMPP_ERR_UNBOUND:
        case SMPP_ERR_NACK:
        case SMPP_ERR_RESOLVE:
            return true;
    }
    for (int t : kTemporaryStatus)
        if (code == t) return true;
    return false;
}

SendOutcome SendSmpp(const std::string& connection, const SmsFileRecord& r) {
    const SmppLib* lib = Library();
    if (!lib)
        return MakeOutcome(SendResult::Failed, "The SMPP library libsmssmpp.so is not installed");
    std::string section = ConnectionSection(connection);
    auto setting = [&](const char* key) { return ReadSetting(section, key); };

    if (r.Udh[0] != '\0')
        return MakeOutcome(
            SendResult::Failed,
            "Messages with a user data header cannot be sent over SMPP by this gateway");
    EncodedMessage m;
    std::string why;
    if (!EncodeMessage(r, &m, &why)) return MakeOutcome(SendResult::Failed, why);

    // The text after " - " in the connection name is taken as host:port.
    HostPort hp = SplitHostPort(connection.substr(connection.find(" - ") + 3));
    unsigned local = 0, remote = 0;
    SplitPorts(setting("SenderPort"), &local, &remote);
    // Example: SenderPort "5000:2776" binds local port 5000 and dials 2776 instead of the name's
    // port; "5000" alone keeps the name's port.
    unsigned port = remote != 0 ? remote : hp.port;
    std::string server = hp.host + ":" + std::to_string(port);
    // Any SMPPVersion other than v3.3 binds as version 3.4.
    int version = ini::NamesEqual(setting("SMPPVersion"), "v3.3") ? 0x33 : 0x34;
    bool tls = IsYes(setting("UseSSL"));
    const SenderTlsCalls* tlsCalls = tls ? SenderTls() : nullptr;
    // Checked before any socket is opened, so a missing TLS library fails the message instead of
    // retrying it.
    if (tls && !tlsCalls)
        return MakeOutcome(SendResult::Failed,
                           "The connection uses SSL/TLS, but libsmsssl.so is not installed or "
                           "cannot start");

    int sock = IPV6OpenSocket(0, static_cast<unsigned short>(local));
    if (sock < 0)
        return MakeOutcome(SendResult::Retry, "Unable to connect.  General socket error", true);
    SetOutboundSocket(sock);
    // An empty reason in o means no step has failed yet. Each later step runs only while it stays
    // empty, so the first failure skips straight to cleanup.
    SendOutcome o;
    void* ssl = nullptr;
    int rc = lib->connect(sock, 0, hp.host.c_str(), static_cast<unsigned short>(port));
    if (rc != 0) {
        o = MakeOutcome(SendResult::Retry,
                        "Unable to connect to SMPP server at " + server + ": " + lib->errorText(rc),
                        true);
    } else if (tls) {
        char reason[SSL_REASON_SIZE] = "";
        ssl = tlsCalls->initSession(sock, reason);
        // Forces termination in case the library filled the whole buffer, before the reason is
        // joined into the outcome text.
        reason[SSL_REASON_SIZE - 1] = '\0';
        if (ssl == nullptr)
            o = MakeOutcome(SendResult::Retry,
                            "Unable to negotiate SSL/TLS connection with SMPP server at " + server +
                                ": " + reason,
                            true);
    }
    if (o.reason.empty()) {
        int bindType = IsYes(setting("ReceiveSingleConnection")) ? SMPP_BIND_TRANSCEIVER
                                                                 : SMPP_BIND_TRANSMITTER;
        rc = lib->bind(sock, ssl, 0, version, bindType, setting("UserName").c_str(),
                       setting("Password").c_str(), setting("SystemType").c_str());
        if (rc != 0)
            o = MakeOutcome(SendResult::Retry,
                            std::string("Unable to login to SMPP server: ") + lib->errorText(rc),
                            true);
    }
    if (o.reason.empty()) {
        std::string own = setting("SenderAddress");
        std::string overrideText = setting("SenderAddressOverride");
        bool mayOverride = overrideText.empty() || IsYes(overrideText);
        // The request's Sender wins when it is set and either no SenderAddress is configured or
        // SenderAddressOverride is empty or yes. For example, SenderAddress "12345" with an
        // override that IsYes rejects sends from 12345.
        std::string from = r.Sender[0] != '\0' && (own.empty() || mayOverride) ? r.Sender : own;
        char id[128] = "";
        rc = lib->submit(sock, ssl, 0, version, from.c_str(), r.PhoneNumber, m.bytes.data(),
                         static_cast<int>(m.bytes.size()), m.dataCoding, id, sizeof id);
        if (rc == 0) {
            o = MakeOutcome(SendResult::Sent, "");
            o.messageId = id;
            // The outcome is already Sent; unbind's result does not change it.
            lib->unbind(sock, ssl, 0, version);
        } else {
            o = MakeOutcome(SmppTemporary(rc) ? SendResult::Retry : SendResult::Failed,
                            lib->errorText(rc));
            // A message refused for itself leaves the session bound: end it politely.
            if (rc < 0x10000) lib->unbind(sock, ssl, 0, version);
        }
    }
    // Cleanup runs on every path once the socket is open: the TLS session is freed first, then the
    // outbound socket is cleared before the socket is closed.
    if (ssl) tlsCalls->freeSession(ssl);
    SetOutboundSocket(-1);
    IPV6CloseSocket(sock, 1000);
    return o;
}
