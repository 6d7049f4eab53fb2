// The SSL/TLS library (libsmsssl.so) on OpenSSL: client and server sessions over connected
// sockets, and the gateway's server certificate with its sign request. C calls, looked up at
// run time by the console and used by the protocol libraries.
//
// Client sessions speak TLS 1.2 or 1.3 and send the server's name (SNI). Certificates ARE
// verified: the chain against the system's trust store (OpenSSL's default paths, which also
// honour SSL_CERT_FILE / SSL_CERT_DIR) plus, when present, the PEM file "TRUSTED-CA.PEM" in the
// gateway's data directory (where an administrator puts the CA or the self-signed certificate
// of an SMSC they trust; read again whenever it changes), and the name against the host the
// socket was connected to. A bad certificate fails the handshake with a reason such as
// "certificate verify failed: self-signed certificate" so that a connection test shows it; the
// administrator can still save the connection.
//
// Files (data directory unless noted): SSL.CRT the self-signed server certificate, SSL.CSR its
// certificate sign request, SSL.CA the certificate the CA returned (the administrator saves it
// there, optionally followed by intermediate certificates), SSL.KEY the private key in the
// private data directory (mode 0600).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
// Only these calls are exported; the library's internals stay hidden.
#pragma GCC visibility push(default)

// Size of the reason buffer that sslInitSession and sslAcceptSession fill (they never write
// more than this, terminator included).
#define SSL_REASON_SIZE 256

// Results of sslRecv besides a byte count.
#define SSL_RECV_CLOSED 0
#define SSL_RECV_ERROR (-1)
#define SSL_RECV_TIMEOUT (-2)

// Initialises OpenSSL; non-zero when client sessions can be made. Safe to call again.
int sslInitLib(void);
void sslTermLib(void);

// Starts a client session on a connected socket (from IPV6ConnectToINetServer, whose host name
// is used for SNI and the certificate's name check). Returns the session, or null with a reason
// in reason (at least SSL_REASON_SIZE bytes; may be null). The handshake is bounded by the
// session timeout (default 20 s). The socket stays the caller's and is not closed.
void* sslInitSession(int sock, char* reason);
// The same with an explicit host name (null or empty: the name recorded for the socket).
void* sslInitSessionHost(int sock, const char* host, char* reason, int reasonSize);
// The same again, with the reason of a failure in words an administrator can act on, naming
// what was found: "The server's certificate has expired: it was valid until 2026-01-31 12:00
// UTC.", "... was issued for another host name (other.example), not for localhost.", "... is
// self-signed (CN=...), and this computer does not trust it. To trust it, add it to
// /var/lib/velmsms/TRUSTED-CA.PEM.", "Protocol mismatch: the server did not answer in SSL/TLS.
// ...", a handshake that got no answer in time. The explicit host also serves a socket that
// reaches the server through a proxy's tunnel, where the socket's own peer is the proxy.
void* sslInitSessionExplained(int sock, const char* host, char* reason, int reasonSize);

// Starts a server session on an accepted socket with the gateway's server certificate (the
// CA-signed SSL.CA when it matches the key, else SSL.CRT). Null with a reason on failure.
void* sslAcceptSession(int sock, char* reason);

// Sends close_notify (without waiting for the answer) and frees the session. Null is ignored.
void sslFreeSession(void* session);

// Sends all of data; returns length, or -1 when the connection failed or timed out.
int sslSend(void* session, const void* data, int length);
// Waits (bounded by the session timeout) until data arrives; returns the bytes read (at most
// size), SSL_RECV_CLOSED when the peer closed, SSL_RECV_ERROR or SSL_RECV_TIMEOUT.
int sslRecv(void* session, void* buffer, int size);
// Bytes already decrypted and waiting to be read (a poll on the socket cannot see them).
int sslDataPending(void* session);

// Time allowed for each handshake, send or receive of the session, in milliseconds. With a
// null session it sets the default for sessions made afterwards (20000), handshakes included.
void sslSetTimeout(void* session, int milliseconds);
// One line describing the session: "TLSv1.3, TLS_AES_256_GCM_SHA384, certificate CN=... verified".
// Returns the length written.
int sslSessionInfo(void* session, char* buffer, int size);
// The reason of the last failed send or receive of the session (empty when none).
const char* sslSessionError(void* session);

// Non-zero when the server certificate (SSL.CRT with its key) exists and is usable.
int sslServerCertExists(void);
// Non-zero when SSL.CA holds a CA-signed certificate for the current key that is valid now.
int sslSignedCertExists(void);
// Makes a new key, a self-signed server certificate and a certificate sign request with the
// subject data (country must be a two-letter code; state, city and department may be empty;
// the challenge password goes into the request). Replaces the files only when everything was
// made; returns non-zero on success.
int sslGenerateCertificate(const char* country, const char* state, const char* city,
                           const char* company, const char* department, const char* host,
                           const char* email, const char* password);

// Installs the certificate a CA returned (PEM, optionally followed by intermediate
// certificates; DER is accepted for a lone certificate) as SSL.CA: only when it is for the
// current key, issued by someone else than itself and valid now. The file is copied to a
// temporary file, checked again there and renamed, so an installed certificate that works is
// never replaced by one that does not. Non-zero on success; otherwise zero with the reason in
// plain words in reason (reasonSize bytes): "The certificate is for another key ...", "The
// certificate expired on 2026-01-31 12:00 UTC.", "... holds no certificate ...".
int sslInstallSignedCertificate(const char* path, char* reason, int reasonSize);

// What stands in the way of the server certificate, in plain words (empty and zero when
// nothing does): a private key that is not PEM, is encrypted or cannot be read; a
// certificate that is not for the key; an installed CA certificate that expired or belongs to
// another key (the server then serves the self-signed one). Non-zero when there is a problem.
int sslCertificateProblem(char* reason, int reasonSize);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif
