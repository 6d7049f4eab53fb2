// Reading the certificate files and the key, installing the certificate a CA returned, and
// saying in plain words what keeps the server certificate from working.
#include <errno.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "libs/smsssl/files.h"
#include "libs/smsssl/smsssl.h"

namespace sslfiles {
namespace {

// 1u << 20 is 1048576 bytes, the "1 MB" that ReadWhole's reason names.
constexpr size_t kMaxFile = 1u << 20;  // a certificate chain is a few kilobytes

// Never asks for a password: a key encrypted with one cannot be used by the gateway.
int NoPassword(char*, int, int, void*) {
    // Returning -1 makes an encrypted PEM key fail to load instead of OpenSSL prompting for a
    // password on the terminal.
    return -1;
}

bool ReadWhole(const std::string& path, std::string* out, std::string* why) {
    // O_NONBLOCK keeps the open from hanging on a FIFO or a device; the S_ISREG check below then
    // rejects such a file.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = path + " cannot be read: " + strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxFile)) {
        close(fd);
        if (why) *why = path + " is not a certificate file (not a regular file, or over 1 MB)";
        return false;
    }
    out->clear();
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (why) *why = path + " cannot be read: " + strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        out->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// Copies text truncated to size - 1 characters plus the terminator; a null buffer or a size of
// zero or less is left alone.
void Put(char* reason, int size, const std::string& text) {
    if (reason == nullptr || size <= 0) return;
    snprintf(reason, static_cast<size_t>(size), "%s", text.c_str());
}

}  // namespace

// Every PEM certificate in file order, or else one DER certificate; the caller frees them with
// FreeCertificates. Empty, with *why set when why is not null, when there is none.
std::vector<X509*> ReadCertificates(const std::string& path, std::string* why) {
    std::vector<X509*> certs;
    std::string text;
    if (!ReadWhole(path, &text, why)) return certs;
    // The BIO reads text in place, so text must outlive it; a null BIO skips the loop and leaves
    // the DER attempt.
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    while (bio) {
        X509* c = PEM_read_bio_X509(bio, nullptr, NoPassword, nullptr);
        // Null at the end of the data or at a block that does not parse; the certificates read
        // before it are kept.
        if (c == nullptr) break;
        certs.push_back(c);
    }
    BIO_free(bio);
    if (certs.empty()) {  // a CA may hand out DER
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
        if (X509* c = d2i_X509(nullptr, &p, static_cast<long>(text.size()))) certs.push_back(c);
    }
    // The last PEM read leaves an end-of-data error queued; clearing it keeps later OpenSSL calls
    // from seeing it.
    ERR_clear_error();
    if (certs.empty() && why) *why = path + " holds no certificate (PEM or DER)";
    return certs;
}

void FreeCertificates(std::vector<X509*>* certs) {
    for (X509* c : *certs) X509_free(c);
    certs->clear();
}

// Loads the unencrypted PEM key from the private data directory; the caller frees it with
// EVP_PKEY_free.
EVP_PKEY* ReadServerKey(std::string* why) {
    std::string path = PrivatePath("SSL.KEY");
    std::string text;
    if (!ReadWhole(path, &text, why)) {
        // ReadWhole's reason begins with the path, so this reads "The private key <path> cannot be
        // read: ...".
        if (why) *why = "The private key " + *why;
        return nullptr;
    }
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, NoPassword, nullptr) : nullptr;
    BIO_free(bio);
    ERR_clear_error();
    if (key == nullptr && why) {
        // Encrypted PEM keys carry ENCRYPTED in their header lines, which tells a key that
        // NoPassword refused apart from a file that holds no key.
        if (text.find("ENCRYPTED") != std::string::npos)
            *why = "The private key " + path +
                   " is encrypted with a password, and the gateway needs it without one";
        else
            *why = "The private key " + path + " is not a PEM private key";
    }
    return key;
}

// A null or unconvertible time gives "an unknown date".
std::string TimeText(const ASN1_TIME* t) {
    struct tm tm {};
    if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return "an unknown date";
    char buf[64];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
    return buf;
}

}  // namespace sslfiles

namespace {

// Why the first certificate of certs cannot serve as the CA-signed server certificate; empty
// when it can. name is how the text calls the file.
std::string SignedProblem(const std::vector<X509*>& certs, EVP_PKEY* key, const std::string& name) {
    // certs must not be empty; both callers check that first. The key is checked first, so a
    // certificate for another key is reported as that even if it has also expired.
    X509* c = certs[0];
    if (X509_check_private_key(c, key) != 1) {
        ERR_clear_error();
        return "The certificate in " + name +
               " is for another key: it was not made from the current sign request (SSL.CSR). "
               "Send SSL.CSR to the certificate authority, and install the certificate it "
               "returns for that request.";
    }
    // Self-signed means the issuer name equals the subject name; no signature is checked.
    if (X509_NAME_cmp(X509_get_issuer_name(c), X509_get_subject_name(c)) == 0)
        return "The certificate in " + name +
               " is self-signed: it was not signed by a certificate authority.";
    // X509_cmp_current_time gives 0 when it cannot compare, so an unreadable end date counts as
    // expired here and an unreadable start date below as not valid yet.
    if (X509_cmp_current_time(X509_get0_notAfter(c)) <= 0)
        return "The certificate in " + name + " expired on " +
               sslfiles::TimeText(X509_get0_notAfter(c)) + ".";
    if (X509_cmp_current_time(X509_get0_notBefore(c)) >= 0)
        return "The certificate in " + name + " is not valid yet: it becomes valid on " +
               sslfiles::TimeText(X509_get0_notBefore(c)) + ".";
    return std::string();
}

// O_EXCL and O_NOFOLLOW make the open fail on any existing file or symbolic link at path, so the
// caller removes a leftover first.
bool WriteChain(const std::string& path, const std::vector<X509*>& certs) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
        return false;
    }
    bool ok = true;
    for (X509* c : certs) ok = ok && PEM_write_X509(f, c) == 1;
    // ok stays on the right of each &&, so fflush, fsync and fclose still run after a failed write
    // and the stream is closed.
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    return ok;
}

}  // namespace

