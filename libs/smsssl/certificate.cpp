// The gateway's server certificate: a new RSA key, a self-signed certificate and a certificate
// sign request made from the administrator's subject data, and the checks of what is installed.
// New files replace the old ones only when all of them were made.
#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "libs/smsssl/files.h"
#include "libs/smsssl/smsssl.h"
#include "libs/smsuser/smsuser.h"

namespace sslfiles {

std::string DataPath(const char* name) {
    char dir[4096] = "";
    GetProgramDataDirectory(dir);
    return std::string(dir) + name;
}

std::string PrivatePath(const char* name) {
    char dir[4096] = "";
    GetPrivateDataDirectory(dir);
    return std::string(dir) + name;
}

}  // namespace sslfiles

namespace {

// True when the certificate file holds a certificate for the current private key (and, for a
// CA-signed one, one that another party issued and that is valid now).
bool CertificateMatchesKey(const std::string& path, bool mustBeCaSigned) {
    std::vector<X509*> certs = sslfiles::ReadCertificates(path);
    X509* cert = certs.empty() ? nullptr : certs[0];
    EVP_PKEY* key = cert ? sslfiles::ReadServerKey() : nullptr;
    bool ok = cert && key && X509_check_private_key(cert, key) == 1;
    if (ok && mustBeCaSigned)
        ok = X509_NAME_cmp(X509_get_issuer_name(cert), X509_get_subject_name(cert)) != 0 &&
             X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 &&
             X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
    EVP_PKEY_free(key);
    sslfiles::FreeCertificates(&certs);
    ERR_clear_error();
    return ok;
}

bool AddEntry(X509_NAME* name, const char* field, const char* value) {
    if (value == nullptr || *value == '\0') return true;
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value), -1, -1,
                                      0) == 1;
}

bool AddExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

bool IsAddress(const char* host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

// Writes a PEM object to a temporary file beside path with the given mode; the caller renames it.
template <typename T>
bool WritePem(const std::string& tmp, mode_t mode, int (*write)(FILE*, T*), T* object) {
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
        return false;
    }
    bool ok = write(f, object) == 1;
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    return ok;
}

int WriteKey(FILE* f, EVP_PKEY* key) {
    return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
}
int WriteCert(FILE* f, X509* cert) {
    return PEM_write_X509(f, cert);
}
int WriteRequest(FILE* f, X509_REQ* req) {
    return PEM_write_X509_REQ(f, req);
}

// Reads the new files back before they replace anything: the key parses, the certificate is
// for it and the request carries its signature.
bool NewFilesBelongTogether(const std::string& key, const std::string& cert,
                            const std::string& req) {
    FILE* f = fopen(key.c_str(), "rb");
    EVP_PKEY* k = f ? PEM_read_PrivateKey(f, nullptr, nullptr, const_cast<char*>("")) : nullptr;
    if (f) fclose(f);
    std::vector<X509*> certs = sslfiles::ReadCertificates(cert);
    f = fopen(req.c_str(), "rb");
    X509_REQ* r = f ? PEM_read_X509_REQ(f, nullptr, nullptr, const_cast<char*>("")) : nullptr;
    if (f) fclose(f);
    bool ok = k && !certs.empty() && r && X509_check_private_key(certs[0], k) == 1 &&
              X509_REQ_verify(r, k) == 1;
    X509_REQ_free(r);
    sslfiles::FreeCertificates(&certs);
    EVP_PKEY_free(k);
    ERR_clear_error();
    return ok;
}

}  // namespace

extern "C" int sslServerCertExists(void) {
    return CertificateMatchesKey(sslfiles::DataPath("SSL.CRT"), false) ? 1 : 0;
}

extern "C" int sslSignedCertExists(void) {
    return CertificateMatchesKey(sslfiles::DataPath("SSL.CA"), true) ? 1 : 0;
}

