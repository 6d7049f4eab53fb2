// Plain-words reasons for failed client handshakes. OpenSSL says "certificate verify failed:
// certificate has expired" or "wrong version number"; an administrator needs to know which
// certificate, until when, for which names, and what to do about it.
#include "libs/smsssl/reasons.h"

#include <arpa/inet.h>
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <string.h>
#include <time.h>

namespace sslreasons {
namespace {

// "2026-12-11 21:47 UTC"; empty when the time cannot be read.
std::string TimeText(const ASN1_TIME* t) {
    struct tm tm {};
    if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return std::string();
    char buf[64];
    // strftime returns 0 when the text does not fit, so the result is then empty rather than a
    // partial buffer; 64 bytes leave ample room for this format.
    size_t n = strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
    return std::string(buf, n);
}

// The names a certificate is valid for: its subjectAltName DNS names and addresses, or its
// common name when it has none.
std::vector<std::string> CertNames(X509* cert) {
    std::vector<std::string> names;
    // X509_get_ext_d2i returns a newly decoded copy of the extension, or null when the certificate
    // has none; the copy is released by GENERAL_NAMES_free below.
    auto* alt =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (alt != nullptr) {
        for (int i = 0; i < sk_GENERAL_NAME_num(alt); ++i) {
            const GENERAL_NAME* gn = sk_GENERAL_NAME_value(alt, i);
            // Only DNS and IP entries are kept; other kinds of alternative name, such as e-mail or
            // URI, are skipped.
            if (gn->type == GEN_DNS) {
                const unsigned char* p = ASN1_STRING_get0_data(gn->d.dNSName);
                // ASN1 string data need not end in a NUL, so the name is copied with its explicit
                // length.
                names.emplace_back(reinterpret_cast<const char*>(p),
                                   static_cast<size_t>(ASN1_STRING_length(gn->d.dNSName)));
            } else if (gn->type == GEN_IPADD) {
                int len = ASN1_STRING_length(gn->d.iPAddress);
                const unsigned char* p = ASN1_STRING_get0_data(gn->d.iPAddress);
                char text[INET6_ADDRSTRLEN] = "";
                if ((len == 4 && inet_ntop(AF_INET, p, text, sizeof text)) ||
                    (len == 16 && inet_ntop(AF_INET6, p, text, sizeof text)))
                    names.emplace_back(text);
            }
        }
        GENERAL_NAMES_free(alt);
    }
    // The common name is a fallback only when no DNS or IP entry was usable.
    if (names.empty()) {
        X509_NAME* subject = X509_get_subject_name(cert);
        // Starting at -1 searches from the first entry, so the first CN in the subject is the one
        // used.
        int i = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
        if (i >= 0) {
            ASN1_STRING* cn = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i));
            unsigned char* utf8 = nullptr;
            // ASN1_STRING_to_UTF8 allocates the converted copy and returns its length, or a
            // negative value on failure; the buffer is freed either way.
            int n = ASN1_STRING_to_UTF8(&utf8, cn);
            if (n > 0) names.emplace_back(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
            OPENSSL_free(utf8);
        }
    }
    return names;
}

// At most a few names: a certificate for hundreds of names must not flood the message.
std::string NameList(const std::vector<std::string>& names) {
    // With 7 names the text is "a, b, c, d, e, ..."; with none it is "no names".
    const size_t shown = 5;
    std::string out;
    for (size_t i = 0; i < names.size() && i < shown; ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    if (names.size() > shown) out += ", ...";
    return out.empty() ? "no names" : out;
}

// Depth 0 is the server's own certificate; higher depths are issuers further up the chain,
// identified here by subject.
std::string Which(const CertFailure& f) {
    return f.depth == 0 ? "The server's certificate"
                        : "A certificate in the server's chain (" + f.subject + ")";
}

std::string CertificateText(const CertFailure& f, const std::string& host,
                            const std::string& trustFile) {
    // Errors with a known remedy get their own sentence; any other error falls back to OpenSSL's
    // short description.
    switch (f.error) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return Which(f) + " has expired: it was valid until " + f.notAfter + ".";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return Which(f) + " is not valid yet: it is valid from " + f.notBefore +
                   ". Check the date and time of this computer.";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return "The server's certificate is self-signed (" + f.subject +
                   "), and this computer does not trust it. To trust it, add it to " + trustFile +
                   ".";
        // Each of these means the chain did not end at an authority in the trust store, so they
        // share one piece of advice: add that authority to the trust file.
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return "The server's certificate was issued by " + f.issuer +
                   ", a certificate authority this computer does not trust. To trust it, add "
                   "the authority's certificate to " +
                   trustFile + ".";
        // The listed names come from CertNames for the certificate the failure was recorded on.
        case X509_V_ERR_HOSTNAME_MISMATCH:
            return "The server's certificate was issued for another host name (" +
                   NameList(f.names) + "), not for " + host + ".";
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "The server's certificate was issued for other names (" + NameList(f.names) +
                   "), not for the address " + host + ".";
        case X509_V_ERR_CERT_REVOKED:
            return Which(f) + " has been revoked by its issuer.";
        default:
            return Which(f) + " could not be verified: " + X509_verify_cert_error_string(f.error) +
                   ".";
    }
}

// reason is an SSL_R_* code taken from the error queue. The empty default tells Explain to try its
// next case.
std::string ProtocolText(int reason, const std::string& host) {
    switch (reason) {
        // These reasons arise when the bytes received are not a TLS record, for example a plain
        // HTTP reply.
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_PACKET_LENGTH_TOO_LONG:
        case SSL_R_UNEXPECTED_MESSAGE:
        case SSL_R_UNEXPECTED_RECORD:
        case SSL_R_LENGTH_TOO_SHORT:
            return "Protocol mismatch: the server did not answer in SSL/TLS. It may expect plain "
                   "http:// (or another protocol) on this port.";
        case SSL_R_UNSUPPORTED_PROTOCOL:
        case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        case SSL_R_NO_PROTOCOLS_AVAILABLE:
        case SSL_R_VERSION_TOO_LOW:
            return "Protocol mismatch: the server offers no SSL/TLS version this program accepts "
                   "(TLS 1.2 or 1.3).";
        case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
        case SSL_R_NO_SHARED_CIPHER:
        case SSL_R_NO_CIPHERS_AVAILABLE:
            return "The server refused the handshake: it shares no cipher suite with this "
                   "program, or it wants a client certificate.";
        case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
            return "The server wants a client certificate, which this connection does not send.";
        case SSL_R_TLSV1_UNRECOGNIZED_NAME:
            return "The server does not serve the host name " + host + ".";
        default:
            return std::string();
    }
}

}  // namespace

