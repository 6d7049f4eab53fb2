// The CIMD2 sender of the stand-in gateway.
#include "services/send_cimd.h"

#include <cstdlib>
#include <mutex>

#include "config/directories.h"
#include "libs/smscimd/smscimd.h"
#include "services/send_tls.h"
#include "services/send_wire.h"

namespace {

struct CimdLib {
    decltype(&CIMDConnect) connect = nullptr;
    decltype(&CIMDBind) bind = nullptr;
    decltype(&CIMDSubmitMessage) submit = nullptr;
    decltype(&CIMDLogout) logout = nullptr;
    decltype(&CIMDErrorText) errorText = nullptr;
    decltype(&CIMDSetResponseTimeout) setTimeout = nullptr;  // optional
};

const CimdLib* Lib() {
    static std::once_flag once;
    static CimdLib calls;
    static bool present = false;
    std::call_once(once, [] {
        void* lib = proc::LoadLibrary(ProgramDirectory() + "libsmscimd.so");
        FindEntry(lib, "CIMDConnect", &calls.connect);
        FindEntry(lib, "CIMDBind", &calls.bind);
        FindEntry(lib, "CIMDSubmitMessage", &calls.submit);
        FindEntry(lib, "CIMDLogout", &calls.logout);
        FindEntry(lib, "CIMDErrorText", &calls.errorText);
        FindEntry(lib, "CIMDSetResponseTimeout", &calls.setTimeout);
        present = calls.connect && calls.bind && calls.submit && calls.logout && calls.errorText;
        if (!present) {
            if (lib) proc::FreeLibrary(lib);
            return;
        }
        const char* ms = getenv("VELMSMS_SMPP_TIMEOUT_MS");
        if (calls.setTimeout && ms && atoi(ms) > 0) calls.setTimeout(atoi(ms));
    });
    return present ? &calls : nullptr;
}

// CIMD2 errors that say "not now": the centre lost its own connection, did not answer in time,
// failed in general, or is congested.
bool Temporary(int code) {
    return code == 4 || code == 5 || code == 6 || code == 10;
}

const WireProtocol kCimd = {
    "CIMD",
    [] { return Lib() != nullptr; },
    [](int sock, const char* host, unsigned short port) {
        return Lib()->connect("", sock, host, port);
    },
    [](int sock, const char* user, const char* password) {
        return Lib()->bind("", sock, user, password);
    },
    [](int sock, const char* dest, const char* source, const unsigned char* message, int length,
       int dataCoding, char* id, int idSize) {
        return Lib()->submit("", sock, dest, source, message, length, dataCoding, id, idSize);
    },
    [](int sock) { Lib()->logout("", sock); },
    [](int code) { return Lib()->errorText(code); },
    Temporary,
    nullptr,
};

}  // namespace

SendOutcome SendCimd(const std::string& connection, const SmsFileRecord& request) {
    return SendOverWire(kCimd, connection, request);
}
