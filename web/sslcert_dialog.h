// DIALOG_SSLCERT, "Generate SSL/TLS Certificate": the certificate's subject data, kept in
// SSL.INI (the challenge password scrambled with the host name), and the call that makes the
// key, the self-signed certificate and the sign request.
#pragma once

#include <string>

#include "ui/dialog.h"

enum : int {
    IDC_SSLCERT_HOST = 1801,
    IDC_SSLCERT_EMAIL,
    IDC_SSLCERT_COMPANY,
    IDC_SSLCERT_DEPARTMENT,
    IDC_SSLCERT_CITY,
    IDC_SSLCERT_STATE,
    IDC_SSLCERT_COUNTRY,
    IDC_SSLCERT_PASSWORD,
    IDC_SSLCERT_PASSWORD2,
};

// SSL.INI in the data directory.
std::string SslIniPath();

const DialogTemplate& SslCertTemplate();
intptr_t SslCertProc(Window* w, const Event& e);
// Opens the dialog over owner: 1 when the data was saved and the certificate generated (or
// tried: the page's refresh shows what the library reports), 0 when cancelled.
intptr_t SslCertDialog(Window* owner);