// The certificate is checked, copied beside SSL.CA, checked again there and renamed over SSL.CA; a
// failure at any step leaves SSL.CA as it was.
extern "C" int sslInstallSignedCertificate(const char* path, char* reason, int reasonSize) {
    sslfiles::Put(reason, reasonSize, "");
    if (path == nullptr || *path == '\0') {
        sslfiles::Put(reason, reasonSize, "No certificate file was given.");
        return 0;
    }
    std::string why;
    std::vector<X509*> certs = sslfiles::ReadCertificates(path, &why);
    if (certs.empty()) {
        sslfiles::Put(reason, reasonSize, why + ".");
        return 0;
    }
    EVP_PKEY* key = sslfiles::ReadServerKey(&why);
    if (key == nullptr) {
        sslfiles::FreeCertificates(&certs);
        sslfiles::Put(reason, reasonSize, why + ". Generate a server certificate first.");
        return 0;
    }
    std::string problem = SignedProblem(certs, key, path);
    std::string target = sslfiles::DataPath("SSL.CA");
    // With pid 1234 the copy is SSL.CA.new1234 in SSL.CA's own directory, so two processes running
    // at once get different copies and the rename stays in one directory.
    std::string tmp = target + ".new" + std::to_string(getpid());
    if (problem.empty()) {
        unlink(tmp.c_str());
        if (!WriteChain(tmp, certs)) {
            problem = target + " cannot be written: " + strerror(errno) + ".";
        } else {
            // What was written is what will be served: check it again before it replaces the
            // certificate in use.
            std::vector<X509*> again = sslfiles::ReadCertificates(tmp);
            problem = again.empty() ? "The copy of the certificate could not be read back."
                                    : SignedProblem(again, key, tmp);
            sslfiles::FreeCertificates(&again);
            if (problem.empty() && rename(tmp.c_str(), target.c_str()) != 0)
                problem = target + " cannot be replaced: " + strerror(errno) + ".";
        }
        // After a successful rename this unlink just fails; otherwise it removes the rejected or
        // partial copy.
        unlink(tmp.c_str());
    }
    EVP_PKEY_free(key);
    sslfiles::FreeCertificates(&certs);
    ERR_clear_error();
    sslfiles::Put(reason, reasonSize, problem);
    return problem.empty() ? 1 : 0;
}

// Nothing is checked when none of the three paths exists; lstat counts a dangling symbolic link as
// existing.
extern "C" int sslCertificateProblem(char* reason, int reasonSize) {
    sslfiles::Put(reason, reasonSize, "");
    std::string keyPath = sslfiles::PrivatePath("SSL.KEY");
    std::string crtPath = sslfiles::DataPath("SSL.CRT");
    std::string caPath = sslfiles::DataPath("SSL.CA");
    struct stat st;
    bool anyFile = lstat(keyPath.c_str(), &st) == 0 || lstat(crtPath.c_str(), &st) == 0 ||
                   lstat(caPath.c_str(), &st) == 0;
    if (!anyFile) return 0;  // nothing generated yet
    std::string why;
    EVP_PKEY* key = sslfiles::ReadServerKey(&why);
    std::string problem;
    if (key == nullptr) {
        problem = why + ".";
    } else {
        std::vector<X509*> crt = sslfiles::ReadCertificates(crtPath, &why);
        // why begins with the path, so the text reads "The server certificate <path> holds no
        // certificate (PEM or DER).".
        if (crt.empty())
            problem = "The server certificate " + why + ".";
        else if (X509_check_private_key(crt[0], key) != 1)
            problem = "The server certificate " + crtPath + " does not belong to the private key " +
                      keyPath + ". Generate a new server certificate.";
        sslfiles::FreeCertificates(&crt);
        // A missing SSL.CA is no problem; it is only checked when it exists and SSL.CRT fits the
        // key.
        if (problem.empty() && lstat(caPath.c_str(), &st) == 0) {
            std::vector<X509*> ca = sslfiles::ReadCertificates(caPath, &why);
            std::string p = ca.empty() ? why + "." : SignedProblem(ca, key, caPath);
            if (!p.empty()) problem = p + " The server uses the self-signed certificate meanwhile.";
            sslfiles::FreeCertificates(&ca);
        }
    }
    EVP_PKEY_free(key);
    ERR_clear_error();
    sslfiles::Put(reason, reasonSize, problem);
    // Unlike sslInstallSignedCertificate, 1 here means there is a problem.
    return problem.empty() ? 0 : 1;
}
