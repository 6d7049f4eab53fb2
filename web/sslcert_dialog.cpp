// DIALOG_SSLCERT: subject data in and out of SSL.INI, its checks, and the generation call.
#include "web/sslcert_dialog.h"

#include <string>
#include <vector>

#include "config/directories.h"
#include "config/scramble.h"
#include "config/settings.h"
#include "platform/file_modes.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/userfiles.h"
#include "ui/wait.h"
#include "web/ssl_page.h"

namespace {

// The text limit given to every edit field of the dialog.
constexpr int kLimit = 249;

const DialogTemplate kTemplate = {
    "DIALOG_SSLCERT",
    "Generate SSL/TLS Certificate",
    {
        {Label("Host Name:"), Edit(IDC_SSLCERT_HOST, 40, 0, kLimit)},
        {Label("Administrator E-Mail Address:"), Edit(IDC_SSLCERT_EMAIL, 40, 0, kLimit)},
        {Label("Company or Organization Name:"), Edit(IDC_SSLCERT_COMPANY, 40, 0, kLimit)},
        {Label("Department Name:"), Edit(IDC_SSLCERT_DEPARTMENT, 40, 0, kLimit)},
        {Label("City Name:"), Edit(IDC_SSLCERT_CITY, 40, 0, kLimit)},
        {Label("State or Province Name:"), Edit(IDC_SSLCERT_STATE, 40, 0, kLimit)},
        {Label("Country Name (2 letter code):"), Edit(IDC_SSLCERT_COUNTRY, 4, 0, kLimit)},
        {Label("Challenge Password:"), Edit(IDC_SSLCERT_PASSWORD, 30, UI_PASSWORD, kLimit)},
        {Label("Re-enter Password:"), Edit(IDC_SSLCERT_PASSWORD2, 30, UI_PASSWORD, kLimit)},
        {Button(IDOK, "Generate Server Certificate", UI_DEFAULT | UI_RIGHT),
         Button(IDCANCEL, "Cancel")},
    },
};

// Fields and their keys, in the order they are written.
struct Field {
    int id;
    const char* key;
};
// The password is not listed: it is stored scrambled, with the host name as an input, and Load and
// Save handle it apart.
const Field kFields[] = {
    {IDC_SSLCERT_HOST, "Host"},       {IDC_SSLCERT_COUNTRY, "Country"},
    {IDC_SSLCERT_STATE, "State"},     {IDC_SSLCERT_CITY, "City"},
    {IDC_SSLCERT_COMPANY, "Company"}, {IDC_SSLCERT_DEPARTMENT, "Department"},
    {IDC_SSLCERT_EMAIL, "EMail"},
};

// Rejects bytes below the space (tab included) and every byte of 0x80 or above, so any UTF-8 text
// fails; DEL passes.
bool IsAscii(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Always returns false, so a check can end with return Refuse(...). extra adds flags to the box
// style, such as bringing it to the foreground.
bool Refuse(Window* w, const char* text, int focus, unsigned extra = 0) {
    MessageBox(w, text, kProgramTitle, MB_OK | MB_ICONERROR | extra);
    SetFocus(w, focus);
    return false;
}

// Checks run in a fixed order and stop at the first failure, which gets the focus. State, city and
// department may stay empty, and a lowercase country such as "us" passes. The e-mail needs only an
// @ somewhere, so "@" alone is accepted.
bool Check(Window* w) {
    const int required[] = {IDC_SSLCERT_HOST, IDC_SSLCERT_EMAIL, IDC_SSLCERT_COMPANY,
                            IDC_SSLCERT_COUNTRY, IDC_SSLCERT_PASSWORD};
    for (int id : required)
        if (GetText(w, id).empty()) return Refuse(w, "Field is required", id);
    if (GetText(w, IDC_SSLCERT_PASSWORD) != GetText(w, IDC_SSLCERT_PASSWORD2))
        return Refuse(w, "Passwords must match", IDC_SSLCERT_PASSWORD, MB_SETFOREGROUND);
    // What a certificate can hold: the library would refuse these without saying why.
    std::string country = GetText(w, IDC_SSLCERT_COUNTRY);
    if (country.size() != 2 || !IsLetter(country[0]) || !IsLetter(country[1]))
        return Refuse(w, "The country name must be a two-letter code, such as US or DE",
                      IDC_SSLCERT_COUNTRY);
    if (!IsAscii(GetText(w, IDC_SSLCERT_HOST)) ||
        GetText(w, IDC_SSLCERT_HOST).find_first_of(" /\\\",") != std::string::npos)
        return Refuse(w,
                      "The host name must be a plain DNS name or address (an international name "
                      "in its xn-- form)",
                      IDC_SSLCERT_HOST);
    std::string email = GetText(w, IDC_SSLCERT_EMAIL);
    if (!IsAscii(email) || email.find('@') == std::string::npos)
        return Refuse(w, "The e-mail address must be a plain ASCII address with an @",
                      IDC_SSLCERT_EMAIL);
    return true;
}

// False with the reason when SSL.INI is there but cannot be read (a missing file is fine).
bool Readable(const std::string& path, std::string* why) {
    if (ini::CheckFile(path)) return true;
    *why = ini::LastFailure();
    return why->find("does not exist") != std::string::npos;
}

void Load(Window* w) {
    const std::string path = SslIniPath();
    // A file that is there but cannot be read is said, and never written over: its data would
    // be lost for fields that only look empty.
    std::string why;
    // The warning does not stop loading: the fields show whatever ReadString returns, and Save
    // later refuses the same file.
    if (!Readable(path, &why))
        MessageBox(w,
                   why +
                       "\r\nThe certificate data cannot be shown or saved until the file is "
                       "repaired or removed.",
                   kProgramTitle, MB_OK | MB_ICONERROR);
    for (const Field& f : kFields) SetText(w, f.id, ini::ReadString(path, "SSL", f.key, ""));
    std::string scrambled = ini::ReadString(path, "SSL", "Password", "");
    if (!scrambled.empty()) {
        // The host field is filled by the loop above first, because the password is unscrambled
        // with the host name. Save scrambles with the host as well, so a changed host name simply
        // rewrites the password under the new one.
        std::string plain = UnscramblePassword(GetText(w, IDC_SSLCERT_HOST), scrambled);
        SetText(w, IDC_SSLCERT_PASSWORD, plain);
        SetText(w, IDC_SSLCERT_PASSWORD2, plain);
    }
}

bool Save(Window* w) {
    const std::string path = SslIniPath();
    std::string why;
    if (!Readable(path, &why)) {
        MessageBox(w, "The certificate data could not be saved: " + why, kProgramTitle,
                   MB_OK | MB_ICONERROR);
        return false;
    }
    // The file holds a password: made readable by its owner only before anything is in it,
    // and one that others could read (made by hand, or by an older tool) is closed to them.
    if (!files::IsRegularFile(path)) userfiles::WritePrivateFile(path, "");
    filemodes::RemoveOtherAccess(path);
    std::vector<ini::Change> changes;
    for (const Field& f : kFields) {
        std::string v = GetText(w, f.id);
        // An empty field is passed as no value rather than as an empty string.
        changes.push_back({"SSL", f.key, v.empty() ? std::nullopt : std::optional<std::string>(v)});
    }
    // The password is always written; Check has already ensured it is not empty.
    changes.push_back(
        {"SSL", "Password",
         ScramblePassword(GetText(w, IDC_SSLCERT_HOST), GetText(w, IDC_SSLCERT_PASSWORD))});
    // SslCertProc generates only after Save succeeds, so a failed write means the library is never
    // called.
    if (!ini::Apply(path, changes)) {
        MessageBox(w,
                   "The certificate data could not be saved: " + ini::LastFailure() +
                       "\r\nNo certificate was generated.",
                   kProgramTitle, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

bool Generate(Window* w) {
    const SslPageEnv& env = GetSslPageEnv();
    // Without the library's generate call, the dialog closes with nothing generated and no
    // message.
    if (!env.generateCertificate) return false;
    auto text = [w](int id) { return GetText(w, id); };
    int cursor = ShowWaitCursor();
    // The argument order follows SslPageEnv's signature (country first, host sixth, password
    // last), not the order of the fields on screen. The strings that text() returns live until the
    // call ends, so their c_str pointers stay valid.
    int ok = env.generateCertificate(
        text(IDC_SSLCERT_COUNTRY).c_str(), text(IDC_SSLCERT_STATE).c_str(),
        text(IDC_SSLCERT_CITY).c_str(), text(IDC_SSLCERT_COMPANY).c_str(),
        text(IDC_SSLCERT_DEPARTMENT).c_str(), text(IDC_SSLCERT_HOST).c_str(),
        text(IDC_SSLCERT_EMAIL).c_str(), text(IDC_SSLCERT_PASSWORD).c_str());
    // The cursor is restored before any message box appears.
    RestoreCursor(cursor);
    if (!ok)
        MessageBox(w,
                   "The server certificate could not be generated.  The previous key and "
                   "certificate, if any, are kept unchanged.",
                   kProgramTitle, MB_OK | MB_ICONERROR);
    return ok != 0;
}

}  // namespace

std::string SslIniPath() {
    // The one path that Load, Save and Readable all use.
    return DataDirectory() + "SSL.INI";
}

const DialogTemplate& SslCertTemplate() {
    return kTemplate;
}

intptr_t SslCertProc(Window* w, const Event& e) {
    if (e.msg == UI_INIT) {
        Load(w);
        return 1;
    }
    if (e.msg == UI_COMMAND && e.id == IDOK) {
        // The dialog closes with 1 after a good save even when generation failed;
        // GenerateServerCertificate ignores the result and refreshes from the library's own state.
        if (Check(w) && Save(w)) {
            Generate(w);
            EndDialog(w, 1);
        }
        return 1;
    }
    if (e.msg == UI_COMMAND && e.id == IDCANCEL) {
        // Cancel closes with 0 and writes nothing.
        EndDialog(w, 0);
        return 1;
    }
    return 0;
}

intptr_t SslCertDialog(Window* owner) {
    return DialogBox(owner, kTemplate, SslCertProc);
}
