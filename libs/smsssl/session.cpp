// TLS sessions over sockets the caller owns: client handshakes with SNI and certificate checks,
// server handshakes with the gateway's certificate, and bounded sends and receives. The socket
// is switched to non-blocking for the session's life so that every step can be bounded by poll.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "libs/smsssl/files.h"
#include "libs/smsssl/reasons.h"
#include "libs/smsssl/smsssl.h"
#include "libs/smsuser/sockets.h"

namespace {

struct Session {
    SSL* ssl = nullptr;
    int sock = -1;
    int savedFlags = 0;
    int timeoutMs = 20000;
    std::string host;
    std::string lastError;
    sslreasons::CertFailure failure;  // the first failed certificate check of the handshake
};

std::mutex g_libLock;
SSL_CTX* g_clientCtx = nullptr;
std::atomic<int> g_defaultTimeoutMs{20000};

long long MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the peer has gone. A
// library must not change the process's signal handling, so SIGPIPE is blocked on this thread
// for the call and a SIGPIPE the call raised is taken off the thread's pending set.
struct SigpipeGuard {
    sigset_t old{};
    bool wasPending = false;
    SigpipeGuard() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
    }
    ~SigpipeGuard() {
        if (!wasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                timespec zero{0, 0};
                sigtimedwait(&pipe, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
};

void PutReason(char* reason, int size, const std::string& text) {
    if (reason == nullptr || size <= 0) return;
    snprintf(reason, static_cast<size_t>(size), "%s", text.c_str());
}

// A reason for a failed OpenSSL step: the library's reason string ("wrong version number",
// "certificate verify failed"), with the certificate check's own reason when there is one.
std::string FailureText(SSL* ssl, int sslError, int savedErrno, bool timedOut) {
    if (timedOut) return "timed out waiting for the SSL/TLS server";
    unsigned long e = ERR_peek_last_error();
    std::string text;
    if (e != 0) {
        const char* r = ERR_reason_error_string(e);
        text = r ? r : "SSL/TLS error";
    }
    long verify = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
    if (verify != X509_V_OK) {
        if (text.empty()) text = "certificate verify failed";
        text += ": ";
        text += X509_verify_cert_error_string(verify);
    }
    if (text.empty()) {
        if (sslError == SSL_ERROR_ZERO_RETURN || (sslError == SSL_ERROR_SYSCALL && savedErrno == 0))
            text = "connection closed by the server during the SSL/TLS handshake";
        else if (sslError == SSL_ERROR_SYSCALL)
            text = strerror(savedErrno);
        else
            text = "SSL/TLS handshake failed";
    }
    ERR_clear_error();
    return text;
}

// Waits until the socket can do what OpenSSL asked for; false on timeout.
bool WaitSocket(int sock, int sslError, long long deadline) {
    short events = sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
    for (;;) {
        long long left = deadline - MonotonicMs();
        if (left <= 0) return false;
        pollfd p{sock, events, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// What the administrator's trust file looked like when the client context was made; a change
// (added, replaced, removed) makes a new context, so a test after fixing the file needs no
// restart of the program.
std::string g_trustSignature;

std::string TrustFileSignature(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "absent";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

SSL_CTX* ClientContext() {
    std::lock_guard<std::mutex> lock(g_libLock);
    std::string trustFile = sslfiles::DataPath("TRUSTED-CA.PEM");
    std::string signature = TrustFileSignature(trustFile);
    if (g_clientCtx != nullptr && signature != g_trustSignature) {
        SSL_CTX_free(g_clientCtx);  // sessions made with it keep their own reference
        g_clientCtx = nullptr;
    }
    if (g_clientCtx == nullptr) {
        OPENSSL_init_ssl(0, nullptr);
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        if (ctx == nullptr) return nullptr;
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_CTX_set_default_verify_paths(ctx);
        if (signature != "absent") SSL_CTX_load_verify_locations(ctx, trustFile.c_str(), nullptr);
        ERR_clear_error();
        g_clientCtx = ctx;
        g_trustSignature = signature;
    }
    SSL_CTX_up_ref(g_clientCtx);
    return g_clientCtx;
}

SSL_CTX* ServerContext(std::string* reason) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) {
        *reason = "cannot create SSL/TLS context";
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // A key encrypted with a password cannot serve: never ask for one on a terminal.
    SSL_CTX_set_default_passwd_cb(ctx, [](char*, int, int, void*) { return -1; });
    std::string key = sslfiles::PrivatePath("SSL.KEY");
    std::string signedCert = sslfiles::DataPath("SSL.CA");
    bool ok = false;
    if (sslSignedCertExists())
        ok = SSL_CTX_use_certificate_chain_file(ctx, signedCert.c_str()) == 1 &&
             SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
             SSL_CTX_check_private_key(ctx) == 1;
    if (!ok)
        ok = SSL_CTX_use_certificate_chain_file(ctx, sslfiles::DataPath("SSL.CRT").c_str()) == 1 &&
             SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
             SSL_CTX_check_private_key(ctx) == 1;
    if (!ok) {
        *reason = "no usable server certificate (generate one on the SSL/TLS page)";
        ERR_clear_error();
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// Keeps the certificate and the check that failed first, for a reason in plain words; the
// verdict itself stays OpenSSL's.
int RecordingVerify(int ok, X509_STORE_CTX* store) {
    if (!ok) {
        auto* ssl = static_cast<SSL*>(
            X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* s = ssl ? static_cast<Session*>(SSL_get_app_data(ssl)) : nullptr;
        if (s) sslreasons::Record(store, &s->failure);
    }
    return ok;
}

// The reason of a failed handshake: in plain words when asked for and known, else OpenSSL's.
std::string HandshakeFailure(Session* s, int sslError, int savedErrno, bool timedOut, bool plain) {
    if (plain) {
        std::string text =
            sslreasons::Explain(s->failure, ERR_peek_last_error(), sslError, savedErrno, timedOut,
                                s->timeoutMs, s->host, sslfiles::DataPath("TRUSTED-CA.PEM"));
        if (!text.empty()) {
            ERR_clear_error();
            return text;
        }
    }
    return FailureText(s->ssl, sslError, savedErrno, timedOut);
}

// Runs the handshake; on failure frees everything and fills reason (in plain words when plain
// is set).
Session* Handshake(SSL_CTX* ctx, int sock, bool client, const std::string& host, char* reason,
                   int reasonSize, bool plain = false) {
    Session* s = new Session;
    s->timeoutMs = g_defaultTimeoutMs.load();
    s->sock = sock;
    s->host = host;
    s->ssl = SSL_new(ctx);
    SSL_CTX_free(ctx);  // the session holds its own reference
    int flags = fcntl(sock, F_GETFL);
    if (s->ssl == nullptr || flags < 0 || SSL_set_fd(s->ssl, sock) != 1) {
        PutReason(reason, reasonSize,
                  flags < 0 ? strerror(errno) : "cannot create SSL/TLS session");
        if (s->ssl) SSL_free(s->ssl);
        delete s;
        return nullptr;
    }
    s->savedFlags = flags;
    fcntl(sock, F_SETFL, flags | O_NONBLOCK);
    SSL_set_app_data(s->ssl, s);
    if (client) SSL_set_verify(s->ssl, SSL_VERIFY_PEER, RecordingVerify);
    if (client && !host.empty()) {
        // SNI only carries names; an address literal is checked as an IP address instead.
        unsigned char buf[16];
        bool literal = inet_pton(AF_INET, host.c_str(), buf) == 1 ||
                       inet_pton(AF_INET6, host.c_str(), buf) == 1;
        if (!literal) {
            SSL_set_tlsext_host_name(s->ssl, host.c_str());
            SSL_set1_host(s->ssl, host.c_str());
        } else {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s->ssl), host.c_str());
        }
    }
    long long deadline = MonotonicMs() + s->timeoutMs;
    SigpipeGuard guard;
    ERR_clear_error();
    for (;;) {
        int r = client ? SSL_connect(s->ssl) : SSL_accept(s->ssl);
        if (r == 1) return s;
        int savedErrno = errno;
        int err = SSL_get_error(s->ssl, r);
        bool retry = err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE;
        bool timedOut = retry && !WaitSocket(sock, err, deadline);
        if (!retry || timedOut) {
            PutReason(reason, reasonSize, HandshakeFailure(s, err, savedErrno, timedOut, plain));
            SSL_free(s->ssl);
            fcntl(sock, F_SETFL, s->savedFlags);
            delete s;
            return nullptr;
        }
    }
}

}  // namespace

extern "C" int sslInitLib(void) {
    SSL_CTX* ctx = ClientContext();
    if (ctx == nullptr) return 0;
    SSL_CTX_free(ctx);
    return 1;
}

extern "C" void sslTermLib(void) {
    std::lock_guard<std::mutex> lock(g_libLock);
    if (g_clientCtx != nullptr) SSL_CTX_free(g_clientCtx);  // live sessions keep their reference
    g_clientCtx = nullptr;
}

namespace {

void* ClientSession(int sock, const char* host, char* reason, int reasonSize, bool plain) {
    if (reason != nullptr && reasonSize > 0) reason[0] = '\0';
    if (sock < 0) {
        PutReason(reason, reasonSize, "not connected");
        return nullptr;
    }
    std::string name;
    if (host != nullptr && *host != '\0') {
        name = host;
        size_t hash = name.find('#');
        if (hash != std::string::npos) name.resize(hash);
        if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
            name = name.substr(1, name.size() - 2);
    } else {
        char buf[256];
        if (IPV6GetSocketHost(sock, buf, sizeof buf, nullptr)) name = buf;
    }
    SSL_CTX* ctx = ClientContext();
    if (ctx == nullptr) {
        PutReason(reason, reasonSize, "SSL/TLS is not available");
        return nullptr;
    }
    return Handshake(ctx, sock, true, name, reason, reasonSize, plain);
}

}  // namespace

extern "C" void* sslInitSessionHost(int sock, const char* host, char* reason, int reasonSize) {
    return ClientSession(sock, host, reason, reasonSize, false);
}

extern "C" void* sslInitSessionExplained(int sock, const char* host, char* reason, int reasonSize) {
    return ClientSession(sock, host, reason, reasonSize, true);
}

extern "C" void* sslInitSession(int sock, char* reason) {
    return sslInitSessionHost(sock, nullptr, reason, SSL_REASON_SIZE);
}

extern "C" void* sslAcceptSession(int sock, char* reason) {
    if (reason != nullptr) reason[0] = '\0';
    OPENSSL_init_ssl(0, nullptr);
    std::string why;
    SSL_CTX* ctx = ServerContext(&why);
    if (ctx == nullptr) {
        PutReason(reason, SSL_REASON_SIZE, why);
        return nullptr;
    }
    return Handshake(ctx, sock, false, std::string(), reason, SSL_REASON_SIZE);
}

extern "C" void sslFreeSession(void* session) {
    Session* s = static_cast<Session*>(session);
    if (s == nullptr) return;
    {
        SigpipeGuard guard;
        SSL_shutdown(s->ssl);  // close_notify; the answer is not awaited
    }
    SSL_free(s->ssl);
    ERR_clear_error();
    fcntl(s->sock, F_SETFL, s->savedFlags);
    delete s;
}

extern "C" int sslSend(void* session, const void* data, int length) {
    Session* s = static_cast<Session*>(session);
    if (s == nullptr || length < 0 || (data == nullptr && length > 0)) return -1;
    long long deadline = MonotonicMs() + s->timeoutMs;
    const char* p = static_cast<const char*>(data);
    int done = 0;
    SigpipeGuard guard;
    ERR_clear_error();
    while (done < length) {
        int r = SSL_write(s->ssl, p + done, length - done);
        if (r > 0) {
            done += r;
            continue;
        }
        int savedErrno = errno;
        int err = SSL_get_error(s->ssl, r);
        bool retry = err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE;
        if (!retry || !WaitSocket(s->sock, err, deadline)) {
            s->lastError = FailureText(nullptr, err, savedErrno, retry);
            return -1;
        }
    }
    return length;
}

extern "C" int sslRecv(void* session, void* buffer, int size) {
    Session* s = static_cast<Session*>(session);
    if (s == nullptr || buffer == nullptr || size <= 0) return SSL_RECV_ERROR;
    long long deadline = MonotonicMs() + s->timeoutMs;
    SigpipeGuard guard;
    ERR_clear_error();
    for (;;) {
        int r = SSL_read(s->ssl, buffer, size);
        if (r > 0) return r;
        int savedErrno = errno;
        int err = SSL_get_error(s->ssl, r);
        if (err == SSL_ERROR_ZERO_RETURN) return SSL_RECV_CLOSED;
        if (err == SSL_ERROR_SYSCALL && savedErrno == 0)
            return SSL_RECV_CLOSED;  // EOF without close_notify
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
            // A peer that closes the TCP connection without close_notify ends up here too.
            unsigned long e = ERR_peek_last_error();
            if (ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                ERR_clear_error();
                return SSL_RECV_CLOSED;
            }
            s->lastError = FailureText(nullptr, err, savedErrno, false);
            return SSL_RECV_ERROR;
        }
        if (!WaitSocket(s->sock, err, deadline)) {
            s->lastError = "timed out waiting for the SSL/TLS server";
            return SSL_RECV_TIMEOUT;
        }
    }
}

extern "C" int sslDataPending(void* session) {
    Session* s = static_cast<Session*>(session);
    return s == nullptr ? 0 : SSL_pending(s->ssl);
}

extern "C" void sslSetTimeout(void* session, int milliseconds) {
    Session* s = static_cast<Session*>(session);
    int ms = milliseconds < 1 ? 1 : milliseconds;
    if (s != nullptr)
        s->timeoutMs = ms;
    else
        g_defaultTimeoutMs.store(ms);
}

extern "C" int sslSessionInfo(void* session, char* buffer, int size) {
    Session* s = static_cast<Session*>(session);
    if (buffer == nullptr || size <= 0) return 0;
    if (s == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    std::string subject = "none";
    X509* cert = SSL_get1_peer_certificate(s->ssl);
    if (cert != nullptr) {
        std::string text = sslreasons::NameText(X509_get_subject_name(cert));
        if (!text.empty()) subject = text;
        X509_free(cert);
    }
    bool verified = SSL_get_verify_result(s->ssl) == X509_V_OK && cert != nullptr;
    int n = snprintf(buffer, static_cast<size_t>(size), "%s, %s, certificate %s%s",
                     SSL_get_version(s->ssl), SSL_get_cipher_name(s->ssl), subject.c_str(),
                     verified ? " verified" : "");
    return n < 0 ? 0 : (n >= size ? size - 1 : n);
}

extern "C" const char* sslSessionError(void* session) {
    Session* s = static_cast<Session*>(session);
    return s == nullptr ? "" : s->lastError.c_str();
}
