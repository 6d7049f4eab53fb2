// The SMPP client: one request at a time on a socket (plain or through a TLS session of
// libsmsssl.so), waiting for its response under a deadline while answering what the server
// sends in between. Per-socket state (next sequence number, bytes received past the last PDU)
// lives in a table so that SMPPBind, SMPPSubmitMessage and SMPPUnbind continue one session.
#include "libs/smssmpp/smssmpp.h"

#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "libs/smssmpp/pdu.h"
#include "libs/smsuser/smsuser.h"
#include "libs/smsuser/sockets.h"

namespace {

// 0 is quiet, 1 adds a header line per PDU, and 2 or more also adds a hex dump (see DebugPdu).
std::atomic<int> g_debugMode{0};
// Deadline for each request, measured from just before its send. SMPPSetResponseTimeout stores
// values below 100 as 100.
std::atomic<int> g_timeoutMs{20000};
// Guards g_progress and g_progressContext so the two are always read as a matching pair.
std::mutex g_progressLock;
SMPPProgressFn g_progress = nullptr;
void* g_progressContext = nullptr;

// Per-socket session: the next sequence number and the leftover bytes of the next PDU, kept
// between calls.
struct SocketState {
    uint32_t nextSequence = 1;
    std::vector<uint8_t> pending;  // received bytes not yet taken as PDUs
};
std::mutex g_statesLock;
// Keyed by socket descriptor. Transact creates an entry on first use through operator[], SMPPBind
// resets it, and SMPPConnect and SMPPUnbind erase it.
std::map<int, SocketState> g_states;

// The calls of libsmsssl.so this library uses, found on first need: the TLS library is a
// separate component that may be absent, so it is never a link-time dependency. Only the copy
// already loaded or the one in this library's own directory is used, never one found elsewhere
// (a session made by one copy cannot be used by another).
struct SslCalls {
    int (*send)(void*, const void*, int) = nullptr;
    int (*recv)(void*, void*, int) = nullptr;
    int (*pending)(void*) = nullptr;
    void (*setTimeout)(void*, int) = nullptr;  // optional
    const char* (*error)(void*) = nullptr;     // optional
};

// The lambda runs once and its result is cached, a failed load included, so a library that appears
// later is not seen by this process. dladdr on SMPPBind gives this library's own path; for example
// "/opt/x/libsmssmpp.so" becomes "/opt/x/libsmsssl.so".
const SslCalls* LoadSsl() {
    static SslCalls calls;
    static bool loaded = [] {
        void* lib = dlopen("libsmsssl.so", RTLD_NOW | RTLD_NOLOAD);
        if (lib == nullptr) {
            Dl_info info{};
            if (dladdr(reinterpret_cast<void*>(&SMPPBind), &info) && info.dli_fname) {
                std::string path = info.dli_fname;
                size_t slash = path.rfind('/');
                path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                       "libsmsssl.so";
                lib = dlopen(path.c_str(), RTLD_NOW);
            }
        }
        if (lib == nullptr) return false;
        calls.send = reinterpret_cast<int (*)(void*, const void*, int)>(dlsym(lib, "sslSend"));
        calls.recv = reinterpret_cast<int (*)(void*, void*, int)>(dlsym(lib, "sslRecv"));
        calls.pending = reinterpret_cast<int (*)(void*)>(dlsym(lib, "sslDataPending"));
        calls.setTimeout = reinterpret_cast<void (*)(void*, int)>(dlsym(lib, "sslSetTimeout"));
        calls.error = reinterpret_cast<const char* (*)(void*)>(dlsym(lib, "sslSessionError"));
        // sslSetTimeout and sslSessionError may be missing; without send, recv or pending the load
        // counts as failed.
        return calls.send && calls.recv && calls.pending;
    }();
    return loaded ? &calls : nullptr;
}

void Progress(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The callback is called outside the lock, so a callback that calls SMPPSetProgressCallback does
// not block on g_progressLock. Lines are cut at 511 characters.
void Progress(const char* format, ...) {
    SMPPProgressFn fn;
    void* context;
    {
        std::lock_guard<std::mutex> lock(g_progressLock);
        fn = g_progress;
        context = g_progressContext;
    }
    if (fn == nullptr) return;
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    fn(context, line);
}

// A monotonic clock keeps deadlines unaffected by changes to the wall clock.
long long MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Unknown ids show as hex, for example "command 0x00000099".
std::string CommandText(uint32_t id) {
    const char* name = smpp::CommandName(id);
    if (name) return name;
    char buf[32];
    snprintf(buf, sizeof buf, "command 0x%08X", id);
    return buf;
}

// Short status name for progress lines ("ESME_RINVPASWD").
std::string StatusName(uint32_t status) {
    // Keeps the part of SMPPErrorText before the first colon, or the whole text if there is none.
    std::string text = SMPPErrorText(static_cast<int>(status));
    size_t colon = text.find(':');
    return colon == std::string::npos ? text : text.substr(0, colon);
}

void DebugPdu(const char* direction, const std::vector<uint8_t>& bytes, uint32_t id,
              uint32_t status, uint32_t sequence) {
    int mode = g_debugMode.load();
    if (mode <= 0) return;
    Progress("%s %s seq %u status 0x%08X (%zu bytes)", direction, CommandText(id).c_str(), sequence,
             status, bytes.size());
    bool isBind = (id & ~smpp::kResponseBit) == smpp::kBindReceiver ||
                  (id & ~smpp::kResponseBit) == smpp::kBindTransmitter ||
                  (id & ~smpp::kResponseBit) == smpp::kBindTransceiver;
    // Bind requests carry the password, so their bytes are never dumped; bind responses and every
    // other PDU are dumped in mode 2 and up.
    if (mode < 2 || (isBind && !(id & smpp::kResponseBit))) return;  // never dump a password
    for (size_t i = 0; i < bytes.size(); i += 16) {
        char line[80];
        // Each dump line is an offset plus up to 16 bytes. "  0010:" and 16 entries of " xx" take
        // 55 characters, which fit in 80.
        int n = snprintf(line, sizeof line, "  %04zx:", i);
        for (size_t j = i; j < i + 16 && j < bytes.size(); ++j)
            n += snprintf(line + n, sizeof line - static_cast<size_t>(n), " %02x", bytes[j]);
        Progress("%s", line);
    }
}

// One connection: the socket, the optional TLS session and the calls to reach it.
struct Link {
    int sock = -1;
    void* ssl = nullptr;
    const SslCalls* calls = nullptr;
};

int SendAll(const Link& link, const std::vector<uint8_t>& data, long long deadline) {
    // Over TLS a single sslSend must take the whole buffer, with its timeout set to the time left,
    // at least 1 ms; a shorter count is SMPP_ERR_SEND.
    if (link.ssl != nullptr) {
        if (link.calls->setTimeout) {
            long long left = deadline - MonotonicMs();
            link.calls->setTimeout(link.ssl, left > 1 ? static_cast<int>(left) : 1);
        }
        return link.calls->send(link.ssl, data.data(), static_cast<int>(data.size())) ==
                       static_cast<int>(data.size())
                   ? 0
                   : SMPP_ERR_SEND;
    }
    size_t done = 0;
    while (done < data.size()) {
        // The non-blocking send keeps the deadline in force, and MSG_NOSIGNAL turns a closed peer
        // into EPIPE instead of the SIGPIPE signal.
        ssize_t n =
            send(link.sock, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            long long left = deadline - MonotonicMs();
            if (left <= 0) return SMPP_ERR_TIMEOUT;
            pollfd p{link.sock, POLLOUT, 0};
            // The poll result is not checked: the loop retries send, which reports real errors and
            // rechecks the deadline.
            poll(&p, 1, static_cast<int>(left));
            continue;
        }
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return SMPP_ERR_CLOSED;
        return SMPP_ERR_SEND;
    }
    return 0;
}

// Reads what is available into pending, waiting until the deadline. 0 or a result code.
int ReceiveSome(const Link& link, std::vector<uint8_t>* pending, long long deadline) {
    uint8_t buf[4096];
    // A TLS session may already hold decrypted bytes while the socket has nothing to read, so
    // polling then would wait for no reason.
    bool buffered = link.ssl != nullptr && link.calls->pending(link.ssl) > 0;
    if (!buffered) {
        for (;;) {
            long long left = deadline - MonotonicMs();
            if (left <= 0) return SMPP_ERR_TIMEOUT;
            pollfd p{link.sock, POLLIN, 0};
            int n = poll(&p, 1, static_cast<int>(left));
            // Any readiness, including error or hangup flags, ends the wait; the following recv
            // reports what happened.
            if (n > 0) break;
            if (n < 0 && errno != EINTR) return SMPP_ERR_RECEIVE;
        }
    }
    if (link.ssl != nullptr) {
        if (link.calls->setTimeout) {
            long long left = deadline - MonotonicMs();
            link.calls->setTimeout(link.ssl, left > 1 ? static_cast<int>(left) : 1);
        }
        int n = link.calls->recv(link.ssl, buf, sizeof buf);
        if (n == 0) return SMPP_ERR_CLOSED;
        // A return of -2 from sslRecv maps to SMPP_ERR_TIMEOUT, other negative values to
        // SMPP_ERR_RECEIVE.
        if (n == -2) return SMPP_ERR_TIMEOUT;
        if (n < 0) {
            if (link.calls->error && *link.calls->error(link.ssl))
                Progress("SSL/TLS receive failed: %s", link.calls->error(link.ssl));
            return SMPP_ERR_RECEIVE;
        }
        pending->insert(pending->end(), buf, buf + n);
        return 0;
    }
    for (;;) {
        ssize_t n = recv(link.sock, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            pending->insert(pending->end(), buf, buf + n);
            return 0;
        }
        if (n == 0) return SMPP_ERR_CLOSED;
        if (errno == EINTR) continue;
        // Returning 0 with nothing appended leaves TakePdu at kNeedMore, so AwaitResponse polls
        // again under the same deadline.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;  // woken without data; poll again
        if (errno == ECONNRESET) return SMPP_ERR_CLOSED;
        return SMPP_ERR_RECEIVE;
    }
}

int SendPdu(const Link& link, uint32_t id, uint32_t status, uint32_t sequence,
            const std::vector<uint8_t>& body, long long deadline) {
    std::vector<uint8_t> bytes = smpp::Encode(id, status, sequence, body);
    DebugPdu(">", bytes, id, status, sequence);
    return SendAll(link, bytes, deadline);
}

// Answers a request the server sent while we wait. Returns 0, or a result code when the
// server's request ends the wait (unbind).
int AnswerServerRequest(const Link& link, const smpp::Pdu& pdu, long long deadline) {
    switch (pdu.commandId) {
        case smpp::kEnquireLink:
            Progress("Answered enquire_link from the server");
            return SendPdu(link, smpp::kEnquireLink | smpp::kResponseBit, 0, pdu.sequence, {},
                           deadline);
        case smpp::kUnbind:
            Progress("The server sent unbind");
            // The result of sending unbind_resp is ignored: the session ends with SMPP_ERR_UNBOUND
            // either way.
            SendPdu(link, smpp::kUnbind | smpp::kResponseBit, 0, pdu.sequence, {}, deadline);
            return SMPP_ERR_UNBOUND;
        case smpp::kDeliverSm:
        case smpp::kDataSm: {
            // A test session cannot take the message: a temporary error makes the SMSC keep it
            // and deliver it again to the gateway later, where an OK would lose it.
            Progress("Declined a %s from the server (temporary error, the SMSC keeps it)",
                     CommandText(pdu.commandId).c_str());
            std::vector<uint8_t> body;
            smpp::PutCString(&body, "");  // message_id: unused in deliver_sm_resp / data_sm_resp
            return SendPdu(link, pdu.commandId | smpp::kResponseBit, smpp::kStatusReceiverTemporary,
                           pdu.sequence, body, deadline);
        }
        case smpp::kAlertNotification:
        case smpp::kOutbind:
            return 0;  // no response is defined for these
        default:
            Progress("Refused unexpected %s from the server", CommandText(pdu.commandId).c_str());
            // Unknown requests get a generic_nack with ESME_RINVCMDID and the same sequence
            // number, and the wait goes on.
            return SendPdu(link, smpp::kGenericNack, smpp::kStatusInvalidCommandId, pdu.sequence,
                           {}, deadline);
    }
}

// Waits for the response to request `sequence` of `requestId`. On return 0, *out is the response
// (whose status the caller looks at); otherwise a result code: the generic_nack status, or one of
// the library's failures.
int AwaitResponse(const Link& link, SocketState* state, uint32_t requestId, uint32_t sequence,
                  long long deadline, smpp::Pdu* out) {
    for (;;) {
        smpp::Pdu pdu;
        size_t used = 0;
        smpp::Frame f = smpp::TakePdu(state->pending.data(), state->pending.size(), &pdu, &used);
        if (f == smpp::Frame::kMalformed) {
            Progress("Received data that is not an SMPP PDU");
            // After a bad length the stream position cannot be recovered, so all buffered bytes
            // are dropped.
            state->pending.clear();
            return SMPP_ERR_MALFORMED;
        }
        if (f == smpp::Frame::kNeedMore) {
            int r = ReceiveSome(link, &state->pending, deadline);
            // A close with part of a PDU buffered is reported as malformed rather than closed.
            if (r == SMPP_ERR_CLOSED && !state->pending.empty()) {
                Progress("Connection closed in the middle of a PDU");
                return SMPP_ERR_MALFORMED;
            }
            if (r != 0) return r;
            continue;
        }
        // The PDU's bytes are copied for the debug dump before they are removed from pending.
        std::vector<uint8_t> raw(state->pending.begin(),
                                 state->pending.begin() + static_cast<long>(used));
        state->pending.erase(state->pending.begin(),
                             state->pending.begin() + static_cast<long>(used));
        DebugPdu("<", raw, pdu.commandId, pdu.status, pdu.sequence);

        if (pdu.commandId == smpp::kGenericNack) {
            // A nack for our request, or one with sequence 0 from a server that could not even
            // read our header: either way the request failed.
            if (pdu.sequence == sequence || pdu.sequence == 0) {
                Progress("generic_nack: %s", StatusName(pdu.status).c_str());
                // A nack with status 0 becomes SMPP_ERR_NACK, so that 0 is never mistaken for
                // success.
                return pdu.status != 0 ? static_cast<int>(pdu.status) : SMPP_ERR_NACK;
            }
            continue;
        }
        if (pdu.commandId & smpp::kResponseBit) {
            if (pdu.sequence == sequence) {
                // The same sequence but another command means the server answered some other
                // request, so the exchange fails.
                if (pdu.commandId == (requestId | smpp::kResponseBit)) {
                    *out = std::move(pdu);
                    return 0;
                }
                Progress("The server answered %s with %s", CommandText(requestId).c_str(),
                         CommandText(pdu.commandId).c_str());
                return SMPP_ERR_MALFORMED;
            }
            // Responses with another sequence number, such as a late answer to an earlier
            // timed-out request, are skipped.
            Progress("Ignored unexpected %s (seq %u)", CommandText(pdu.commandId).c_str(),
                     pdu.sequence);
            continue;
        }
        // Server requests are answered while waiting, and the loop keeps the original deadline.
        int r = AnswerServerRequest(link, pdu, deadline);
        if (r != 0) return r;
    }
}

// The socket and TLS session are stored even on failure. TLS calls are loaded only when ssl is
// given.
bool MakeLink(int sock, void* ssl, Link* link, int* error) {
    link->sock = sock;
    link->ssl = ssl;
    if (sock < 0) {
        *error = SMPP_ERR_ARGUMENT;
        return false;
    }
    if (ssl != nullptr) {
        link->calls = LoadSsl();
        if (link->calls == nullptr) {
            *error = SMPP_ERR_NOSSL;
            return false;
        }
    }
    return true;
}

// Sends a request and waits for its response. 0 with *resp filled, or a result code.
int Transact(const Link& link, uint32_t id, const std::vector<uint8_t>& body, smpp::Pdu* resp) {
    // One deadline covers both the send and the wait for the response.
    long long deadline = MonotonicMs() + g_timeoutMs.load();
    uint32_t sequence;
    {
        std::lock_guard<std::mutex> lock(g_statesLock);
        SocketState& st = g_states[link.sock];
        sequence = st.nextSequence;
        // Sequence numbers run from 1 to 0x7FFFFFFF and then wrap to 1, so 0 is never sent.
        st.nextSequence = st.nextSequence >= 0x7FFFFFFFu ? 1 : st.nextSequence + 1;
    }
    int r = SendPdu(link, id, 0, sequence, body, deadline);
    if (r != 0) return r;
    // The state is used by one caller per socket; it is copied out so the table lock is not
    // held while waiting.
    SocketState st;
    {
        std::lock_guard<std::mutex> lock(g_statesLock);
        st = g_states[link.sock];
    }
    r = AwaitResponse(link, &st, id, sequence, deadline, resp);
    {
        std::lock_guard<std::mutex> lock(g_statesLock);
        g_states[link.sock].pending = std::move(st.pending);
    }
    return r;
}

// A TON/NPI setting of [SMPP]: empty gives def; otherwise a decimal 0-255.
bool ReadByteSetting(const char* key, int def, uint8_t* out) {
    char buf[64] = "";
    SMSIniGetProfileString("SMPP", key, "", buf, sizeof buf);
    std::string v(buf);
    size_t b = v.find_first_not_of(" \t");
    if (b == std::string::npos) {
        *out = static_cast<uint8_t>(def);
        return true;
    }
    v = v.substr(b, v.find_last_not_of(" \t") - b + 1);
    if (v.size() > 3 || v.find_first_not_of("0123456789") != std::string::npos) return false;
    // At most three digits reach stoi, so it cannot overflow or throw.
    int n = std::stoi(v);
    if (n > 255) return false;
    *out = static_cast<uint8_t>(n);
    return true;
}

// An unknown bind type gives null, which SMPPBind turns into SMPP_ERR_ARGUMENT.
const char* BindName(int bindType) {
    switch (bindType) {
        case SMPP_BIND_RECEIVER:
            return "receiver";
        case SMPP_BIND_TRANSMITTER:
            return "transmitter";
        case SMPP_BIND_TRANSCEIVER:
            return "transceiver";
        default:
            return nullptr;
    }
}

// Out-of-range values fall back to 0x34 (3.4); 0x33 is kept as it is.
uint8_t InterfaceVersion(int version) {
    return version <= 0 || version > 0xFF ? 0x34 : static_cast<uint8_t>(version);
}

// TON/NPI of an address from its form, overridden by [SMPP] settings when present.
bool AddressTonNpi(const std::string& addr, const char* tonKey, const char* npiKey, bool allowAlpha,
                   uint8_t* ton, uint8_t* npi) {
    // Defaults: a leading "+" gives TON 1 with NPI 1. A source that is not all digits gives TON 5
    // with NPI 0. Anything else, the empty source included, gives TON 0 with NPI 1. Each setting
    // overrides its value separately.
    int defTon = 0, defNpi = 1;
    if (!addr.empty() && addr[0] == '+') {
        defTon = 1;
    } else if (allowAlpha && addr.find_first_not_of("0123456789") != std::string::npos) {
        defTon = 5;
        defNpi = 0;
    }
    return ReadByteSetting(tonKey, defTon, ton) && ReadByteSetting(npiKey, defNpi, npi);
}

}  // namespace

namespace smppinternal {
int ResponseTimeoutMs() {
    return g_timeoutMs.load();
}
}  // namespace smppinternal

extern "C" void SMPPSetDebugMode(int mode) {
    g_debugMode.store(mode);
}

extern "C" void SMPPSetProgressCallback(SMPPProgressFn fn, void* context) {
    std::lock_guard<std::mutex> lock(g_progressLock);
    g_progress = fn;
    g_progressContext = context;
}

extern "C" void SMPPSetResponseTimeout(int milliseconds) {
    g_timeoutMs.store(milliseconds < 100 ? 100 : milliseconds);
}

extern "C" int SMPPConnect(int sock, int reserved, const char* host, unsigned short port) {
    if (sock < 0 || reserved != 0 || host == nullptr || *host == '\0') return SMPP_ERR_ARGUMENT;
    // An IPv6 address is shown in brackets so that the port stays readable.
    std::string shown = host;
    // Example: "::1" is shown as "[::1]:2775".
    if (shown.find(':') != std::string::npos && shown[0] != '[') shown = "[" + shown + "]";
    Progress("Connecting to %s:%u...", shown.c_str(), port);
    int r = IPV6ConnectToINetServer(sock, host, port);
    {
        std::lock_guard<std::mutex> lock(g_statesLock);
        // The old session state goes whether or not the connect succeeds.
        g_states.erase(sock);  // a new connection starts a new session
    }
    if (r == 0) {
        Progress("Connected to %s:%u", shown.c_str(), port);
        return 0;
    }
    Progress("Unable to connect to %s:%u: %s", shown.c_str(), port, IPV6SocketErrorText(r));
    if (r == IPV6_ERR_RESOLVE || r == IPV6_ERR_ANDROID) return SMPP_ERR_RESOLVE;
    if (r == IPV6_ERR_ARGUMENT) return SMPP_ERR_ARGUMENT;
    // The low 16 bits keep the result between SMPP_ERR_CONNECT_BASE and SMPP_ERR_CONNECT_BASE +
    // 0xFFFF.
    return SMPP_ERR_CONNECT_BASE + (r & 0xFFFF);
}

extern "C" int SMPPBind(int sock, void* ssl, int reserved, int version, int bindType,
                        const char* systemId, const char* password, const char* systemType) {
    const char* kind = BindName(bindType);
    Link link;
    int error = 0;
    if (kind == nullptr || reserved != 0) return SMPP_ERR_ARGUMENT;
    if (!MakeLink(sock, ssl, &link, &error)) return error;

    smpp::BindFields f;
    f.systemId = systemId ? systemId : "";
    f.password = password ? password : "";
    f.systemType = systemType ? systemType : "";
    f.interfaceVersion = InterfaceVersion(version);
    char range[256] = "";
    SMSIniGetProfileString("SMPP", "AddressRange", "", range, sizeof range);
    f.addressRange = range;
    // A blank BindTON or BindNPI setting gives 0.
    if (!ReadByteSetting("BindTON", 0, &f.addrTon) || !ReadByteSetting("BindNPI", 0, &f.addrNpi)) {
        Progress("[SMPP] BindTON/BindNPI is not a number from 0 to 255");
        return SMPP_ERR_SETTING;
    }
    {
        std::lock_guard<std::mutex> lock(g_statesLock);
        // The sequence restarts at 1 and bytes left from an earlier session are dropped.
        g_states[sock] = SocketState();  // a bind starts the session afresh
    }
    uint32_t id = bindType == SMPP_BIND_RECEIVER      ? smpp::kBindReceiver
                  : bindType == SMPP_BIND_TRANSMITTER ? smpp::kBindTransmitter
                                                      : smpp::kBindTransceiver;
    // A long password is only noted; it is still sent whole.
    if (f.password.size() > 8)
        Progress(
            "Note: the password is longer than the 8 characters SMPP allows; some servers refuse "
            "it");
    // The version is printed by nibbles: 0x34 shows as "v3.4".
    Progress(
        "Sending bind_%s (SMPP v%x.%x, system id \"%s\"%s%s%s), then waiting for the response...",
        kind, f.interfaceVersion >> 4, f.interfaceVersion & 0xF, f.systemId.c_str(),
        f.systemType.empty() ? "" : ", system type \"", f.systemType.c_str(),
        f.systemType.empty() ? "" : "\"");
    smpp::Pdu resp;
    int r = Transact(link, id, smpp::EncodeBindBody(f), &resp);
    if (r != 0) {
        Progress("Bind failed: %s", SMPPErrorText(r));
        return r;
    }
    smpp::BindResp br;
    // The body is decoded before the status is checked: an error response with an empty body
    // decodes, so its status is returned, while a success without system_id is malformed.
    if (!smpp::DecodeBindResp(resp, &br)) {
        Progress("Malformed bind_%s_resp", kind);
        return SMPP_ERR_MALFORMED;
    }
    if (resp.status != 0) {
        Progress("bind_%s_resp: %s", kind, SMPPErrorText(static_cast<int>(resp.status)));
        return static_cast<int>(resp.status);
    }
    Progress("bind_%s_resp: ESME_ROK, bound as %s to SMSC \"%s\"", kind, kind, br.systemId.c_str());
    return 0;
}

extern "C" int SMPPSubmitMessage(int sock, void* ssl, int reserved, int version,
                                 const char* sourceAddr, const char* destAddr,
                                 const unsigned char* message, int length, int dataCoding,
                                 char* messageId, int messageIdSize) {
    Link link;
    int error = 0;
    if (reserved != 0 || destAddr == nullptr || *destAddr == '\0' || length < 0 ||
        (message == nullptr && length > 0) || dataCoding < 0 || dataCoding > 255)
        return SMPP_ERR_ARGUMENT;
    if (!MakeLink(sock, ssl, &link, &error)) return error;
    // The id is cleared first, so every failure leaves an empty string.
    if (messageId != nullptr && messageIdSize > 0) messageId[0] = '\0';

    smpp::SubmitFields f;
    f.sourceAddr = sourceAddr ? sourceAddr : "";
    f.destAddr = destAddr;
    if (!AddressTonNpi(f.sourceAddr, "SourceTON", "SourceNPI", true, &f.sourceTon, &f.sourceNpi) ||
        !AddressTonNpi(f.destAddr, "DestTON", "DestNPI", false, &f.destTon, &f.destNpi))
        return SMPP_ERR_SETTING;
    // The "+" is removed only after it has chosen TON 1; "+358..." goes out as "358..." with TON
    // 1.
    if (!f.sourceAddr.empty() && f.sourceAddr[0] == '+') f.sourceAddr.erase(0, 1);
    // destAddr was checked to be non-empty above, so index 0 exists.
    if (f.destAddr[0] == '+') f.destAddr.erase(0, 1);
    f.dataCoding = static_cast<uint8_t>(dataCoding);
    f.message.assign(message, message + length);
    // Up to 254 bytes go in short_message; 255 to 65535 need message_payload and version 0x34 or
    // higher. Example: 300 bytes with version 0x33 gives SMPP_ERR_TOOLONG.
    if (length > 254) {
        if (InterfaceVersion(version) < 0x34 || length > 65535) return SMPP_ERR_TOOLONG;
        f.usePayloadTlv = true;
    }
    Progress("Sending submit_sm to %s (%d bytes), then waiting for the response...", destAddr,
             length);
    smpp::Pdu resp;
    int r = Transact(link, smpp::kSubmitSm, smpp::EncodeSubmitBody(f), &resp);
    if (r != 0) return r;
    std::string id;
    // An error response without a body decodes to an empty id, so its status is still returned
    // below.
    if (!smpp::DecodeSubmitResp(resp, &id)) return SMPP_ERR_MALFORMED;
    Progress("submit_sm_resp: %s%s%s", StatusName(resp.status).c_str(),
             id.empty() ? "" : ", message id ", id.c_str());
    if (resp.status != 0) return static_cast<int>(resp.status);
    // snprintf cuts the id to messageIdSize-1 characters.
    if (messageId != nullptr && messageIdSize > 0)
        snprintf(messageId, static_cast<size_t>(messageIdSize), "%s", id.c_str());
    return 0;
}

extern "C" int SMPPUnbind(int sock, void* ssl, int reserved, int version) {
    (void)version;
    Link link;
    int error = 0;
    if (reserved != 0) return SMPP_ERR_ARGUMENT;
    if (!MakeLink(sock, ssl, &link, &error)) return error;
    Progress("Sending unbind, then waiting for the response...");
    smpp::Pdu resp;
    int r = Transact(link, smpp::kUnbind, {}, &resp);
    {
        std::lock_guard<std::mutex> lock(g_statesLock);
        // The session is forgotten whatever the outcome, so a later call starts with no state.
        g_states.erase(sock);
    }
    if (r == 0) r = static_cast<int>(resp.status);
    // SMPP_ERR_UNBOUND here means the server sent its own unbind during ours, which counts as a
    // completed logout.
    if (r == SMPP_ERR_UNBOUND) r = 0;  // both sides asked to end the session at once
    Progress("unbind_resp: %s", r == 0 ? "ESME_ROK" : SMPPErrorText(r));
    return r;
}
