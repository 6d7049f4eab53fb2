// Why a client handshake failed, in words an administrator can act on: the certificate problem
// that verification met first (with the dates or names that show it), or the protocol problem
// the TLS layer reported. Inside the TLS library only.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

namespace sslreasons {

// The first certificate check that failed during a handshake, recorded by the verify callback
// while the certificate is still at hand (OpenSSL keeps no failed chain afterwards).
struct CertFailure {
    bool recorded = false;
    int error = 0;  // X509_V_ERR_*
    int depth = 0;
    std::string subject;              // "CN=localhost"
    std::string issuer;               // "CN=Velm Test CA"
    std::string notBefore, notAfter;  // "2026-12-11 21:47 UTC"
    std::vector<std::string> names;   // subjectAltName DNS names and addresses, else the CN
};

// A certificate name in one line: "CN=localhost,O=Example".
std::string NameText(X509_NAME* name);

// Fills f from the certificate the check failed on (once per handshake: the first failure is
// the one that explains).
void Record(X509_STORE_CTX* ctx, CertFailure* f);

// What the handshake's failure means. host is the name or address the session checked the
// certificate against; timeoutMs the handshake's time limit. Returns an empty text when nothing
// more specific than the library's own reason is known.
std::string Explain(const CertFailure& f, unsigned long sslErrorCode, int sslError, int savedErrno,
                    bool timedOut, int timeoutMs, const std::string& host,
                    const std::string& trustFile);

}  // namespace sslreasons