void Record(X509_STORE_CTX* ctx, CertFailure* f) {
    // The verify callback may run once for each failing check; only the first call fills f, so
    // later failures cannot overwrite the first.
    if (f == nullptr || f->recorded) return;
    f->recorded = true;
    f->error = X509_STORE_CTX_get_error(ctx);
    f->depth = X509_STORE_CTX_get_error_depth(ctx);
    X509* cert = X509_STORE_CTX_get_current_cert(ctx);
    // Without a current certificate, error and depth are kept and the text fields stay empty.
    if (cert == nullptr) return;
    f->subject = NameText(X509_get_subject_name(cert));
    f->issuer = NameText(X509_get_issuer_name(cert));
    f->notBefore = TimeText(X509_get0_notBefore(cert));
    f->notAfter = TimeText(X509_get0_notAfter(cert));
    f->names = CertNames(cert);
}

std::string NameText(X509_NAME* name) {
    std::string text;
    BIO* mem = BIO_new(BIO_s_mem());
    if (mem == nullptr) return text;
    // RFC2253 form prints the name on one comma-separated line, most specific entry first.
    X509_NAME_print_ex(mem, name, 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    // BIO_get_mem_data points into the BIO's own buffer, so the text is copied before BIO_free.
    long n = BIO_get_mem_data(mem, &data);
    if (n > 0) text.assign(data, static_cast<size_t>(n));
    BIO_free(mem);
    return text;
}

std::string Explain(const CertFailure& f, unsigned long sslErrorCode, int sslError, int savedErrno,
                    bool timedOut, int timeoutMs, const std::string& host,
                    const std::string& trustFile) {
    // Cases are tried in order: timeout, then a recorded certificate failure, then a known
    // protocol reason, then an early close. If none applies, the text is empty.
    if (timedOut)
        return "The server accepted the connection but did not answer the SSL/TLS handshake "
               "within " +
               std::to_string((timeoutMs + 999) / 1000) + " seconds.";
    if (f.recorded) return CertificateText(f, host, trustFile);
    // A zero code yields reason 0, which matches no case in ProtocolText.
    int reason = sslErrorCode != 0 ? ERR_GET_REASON(sslErrorCode) : 0;
    std::string text = ProtocolText(reason, host);
    if (!text.empty()) return text;
    // A clean TLS close, an unexpected EOF reason, or a syscall error with errno 0 all mean the
    // peer dropped the connection mid-handshake.
    if (sslError == SSL_ERROR_ZERO_RETURN || reason == SSL_R_UNEXPECTED_EOF_WHILE_READING ||
        (sslError == SSL_ERROR_SYSCALL && savedErrno == 0))
        return "The server closed the connection during the SSL/TLS handshake. It may not speak "
               "SSL/TLS on this port.";
    return std::string();
}

}  // namespace sslreasons