extern "C" int sslGenerateCertificate(const char* country, const char* state, const char* city,
                                      const char* company, const char* department, const char* host,
                                      const char* email, const char* password) {
    // The country must be a two-letter code: certificate subjects cannot hold anything else.
    if (country == nullptr || strlen(country) != 2 || host == nullptr || *host == '\0') return 0;
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509_NAME* name = X509_NAME_new();
    X509_REQ* req = X509_REQ_new();
    X509* cert = X509_new();
    bool ok = key && name && req && cert;
    ok = ok && AddEntry(name, "C", country) && AddEntry(name, "ST", state) &&
         AddEntry(name, "L", city) && AddEntry(name, "O", company) &&
         AddEntry(name, "OU", department) && AddEntry(name, "CN", host) &&
         AddEntry(name, "emailAddress", email);

    // The sign request, with the challenge password as its attribute.
    ok = ok && X509_REQ_set_version(req, 0) == 1 && X509_REQ_set_subject_name(req, name) == 1 &&
         X509_REQ_set_pubkey(req, key) == 1;
    if (ok && password != nullptr && *password != '\0')
        ok = X509_REQ_add1_attr_by_NID(req, NID_pkcs9_challengePassword, MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(password), -1) == 1;
    ok = ok && X509_REQ_sign(req, key, EVP_sha256()) > 0;

    // The self-signed certificate the gateway serves until a CA-signed one is installed.
    unsigned char serial[16];
    ok = ok && RAND_bytes(serial, sizeof serial) == 1;
    if (ok) {
        serial[0] &= 0x7F;  // a positive serial number
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
        ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
        BN_free(bn);
    }
    std::string san = std::string(IsAddress(host) ? "IP:" : "DNS:") + host;
    ok = ok && X509_set_version(cert, 2) == 1 && X509_set_subject_name(cert, name) == 1 &&
         X509_set_issuer_name(cert, name) == 1 && X509_gmtime_adj(X509_getm_notBefore(cert), 0) &&
         X509_gmtime_adj(X509_getm_notAfter(cert), 3650L * 24 * 3600) &&
         X509_set_pubkey(cert, key) == 1 && AddExtension(cert, NID_subject_alt_name, san) &&
         AddExtension(cert, NID_ext_key_usage, "serverAuth") &&
         X509_sign(cert, key, EVP_sha256()) > 0;

    std::string keyPath = sslfiles::PrivatePath("SSL.KEY");
    std::string certPath = sslfiles::DataPath("SSL.CRT");
    std::string reqPath = sslfiles::DataPath("SSL.CSR");
    std::string suffix = ".new" + std::to_string(getpid());
    ok = ok && WritePem(keyPath + suffix, 0600, WriteKey, key) &&
         WritePem(certPath + suffix, 0644, WriteCert, cert) &&
         WritePem(reqPath + suffix, 0644, WriteRequest, req);
    ok = ok && NewFilesBelongTogether(keyPath + suffix, certPath + suffix, reqPath + suffix);
    if (ok) {
        // The working key and certificate stay until the new ones are in place: kept under a
        // second name, and put back when the second rename fails.
        std::string keyOld = keyPath + ".old" + std::to_string(getpid());
        std::string certOld = certPath + ".old" + std::to_string(getpid());
        bool hadKey = link(keyPath.c_str(), keyOld.c_str()) == 0;
        bool hadCert = link(certPath.c_str(), certOld.c_str()) == 0;
        ok = rename((keyPath + suffix).c_str(), keyPath.c_str()) == 0;
        if (ok && rename((certPath + suffix).c_str(), certPath.c_str()) != 0) {
            ok = false;
            if (hadKey) rename(keyOld.c_str(), keyPath.c_str());
        }
        if (ok && rename((reqPath + suffix).c_str(), reqPath.c_str()) != 0) {
            ok = false;
            if (hadKey) rename(keyOld.c_str(), keyPath.c_str());
            if (hadCert) rename(certOld.c_str(), certPath.c_str());
        }
        unlink(keyOld.c_str());
        unlink(certOld.c_str());
    }
    unlink((keyPath + suffix).c_str());
    unlink((certPath + suffix).c_str());
    unlink((reqPath + suffix).c_str());
    X509_free(cert);
    X509_REQ_free(req);
    X509_NAME_free(name);
    EVP_PKEY_free(key);
    ERR_clear_error();
    return ok ? 1 : 0;
}
