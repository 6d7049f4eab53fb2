// DIALOG_SSL: the state lines, "Generate Server Certificate", "Request or Install Certificate
// from CA" and installing the signed certificate the CA returned.
#include "web/ssl_page.h"

#include <string>

#include "config/directories.h"
#include "ui/sheet.h"
#include "web/sslcert_dialog.h"
#include "web/web_page.h"

const char* const kSslLine1 =
    "1. SSL/TLS (HTTPS) support is available for connecting to other servers.";
const char* const kSslLine2Enabled =
    "2. SSL/TLS (HTTPS) support has been enabled for this server to accept connections.  Please "
    "review the SSL/TLS related port assignments on the \"Web\" and \"MMSC\" pages of this "
    "configuration dialog.";
const char* const kSslLine2NotEnabled =
    "2. SSL/TLS (HTTPS) support has not been enabled for this server to accept connections.  To "
    "enable this support, you must first generate a server certificate.";
const char* const kSslLine3Unsigned =
    "3. The current server certificate has not been signed by a certificate authority.  This "
    "will not affect SMPP over SSL connections, however web browsers will display a warning when "
    "connecting in HTTPS mode.  To remove this warning, you must purchase a server certificate "
    "from a third party Certificate Authority (CA).  A CA verifies that the identity claimed on "
    "your certificate is valid, which in theory helps prevent another party from masquerading "
    "with your server's identity.  For more information, see "
    "https://en.wikipedia.org/wiki/Certificate_authority.";

namespace {

// Hooks left null count as absent: no certificate, no signed certificate, no problem text and no
// Install button.
SslPageEnv gEnv;

const DialogTemplate kTemplate = {
    "DIALOG_SSL",
    "SSL/TLS",
    {
        {TextBlock("", IDC_SSL_LINE1, 70)},
        {TextBlock("", IDC_SSL_LINE2, 70)},
        {TextBlock("", IDC_SSL_LINE3, 70)},
        {TextBlock("", IDC_SSL_PROBLEM, 70)},
        {Button(IDC_SSL_GENERATE, "Generate Server Certificate"),
         Button(IDC_SSL_REQUEST, "Request or Install Certificate from CA"),
         Button(IDC_SSL_INSTALL, "Install Signed Certificate...")},
        {TextBlock("This product includes software developed by the OpenSSL Project for use in "
                   "the OpenSSL Toolkit (http://www.openssl.org/).",
                   0, 70)},
    },
};

// A missing serverCertExists hook counts as no certificate.
bool CertificateExists() {
    return gEnv.serverCertExists && gEnv.serverCertExists() != 0;
}

// Runs on init, on each activation and after every button, so the lines and buttons follow the
// library's current certificate state.
void Refresh(Window* w) {
    SetText(w, IDC_SSL_LINE1, kSslLine1);
    bool cert = CertificateExists();
    // Only a found certificate is reported; this function never reports absence, so a true set
    // earlier stays.
    if (cert) SetServerCertificatePresent(true);
    Show(w, IDC_SSL_REQUEST, cert);
    // The Install button needs both a certificate and the library's install call, the same
    // condition SslPageProc checks before installing.
    Show(w, IDC_SSL_INSTALL, cert && gEnv.installSignedCertificate);
    SetText(w, IDC_SSL_LINE2, cert ? kSslLine2Enabled : kSslLine2NotEnabled);
    bool signedCert = cert && gEnv.signedCertExists && gEnv.signedCertExists() != 0;
    SetText(w, IDC_SSL_LINE3, cert && !signedCert ? kSslLine3Unsigned : "");
    // What keeps a certificate from working (a key that cannot be read, a CA certificate that
    // expired or is for another key), so that the administrator is not left guessing.
    char problem[1024] = "";
    // The buffer starts empty, so with no hook or no problem the line is blank and its colour
    // returns to 0.
    if (gEnv.certificateProblem) gEnv.certificateProblem(problem, sizeof problem);
    SetText(w, IDC_SSL_PROBLEM, problem);
    SetTextColor(w, IDC_SSL_PROBLEM, problem[0] ? UI_COLOR_RED : 0);
}

void GenerateServerCertificate(Window* w) {
    // The warning is asked only when a certificate exists; any answer but Yes, Cancel included,
    // leaves everything as it was.
    if (CertificateExists() &&
        MessageBox(w,
                   "A Certificate Sign Request (CSR) has already been generated.  If you "
                   "continue, a new CSR will be generated, and any certificates related to your "
                   "previous CSR will be invalidated.\r\n\r\nAre you sure you wish to continue?",
                   kProgramTitle, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
        return;
    SslCertDialog(w);
    // Refreshes whether the dialog generated, failed or was cancelled, since the library's state
    // is what tells which.
    Refresh(w);
}

void InstallSignedCertificate(Window* w) {
    OpenFileRequest req;
    req.title = "Install Signed Certificate";
    req.startDirectory = DataDirectory();
    req.filters = {"Certificates", "*.ca;*.crt;*.pem;*.cer;*.der", "All files", "*"};
    // A cancelled file choice returns without touching the page.
    if (!GetOpenFileName(w, &req)) return;
    char reason[1024] = "";
    // The reason buffer starts empty, so a failure the library does not explain shows only the
    // fixed sentences.
    if (gEnv.installSignedCertificate(req.path.c_str(), reason, sizeof reason))
        MessageBox(w,
                   "The signed certificate is installed as SSL.CA.  The gateway serves it after "
                   "its next restart.",
                   kProgramTitle, MB_OK | MB_ICONINFORMATION);
    else
        MessageBox(w,
                   std::string("The certificate was not installed.  ") + reason +
                       "\r\nThe certificate in use is kept unchanged.",
                   kProgramTitle, MB_OK | MB_ICONERROR);
    Refresh(w);
}

}  // namespace

void SetSslPageEnv(const SslPageEnv& env) {
    // The table is copied, so the caller's struct need not outlive the call; GetSslPageEnv hands
    // this same copy to the certificate dialog for generateCertificate.
    gEnv = env;
}

const SslPageEnv& GetSslPageEnv() {
    return gEnv;
}

const DialogTemplate& SslPageTemplate() {
    return kTemplate;
}

intptr_t SslPageProc(Window* w, const Event& e) {
    switch (e.msg) {
        case UI_INIT:
            Refresh(w);
            return 1;
        case UI_COMMAND:
            if (e.id == IDC_SSL_GENERATE) GenerateServerCertificate(w);
            if (e.id == IDC_SSL_REQUEST) {
                MessageBox(
                    w,
                    "To obtain a signed certificate from a Certificate Authority (CA), you "
                    "must submit a certificate sign request (CSR) to the CA.  The CSR is "
                    "located in the file named SSL.CSR in the VelmSMS directory.\r\n\r\nWhen "
                    "you have received your signed certificate back from the CA, save it to a "
                    "file named SSL.CA in the VelmSMS directory.",
                    kProgramTitle, MB_OK | MB_ICONINFORMATION);
                Refresh(w);
            }
            if (e.id == IDC_SSL_INSTALL && gEnv.installSignedCertificate)
                InstallSignedCertificate(w);
            // Commands return 0 without reaching DefPageProc, while notifications fall through to
            // it after the refresh on activation, which picks up certificate changes made while
            // another page was showing.
            return 0;
        case UI_NOTIFY:
            if (e.code == UI_PSN_SETACTIVE) Refresh(w);
            break;
    }
    return DefPageProc(w, e);
}
