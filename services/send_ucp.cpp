// The UCP/EMI sender of the stand-in gateway.
#include "services/send_ucp.h"

#include "config/directories.h"
#include "libs/smsucp/smsucp.h"
#include "services/send_tls.h"
#include "services/send_wire.h"

namespace {

struct UcpLib {
    decltype(&UCPConnect) connect = nullptr;
    decltype(&UCPBind) bind = nullptr;
    decltype(&UCPSubmitMessage) submit = nullptr;
    decltype(&UCPErrorText) errorText = nullptr;
    decltype(&UCPSetResponseTimeout) setTimeout = nullptr;  // optional
};

bool Fill(void* lib, UcpLib* calls) {
    FindEntry(lib, "UCPConnect", &calls->connect);
    FindEntry(lib, "UCPBind", &calls->bind);
    FindEntry(lib, "UCPSubmitMessage", &calls->submit);
    FindEntry(lib, "UCPErrorText", &calls->errorText);
    FindEntry(lib, "UCPSetResponseTimeout", &calls->setTimeout);
    ApplyResponseTimeout(calls->setTimeout);
    return calls->connect && calls->bind && calls->submit && calls->errorText;
}

const UcpLib* Lib() {
    return LoadSenderLibrary<UcpLib>("libsmsucp.so", Fill);
}

// Fields in order: name, presence check, connect, login, submit, logout (none), error text,
// temporary-code test, and the local-port setting key. The lambdas call Lib() without a null
// check; SendOverWire tests present first, and the loaded result stays fixed for the run.
const WireProtocol kUcp = {
    "UCP",
    [] { return Lib() != nullptr; },
    [](int sock, const char* host, unsigned short port) {
        return Lib()->connect(sock, 0, host, port);
    },
    [](int sock, const char* user, const char* password) {
        return Lib()->bind(sock, 0, user, password);
    },
    [](int sock, const char* dest, const char* source, const unsigned char* message, int length,
       int dataCoding, char* id, int idSize) {
        return Lib()->submit(sock, 0, dest, source, message, length, dataCoding, id, idSize);
    },
    nullptr,
    [](int code) { return Lib()->errorText(code); },
    [](int code) { return code == 1; },  // checksum error
    "LocalPort",
};

}  // namespace

SendOutcome SendUcp(const std::string& connection, const SmsFileRecord& request) {
    return SendOverWire(kUcp, connection, request);
}
