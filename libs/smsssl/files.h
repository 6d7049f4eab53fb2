// Where the TLS library keeps its files: the gateway's data directory and, for the private key,
// the private data directory (both from the support library); and reading them.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

namespace sslfiles {
std::string DataPath(const char* name);
std::string PrivatePath(const char* name);

// The certificates of a file: PEM (all of them, in order) or one DER certificate. Empty when
// the file holds none; *why (optional) then says why.
std::vector<X509*> ReadCertificates(const std::string& path, std::string* why = nullptr);
void FreeCertificates(std::vector<X509*>* certs);
// The server's private key (SSL.KEY); null with the reason in *why (optional): missing,
// unreadable, encrypted with a password, or not a PEM key. Never asks for a password.
EVP_PKEY* ReadServerKey(std::string* why = nullptr);
// "2026-01-31 12:00 UTC".
std::string TimeText(const ASN1_TIME* t);
}  // namespace sslfiles
