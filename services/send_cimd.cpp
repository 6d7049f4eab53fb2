// The CIMD2 sender of the stand-in gateway.
#include "services/send_cimd.h"

#include "config/directories.h"
#include "libs/smscimd/smscimd.h"
#include "services/send_tls.h"
#include "services/send_wire.h"

namespace {

// Entry points of libsmscimd.so, filled once by Fill. The first five are required, and setTimeout
// may stay null.
struct CimdLib {
    decltype(&CIMDConnect) connect = nullptr;
    decltype(&CIMDBind) bind = nullptr;
    decltype(&CIMDSubmitMessage) submit = nullptr;
    decltype(&CIMDLogout) logout = nullptr;
    decltype(&CIMDErrorText) errorText = nullptr;
    decltype(&CIMDSetResponseTimeout) setTimeout = nullptr;  // optional
};

// Looks up each entry by name and hands the optional timeout setter to ApplyResponseTimeout. It
// returns false when any required entry is missing, so a library without one of them counts as
// unusable.
bool Fill(void* lib, CimdLib* calls) {
    FindEntry(lib, "CIMDConnect", &calls->connect);
    FindEntry(lib, "CIMDBind", &calls->bind);
    FindEntry(lib, "CIMDSubmitMessage", &calls->submit);
    FindEntry(lib, "CIMDLogout", &calls->logout);
    FindEntry(lib, "CIMDErrorText", &calls->errorText);
    FindEntry(lib, "CIMDSetResponseTimeout", &calls->setTimeout);
    ApplyResponseTimeout(calls->setTimeout);
    return calls->connect && calls->bind && calls->submit && calls->logout && calls->errorText;
}

// Null when the library or a required entry is missing. The availability lambda of kCimd reports
// exactly this.
const CimdLib* Lib() {
    return LoadSenderLibrary<CimdLib>("libsmscimd.so", Fill);
}

// CIMD2 errors that say "not now": the centre lost its own connection, did not answer in time,
// failed in general, or is congested.
bool Temporary(int code) {
    return code == 4 || code == 5 || code == 6 || code == 10;
}

// The table SendOverWire drives. Each step forwards to the loaded library with an empty first
// argument, and Temporary is the test that decides which error codes are worth another attempt.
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

// SendOverWire does the connecting, login, submission and logout, with kCimd supplying the CIMD
// calls.
SendOutcome SendCimd(const std::string& connection, const SmsFileRecord& request) {
    return SendOverWire(kCimd, connection, request);
}
