// The stand-in gateway's SMPP server: one thread per client connection.
#include "services/smpp_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "libs/smssmpp/pdu.h"
#include "libs/smsssl/smsssl.h"
#include "libs/smsuser/accounts.h"
#include "libs/smsuser/activeusers.h"
#include "libs/smsuser/eventlog.h"
#include "web/ip_pattern.h"

namespace {

// How often a bound session asks the store whether its account may still use SMPP. The console
// promises the administrator disconnection within 60 seconds.
constexpr auto kAccountCheck = std::chrono::seconds(5);
// A client that has not bound by then is dropped.
constexpr auto kBindDeadline = std::chrono::seconds(30);

// Command status values the server answers with.
constexpr uint32_t kStatusInvalidBindStatus = 0x04;  // ESME_RINVBNDSTS
constexpr uint32_t kStatusAlreadyBound = 0x05;       // ESME_RALYBND
constexpr uint32_t kStatusSystemError = 0x08;        // ESME_RSYSERR
constexpr uint32_t kStatusBindFailed = 0x0D;         // ESME_RBINDFAIL
constexpr uint32_t kStatusInvalidPassword = 0x0E;    // ESME_RINVPASWD
constexpr uint32_t kStatusInvalidSystemId = 0x0F;    // ESME_RINVSYSID

// Bound sessions per account (names in lower case), for [SMSGW]
// SMPPServerMaxConnectionsPerUser.
std::mutex gBoundMutex;
std::map<std::string, int> gBound;

// Takes one of the account's sessions; false when it has as many as it may.
bool TakeSessionSlot(const std::string& account) {
    uint32_t limit = ReadNumber(ReadSetting("SMSGW", "SMPPServerMaxConnectionsPerUser"));
    if (limit == 0) limit = 4;
    std::lock_guard<std::mutex> lock(gBoundMutex);
    int& n = gBound[LowerAscii(account)];
    if (n >= static_cast<int>(limit)) return false;
    ++n;
    return true;
}

void ReleaseSessionSlot(const std::string& account) {
    std::lock_guard<std::mutex> lock(gBoundMutex);
    auto it = gBound.find(LowerAscii(account));
    if (it != gBound.end() && --it->second <= 0) gBound.erase(it);
}

// [SMSGW] SMPPServerEnquireLink: a bound client silent for this long is unbound.
std::chrono::seconds QuietLimit() {
    uint32_t s = ReadNumber(ReadSetting("SMSGW", "SMPPServerEnquireLink"));
    return std::chrono::seconds(s == 0 ? 120 : s);
}

struct Session {
    std::thread thread;
    std::atomic<bool> done{false};
};

// A client's connection: plain, or TLS on the SMPP SSL port.
struct Link {
    int fd;
    void* ssl;  // the TLS session, null on the plain port
};

bool SendAll(const Link& l, const std::vector<uint8_t>& bytes) {
    if (l.ssl)
        return sslSend(l.ssl, bytes.data(), static_cast<int>(bytes.size())) ==
               static_cast<int>(bytes.size());
    int fd = l.fd;
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

char BindLetter(uint32_t commandId) {
    return commandId == smpp::kBindTransceiver   ? 'T'
           : commandId == smpp::kBindTransmitter ? 'S'
                                                 : 'R';
}

bool IsBind(uint32_t commandId) {
    return commandId == smpp::kBindReceiver || commandId == smpp::kBindTransmitter ||
           commandId == smpp::kBindTransceiver;
}

// The account's record when it exists; *failed when the store could not tell.
bool FindAccount(const std::string& name, UserAccountRecord* r, bool* failed) {
    *failed = false;
    int h = 0;
    if (!SMSOpenUserFile(&h, GENERIC_READ)) {
        *failed = true;
        return false;
    }
    bool found = SMSFindUserRecord(h, name.c_str(), r) != 0;
    char why[16];
    if (!found && SMSGetUserFileError(h, why, sizeof why)) *failed = true;
    SMSCloseUserFile(h);
    return found;
}

// The status a bind gets, and the account's name as stored when it succeeds.
uint32_t CheckBind(const smpp::Pdu& pdu, std::string* account) {
    smpp::BindFields bind;
    if (!smpp::DecodeBindBody(pdu, &bind)) return kStatusBindFailed;
    const std::string& systemId = bind.systemId;
    const std::string& password = bind.password;
    UserAccountRecord r;
    bool failed = false;
    if (systemId.empty() || !FindAccount(systemId, &r, &failed))
        return failed ? kStatusSystemError : kStatusInvalidSystemId;
    if (password != std::string(r.password, strnlen(r.password, sizeof r.password)))
        return kStatusInvalidPassword;
    if (!r.smppLogin) return kStatusBindFailed;
    *account = std::string(r.name, strnlen(r.name, sizeof r.name));
    return smpp::kStatusOk;
}

bool StillAllowed(const std::string& account) {
    UserAccountRecord r;
    bool failed = false;
    if (FindAccount(account, &r, &failed)) return r.smppLogin != 0;
    return failed;  // a store that cannot be read ends nobody's session
}

struct Connection {
    int fd;
    bool tls;  // the SMPP SSL port: the handshake comes first
    std::string origin;
    unsigned serial;
    const std::atomic<bool>* stopping;
};

void Serve(Connection c) {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> in;
    std::string account;
    int flagFd = -1;
    char flagPath[4096] = "";
    auto bindBy = Clock::now() + kBindDeadline;
    auto lastHeard = Clock::now();
    const auto quietLimit = QuietLimit();
    auto nextCheck = Clock::now() + kAccountCheck;
    uint32_t sequence = 1;
    bool open = true;
    Link link{c.fd, nullptr};
    if (c.tls) {
        char reason[SSL_REASON_SIZE] = "";
        link.ssl = sslAcceptSession(c.fd, reason);
        if (link.ssl == nullptr) {
            std::string text = "SMPP SSL client " + c.origin + ": " + reason;
            EventLogWrite("VelmSMS", VELM_EVENT_WARNING, text.c_str());
            open = false;
        } else {
            sslSetTimeout(link.ssl, 2000);  // the loop checks the account and the stop meanwhile
        }
    }
    while (open && !c.stopping->load()) {
        if (flagFd >= 0 && Clock::now() >= nextCheck) {
            nextCheck = Clock::now() + kAccountCheck;
            if (!StillAllowed(account)) {
                // SMPP access was taken away: tell the client, then hang up.
                SendAll(link, smpp::Encode(smpp::kUnbind, 0, sequence++));
                break;
            }
        }
        if (flagFd < 0 && Clock::now() >= bindBy) break;
        if (flagFd >= 0 && Clock::now() - lastHeard >= quietLimit) {
            SendAll(link, smpp::Encode(smpp::kUnbind, 0, sequence++));
            break;
        }
        // Bytes TLS has already decrypted do not show on the socket.
        if (!link.ssl || sslDataPending(link.ssl) <= 0) {
            pollfd p{c.fd, POLLIN, 0};
            int ready = poll(&p, 1, 500);
            if (ready < 0) break;
            if (ready == 0) continue;
        }
        uint8_t buf[4096];
        ssize_t n = link.ssl ? sslRecv(link.ssl, buf, sizeof buf) : recv(c.fd, buf, sizeof buf, 0);
        if (n == SSL_RECV_TIMEOUT && link.ssl) continue;
        if (n <= 0) break;
        in.insert(in.end(), buf, buf + n);
        lastHeard = Clock::now();
        for (;;) {
            smpp::Pdu pdu;
            size_t used = 0;
            smpp::Frame f = smpp::TakePdu(in.data(), in.size(), &pdu, &used);
            if (f == smpp::Frame::kNeedMore) break;
            if (f == smpp::Frame::kMalformed) {
                open = false;
                break;
            }
            in.erase(in.begin(), in.begin() + long(used));
            uint32_t resp = pdu.commandId | smpp::kResponseBit;
            if (pdu.commandId & smpp::kResponseBit) continue;  // answers to our unbind
            if (IsBind(pdu.commandId)) {
                uint32_t status = kStatusAlreadyBound;
                if (flagFd < 0) {
                    status = CheckBind(pdu, &account);
                    if (status == smpp::kStatusOk && !TakeSessionSlot(account))
                        status = kStatusBindFailed;  // the account has all its sessions
                    else if (status == smpp::kStatusOk) {
                        flagFd = SMSCreateActiveUserFlag(c.origin.c_str(), c.serial,
                                                         BindLetter(pdu.commandId), account.c_str(),
                                                         flagPath, sizeof flagPath);
                        if (flagFd < 0) {
                            status = kStatusSystemError;
                            ReleaseSessionSlot(account);
                        }
                    }
                }
                std::vector<uint8_t> body;
                smpp::PutCString(&body, "VelmSMS");
                open = SendAll(link, smpp::Encode(resp, status, pdu.sequence, body)) &&
                       (status == smpp::kStatusOk || flagFd >= 0);
                nextCheck = Clock::now() + kAccountCheck;
            } else if (pdu.commandId == smpp::kEnquireLink) {
                open = SendAll(link, smpp::Encode(resp, 0, pdu.sequence));
            } else if (pdu.commandId == smpp::kUnbind) {
                SendAll(link, smpp::Encode(resp, 0, pdu.sequence));
                open = false;
            } else {
                uint32_t status =
                    flagFd < 0 ? kStatusInvalidBindStatus : smpp::kStatusInvalidCommandId;
                open = SendAll(link, smpp::Encode(smpp::kGenericNack, status, pdu.sequence));
            }
            if (!open) break;
        }
    }
    if (flagFd >= 0) {
        SMSReleaseActiveUserFlag(flagFd, flagPath);
        ReleaseSessionSlot(account);
    }
    sslFreeSession(link.ssl);
    shutdown(c.fd, SHUT_RDWR);
    close(c.fd);
}

}  // namespace

struct SmppServer {
    std::mutex mu;
    std::list<Session> sessions;
    std::atomic<bool> stopping{false};
    unsigned serial = 0;
};

SmppServer* StartSmppServer() {
    return new SmppServer;
}

void SmppServerAccept(SmppServer* server, int fd, const char* peerIp, bool tls) {
    // The allow and block lists of the Web page hold for the gateway's SMPP server too.
    const std::string& ini = SmsgwIniPath();
    if (!server || !IpAddressAllowed(ReadIpRestrictions(ini, "Allowed"),
                                     ReadIpRestrictions(ini, "Blocked"), peerIp ? peerIp : "")) {
        close(fd);
        return;
    }
    std::lock_guard<std::mutex> lock(server->mu);
    // Finished sessions are collected as new ones come.
    for (auto it = server->sessions.begin(); it != server->sessions.end();) {
        if (it->done.load()) {
            it->thread.join();
            it = server->sessions.erase(it);
        } else {
            ++it;
        }
    }
    std::string origin = peerIp && *peerIp ? peerIp : "unknown";
    for (char& ch : origin)
        if (ch == '-' || ch == '/') ch = '_';
    server->sessions.emplace_back();
    Session& s = server->sessions.back();
    Connection c{fd, tls, origin, ++server->serial, &server->stopping};
    s.thread = std::thread([c, &s] {
        Serve(c);
        s.done.store(true);
    });
}

void StopSmppServer(SmppServer* server) {
    if (!server) return;
    server->stopping.store(true);
    std::lock_guard<std::mutex> lock(server->mu);
    for (Session& s : server->sessions) s.thread.join();
    delete server;
}

namespace {
SmppServer* g_server = nullptr;  // only the service's main thread starts and ends it
}  // namespace

void ServeSmppConnection(int fd, const char* peerIp) {
    if (!g_server) g_server = StartSmppServer();
    SmppServerAccept(g_server, fd, peerIp, false);
}

void ServeSmppSslConnection(int fd, const char* peerIp) {
    if (!g_server) g_server = StartSmppServer();
    SmppServerAccept(g_server, fd, peerIp, true);
}

void EndSmppSessions() {
    StopSmppServer(g_server);
    g_server = nullptr;
}
