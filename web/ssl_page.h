// The "SSL/TLS" page (DIALOG_SSL): what SSL/TLS support the gateway has, generating the server
// certificate with its sign request, and installing the certificate a CA returned.
#pragma once

#include "ui/dialog.h"

enum : int {
    IDC_SSL_LINE1 = 1701,
    IDC_SSL_LINE2,
    IDC_SSL_LINE3,
    IDC_SSL_PROBLEM,
    IDC_SSL_GENERATE,
    IDC_SSL_REQUEST,
    IDC_SSL_INSTALL,
};

// The SSL library's certificate calls (null when the library lacks them).
struct SslPageEnv {
    int (*serverCertExists)() = nullptr;
    int (*signedCertExists)() = nullptr;
    int (*generateCertificate)(const char* country, const char* state, const char* city,
                               const char* company, const char* department, const char* host,
                               const char* email, const char* password) = nullptr;
    int (*installSignedCertificate)(const char* path, char* reason, int reasonSize) = nullptr;
    int (*certificateProblem)(char* reason, int reasonSize) = nullptr;
};
void SetSslPageEnv(const SslPageEnv& env);
const SslPageEnv& GetSslPageEnv();

const DialogTemplate& SslPageTemplate();
intptr_t SslPageProc(Window* w, const Event& e);

// The page's texts, for the tests.
extern const char* const kSslLine1;
extern const char* const kSslLine2Enabled;
extern const char* const kSslLine2NotEnabled;
extern const char* const kSslLine3Unsigned;
